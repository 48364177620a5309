/*
 * Checks a caller's DIB header and wraps the pixels in a borrowed view, which can then be copied
 * into a libgd true-colour picture. Row hides whether the rows are stored top or bottom first, so
 * readers walk y downwards from the top.
 */
#include "vic_bits.h"

#include "vic_gd.h"

namespace vic {
namespace {

constexpr int32_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(1) << 26;

}  // namespace

const uint32_t* Bits::Row(int32_t y) const {
  // In a bottom-up bitmap of height 10, y = 0 reads stored row 9.
  const int32_t stored = topDown ? y : height - 1 - y;
  return reinterpret_cast<const uint32_t*>(rows + size_t(stored) * size_t(width) * 4);
}

std::optional<Bits> BitsOf(const BITMAPINFOHEADER* header, const void* bits) {
  if (!header || !bits || header->biSize < sizeof(BITMAPINFOHEADER) || header->biPlanes != 1 ||
      header->biBitCount != 32 || header->biCompression != BI_RGB)
    return std::nullopt;
  const int64_t width = header->biWidth;
  // Widened before negating, since INT32_MIN has no positive int32_t counterpart.
  const int64_t height = header->biHeight < 0 ? -int64_t(header->biHeight) : int64_t(header->biHeight);
  // Both limits matter: 16384 by 4096 is exactly 2^26 pixels and passes, 16384 by 16384 does not.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return std::nullopt;
  return Bits{int32_t(width), int32_t(height), header->biHeight < 0, static_cast<const uint8_t*>(bits)};
}

gdImagePtr TrueColorOf(const Bits& bits) {
  const GdCalls* gd = Gd();
  if (!gd) return nullptr;
  gdImagePtr out = gd->imageCreateTrueColor(bits.width, bits.height);
  if (!out) return nullptr;
  // libgd keeps the same 0xAARRGGBB words, opaque with a top byte of 0.
  for (int32_t y = 0; y < bits.height; ++y) {
    const uint32_t* src = bits.Row(y);
    int* dst = out->tpixels[y];
    for (int32_t x = 0; x < bits.width; ++x) dst[x] = int(src[x] & 0xFFFFFF);
  }
  return out;
}

}  // namespace vic
