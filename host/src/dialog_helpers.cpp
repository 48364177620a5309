// Dialog and window helpers.
#include "dialog_helpers.h"

#include <cstring>

#include "host_state.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/resource.h"
#include "qvwin/system.h"
#include "qvwin/thread.h"
#include "qvwin/window.h"

namespace host {
namespace {

// Gives dialogs their texts, label fonts, window positions, text extents and a Tab order of their
// own. Most helpers work straight on the handles they get and keep nothing. The exceptions are the
// text slots, where a returned text lasts until the same slot is loaded again, and the Tab
// walking. For that, SetTabOrderHook installs the hook and SetTabOrder supplies the table, in
// either order; until both are there, keys pass through untouched.
char g_textSlots[5][400];
HHOOK g_tabHook = nullptr;
int g_tabCount = 0;
// Borrowed from the caller of SetTabOrder, not copied: the array must stay valid until it is
// replaced or switched off.
HWND* g_tabWindows = nullptr;

bool Usable(HWND w) { return IsWindow(w) && IsWindowEnabled(w) && IsWindowVisible(w); }

}  // namespace

char* LoadLangText(UINT id, char* buffer) {
  auto slot = reinterpret_cast<uintptr_t>(buffer);
  // The pointer's numeric value selects the slot, so a null buffer means slot 0.
  char* out = slot <= 4 ? g_textSlots[slot] : buffer;
  out[0] = '\0';
  // The limit of 256 includes the terminator, so a caller's own buffer needs room for 256 bytes.
  if (LoadStringA(State().resourceInstance, id, out, 256) <= 0) out[0] = '\0';
  return out;
}

int SwitchFontToBold(HWND dialog, int controlId, HFONT font) {
  if (!font) {
    font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    if (!font) return -1;
  }
  if (HWND control = GetDlgItem(dialog, controlId)) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  return 0;
}

// Controls do not take ownership of a font set this way, so the bold font must outlive their use
// of it.
HFONT PrepWindowFonts(HWND dialog) {
  HFONT own = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (!own) return nullptr;
  LOGFONTA lf{};
  if (GetObjectA(own, sizeof lf, &lf) == 0) return own;
  lf.lfWeight = FW_BOLD;
  HFONT bold = CreateFontIndirectA(&lf);
  if (!bold) return own;
  for (int id = kFirstBoldLabel; id <= kLastBoldLabel; ++id) {
    if (HWND control = GetDlgItem(dialog, id)) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(bold), 0);
  }
  return bold;
}

int PrepEtchedFrame(HWND, int) {
  return static_cast<int>(GetVersion() & 0xFF);
}

// Window procedures run inside this call, so a caller must expect windows and shared state to have
// changed on return.
void PumpWaitingMessages() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

void CenterDialog(HWND window) {
  RECT r;
  if (!GetWindowRect(window, &r)) return;
  int w = r.right - r.left, h = r.bottom - r.top;
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // A 400 by 300 window on a 1024 by 768 screen goes to 312, 234.
  int x = w > sw ? 0 : (sw - w) / 2;
  int y = h > sh ? 0 : (sh - h) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void DestroyWindowAndHandle(HWND* window) {
  if (window && IsWindow(*window)) {
    DestroyWindow(*window);
    *window = nullptr;
  }
}

void MatchClientSize(HWND window, HWND model, BOOL repaint) {
  RECT wr, cr, mr;
  if (!GetWindowRect(window, &wr) || !GetClientRect(window, &cr) || !GetClientRect(model, &mr)) return;
  // The frame is the outer size less the client size. An outer 210 by 130 around a client 200 by
  // 100 gives 10 by 30, so a model of 300 by 150 needs 310 by 180.
  int frameW = (wr.right - wr.left) - cr.right, frameH = (wr.bottom - wr.top) - cr.bottom;
  POINT origin{wr.left, wr.top};
  // MoveWindow wants parent coordinates for a child but screen coordinates otherwise. GetParent
  // can also return the owner of a popup, hence the style test.
  if (HWND parent = GetParent(window); parent && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) {
    ScreenToClient(parent, &origin);
  }
  MoveWindow(window, origin.x, origin.y, mr.right + frameW, mr.bottom + frameH, repaint);
}

void CenterWindowOnDesktop(HWND window, BOOL caption) {
  RECT client, desk;
  if (!GetClientRect(window, &client) || !GetClientRect(GetDesktopWindow(), &desk)) return;
  int w = client.right + 2;
  int h = client.bottom;
  if (GetMenu(window)) h += GetSystemMetrics(SM_CYMENU);
  int x = (desk.right - client.right) / 2, y = (desk.bottom - client.bottom) / 2;
  // With a client of 400 by 300, a desktop of 1024 by 768, a caption of 20 and no menu, y goes
  // from 234 to 224 and the size becomes 402 by 322.
  if (caption) {
    int cap = GetSystemMetrics(SM_CYCAPTION);
    h += cap + 2;
    y -= cap / 2;
  }
  MoveWindow(window, x, y, w, h, TRUE);
}

void CenterWindowInWindow(HWND window, HWND model) {
  RECT client, inner;
  if (!GetClientRect(model, &inner) || !GetClientRect(window, &client)) return;
  int w = client.right + 2;
  int h = client.bottom + GetSystemMetrics(SM_CYCAPTION) + 2 + (GetMenu(window) ? GetSystemMetrics(SM_CYMENU) : 0);
  // This is the top-left corner, in the model's client coordinates. A model of 800 by 600 and an
  // outer size of 302 by 222 give 249, 189; a larger window gives negative values.
  POINT centre{(inner.right - w) / 2, (inner.bottom - h) / 2};
  ClientToScreen(model, &centre);
  if (HWND parent = GetParent(window); parent && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) {
    ScreenToClient(parent, &centre);
  }
  MoveWindow(window, centre.x, centre.y, w, h, TRUE);
}

int GetTextHeight(HDC dc, const char* text, int length) {
  SIZE s{};
  return GetTextExtentPoint32A(dc, text, length, &s) ? s.cy : 0;
}

int GetTextWidth(HDC dc, const char* text, int length) {
  SIZE s{};
  return GetTextExtentPoint32A(dc, text, length, &s) ? s.cx : 0;
}

int SetTabOrderHook() {
  if (g_tabHook) return 0;
  // The hook covers the calling thread alone, so install it from the thread that runs the dialogs.
  g_tabHook = SetWindowsHookExA(WH_KEYBOARD, TabOrderHookProc, State().programInstance, GetCurrentThreadId());
  return g_tabHook ? 1 : 0;
}

int ReleaseTabOrderHook() {
  if (!g_tabHook) return 0;
  UnhookWindowsHookEx(g_tabHook);
  g_tabHook = nullptr;
  return 1;
}

void SetTabOrder(int count, HWND* windows) {
  g_tabCount = windows ? count : 0;
  g_tabWindows = count > 0 ? windows : nullptr;
}

LRESULT CALLBACK TabOrderHookProc(int code, WPARAM key, LPARAM keyData) {
  // A negative code must be passed on unhandled. The key-state test lets the release of Tab
  // through, so one press moves the focus once.
  if (code >= 0 && g_tabWindows && g_tabCount > 0 && IsWindow(g_tabWindows[0]) && key == VK_TAB &&
      (GetKeyState(VK_TAB) & 0x8000)) {
    HWND focus = GetFocus();
    int at = -1;
    for (int i = 0; i < g_tabCount; ++i) {
      if (g_tabWindows[i] == focus) {
        at = i;
        break;
      }
    }
    if (at >= 0) {
      bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      // Skips unusable windows and does not wrap: from the last entry, a forward Tab finds nothing
      // and goes on to the next hook.
      for (int i = back ? at - 1 : at + 1; i >= 0 && i < g_tabCount; i += back ? -1 : 1) {
        if (Usable(g_tabWindows[i])) {
          SetFocus(g_tabWindows[i]);
          // A nonzero result swallows the key, so the dialog does not move the focus a second
          // time.
          return 1;
        }
      }
    }
  }
  return CallNextHookEx(g_tabHook, code, key, keyData);
}

void HideSplashForQuestion() {
  HWND splash = State().splashWindow;
  if (splash && IsWindow(splash)) ShowWindow(splash, SW_HIDE);
}

}  // namespace host
