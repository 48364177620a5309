// Reducing 8-bit pictures to the 16 standard colours for 16-colour displays, with the error
// of each pixel carried on to the next one (along the row, and from a row's end into the next
// row), so that areas of one colour keep their tone.
#include <cstring>

#include "qvshell/bitmap_cache.h"

namespace {

constexpr RGBQUAD kStandard16[16] = {
    {0, 0, 0, 0},     {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0}, {128, 0, 0, 0},   {128, 0, 128, 0},
    {128, 128, 0, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},  {0, 255, 0, 0},   {0, 255, 255, 0},
    {255, 0, 0, 0},   {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0}};  // blue, green, red order

constexpr int kCloseEnough = 0x3000;  // a squared distance the search accepts at once

int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The index of the standard colour nearest to (r, g, b), all 0-255.
int Nearest(int r, int g, int b) {
  int best = 0, bestDistance = 0x7FFFFFFF;
  for (int i = 0; i < 16; ++i) {
    const int dr = r - kStandard16[i].rgbRed, dg = g - kStandard16[i].rgbGreen, db = b - kStandard16[i].rgbBlue;
    const int d = dr * dr + dg * dg + db * db;
    if (d <= kCloseEnough) return i;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Large carried errors are damped to three quarters, so a run of one colour cannot build up
// an error that swings the next pixels far from it.
int Damped(int error) { return error < -32 || error > 32 ? error * 3 / 4 : error; }

}  // namespace

namespace qvui {

std::vector<unsigned char> ReduceDibTo16Colours(const void* dib, size_t size) {
  std::vector<unsigned char> out;
  if (!dib || size < sizeof(BITMAPINFOHEADER)) return out;
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  if (h.biSize < sizeof h || h.biSize > size || h.biBitCount != 8 || h.biCompression != BI_RGB || h.biPlanes != 1)
    return out;
  const int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (width < 3 || height < 3) return out;
  const size_t entries = h.biClrUsed && h.biClrUsed <= 256 ? h.biClrUsed : 256;
  if (h.biClrUsed > 256) return out;
  const size_t inStride = (static_cast<size_t>(width) * 8 + 31) / 32 * 4;
  const size_t pixelsAt = h.biSize + entries * sizeof(RGBQUAD);
  if (pixelsAt > size || inStride * static_cast<size_t>(height) > size - pixelsAt) return out;
  const auto* bytes = static_cast<const unsigned char*>(dib);
  const auto* table = reinterpret_cast<const RGBQUAD*>(bytes + h.biSize);
  const unsigned char* pixels = bytes + pixelsAt;

  const size_t outStride = (static_cast<size_t>(width) * 4 + 31) / 32 * 4;
  BITMAPINFOHEADER o{};
  o.biSize = sizeof o;
  o.biWidth = width;
  o.biHeight = h.biHeight;
  o.biPlanes = 1;
  o.biBitCount = 4;
  o.biCompression = BI_RGB;
  o.biSizeImage = static_cast<DWORD>(outStride * static_cast<size_t>(height));
  o.biXPelsPerMeter = h.biXPelsPerMeter;
  o.biYPelsPerMeter = h.biYPelsPerMeter;
  o.biClrUsed = o.biClrImportant = 16;
  out.resize(sizeof o + sizeof kStandard16 + o.biSizeImage, 0);
  std::memcpy(out.data(), &o, sizeof o);
  std::memcpy(out.data() + sizeof o, kStandard16, sizeof kStandard16);
  unsigned char* packed = out.data() + sizeof o + sizeof kStandard16;

  // Nearest colours by the top five bits of red, green and blue; 0xFF: not looked up yet.
  std::vector<unsigned char> known(32768, 0xFF);
  int er = 0, eg = 0, eb = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned index = pixels[static_cast<size_t>(y) * inStride + static_cast<size_t>(x)];
      const RGBQUAD c = index < entries ? table[index] : RGBQUAD{0, 0, 0, 0};
      const int wr = c.rgbRed + er, wg = c.rgbGreen + eg, wb = c.rgbBlue + eb;
      const int r = Clamp(wr), g = Clamp(wg), b = Clamp(wb);
      const size_t key = (static_cast<size_t>(r >> 3) << 10) | (static_cast<size_t>(g >> 3) << 5) | static_cast<size_t>(b >> 3);
      if (known[key] == 0xFF) known[key] = static_cast<unsigned char>(Nearest(r, g, b));
      const int chosen = known[key];
      er = Damped(wr - kStandard16[chosen].rgbRed);
      eg = Damped(wg - kStandard16[chosen].rgbGreen);
      eb = Damped(wb - kStandard16[chosen].rgbBlue);
      unsigned char& cell = packed[static_cast<size_t>(y) * outStride + static_cast<size_t>(x) / 2];
      cell = static_cast<unsigned char>(x % 2 == 0 ? (chosen << 4) | (cell & 0x0F) : (cell & 0xF0) | chosen);
    }
  }
  return out;
}

}  // namespace qvui
