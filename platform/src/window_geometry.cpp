// Window rectangles, positions, z-order, visibility, coordinate mapping, frame metrics and
// the rectangle helpers.
#include <algorithm>

#include "ctl_internal.h"
#include "qvwin/controls.h"
#include "win_internal.h"

namespace qvp::win {
namespace {

// Keeps window geometry in two rectangles: rect, in the parent's client coordinates, and client,
// measured from the window's own top left corner. NonClientInsets turns styles into frame widths,
// and RecalcClient, AdjustWindowRectEx and the menu strip build on it, so they agree on the frame.
// Moving, sizing, showing, hiding and restacking go through SetWindowPos, which updates the record
// under the guard and sends its messages outside it. ShowWindow, MoveWindow and BringWindowToTop
// are built on that call. The hit tests and rectangle helpers treat right and bottom edges as
// outside.
constexpr int kBorder = 1;
constexpr int kDlgFrame = 3;
constexpr int kSizeFrame = 4;
constexpr int kClientEdge = 2;
constexpr int kStaticEdge = 1;
// NcPaint draws bars of 18 and 14 pixels and leaves the last row as a separating line, so these
// heights must change together with it.
constexpr int kCaption = 19;
constexpr int kToolCaption = 15;
constexpr int kMenuBar = 19;
// HitTest in the default procedure uses the same 16 as a literal.
constexpr int kScrollBar = 16;
constexpr int kMinimizedWidth = 160;
constexpr int kMinimizedHeight = 24;

// Left and top belong to the rectangle, right and bottom don't: {0, 0, 10, 10} holds (9, 9) but
// not (10, 10). Neighbouring windows therefore never both claim a point on their shared edge.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT ScreenRect(const Window* w) {
  POINT o = ScreenOrigin(w);
  return {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

// SetWindowPos compares this before and after a change to find out whether the client area moved
// or changed size.
RECT ClientInParent(const Window* w) {
  return {w->rect.left + w->client.left, w->rect.top + w->client.top, w->rect.left + w->client.right,
          w->rect.top + w->client.bottom};
}

struct MinMax {
  bool minimized;
  bool maximized;
};

// Does nothing for child windows, message-only windows and windows of other threads, so callers
// needn't check. The guard is released before SetActiveWindow, which sends messages.
void Activate(HWND h) {
  DWORD tid = 0;
  bool top = false;
  {
    Guard g;
    Window* w = Find(h);
    if (!w) return;
    tid = w->tid;
    top = IsTopLevel(w) && !w->messageOnly;
  }
  if (top && tid == CurrentThreadId()) SetActiveWindow(h);
}

// Moves to a new rectangle (parent client coordinates) without touching z-order or activation.
void Place(HWND h, const RECT& r, UINT extra) {
  // SWP_FRAMECHANGED makes SetWindowPos recompute the client area even if the size stays the same,
  // which is needed after the minimised or maximised style has changed.
  SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | extra);
}

// Group boxes and plain statics let clicks through to what lies under them, as on Windows.
bool PassesClicks(const Window* w) {
  if (!w->cls) return false;
  // The low four bits of a button's style are its type, so they are compared as a number and not
  // tested as flags.
  if (EqualNoCase(w->cls->name, "Button")) return (w->style & 0x0F) == BS_GROUPBOX;
  if (EqualNoCase(w->cls->name, "Static")) return !(w->style & SS_NOTIFY);
  return false;
}

// The clickable height a control published, or -1.
int HitHeight(const Window* w) {
  // Looked up once, on the first call.
  static const ATOM atom = AtomOf(QV_HIT_HEIGHT_PROP);
  for (const Prop& p : w->props) {
    if (p.atom == atom) return static_cast<int>(reinterpret_cast<intptr_t>(p.data));
  }
  return -1;
}

}  // namespace

// The point is in screen coordinates.
bool InClient(const Window* w, POINT p) {
  POINT o = ClientScreenOrigin(w);
  return Contains({o.x, o.y, o.x + w->client.right - w->client.left, o.y + w->client.bottom - w->client.top}, p);
}

// Collects the visible children under a screen point in child order, disabled ones included, and
// leaves the choice to the caller. The pointers are raw, so they should be used under the same
// guard as the call.
std::vector<Window*> ChildrenUnder(const Window* w, POINT p) {
  std::vector<Window*> out;
  for (Window* c : w->children) {
    if (!(c->style & WS_VISIBLE) || PassesClicks(c)) continue;
    RECT r = ScreenRect(c);
    // A published height can shrink the clickable area but not enlarge it: for a child from 100 to
    // 300, a height of 24 ends it at 124.
    if (int limit = HitHeight(c); limit >= 0) r.bottom = std::min<LONG>(r.bottom, r.top + limit);
    if (Contains(r, p)) out.push_back(c);
  }
  return out;
}

// A non-zero id marks a menu just for windows that aren't children; a child's id is its control
// number.
bool HasMenuBar(const Window* w) { return !(w->style & WS_CHILD) && w->id != 0 && !w->isDesktop; }

// The strip is in window coordinates and starts inside the border, under the caption. With a
// sizing frame and a caption it runs from 4 + 19 = 23 to 42. The edge styles are masked because
// the client edge lies between the menu bar and the client area. In a very narrow window the width
// becomes zero instead of negative.
RECT MenuBarStrip(const Window* w) {
  if (!HasMenuBar(w)) return {};
  RECT in = NonClientInsets(w->style, w->exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE), false);
  LONG width = w->rect.right - w->rect.left;
  return {in.left, in.top, std::max<LONG>(in.left, width - in.right), in.top + kMenuBar};
}

// Returns the thickness taken from each side. The strongest border style wins and they don't add
// up, whereas the edge styles are added on top. WS_CAPTION contains WS_DLGFRAME, so a captioned
// window without a sizing frame has a 3 pixel border: 3 at the sides and, with a menu, 3 + 19 + 19
// = 41 at the top. Scroll bars are not included.
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu) {
  int b = 0;
  if (style & WS_THICKFRAME) {
    b = kSizeFrame;
  } else if ((exStyle & WS_EX_DLGMODALFRAME) || (style & WS_DLGFRAME)) {
    b = kDlgFrame;
  } else if (style & WS_BORDER) {
    b = kBorder;
  }
  if (exStyle & WS_EX_CLIENTEDGE) b += kClientEdge;
  if (exStyle & WS_EX_STATICEDGE) b += kStaticEdge;
  RECT in{b, b, b, b};
  if ((style & WS_CAPTION) == WS_CAPTION) in.top += (exStyle & WS_EX_TOOLWINDOW) ? kToolCaption : kCaption;
  if (menu) in.top += kMenuBar;
  return in;
}

// Must run after each change of size or of a style that affects the frame, since painting and hit
// testing read the stored client rectangle.
void RecalcClient(Window* w) {
  if (w->isDesktop) {
    w->client = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return;
  }
  RECT in = NonClientInsets(w->style, w->exStyle, HasMenuBar(w));
  if (w->style & WS_VSCROLL) in.right += kScrollBar;
  if (w->style & WS_HSCROLL) in.bottom += kScrollBar;
  LONG width = w->rect.right - w->rect.left;
  LONG height = w->rect.bottom - w->rect.top;
  // The limits keep the client area from turning inside out in small windows. At the minimised
  // size of 160 by 24 with sizing frame and caption, top is 23 and bottom max(23, 20) = 23, so the
  // client height is 0.
  w->client.left = std::min<LONG>(in.left, width);
  w->client.top = std::min<LONG>(in.top, height);
  w->client.right = std::max<LONG>(w->client.left, width - in.right);
  w->client.bottom = std::max<LONG>(w->client.top, height - in.bottom);
}

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = ScreenRect(w);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

// Works in three steps: describe the request in a WINDOWPOS and offer it to the window, apply the
// result under the guard, then settle focus and activation and report what happened.
BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  AssertUnlocked("SetWindowPos");
  WINDOWPOS wp{};
  HWND h = nullptr;
  {
    Guard g;
    Window* w = Get(hWnd);
    if (!w) return FALSE;
    if (w->isDesktop) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    h = w->handle;
    wp.hwnd = h;
    wp.hwndInsertAfter = hWndInsertAfter;
    // Parts the caller left out are filled with current values, so the handler of
    // WM_WINDOWPOSCHANGING sees a complete position.
    wp.x = (uFlags & SWP_NOMOVE) ? w->rect.left : X;
    wp.y = (uFlags & SWP_NOMOVE) ? w->rect.top : Y;
    wp.cx = (uFlags & SWP_NOSIZE) ? w->rect.right - w->rect.left : std::max(cx, 0);
    wp.cy = (uFlags & SWP_NOSIZE) ? w->rect.bottom - w->rect.top : std::max(cy, 0);
    // These two flags are results worked out below, so a caller's own are dropped.
    wp.flags = uFlags & ~(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE);
  }
  if (!(uFlags & SWP_NOSENDCHANGING)) Send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  bool shown = false, hidden = false;
  {
    Guard g;
    // Looked up again because the handler may have destroyed the window. It may also have edited
    // wp, so the flags and position are taken from there and the sizes are limited to zero once
    // more.
    Window* w = Find(h);
    if (!w) return FALSE;
    RECT oldRect = w->rect;
    RECT oldClient = ClientInParent(w);
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    UINT f = wp.flags;
    RECT nr = oldRect;
    if (!(f & SWP_NOMOVE)) {
      nr.left = wp.x;
      nr.top = wp.y;
    }
    LONG width = (f & SWP_NOSIZE) ? oldRect.right - oldRect.left : std::max(wp.cx, 0);
    LONG height = (f & SWP_NOSIZE) ? oldRect.bottom - oldRect.top : std::max(wp.cy, 0);
    nr.right = nr.left + width;
    nr.bottom = nr.top + height;
    bool sized = width != oldRect.right - oldRect.left || height != oldRect.bottom - oldRect.top;
    bool moved = nr.left != oldRect.left || nr.top != oldRect.top;
    hidden = (f & SWP_HIDEWINDOW) && wasVisible;
    // The area left behind is painted again by what lies under it, asked while the window
    // still counts as shown.
    if (!(f & SWP_NOREDRAW) && wasVisible && (sized || moved || hidden)) InvalidateParentArea(w);
    if (hidden) {
      w->style &= ~WS_VISIBLE;
    } else if ((f & SWP_SHOWWINDOW) && !wasVisible) {
      w->style |= WS_VISIBLE;
      shown = true;
    }
    w->rect = nr;
    // A style change can alter the frame at an unchanged size; SWP_FRAMECHANGED is how callers ask
    // for the new client area.
    if (sized || (f & SWP_FRAMECHANGED)) RecalcClient(w);
    if (!(f & SWP_NOZORDER) && w->parent) {
      HWND after = wp.hwndInsertAfter;
      if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      LinkAt(w, w->parent, after);
    }
    RECT newClient = ClientInParent(w);
    // Compares client areas and not window rectangles, because a frame change can shift the client
    // area of a window that didn't move. The default procedure leaves out WM_MOVE or WM_SIZE
    // according to these flags.
    if (newClient.left == oldClient.left && newClient.top == oldClient.top) wp.flags |= SWP_NOCLIENTMOVE;
    if (newClient.right - newClient.left == oldClient.right - oldClient.left &&
        newClient.bottom - newClient.top == oldClient.bottom - oldClient.top)
      wp.flags |= SWP_NOCLIENTSIZE;
    wp.x = nr.left;
    wp.y = nr.top;
    wp.cx = width;
    wp.cy = height;
    if ((w->style & WS_VISIBLE) && !(f & SWP_NOREDRAW) && (sized || moved || shown || (f & SWP_FRAMECHANGED)))
      InvalidateLocked(w, nullptr, true, true, true);
    if (sized && IsTopLevel(w)) SurfaceResized(w);
  }
  // Both calls send messages, so they wait until the guard is released. The window has lost
  // WS_VISIBLE by now, and focus and activation go elsewhere before it is told of the change.
  if (hidden) {
    FocusLeaving(h, true);
    ActivationLeaving(h);
  }
  // Activation is the default: a caller that just wants to move a visible top-level window has to
  // pass SWP_NOACTIVATE.
  if (!(uFlags & SWP_NOACTIVATE) && !hidden && IsWindowVisible(h)) Activate(h);
  Send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI BringWindowToTop(HWND hWnd) {
  // Without SWP_NOACTIVATE, so raising a visible top-level window of the calling thread also
  // activates it.
  return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Reads the state once, then changes the style, the rectangle and the visibility in that order.
// The result tells whether the window was visible before, not whether the call worked.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  AssertUnlocked("ShowWindow");
  HWND h = nullptr;
  bool wasVisible = false, child = false;
  MinMax state{};
  RECT normal{}, current{};
  RECT maxRect{};
  {
    Guard g;
    Window* w = Get(hWnd);
    if (!w || w->isDesktop) return FALSE;
    h = w->handle;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = (w->style & WS_CHILD) != 0;
    state = {(w->style & WS_MINIMIZE) != 0, (w->style & WS_MAXIMIZE) != 0};
    normal = w->normalRect;
    current = w->rect;
    // Maximised: the parent's client area (the work area for top-level windows) with the
    // frame pushed outside it.
    RECT area = IsTopLevel(w) ? WorkArea()
                              : RECT{0, 0, w->parent->client.right - w->parent->client.left,
                                     w->parent->client.bottom - w->parent->client.top};
    RECT in = NonClientInsets(w->style, w->exStyle, false);
    // The top uses in.left, the bare border, and not in.top, which would push the caption off the
    // screen as well. A work area of 1024 by 768 with a 4 pixel frame gives {-4, -4, 1028, 772}.
    maxRect = {area.left - in.left, area.top - in.left, area.right + in.right, area.bottom + in.bottom};
  }
  auto setState = [&](bool minimized, bool maximized) {
    Guard g;
    Window* w = Find(h);
    if (!w) return;
    // The normal rectangle is saved just when the window is neither minimised nor maximised. Going
    // from minimised to maximised thus keeps the original place for a later restore.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = w->rect;
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    if (minimized) w->style |= WS_MINIMIZE;
    if (maximized) w->style |= WS_MAXIMIZE;
  };
  auto show = [&](bool activate) {
    if (!wasVisible) {
      Send(h, WM_SHOWWINDOW, TRUE, 0);
      // Shown without activation; whether to activate is decided separately below, also for a
      // window that was visible already.
      SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (activate && !child) Activate(h);
  };
  switch (nCmdShow) {
    case SW_HIDE:
      if (!wasVisible) return FALSE;
      Send(h, WM_SHOWWINDOW, FALSE, 0);
      SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      if (!state.minimized) {
        // Has to come before Place, which overwrites the rectangle that is saved here as the
        // normal one.
        setState(true, false);
        Place(h, {current.left, current.top, current.left + kMinimizedWidth, current.top + kMinimizedHeight}, 0);
      }
      // Of the four commands, SW_SHOWMINIMIZED alone activates the window.
      show(nCmdShow == SW_SHOWMINIMIZED);
      break;
    case SW_SHOWMAXIMIZED:
      if (!state.maximized) {
        setState(false, true);
        Place(h, maxRect, 0);
      }
      show(true);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
    case SW_SHOWNOACTIVATE:
      // A window in its normal state keeps its rectangle; normal may not hold a useful value then.
      if (state.minimized || state.maximized) {
        setState(false, false);
        Place(h, normal, 0);
      }
      show(nCmdShow != SW_SHOWNOACTIVATE);
      break;
    case SW_SHOW: show(true); break;
    case SW_SHOWNA: show(false); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  Guard g;
  Window* w = Find(hWnd);
  return w && VisibleChain(w) ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hWnd) {
  Guard g;
  Window* w = Find(hWnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hWnd) {
  Guard g;
  Window* w = Find(hWnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w || !lpPoint) return FALSE;
  POINT o = ClientScreenOrigin(w);
  lpPoint->x += o.x;
  lpPoint->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w || !lpPoint) return FALSE;
  POINT o = ClientScreenOrigin(w);
  lpPoint->x -= o.x;
  lpPoint->y -= o.y;
  return TRUE;
}

// A null window stands for the desktop, so its points are screen coordinates. The shift is the
// difference of the client origins: from (110, 70) to (10, 20) adds 100 and 50.
int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  Guard g;
  Window* from = hWndFrom ? Get(hWndFrom) : Desktop();
  Window* to = hWndTo ? Get(hWndTo) : Desktop();
  if (!from || !to) return 0;
  POINT a = ClientScreenOrigin(from);
  POINT b = ClientScreenOrigin(to);
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; lpPoints && i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  // Zero is also a valid result, when both origins coincide. The cleared error code lets callers
  // tell that from a failure.
  SetLastError(ERROR_SUCCESS);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Goes the opposite way to RecalcClient, from the wanted client area to the window, leaving scroll
// bars out. With WS_CAPTION and no menu, {0, 0, 200, 100} becomes {-3, -22, 203, 103}.
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT in = NonClientInsets(dwStyle, dwExStyle, bMenu != FALSE);
  lpRect->left -= in.left;
  lpRect->top -= in.top;
  lpRect->right += in.right;
  lpRect->bottom += in.bottom;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
  return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

HWND WINAPI WindowFromPoint(POINT Point) {
  Guard g;
  Window* hit = nullptr;
  for (Window* t : Desktop()->children) {
    // A disabled top-level window is passed over, so a window further down the list can be hit.
    if (t->messageOnly || !(t->style & WS_VISIBLE) || (t->style & WS_DISABLED)) continue;
    if (Contains(ScreenRect(t), Point)) {
      hit = t;
      break;
    }
  }
  // Goes down one level per round while the point is in the client area. A disabled child ends the
  // descent and its parent is returned, unlike the top-level case above.
  while (hit) {
    POINT co = ClientScreenOrigin(hit);
    RECT client{co.x, co.y, co.x + hit->client.right - hit->client.left, co.y + hit->client.bottom - hit->client.top};
    if (!Contains(client, Point)) break;
    Window* next = nullptr;
    for (Window* c : hit->children) {
      if (!(c->style & WS_VISIBLE) || !Contains(ScreenRect(c), Point)) continue;
      next = c;
      break;
    }
    if (!next || (next->style & WS_DISABLED)) break;
    hit = next;
  }
  return hit ? hit->handle : nullptr;
}

// The point is in the parent's client coordinates, as are the children's rectangles, so no
// conversion is needed. The first child that passes the filters wins; the parent itself is
// returned if none does, and null if the point is outside its client area.
HWND WINAPI ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags) {
  Guard g;
  Window* p = Get(hwnd);
  if (!p) return nullptr;
  RECT client{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  if (!Contains(client, pt)) return nullptr;
  for (Window* c : p->children) {
    if ((flags & CWP_SKIPINVISIBLE) && !(c->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
    if (Contains(c->rect, pt)) return c->handle;
  }
  return p->handle;
}

HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  return ChildWindowFromPointEx(hWndParent, Point, CWP_ALL);
}

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = {xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
  if (!lprcDst || !lprcSrc) return FALSE;
  *lprcDst = *lprcSrc;
  return TRUE;
}

BOOL WINAPI IsRectEmpty(const RECT* lprc) {
  // A missing rectangle counts as empty, and so does an inverted one.
  return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top ? TRUE : FALSE;
}

BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) { return lprc && Contains(*lprc, pt) ? TRUE : FALSE; }

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}

// Negative amounts shrink and may invert the rectangle: {10, 10, 20, 20} by -6 gives {16, 16, 14,
// 14}, which IsRectEmpty reports as empty.
BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left -= dx;
  lprc->right += dx;
  lprc->top -= dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (!lprcDst || !a || !b) return FALSE;
  // Built in a local first, so the destination may be one of the sources. Rectangles that merely
  // touch, such as 0 to 10 and 10 to 20, have no common area and give FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *lprcDst = {0, 0, 0, 0};
    return FALSE;
  }
  *lprcDst = r;
  return TRUE;
}

BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (!lprcDst || !a || !b) return FALSE;
  // An empty rectangle is ignored, since otherwise its position would stretch the result although
  // it covers nothing.
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *lprcDst = {0, 0, 0, 0};
    return FALSE;
  }
  if (ea) {
    *lprcDst = *b;
  } else if (eb) {
    *lprcDst = *a;
  } else {
    *lprcDst = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  // A null on either side gives FALSE, even if both are null, and empty rectangles with different
  // coordinates are not equal.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom ? TRUE
                                                                                                              : FALSE;
}

}  // extern "C"
