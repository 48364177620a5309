// The kit's output files, encoded from a drawn picture.
#pragma once

#include <string>

#include "chart_model.h"

namespace gsw {

// A 24-bit BMP: file header, 40-byte information header, bottom-up rows padded to 4 bytes.
std::string EncodeBmp(const Picture& picture);

// A placeable Windows metafile: the 22-byte placeable header (key 0x9AC6CDD7, bounds in
// pixels at 96 per inch, checksum), the metafile header, one META_STRETCHDIB record holding
// the picture as a 24-bit DIB, and the end record.
std::string EncodeWmf(const Picture& picture);

}  // namespace gsw
