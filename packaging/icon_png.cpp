// qviconpng: writes the program's icon as a PNG for the desktop entry, read through the
// platform layer as the program reads it, with the icon's mask as transparency:
//   qviconpng <icon file> <png file>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "qvwin/gdi.h"
#include "qvwin/icon.h"

namespace {

// The bitmap's pixels as 32-bit BGRX rows, top row first.
bool Pixels(HBITMAP bitmap, int width, int height, std::vector<uint32_t>* out) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  out->assign(static_cast<size_t>(width) * height, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = GetDIBits(dc, bitmap, 0, height, out->data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  return lines == height;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qviconpng <icon file> <png file>\n");
    return 2;
  }
  HICON icon = static_cast<HICON>(LoadImageA(nullptr, argv[1], IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  ICONINFO parts{};
  BITMAP size{};
  if (!icon || !GetIconInfo(icon, &parts) || !parts.hbmColor ||
      GetObjectA(parts.hbmColor, sizeof size, &size) != sizeof size) {
    std::fprintf(stderr, "qviconpng: %s is not an icon this program can read\n", argv[1]);
    return 1;
  }
  std::vector<uint32_t> colour, mask;
  const bool read = Pixels(parts.hbmColor, size.bmWidth, size.bmHeight, &colour) &&
                    Pixels(parts.hbmMask, size.bmWidth, size.bmHeight, &mask);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  DestroyIcon(icon);
  if (!read) {
    std::fprintf(stderr, "qviconpng: the pictures of %s cannot be read\n", argv[1]);
    return 1;
  }
  // Where the mask is set the background shows through: a transparent pixel.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.bmWidth, size.bmHeight);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size.bmHeight; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < size.bmWidth; ++x) {
      const size_t at = static_cast<size_t>(y) * size.bmWidth + x;
      row[x] = (mask[at] & 0xFFFFFF) ? 0 : 0xFF000000u | (colour[at] & 0xFFFFFF);
    }
  }
  cairo_surface_mark_dirty(surface);
  const bool written = cairo_surface_write_to_png(surface, argv[2]) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!written) {
    std::fprintf(stderr, "qviconpng: %s cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
