// The files a resource pack reads: bounded reads and checks of picture files.
#pragma once

#include <cstdint>
#include <string>

namespace qvp {

// Reads a whole file of at most `max` bytes; false with a message on failure.
[[nodiscard]] bool ReadFileCapped(const std::string& path, size_t max, std::string* bytes, std::string* err);

// The DIB of a .bmp file (the file without its 14-byte file header), or false with a reason.
[[nodiscard]] bool BitmapDib(const std::string& file, std::string* dib, std::string* why);

// Checks an .ico (type 1) or .cur (type 2) file: its directory and every image inside the file.
[[nodiscard]] bool CheckIconFile(const std::string& file, uint16_t type, std::string* why);

// The resource bytes of a picture file of resource type 2 (bitmap: its DIB), 14 (icon) or 12
// (cursor: the whole checked file), read with a 64 MiB cap; false with a reason.
[[nodiscard]] bool ReadPicture(const std::string& path, uint16_t resource_type, std::string* bytes, std::string* why);

}  // namespace qvp
