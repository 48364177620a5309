// 64-bit file positioning and zeroed allocation.
#include "io_helpers.h"

#include <cstdlib>

#include "qvwin.h"

int64_t SetFilePointer64(HANDLE file, DWORD low, LONG high, DWORD method) {
  LARGE_INTEGER distance;
  distance.LowPart = low;
  distance.HighPart = high;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(file, distance, &position, method)) return -1;
  return position.QuadPart;
}

uint64_t GetFileSize64(HANDLE file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

void* AllocZeroed(size_t size) { return std::calloc(size ? size : 1, 1); }
