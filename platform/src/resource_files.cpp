/*
 * Turns picture files into the bytes a pack stores. ReadPicture reads the file under a 64 MiB cap,
 * then branches on the resource type: a bitmap goes through BitmapDib, which cuts off the 14-byte
 * file header, and an icon or cursor goes through CheckIconFile, which leaves the bytes whole. A
 * failing step returns false with a message in the caller's string, and ReadPicture fills its
 * output after the checks have passed.
 */
#include "resource_files.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "qvwin/file.h"

namespace qvp {
namespace {

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

}  // namespace

bool BitmapDib(const std::string& file, std::string* dib, std::string* why) {
  if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') {
    *why = "not a BMP file";
    return false;
  }
  uint32_t header = Le32(file, 14);
  // Pixel data is addressed from the start of the file, so it cannot begin before 14 + header:
  // with a 40-byte header the offset must be 54 or more.
  uint32_t bits = Le32(file, 10);
  bool known = header == 12 || header == 40 || header == 52 || header == 56 || header == 64 ||
               header == 108 || header == 124;
  if (!known || 14u + header > file.size() || bits < 14u + header || bits > file.size()) {
    *why = "malformed BMP header";
    return false;
  }
  *dib = file.substr(14);
  return true;
}

bool CheckIconFile(const std::string& file, uint16_t type, std::string* why) {
  if (file.size() < 6 || Le16(file, 0) != 0 || Le16(file, 2) != type || Le16(file, 4) == 0) {
    *why = type == 1 ? "not an ICO file" : "not a CUR file";
    return false;
  }
  size_t count = Le16(file, 4);
  if (6 + 16 * count > file.size()) {
    *why = "truncated image directory";
    return false;
  }
  for (size_t k = 0; k < count; ++k) {
    // Widened to 64 bits so that offset + size cannot wrap: 0xFFFFFFF0 + 0x20 stays above the file
    // size instead of becoming 0x10.
    uint64_t size = Le32(file, 6 + 16 * k + 8);
    uint64_t offset = Le32(file, 6 + 16 * k + 12);
    if (size == 0 || offset < 6 + 16 * count || offset + size > file.size()) {
      *why = "image " + std::to_string(k) + " lies outside the file";
      return false;
    }
  }
  return true;
}

bool ReadPicture(const std::string& path, uint16_t resource_type, std::string* bytes, std::string* why) {
  constexpr size_t kMaxPictureBytes = 64u << 20;
  std::string file;
  if (!ReadFileCapped(path, kMaxPictureBytes, &file, why)) return false;
  if (resource_type == 2) return BitmapDib(file, bytes, why);
  if (!CheckIconFile(file, resource_type == 14 ? 1 : 2, why)) return false;
  *bytes = std::move(file);
  return true;
}

bool ReadFileCapped(const std::string& path, size_t max, std::string* bytes, std::string* err) {
  // Cleared first so that a failure that sets no errno is reported as EIO below, not as a stale
  // code.
  errno = 0;
  switch (ReadWholeFile(path, *bytes, max).status) {
    case ReadStatus::Ok:
      return true;
    case ReadStatus::TooLarge:
      *err = "larger than " + std::to_string(max >> 20) + " MiB";
      return false;
    case ReadStatus::Missing:
      *err = std::strerror(ENOENT);
      return false;
    case ReadStatus::CannotOpen:
    case ReadStatus::ReadError:
      break;
  }
  *err = std::strerror(errno ? errno : EIO);
  return false;
}

}  // namespace qvp
