// Heap blocks and movable global blocks with the library's error boxes. Global blocks carry
// 63 zero bytes beyond the size asked, so data read into them can be scanned as text.
#include <cstdlib>

#include "helpers_internal.h"
#include "qvshell/helpers.h"
#include "qvwin/memory.h"

namespace {

constexpr SIZE_T kTextMargin = 63;

}  // namespace

extern "C" {

LPVOID QVUI_MyAlloc(SIZE_T size) {
  void* p = std::calloc(1, size ? size : 1);
  if (!p) qvui::ErrorBox("Unable to allocate memory.");
  return p;
}

LPVOID QVUI_MyRealloc(LPVOID block, SIZE_T size) {
  void* p = std::realloc(block, size ? size : 1);
  if (!p) qvui::ErrorBox("Unable to re-allocate memory.");
  return p;
}

void QVUI_MyFree(LPVOID block) { std::free(block); }

void QVUI_MyFree2(LPVOID* block) {
  if (!block) return;
  std::free(*block);
  *block = nullptr;
}

LPSTR QVUI_AllocAndLock(HGLOBAL* handle, DWORD size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T{size} + kTextMargin);
  if (!h) {
    qvui::ErrorBox("Unable to allocate memory.");
    return nullptr;
  }
  LPSTR data = static_cast<LPSTR>(GlobalLock(h));
  if (!data) {
    GlobalFree(h);
    qvui::ErrorBox("Unable to lock memory.");
    return nullptr;
  }
  *handle = h;
  return data;
}

void QVUI_UnlockAndFree(HGLOBAL* handle) {
  if (!handle || !*handle) return;
  HGLOBAL h = *handle;
  *handle = nullptr;
  if (GlobalUnlock(h)) {
    qvui::ErrorBox("Unable to unlock memory.");  // still locked elsewhere: leave it alone
    return;
  }
  if (GlobalFree(h)) qvui::ErrorBox("Unable to free memory.");
}

LPSTR QVUI_UnlockAndReAlloc(HGLOBAL* handle, DWORD size) {
  HGLOBAL h = *handle;
  if (h) {
    GlobalUnlock(h);
    HGLOBAL grown = GlobalReAlloc(h, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!grown) {
      qvui::ErrorBox("Unable to reallocate memory.");
      return nullptr;  // the old block stays, unlocked, under the caller's handle
    }
    h = grown;
    *handle = h;
  }
  LPSTR data = h ? static_cast<LPSTR>(GlobalLock(h)) : nullptr;
  if (!data) {
    if (h) GlobalFree(h);
    *handle = nullptr;
    qvui::ErrorBox("Unable to lock memory.");
    return nullptr;
  }
  return data;
}

}  // extern "C"
