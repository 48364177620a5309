#include "vic_bits.h"

#include <vector>

namespace vic {
namespace {

constexpr int32_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(1) << 26;

}  // namespace

const uint32_t* Bits::Row(int32_t y) const {
  const int32_t stored = topDown ? y : height - 1 - y;
  return reinterpret_cast<const uint32_t*>(rows + size_t(stored) * size_t(width) * 4);
}

std::optional<Bits> BitsOf(const BITMAPINFOHEADER* header, const void* bits) {
  if (!header || !bits || header->biSize < sizeof(BITMAPINFOHEADER) || header->biPlanes != 1 ||
      header->biBitCount != 32 || header->biCompression != BI_RGB)
    return std::nullopt;
  const int64_t width = header->biWidth;
  const int64_t height = header->biHeight < 0 ? -int64_t(header->biHeight) : int64_t(header->biHeight);
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return std::nullopt;
  return Bits{int32_t(width), int32_t(height), header->biHeight < 0, static_cast<const uint8_t*>(bits)};
}

gdImagePtr TrueColorOf(const Bits& bits) {
  gdImagePtr out = gdImageCreateTrueColor(bits.width, bits.height);
  if (!out) return nullptr;
  // libgd keeps the same 0xAARRGGBB words, opaque with a top byte of 0.
  for (int32_t y = 0; y < bits.height; ++y) {
    const uint32_t* src = bits.Row(y);
    int* dst = out->tpixels[y];
    for (int32_t x = 0; x < bits.width; ++x) dst[x] = int(src[x] & 0xFFFFFF);
  }
  return out;
}

gdImagePtr PaletteOf(const Bits& bits, int maxColors) {
  gdImagePtr out = gdImageCreate(bits.width, bits.height);
  if (!out) return nullptr;
  // Colour -> index in an open-addressed table far larger than a palette; no colour has the top
  // byte set, so that marks a free slot.
  constexpr uint32_t kFree = 0xFFFFFFFFu;
  constexpr int kSlotBits = 12;
  std::vector<uint32_t> keys(size_t(1) << kSlotBits, kFree);
  std::vector<uint8_t> values(keys.size());
  std::vector<uint32_t> order;
  // Charts come in runs of one colour: the last colour seen spares most look-ups.
  uint32_t last = kFree;
  uint8_t lastIndex = 0;
  for (int32_t y = 0; y < bits.height; ++y) {
    const uint32_t* src = bits.Row(y);
    unsigned char* dst = out->pixels[y];
    for (int32_t x = 0; x < bits.width; ++x) {
      const uint32_t c = src[x] & 0xFFFFFF;
      if (c != last) {
        size_t slot = (c * 0x9E3779B1u) >> (32 - kSlotBits);
        while (keys[slot] != c && keys[slot] != kFree) slot = (slot + 1) & (keys.size() - 1);
        if (keys[slot] == kFree) {
          if (int(order.size()) == maxColors) {
            // More colours than a palette holds: libgd picks them.
            gdImageDestroy(out);
            gdImagePtr full = TrueColorOf(bits);
            if (!full) return nullptr;
            gdImagePtr quantised = gdImageCreatePaletteFromTrueColor(full, 0, maxColors);
            gdImageDestroy(full);
            return quantised;
          }
          keys[slot] = c;
          values[slot] = uint8_t(order.size());
          order.push_back(c);
        }
        last = c;
        lastIndex = values[slot];
      }
      dst[x] = lastIndex;
    }
  }
  for (uint32_t c : order) gdImageColorAllocate(out, int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF));
  return out;
}

}  // namespace vic
