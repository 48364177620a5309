// The imaging library binding: one library handle and one cached address per entry point.
#include "imaging.h"

#include <strings.h>

#include <cstring>

#include "qvwin/module.h"

namespace host {
namespace {

// Each value indexes both kNames and Binding::entries, so a new entry point needs its name at the
// same position in kNames.
enum Entry { kAlloc, kCopy, kFree, kGifInfo, kJpegInfo, kLoadGif, kLoadJpg, kToWinPal, kEntryCount };
constexpr const char* kNames[kEntryCount] = {"allocimage", "copyimage", "freeimage", "gifinfo",
                                             "jpeginfo",   "loadgif",   "loadjpg",   "victowinpal"};

// Only the style wizard's thread calls the wrappers.
struct Binding {
  HMODULE library = nullptr;
  FARPROC entries[kEntryCount] = {};
} g_binding;

// Loads the library if there is no handle yet, then takes the address from the cache or looks it
// up. A failed look-up is stored as null, which reads as not yet looked up, so the next call tries
// again. Proc must match the entry's real signature, since the cast checks nothing.
template <typename Proc>
Proc Find(Entry entry) {
  if (!g_binding.library) {
    g_binding.library = LoadLibraryA("VIC32.DLL");
    if (!g_binding.library) return nullptr;
  }
  if (!g_binding.entries[entry]) g_binding.entries[entry] = GetProcAddress(g_binding.library, kNames[entry]);
  return reinterpret_cast<Proc>(g_binding.entries[entry]);
}

bool Contains(const std::string& text, const char* part) { return strcasestr(text.c_str(), part) != nullptr; }

}  // namespace

int allocimage(VicImage* image, int32_t width, int32_t height, int32_t bits) {
  auto f = Find<VicAllocImageProc>(kAlloc);
  return f ? f(image, width, height, bits) : kImagingMissing;
}
int copyimage(const VicImage* source, VicImage* destination) {
  auto f = Find<VicCopyImageProc>(kCopy);
  return f ? f(source, destination) : kImagingMissing;
}
void freeimage(VicImage* image) {
  if (auto f = Find<VicFreeImageProc>(kFree)) f(image);
}
int gifinfo(const char* path, VicGifInfo* info) {
  auto f = Find<VicGifInfoProc>(kGifInfo);
  return f ? f(path, info) : kImagingMissing;
}
int jpeginfo(const char* path, VicJpegInfo* info) {
  auto f = Find<VicJpegInfoProc>(kJpegInfo);
  return f ? f(path, info) : kImagingMissing;
}
int loadgif(const char* path, VicImage* image) {
  auto f = Find<VicLoadProc>(kLoadGif);
  return f ? f(path, image) : kImagingMissing;
}
int loadjpg(const char* path, VicImage* image) {
  auto f = Find<VicLoadProc>(kLoadJpg);
  return f ? f(path, image) : kImagingMissing;
}
int victowinpal(const VicImage* image, HPALETTE* palette) {
  auto f = Find<VicToWinPalProc>(kToWinPal);
  return f ? f(image, palette) : kImagingMissing;
}

// The file's information is read first because the image is allocated at that width, height and
// depth before loadjpg fills it. Only a failed load has an allocation to release.
int LoadJpegPicture(const char* path, VicImage* image) {
  VicJpegInfo info{};
  if (jpeginfo(path, &info) != 0) return 0;
  if (allocimage(image, info.width, info.height, info.bits) != 0) return 0;
  if (loadjpg(path, image) == 0) return 1;
  freeimage(image);
  return 0;
}

int LoadGifPicture(const char* path, VicImage* image) {
  VicGifInfo info{};
  if (gifinfo(path, &info) != 0) return 0;
  if (allocimage(image, info.width, info.height, info.bits) != 0) return 0;
  if (loadgif(path, image) == 0) return 1;
  freeimage(image);
  return 0;
}

bool KeepPicture(const std::string& path, VicImage* kept) {
  VicImage loaded{};
  int ok = 0;
  // The first match decides, and it may lie anywhere in the path: "a.jpg.gif" is read as JPEG. A
  // name with neither part leaves ok at 0.
  if (Contains(path, ".jpg")) ok = LoadJpegPicture(path.c_str(), &loaded);
  else if (Contains(path, ".gif")) ok = LoadGifPicture(path.c_str(), &loaded);
  if (!ok) return false;
  // The end coordinates are inclusive: startX 0 and endX 639 give a width of 640.
  const int32_t width = loaded.endX - loaded.startX + 1, height = loaded.endY - loaded.startY + 1;
  const int32_t bits = loaded.header ? loaded.header->biBitCount : 24;
  VicImage fresh{};
  bool copied = allocimage(&fresh, width, height, bits) == 0;
  if (copied && copyimage(&loaded, &fresh) != 0) {
    freeimage(&fresh);
    copied = false;
  }
  // The loaded picture is only a source for the copy, so it is released whether or not the copy
  // worked.
  freeimage(&loaded);
  if (!copied) return false;
  // The old picture goes only once its replacement is complete, so the failures above leave kept
  // untouched.
  if (ImageLoaded(*kept)) freeimage(kept);
  *kept = fresh;
  return true;
}

void ReleaseImaging() {
  if (g_binding.library) FreeLibrary(g_binding.library);
  // The cached addresses point into the library just freed, so they are cleared together with the
  // handle.
  g_binding = Binding{};
}

}  // namespace host
