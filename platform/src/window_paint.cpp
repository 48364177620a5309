// Update regions, WM_PAINT, and the device contexts of windows, which the GDI layer makes
// on the drawing surface of each top-level window (gdi_bridge.h).
//
// An update region is kept as its bounding rectangle. Invalidating a window also
// invalidates its children unless it has WS_CLIPCHILDREN (RDW_ALLCHILDREN / RDW_NOCHILDREN
// decide explicitly), and WM_PAINT goes to parents before their children, so a child paints
// over what its parent drew on the shared surface; a WS_CLIPCHILDREN window's DCs leave its
// shown children out, so they keep their pixels without a repaint. Regions passed to RedrawWindow are
// ignored (the rectangle, or the whole client area, counts).
#include <algorithm>
#include <vector>

#include "gdi_bridge.h"
#include "win_internal.h"
#include "x_display.h"

namespace qvp::win {
namespace {

// Records what each window still has to repaint and turns that record into WM_PAINT messages and
// clipped device contexts. RedrawWindow and its wrappers grow or clear the update rectangle and
// the erase, frame and internal-paint marks under the lock; the window then becomes due through
// FindPaintWindow or is painted at once by PaintNow. BeginPaint takes the marks, clears them and
// hands out a DC that PlaceFor has laid out on the top-level surface, and EndPaint releases it.
// Messages go out after the local Guard scopes close, so windows are looked up again by handle
// afterwards.
bool g_desktopSurface = false;

RECT ClientBox(const Window* w) { return {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top}; }

// Right and bottom are exclusive, so rectangles that merely touch do not overlap: {0,0,10,10} and
// {10,0,20,10} give the all-zero rectangle.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right <= r.left || r.bottom <= r.top) return {0, 0, 0, 0};
  return r;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Offset(RECT r, LONG dx, LONG dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// A frame or internal-paint mark is enough by itself, so WM_PAINT can arrive with an empty update
// rectangle.
bool NeedsPaint(const Window* w) { return w->hasUpdate || w->internalPaint || w->ncPaint; }

bool PaintFilter(const Window* w, const Filter& f) {
  // Both limits zero means no message filter; otherwise WM_PAINT (0x000F) has to lie inside the
  // range, so 0x0100 to 0x01FF holds it back.
  if (f.min || f.max) {
    if (WM_PAINT < f.min || WM_PAINT > f.max) return false;
  }
  if (!f.hwnd) return true;
  // The handle -1 asks for thread messages, which belong to no window.
  if (f.hwnd == reinterpret_cast<HWND>(-1)) return false;
  Window* want = Find(f.hwnd);
  return want && (want == w || IsDescendant(want, w));
}

// Walks the tree parent first. A hidden window ends the search of its whole subtree, while one of
// another thread is still descended into, as its children may belong to `tid`.
Window* FindPaint(Window* w, DWORD tid, const Filter& f) {
  if (!(w->style & WS_VISIBLE) || w->messageOnly) return nullptr;
  if (w->tid == tid && NeedsPaint(w) && PaintFilter(w, f)) return w;
  for (Window* c : w->children) {
    if (Window* r = FindPaint(c, tid, f)) return r;
  }
  return nullptr;
}

bool ChildrenFor(const Window* w, UINT flags) {
  if (flags & RDW_ALLCHILDREN) return true;
  if (flags & RDW_NOCHILDREN) return false;
  return !(w->style & WS_CLIPCHILDREN);
}

void ValidateTree(Window* w, const RECT* rc, UINT flags, bool children) {
  if (flags & RDW_VALIDATE) {
    bool all = !rc;
    // A single rectangle cannot have a piece cut out, so the update goes only when `rc` covers all
    // of it. With an update of {10,10,50,50}, validating {0,0,30,30} changes nothing and
    // {0,0,60,60} clears it.
    if (rc && w->hasUpdate) {
      RECT inter = Intersect(*rc, w->update);
      all = inter.left == w->update.left && inter.top == w->update.top && inter.right == w->update.right &&
            inter.bottom == w->update.bottom;
    }
    if (all) {
      w->hasUpdate = false;
      w->update = {0, 0, 0, 0};
      w->erase = false;
      ++w->paintSerial;
    }
  }
  if (flags & RDW_NOERASE) w->erase = false;
  if (flags & RDW_NOFRAME) w->ncPaint = false;
  if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
  if (!children) return;
  for (Window* c : w->children) {
    // The child's client box in this window's client coordinates; `rc` is then shifted the
    // opposite way for the recursion.
    RECT cr = Offset(ClientBox(c), c->rect.left + c->client.left, c->rect.top + c->client.top);
    if (rc && Empty(Intersect(cr, *rc))) continue;
    RECT local = rc ? Offset(*rc, -(c->rect.left + c->client.left), -(c->rect.top + c->client.top)) : RECT{};
    ValidateTree(c, rc ? &local : nullptr, flags, true);
  }
}

// Where a DC of the window draws: the top-level surface, the origin and the clip in surface
// coordinates. `clip` (optional) is in the drawing area's coordinates.
struct DcPlace {
  HWND top = nullptr;
  POINT origin{};
  RECT clip{};
  std::vector<RECT> exclude;  // the shown children of a WS_CLIPCHILDREN window
  bool desktop = false;
};

DcPlace PlaceFor(Window* w, bool client, const RECT* clip) {
  DcPlace p;
  Window* top = w->isDesktop ? w : TopLevelOf(w);
  p.top = top->handle;
  p.desktop = top->isDesktop;
  POINT topOrigin = ScreenOrigin(top);
  POINT wo = ScreenOrigin(w);
  // Surface coordinates are relative to the top-level window's outer corner. With that window at
  // (100,50) and its client area at offset (4,23), a child at (10,20) has screen origin (114,93)
  // and so lands at (14,43).
  LONG ox = wo.x - topOrigin.x, oy = wo.y - topOrigin.y;
  RECT area = client ? Offset(ClientBox(w), ox + w->client.left, oy + w->client.top)
                     : RECT{ox, oy, ox + (w->rect.right - w->rect.left), oy + (w->rect.bottom - w->rect.top)};
  p.origin = {area.left, area.top};
  RECT c = area;
  // Each ancestor's client area cuts the clip, since they all share one surface and a child could
  // otherwise draw over its parent's frame or beyond.
  for (Window* a = w->parent; a && a != top->parent && !w->isDesktop; a = a->parent) {
    if (a->isDesktop) break;
    POINT ao = ScreenOrigin(a);
    c = Intersect(c, Offset(ClientBox(a), ao.x - topOrigin.x + a->client.left, ao.y - topOrigin.y + a->client.top));
  }
  if (clip) c = Intersect(c, Offset(*clip, area.left, area.top));
  // A hidden window still gets a DC, but with an empty clip.
  if (!w->isDesktop && !VisibleChain(w)) c = {0, 0, 0, 0};
  p.clip = c;
  // Its children paint their own part of the shared surface, which the window's paint keeps off.
  if ((w->style & WS_CLIPCHILDREN) && !w->isDesktop) {
    const LONG cx = ox + w->client.left, cy = oy + w->client.top;
    for (const Window* k : w->children) {
      if (!(k->style & WS_VISIBLE) || k->messageOnly) continue;
      RECT kr = Intersect(Offset(k->rect, cx, cy), c);
      if (!Empty(kr)) p.exclude.push_back(kr);
    }
  }
  return p;
}

void EnsureDesktopSurface() {
  Guard g;
  if (g_desktopSurface) return;
  // Set before the call, because SurfaceResized ignores the desktop while this flag is false.
  g_desktopSurface = true;
  SurfaceResized(Desktop());
}

HDC MakeDc(HWND hwnd, bool client, const RECT* clip) {
  if (!hwnd) {
    EnsureDesktopSurface();
    Guard g;
    hwnd = Desktop()->handle;
  }
  DcPlace p;
  {
    Guard g;
    Window* w = Get(hwnd);
    if (!w) return nullptr;
    p = PlaceFor(w, client, clip);
  }
  // Called with this function's Guard closed: the resize is deferred until the lock is free, and
  // the surface has to exist before the DC is made on it.
  if (p.desktop) EnsureDesktopSurface();
  return qvp::GdiCreateWindowDC(p.top, p.origin, p.clip, p.exclude.data(), p.exclude.size());
}

}  // namespace

// Takes no lock itself, and the pointer returned is good only while the caller holds one.
Window* FindPaintWindow(const Queue& q, const Filter& f) {
  for (Window* t : Desktop()->children) {
    if (Window* w = FindPaint(t, q.tid, f)) return w;
  }
  return nullptr;
}

// Adds `rc`, in client coordinates and cut to the client box, to the pending update; null means
// the whole client area. {0,0,10,10} followed by {40,40,50,50} leaves {0,0,50,50}. An erase
// request sticks: a later call without `erase` does not withdraw it.
void InvalidateLocked(Window* w, const RECT* rc, bool erase, bool children, bool frame) {
  RECT box = ClientBox(w);
  RECT r = rc ? Intersect(*rc, box) : box;
  if (!Empty(r)) {
    w->update = w->hasUpdate ? RECT{std::min(w->update.left, r.left), std::min(w->update.top, r.top),
                                    std::max(w->update.right, r.right), std::max(w->update.bottom, r.bottom)}
                             : r;
    w->hasUpdate = true;
    if (erase) w->erase = true;
  }
  if (frame && !w->isDesktop) {
    RECT in = NonClientInsets(w->style, w->exStyle, false);
    if (in.left || in.top || w->client.left || w->client.top) w->ncPaint = true;
  }
  if (!children) return;
  // The area in this window's client coordinates, handed to each child it overlaps.
  RECT area = rc ? *rc : box;
  for (Window* c : w->children) {
    // Overlap is tested against the child's whole window, frame included. For an area {0,0,50,50}
    // and a child at {40,40,90,90} with client offset (2,2), `cr` is {-40,-40,10,10} and
    // `inClient` {-42,-42,8,8}, which the recursion cuts to {0,0,8,8}.
    RECT cr = Offset(area, -c->rect.left, -c->rect.top);
    RECT whole{0, 0, c->rect.right - c->rect.left, c->rect.bottom - c->rect.top};
    if (Empty(Intersect(cr, whole))) continue;
    RECT inClient = Offset(cr, -c->client.left, -c->client.top);
    InvalidateLocked(c, &inClient, erase, true, true);
  }
}

// Repaints what lies under a child, overlapping siblings included. It has to run while the window
// is still linked and has WS_VISIBLE, or it does nothing.
void InvalidateParentArea(Window* w) {
  if (!w->parent || w->parent->isDesktop || !(w->style & WS_VISIBLE)) return;
  InvalidateLocked(w->parent, &w->rect, true, true, false);
}

void ValidateLocked(Window* w) {
  w->hasUpdate = false;
  w->update = {0, 0, 0, 0};
  w->erase = false;
  w->internalPaint = false;
  w->ncPaint = false;
  // Lets PaintNow see that the window was validated while its WM_PAINT was being handled.
  ++w->paintSerial;
}

void SurfaceResized(Window* w) {
  if (w->isDesktop && !g_desktopSurface) return;
  HWND h = w->handle;
  int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  // Captures plain values instead of the Window pointer, as the call runs once the lock is free
  // and the window may be gone by then.
  Defer([h, width, height] {
    qvp::GdiResizeSurface(h, width, height);
  });
}

void SurfaceDropped(Window* w) {
  HWND h = w->handle;
  Defer([h] {
    qvp::xd::Forget(h);
    qvp::GdiDropSurface(h);
  });
}

// Paints the window if it is due and belongs to the calling thread, then its children even when it
// was not due itself.
void PaintNow(HWND h, bool children) {
  bool paint = false;
  uint32_t serial = 0;
  {
    Guard g;
    Window* w = Find(h);
    if (!w || !VisibleChain(w)) return;
    paint = w->tid == CurrentThreadId() && NeedsPaint(w);
    serial = w->paintSerial;
  }
  if (paint) {
    Send(h, WM_PAINT, 0, 0);
    Guard g;
    // An unchanged serial means the handler never validated the window, so it is done here;
    // otherwise it would stay due forever. A changed serial leaves alone whatever was invalidated
    // after BeginPaint.
    if (Window* w = Find(h); w && w->paintSerial == serial) ValidateLocked(w);
  }
  if (!children) return;
  std::vector<HWND> kids;
  {
    Guard g;
    Window* w = Find(h);
    if (!w) return;
    // Handles are copied because a child's WM_PAINT may destroy or reorder windows; PaintNow skips
    // those that no longer exist.
    for (Window* c : w->children) kids.push_back(c->handle);
  }
  for (HWND c : kids) PaintNow(c, true);
}

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, void*, UINT flags) {
  HWND h = nullptr;
  bool children = false;
  {
    Guard g;
    Window* w = hWnd ? Get(hWnd) : Desktop();
    if (!w) return FALSE;
    h = w->handle;
    children = ChildrenFor(w, flags);
    if (flags & RDW_INVALIDATE) {
      InvalidateLocked(w, lprcUpdate, (flags & RDW_ERASE) != 0, children, (flags & RDW_FRAME) != 0);
    }
    if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
    // Runs after the invalidation, so a call with both kinds of flags validates the combined
    // result.
    if (flags & (RDW_VALIDATE | RDW_NOERASE | RDW_NOFRAME | RDW_NOINTERNALPAINT)) {
      ValidateTree(w, lprcUpdate, flags, children);
    }
  }
  // Depends on RDW_NOCHILDREN alone: children of a WS_CLIPCHILDREN window are not invalidated by
  // default, but any already due are painted.
  if (flags & RDW_UPDATENOW) PaintNow(h, !(flags & RDW_NOCHILDREN));
  return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  if (!hWnd) {
    // Every window of the screen.
    std::vector<HWND> tops;
    {
      Guard g;
      for (Window* t : Desktop()->children) tops.push_back(t->handle);
    }
    for (HWND t : tops) RedrawWindow(t, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    return TRUE;
  }
  return RedrawWindow(hWnd, lpRect, nullptr, RDW_INVALIDATE | (bErase ? RDW_ERASE : 0));
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
  if (!hWnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return RedrawWindow(hWnd, lpRect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  PaintNow(hWnd, true);
  return TRUE;
}

// Reports the pending update without validating it, so the window stays due for WM_PAINT.
BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
  bool has = false, erase = false;
  {
    Guard g;
    Window* w = Get(hWnd);
    if (!w) return FALSE;
    has = w->hasUpdate;
    erase = w->erase;
    if (lpRect) *lpRect = has ? w->update : RECT{0, 0, 0, 0};
  }
  if (has && erase && bErase) {
    HDC dc = GetDC(hWnd);
    // A nonzero answer means the background was erased, and BeginPaint then does not ask again.
    // After zero the mark stays.
    if (Send(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0)) {
      Guard g;
      if (Window* w = Find(hWnd)) w->erase = false;
    }
    if (dc) ReleaseDC(hWnd, dc);
  }
  return has ? TRUE : FALSE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (!lpPaint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *lpPaint = PAINTSTRUCT{};
  HWND h = nullptr;
  bool nc = false, erase = false;
  RECT paint{};
  {
    Guard g;
    Window* w = Get(hWnd);
    if (!w) return nullptr;
    h = w->handle;
    nc = w->ncPaint;
    erase = w->erase;
    paint = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
    // Cleared before any message goes out, so that whatever the frame and erase handlers
    // invalidate survives for the next WM_PAINT.
    ValidateLocked(w);
  }
  if (nc) Send(h, WM_NCPAINT, 1, 0);
  // The clip is the old update rectangle; with nothing pending it is empty.
  HDC dc = MakeDc(h, true, &paint);
  lpPaint->hdc = dc;
  lpPaint->rcPaint = paint;
  lpPaint->fErase = FALSE;
  // fErase is TRUE when the handler returned zero, which leaves the erasing to the caller.
  if (erase) lpPaint->fErase = Send(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

// Only releases the DC; the validation already happened in BeginPaint.
BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
  if (lpPaint && lpPaint->hdc) qvp::GdiReleaseWindowDC(lpPaint->hdc);
  return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) { return MakeDc(hWnd, true, nullptr); }

HDC WINAPI GetWindowDC(HWND hWnd) { return MakeDc(hWnd, false, nullptr); }

int WINAPI ReleaseDC(HWND, HDC hDC) {
  if (!hDC) return 0;
  qvp::GdiReleaseWindowDC(hDC);
  return 1;
}

}  // extern "C"
