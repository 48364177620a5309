// A hidden window whose posted messages a test takes one by one, as a window procedure would
// see them.
#pragma once

#include "qvwin/message.h"
#include "qvwin/window.h"
#include "qvwin/styles.h"

namespace nettest {

class MsgWindow {
 public:
  MsgWindow() {
    static const ATOM atom = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.lpszClassName = "QvNetTestWindow";
      return RegisterClassA(&wc);
    }();
    (void)atom;
    hwnd = CreateWindowExA(0, "QvNetTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  ~MsgWindow() { DestroyWindow(hwnd); }
  MsgWindow(const MsgWindow&) = delete;
  MsgWindow& operator=(const MsgWindow&) = delete;

  // The next message at or above WM_USER; false when none came in 20 s (a broken build).
  bool Next(MSG* out) {
    constexpr UINT_PTR kGuard = 0x5157;
    SetTimer(hwnd, kGuard, 20000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.message >= WM_USER) {
        KillTimer(hwnd, kGuard);
        *out = msg;
        return true;
      }
      if (msg.message == WM_TIMER && msg.wParam == kGuard) break;
      DispatchMessageA(&msg);
    }
    KillTimer(hwnd, kGuard);
    return false;
  }
  // True when a message at or above WM_USER is queued now.
  bool Pending() {
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_USER, 0xFFFF, PM_NOREMOVE);
  }

  HWND hwnd = nullptr;
};

}  // namespace nettest
