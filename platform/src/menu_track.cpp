// Popup menus opened at a point. A test script makes the choice when one is queued; on a
// display a person makes it; headless without a script the menu is dismissed, as a click
// beside it would do.
#include <deque>
#include <mutex>

#include "qvwin/error.h"
#include "qvwin/menu.h"
#include "qvwin/message.h"
#include "qvwin/window.h"
#include "menu_internal.h"
#include "x_display.h"

namespace {

struct Script {
  qvtest::PopupMenuScript choose;
  int times;
};

std::mutex g_mu;

std::deque<Script>& Scripts() {
  static std::deque<Script> s;
  return s;
}

// The script for the next menu, or none; a script runs `times` menus, or forever when negative.
qvtest::PopupMenuScript TakeScript() {
  std::lock_guard lock(g_mu);
  auto& s = Scripts();
  if (s.empty()) return nullptr;
  qvtest::PopupMenuScript choose = s.front().choose;
  if (s.front().times > 0 && --s.front().times == 0) s.pop_front();
  return choose;
}

// True when `id` is an enabled command somewhere in the menu or its enabled sub-menus.
bool IsEnabledCommand(HMENU menu, UINT id) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) continue;
    if (HMENU sub = GetSubMenu(menu, i)) {
      if (IsEnabledCommand(sub, id)) return true;
    } else if (GetMenuItemID(menu, i) == id) {
      return true;
    }
  }
  return false;
}

}  // namespace

namespace qvp::win {

UINT TrackMenu(HMENU menu, POINT at, HWND owner, int* step) {
  // The owner may enable, gray or check items before the menu opens.
  SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  UINT chosen = 0;
  if (qvtest::PopupMenuScript choose = TakeScript()) {
    chosen = choose(menu, at);
  } else if (qvp::xd::Active()) {
    chosen = RunPopupMenu(menu, at, owner, step);
  }
  return chosen != 0 && IsEnabledCommand(menu, chosen) ? chosen : 0;
}

}  // namespace qvp::win

namespace qvtest {

void OnPopupMenu(PopupMenuScript script, int times) {
  if (!script || times == 0) return;
  std::lock_guard lock(g_mu);
  Scripts().push_back({std::move(script), times});
}

void ClearPopupMenuScripts() {
  std::lock_guard lock(g_mu);
  Scripts().clear();
}

}  // namespace qvtest

extern "C" {

BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
  if (!IsMenu(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  int step = 0;
  const UINT chosen = qvp::win::TrackMenu(hMenu, POINT{x, y}, hWnd, &step);
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen != 0) PostMessageA(hWnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}

}  // extern "C"
