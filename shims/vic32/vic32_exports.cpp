// The imaging library's entry points, exported by name.
#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>

#include "qvshims/vic32.h"
#include "qvwin/replacing_file.h"
#include "qvwin/error.h"
#include "qvwin/gdi.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "vic_bits.h"
#include "vic_image.h"
#include "vic_info.h"

namespace {

constexpr size_t kMaxFileBytes = size_t(256) << 20;

std::optional<std::string> ReadWhole(const char* path) {
  if (!path || !*path) return std::nullopt;
  std::string bytes;
  if (!qvp::ReadWholeFile(path, bytes, kMaxFileBytes)) return std::nullopt;
  return bytes;
}

using Decoder = gdImagePtr (*)(int size, void* data);

// Decodes the file with `decode` into the allocated image.
int LoadInto(const char* path, VicImage* image, Decoder decode) {
  if (!vic::Usable(image)) return kVicBadImage;
  auto bytes = ReadWhole(path);
  if (!bytes) return kVicBadFile;
  if (bytes->empty() || bytes->size() > size_t(INT32_MAX)) return kVicBadFormat;
  gdImagePtr picture = decode(int(bytes->size()), bytes->data());
  if (!picture) return kVicBadFormat;
  int result = vic::Store(picture, image);
  gdImageDestroy(picture);
  return result;
}

int Write(const char* path, void* data, int size) {
  if (!data) return kVicNoMemory;
  bool ok = qvp::ReplaceFileWhole(qvp::ResolveForCreate(path), std::string_view(static_cast<char*>(data), size_t(size)));
  gdFree(data);
  return ok ? kVicOk : kVicWriteFailed;
}

gdImagePtr JpegDecode(int size, void* data) { return gdImageCreateFromJpegPtrEx(size, data, 1); }

}  // namespace

extern "C" {

QV_EXPORT int bmpinfo(const char* path, BITMAPINFOHEADER* info) {
  if (!info) return kVicBadImage;
  auto bytes = ReadWhole(path);
  if (!bytes) return kVicBadFile;
  auto parsed = vic::ParseBmpInfo(*bytes);
  if (!parsed) return kVicBadFormat;
  *info = *parsed;
  return kVicOk;
}

QV_EXPORT int gifinfo(const char* path, VicGifInfo* info) {
  if (!info) return kVicBadImage;
  auto bytes = ReadWhole(path);
  if (!bytes) return kVicBadFile;
  auto parsed = vic::ParseGifInfo(*bytes);
  if (!parsed) return kVicBadFormat;
  *info = *parsed;
  return kVicOk;
}

QV_EXPORT int jpeginfo(const char* path, VicJpegInfo* info) {
  if (!info) return kVicBadImage;
  auto bytes = ReadWhole(path);
  if (!bytes) return kVicBadFile;
  auto parsed = vic::ParseJpegInfo(*bytes);
  if (!parsed) return kVicBadFormat;
  *info = *parsed;
  return kVicOk;
}

QV_EXPORT int allocimage(VicImage* image, int32_t width, int32_t height, int32_t bits) {
  return vic::Allocate(image, width, height, bits);
}

QV_EXPORT void freeimage(VicImage* image) { vic::Release(image); }

QV_EXPORT int loadbmp(const char* path, VicImage* image) { return LoadInto(path, image, gdImageCreateFromBmpPtr); }
QV_EXPORT int loadgif(const char* path, VicImage* image) { return LoadInto(path, image, gdImageCreateFromGifPtr); }
QV_EXPORT int loadjpg(const char* path, VicImage* image) { return LoadInto(path, image, JpegDecode); }

QV_EXPORT int copyimage(const VicImage* source, VicImage* destination) {
  if (!vic::Usable(source) || !vic::Usable(destination)) return kVicBadImage;
  return vic::Copy(*source, destination);
}

QV_EXPORT int savegif(const char* path, const VicImage* image) {
  if (!vic::Usable(image) || !path || !*path) return kVicBadImage;
  gdImagePtr picture = vic::Export(*image);
  if (!picture) return kVicNoMemory;
  if (gdImageTrueColor(picture)) {
    gdImagePtr palette = vic::ToPalette(picture, 256);
    gdImageDestroy(picture);
    if (!palette) return kVicNoMemory;
    picture = palette;
  }
  int size = 0;
  void* data = gdImageGifPtr(picture, &size);
  gdImageDestroy(picture);
  return Write(path, data, size);
}

QV_EXPORT int savejpg(const char* path, const VicImage* image, int32_t quality) {
  if (!vic::Usable(image) || !path || !*path || quality < 0 || quality > 100) return kVicBadImage;
  gdImagePtr picture = vic::Export(*image);
  if (!picture) return kVicNoMemory;
  int size = 0;
  void* data = gdImageJpegPtr(picture, &size, quality);
  gdImageDestroy(picture);
  return Write(path, data, size);
}

QV_EXPORT int savegifbits(const char* path, const BITMAPINFOHEADER* header, const void* bits) {
  if (!path || !*path) return kVicBadImage;
  const auto view = vic::BitsOf(header, bits);
  if (!view) return kVicBadImage;
  gdImagePtr picture = vic::PaletteOf(*view, 256);
  if (!picture) return kVicNoMemory;
  int size = 0;
  void* data = gdImageGifPtr(picture, &size);
  gdImageDestroy(picture);
  return Write(path, data, size);
}

QV_EXPORT int savejpgbits(const char* path, const BITMAPINFOHEADER* header, const void* bits, int32_t quality) {
  if (!path || !*path || quality < 0 || quality > 100) return kVicBadImage;
  const auto view = vic::BitsOf(header, bits);
  if (!view) return kVicBadImage;
  gdImagePtr picture = vic::TrueColorOf(*view);
  if (!picture) return kVicNoMemory;
  int size = 0;
  void* data = gdImageJpegPtr(picture, &size, quality);
  gdImageDestroy(picture);
  return Write(path, data, size);
}

QV_EXPORT int victowinpal(const VicImage* image, HPALETTE* palette) {
  if (!vic::Usable(image) || !palette) return kVicBadImage;
  std::vector<RGBQUAD> colors = vic::ColorsOf(*image);
  if (colors.empty()) return kVicNoMemory;
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + colors.size() * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
  log->palVersion = 0x300;
  log->palNumEntries = WORD(colors.size());
  for (size_t i = 0; i < colors.size(); ++i)
    log->palPalEntry[i] = PALETTEENTRY{colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0};
  HPALETTE made = CreatePalette(log);
  if (!made) return kVicNoMemory;
  *palette = made;
  return kVicOk;
}

}  // extern "C"

// The calling conventions the header promises.
static_assert(std::is_same_v<decltype(&bmpinfo), VicBmpInfoProc>);
static_assert(std::is_same_v<decltype(&gifinfo), VicGifInfoProc>);
static_assert(std::is_same_v<decltype(&jpeginfo), VicJpegInfoProc>);
static_assert(std::is_same_v<decltype(&allocimage), VicAllocImageProc>);
static_assert(std::is_same_v<decltype(&freeimage), VicFreeImageProc>);
static_assert(std::is_same_v<decltype(&loadbmp), VicLoadProc>);
static_assert(std::is_same_v<decltype(&copyimage), VicCopyImageProc>);
static_assert(std::is_same_v<decltype(&savegif), VicSaveGifProc>);
static_assert(std::is_same_v<decltype(&savejpg), VicSaveJpgProc>);
static_assert(std::is_same_v<decltype(&savegifbits), VicSaveGifBitsProc>);
static_assert(std::is_same_v<decltype(&savejpgbits), VicSaveJpgBitsProc>);
static_assert(std::is_same_v<decltype(&victowinpal), VicToWinPalProc>);
