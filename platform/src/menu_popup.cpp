// A popup menu on screen: a window of the system's menu class lists the items, follows the
// pointer and the keys, and ends with the chosen command or none. While it is open the owner's
// thread runs this loop, which keeps painting and timers going but gives every click and key
// to the menu: a click elsewhere only dismisses it, as on Windows.
#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "menu_internal.h"
#include "qvwin/gdi.h"
#include "qvwin/menu.h"
#include "qvwin/message.h"
#include "qvwin/styles.h"
#include "qvwin/window.h"

namespace qvp::win {
namespace {

// Row metrics in pixels. Layout turns them into item rectangles, and Paint divides each rectangle
// with the same widths, so a column changed in one place must change in both.
constexpr char kClass[] = "#32768";
constexpr int kItemHeight = 20, kSeparatorHeight = 8;
constexpr int kMarkWidth = 20, kArrowWidth = 16, kGap = 24, kPad = 4;
constexpr UINT kText = DT_SINGLELINE | DT_VCENTER | DT_LEFT;

// One row, copied from the menu when the popup opens. Separators are kept as rows too, so an index
// into the list is also the item's position in the menu.
struct Item {
  std::string text, accel;
  HMENU sub = nullptr;
  UINT id = 0;
  UINT state = 0;
  bool separator = false;
  RECT rect{};  // client coordinates
};

// The state of one open popup. It lives on the stack of RunPopupMenu, and the window procedure
// reaches it through GWLP_USERDATA. Setting `done` ends the loop; `chosen` still 0 then means
// dismissed.
struct Popup {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  std::vector<Item> items;
  int hot = -1;
  bool done = false;
  UINT chosen = 0;
  int step = 0;
};

// Grayed items can be highlighted but not taken, hence two tests: Selectable for the highlight,
// Usable for the choice.
bool Selectable(const Item& i) { return !i.separator; }
bool Usable(const Item& i) { return !i.separator && !(i.state & (MF_GRAYED | MF_DISABLED)); }

// Null until RunPopupMenu stores the state, and again once it clears it before destroying the
// window.
Popup* StateOf(HWND h) { return reinterpret_cast<Popup*>(GetWindowLongPtrA(h, GWLP_USERDATA)); }

// Measures with the font Paint uses. The total width is known only after the last item, so the
// right edges are filled in at the end. An empty menu still gets a height of 10.
void Layout(Popup& p, SIZE* size) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const int count = GetMenuItemCount(p.menu);
  int textWidth = 0, accelWidth = 0, y = 0;
  for (int i = 0; i < count; ++i) {
    Item item;
    item.state = GetMenuState(p.menu, static_cast<UINT>(i), MF_BYPOSITION);
    item.separator = (item.state & MF_SEPARATOR) != 0;
    item.sub = GetSubMenu(p.menu, i);
    item.id = item.sub ? 0 : GetMenuItemID(p.menu, i);
    if (!item.separator) {
      char text[256] = "";
      GetMenuStringA(p.menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
      item.text = text;
      // "Open\tCtrl+O" becomes the text "Open" and the accelerator "Ctrl+O".
      if (size_t tab = item.text.find('\t'); tab != std::string::npos) {
        item.accel = item.text.substr(tab + 1);
        item.text.resize(tab);
      }
      RECT r{0, 0, 0, 0};
      // Without DT_NOPREFIX the "&" marks an underline and adds no width; the accelerator text is
      // measured and drawn literally.
      DrawTextA(dc, item.text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
      textWidth = std::max<int>(textWidth, r.right);
      if (!item.accel.empty()) {
        RECT a{0, 0, 0, 0};
        DrawTextA(dc, item.accel.c_str(), -1, &a, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
        accelWidth = std::max<int>(accelWidth, a.right);
      }
    }
    const int height = item.separator ? kSeparatorHeight : kItemHeight;
    item.rect = {0, y, 0, y + height};
    y += height;
    p.items.push_back(std::move(item));
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // A text width of 60 and an accelerator width of 40 give 20 + 60 + 24 + 40 + 16 = 160; without
  // accelerators the gap goes too, leaving 96.
  const int width = kMarkWidth + textWidth + (accelWidth ? kGap + accelWidth : 0) + kArrowWidth;
  for (Item& i : p.items) i.rect.right = width;
  *size = {width, std::max(y, kItemHeight / 2)};
}

void Paint(HWND h, Popup& p) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT client{};
  GetClientRect(h, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, 1);  // transparent
  for (size_t i = 0; i < p.items.size(); ++i) {
    const Item& item = p.items[i];
    RECT r = item.rect;
    if (item.separator) {
      // Two one-pixel lines meet at the middle: for a row from 20 to 28, shadow covers 23 to 24
      // and highlight 24 to 25.
      RECT line{r.left + kPad, (r.top + r.bottom) / 2 - 1, r.right - kPad, (r.top + r.bottom) / 2};
      FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
      line = {line.left, line.bottom, line.right, line.bottom + 1};
      FillRect(dc, &line, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
      continue;
    }
    const bool hot = static_cast<int>(i) == p.hot;
    if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    const bool gray = (item.state & (MF_GRAYED | MF_DISABLED)) != 0;
    SetTextColor(dc, GetSysColor(gray ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    if (item.state & MF_CHECKED) {
      RECT mark{r.left, r.top, r.left + kMarkWidth, r.bottom};
      DrawTextA(dc, "\xE2\x9C\x93", -1, &mark, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    }
    // Text and accelerator share this rectangle, one aligned left and the other right, so
    // accelerators line up before the arrow column.
    RECT text{r.left + kMarkWidth, r.top, r.right - kArrowWidth, r.bottom};
    DrawTextA(dc, item.text.c_str(), -1, &text, kText);
    if (!item.accel.empty()) DrawTextA(dc, item.accel.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    if (item.sub) {
      RECT arrow{r.right - kArrowWidth, r.top, r.right, r.bottom};
      DrawTextA(dc, "\xE2\x96\xB8", -1, &arrow, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    }
  }
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

// Right and bottom edges are exclusive, so y = 20 between two plain rows belongs to the lower one.
// Separators are returned as well; callers filter them.
int ItemAt(const Popup& p, POINT pt) {
  for (size_t i = 0; i < p.items.size(); ++i) {
    const RECT& r = p.items[i].rect;
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

void SetHot(HWND h, Popup& p, int hot) {
  // Pointer moves within one row must not cause a repaint each.
  if (hot == p.hot) return;
  p.hot = hot;
  InvalidateRect(h, nullptr, FALSE);
}

// The item is taken: a command ends the menu, a sub-menu opens beside it.
void Take(HWND h, Popup& p, int index) {
  // Also absorbs -1 from ItemAt or an empty highlight. A disabled item does nothing and the menu
  // stays open.
  if (index < 0 || index >= static_cast<int>(p.items.size()) || !Usable(p.items[static_cast<size_t>(index)])) return;
  const Item& item = p.items[static_cast<size_t>(index)];
  if (!item.sub) {
    p.chosen = item.id;
    p.done = true;
    return;
  }
  POINT at{item.rect.right, item.rect.top};
  ClientToScreen(h, &at);
  // Sent before the nested call, whose Layout copies the items, so the owner's changes still show.
  SendMessageA(p.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.sub), index);
  int step = 0;
  // The nested menu runs its own loop to the end. A command passes up through each level and
  // closes it; 0 leaves this menu open, and the nested step is dropped, so Left closes just the
  // sub-menu.
  if (UINT chosen = RunPopupMenu(item.sub, at, p.owner, &step)) {
    p.chosen = chosen;
    p.done = true;
  }
}

LRESULT CALLBACK PopupProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Popup* p = StateOf(h);
  if (!p) return DefWindowProcA(h, msg, wp, lp);
  // The casts keep the sign: a low word of 65531 is x = -5, left of the menu.
  const POINT pt{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
  RECT client{};
  GetClientRect(h, &client);
  const bool inside = pt.x >= 0 && pt.y >= 0 && pt.x < client.right && pt.y < client.bottom;
  switch (msg) {
    case WM_PAINT: Paint(h, *p); return 0;
    // Activating the popup would take activation from the owner's top-level window, and the loop
    // ends when that happens.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
      if (inside) {
        int at = ItemAt(*p, pt);
        // Over a separator the highlight is cleared; outside the menu it stays as it was.
        SetHot(h, *p, at >= 0 && Selectable(p->items[static_cast<size_t>(at)]) ? at : -1);
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // A press beside the menu (reported here while the menu holds the pointer) dismisses it.
      if (!inside) p->done = true;
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (inside) Take(h, *p, ItemAt(*p, pt));
      return 0;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

void Move(HWND h, Popup& p, int dir) {
  const int n = static_cast<int>(p.items.size());
  if (n == 0) return;
  int i = p.hot;
  for (int tries = 0; tries < n; ++tries) {
    // With no highlight, Down starts at the first row and Up at the last. Adding n keeps the
    // remainder from going negative: from row 0 of 3, Up gives (-1 + 3) % 3 = 2. The bounded tries
    // end the search in a menu of separators alone.
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : ((i + dir) % n + n) % n;
    if (Selectable(p.items[static_cast<size_t>(i)])) {
      SetHot(h, p, i);
      return;
    }
  }
}

void Key(HWND h, Popup& p, const MSG& m) {
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
    switch (m.wParam) {
      case VK_ESCAPE:
      case VK_MENU: p.done = true; break;
      case VK_UP: Move(h, p, -1); break;
      case VK_DOWN: Move(h, p, 1); break;
      case VK_RETURN: Take(h, p, p.hot); break;
      case VK_RIGHT:
        // Right opens a highlighted sub-menu; on other rows it asks the caller for the next menu
        // of the bar.
        if (p.hot >= 0 && p.items[static_cast<size_t>(p.hot)].sub) {
          Take(h, p, p.hot);
        } else {
          p.step = 1;
          p.done = true;
        }
        break;
      case VK_LEFT:
        p.step = -1;
        p.done = true;
        break;
      default: break;
    }
    // Characters follow as their own messages.
    MSG c = m;
    // The resulting character comes back through the loop to be matched as a mnemonic. Escape and
    // Return have acted already, so theirs would be left over.
    if (m.wParam != VK_ESCAPE && m.wParam != VK_RETURN) TranslateMessage(&c);
    return;
  }
  if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
    // MenuMnemonic returns lower case, so the typed letter is lowered too; the mask keeps it in
    // tolower's range. With duplicate letters the first usable item wins.
    const char want = static_cast<char>(std::tolower(static_cast<int>(m.wParam & 0xFF)));
    for (size_t i = 0; i < p.items.size(); ++i) {
      if (Usable(p.items[i]) && MenuMnemonic(p.items[i].text) == want) {
        SetHot(h, p, static_cast<int>(i));
        Take(h, p, static_cast<int>(i));
        return;
      }
    }
  }
}

bool IsKey(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }
bool IsMouse(UINT m) { return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= 0x00A9); }
bool IsPress(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_NCLBUTTONDOWN ||
         m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK;
}

void RegisterOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = PopupProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);
  });
}

}  // namespace

UINT RunPopupMenu(HMENU menu, POINT at, HWND owner, int* step) {
  if (step) *step = 0;
  if (!IsMenu(menu) || !IsWindow(owner)) return 0;
  RegisterOnce();
  Popup p;
  p.menu = menu;
  p.owner = owner;
  SIZE size{};
  Layout(p, &size);
  // Borders around the items; the menu stays on the screen.
  const int width = size.cx + 2, height = size.cy + 2;
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  // On a screen 1024 wide, a menu 160 wide asked for at x = 1000 moves to 864.
  int x = std::max(0, std::min<int>(at.x, screenW - width));
  // Without room below, the menu goes above the point: at y = 750 with height 100 on a 768 screen
  // it starts at 650.
  int y = at.y + height > screenH ? std::max(0, static_cast<int>(at.y) - height) : static_cast<int>(at.y);
  HWND h = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kClass, "", WS_POPUP | WS_BORDER, x, y,
                           width, height, owner, nullptr, nullptr, nullptr);
  if (!h) return 0;
  SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
  HWND top = GetAncestor(owner, GA_ROOT);
  SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  UpdateWindow(h);
  while (!p.done) {
    // Checked before each wait, since a handler dispatched below may have destroyed either window
    // or activated another.
    if (!IsWindow(h) || !IsWindow(owner) || GetActiveWindow() != top) break;
    MSG m;
    BOOL r = GetMessageA(&m, nullptr, 0, 0);
    if (r <= 0) {
      // This loop consumed the quit, so it is posted again for the outer message loop.
      if (r == 0) PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (IsKey(m.message)) {
      Key(h, p, m);
      continue;
    }
    if (IsMouse(m.message) && m.hwnd != h) {
      // Moves and releases elsewhere are dropped, including the release of the click that opened
      // the menu from the bar.
      if (!IsPress(m.message)) continue;
      // A press on another item of the owner's menu bar opens that menu next.
      if (m.message == WM_NCLBUTTONDOWN && m.wParam == HTMENU && m.hwnd == top) {
        const POINT pt{static_cast<SHORT>(LOWORD(m.lParam)), static_cast<SHORT>(HIWORD(m.lParam))};
        // A press on the item whose menu is already open is not reposted, so it just closes that
        // menu.
        if (MenuBarItemAt(top, pt) != OpenBarItem(top)) PostMessageA(top, m.message, m.wParam, m.lParam);
      }
      p.done = true;
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // Messages sent during destruction then find no state and get default handling.
  SetWindowLongPtrA(h, GWLP_USERDATA, 0);
  DestroyWindow(h);
  SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
  if (step) *step = p.step;
  return p.chosen;
}

}  // namespace qvp::win
