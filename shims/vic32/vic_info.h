// Picture facts read from the headers of BMP, GIF and JPEG files, without decoding pixels.
#pragma once

#include <optional>
#include <string_view>

#include "qvshims/vic32.h"

namespace vic {

// The information header of a BMP (a 12-byte core header is widened), height made positive.
[[nodiscard]] std::optional<BITMAPINFOHEADER> ParseBmpInfo(std::string_view bytes);

// The logical screen, the first picture's colour table and flags, the number of pictures.
[[nodiscard]] std::optional<VicGifInfo> ParseGifInfo(std::string_view bytes);

// The first frame header of a JPEG.
[[nodiscard]] std::optional<VicJpegInfo> ParseJpegInfo(std::string_view bytes);

}  // namespace vic
