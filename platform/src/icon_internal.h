// What the icon and bitmap loaders share: icon images decoded from .ico / .cur bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvwin/icon.h"

namespace qvp::icon {

// An icon or cursor picture: colour pixels 0x00RRGGBB, top row first, and the AND mask
// (1: the background shows through). Transparent pixels hold colour 0 unless the image XORs.
struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> color;
  std::vector<uint8_t> mask;
  bool isIcon = true;
  POINT hot{0, 0};
};

// The image of an .ico (type 1) or .cur (type 2) file's bytes closest to cx x cy (0 x 0: the
// first image), scaled to that size when cx and cy are given; false for malformed bytes.
[[nodiscard]] bool DecodeIconFile(std::string_view bytes, uint16_t type, int cx, int cy, Image* out);

// A new icon handle owning `img`.
HICON NewIcon(Image img);

// LoadImage of IMAGE_ICON or IMAGE_CURSOR (icon.cpp).
HANDLE LoadIconImage(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags);

// The bytes of a picture file named by a program path ("\\" accepted, found without case), at
// most 64 MiB; false with the last error set (gdi_loadbitmap.cpp).
[[nodiscard]] bool ReadPictureFile(LPCSTR name, std::string* bytes);

}  // namespace qvp::icon
