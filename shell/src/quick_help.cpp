// Quick-help tips: a small shadowed window of the class "Zovevevuv Popup" that shows a text
// on the library's pattern and closes itself after the quick-help duration.
#include <algorithm>
#include <cstring>

#include "qvshell/drawing.h"
#include "qvshell/library.h"
#include "qvshell/progress.h"
#include "qvshell/winhelpers.h"
#include "shell_classes.h"

namespace {

// Shows one tip window and takes it through its life. QVUI_CreatePopupWindow measures the text,
// places the box, fills the caller's PopupInfo and hands its address to the new window. WM_CREATE
// stores that address in the window's extra bytes at offset 0, where painting, the timer and
// WM_DESTROY find it again. The window keeps only the pointer, so the PopupInfo must stay alive
// and in place until the window is destroyed. A tip ends through its own duration timer or through
// QVUI_DestroyPopup.
PopupInfo* InfoOf(HWND tip) { return reinterpret_cast<PopupInfo*>(GetWindowLongPtrA(tip, 0)); }

void PaintTip(HWND tip) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(tip, &ps);
  PopupInfo* info = InfoOf(tip);
  if (dc && info) {
    RECT client;
    GetClientRect(tip, &client);
    // The shadow: the frame one pixel right and down, so its right and bottom edges take the
    // last column and row that the face leaves free.
    RECT shadow{client.left + 1, client.top + 1, client.right, client.bottom};
    QVUI_DrawBlackFrame(dc, &shadow);
    RECT face{client.left, client.top, client.right - 1, client.bottom - 1};
    // The fill has to come before the frame, because it covers the whole face rectangle and would
    // paint over the black edge.
    if (info->background) FillRect(dc, &face, info->background);
    QVUI_DrawBlackFrame(dc, &face);
    RECT text = face;
    InflateRect(&text, -2, -2);
    // The old font goes back into the device context before EndPaint, so the shared quick-help
    // font is not left selected in it.
    HGDIOBJ oldFont = info->font ? SelectObject(dc, info->font) : nullptr;
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, RGB(0, 0, 0));
    DrawTextA(dc, info->text, -1, &text, DT_WORDBREAK | DT_CENTER);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
  }
  // Runs even when there is no info to draw: BeginPaint and EndPaint together mark the area as
  // painted, and without them Windows would keep sending WM_PAINT.
  EndPaint(tip, &ps);
}

void StopDuration(HWND tip, PopupInfo* info) {
  QVUI_KillTimerEx(tip, QVUI_TIMER_TIP_DURATION);
  if (info) info->timer = 0;
}

}  // namespace

namespace qvui {

LRESULT CALLBACK PopupWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      auto* info = static_cast<PopupInfo*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
      SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(info));
      // With tips switched off a tip stays until its owner closes it.
      if (info && Repaint().quickHelpDelay != 0 &&
          QVUI_SetTimerEx(hwnd, QVUI_TIMER_TIP_DURATION, Repaint().quickHelpDuration, nullptr)) {
        // Recorded only when the timer really started, so WM_DESTROY knows whether there is one to
        // stop.
        info->timer = QVUI_TIMER_TIP_DURATION;
      }
      return 0;
    }
    case WM_PAINT: PaintTip(hwnd); return 0;
    case WM_TIMER:
      // Stopping the timer first sets info->timer to 0, so the WM_DESTROY that DestroyWindow sends
      // does not stop it a second time.
      StopDuration(hwnd, InfoOf(hwnd));
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
      PopupInfo* info = InfoOf(hwnd);
      if (info && info->timer) StopDuration(hwnd, info);
      SetWindowLongPtrA(hwnd, 0, 0);
      return 0;
    }
    default: return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace qvui

extern "C" {

HWND QVUI_CreatePopupWindow(HWND owner, void* /*unused*/, LPCSTR text, int x, int y, UINT flags, PopupInfo* info) {
  if (!info) return nullptr;
  if (!text) text = "";
  RECT box{0, 0, 1000, 1000};
  if (HDC dc = GetDC(owner)) {
    HGDIOBJ oldFont = qvui::QuickHelpFont() ? SelectObject(dc, qvui::QuickHelpFont()) : nullptr;
    DrawTextA(dc, text, -1, &box, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    if (oldFont) SelectObject(dc, oldFont);
    ReleaseDC(owner, dc);
  }
  // The 5 extra pixels are one for the shadow and two on each side for the text inset in PaintTip.
  // A text 100 wide gives a window 105 wide, a face from 0 to 104 and a text area from 2 to 102,
  // which is 100 again.
  const int width = static_cast<uint16_t>(box.right - box.left + 5);
  const int height = static_cast<uint16_t>(box.bottom - box.top + 5);
  if (flags & QVUI_POPUP_CENTER_X) x -= width / 2;
  if (flags & QVUI_POPUP_CENTER_Y) y -= height / 2;
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  if (x + width > screenWidth) x = screenWidth - width;
  if (y + height > screenHeight) y = screenHeight - height;
  // Comes after the shift at the right and bottom edges, so for a tip larger than the screen the
  // top left corner stays visible.
  if (flags & QVUI_POPUP_CLAMP) {
    x = std::max(x, 0);
    y = std::max(y, 0);
  }
  // Must be complete before CreateWindowExA, which sends WM_CREATE before it returns; clearing the
  // structure later would lose the timer recorded there. The zeroed last byte also ends a text
  // that strncpy had to cut.
  std::memset(info, 0, sizeof *info);
  std::strncpy(info->text, text, sizeof info->text - 1);
  info->font = qvui::QuickHelpFont();
  info->background = qvui::PatternBrush();
  HWND tip = CreateWindowExA(0, QVUI_CLASS_POPUP, "", WS_POPUP, x, y, width, height, owner, nullptr,
                             qvui::LibraryModule(), info);
  if (tip) ShowWindow(tip, SW_SHOWNOACTIVATE);
  return tip;
}

// The pending-tip timer belongs to the window the tip is for, not to the tip itself. The two
// UpdateWindow calls repaint what the tip covered at once, and the result is that of the last one,
// so it does not tell whether a tip was open.
BOOL QVUI_DestroyPopup(HWND window, HWND* tip, uint16_t* timer) {
  if (timer && *timer) {
    QVUI_KillTimerEx(window, QVUI_TIMER_PENDING_TIP);
    *timer = 0;
  }
  QVUI_DestroyWindowAndHandle(tip);
  UpdateWindow(window);
  return UpdateWindow(GetParent(window));
}

}  // extern "C"
