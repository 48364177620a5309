// Images of the imaging library: DIB sections of the platform GDI described by a VicImage,
// and their exchange with libgd pictures for reading files and writing JPEG.
#pragma once

#include <gd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "qvshims/vic32.h"
#include "vic_gif.h"

namespace vic {

// Bits per pixel as stored: 1, 4, 8, 24 or 32; 0 when `bits` is out of 1..32.
int32_t RoundBits(int32_t bits);

// A new zero-filled image (grey ramp colour table below 16 bits per pixel).
[[nodiscard]] int Allocate(VicImage* image, int32_t width, int32_t height, int32_t bits);
// Releases the bitmap and header and clears the descriptor; an unallocated one is left alone.
void Release(VicImage* image);
// True when the image is allocated and its area lies inside its bitmap.
bool Usable(const VicImage* image);

// Writes the picture's top-left part into the image's area, in the image's depth (colours
// reduced to its table when it has one).
[[nodiscard]] int Store(gdImagePtr picture, VicImage* image);
// The image's area as a libgd picture: palette below 16 bits per pixel, else true colour.
// Null when memory is short or libgd cannot be loaded.
gdImagePtr Export(const VicImage& image);
// A palette picture of `picture` (true colour) with at most `maxColors` colours: exact when it
// has no more, else quantised. Null when memory is short.
gdImagePtr ToPalette(gdImagePtr picture, int maxColors);

// The image's area as palette indexes for a GIF file: its own table below 16 bits per pixel,
// else its colours reduced to 256. None when memory is short.
[[nodiscard]] std::optional<Indexed> IndexedOf(const VicImage& image);

// Copies the source's area into the destination's (the smaller size of the two).
[[nodiscard]] int Copy(const VicImage& source, VicImage* destination);
// The image's colours as a table of at most 256 entries.
std::vector<RGBQUAD> ColorsOf(const VicImage& image);

}  // namespace vic
