/*
 * Keeps each image as a bottom-up DIB section plus one heap block holding its header and colour
 * table, and moves pixels between such images and libgd pictures. Pixel access goes through Row,
 * which counts rows from the top of the bitmap, so callers add the area's startX and startY
 * themselves. Copy works directly between equal depths and otherwise goes through Export and
 * Store. Store and Copy can replace the bitmap, header, pixels and palette through SetColors, so
 * pointers taken from an image before them may be stale. Functions that touch pixels take the
 * descriptor as valid; Usable is the test for that.
 */
#include "vic_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "qvwin/gdi.h"
#include "vic_gd.h"

namespace vic {
namespace {

// Both limits apply: at the full width of 16384 the height can be at most 4096. At 32 bits per
// pixel the largest image takes 2^28 bytes, so the int32_t stride and the DWORD image size cannot
// overflow.
constexpr int32_t kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t(1) << 26;
constexpr LONG kPixelsPerMeter = 3780;

// The end coordinates are inclusive, hence the + 1: startX 0 and endX 9 make a width of 10.
int32_t AreaWidth(const VicImage& im) { return im.endX - im.startX + 1; }
int32_t AreaHeight(const VicImage& im) { return im.endY - im.startY + 1; }
int32_t Depth(const VicImage& im) { return im.header->biBitCount; }

// Row `y` (0 = top) of the bottom-up buffer.
uint8_t* Row(const VicImage& im, int32_t y) {
  // Relies on biHeight being positive, as Allocate sets it. With height 100, y = 0 is the last row
  // in memory, at 99 * stride.
  return im.pixels + size_t(im.header->biHeight - 1 - y) * size_t(im.stride);
}

// Takes bitmap coordinates without checking them, and serves only depths with a colour table: the
// default case is 8 bits.
uint32_t IndexAt(const VicImage& im, int32_t x, int32_t y) {
  const uint8_t* row = Row(im, y);
  switch (Depth(im)) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it right by 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default:
      return row[x];
  }
}

// Counterpart of IndexAt. Pixels sharing the byte keep their values, and at 1 or 4 bits an index
// too large for the depth loses its upper bits.
void SetIndex(const VicImage& im, int32_t x, int32_t y, uint32_t index) {
  uint8_t* row = Row(im, y);
  switch (Depth(im)) {
    case 1: {
      uint8_t bit = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = uint8_t(index & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      int shift = (x & 1) ? 0 : 4;
      row[x >> 1] = uint8_t((row[x >> 1] & ~(15 << shift)) | ((index & 15) << shift));
      break;
    }
    default:
      row[x] = uint8_t(index);
  }
}

// Header and colour table share one calloc block, so freeing the header with std::free frees the
// table too, and a palette pointer into it must never be freed by itself. Table entries beyond
// `colors` stay black from the zero fill; above 8 bits there is no table.
BITMAPINFOHEADER* NewHeader(int32_t width, int32_t height, int32_t bits, const std::vector<RGBQUAD>& colors) {
  size_t entries = bits <= 8 ? size_t(1) << bits : 0;
  auto* h = static_cast<BITMAPINFOHEADER*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + entries * sizeof(RGBQUAD)));
  if (!h) return nullptr;
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = WORD(bits);
  h->biCompression = BI_RGB;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
  // 32 bytes.
  h->biSizeImage = DWORD(((size_t(width) * size_t(bits) + 31) / 32) * 4 * size_t(height));
  h->biXPelsPerMeter = h->biYPelsPerMeter = kPixelsPerMeter;
  h->biClrUsed = DWORD(entries);
  auto* table = reinterpret_cast<RGBQUAD*>(h + 1);
  for (size_t i = 0; i < entries && i < colors.size(); ++i) table[i] = colors[i];
  return h;
}

// Gives the image a new colour table. A DIB section keeps the table it was made with, so the
// bitmap is made anew over a copy of the pixels.
int SetColors(VicImage* im, const std::vector<RGBQUAD>& colors) {
  // Entries the new list lacks count as black here, just as NewHeader leaves them. When the tables
  // match, the bitmap handle and pixel pointer stay as they were.
  bool same = true;
  for (int32_t i = 0; i < im->colors; ++i) {
    RGBQUAD want = size_t(i) < colors.size() ? colors[size_t(i)] : RGBQUAD{};
    const RGBQUAD& have = im->palette[i];
    same = same && want.rgbRed == have.rgbRed && want.rgbGreen == have.rgbGreen && want.rgbBlue == have.rgbBlue;
  }
  if (same) return kVicOk;
  BITMAPINFOHEADER* header = NewHeader(im->header->biWidth, im->header->biHeight, Depth(*im), colors);
  if (!header) return kVicNoMemory;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) {
    std::free(header);
    return kVicNoMemory;
  }
  // Width, height and depth are unchanged, so the stride is too and the buffer can be copied
  // whole. This must come before DeleteObject, which frees the old pixels. The old objects go only
  // after both new ones exist, so a failure leaves the image intact.
  std::memcpy(bits, im->pixels, size_t(im->stride) * size_t(im->header->biHeight));
  DeleteObject(im->bitmap);
  std::free(im->header);
  im->header = header;
  im->bitmap = bitmap;
  im->pixels = static_cast<uint8_t*>(bits);
  im->palette = reinterpret_cast<RGBQUAD*>(header + 1);
  return kVicOk;
}

RGBQUAD Quad(uint32_t rgb) { return RGBQUAD{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0}; }

}  // namespace

// Rounds up to the next stored depth: 2 becomes 4, 5 becomes 8, 16 becomes 24 and 25 becomes 32.
int32_t RoundBits(int32_t bits) {
  if (bits < 1 || bits > 32) return 0;
  if (bits == 1) return 1;
  if (bits <= 4) return 4;
  if (bits <= 8) return 8;
  return bits <= 24 ? 24 : 32;
}

// Writes the descriptor only on success and does not release what it held before, so an image
// already allocated has to go through Release first. The area starts out as the whole bitmap.
int Allocate(VicImage* image, int32_t width, int32_t height, int32_t bits) {
  if (!image || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      int64_t(width) * height > kMaxPixels)
    return kVicBadImage;
  int32_t stored = RoundBits(bits);
  if (!stored) return kVicBadBits;
  std::vector<RGBQUAD> ramp;
  if (stored <= 8) {
    int32_t n = 1 << stored;
    for (int32_t i = 0; i < n; ++i) {
      // Spreads the greys evenly from 0 to 255: with 16 entries the step is 17, with 2 entries
      // they are black and white.
      auto v = uint8_t(i * 255 / (n - 1));
      ramp.push_back({v, v, v, 0});
    }
  }
  BITMAPINFOHEADER* header = NewHeader(width, height, stored, ramp);
  if (!header) return kVicNoMemory;
  void* pixels = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bitmap) {
    std::free(header);
    return kVicNoMemory;
  }
  *image = VicImage{};
  image->pixels = static_cast<uint8_t*>(pixels);
  image->endX = width - 1;
  image->endY = height - 1;
  // Must agree with the row size in biSizeImage, since Row steps through the DIB section by it.
  image->stride = int32_t(((size_t(width) * size_t(stored) + 31) / 32) * 4);
  image->palette = stored <= 8 ? reinterpret_cast<RGBQUAD*>(header + 1) : nullptr;
  image->colors = int32_t(ramp.size());
  image->header = header;
  image->bitmap = bitmap;
  return kVicOk;
}

void Release(VicImage* image) {
  if (!image || !image->bitmap) return;
  // The pixel memory belongs to the bitmap and the palette to the header block, so these two calls
  // free everything. Clearing the descriptor afterwards makes a second Release do nothing.
  DeleteObject(image->bitmap);
  std::free(image->header);
  *image = VicImage{};
}

bool Usable(const VicImage* im) {
  return im && im->bitmap && im->header && im->pixels && im->startX >= 0 && im->startY >= 0 && im->startX <= im->endX &&
         im->startY <= im->endY && im->endX < im->header->biWidth && im->endY < im->header->biHeight;
}

// The smaller of the two sizes is written and the rest of the area keeps its bytes. kVicNoMemory
// is also the answer when libgd is not available.
int Store(gdImagePtr picture, VicImage* image) {
  const GdCalls* gd = Gd();
  if (!gd) return kVicNoMemory;
  int32_t w = std::min(gdImageSX(picture), AreaWidth(*image)), h = std::min(gdImageSY(picture), AreaHeight(*image));
  if (Depth(*image) > 8) {
    size_t step = size_t(Depth(*image) / 8);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = Row(*image, image->startY + y) + size_t(image->startX) * step;
      for (int32_t x = 0; x < w; ++x, p += step) {
        int c = gd->imageGetTrueColorPixel(picture, x, y);
        // DIB pixels are stored blue, green, red. At 32 bits the fourth byte is left as it was.
        p[0] = uint8_t(gdTrueColorGetBlue(c)), p[1] = uint8_t(gdTrueColorGetGreen(c)),
        p[2] = uint8_t(gdTrueColorGetRed(c));
      }
    }
    return kVicOk;
  }
  // Palette images: the picture's own table when it fits, else one made for it.
  int maxColors = 1 << Depth(*image);
  // `owned` is whatever picture has to be destroyed here. `palette` may be the caller's own
  // picture, which must survive, so only `owned` is ever destroyed.
  gdImagePtr owned = nullptr, palette = picture;
  if (gdImageTrueColor(picture) || gdImageColorsTotal(picture) > maxColors) {
    gdImagePtr full = picture;
    if (!gdImageTrueColor(picture)) {
      // A palette picture with too many colours, say 200 for a 4-bit image, is redrawn in true
      // colour first, because ToPalette takes its input in that form.
      full = owned = gd->imageCreateTrueColor(gdImageSX(picture), gdImageSY(picture));
      if (!full) return kVicNoMemory;
      gd->imageCopy(full, picture, 0, 0, 0, 0, gdImageSX(picture), gdImageSY(picture));
    }
    palette = ToPalette(full, maxColors);
    if (owned) gd->imageDestroy(owned);
    owned = palette;
    if (!palette) return kVicNoMemory;
  }
  std::vector<RGBQUAD> colors;
  for (int i = 0; i < gdImageColorsTotal(palette); ++i)
    colors.push_back(
        {uint8_t(gdImageBlue(palette, i)), uint8_t(gdImageGreen(palette, i)), uint8_t(gdImageRed(palette, i)), 0});
  // The table goes in before any index is written, because SetColors may swap the pixel buffer;
  // SetIndex then finds the new one through the descriptor. Pixels outside the written part keep
  // their indexes and so show the new table's colours.
  int result = SetColors(image, colors);
  if (result == kVicOk)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        SetIndex(*image, image->startX + x, image->startY + y, uint32_t(gdImagePalettePixel(palette, x, y)));
  if (owned) gd->imageDestroy(owned);
  return result;
}

// The caller owns the returned picture and destroys it with imageDestroy.
gdImagePtr Export(const VicImage& image) {
  const GdCalls* gd = Gd();
  if (!gd) return nullptr;
  int32_t w = AreaWidth(image), h = AreaHeight(image);
  if (Depth(image) > 8) {
    gdImagePtr out = gd->imageCreateTrueColor(w, h);
    if (!out) return nullptr;
    size_t step = size_t(Depth(image) / 8);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* p = Row(image, image.startY + y) + size_t(image.startX) * step;
      for (int32_t x = 0; x < w; ++x, p += step) out->tpixels[y][x] = gdTrueColor(p[2], p[1], p[0]);
    }
    return out;
  }
  gdImagePtr out = gd->imageCreate(w, h);
  if (!out) return nullptr;
  // A fresh palette picture hands out indexes 0, 1, 2 in order, duplicates included, so the
  // image's indexes can be written to it unchanged.
  for (int32_t i = 0; i < image.colors; ++i)
    gd->imageColorAllocate(out, image.palette[i].rgbRed, image.palette[i].rgbGreen, image.palette[i].rgbBlue);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) gd->imageSetPixel(out, x, y, int(IndexAt(image, image.startX + x, image.startY + y)));
  return out;
}

// The first pass numbers the distinct colours and gives up once there is one too many; the second
// reuses that numbering to write the pixels. Alpha is masked off, so colours differing only in
// alpha count as one. The caller owns the result.
gdImagePtr ToPalette(gdImagePtr picture, int maxColors) {
  const GdCalls* gd = Gd();
  if (!gd) return nullptr;
  int w = gdImageSX(picture), h = gdImageSY(picture);
  std::unordered_map<int, int> index;
  std::vector<int> order;
  // Pictures come in runs of one colour: the last colour seen spares most look-ups.
  int last = -1, lastIndex = 0;
  auto indexOf = [&](int c) {
    if (c != last) {
      // The number offered is the colour's coming position in `order`, which is also the index it
      // gets when `order` is allocated below.
      auto [it, added] = index.emplace(c, int(order.size()));
      if (added) order.push_back(c);
      last = c, lastIndex = it->second;
    }
    return lastIndex;
  };
  for (int y = 0; y < h && int(order.size()) <= maxColors; ++y)
    for (int x = 0; x < w && int(order.size()) <= maxColors; ++x)
      indexOf(gd->imageGetTrueColorPixel(picture, x, y) & 0xFFFFFF);
  // The 0 turns dithering off.
  if (int(order.size()) > maxColors) return gd->imageCreatePaletteFromTrueColor(picture, 0, maxColors);
  gdImagePtr out = gd->imageCreate(w, h);
  if (!out) return nullptr;
  for (int c : order) gd->imageColorAllocate(out, gdTrueColorGetRed(c), gdTrueColorGetGreen(c), gdTrueColorGetBlue(c));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out->pixels[y][x] = static_cast<unsigned char>(indexOf(gd->imageGetTrueColorPixel(picture, x, y) & 0xFFFFFF));
  return out;
}

// Equal depths copy stored values directly, without libgd. With a colour table, the destination
// takes over the source's table first, since the indexes mean nothing without it.
int Copy(const VicImage& source, VicImage* destination) {
  if (Depth(source) == Depth(*destination)) {
    if (Depth(source) <= 8) {
      int result = SetColors(destination, std::vector<RGBQUAD>(source.palette, source.palette + source.colors));
      if (result != kVicOk) return result;
    }
    int32_t w = std::min(AreaWidth(source), AreaWidth(*destination));
    int32_t h = std::min(AreaHeight(source), AreaHeight(*destination));
    for (int32_t y = 0; y < h; ++y) {
      if (Depth(source) >= 8) {
        size_t bytes = size_t(Depth(source) / 8);
        std::memcpy(Row(*destination, destination->startY + y) + size_t(destination->startX) * bytes,
                    Row(source, source.startY + y) + size_t(source.startX) * bytes, size_t(w) * bytes);
      } else {
        // Below 8 bits the two areas may start at different places within a byte, so pixels move
        // one at a time.
        for (int32_t x = 0; x < w; ++x)
          SetIndex(*destination, destination->startX + x, destination->startY + y,
                   IndexAt(source, source.startX + x, source.startY + y));
      }
    }
    return kVicOk;
  }
  gdImagePtr picture = Export(source);
  if (!picture) return kVicNoMemory;
  const GdCalls* gd = Gd();
  int result = Store(picture, destination);
  gd->imageDestroy(picture);
  return result;
}

// Deep images are packed into top-first 0xRRGGBB rows for Reduce; the others keep their whole
// table, unused entries included. Running out of memory in either path gives nullopt instead of an
// exception.
std::optional<Indexed> IndexedOf(const VicImage& image) {
  const int32_t w = AreaWidth(image), h = AreaHeight(image);
  try {
    if (Depth(image) > 8) {
      std::vector<uint32_t> rows(size_t(w) * size_t(h));
      const size_t step = size_t(Depth(image) / 8);
      uint32_t* dst = rows.data();
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = Row(image, image.startY + y) + size_t(image.startX) * step;
        for (int32_t x = 0; x < w; ++x, p += step) *dst++ = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
      return Reduce(vic::Bits{w, h, true, reinterpret_cast<const uint8_t*>(rows.data())}, 256);
    }
    Indexed out;
    out.width = w;
    out.height = h;
    for (int32_t i = 0; i < image.colors; ++i)
      out.palette.push_back(uint32_t(image.palette[i].rgbRed) << 16 | uint32_t(image.palette[i].rgbGreen) << 8 |
                            image.palette[i].rgbBlue);
    out.pixels.reserve(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) out.pixels.push_back(uint8_t(IndexAt(image, image.startX + x, image.startY + y)));
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Deep images go through Export and ToPalette, so up to 256 distinct colours come back exactly, in
// order of first appearance. An empty vector means libgd or memory failed.
std::vector<RGBQUAD> ColorsOf(const VicImage& image) {
  if (Depth(image) <= 8) return std::vector<RGBQUAD>(image.palette, image.palette + image.colors);
  std::vector<RGBQUAD> colors;
  gdImagePtr picture = Export(image);
  if (!picture) return colors;
  const GdCalls* gd = Gd();
  gdImagePtr palette = ToPalette(picture, 256);
  gd->imageDestroy(picture);
  if (!palette) return colors;
  for (int i = 0; i < gdImageColorsTotal(palette); ++i)
    colors.push_back(Quad(uint32_t(gdImageRed(palette, i)) << 16 | uint32_t(gdImageGreen(palette, i)) << 8 |
                          uint32_t(gdImageBlue(palette, i))));
  gd->imageDestroy(palette);
  return colors;
}

}  // namespace vic
