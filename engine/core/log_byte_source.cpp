/*
 * Supplies log bytes by absolute position, from a string in memory or an open file handle, so
 * callers pass the position with every read.
 */
#include "log_byte_source.h"

#include <cstring>

#include "qvwin.h"

int LogByteSource::ReadRow(uint64_t, char*, uint32_t, uint32_t* length, uint64_t*) {
  *length = 0;
  return 1;
}

bool MemoryLogSource::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  // Returning here keeps the subtraction below from wrapping; with 10 bytes held, position 8 and
  // count 4 give 2 bytes.
  if (position >= data_.size()) return true;
  uint64_t available = data_.size() - position;
  uint32_t n = available < count ? static_cast<uint32_t>(available) : count;
  std::memcpy(buffer, data_.data() + position, n);
  *got = n;
  return true;
}

bool FileLogSource::Open(const char* path) {
  Close();
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failure is not a null handle here, so file_ stays null, the value the other methods test for.
  if (file == INVALID_HANDLE_VALUE) return false;
  file_ = file;
  return true;
}

void FileLogSource::Close() {
  if (file_) CloseHandle(file_);
  file_ = nullptr;
}

uint64_t FileLogSource::Size() {
  LARGE_INTEGER size{};
  if (!file_ || !GetFileSizeEx(file_, &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool FileLogSource::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) {
  *got = 0;
  if (!file_) return false;
  OVERLAPPED at{};
  // The position is split into halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD read = 0;
  if (!ReadFile(file_, buffer, count, &read, &at)) return false;
  *got = read;
  return true;
}
