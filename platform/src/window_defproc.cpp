// The default window procedure and CallWindowProc. DefWindowProc keeps the window text and
// font, turns WM_CLOSE into DestroyWindow, WM_WINDOWPOSCHANGED into WM_MOVE/WM_SIZE, paints
// (validating) on WM_PAINT, erases with the class brush, draws a classic frame and caption
// on WM_NCPAINT, and hands context menus, wheel turns and cursor questions of child windows
// to their parents.
#include <algorithm>
#include <cstring>

#include "ctl_internal.h"
#include "menu_internal.h"
#include "qvwin/gdi.h"
#include "win_internal.h"


namespace qvp::win {
namespace {

// Answers the messages a window procedure passes on, mostly by reading or changing the Window
// record that Find returns for the handle. The record is touched under a Guard, and values needed
// later are copied out, so the guard is released before another message is sent or drawing starts.
// Painting of the frame is split in two: text and activation changes set ncPaint, while WM_NCPAINT
// does the drawing from the current state. Several cases form chains through Send, for example
// WM_SYSCHAR to WM_SYSCOMMAND to the menu bar, or WM_SYSCOMMAND to WM_CLOSE to DestroyWindow.
constexpr int kTransparent = 1;
constexpr UINT kCaptionText = 0x0020 | 0x0004 | 0x8000;  // single line, centred vertically, end ellipsis
constexpr int kLastColor = COLOR_GRADIENTINACTIVECAPTION;

// A class brush may be a system colour index + 1, as on Windows.
HBRUSH RealBrush(HBRUSH b) {
  // Small integers stand for colours, so COLOR_WINDOW + 1, which is 6, gives the brush of colour
  // 5. Zero fails the first test and comes back as a null brush, which callers must check.
  uintptr_t v = reinterpret_cast<uintptr_t>(b);
  if (v >= 1 && v <= static_cast<uintptr_t>(kLastColor + 1)) return GetSysColorBrush(static_cast<int>(v - 1));
  return b;
}

void Fill(HDC dc, RECT r, int color) {
  // Empty or inverted strips are dropped here, so NcPaint can pass the strip of a side that has no
  // frame without testing it first.
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (HBRUSH b = GetSysColorBrush(color)) FillRect(dc, &r, b);
}

// Copies the geometry, styles and caption under the guard and draws from the copies. All drawing
// uses window coordinates, with (0, 0) at the outer top left corner. Later steps paint over
// earlier ones, so their order matters.
void NcPaint(HWND h) {
  RECT win{}, client{};
  DWORD style = 0, exStyle = 0;
  std::string caption;
  bool active = false;
  {
    Guard g;
    Window* w = Find(h);
    if (!w) return;
    win = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    client = w->client;
    style = w->style;
    exStyle = w->exStyle;
    caption = w->text;
  }
  // The client area fills the whole window, so there is no frame to draw and no device context is
  // taken.
  if (client.left == 0 && client.top == 0 && client.right == win.right && client.bottom == win.bottom) return;
  // A child's caption counts as active when its root window is the calling thread's active window.
  active = GetActiveWindow() == GetAncestor(h, GA_ROOT);
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  // Frame: the face colour around the client area, a black line for a plain border.
  Fill(dc, {0, 0, win.right, client.top}, COLOR_BTNFACE);
  Fill(dc, {0, client.bottom, win.right, win.bottom}, COLOR_BTNFACE);
  Fill(dc, {0, client.top, client.left, client.bottom}, COLOR_BTNFACE);
  Fill(dc, {client.right, client.top, win.right, client.bottom}, COLOR_BTNFACE);
  // The edge styles are masked out so that in.left is the bare border width: 4, 3, 1 or 0. With
  // the client edge left in, a plain one-pixel border would come out as 3 and be drawn as a raised
  // frame.
  RECT in = NonClientInsets(style, exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), false);
  int b = in.left;
  if (b == 1) {
    Fill(dc, {0, 0, win.right, 1}, COLOR_WINDOWFRAME);
    Fill(dc, {0, win.bottom - 1, win.right, win.bottom}, COLOR_WINDOWFRAME);
    Fill(dc, {0, 0, 1, win.bottom}, COLOR_WINDOWFRAME);
    Fill(dc, {win.right - 1, 0, win.right, win.bottom}, COLOR_WINDOWFRAME);
  } else if (b > 1) {
    // Light lines at the top and left, then dark ones at the bottom and right, give a raised look.
    // The dark lines come second and take the corners they share.
    Fill(dc, {0, 0, win.right, 1}, COLOR_3DLIGHT);
    Fill(dc, {0, 0, 1, win.bottom}, COLOR_3DLIGHT);
    Fill(dc, {0, win.bottom - 1, win.right, win.bottom}, COLOR_3DDKSHADOW);
    Fill(dc, {win.right - 1, 0, win.right, win.bottom}, COLOR_3DDKSHADOW);
  }
  // The sunken edge is the two pixels directly around the client area, dark at the top and left
  // and light at the bottom and right.
  if (exStyle & WS_EX_CLIENTEDGE) {
    Fill(dc, {client.left - 2, client.top - 2, client.right + 2, client.top}, COLOR_BTNSHADOW);
    Fill(dc, {client.left - 2, client.top - 2, client.left, client.bottom + 2}, COLOR_BTNSHADOW);
    Fill(dc, {client.left - 2, client.bottom, client.right + 2, client.bottom + 2}, COLOR_BTNHIGHLIGHT);
    Fill(dc, {client.right, client.top - 2, client.right + 2, client.bottom + 2}, COLOR_BTNHIGHLIGHT);
  }
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together. A plain non-zero test would give a
  // window with just a border a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    // One less than the caption heights in NonClientInsets, 19 and 15, so a line of face colour
    // stays below the bar. With a 3 pixel frame and no menu the bar covers rows 3 to 20 and the
    // client area starts at 22.
    int height = (exStyle & WS_EX_TOOLWINDOW) ? 14 : 18;
    RECT bar{b, b, win.right - b, b + height};
    Fill(dc, bar, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    if (!caption.empty()) {
      SetBkMode(dc, kTransparent);
      SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
      RECT text{bar.left + 4, bar.top, bar.right - 4, bar.bottom};
      DrawTextA(dc, caption.c_str(), -1, &text, kCaptionText);
    }
  }
  // Scroll bars and menu bar lie in the strips filled with the face colour above, so they must be
  // painted after those fills.
  qvp::ctl::PaintWindowScrollBars(h, dc, client);
  PaintMenuBar(h, dc);
  ReleaseDC(h, dc);
}

// Edit fields and list boxes get the window colour, the other control kinds the button face. The
// text background and the returned brush use the same colour, so text doesn't stand out as a box
// on its control. A null dc skips the colours but still returns the brush.
LRESULT CtlColor(UINT msg, HDC dc) {
  bool field = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
  int back = field ? COLOR_WINDOW : COLOR_BTNFACE;
  if (dc) SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  if (dc) SetBkColor(dc, GetSysColor(back));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
}

// Tests from the most specific area to the least: outside, client, menu bar, scroll bars, caption,
// and the border as the remainder. The menu has to come before the caption, whose test accepts the
// rows down to the client area and would swallow it.
LRESULT HitTest(HWND h, LPARAM l) {
  // The cast to SHORT keeps the sign, since screen coordinates can be negative: a low word of
  // 0xFFF6 means -10, not 65526.
  POINT p{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))};
  Guard g;
  Window* w = Find(h);
  if (!w) return HTNOWHERE;
  POINT o = ScreenOrigin(w);
  RECT win{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  if (p.x < win.left || p.x >= win.right || p.y < win.top || p.y >= win.bottom) return HTNOWHERE;
  RECT client{o.x + w->client.left, o.y + w->client.top, o.x + w->client.right, o.y + w->client.bottom};
  if (p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom) return HTCLIENT;
  if (HasMenuBar(w)) {
    RECT bar = MenuBarStrip(w);
    if (p.x >= o.x + bar.left && p.x < o.x + bar.right && p.y >= o.y + bar.top && p.y < o.y + bar.bottom) return HTMENU;
  }
  // The strips the non-client insets keep for the scroll bars, right of and below the client area.
  if ((w->style & WS_VSCROLL) && p.x >= client.right && p.x < client.right + 16 && p.y >= client.top &&
      p.y < client.bottom)
    return HTVSCROLL;
  if ((w->style & WS_HSCROLL) && p.y >= client.bottom && p.y < client.bottom + 16 && p.x >= client.left &&
      p.x < client.right)
    return HTHSCROLL;
  // in.left is the thickness of the border with its edges, so the top rows of the window remain
  // border and the caption begins below them.
  RECT in = NonClientInsets(w->style, w->exStyle, false);
  if ((w->style & WS_CAPTION) == WS_CAPTION && p.y >= win.top + in.left && p.y < client.top) return HTCAPTION;
  return HTBORDER;
}

// Gives null for a window that isn't a child or sits directly on the desktop. That ends the upward
// forwarding in DefWindowProcA at the top-level window.
HWND ParentOfChild(HWND h) {
  Guard g;
  Window* w = Find(h);
  if (!w || !(w->style & WS_CHILD) || !w->parent || w->parent->isDesktop) return nullptr;
  return w->parent->handle;
}

}  // namespace
}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!lpPrevWndFunc) return 0;
  return CallProc(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

// Must be entered without the guard held, because many cases send messages or call window
// functions that take it themselves.
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  AssertUnlocked("DefWindowProc");
  switch (Msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // A name made of 0xFF and an ordinal is a resource reference, not a text.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) &&
          static_cast<unsigned char>(cs->lpszName[0]) != 0xFF) {
        Guard g;
        if (Window* w = Find(hWnd)) w->text = cs->lpszName;
      }
      // Creation goes on even when no text was stored; on Windows, FALSE from WM_NCCREATE cancels
      // it.
      return TRUE;
    }
    case WM_SETTEXT: {
      Guard g;
      Window* w = Find(hWnd);
      if (!w) return FALSE;
      // A null pointer clears the text.
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      // Just marks the frame as stale; the caption is drawn when WM_NCPAINT arrives.
      if ((w->style & WS_CAPTION) == WS_CAPTION && (w->style & WS_VISIBLE)) w->ncPaint = true;
      return TRUE;
    }
    case WM_GETTEXT: {
      if (!wParam || !lParam) return 0;
      Guard g;
      Window* w = Find(hWnd);
      char* out = reinterpret_cast<char*>(lParam);
      if (!w) {
        out[0] = '\0';
        return 0;
      }
      // The size in wParam includes the terminator: "Hello" with a size of 4 gives min(5, 3) = 3,
      // so "Hel" is copied. The check for zero above keeps the subtraction from wrapping around.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(out, w->text.data(), n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Guard g;
      Window* w = Find(hWnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      {
        Guard g;
        Window* w = Find(hWnd);
        if (!w) return 0;
        w->font = reinterpret_cast<HFONT>(wParam);
      }
      // The low word of lParam is the caller's request to redraw at once.
      if (LOWORD(lParam)) InvalidateRect(hWnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT: {
      Guard g;
      Window* w = Find(hWnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair is needed even though nothing is drawn, as an update region that is never
      // validated makes WM_PAINT come again and again.
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush = nullptr;
      RECT rc{};
      {
        Guard g;
        Window* w = Find(hWnd);
        if (!w || !w->cls) return 0;
        brush = w->cls->background;
        rc = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
      }
      // Zero reports that the background was not erased, which is the answer for a class without a
      // brush.
      if (!brush) return 0;
      HBRUSH real = RealBrush(brush);
      if (real && wParam) FillRect(reinterpret_cast<HDC>(wParam), &rc, real);
      return 1;
    }
    case WM_NCPAINT: NcPaint(hWnd); return 0;
    case WM_NCACTIVATE: {
      Guard g;
      // NcPaint works out for itself whether the window is active, so marking the frame is enough
      // and wParam goes unread.
      if (Window* w = Find(hWnd); w && (w->style & WS_VISIBLE)) w->ncPaint = true;
      return TRUE;
    }
    case WM_ACTIVATE:
      // The high word says the window is minimised, and then it gets no focus. SetActiveWindow
      // stores the new active window before it sends this message, so SetFocus finds it active
      // already and the two don't call each other endlessly.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hWnd);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!wp) return 0;
      LPARAM pos = 0, size = 0;
      WPARAM type = SIZE_RESTORED;
      {
        Guard g;
        Window* w = Find(hWnd);
        if (!w) return 0;
        // The client corner in the parent's client coordinates: a window at 100 with a 3 pixel
        // frame reports 103. Both values are taken before WM_MOVE goes out, since its handler may
        // move the window again.
        pos = MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top);
        size = MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top);
        if (w->style & WS_MINIMIZE) type = SIZE_MINIMIZED;
        if (w->style & WS_MAXIMIZE) type = SIZE_MAXIMIZED;
      }
      // SetWindowPos sets these two flags when the client area kept its place or its size, so a
      // pure move sends no WM_SIZE.
      if (!(wp->flags & SWP_NOCLIENTMOVE)) Send(hWnd, WM_MOVE, 0, pos);
      if (!(wp->flags & SWP_NOCLIENTSIZE)) Send(hWnd, WM_SIZE, type, size);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits are not part of the command on Windows, so they are masked off before
      // comparing.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: Send(hWnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hWnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); break;
        case SC_KEYMENU: {
          // Alt with a letter opens the bar item it underlines; Alt or F10 alone, the first.
          const int item = lParam ? MenuBarItemForKey(hWnd, static_cast<char>(lParam)) : 0;
          // A negative item means that no bar item has this letter, and nothing opens.
          if (item >= 0 && GetMenu(hWnd)) OpenMenuBarItem(hWnd, item);
          break;
        }
        default: break;
      }
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTHSCROLL || wParam == HTVSCROLL) {
        RECT win{}, client{};
        GetWindowRect(hWnd, &win);
        GetClientRect(hWnd, &client);
        // A RECT is mapped as two points. Taking off the window's corner afterwards puts client
        // area and click into window coordinates: with the window at 100, a client edge at screen
        // 103 becomes 3 and a click at 250 becomes 150.
        MapWindowPoints(hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
        OffsetRect(&client, -win.left, -win.top);
        const POINT at{static_cast<SHORT>(LOWORD(lParam)) - win.left, static_cast<SHORT>(HIWORD(lParam)) - win.top};
        const int bar = wParam == HTHSCROLL ? SB_HORZ : SB_VERT;
        const int request = qvp::ctl::WindowScrollBarRequest(hWnd, bar, client, at);
        // A negative request means there is nothing to scroll, so no message is sent.
        if (request >= 0) Send(hWnd, bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL, static_cast<WPARAM>(request), 0);
        return 0;
      }
      if (wParam == HTMENU) {
        const POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        if (int item = MenuBarItemAt(hWnd, pt); item >= 0) OpenMenuBarItem(hWnd, item);
      }
      return 0;
    case WM_SYSCHAR:
      // The top-level window's menu answers Alt with a letter that no control took.
      if (HWND top = GetAncestor(hWnd, GA_ROOT); top && GetMenu(top) && wParam != ' ')
        Send(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window.
      if (wParam == VK_F4 && (lParam & 0x20000000)) {
        if (HWND top = GetAncestor(hWnd, GA_ROOT)) PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
      // A parent that also leaves the message to this procedure passes it on in turn, so it climbs
      // until a window handles it or the top level is reached.
      if (HWND p = ParentOfChild(hWnd)) return Send(p, Msg, wParam, lParam);
      return 0;
    case WM_SETCURSOR: {
      if (HWND p = ParentOfChild(hWnd)) {
        // Parents are asked before the class cursor is used, and TRUE from one of them ends the
        // search.
        if (Send(p, WM_SETCURSOR, wParam, lParam)) return TRUE;
      }
      if (LOWORD(lParam) != HTCLIENT) return FALSE;
      HCURSOR c = nullptr;
      {
        Guard g;
        Window* w = Find(hWnd);
        c = w && w->cls ? w->cls->cursor : nullptr;
      }
      if (!c) return FALSE;
      SetCursor(c);
      return TRUE;
    }
    case WM_MOUSEACTIVATE:
      if (HWND p = ParentOfChild(hWnd)) {
        // A non-zero answer from the parent decides; otherwise the click activates the window.
        if (LRESULT r = Send(p, WM_MOUSEACTIVATE, wParam, lParam)) return r;
      }
      return MA_ACTIVATE;
    case WM_NCHITTEST: return HitTest(hWnd, lParam);
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return CtlColor(Msg, reinterpret_cast<HDC>(wParam));
    case WM_CANCELMODE:
      // Another window's capture is left alone.
      if (GetCapture() == hWnd) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN: return TRUE;
    case WM_NOTIFYFORMAT: return 1;  // ANSI
    default: return 0;
  }
}

}  // extern "C"
