// The imaging library's entry points, exported by name.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "qvshims/vic32.h"
#include "qvwin/replacing_file.h"
#include "qvwin/error.h"
#include "qvwin/gdi.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "vic_bits.h"
#include "vic_gd.h"
#include "vic_gif.h"
#include "vic_image.h"
#include "vic_info.h"

namespace {

// Passed to ReadWholeFile as its limit: 256 * 2^20 = 268435456 bytes, which is below INT32_MAX, so
// a file within it has a length that fits libgd's int size argument.
constexpr size_t kMaxFileBytes = size_t(256) << 20;

// A null or empty path gives the same empty result as a failed read, so callers answer kVicBadFile
// for both.
std::optional<std::string> ReadWhole(const char* path) {
  if (!path || !*path) return std::nullopt;
  std::string bytes;
  if (!qvp::ReadWholeFile(path, bytes, kMaxFileBytes)) return std::nullopt;
  return bytes;
}

// Decodes the file with libgd's decoder `which` into the allocated image.
template <typename Which>
int LoadInto(const char* path, VicImage* image, Which which) {
  // The image is checked before the file is read, so a call with both a bad image and a bad path
  // answers kVicBadImage.
  if (!vic::Usable(image)) return kVicBadImage;
  auto bytes = ReadWhole(path);
  if (!bytes) return kVicBadFile;
  // This keeps the cast to int below from turning negative, and no decoder is handed zero bytes.
  if (bytes->empty() || bytes->size() > size_t(INT32_MAX)) return kVicBadFormat;
  const vic::GdCalls* gd = vic::Gd();
  if (!gd) return kVicNoMemory;
  gdImagePtr picture = which(*gd, int(bytes->size()), bytes->data());
  if (!picture) return kVicBadFormat;
  // The result is held rather than returned at once, so that the decoded picture is destroyed
  // whether or not Store succeeds.
  int result = vic::Store(picture, image);
  gd->imageDestroy(picture);
  return result;
}

// All the save functions end here, and a failure at this step comes back as kVicWriteFailed.
[[nodiscard]] int WriteBytes(const char* path, std::string_view bytes) {
  return qvp::ReplaceFileWhole(qvp::ResolveForCreate(path), bytes) ? kVicOk : kVicWriteFailed;
}

// Writes what libgd encoded, then frees it.
[[nodiscard]] int WriteEncoded(const char* path, void* data, int size) {
  if (!data) return kVicNoMemory;
  int result = WriteBytes(path, std::string_view(static_cast<char*>(data), size_t(size)));
  // The buffer was allocated inside libgd, so it goes back through libgd's own free, and only
  // after the write, because the view passed to WriteBytes does not own the bytes.
  vic::Gd()->free(data);
  return result;
}

// The indexes are freed once encoded, before the file is written: the report's chart threads
// write at once, and a chart's indexes are about a quarter of its pixels.
[[nodiscard]] int WriteGif(const char* path, std::optional<vic::Indexed> picture) {
  if (!picture) return kVicNoMemory;
  const std::string file = vic::EncodeGif(*picture);
  picture.reset();
  // EncodeGif reports failure with an empty string; a finished file has at least its header, so
  // the two cannot be confused.
  if (file.empty()) return kVicNoMemory;
  return WriteBytes(path, file);
}

// JPEG of a true-colour or palette libgd picture, which it destroys.
[[nodiscard]] int WriteJpeg(const char* path, gdImagePtr picture, int32_t quality) {
  if (!picture) return kVicNoMemory;
  const vic::GdCalls* gd = vic::Gd();
  int size = 0;
  void* data = gd->imageJpegPtr(picture, &size, quality);
  // The picture goes before the encoder's result is looked at, so it is released when encoding
  // fails too, and its pixels are not held during the file write.
  gd->imageDestroy(picture);
  return WriteEncoded(path, data, size);
}

}  // namespace

extern "C" {

// The caller's struct is assigned only after the parse succeeds, so on any error it keeps its old
// contents. An unreadable file gives kVicBadFile, a readable one that does not parse
// kVicBadFormat.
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

QV_EXPORT int loadbmp(const char* path, VicImage* image) {
  // The lambda receives the function table only after LoadInto has found it non-null, so it need
  // not check it.
  return LoadInto(path, image, [](const vic::GdCalls& gd, int size, void* data) {
    return gd.imageCreateFromBmpPtr(size, data);
  });
}
QV_EXPORT int loadgif(const char* path, VicImage* image) {
  return LoadInto(path, image, [](const vic::GdCalls& gd, int size, void* data) {
    return gd.imageCreateFromGifPtr(size, data);
  });
}
QV_EXPORT int loadjpg(const char* path, VicImage* image) {
  return LoadInto(path, image, [](const vic::GdCalls& gd, int size, void* data) {
    // The final 1 tells libgd to carry on past libjpeg's recoverable warnings instead of giving up
    // on the picture.
    return gd.imageCreateFromJpegPtrEx(size, data, 1);
  });
}

QV_EXPORT int copyimage(const VicImage* source, VicImage* destination) {
  if (!vic::Usable(source) || !vic::Usable(destination)) return kVicBadImage;
  return vic::Copy(*source, destination);
}

QV_EXPORT int savegif(const char* path, const VicImage* image) {
  // A missing path is answered with kVicBadImage here, while the load functions answer kVicBadFile
  // for it.
  if (!vic::Usable(image) || !path || !*path) return kVicBadImage;
  return WriteGif(path, vic::IndexedOf(*image));
}

QV_EXPORT int savejpg(const char* path, const VicImage* image, int32_t quality) {
  // Quality must be 0 to 100. libgd would take a negative value as a request for its default, so
  // -1 is refused here and never reaches it.
  if (!vic::Usable(image) || !path || !*path || quality < 0 || quality > 100) return kVicBadImage;
  return WriteJpeg(path, vic::Export(*image), quality);
}

QV_EXPORT int savegifbits(const char* path, const BITMAPINFOHEADER* header, const void* bits) {
  if (!path || !*path) return kVicBadImage;
  // The view points into the caller's memory without copying it, so the pixels must stay valid and
  // unchanged until the call returns.
  const auto view = vic::BitsOf(header, bits);
  if (!view) return kVicBadImage;
  // A chart's runs go to the encoder as they are read: no indexes are held beside its pixels
  // (the report's chart threads write at once).
  const std::string file = vic::GifOf(*view);
  // BitsOf has already limited each side to 16384, below the 65535 that GifOf accepts, so an empty
  // string here comes from a failed allocation.
  if (file.empty()) return kVicNoMemory;
  return WriteBytes(path, file);
}

QV_EXPORT int savejpgbits(const char* path, const BITMAPINFOHEADER* header, const void* bits, int32_t quality) {
  if (!path || !*path || quality < 0 || quality > 100) return kVicBadImage;
  const auto view = vic::BitsOf(header, bits);
  if (!view) return kVicBadImage;
  // TrueColorOf also returns null when libgd cannot be loaded, and WriteJpeg reports that as
  // kVicNoMemory as well.
  return WriteJpeg(path, vic::TrueColorOf(*view), quality);
}

// On success the caller receives a new palette handle and has to delete it; on failure the output
// handle is left untouched.
QV_EXPORT int victowinpal(const VicImage* image, HPALETTE* palette) {
  if (!vic::Usable(image) || !palette) return kVicBadImage;
  std::vector<RGBQUAD> colors = vic::ColorsOf(*image);
  if (colors.empty()) return kVicNoMemory;
  // LOGPALETTE already contains one entry, so the block has room for one more than is filled. With
  // the usual layout, 256 colours take 8 + 256 * 4 = 1032 bytes.
  std::vector<uint8_t> block(sizeof(LOGPALETTE) + colors.size() * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(block.data());
  // GDI expects this version number in a logical palette.
  log->palVersion = 0x300;
  log->palNumEntries = WORD(colors.size());
  // RGBQUAD stores blue first and PALETTEENTRY red first, so the channels are moved by name, not
  // copied as a block.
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
// An exported C name carries no types, so a signature that drifts from its header typedef has to
// be stopped at compile time.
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
