/*
 * Implements the Windows global, local and heap memory calls on top of malloc, calloc, realloc and
 * free. The Global and Local functions are thin wrappers over one set of helpers, which keep a
 * Block record per allocation in a shared registry and find it again by handle or by data address.
 * The helpers take the registry's mutex before they touch a registered block. The Heap functions
 * bypass the registry: they store the size in a header just before the pointer they return, and so
 * must be given exactly such a pointer.
 */
#include "qvwin/memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "qvwin/error.h"

namespace {

// Created by Alloc and deleted by Free, together with the data it owns. Once registered, its
// fields are read and changed under the registry's lock.
struct Block {
  void* data = nullptr;
  // The size as requested: a zero-size block reports 0 here although AllocBytes gave it one byte.
  SIZE_T size = 0;
  UINT flags = 0;  // GMEM_MOVEABLE, GMEM_DISCARDABLE as given
  // Counted for movable blocks and capped at GMEM_LOCKCOUNT; a fixed block stays at 0.
  unsigned locks = 0;
};

// Movable handles are the addresses of their Block records, so they can never equal a
// data pointer; fixed blocks are found by their data pointer.
struct Registry {
  std::mutex lock;
  // Both maps hold the same Block pointers, so a block must enter and leave them together. For a
  // fixed block the two keys are the same address.
  std::unordered_map<uintptr_t, Block*> by_handle;
  std::unordered_map<void*, Block*> by_data;
};

Registry& reg() {
  // Allocated once and never deleted, so memory calls made while static objects are being
  // destroyed at exit still find a live registry.
  static Registry* r = new Registry;
  return *r;
}

bool IsMovable(const Block* b) { return (b->flags & GMEM_MOVEABLE) != 0; }
HANDLE HandleOf(Block* b) { return IsMovable(b) ? static_cast<HANDLE>(b) : b->data; }

// The caller must hold the registry's lock. An unknown or already freed handle is looked up as a
// number and never dereferenced, so it gives null.
Block* Find(HANDLE h) {
  auto& r = reg();
  auto it = r.by_handle.find(reinterpret_cast<uintptr_t>(h));
  return it == r.by_handle.end() ? nullptr : it->second;
}

void* AllocBytes(SIZE_T n, bool zero) {
  if (n == 0) n = 1;  // a zero-size block still has an address of its own
  return zero ? std::calloc(1, n) : std::malloc(n);
}

HANDLE Alloc(UINT flags, SIZE_T bytes) {
  void* data = AllocBytes(bytes, flags & GMEM_ZEROINIT);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* b = new (std::nothrow) Block{data, bytes, flags & (GMEM_MOVEABLE | GMEM_DISCARDABLE), 0};
  if (!b) {
    std::free(data);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto& r = reg();
  std::lock_guard g(r.lock);
  HANDLE h = HandleOf(b);
  r.by_handle[reinterpret_cast<uintptr_t>(h)] = b;
  r.by_data[data] = b;
  return h;
}

// Locked from the lookup to the last map update. If realloc moves the block, another thread's
// Alloc may receive the old address at once; the lock makes it wait to register until the old key
// is gone.
HANDLE ReAlloc(HANDLE h, SIZE_T bytes, UINT flags) {
  auto& r = reg();
  std::lock_guard g(r.lock);
  Block* b = Find(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) {
    // Only the discardable attribute changes, as on Windows.
    b->flags = (b->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
    return h;
  }
  // Asks for at least one byte, since realloc to zero may free the block. On failure the old block
  // is untouched and still registered under its handle.
  void* data = std::realloc(b->data, bytes ? bytes : 1);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Clears just the added part: growing from 10 to 16 bytes zeroes bytes 10 to 15. b->size must
  // still be the old size here.
  if ((flags & GMEM_ZEROINIT) && bytes > b->size) std::memset(static_cast<char*>(data) + b->size, 0, bytes - b->size);
  // Erase before insert: when realloc grows the block in place both keys are equal, and the other
  // order would drop the new entry.
  r.by_data.erase(b->data);
  b->data = data;
  b->size = bytes;
  r.by_data[data] = b;
  if (!IsMovable(b)) {
    // A fixed block's handle is its address, which may have changed.
    r.by_handle.erase(reinterpret_cast<uintptr_t>(h));
    r.by_handle[reinterpret_cast<uintptr_t>(data)] = b;
  }
  return HandleOf(b);
}

// Null means success, and also answers a null handle; a handle that is not found is returned
// unchanged.
HANDLE Free(HANDLE h) {
  if (!h) return nullptr;
  Block* b;
  {
    auto& r = reg();
    std::lock_guard g(r.lock);
    b = Find(h);
    if (!b) {
      SetLastError(ERROR_INVALID_HANDLE);
      return h;
    }
    // Both entries go before the memory is freed. Once freed, the addresses can be handed to
    // another thread, whose new entries a later erase would remove.
    r.by_handle.erase(reinterpret_cast<uintptr_t>(h));
    r.by_data.erase(b->data);
  }
  std::free(b->data);
  delete b;
  return nullptr;
}

void* Lock(HANDLE h) {
  auto& r = reg();
  std::lock_guard g(r.lock);
  Block* b = Find(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // At the cap the count stays put, because Flags reports it in the GMEM_LOCKCOUNT bits and it
  // must fit there.
  if (IsMovable(b) && b->locks < GMEM_LOCKCOUNT) ++b->locks;
  return b->data;
}

// FALSE has two meanings told apart by the last error. After two locks, the first unlock returns
// TRUE, the second returns FALSE with NO_ERROR as the count reaches 0, and a third returns FALSE
// with ERROR_NOT_LOCKED.
BOOL Unlock(HANDLE h) {
  auto& r = reg();
  std::lock_guard g(r.lock);
  Block* b = Find(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!IsMovable(b)) return TRUE;  // fixed blocks never count locks
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --b->locks;
  if (b->locks == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

SIZE_T Size(HANDLE h) {
  auto& r = reg();
  std::lock_guard g(r.lock);
  Block* b = Find(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->size;
}

UINT Flags(HANDLE h) {
  auto& r = reg();
  std::lock_guard g(r.lock);
  Block* b = Find(h);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  return (b->flags & GMEM_DISCARDABLE) | (b->locks & GMEM_LOCKCOUNT);
}

// Matches the start address of a block; a pointer into its middle is not found.
HANDLE HandleFromData(LPCVOID p) {
  auto& r = reg();
  std::lock_guard g(r.lock);
  auto it = r.by_data.find(const_cast<void*>(p));
  if (it == r.by_data.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return HandleOf(it->second);
}

// Heap blocks carry their size in front, aligned for any type.
constexpr size_t kHeapHeader = alignof(std::max_align_t) > sizeof(SIZE_T) ? alignof(std::max_align_t) : sizeof(SIZE_T);
const uintptr_t kProcessHeap = 0x7f0000;

}  // namespace

extern "C" {

// The Global and Local families share one registry, so a handle made by either works with the
// other.
HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return Alloc(uFlags, dwBytes); }
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) { return ReAlloc(hMem, dwBytes, uFlags); }
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) { return Free(hMem); }
LPVOID WINAPI GlobalLock(HGLOBAL hMem) { return Lock(hMem); }
BOOL WINAPI GlobalUnlock(HGLOBAL hMem) { return Unlock(hMem); }
SIZE_T WINAPI GlobalSize(HGLOBAL hMem) { return Size(hMem); }
UINT WINAPI GlobalFlags(HGLOBAL hMem) { return Flags(hMem); }
HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) { return HandleFromData(pMem); }

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) { return Alloc(uFlags, uBytes); }
HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) { return ReAlloc(hMem, uBytes, uFlags); }
HLOCAL WINAPI LocalFree(HLOCAL hMem) { return Free(hMem); }
LPVOID WINAPI LocalLock(HLOCAL hMem) { return Lock(hMem); }
BOOL WINAPI LocalUnlock(HLOCAL hMem) { return Unlock(hMem); }
SIZE_T WINAPI LocalSize(HLOCAL hMem) { return Size(hMem); }
UINT WINAPI LocalFlags(HLOCAL hMem) { return Flags(hMem); }
HLOCAL WINAPI LocalHandle(LPCVOID pMem) { return HandleFromData(pMem); }

HANDLE WINAPI GetProcessHeap(void) { return reinterpret_cast<HANDLE>(kProcessHeap); }
HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) { return reinterpret_cast<HANDLE>(kProcessHeap); }
BOOL WINAPI HeapDestroy(HANDLE) { return TRUE; }

LPVOID WINAPI HeapAlloc(HANDLE, DWORD dwFlags, SIZE_T dwBytes) {
  // Without this test the sum with the header could wrap: with a 16-byte header, SIZE_MAX - 8
  // would ask malloc for 7 bytes.
  if (dwBytes > SIZE_MAX - kHeapHeader) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  char* p = static_cast<char*>((dwFlags & HEAP_ZERO_MEMORY) ? std::calloc(1, kHeapHeader + dwBytes)
                                                            : std::malloc(kHeapHeader + dwBytes));
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(p, &dwBytes, sizeof dwBytes);
  return p + kHeapHeader;
}

LPVOID WINAPI HeapReAlloc(HANDLE, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  if (!lpMem || dwBytes > SIZE_MAX - kHeapHeader) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  char* base = static_cast<char*>(lpMem) - kHeapHeader;
  SIZE_T old;
  // Read before the header is rewritten below, because the zeroing of the added bytes needs the
  // old size. The header changes after realloc has succeeded, so a failed call leaves the block as
  // it was.
  std::memcpy(&old, base, sizeof old);
  if ((dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) && dwBytes > old) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  char* p = static_cast<char*>(std::realloc(base, kHeapHeader + dwBytes));
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((dwFlags & HEAP_ZERO_MEMORY) && dwBytes > old) std::memset(p + kHeapHeader + old, 0, dwBytes - old);
  std::memcpy(p, &dwBytes, sizeof dwBytes);
  return p + kHeapHeader;
}

BOOL WINAPI HeapFree(HANDLE, DWORD, LPVOID lpMem) {
  if (lpMem) std::free(static_cast<char*>(lpMem) - kHeapHeader);
  return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE, DWORD, LPCVOID lpMem) {
  if (!lpMem) return static_cast<SIZE_T>(-1);
  SIZE_T n;
  std::memcpy(&n, static_cast<const char*>(lpMem) - kHeapHeader, sizeof n);
  return n;
}

void WINAPI RtlMoveMemory(void* dst, const void* src, SIZE_T n) {
  // The C library wants valid pointers even for a zero count, so a null pointer with n == 0 is
  // filtered out here. memmove rather than memcpy lets the ranges overlap.
  if (n) std::memmove(dst, src, n);
}
void WINAPI RtlZeroMemory(void* dst, SIZE_T n) {
  if (n) std::memset(dst, 0, n);
}
void WINAPI RtlFillMemory(void* dst, SIZE_T n, BYTE fill) {
  if (n) std::memset(dst, fill, n);
}

}  // extern "C"
