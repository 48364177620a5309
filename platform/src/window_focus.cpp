// Enabling, keyboard focus, activation, the foreground window and mouse capture. Focus,
// activation and capture belong to the thread's queue, as on Windows; the foreground window
// is the active window of whichever thread activated last.
#include "win_internal.h"
#include "x_display.h"

namespace qvp::win {
namespace {

// Moves focus, activation and capture between windows and sends the messages that report it. Each
// change follows one pattern: check the window and update the queue under the guard, release the
// guard, then send. Handlers may change the same state again, so SetFocus reads it anew after
// sending. SetFocus activates the top-level window first, and the default answer to WM_ACTIVATE
// calls SetFocus back, so both return early when nothing would change. Stored handles are looked
// up again when read, which makes a window that is gone count as null.
HWND g_foreground = nullptr;

// Filters a stored handle whose window may have been destroyed since. Call it with the guard held.
HWND Live(HWND h) {
  Window* w = Find(h);
  return w ? w->handle : nullptr;
}

// True for the root itself as well as its descendants, and false if either handle no longer has a
// window.
bool InSubtree(HWND root, HWND h) {
  Window* r = Find(root);
  Window* w = Find(h);
  return r && w && (r == w || IsDescendant(r, w));
}

// A top-level window of the calling thread to activate instead of `leaving`.
HWND Successor(Window* leaving) {
  // The candidate must be visible, enabled, not being destroyed and of the same thread. The owner
  // is tried first, so closing a dialog returns to the window that owns it; null means nothing
  // suitable is left.
  auto usable = [&](Window* c) {
    return c && c != leaving && !c->destroying && !c->dead && !c->messageOnly && (c->style & WS_VISIBLE) &&
           !(c->style & WS_DISABLED) && c->tid == leaving->tid;
  };
  if (usable(leaving->owner)) return leaving->owner->handle;
  for (Window* c : Desktop()->children) {
    if (usable(c)) return c->handle;
  }
  return nullptr;
}

}  // namespace

// Takes focus and capture away from a window and its descendants, for instance when SetWindowPos
// hides it. Both facts are recorded before either is acted on, because ReleaseCapture sends a
// message whose handler could move the focus. Without a usable parent, or with toParent false, the
// focus is cleared.
void FocusLeaving(HWND h, bool toParent) {
  Queue& q = CurrentQueue();
  bool focusInside = false, captureInside = false;
  HWND parent = nullptr;
  {
    Guard g;
    Window* w = Find(h);
    if (!w || w->tid != q.tid) return;
    focusInside = InSubtree(h, q.focus);
    captureInside = InSubtree(h, q.capture);
    if ((w->style & WS_CHILD) && w->parent && !w->parent->isDesktop && !w->parent->destroying)
      parent = w->parent->handle;
  }
  if (captureInside) ReleaseCapture();
  if (focusInside) SetFocus(toParent ? parent : nullptr);
}

void ActivationLeaving(HWND h) {
  Queue& q = CurrentQueue();
  HWND next = nullptr;
  {
    Guard g;
    Window* w = Find(h);
    // Nothing happens unless the window is the calling thread's active one, so hiding a background
    // window leaves activation alone.
    if (!w || w->tid != q.tid || !IsTopLevel(w) || Live(q.active) != w->handle) return;
    next = Successor(w);
  }
  SetActiveWindow(next);
}

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  AssertUnlocked("EnableWindow");
  HWND h = nullptr;
  bool wasDisabled = false, mine = false;
  {
    Guard g;
    Window* w = Get(hWnd);
    if (!w) return FALSE;
    h = w->handle;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // No change means no repaint and no WM_ENABLE. The result is the former disabled state:
    // enabling an enabled window gives FALSE, disabling a disabled one TRUE.
    if (bEnable ? !wasDisabled : wasDisabled) return wasDisabled ? TRUE : FALSE;
    if (bEnable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
    }
    // Focus and capture below are read from the calling thread's queue, so they concern just that
    // thread's windows.
    mine = w->tid == CurrentThreadId();
    // The window repaints in its new state; its children with it, as its paint covers them on
    // the shared surface (a dialog re-enabled when a modal one over it closes keeps its controls).
    if (w->style & WS_VISIBLE) InvalidateLocked(w, nullptr, true, true, true);
  }
  if (!bEnable && mine) {
    // A disabled window loses the focus and the capture.
    if (GetFocus() == h) SetFocus(nullptr);
    if (GetCapture() == h) ReleaseCapture();
  }
  Send(h, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  Guard g;
  Window* w = Find(hWnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Returns the window that had the focus, or null if there was none, the window was refused or a
// hook objected. A null argument clears the focus and leaves activation as it is.
HWND WINAPI SetFocus(HWND hWnd) {
  AssertUnlocked("SetFocus");
  Queue& q = CurrentQueue();
  HWND h = nullptr, old = nullptr, top = nullptr;
  {
    Guard g;
    old = Live(q.focus);
    if (hWnd) {
      Window* w = Get(hWnd);
      if (!w) return nullptr;
      if (w->isDesktop || w->tid != q.tid) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      h = w->handle;
      top = TopLevelOf(w)->handle;
    }
    if (old == h) return old;
  }
  // A non-zero hook result cancels the change before any state has been touched.
  if (HasHooks(WH_CBT) &&
      RunHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(h), reinterpret_cast<LPARAM>(old)))
    return nullptr;
  if (top) {
    bool activeAlready = false;
    {
      Guard g;
      activeAlready = Live(q.active) == top;
    }
    if (!activeAlready) SetActiveWindow(top);
  }
  {
    Guard g;
    // Activation may have moved the focus already, as default handling of WM_ACTIVATE focuses the
    // top-level window. If that was the target, the nested call has sent the messages and this one
    // stops.
    old = Live(q.focus);
    if (old == h) return old;
    q.focus = h;
  }
  if (old) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  // The WM_KILLFOCUS handler may have moved the focus on or destroyed the window, and then
  // WM_SETFOCUS would be untrue.
  bool still = false;
  {
    Guard g;
    still = h && Live(q.focus) == h;
  }
  if (still) Send(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND WINAPI GetFocus(void) {
  Queue& q = CurrentQueue();
  Guard g;
  return Live(q.focus);
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
  AssertUnlocked("SetActiveWindow");
  Queue& q = CurrentQueue();
  HWND h = nullptr, old = nullptr;
  bool oldMin = false, newMin = false;
  {
    Guard g;
    old = Live(q.active);
    if (hWnd) {
      Window* w = Get(hWnd);
      if (!w) return nullptr;
      // A child stands for its top-level window.
      w = TopLevelOf(w);
      if (w->isDesktop || w->tid != q.tid) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      h = w->handle;
      newMin = (w->style & WS_MINIMIZE) != 0;
    }
    if (old == h) return old;
    if (Window* o = Find(old)) oldMin = (o->style & WS_MINIMIZE) != 0;
  }
  if (h && HasHooks(WH_CBT)) {
    CBTACTIVATESTRUCT cbt{FALSE, old};
    if (RunHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(h), reinterpret_cast<LPARAM>(&cbt))) return nullptr;
  }
  bool focusInOld = false;
  {
    Guard g;
    // Set before the messages go out, so handlers that call GetActiveWindow already see the new
    // window.
    q.active = h;
    if (h) {
      g_foreground = h;
      Window* w = Find(h);
      if (w && w->parent && !w->messageOnly) LinkAt(w, w->parent, HWND_TOP);
    }
    focusInOld = old && InSubtree(old, q.focus);
  }
  if (old) {
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, oldMin), reinterpret_cast<LPARAM>(h));
  }
  if (h) {
    Send(h, WM_NCACTIVATE, TRUE, 0);
    Send(h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, newMin), reinterpret_cast<LPARAM>(old));
  } else if (focusInOld) {
    SetFocus(nullptr);
  }
  return old;
}

HWND WINAPI GetActiveWindow(void) {
  Queue& q = CurrentQueue();
  Guard g;
  return Live(q.active);
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  HWND top = GetAncestor(hWnd, GA_ROOT);
  if (!top) return FALSE;
  DWORD tid = GetWindowThreadProcessId(top, nullptr);
  if (tid == CurrentThreadId()) {
    SetActiveWindow(top);
    // Needed beside SetActiveWindow, which returns early without raising a window that is already
    // active.
    BringWindowToTop(top);
  }
  qvp::xd::BringToFront(top);
  Guard g;
  // A window of another thread becomes the foreground window here, but that thread's own active
  // window is not changed.
  g_foreground = top;
  return TRUE;
}

HWND WINAPI GetForegroundWindow(void) {
  Guard g;
  return Live(g_foreground);
}

HWND WINAPI SetCapture(HWND hWnd) {
  AssertUnlocked("SetCapture");
  Queue& q = CurrentQueue();
  HWND h = nullptr, old = nullptr;
  {
    Guard g;
    Window* w = Get(hWnd);
    if (!w) return nullptr;
    h = w->handle;
    old = Live(q.capture);
    q.capture = h;
  }
  // Taking the capture again for the same window sends no notice.
  if (old && old != h) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
  return old;
}

BOOL WINAPI ReleaseCapture(void) {
  AssertUnlocked("ReleaseCapture");
  Queue& q = CurrentQueue();
  HWND old = nullptr;
  {
    Guard g;
    old = Live(q.capture);
    // Cleared before the notice is sent, so a handler that calls ReleaseCapture again finds
    // nothing to release and the calls end.
    q.capture = nullptr;
  }
  if (old) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  Queue& q = CurrentQueue();
  Guard g;
  return Live(q.capture);
}

}  // extern "C"
