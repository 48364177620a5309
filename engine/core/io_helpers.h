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
