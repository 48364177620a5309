/*
 * Turns a drawn picture into the bytes of a BMP or a Windows metafile, wholly in memory. Both
 * encoders build the same DIB first and then put their own headers around it. Fields go out low
 * byte first through two small append helpers, so the order of the calls is the file layout.
 */
#include "chart_files.h"

#include <cstdint>

namespace gsw {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint16_t kMetaStretchDib = 0x0F43;
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr int32_t kPixelsPerMeter = 3780;  // 96 dpi
constexpr uint16_t kUnitsPerInch = 96;

void Put16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, uint16_t(v & 0xFFFF));
  Put16(out, uint16_t(v >> 16));
}

// Rounds up to a multiple of 4: a width of 5 needs 15 bytes and takes 16.
size_t RowBytes(const Picture& p) { return (size_t(p.width) * 3 + 3) / 4 * 4; }

// The information header and the rows of a 24-bit bottom-up DIB.
std::string EncodeDib(const Picture& p) {
  std::string out;
  size_t row = RowBytes(p), image = row * size_t(p.height);
  out.reserve(40 + image);
  Put32(out, 40);
  Put32(out, uint32_t(p.width));
  // A positive height tells readers that the bottom row comes first, which the loop below must
  // match.
  Put32(out, uint32_t(p.height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);  // BI_RGB
  Put32(out, uint32_t(image));
  Put32(out, kPixelsPerMeter);
  Put32(out, kPixelsPerMeter);
  Put32(out, 0);
  Put32(out, 0);
  // The rows are written in place; padding stays zero.
  const size_t head = out.size();
  out.resize(head + image, '\0');
  for (int32_t y = p.height - 1; y >= 0; --y) {
    const uint32_t* src = p.pixels.data() + size_t(y) * size_t(p.width);
    char* dst = out.data() + head + size_t(p.height - 1 - y) * row;
    for (int32_t x = 0; x < p.width; ++x, dst += 3) {
      // DIB pixels are stored blue, green, red; the unused top byte is dropped.
      dst[0] = char(src[x] & 0xFF);
      dst[1] = char((src[x] >> 8) & 0xFF);
      dst[2] = char((src[x] >> 16) & 0xFF);
    }
  }
  return out;
}

}  // namespace

std::string EncodeBmp(const Picture& picture) {
  std::string dib = EncodeDib(picture);
  std::string out;
  out.reserve(14 + dib.size());
  out += "BM";
  Put32(out, uint32_t(14 + dib.size()));
  Put32(out, 0);
  Put32(out, 14 + 40);
  return out + dib;
}

std::string EncodeWmf(const Picture& picture) {
  std::string dib = EncodeDib(picture);
  uint16_t w = uint16_t(picture.width), h = uint16_t(picture.height);

  std::string placeable;
  Put32(placeable, kPlaceableKey);
  Put16(placeable, 0);  // handle, 0 in files
  Put16(placeable, 0);  // bounds: left, top, right, bottom
  Put16(placeable, 0);
  Put16(placeable, w);
  Put16(placeable, h);
  Put16(placeable, kUnitsPerInch);
  Put32(placeable, 0);
  uint16_t checksum = 0;
  // XOR of the ten words written so far, so it must run before the checksum itself is appended.
  for (size_t i = 0; i < placeable.size(); i += 2)
    checksum ^= uint16_t(uint8_t(placeable[i]) | (uint8_t(placeable[i + 1]) << 8));
  Put16(placeable, checksum);

  // Sizes in the metafile count 16-bit words.
  uint32_t stretchWords = uint32_t((4 + 2 + 4 + 2 + 8 * 2 + dib.size()) / 2);
  uint32_t endWords = 3, headerWords = 9;
  std::string out = placeable;
  Put16(out, 1);  // a memory metafile, as placeable files are
  Put16(out, uint16_t(headerWords));
  Put16(out, 0x0300);
  // Counted from the metafile header on, without the 22 placeable bytes. A 1 by 1 picture has a
  // 44-byte DIB, so 9 + 36 + 3 = 48 words.
  Put32(out, headerWords + stretchWords + endWords);
  Put16(out, 0);  // objects
  Put32(out, stretchWords);
  Put16(out, 0);

  Put32(out, stretchWords);
  Put16(out, kMetaStretchDib);
  Put32(out, kSrcCopy);
  Put16(out, 0);  // DIB_RGB_COLORS
  // Parameters are stored last first: source height, width, y, x, then the same for the
  // destination.
  for (uint16_t v : {h, w, uint16_t(0), uint16_t(0), h, w, uint16_t(0), uint16_t(0)}) Put16(out, v);
  out += dib;

  Put32(out, endWords);
  Put16(out, 0);
  return out;
}

}  // namespace gsw
