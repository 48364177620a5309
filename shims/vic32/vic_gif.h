// GIF files written without libgd: colours reduced to a palette of at most 256, then the GIF
// stream with its variable-length LZW codes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vic_bits.h"

namespace vic {

// A picture of palette indexes, rows top first.
struct Indexed {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB, 1 to 256 entries
  std::vector<uint8_t> pixels;    // width * height indexes into `palette`
};

// The bitmap as palette indexes. With at most `maxColors` colours each is kept exactly, in the
// order it first appears (rows top first). With more, the `maxColors` most frequent are kept
// (the earlier seen first among equals) and every other colour takes its nearest in RGB, without
// dithering. None when memory is short.
[[nodiscard]] std::optional<Indexed> Reduce(const Bits& bits, int maxColors);

// The GIF file of the picture: one image, no interlacing, no extension blocks, a global colour
// table of the palette (padded to a power of two). Empty when the picture is malformed or memory
// is short.
[[nodiscard]] std::string EncodeGif(const Indexed& picture);

// The bitmap as a GIF file: the bytes EncodeGif(*Reduce(bits, 256)) gives, encoded from the
// bitmap's runs of one colour with no picture of indexes in between. Empty when the picture is
// too large for the format or memory is short.
[[nodiscard]] std::string GifOf(const Bits& bits);

}  // namespace vic
