// Window helpers: pumping, placing, combo texts, timers, the Tab-order hook and handle chores.
#include <algorithm>
#include <string>

#include "qvshell/winhelpers.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"

namespace {

// The Tab-order table as the caller gave it, and the installed hook.
WORD g_tabCount = 0;
// Only the pointer is kept, so the caller's array must stay alive until QVUI_SetTabOrder replaces
// it.
HWND* g_tabWindows = nullptr;
HHOOK g_keyboardHook = nullptr;

bool TakesFocus(HWND h) { return IsWindow(h) && IsWindowEnabled(h) && IsWindowVisible(h); }

// Moves the focus from table entry `from` one usable step forward or back; stays at the ends.
void StepFocus(int from, int step) {
  // Disabled, hidden or destroyed entries are passed over: from entry 1 with step 1 and entry 2
  // disabled, the focus goes to entry 3.
  for (int i = from + step; i >= 0 && i < g_tabCount; i += step) {
    if (TakesFocus(g_tabWindows[i])) {
      SetFocus(g_tabWindows[i]);
      return;
    }
  }
}

}  // namespace

extern "C" {

// Runs until the thread's queue is empty. Window procedures run inside this call, so the caller's
// windows and state may have changed when it returns.
void QVUI_MyPeekMessage(void) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void QVUI_CenterDialog(HWND window) {
  RECT r;
  if (!GetWindowRect(window, &r)) return;
  int width = r.right - r.left + 1;
  int height = r.bottom - r.top + 1;
  int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  int left = width >= screenWidth ? 0 : (screenWidth - width) / 2;
  int top = height >= screenHeight ? 0 : (screenHeight - height) / 2;
  SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER);
}

void QVUI_GetChildClientPosition(HWND parent, HWND child, RECT* out) {
  if (!out) return;
  *out = RECT{};
  if (!GetWindowRect(child, out)) return;
  // A null source window means screen coordinates; the RECT is converted as two points, its
  // top-left and bottom-right corners.
  MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(out), 2);
}

BOOL QVUI_GetSelectedComboText(HWND dialog, int id, LPSTR buffer, int size, int index) {
  // With id 0 the first argument is the combo box itself.
  HWND combo = id ? GetDlgItem(dialog, id) : dialog;
  if (!combo || !buffer || size <= 0) return FALSE;
  if (index == -1) index = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives -1 when nothing is selected.
  if (index < 0) return FALSE;
  LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return FALSE;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  if (SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data())) < 0) {
    return FALSE;
  }
  // The reported length may exceed the real text, so the string is cut at its first NUL.
  text.resize(std::char_traits<char>::length(text.c_str()));
  // Leaves room for the NUL: "abcdef" into a buffer of 4 gives "abc", and the result is still
  // TRUE.
  size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  text.copy(buffer, n);
  buffer[n] = '\0';
  return TRUE;
}

UINT_PTR QVUI_SetTimerEx(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC proc) {
  return SetTimer(window, id, milliseconds, proc);
}

BOOL QVUI_KillTimerEx(HWND window, UINT_PTR id) { return KillTimer(window, id); }

LRESULT CALLBACK TabOrderHookProc(int code, WPARAM wParam, LPARAM lParam) {
  // Bit 31 of a keyboard hook's lParam is 0 for a press and 1 for a release.
  const bool keyGoingDown = (static_cast<uint32_t>(lParam) & 0x80000000u) == 0;
  // A negative code must go straight to the next hook; a table whose first window is gone is
  // ignored.
  if (code >= 0 && wParam == VK_TAB && keyGoingDown && g_tabCount && g_tabWindows && IsWindow(g_tabWindows[0])) {
    HWND focus = GetFocus();
    for (int i = 0; focus && i < g_tabCount; ++i) {
      if (g_tabWindows[i] != focus) continue;
      StepFocus(i, (GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1);
      // Swallows the Tab key even at the ends of the table, where StepFocus found no window to
      // move to.
      return 1;
    }
  }
  return CallNextHookEx(g_keyboardHook, code, wParam, lParam);
}

void QVUI_SetTabOrder(WORD count, HWND* windows) {
  // A null array clears the count and a zero count drops the array, so the two are set or cleared
  // together.
  g_tabCount = windows ? count : 0;
  g_tabWindows = count ? windows : nullptr;
}

HHOOK QVUI_SetKeyboardHook(HINSTANCE module) {
  g_keyboardHook = SetWindowsHookExA(WH_KEYBOARD, TabOrderHookProc, module, 0);
  return g_keyboardHook;
}

void QVUI_ReleaseKeyboardHook(HHOOK hook) {
  if (hook) UnhookWindowsHookEx(hook);
  // Another hook's handle leaves the stored one in place, as TabOrderHookProc passes it on.
  if (hook == g_keyboardHook) g_keyboardHook = nullptr;
}

BOOL QVUI_DestroyWindowAndHandle(HWND* window) {
  if (!window || !*window || !IsWindow(*window)) return FALSE;
  // The caller's handle is cleared whatever DestroyWindow returns; a handle that was no window is
  // left as it was.
  BOOL r = DestroyWindow(*window);
  *window = nullptr;
  return r;
}

void QVUI_DeleteBitmapObject(HGDIOBJ* first, HGDIOBJ* second) {
  // Each handle is cleared once deleted, so passing the same address twice deletes it once.
  for (HGDIOBJ* h : {first, second}) {
    if (h && *h) {
      DeleteObject(*h);
      *h = nullptr;
    }
  }
}

void QVUI_GetNonClientSizes(HWND window, int* width, int* height) {
  RECT w{}, c{};
  GetWindowRect(window, &w);
  GetClientRect(window, &c);
  // Borders on both sides count together: 400 outside and 384 inside give 16.
  if (width) *width = (w.right - w.left) - (c.right - c.left);
  if (height) *height = (w.bottom - w.top) - (c.bottom - c.top);
}

}  // extern "C"
