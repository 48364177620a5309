// 64-bit file positioning and zeroed allocation.
#include "io_helpers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "log_path.h"
#include "qvwin.h"
#include "qvwin/time.h"

// Moves and measures files with 64-bit numbers, hands out zeroed memory and rewrites report paths
// in place; the functions share no state, and each signals failure by its return value.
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

// Asking for at least one byte keeps null as a sign of failure, even for size 0.
void* AllocZeroed(size_t size) { return std::calloc(size ? size : 1, 1); }

bool NormalizeReportPath(char* path, const char* base, size_t capacity) {
  if (!path || capacity == 0) return false;
  const std::string expanded =
      hitcore::ExpandDateMacros(hitcore::ResolveRelativePath(path, base ? base : ""), qvp::UnixNow());
  // Equal length is refused too, as the closing zero needs a byte.
  if (expanded.size() >= capacity) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return false;
  }
  std::memcpy(path, expanded.c_str(), expanded.size() + 1);
  return true;
}
