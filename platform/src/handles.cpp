#include "handles.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

extern "C" {
QVPLAT_API BOOL WINAPI CloseHandle(HANDLE hObject);
}

namespace qvp {
namespace {

struct Table {
  // Look-ups (every read of a file through its handle, from any thread) share the lock.
  std::shared_mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 1;
};

Table& table() {
  static Table* t = new Table;  // outlives static destructors of other libraries
  return *t;
}

// Handles are multiples of 4 starting above the pseudo-handles, like Windows'.
constexpr uintptr_t kBase = 0x100;

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> obj) {
  auto& t = table();
  std::lock_guard g(t.lock);
  uintptr_t id = kBase + (t.next++) * 4;
  t.objects.emplace(id, std::move(obj));
  return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  auto& t = table();
  std::shared_lock g(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h) {
  std::shared_ptr<KernelObject> victim;  // destroyed outside the lock
  auto& t = table();
  std::lock_guard g(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.objects.end()) return false;
  victim = std::move(it->second);
  t.objects.erase(it);
  return true;
}

HANDLE DuplicateHandleOf(HANDLE h) {
  auto obj = LookupHandle(h);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return InsertHandle(std::move(obj));
}

}  // namespace qvp

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!qvp::RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
