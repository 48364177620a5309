// True-colour bitmaps the caller holds in memory (32-bit DIB rows), written as pictures without
// an image in between.
#pragma once

#include <gd.h>

#include <cstdint>
#include <optional>

#include "qvwin/gdi_types.h"

namespace vic {

// A 32-bit DIB in memory: pixels as 0x..RRGGBB words (blue, green, red, unused bytes).
struct Bits {
  int32_t width;
  int32_t height;
  bool topDown;
  const uint8_t* rows;

  const uint32_t* Row(int32_t y) const;  // y = 0 is the top row
};

// The bitmap `header` describes over `bits`; none unless it is a 32-bit BI_RGB bitmap of a size
// an image may have.
std::optional<Bits> BitsOf(const BITMAPINFOHEADER* header, const void* bits);

// A true-colour picture of the bitmap. Null when memory is short or libgd cannot be loaded.
gdImagePtr TrueColorOf(const Bits& bits);

}  // namespace vic
