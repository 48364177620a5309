// A top-level window's menu bar: drawn in the frame between caption and client area, hit-tested
// as HTMENU, opened by a click or by Alt with an item's underlined letter; each item's popup is
// then tracked as any popup menu, and Left / Right move to the neighbouring item.
#include <algorithm>
#include <cctype>

#include "menu_internal.h"
#include "qvwin/gdi.h"
#include "qvwin/menu.h"
#include "qvwin/message.h"
#include "win_internal.h"

namespace qvp::win {
namespace {

// Added on both sides of an item's text, so a 30-pixel label takes a 42-pixel item.
constexpr int kItemPad = 6;
constexpr UINT kItemText = DT_SINGLELINE | DT_VCENTER | DT_CENTER;

struct OpenItem {
  HWND h = nullptr;
  int index = -1;
};
// Set while OpenMenuBarItem tracks a popup. Being per thread, an open bar menu does not block the
// bars of windows that run on other threads.
thread_local OpenItem t_open;

// Gives the text as it appears on screen, for measuring: "&File" becomes "File" and "A && B"
// becomes "A & B". A lone '&' at the very end is kept.
std::string WithoutPrefix(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

void RedrawBar(HWND h) { RedrawWindow(h, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE); }

}  // namespace

// The lower-case letter after the first single '&', or 0 if there is none. "Save && E&xit" gives
// 'x': the doubled mark stands for a literal '&' and is stepped over as a pair.
char MenuMnemonic(const std::string& s) {
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '&') continue;
    if (s[i + 1] != '&') return static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
    ++i;
  }
  return 0;
}

// Laid out afresh on each call, so text and state are current. An index in the result is also the
// item's position in the menu, which painting, hit-testing and opening rely on. Rectangles are
// relative to the window, not the screen.
std::vector<BarItem> MenuBarItems(HWND h) {
  RECT strip{};
  HMENU menu = nullptr;
  {
    // The strip and menu handle are copied out so that the window pointer is not used after Guard
    // ends.
    Guard g;
    Window* w = Find(h);
    if (!w || !HasMenuBar(w)) return {};
    strip = MenuBarStrip(w);
    menu = reinterpret_cast<HMENU>(w->id);
  }
  const int count = GetMenuItemCount(menu);
  if (count <= 0) return {};
  std::vector<BarItem> items;
  HDC dc = GetWindowDC(h);
  if (!dc) return {};
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  int x = strip.left;
  for (int i = 0; i < count && x < strip.right; ++i) {
    BarItem item;
    char text[256] = "";
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    item.text = text;
    item.sub = GetSubMenu(menu, i);
    item.id = item.sub ? 0 : GetMenuItemID(menu, i);
    item.state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED);
    const std::string shown = WithoutPrefix(item.text);
    SIZE size{};
    GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    // Items sit edge to edge from the strip's left, and the last one is cut at its right edge.
    // With the strip starting at 4, a 30-pixel label spans 4 to 46 and the next item starts at 46.
    item.rect = {x, strip.top, std::min<LONG>(strip.right, x + size.cx + 2 * kItemPad), strip.bottom};
    x = item.rect.right;
    items.push_back(std::move(item));
  }
  // The old font goes back before the device context is released.
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return items;
}

void PaintMenuBar(HWND h, HDC dc) {
  RECT strip{};
  {
    Guard g;
    Window* w = Find(h);
    if (!w || !HasMenuBar(w)) return;
    strip = MenuBarStrip(w);
  }
  // Filled before the items are fetched, so the strip gets its background even when the list is
  // empty.
  FillRect(dc, &strip, GetSysColorBrush(COLOR_MENU));
  const std::vector<BarItem> items = MenuBarItems(h);
  const int open = OpenBarItem(h);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, 1);  // transparent
  for (size_t i = 0; i < items.size(); ++i) {
    RECT r = items[i].rect;
    const bool hot = static_cast<int>(i) == open;
    if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    // The disabled state is tested first: a grayed item keeps its gray text even while
    // highlighted.
    int color = items[i].state ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
    SetTextColor(dc, GetSysColor(color));
    // Drawn from the raw text, since DrawTextA itself turns the '&' into an underline.
    DrawTextA(dc, items[i].text.c_str(), -1, &r, kItemText);
  }
  SelectObject(dc, old);
}

int MenuBarItemAt(HWND h, POINT screen) {
  POINT origin{};
  {
    Guard g;
    Window* w = Find(h);
    if (!w) return -1;
    origin = ScreenOrigin(w);
  }
  const POINT p{screen.x - origin.x, screen.y - origin.y};
  const std::vector<BarItem> items = MenuBarItems(h);
  for (size_t i = 0; i < items.size(); ++i) {
    const RECT& r = items[i].rect;
    // Right and bottom edges are exclusive, so a point on the border of two neighbours belongs to
    // the right-hand one.
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

// Compares without regard to case; when two items share a letter, the first wins.
int MenuBarItemForKey(HWND h, char ch) {
  const char want = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const std::vector<BarItem> items = MenuBarItems(h);
  for (size_t i = 0; i < items.size(); ++i) {
    if (MenuMnemonic(items[i].text) == want) return static_cast<int>(i);
  }
  return -1;
}

int OpenBarItem(HWND h) { return t_open.h == h ? t_open.index : -1; }

void OpenMenuBarItem(HWND h, int index) {
  if (t_open.h) return;  // one bar menu at a time
  // Sent before the items are read, so changes the window makes to its menu in response show up in
  // the list.
  SendMessageA(h, WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(h)), 0);
  for (;;) {
    const std::vector<BarItem> items = MenuBarItems(h);
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    const BarItem& item = items[static_cast<size_t>(index)];
    if (!item.sub) {
      // A command right on the bar.
      if (!item.state) PostMessageA(h, WM_COMMAND, MAKEWPARAM(item.id, 0), 0);
      return;
    }
    POINT origin{};
    {
      Guard g;
      Window* w = Find(h);
      if (!w) return;
      origin = ScreenOrigin(w);
    }
    // Set before the redraw, because PaintMenuBar asks OpenBarItem which item to highlight; it is
    // cleared before the second redraw for the same reason.
    t_open = {h, index};
    RedrawBar(h);
    int step = 0;
    const UINT chosen = TrackMenu(item.sub, POINT{origin.x + item.rect.left, origin.y + item.rect.bottom}, h, &step);
    t_open = {};
    // The window may have been destroyed while the popup was tracked, so it is checked again here
    // and before moving on.
    if (IsWindow(h)) RedrawBar(h);
    if (chosen) PostMessageA(h, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    if (!step || !IsWindow(h)) return;
    const int n = static_cast<int>(items.size());
    // Wraps in both directions; the extra + n is needed because % keeps the sign of a negative
    // number. With three items, index 0 and step -1 give (-1 + 3) % 3 = 2, and index 2 with step 1
    // gives 0.
    index = ((index + step) % n + n) % n;
  }
}

}  // namespace qvp::win
