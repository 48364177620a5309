// CString's stored form in a file, written and read at the caller's position:
//   offset 0, 2 bytes: count n, little-endian: text length + 1 (the NUL), 0 for a null string
//   offset 2, n bytes: the text and its NUL (absent when n is 0)
// A text of 65535 bytes or more has no count and is refused rather than stored wrapped.
#include <cstring>
#include <new>
#include <string>

#include "qvshell/cstring.h"
#include "qvwin/file.h"

namespace {

constexpr size_t kMaxStoredText = 65534;

// Reads exactly `n` bytes; false on a read error or an early end of the file.
[[nodiscard]] bool ReadFully(HANDLE file, void* buffer, size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    DWORD got = 0;
    if (!ReadFile(file, p, static_cast<DWORD>(n), &got, nullptr) || got == 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

}  // namespace

int CString::Save(HANDLE file) {
  const size_t len = static_cast<size_t>(GetLength());
  if (len > kMaxStoredText) return 0;
  const size_t count = m_pchData ? len + 1 : 0;
  std::string block;
  block.reserve(2 + count);
  block += static_cast<char>(count & 0xFF);
  block += static_cast<char>(count >> 8);
  if (m_pchData) block.append(m_pchData, count);  // the text and its NUL
  DWORD written = 0;
  return WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
                 written == block.size()
             ? 1
             : 0;
}

int CString::Restore(HANDLE file) {
  Empty();
  unsigned char head[2];
  if (!ReadFully(file, head, sizeof head)) return 0;
  const size_t count = head[0] | (static_cast<size_t>(head[1]) << 8);
  if (count == 0) return 1;
  // One byte more than stored, so the text ends with a NUL even when the block's last byte is not.
  char* buf = new (std::nothrow) char[count + 1];
  if (!buf) return 0;
  if (!ReadFully(file, buf, count)) {
    delete[] buf;
    return 0;
  }
  buf[count] = '\0';
  m_pchData = buf;
  return 1;
}
