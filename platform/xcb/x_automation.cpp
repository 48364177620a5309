// The automation view of a window: with QV_AUTOMATION=1 each X window carries the property
// _QV_CONTROLS, one line per visible control: "<id> <class> <x> <y> <width> <height> <state>
// <text>", positions in the X window's own coordinates, state "d" when disabled, "f" with the
// focus, else "-"; each followed by "item <n> <x> <y> <width> <height> - <text>" lines for the tabs of tab
// controls and the rows of list views and list boxes; a window with a menu bar first lists its
// items as "menu <n> <x> <y> <width> <height> <state> <text>". UI automation (the desktop tests, with
// xdotool) finds what to click there, as a screen reader would ask the toolkit.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/window.h"
#include "menu_internal.h"
#include "win_internal.h"
#include "x_display.h"

namespace qvp::xd {
namespace {

constexpr int kMaxItems = 50;

std::string OneLine(const char* text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\r', ' ');
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// How far the X window's own coordinates lie below the client area's: the menu bar's height.
thread_local int t_barHeight = 0;

void Line(std::string& out, const char* head, RECT r, HWND from, HWND top, const char* state, const char* text) {
  MapWindowPoints(from, top, reinterpret_cast<POINT*>(&r), 2);
  r.top += t_barHeight;
  r.bottom += t_barHeight;
  out += head;
  out += ' ' + std::to_string(r.left) + ' ' + std::to_string(r.top) + ' ' + std::to_string(r.right - r.left) + ' ' +
         std::to_string(r.bottom - r.top) + ' ' + state + ' ' + OneLine(text) + '\n';
}

void Items(std::string& out, HWND c, HWND top, const char* cls) {
  char text[256];
  if (!strcasecmp(cls, "SysTabControl32")) {
    int n = std::min(kMaxItems, static_cast<int>(SendMessageA(c, TCM_GETITEMCOUNT, 0, 0)));
    for (int i = 0; i < n; ++i) {
      RECT r{};
      TCITEMA item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      text[0] = 0;
      SendMessageA(c, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      if (SendMessageA(c, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)))
        Line(out, ("item " + std::to_string(i)).c_str(), r, c, top, "-", text);
    }
  } else if (!strcasecmp(cls, "SysListView32")) {
    int n = std::min(kMaxItems, static_cast<int>(SendMessageA(c, LVM_GETITEMCOUNT, 0, 0)));
    for (int i = 0; i < n; ++i) {
      RECT r{};
      r.left = LVIR_BOUNDS;
      text[0] = 0;
      ListView_GetItemText(c, i, 0, text, sizeof text);
      if (SendMessageA(c, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)))
        Line(out, ("item " + std::to_string(i)).c_str(), r, c, top, "-", text);
    }
  } else if (!strcasecmp(cls, "ListBox")) {
    int n = std::min(kMaxItems, static_cast<int>(SendMessageA(c, LB_GETCOUNT, 0, 0)));
    for (int i = 0; i < n; ++i) {
      RECT r{};
      text[0] = 0;
      if (SendMessageA(c, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) < static_cast<LRESULT>(sizeof text))
        SendMessageA(c, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      if (SendMessageA(c, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
        Line(out, ("item " + std::to_string(i)).c_str(), r, c, top, "-", text);
    }
  }
}

void Describe(std::string& out, HWND parent, HWND top) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    char cls[64] = "", text[256] = "";
    GetClassNameA(c, cls, sizeof cls);
    GetWindowTextA(c, text, sizeof text);
    RECT r{};
    GetWindowRect(c, &r);
    ScreenToClient(parent, reinterpret_cast<POINT*>(&r.left));
    ScreenToClient(parent, reinterpret_cast<POINT*>(&r.right));
    const char* state = !IsWindowEnabled(c) ? "d" : GetFocus() == c ? "f" : "-";
    Line(out, (std::to_string(GetDlgCtrlID(c)) + ' ' + cls).c_str(), r, parent, top, state, text);
    Items(out, c, top, cls);
    Describe(out, c, top);
  }
}

}  // namespace

bool AutomationWanted() {
  static const bool wanted = [] {
    const char* v = std::getenv("QV_AUTOMATION");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return wanted;
}

std::string DescribeControls(HWND top) {
  std::string out;
  POINT shown{};  // the X window's origin in window coordinates
  t_barHeight = 0;
  {
    win::Guard g;
    win::Window* w = win::Find(top);
    if (!w) return out;
    shown = {w->client.left, w->client.top};
    if (win::HasMenuBar(w)) {
      shown.y = win::MenuBarStrip(w).top;
      t_barHeight = w->client.top - shown.y;
    }
  }
  const std::vector<win::BarItem> items = win::MenuBarItems(top);
  for (size_t i = 0; i < items.size(); ++i) {
    const RECT& r = items[i].rect;
    out += "menu " + std::to_string(i) + ' ' + std::to_string(r.left - shown.x) + ' ' + std::to_string(r.top - shown.y) +
           ' ' + std::to_string(r.right - r.left) + ' ' + std::to_string(r.bottom - r.top) + ' ' +
           (items[i].state ? "d " : "- ") + OneLine(items[i].text.c_str()) + '\n';
  }
  Describe(out, top, top);
  t_barHeight = 0;
  return out;
}

}  // namespace qvp::xd
