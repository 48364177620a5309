// The imaging library's header readers over arbitrary bytes: BMP, GIF and JPEG facts are
// either refused or sane.
#include <cstdint>
#include <string_view>

#include "vic32/vic_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto bmp = vic::ParseBmpInfo(bytes))
    if (bmp->biWidth <= 0 || bmp->biHeight <= 0 || bmp->biBitCount == 0 || bmp->biBitCount > 32) __builtin_trap();
  if (auto gif = vic::ParseGifInfo(bytes))
    if (gif->width <= 0 || gif->height <= 0 || gif->pictures < 1 || gif->bits < 1 || gif->bits > 8) __builtin_trap();
  if (auto jpg = vic::ParseJpegInfo(bytes))
    if (jpg->width <= 0 || jpg->height <= 0 || jpg->components <= 0 || (jpg->bits != 8 && jpg->bits != 24))
      __builtin_trap();
  return 0;
}
