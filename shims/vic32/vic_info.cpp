/*
 * Reads picture facts at fixed offsets in file bytes already in memory. The three parsers are
 * independent and keep no state; each gives nullopt when the signature is wrong or the facts are
 * unusable. The little- and big-endian readers do not check bounds, so a parser has to compare
 * offsets with the size before calling them. The GIF parser walks the blocks to count pictures,
 * while the JPEG parser stops at the first frame header.
 */
#include "vic_info.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace vic {
namespace {

// The uint8_t casts keep bytes of 0x80 and above from being sign-extended where char is signed.
uint32_t Le16(std::string_view b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
uint32_t Le32(std::string_view b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
uint32_t Be16(std::string_view b, size_t at) { return uint32_t(uint8_t(b[at])) << 8 | uint8_t(b[at + 1]); }

// Skips a run of GIF data sub-blocks starting at `at`; npos when the file ends inside them.
size_t SkipSubBlocks(std::string_view b, size_t at) {
  // Returns the offset after the zero-length block: with 3 data bytes at 20, the length byte leads
  // to 24, the terminator is there, and the result is 25. A start beyond the end gives npos at
  // once.
  while (at < b.size()) {
    size_t len = uint8_t(b[at]);
    if (len == 0) return at + 1;
    at += 1 + len;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<BITMAPINFOHEADER> ParseBmpInfo(std::string_view b) {
  // 26 bytes are the 14-byte file header and the smallest information header, 12 bytes.
  if (b.size() < 26 || b.substr(0, 2) != "BM") return std::nullopt;
  uint32_t headerSize = Le32(b, 14);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biPlanes = 1;
  if (headerSize == 12) {
    // Core headers hold unsigned 16-bit sizes; the fields they lack stay zero, which for
    // compression means BI_RGB.
    h.biWidth = LONG(Le16(b, 18));
    h.biHeight = LONG(Le16(b, 20));
    h.biBitCount = WORD(Le16(b, 24));
  } else if (headerSize >= 40 && b.size() >= 14 + 40) {
    // Longer headers begin with the same 40 bytes, so only those are read.
    h.biWidth = LONG(Le32(b, 18));
    h.biHeight = LONG(Le32(b, 22));
    h.biPlanes = WORD(Le16(b, 26));
    h.biBitCount = WORD(Le16(b, 28));
    h.biCompression = Le32(b, 30);
    h.biSizeImage = Le32(b, 34);
    h.biXPelsPerMeter = LONG(Le32(b, 38));
    h.biYPelsPerMeter = LONG(Le32(b, 42));
    h.biClrUsed = Le32(b, 46);
    h.biClrImportant = Le32(b, 50);
  } else {
    return std::nullopt;
  }
  // The positive counterpart of INT32_MIN does not fit in 32 bits, so it is refused before abs.
  if (h.biHeight == INT32_MIN) return std::nullopt;
  h.biHeight = std::abs(h.biHeight);
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biBitCount == 0 || h.biBitCount > 32) return std::nullopt;
  return h;
}

std::optional<VicGifInfo> ParseGifInfo(std::string_view b) {
  if (b.size() < 13 || b.substr(0, 3) != "GIF" || (b.substr(3, 3) != "87a" && b.substr(3, 3) != "89a"))
    return std::nullopt;
  VicGifInfo info{};
  info.width = int32_t(Le16(b, 6));
  info.height = int32_t(Le16(b, 8));
  info.version = b[4] == '7' ? 87 : 89;
  info.background = uint8_t(b[11]);
  info.transparent = -1;
  uint8_t screen = uint8_t(b[10]);
  // A size field of 7 means 8 bits: 256 entries of 3 bytes, or 3 << 8 = 768, so the blocks start
  // at 781.
  int32_t globalBits = (screen & 0x80) ? (screen & 7) + 1 : 0;
  size_t at = 13 + (globalBits ? (size_t(3) << globalBits) : 0);
  // A graphic control extension applies to the picture after it, so its index waits here and is
  // dropped once a picture has passed.
  int32_t pendingTransparent = -1;
  while (at < b.size()) {
    uint8_t kind = uint8_t(b[at]);
    if (kind == 0x3B) break;  // trailer
    if (kind == 0x21) {       // extension: a graphic control one may name a transparent colour
      if (at + 2 > b.size()) break;
      if (uint8_t(b[at + 1]) == 0xF9 && at + 7 < b.size() && uint8_t(b[at + 2]) >= 4 && (uint8_t(b[at + 3]) & 1))
        pendingTransparent = uint8_t(b[at + 6]);
      at = SkipSubBlocks(b, at + 2);
      // A file cut short ends the walk but keeps the pictures counted so far.
      if (at == std::string_view::npos) break;
      continue;
    }
    if (kind != 0x2C || at + 10 > b.size()) break;
    uint8_t flags = uint8_t(b[at + 9]);
    int32_t localBits = (flags & 0x80) ? (flags & 7) + 1 : 0;
    if (info.pictures == 0) {
      // The picture's own table goes before the global one. With neither, 8 bits and 0 colours are
      // reported.
      int32_t bits = localBits ? localBits : globalBits;
      info.bits = bits ? bits : 8;
      info.colors = bits ? 1 << bits : 0;
      info.interlaced = (flags & 0x40) ? 1 : 0;
      info.transparent = pendingTransparent;
    }
    // Counted before its data is skipped, so a picture with truncated data still counts.
    ++info.pictures;
    pendingTransparent = -1;
    at += 10 + (localBits ? (size_t(3) << localBits) : 0) + 1;  // descriptor, table, LZW code size
    at = SkipSubBlocks(b, at);
    if (at == std::string_view::npos) break;
  }
  if (info.pictures == 0 || info.width == 0 || info.height == 0) return std::nullopt;
  return info;
}

std::optional<VicJpegInfo> ParseJpegInfo(std::string_view b) {
  if (b.size() < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8) return std::nullopt;
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (uint8_t(b[at]) != 0xFF) return std::nullopt;
    uint8_t marker = uint8_t(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone, with no length field to skip.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame header
    size_t length = Be16(b, at + 2);
    // C4, C8 and CC lie within the range but are not frame headers.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Eight bytes reach from the length field through the component count at `at` + 9.
      if (length < 8 || at + 2 + length > b.size()) return std::nullopt;
      VicJpegInfo info{};
      info.progressive = (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) ? 1 : 0;
      info.arithmetic = marker >= 0xC9 ? 1 : 0;
      info.precision = uint8_t(b[at + 4]);
      info.height = int32_t(Be16(b, at + 5));
      info.width = int32_t(Be16(b, at + 7));
      info.components = uint8_t(b[at + 9]);
      if (info.components >= 1 && length >= 8 + 3u * uint32_t(info.components)) {
        // Sampling of the first component, one nibble each way: 0x21 is 2 horizontal, 1 vertical.
        // Both stay 0 when the segment is too short for its components.
        uint8_t sampling = uint8_t(b[at + 11]);
        info.horizontalSampling = sampling >> 4;
        info.verticalSampling = sampling & 15;
      }
      info.fileSize = int32_t(std::min<size_t>(b.size(), INT32_MAX));
      info.bits = info.components == 1 ? 8 : 24;
      if (info.width == 0 || info.height == 0 || info.components == 0) return std::nullopt;
      return info;
    }
    if (length < 2) return std::nullopt;
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 is
    // followed by one at 20.
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace vic
