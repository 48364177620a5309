// 64-bit file positioning and zeroed allocation for the engine's readers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvwin/types.h"

// Moves the file pointer by high:low from `method` (FILE_BEGIN, FILE_CURRENT, FILE_END);
// the new position, or -1 when the system reports an error.
int64_t SetFilePointer64(HANDLE file, DWORD low, LONG high, DWORD method);
// Size of an open file; 0 when it cannot be taken.
uint64_t GetFileSize64(HANDLE file);
// A zero-filled allocation (free with free()), or null.
void* AllocZeroed(size_t size);

// Resolves a report path against `base` and expands its date macros in place, as
// NormalizeLogPath does, but up to any length that fits `capacity` (report paths are not log
// paths and may be as long as Linux allows). False, with the path untouched, when the result
// does not fit.
[[nodiscard]] bool NormalizeReportPath(char* path, const char* base, size_t capacity);
