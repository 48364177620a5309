// The process-wide table of kernel handles (files, find searches, mutexes, threads).
// A HANDLE is a small tagged number, never a raw pointer, so a stale or forged handle
// is refused with ERROR_INVALID_HANDLE instead of being dereferenced.
#pragma once

#include <memory>

#include "qvwin/error.h"
#include "qvwin/types.h"

namespace qvp {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Enters an object and returns its new handle, or nullptr when the table is full.
HANDLE InsertHandle(std::shared_ptr<KernelObject> obj);

// The object behind a handle when it is of type T; nullptr (and ERROR_INVALID_HANDLE) otherwise.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> GetHandleObject(HANDLE h) {
  auto obj = std::dynamic_pointer_cast<T>(LookupHandle(h));
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}

// Removes the handle; the object lives on while others hold it. False for an unknown handle.
bool RemoveHandle(HANDLE h);

// A second handle to the same object (DuplicateHandle).
HANDLE DuplicateHandleOf(HANDLE h);

}  // namespace qvp
