// Binding of the two shims by their Windows names, as the engines bind them, and picture
// helpers for the shim tests.
#pragma once

#include <gd.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "qvshims/gswdll32.h"
#include "qvshims/vic32.h"
#include "qvwin/module.h"
#include "test_support.h"

namespace shimtest {

// The export is found by number: MAKEINTRESOURCEA puts the ordinal where GetProcAddress expects a
// name pointer. The cast is unchecked, so Proc must match the export's real signature and calling
// convention.
template <typename Proc>
Proc Ordinal(HMODULE module, uint16_t ordinal) {
  return reinterpret_cast<Proc>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

template <typename Proc>
Proc Named(HMODULE module, const char* name) {
  return reinterpret_cast<Proc>(GetProcAddress(module, name));
}

// Holds one load of the library from constructor to destructor, so the pointers are usable only
// while the object lives. Do not copy it: each copy would release the same load.
struct Vic {
  HMODULE module = nullptr;
  VicBmpInfoProc bmpinfo = nullptr;
  VicGifInfoProc gifinfo = nullptr;
  VicJpegInfoProc jpeginfo = nullptr;
  VicAllocImageProc allocimage = nullptr;
  VicFreeImageProc freeimage = nullptr;
  VicLoadProc loadbmp = nullptr, loadgif = nullptr, loadjpg = nullptr;
  VicCopyImageProc copyimage = nullptr;
  VicSaveGifProc savegif = nullptr;
  VicSaveJpgProc savejpg = nullptr;
  VicToWinPalProc victowinpal = nullptr;
  VicSaveGifBitsProc savegifbits = nullptr;
  VicSaveJpgBitsProc savejpgbits = nullptr;

  Vic() {
    module = LoadLibraryA("VIC32.DLL");
    // A failed load leaves every pointer null, so Complete() is false and the destructor frees
    // nothing.
    if (!module) return;
    bmpinfo = Named<VicBmpInfoProc>(module, "bmpinfo");
    gifinfo = Named<VicGifInfoProc>(module, "gifinfo");
    jpeginfo = Named<VicJpegInfoProc>(module, "jpeginfo");
    allocimage = Named<VicAllocImageProc>(module, "allocimage");
    freeimage = Named<VicFreeImageProc>(module, "freeimage");
    loadbmp = Named<VicLoadProc>(module, "loadbmp");
    loadgif = Named<VicLoadProc>(module, "loadgif");
    loadjpg = Named<VicLoadProc>(module, "loadjpg");
    copyimage = Named<VicCopyImageProc>(module, "copyimage");
    savegif = Named<VicSaveGifProc>(module, "savegif");
    savejpg = Named<VicSaveJpgProc>(module, "savejpg");
    victowinpal = Named<VicToWinPalProc>(module, "victowinpal");
    savegifbits = Named<VicSaveGifBitsProc>(module, "savegifbits");
    savejpgbits = Named<VicSaveJpgBitsProc>(module, "savejpgbits");
  }
  ~Vic() {
    if (module) FreeLibrary(module);
  }
  // Also false when the library loads but lacks an export. Check it before ConvertBmp, which calls
  // through the pointers untested.
  bool Complete() const {
    return bmpinfo && gifinfo && jpeginfo && allocimage && freeimage && loadbmp && loadgif && loadjpg && copyimage &&
           savegif && savejpg && victowinpal && savegifbits && savejpgbits;
  }

  // The engine's conversion of a chart bitmap: info, allocate, load, save, free.
  int ConvertBmp(const std::string& bmp, const std::string& out, bool jpeg) const {
    BITMAPINFOHEADER info{};
    if (int r = bmpinfo(bmp.c_str(), &info)) return r;
    VicImage image{};
    if (int r = allocimage(&image, info.biWidth, info.biHeight, info.biBitCount)) return r;
    // The image is allocated from here on, so a failure is kept in r instead of returned, and
    // freeimage still runs.
    int r = loadbmp(bmp.c_str(), &image);
    if (r == 0) r = jpeg ? savejpg(out.c_str(), &image, 50) : savegif(out.c_str(), &image);
    freeimage(&image);
    return r;
  }
};

struct GdDeleter {
  void operator()(gdImagePtr p) const {
    if (p) gdImageDestroy(p);
  }
};
using GdImage = std::unique_ptr<gdImage, GdDeleter>;

// The caller names the format; Decode does not detect it from the bytes or the file name.
enum class Format { Bmp, Gif, Jpeg, Png };

inline std::string ReadFile(const std::string& path) {
  // Opening at the end makes tellg give the size; binary mode keeps Windows from translating line
  // ends.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // A file that cannot be opened gives an empty string, just as an empty file does.
  std::string bytes(in ? size_t(in.tellg()) : 0, '\0');
  in.seekg(0);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  return bytes;
}

// Null means a missing or empty file, or bytes gd could not decode as that format.
inline GdImage Decode(const std::string& path, Format format) {
  std::string bytes = ReadFile(path);
  if (bytes.empty()) return nullptr;
  int n = int(bytes.size());
  void* data = bytes.data();
  switch (format) {
    case Format::Bmp:
      return GdImage(gdImageCreateFromBmpPtr(n, data));
    case Format::Gif:
      return GdImage(gdImageCreateFromGifPtr(n, data));
    case Format::Jpeg:
      return GdImage(gdImageCreateFromJpegPtr(n, data));
    case Format::Png:
      return GdImage(gdImageCreateFromPngPtr(n, data));
  }
  return nullptr;
}

// 0xRRGGBB of a pixel of a palette or true-colour picture.
inline uint32_t Rgb(gdImagePtr im, int x, int y) { return uint32_t(gdImageGetTrueColorPixel(im, x, y)) & 0xFFFFFF; }

// A true-colour picture of `w` x `h` in vertical stripes of the given colours.
inline GdImage Stripes(int w, int h, std::initializer_list<uint32_t> colors) {
  GdImage im(gdImageCreateTrueColor(w, h));
  int n = int(colors.size()), i = 0;
  for (uint32_t c : colors) {
    // Both corners are inclusive, hence the - 1. Multiplying before dividing leaves no gap: w = 10
    // with 3 colours gives columns 0-2, 3-5 and 6-9.
    gdImageFilledRectangle(im.get(), i * w / n, 0, (i + 1) * w / n - 1, h - 1,
                           gdTrueColor(int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF)));
    ++i;
  }
  return im;
}

// Takes over data, which must come from gd's allocator and is invalid afterwards. The explicit
// size keeps zero bytes.
inline std::string WriteBytes(const qvtest::TempDir& dir, const std::string& name, void* data, int size) {
  std::string path = dir.Write(name, std::string(static_cast<char*>(data), size_t(size)));
  gdFree(data);
  return path;
}

}  // namespace shimtest
