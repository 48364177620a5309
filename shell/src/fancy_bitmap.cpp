// Dialog pictures: the numbered side pictures of the library, stretched over a picture control
// either by the control itself (subclassed through one of 20 shared slots) or on its dialog's
// paint message. Pictures come from the process-wide cache and are never deleted here.
#include <iterator>

#include "qvshell/bitmap_cache.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/drawing.h"
#include "qvshell/library.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/message.h"

namespace {

constexpr int kSlotCount = 20;

struct Slot {
  HWND window = nullptr;
  WNDPROC original = nullptr;
  WORD id = 0;
  HMODULE module = nullptr;
  bool staticBitmap = false;  // a static control showing its own bitmap (not a cached picture)
};

struct Slots {
  qvp::Mutex lock;
  Slot slots[kSlotCount] GUARDED_BY(lock);
};

Slots& S() {
  static auto* s = new Slots;  // outlives the windows other libraries destroy at exit
  return *s;
}

// A slot is free when its window is gone, so controls destroyed without an unsubclass call
// give their slot back.
bool SlotFree(const Slot& s) { return !s.window || !IsWindow(s.window); }

// A copy of the window's slot; false when it has none.
bool FindSlot(HWND window, Slot* out) {
  Slots& s = S();
  qvp::MutexLock g(&s.lock);
  for (const Slot& slot : s.slots) {
    if (slot.window == window && window) {
      *out = slot;
      return true;
    }
  }
  return false;
}

void ReleaseSlot(HWND window) {
  Slots& s = S();
  qvp::MutexLock g(&s.lock);
  for (Slot& slot : s.slots) {
    if (slot.window == window) slot = Slot{};
  }
}

// The picture numbers 1-21 and their bitmap resources in qv_shell.
constexpr WORD kPictureResources[] = {1169, 1153, 1154, 1152, 1162, 1157, 1160, 1163, 1156, 1159, 1167,
                                      1166, 1150, 1168, 1165, 1161, 1164, 1151, 1155, 1158, 1170};

// Mouse buttons of a subclassed static picture, told to its parent.
struct MouseNotice {
  UINT message;
  UINT notice;
};
constexpr MouseNotice kMouseNotices[] = {{WM_LBUTTONDOWN, 6024}, {WM_MBUTTONDOWN, 6025}, {WM_RBUTTONDOWN, 6026},
                                         {WM_LBUTTONUP, 6027},   {WM_MBUTTONUP, 6028},   {WM_RBUTTONUP, 6029}};

LRESULT StaticBitmapMessage(HWND hwnd, const Slot& slot, UINT msg, WPARAM wParam, LPARAM lParam) {
  for (const MouseNotice& m : kMouseNotices)
    if (m.message == msg) PostMessageA(GetParent(hwnd), m.notice, reinterpret_cast<WPARAM>(hwnd), 0);
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        auto bitmap = reinterpret_cast<HBITMAP>(SendMessageA(hwnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
        if (bitmap) QVUI_DrawTransparentBitmap(dc, bitmap, nullptr, 0, 0, 0, 0, r.right, r.bottom, RGB(255, 0, 255));
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCDESTROY: {
      LRESULT result = CallWindowProcA(slot.original, hwnd, msg, wParam, lParam);
      ReleaseSlot(hwnd);
      return result;
    }
    default:
      return CallWindowProcA(slot.original, hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK FancyBitmapProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Slot slot;
  if (!FindSlot(hwnd, &slot)) return DefWindowProcA(hwnd, msg, wParam, lParam);
  if (slot.staticBitmap) return StaticBitmapMessage(hwnd, slot, msg, wParam, lParam);
  switch (msg) {
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wParam) == hwnd) return 0;  // our own realisation: no loop
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_QUERYNEWPALETTE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case WM_PAINT: {
      // The control paints itself first; the picture then covers it.
      LRESULT result = CallWindowProcA(slot.original, hwnd, msg, wParam, lParam);
      if (HDC dc = GetDC(hwnd)) {
        QVUI_Stretch256ColorBitmap(hwnd, dc, slot.id, slot.module);
        ReleaseDC(hwnd, dc);
      }
      return result;
    }
    case WM_NCDESTROY: {
      // Freed at once, so a later window that gets the same handle does not inherit the slot.
      LRESULT result = CallWindowProcA(slot.original, hwnd, msg, wParam, lParam);
      ReleaseSlot(hwnd);
      return result;
    }
    default:
      return CallWindowProcA(slot.original, hwnd, msg, wParam, lParam);
  }
}

BOOL Subclass(HWND control, WORD bitmapId, HMODULE module, bool staticBitmap);

}  // namespace

extern "C" {

BOOL QVUI_Stretch256ColorBitmap(HWND window, HDC dc, WORD id, HMODULE module) {
  if (!dc) return FALSE;
  HPALETTE palette = nullptr;
  HBITMAP bitmap = QVUI_GetBitmapHandleFromCache(window, id, module, &palette);
  BITMAP info{};
  if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return FALSE;
  RECT client{};
  GetClientRect(window, &client);
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return FALSE;
  HPALETTE oldTarget = nullptr, oldMemory = nullptr;
  if (palette) {
    oldTarget = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    oldMemory = SelectPalette(memory, palette, FALSE);
    RealizePalette(memory);
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BOOL ok = FALSE;
  if (previous) {
    const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    ok = StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, memory, 0, 0, info.bmWidth,
                    info.bmHeight, SRCCOPY);
    if (oldMode) SetStretchBltMode(dc, oldMode);
    SelectObject(memory, previous);
  }
  if (oldMemory) SelectPalette(memory, oldMemory, FALSE);
  if (oldTarget) SelectPalette(dc, oldTarget, FALSE);
  DeleteDC(memory);
  return ok;
}

}  // extern "C"

namespace {

BOOL Subclass(HWND control, WORD bitmapId, HMODULE module, bool staticBitmap) {
  if (!control || !IsWindow(control)) return FALSE;
  Slots& s = S();
  qvp::MutexLock g(&s.lock);
  for (Slot& slot : s.slots) {
    if (slot.window == control && !SlotFree(slot)) {  // already ours: only the picture changes
      slot.id = bitmapId;
      slot.module = module;
      slot.staticBitmap = staticBitmap;
      g.Unlock();
      InvalidateRect(control, nullptr, FALSE);
      return TRUE;
    }
  }
  Slot* chosen = nullptr;
  for (Slot& slot : s.slots) {
    if (SlotFree(slot)) {
      chosen = &slot;
      break;
    }
  }
  if (!chosen) return FALSE;
  // The slot is filled before the procedure changes, so the first message finds it.
  *chosen = {control, nullptr, bitmapId, module, staticBitmap};
  const auto original = reinterpret_cast<WNDPROC>(
      GetWindowLongPtrA(control, GWLP_WNDPROC));
  if (!original) {
    *chosen = Slot{};
    return FALSE;
  }
  chosen->original = original;
  g.Unlock();
  if (!SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FancyBitmapProc))) {
    ReleaseSlot(control);
    return FALSE;
  }
  InvalidateRect(control, nullptr, FALSE);
  return TRUE;
}

}  // namespace

extern "C" {

BOOL QVUI_SubclassFancyBitmap(HWND control, WORD bitmapId, HMODULE module) {
  return Subclass(control, bitmapId, module, false);
}

BOOL QVUI_SubclassStaticBitmap(HWND control) { return Subclass(control, 0, nullptr, true); }

void* QVUI_GetSubclassDataPtr(HWND control) {
  Slots& s = S();
  qvp::MutexLock g(&s.lock);
  for (Slot& slot : s.slots)
    if (control && slot.window == control) return &slot;
  return nullptr;
}

BOOL QVUI_UnsubclassWindow(HWND control) {
  Slot slot;
  if (!control || !FindSlot(control, &slot)) return FALSE;
  if (IsWindow(control)) SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(slot.original));
  ReleaseSlot(control);
  return TRUE;
}

WNDPROC QVUI_GetSubclassedWndProc(HWND control) {
  Slot slot;
  return FindSlot(control, &slot) ? slot.original : nullptr;
}

WORD QVUI_GetBitmapResource(int index) {
  if (index < 1 || index > static_cast<int>(std::size(kPictureResources))) return 0;
  return kPictureResources[index - 1];
}

HMODULE QVUI_GetBitmapInstance(void) { return qvui::LibraryModule(); }

void QVUI_DisplayDlgBmp(HWND control, WORD id, HMODULE module) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(control, &ps);
  if (!dc) return;
  QVUI_Stretch256ColorBitmap(control, dc, id, module);
  EndPaint(control, &ps);
}

}  // extern "C"
