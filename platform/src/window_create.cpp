// Creating and destroying windows, with the messages Win32 sends on the way.
#include <unistd.h>

#include <algorithm>

#include "win_create.h"
#include "win_internal.h"

namespace qvp::win {
namespace {

// Creates windows and tears them down, sending the messages of each stage in order. State is read
// and changed under the Guard, but messages and hooks run with it released, so a handler may
// destroy the window; the code therefore carries handles, not pointers, and looks the window up
// again after each stage. Creation links a hidden window into the tree first and shows it last.
// Destruction marks the whole subtree, then sends WM_DESTROY from parent to child and WM_NCDESTROY
// from child to parent. The counter below spreads default window positions and is used under the
// lock.
int g_cascade = 0;

// Where a window asked for with CW_USEDEFAULT goes: overlapped windows cascade from
// (24, 24) in steps of 24 and take three quarters of the screen; others get 0.
void ResolveDefaults(bool overlapped, int& x, int& y, int& cx, int& cy) {
  SIZE scr = ScreenSize();
  // When x is the default, whatever y holds is ignored and both are set.
  if (x == CW_USEDEFAULT) {
    if (overlapped) {
      // The first window goes to 24 and the tenth to 240 (24 + 24 * 9); the eleventh starts again
      // at 24.
      x = y = 24 + 24 * (g_cascade++ % 10);
    } else {
      x = y = 0;
    }
  } else if (y == CW_USEDEFAULT) {
    y = 0;
  }
  if (cx == CW_USEDEFAULT) {
    if (overlapped) {
      // On a 1920 by 1080 screen this gives 1440 by 810.
      cx = scr.cx * 3 / 4;
      cy = scr.cy * 3 / 4;
    } else {
      cx = cy = 0;
    }
  } else if (cy == CW_USEDEFAULT) {
    cy = 0;
  }
  cx = std::max(cx, 0);
  cy = std::max(cy, 0);
}

// Tells each ancestor in turn, always naming the original window h and its id. For a button in a
// child panel in a frame, the panel hears first, then the frame. The climb ends at a window that
// is not a child or has WS_EX_NOPARENTNOTIFY.
void NotifyParents(HWND h, UINT event) {
  HWND child = h;
  for (;;) {
    HWND parent = nullptr;
    LONG_PTR id = 0;
    {
      Guard g;
      Window* c = Find(child);
      if (!c || !(c->style & WS_CHILD) || (c->exStyle & WS_EX_NOPARENTNOTIFY) || !c->parent || c->parent->isDesktop)
        return;
      parent = c->parent->handle;
      Window* orig = Find(h);
      id = orig ? orig->id : 0;
    }
    Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(event, static_cast<WORD>(id)), reinterpret_cast<LPARAM>(h));
    child = parent;
  }
}

void SendDestroy(HWND h) {
  Send(h, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    Guard g;
    Window* w = Find(h);
    if (!w) return;
    // Collected after WM_DESTROY, so children that the handler removed are left out and ones it
    // added are included.
    for (Window* c : w->children) kids.push_back(c->handle);
  }
  for (HWND c : kids) SendDestroy(c);
}

void FinalDestroy(HWND h) {
  std::vector<HWND> kids;
  {
    Guard g;
    Window* w = Find(h);
    if (!w) return;
    for (Window* c : w->children) kids.push_back(c->handle);
  }
  // Children go first, so a parent still exists when its children get WM_NCDESTROY.
  for (HWND c : kids) FinalDestroy(c);
  Send(h, WM_NCDESTROY, 0, 0);
  Guard g;
  Window* w = Find(h);
  if (!w) return;
  if (IsTopLevel(w)) SurfaceDropped(w);
  FreeWindow(w);  // with any child made during WM_NCDESTROY, which gets no messages
}

// Call with the lock held. Once marked, DestroyWindow on any window of the subtree returns TRUE
// without starting a second sequence.
void MarkDestroying(Window* w) {
  w->destroying = true;
  for (Window* c : w->children) MarkDestroying(c);
}

}  // namespace

HWND CreateWindowInternal(const CreateRequest& req) {
  AssertUnlocked("CreateWindowEx");
  CREATESTRUCTA cs{};
  DWORD style = req.style;
  DWORD exStyle = req.exStyle;
  HWND h = nullptr;
  {
    Guard g;
    Window* parent = nullptr;
    bool messageOnly = req.parent == HWND_MESSAGE;
    if (req.parent && !messageOnly) {
      parent = Get(req.parent);
      if (!parent) return nullptr;
    }
    // A child needs a real parent window; HWND_MESSAGE does not count as one.
    if ((style & WS_CHILD) && !parent) {
      SetLastError(req.parent && !messageOnly ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    auto cls = FindClass(req.className, req.instance);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    auto queue = CurrentQueuePtr();
    auto w = AllocWindow();
    if (!w) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    bool child = (style & WS_CHILD) != 0;
    bool overlapped = !(style & (WS_CHILD | WS_POPUP));
    // With neither WS_CHILD nor WS_POPUP the window is overlapped, and it gets a caption even if
    // none was asked for.
    if (overlapped) {
      style |= WS_CLIPSIBLINGS | WS_CAPTION;
      exStyle |= WS_EX_WINDOWEDGE;
    }
    int x = req.x, y = req.y, cx = req.cx, cy = req.cy;
    ResolveDefaults(overlapped, x, y, cx, cy);
    w->cls = cls;
    // UnregisterClassA refuses to remove the class while this count is above zero.
    ++cls->windows;
    w->queue = queue;
    w->tid = queue->tid;
    // The window stays hidden through the creation messages; ShowWindow at the end makes it
    // visible if that was asked for.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = req.instance;
    w->proc = cls->proc;
    w->id = reinterpret_cast<LONG_PTR>(req.menu);
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    w->messageOnly = messageOnly;
    // For a window that is not a child, the given parent becomes its owner, raised to top level: a
    // popup created with a button as parent belongs to the frame around that button.
    w->owner = (!child && parent) ? TopLevelOf(parent) : nullptr;
    w->rect = {x, y, x + cx, y + cy};
    w->normalRect = w->rect;
    LinkAt(w.get(), child ? parent : Desktop(), child ? HWND_BOTTOM : HWND_TOP);
    RecalcClient(w.get());
    // Runs under the lock, with the window linked but before its first message, so it must not
    // send messages or create windows.
    if (req.preCreate) req.preCreate(w.get());
    h = w->handle;
    cs.lpCreateParams = req.param;
    cs.hInstance = req.instance;
    cs.hMenu = req.menu;
    cs.hwndParent = req.parent;
    cs.cx = cx;
    cs.cy = cy;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style | (req.style & WS_VISIBLE));
    cs.lpszName = req.name;
    cs.lpszClass = req.className;
    cs.dwExStyle = exStyle;
  }
  if (HasHooks(WH_CBT)) {
    CBT_CREATEWNDA cbt{&cs, (style & WS_CHILD) ? HWND_BOTTOM : HWND_TOP};
    // A nonzero hook result cancels the creation. The window has received no message yet, so it is
    // freed without any.
    if (RunHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(h), reinterpret_cast<LPARAM>(&cbt))) {
      Guard g;
      if (Window* w = Find(h)) FreeWindow(w);
      return nullptr;
    }
  }
  // A refusal here leads to WM_NCDESTROY but no WM_DESTROY, since WM_CREATE was never sent.
  if (!Send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    FinalDestroy(h);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;
  // After WM_CREATE a failure takes the full DestroyWindow path, with WM_DESTROY included.
  if (Send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;
  LPARAM size = 0, pos = 0;
  {
    Guard g;
    Window* w = Find(h);
    if (!w) return nullptr;
    size = MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top);
    // WM_MOVE carries the client origin: a window at 100 whose client area starts 4 in reports
    // 104.
    pos = MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top);
    if (IsTopLevel(w)) SurfaceResized(w);
  }
  Send(h, WM_SIZE, SIZE_RESTORED, size);
  Send(h, WM_MOVE, 0, pos);
  NotifyParents(h, WM_CREATE);
  if (!IsWindow(h)) return nullptr;
  if (req.style & WS_VISIBLE) {
    // If both styles are set, maximised wins over minimised.
    int cmd = (req.style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (req.style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
    ShowWindow(h, cmd);
  }
  return IsWindow(h) ? h : nullptr;
}

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
  CreateRequest req;
  req.exStyle = dwExStyle;
  req.className = lpClassName;
  req.name = lpWindowName;
  req.style = dwStyle;
  req.x = X;
  req.y = Y;
  req.cx = nWidth;
  req.cy = nHeight;
  req.parent = hWndParent;
  req.menu = hMenu;
  req.instance = hInstance;
  req.param = lpParam;
  return CreateWindowInternal(req);
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  AssertUnlocked("DestroyWindow");
  HWND h = nullptr;
  std::vector<HWND> owned;
  {
    Guard g;
    Window* w = Get(hWnd);
    if (!w) return FALSE;
    // Only the thread that created a window may destroy it.
    if (w->isDesktop || w->tid != CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->destroying) return TRUE;
    h = w->handle;
  }
  // A veto comes before anything has changed, so the window carries on as it was.
  if (HasHooks(WH_CBT) && RunHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(h), 0)) return FALSE;
  {
    Guard g;
    Window* w = Find(h);
    if (!w || w->destroying) return TRUE;
    if (IsTopLevel(w)) {
      for (Window* o : Desktop()->children) {
        // Owned windows of other threads are left out, as DestroyWindow would refuse them here.
        // Handles are collected first because each destruction changes the desktop's child list.
        if (o->owner == w && !o->destroying && o->tid == w->tid) owned.push_back(o->handle);
      }
    }
  }
  for (HWND o : owned) DestroyWindow(o);
  NotifyParents(h, WM_DESTROY);
  bool visible = false;
  {
    Guard g;
    Window* w = Find(h);
    if (!w || w->destroying) return TRUE;
    visible = (w->style & WS_VISIBLE) != 0;
  }
  if (visible) {
    // Hiding comes before the marking, and its messages may destroy the window, hence the new
    // lookup below.
    SetWindowPos(h, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  {
    Guard g;
    Window* w = Find(h);
    if (!w || w->destroying) return TRUE;
    MarkDestroying(w);
  }
  // Focus, activation and capture leave the subtree before the messages go out.
  FocusLeaving(h, false);
  ActivationLeaving(h);
  SendDestroy(h);
  FinalDestroy(h);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  Guard g;
  return Find(hWnd) ? TRUE : FALSE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return 0;
  // The process id is optional, and is left untouched when the handle is bad.
  if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(getpid());
  return w->tid;
}

BOOL WINAPI IsWindowUnicode(HWND) { return FALSE; }

}  // extern "C"
