// Shared pieces of the window, message and dialog tests: a message recorder, stand-in
// controls (registered as global classes, which win over the layer's system classes), and a
// fixture that leaves no window, class, script or fake clock behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvwin/dialog.h"
#include "qvwin/env.h"
#include "qvwin/error.h"
#include "qvwin/message.h"
#include "qvwin/testapi.h"
#include "qvwin/thread.h"
#include "qvwin/time.h"
#include "qvwin/window.h"

namespace wintest {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Messages seen by RecordingProc windows, in order; the test picks what it looks at.
inline std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}

// The messages of `msgs` in the log, in order, as names for readable failures.
inline std::vector<UINT> Only(std::initializer_list<UINT> msgs, HWND h = nullptr) {
  std::vector<UINT> out;
  for (const Seen& s : Log()) {
    if (h && s.hwnd != h) continue;
    for (UINT m : msgs) {
      if (s.msg == m) out.push_back(m);
    }
  }
  return out;
}

inline LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Log().push_back({h, m, w, l});
  return DefWindowProcA(h, m, w, l);
}

// A push button, check box or radio button as far as the dialog manager needs one.
inline LRESULT CALLBACK FakeButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  DWORD type = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)) & BS_TYPEMASK;
  switch (m) {
    case WM_GETDLGCODE:
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return DLGC_BUTTON;
    case BM_GETCHECK: return reinterpret_cast<LRESULT>(GetPropA(h, "check"));
    case BM_SETCHECK: SetPropA(h, "check", reinterpret_cast<HANDLE>(w)); return 0;
    case BM_SETSTYLE:
      SetWindowLongA(h, GWL_STYLE, static_cast<LONG>((GetWindowLongA(h, GWL_STYLE) & ~BS_TYPEMASK) | (w & 0xFFFF)));
      return 0;
    case BM_CLICK:
      if (type == BS_AUTOCHECKBOX) SendMessageA(h, BM_SETCHECK, SendMessageA(h, BM_GETCHECK, 0, 0) ? 0 : 1, 0);
      if (type == BS_AUTORADIOBUTTON) SendMessageA(h, BM_SETCHECK, 1, 0);
      SendMessageA(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED), reinterpret_cast<LPARAM>(h));
      return 0;
    default: return DefWindowProcA(h, m, w, l);
  }
}

// An edit field that takes characters and Backspace.
inline LRESULT CALLBACK FakeEditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case EM_SETSEL: SetPropA(h, "selall", reinterpret_cast<HANDLE>(l == -1 ? 1 : 0)); return 0;
    case WM_CHAR: {
      char text[256];
      GetWindowTextA(h, text, sizeof text);
      std::string s = text;
      if (w == '\b') {
        if (!s.empty()) s.pop_back();
      } else {
        s += static_cast<char>(w);
      }
      SetWindowTextA(h, s.c_str());
      return 0;
    }
    default: return DefWindowProcA(h, m, w, l);
  }
}

inline LRESULT CALLBACK FakeStaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProcA(h, m, w, l);
}

inline void RegisterClassOrDie(const char* name, WNDPROC proc, UINT style = 0, int wndExtra = 0) {
  WNDCLASSA wc{};
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = wndExtra;
  wc.lpszClassName = name;
  ASSERT_NE(RegisterClassA(&wc), 0) << name << " " << GetLastError();
}

inline BOOL CALLBACK DestroyOne(HWND h, LPARAM) {
  DestroyWindow(h);
  return TRUE;
}

class WinTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    Log().clear();
    RegisterClassOrDie("QvTest", RecordingProc);
    RegisterClassOrDie("Button", FakeButtonProc, CS_GLOBALCLASS);
    RegisterClassOrDie("Edit", FakeEditProc, CS_GLOBALCLASS);
    RegisterClassOrDie("Static", FakeStaticProc, CS_GLOBALCLASS);
  }
  void TearDown() override {
    qvtest::ClearDialogScripts();
    EnumThreadWindows(GetCurrentThreadId(), DestroyOne, 0);
    qvtest::PumpUntilIdle();
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    for (const char* c : {"QvTest", "Button", "Edit", "Static"}) UnregisterClassA(c, nullptr);
    qvp::SetModalTimeoutMs(30000);
    for (UINT vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) qvtest::SetKeyState(vk, false);
    Log().clear();
  }

  HWND Top(const char* title = "top", DWORD style = WS_OVERLAPPEDWINDOW, HWND owner = nullptr) {
    return CreateWindowExA(0, "QvTest", title, style, 10, 20, 300, 200, owner, nullptr, nullptr, nullptr);
  }
  HWND Child(HWND parent, int id, int x = 0, int y = 0, int cx = 50, int cy = 20, DWORD style = WS_VISIBLE) {
    return CreateWindowExA(0, "QvTest", "child", WS_CHILD | style, x, y, cx, cy, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
};

}  // namespace wintest
