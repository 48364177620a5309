// Per-thread message queues: posting, retrieval in Win32 order, dispatching and waiting.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "win_internal.h"
#include "x_display.h"

namespace qvp::win {
namespace {

constexpr size_t kMaxPosted = 10000;

bool InRange(UINT msg, const Filter& f) {
  if (f.min == 0 && f.max == 0) return true;
  return msg >= f.min && msg <= f.max;
}

bool WindowMatches(HWND h, const Filter& f) {
  if (!f.hwnd) return true;
  if (f.hwnd == reinterpret_cast<HWND>(-1)) return h == nullptr;
  if (!h) return false;
  Window* want = Find(f.hwnd);
  Window* got = Find(h);
  return want && got && (want == got || IsDescendant(want, got));
}

bool Matches(const MSG& m, const Filter& f) { return InRange(m.message, f) && WindowMatches(m.hwnd, f); }

MSG MakeMsg(HWND h, UINT msg, WPARAM w, LPARAM l) {
  MSG m{};
  m.hwnd = h;
  m.message = msg;
  m.wParam = w;
  m.lParam = l;
  m.time = static_cast<DWORD>(TickNow());
  GetCursorPos(&m.pt);
  return m;
}

// Input goes where Windows sends it when it is retrieved: keys to the focus (else the active
// window), mouse messages to the capture window in its client coordinates. False when no
// window can take the message.
bool RouteInput(Queue& q, MSG* m) {
  if (IsKeyMessage(m->message) && !m->hwnd) {
    Window* t = Find(q.focus);
    if (!t) t = Find(q.active);
    if (!t) return false;
    m->hwnd = t->handle;
  }
  if (IsMouseMessage(m->message)) {
    Window* cap = Find(q.capture);
    if (cap && cap->handle != m->hwnd) {
      POINT o = ClientScreenOrigin(cap);
      m->hwnd = cap->handle;
      m->lParam = MAKELPARAM(m->pt.x - o.x, m->pt.y - o.y);
    }
  }
  return Find(m->hwnd) != nullptr;
}

bool HasWorkLocked(Queue& q) {
  static const Filter all{};
  return !q.sent.empty() || !q.posted.empty() || !q.input.empty() || q.quit || FindPaintWindow(q, all) ||
         NextTimerDue(q) <= TickNow() || qvp::xd::HasPending(q.tid);
}

// Runs the WH_GETMESSAGE hooks on a message about to be returned.
void GetMessageHooks(MSG* m, bool remove) {
  if (!HasHooks(WH_GETMESSAGE)) return;
  RunHooks(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(m));
}

constexpr UINT kMouseLeave = 0x02A3;
constexpr uint32_t kDoubleClickMs = 500;

std::atomic<uint64_t> g_pointerSerial{0};

// The window under screen point `p` within `scope`, as Windows finds it: depth first through
// the children under the point, topmost first (sibling order is z-order), and then the window
// itself, which a window of this thread can decline by answering WM_NCHITTEST with
// HTTRANSPARENT (a tab control outside its tabs); then the sibling below is tried. A disabled
// child keeps the event for the window it is in. Null when nothing here takes it. No lock
// held: the windows answer through their procedures.
HWND SearchPoint(HWND scope, POINT p, bool ask) {
  const DWORD self = CurrentThreadId();
  struct Child {
    HWND h;
    bool disabled;
  };
  std::vector<Child> under;
  bool mine = false;
  {
    Guard g;
    Window* w = Find(scope);
    if (!w) return nullptr;
    mine = w->queue && w->queue->tid == self;
    if (InClient(w, p)) {
      for (Window* c : ChildrenUnder(w, p)) under.push_back({c->handle, (c->style & WS_DISABLED) != 0});
    }
  }
  for (const Child& c : under) {
    if (c.disabled) break;
    if (HWND hit = SearchPoint(c.h, p, true)) return hit;
  }
  if (ask && mine && Send(scope, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == HTTRANSPARENT) return nullptr;
  return IsWindow(scope) ? scope : nullptr;
}

// The window a pointer event at screen point `p` of top-level window `top` goes to; the top
// window shows only its client area on the display, so it is never asked.
HWND PointerTarget(HWND top, POINT p) {
  HWND hit = SearchPoint(top, p, false);
  return hit ? hit : top;
}

// Gives the display's pointer events their target windows, in order, before any is retrieved:
// client coordinates, double clicks for classes that ask for them, and WM_MOUSELEAVE for the
// window the pointer moved off.
void ResolvePointerInput(Queue& q) {
  for (;;) {
    InputMsg raw;
    HWND capture = nullptr;
    {
      Guard g;
      auto it = std::find_if(q.input.begin(), q.input.end(), [](const InputMsg& m) { return m.pointer; });
      if (it == q.input.end()) return;
      raw = *it;
      if (Window* c = Find(q.capture)) capture = c->handle;
    }
    const bool leaving = raw.message == kMouseLeave;
    HWND target = leaving ? nullptr : capture ? capture : PointerTarget(raw.hwnd, raw.pt);
    Guard g;
    auto it = std::find_if(q.input.begin(), q.input.end(), [](const InputMsg& m) { return m.pointer; });
    if (it == q.input.end() || it->serial != raw.serial) continue;  // replaced or dropped meanwhile
    if (leaving) {
      // The pointer left the top-level window: the window it was over hears so.
      target = q.pointer.hover;
      q.pointer.hover = nullptr;
    }
    Window* w = Find(target);
    if (!w) {
      q.input.erase(it);
      continue;
    }
    InputMsg m = raw;
    m.pointer = false;
    m.hwnd = w->handle;
    if (leaving) {
      *it = m;
      continue;
    }
    POINT o = ClientScreenOrigin(w);
    m.lParam = MAKELPARAM(raw.pt.x - o.x, raw.pt.y - o.y);
    PointerState& ps = q.pointer;
    if (m.message == WM_LBUTTONDOWN || m.message == WM_MBUTTONDOWN || m.message == WM_RBUTTONDOWN) {
      // A second press of the button within the double-click time and distance, on the same
      // window, is a double click when its class asks for them.
      const UINT cx = static_cast<UINT>(GetSystemMetrics(SM_CXDOUBLECLK)) / 2;
      const UINT cy = static_cast<UINT>(GetSystemMetrics(SM_CYDOUBLECLK)) / 2;
      const bool twice = ps.button == m.message && ps.target == m.hwnd && raw.stamp - ps.stamp <= kDoubleClickMs &&
                         static_cast<UINT>(std::abs(raw.pt.x - ps.at.x)) <= cx &&
                         static_cast<UINT>(std::abs(raw.pt.y - ps.at.y)) <= cy;
      if (twice && w->cls && (w->cls->style & CS_DBLCLKS)) {
        m.message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
        ps.button = 0;
      } else {
        ps.button = m.message;
        ps.target = m.hwnd;
        ps.stamp = raw.stamp;
        ps.at = raw.pt;
      }
    }
    const HWND left = ps.hover;
    ps.hover = m.hwnd;
    *it = m;
    if (m.message == WM_MOUSEMOVE && left && left != m.hwnd && Find(left)) {
      MSG leave = m;
      leave.hwnd = left;
      leave.message = kMouseLeave;
      leave.wParam = 0;
      leave.lParam = 0;
      q.input.insert(it, InputMsg(leave));
    }
  }
}

}  // namespace

bool PostLocked(Queue& q, const MSG& m) {
  if (!q.alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  if (q.posted.size() >= kMaxPosted) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  q.posted.push_back(m);
  q.cv.notify_all();
  return true;
}

// Events are bounded by their sources (one pending event of a kind per socket or transfer), so
// they need no cap; the cap is for ordinary posts, where a runaway poster must not eat memory.
bool PostEventLocked(Queue& q, const MSG& m, UINT mode) {
  if (!q.alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  for (MSG& waiting : q.posted) {
    if (waiting.hwnd != m.hwnd || waiting.message != m.message || waiting.wParam != m.wParam) continue;
    if (mode == QV_POST_LATEST) {
      waiting.lParam = m.lParam;
      return true;
    }
    if (waiting.lParam == m.lParam) return true;
  }
  q.posted.push_back(m);
  q.cv.notify_all();
  return true;
}

void QueuePointer(Queue& q, HWND top, UINT msg, WPARAM keys, POINT screen, uint32_t stamp) {
  InputMsg m(MakeMsg(top, msg, keys, 0));
  m.pt = screen;
  m.pointer = true;
  m.stamp = stamp;
  m.serial = ++g_pointerSerial;
  // Moves coalesce, as Windows keeps only the latest one.
  if (msg == WM_MOUSEMOVE && !q.input.empty() && q.input.back().pointer && q.input.back().message == WM_MOUSEMOVE &&
      q.input.back().hwnd == top) {
    q.input.back() = m;
  } else {
    q.input.push_back(m);
  }
  q.cv.notify_all();
}

bool PostInput(HWND h, UINT msg, WPARAM w, LPARAM l) {
  MSG m = MakeMsg(nullptr, msg, w, l);
  Guard g;
  std::shared_ptr<Queue> q;
  if (h) {
    Window* win = Get(h);
    if (!win || !win->queue) return false;
    q = win->queue;
    m.hwnd = win->handle;
    if (IsMouseMessage(msg)) {
      POINT o = ClientScreenOrigin(win);
      m.pt = {o.x + static_cast<SHORT>(LOWORD(l)), o.y + static_cast<SHORT>(HIWORD(l))};
      SetCursorPos(m.pt.x, m.pt.y);
    }
  } else {
    // Keys go to the thread of the foreground window and, when retrieved, to its focus.
    Window* fg = Find(GetForegroundWindow());
    q = fg && fg->queue ? fg->queue : CurrentQueuePtr();
  }
  q->input.push_back(m);
  q->cv.notify_all();
  return true;
}

void PurgeWindow(Queue& q, HWND h) {
  auto named = [h](const MSG& m) { return m.hwnd == h; };
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), named), q.posted.end());
  q.input.erase(std::remove_if(q.input.begin(), q.input.end(), named), q.input.end());
  KillTimersOf(q, h);
  for (auto it = q.sent.begin(); it != q.sent.end();) {
    if ((*it)->hwnd == h) {
      (*it)->done = true;
      if ((*it)->sender) (*it)->sender->cv.notify_all();
      it = q.sent.erase(it);
    } else {
      ++it;
    }
  }
  if (q.focus == h) q.focus = nullptr;
  if (q.active == h) q.active = nullptr;
  if (q.capture == h) q.capture = nullptr;
}

bool Retrieve(MSG* out, const Filter& f) {
  Queue& q = CurrentQueue();
  for (;;) {
    HandleSentMessages();
    ResolvePointerInput(q);
    MSG m{};
    bool found = false;
    bool keyHook = false;
    {
      Guard g;
      if (!q.sent.empty()) continue;
      for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (Matches(*it, f)) {
          m = *it;
          if (f.remove) q.posted.erase(it);
          found = true;
          break;
        }
      }
      if (!found) {
        for (auto it = q.input.begin(); it != q.input.end();) {
          MSG routed = *it;
          if (!RouteInput(q, &routed)) {
            it = f.remove ? q.input.erase(it) : it + 1;  // no window takes it: dropped
            continue;
          }
          if (!Matches(routed, f)) {
            ++it;
            continue;
          }
          m = routed;
          if (f.remove) {
            q.input.erase(it);
            NoteKeyMessage(m);
            keyHook = IsKeyMessage(m.message) && m.message != WM_CHAR && m.message != WM_SYSCHAR;
          }
          found = true;
          break;
        }
      }
      if (!found && q.quit && q.posted.empty() && q.input.empty()) {
        m = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
        if (f.remove) q.quit = false;
        found = true;
      }
      if (!found) {
        if (Window* w = FindPaintWindow(q, f)) {
          m = MakeMsg(w->handle, WM_PAINT, 0, 0);
          found = true;
        }
      }
      if (!found) found = TakeTimerMessage(q, f, &m);
      if (!found) return false;
      if (f.remove) ++q.activity;
      q.msgTime = m.time;
      q.msgPos = m.pt;
    }
    // A keyboard hook may swallow the key (a nonzero result): then look again.
    if (keyHook && HasHooks(WH_KEYBOARD) && RunHooks(WH_KEYBOARD, HC_ACTION, m.wParam, m.lParam) != 0) continue;
    GetMessageHooks(&m, f.remove);
    *out = m;
    return true;
  }
}

bool WaitForWork(uint64_t deadline) {
  AssertUnlocked("a message wait");
  qvp::xd::Idle(false);
  Queue& q = CurrentQueue();
  Guard g;
  if (HasWorkLocked(q)) return true;
  uint64_t due = NextTimerDue(q);
  uint64_t wake = deadline;
  if (due != UINT64_MAX && !ClockIsFake()) {
    uint64_t now = TickNow();
    uint64_t at = SteadyMs() + (due > now ? due - now : 0);
    wake = std::min(wake, at);
  }
  WaitQueue(q, wake);
  return deadline == UINT64_MAX || SteadyMs() < deadline || HasWorkLocked(q);
}

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return PostThreadMessageA(CurrentThreadId(), Msg, wParam, lParam);
  if (hWnd == HWND_BROADCAST) {
    for (HWND h : TopLevelWindows()) PostMessageA(h, Msg, wParam, lParam);
    return TRUE;
  }
  MSG m = MakeMsg(hWnd, Msg, wParam, lParam);
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return FALSE;
  if (!w->queue) return TRUE;  // the desktop takes posts and ignores them
  m.hwnd = w->handle;
  return PostLocked(*w->queue, m);
}

BOOL WINAPI QvPostEventMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT mode) {
  MSG m = MakeMsg(hWnd, Msg, wParam, lParam);
  Guard g;
  Window* w = Get(hWnd);
  if (!w) return FALSE;
  if (!w->queue) return TRUE;
  m.hwnd = w->handle;
  return PostEventLocked(*w->queue, m, mode);
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (idThread == CurrentThreadId()) CurrentQueue();
  MSG m = MakeMsg(nullptr, Msg, wParam, lParam);
  Guard g;
  auto q = QueueOfThread(idThread);
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostLocked(*q, m);
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !IsWindow(hWnd)) return -1;
  Filter f{hWnd, wMsgFilterMin, wMsgFilterMax, true};
  for (;;) {
    if (Retrieve(lpMsg, f)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    RunDueScripts();
    if (Retrieve(lpMsg, f)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    WaitForWork(UINT64_MAX);
  }
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Filter f{hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0};
  if (Retrieve(lpMsg, f)) return TRUE;
  RunDueScripts();
  if (Retrieve(lpMsg, f)) return TRUE;
  qvp::xd::Idle(true);
  return FALSE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  AssertUnlocked("DispatchMessage");
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    {
      Guard g;
      // Only a TIMERPROC of a live timer is called, never an arbitrary address.
      if (!TimerProcValid(CurrentQueue(), lpMsg->hwnd, lpMsg->wParam, proc)) return 0;
    }
    proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, static_cast<DWORD>(TickNow()));
    return 0;
  }
  if (!lpMsg->hwnd) return 0;
  WNDPROC proc = nullptr;
  HWND full = nullptr;
  std::shared_ptr<Window> keep;
  {
    Guard g;
    Window* w = Get(lpMsg->hwnd);
    if (!w) return 0;
    if (!w->isDesktop && w->tid != CurrentThreadId()) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return 0;
    }
    proc = w->proc;
    full = w->handle;
    keep = Hold(w);
  }
  uint32_t serial = keep->paintSerial;
  LRESULT r = CallProc(proc, full, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  if (lpMsg->message == WM_PAINT) {
    // A procedure that neither painted nor validated must not get WM_PAINT for ever.
    Guard g;
    if (Window* w = Find(full); w && w->paintSerial == serial) ValidateLocked(w);
  }
  return r;
}

void WINAPI PostQuitMessage(int nExitCode) {
  Queue& q = CurrentQueue();
  Guard g;
  q.quit = true;
  q.quitCode = nExitCode;
  q.cv.notify_all();
}

BOOL WINAPI WaitMessage(void) {
  {
    Queue& q = CurrentQueue();
    Guard g;
    if (HasWorkLocked(q)) return TRUE;
  }
  RunDueScripts();
  while (!WaitForWork(UINT64_MAX)) {
  }
  return TRUE;
}

LONG WINAPI GetMessageTime(void) { return static_cast<LONG>(CurrentQueue().msgTime); }

DWORD WINAPI GetMessagePos(void) {
  Queue& q = CurrentQueue();
  return static_cast<DWORD>(MAKELONG(q.msgPos.x, q.msgPos.y));
}

LPARAM WINAPI GetMessageExtraInfo(void) { return 0; }

DWORD WINAPI GetQueueStatus(UINT flags) {
  Queue& q = CurrentQueue();
  Guard g;
  static const Filter all{};
  DWORD s = 0;
  if (!q.sent.empty()) s |= QS_SENDMESSAGE;
  if (!q.posted.empty() || q.quit) s |= QS_POSTMESSAGE;
  for (const MSG& m : q.input) {
    if (IsKeyMessage(m.message)) s |= QS_KEY;
    if (m.message == WM_MOUSEMOVE) s |= QS_MOUSEMOVE;
    if (IsMouseMessage(m.message) && m.message != WM_MOUSEMOVE) s |= QS_MOUSEBUTTON;
  }
  if (FindPaintWindow(q, all)) s |= QS_PAINT;
  if (NextTimerDue(q) <= TickNow()) s |= QS_TIMER;
  s &= flags;
  return MAKELONG(s, s);
}

BOOL WINAPI SetMessageQueue(int) {
  CurrentQueue();
  return TRUE;
}

}  // extern "C"
