// Per-thread message queues: posting, sending within and across threads, retrieval in
// Win32 order, dispatching and waiting.
#include <algorithm>

#include "win_internal.h"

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

// Handles the oldest sent message of the calling thread; the lock is held once.
void HandleOneSentLocked(Queue& q) {
  auto m = q.sent.front();
  q.sent.pop_front();
  m->started = true;
  q.handling.push_back(m);
  WNDPROC proc = nullptr;
  HWND full = nullptr;
  if (Window* w = Find(m->hwnd)) {
    proc = w->proc;
    full = w->handle;
  }
  LRESULT r = 0;
  if (proc) {
    auto keep = Hold(Find(full));
    Unlocked u;
    r = CallProc(proc, full, m->msg, m->wParam, m->lParam);
  }
  q.handling.pop_back();
  ++q.activity;
  if (!m->done) {
    m->result = r;
    m->done = true;
  }
  if (m->sender) m->sender->cv.notify_all();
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
         NextTimerDue(q) <= TickNow();
}

// Sends to another thread's window and waits; handles messages sent to this thread meanwhile
// unless SMTO_BLOCK. False on time-out or when the other thread is gone.
bool SendAcross(const std::shared_ptr<Queue>& target, HWND h, UINT msg, WPARAM w, LPARAM l, UINT flags,
                uint64_t timeoutMs, LRESULT* result) {
  auto me = CurrentQueuePtr();
  auto m = std::make_shared<SentMessage>();
  m->hwnd = h;
  m->msg = msg;
  m->wParam = w;
  m->lParam = l;
  m->sender = me;
  Guard g;
  *result = 0;
  if (!target->alive) return false;
  target->sent.push_back(m);
  target->cv.notify_all();
  uint64_t deadline = timeoutMs ? SteadyMs() + timeoutMs : UINT64_MAX;
  while (!m->done) {
    if (!(flags & SMTO_BLOCK) && !me->sent.empty()) {
      HandleOneSentLocked(*me);
      continue;
    }
    if (!WaitQueue(*me, deadline) && !m->done) {
      if (!m->started) {
        auto& s = target->sent;
        s.erase(std::remove(s.begin(), s.end(), m), s.end());
      }
      m->sender = nullptr;  // the receiver no longer reports to us
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
  }
  *result = m->result;
  return true;
}

// Resolves a send target: the procedure to call here, or the queue of another thread.
struct Target {
  bool ok = false;
  HWND full = nullptr;
  WNDPROC proc = nullptr;
  std::shared_ptr<Queue> other;
  std::shared_ptr<Window> keep;
};

Target Resolve(HWND h) {
  Target t;
  Guard g;
  Window* w = Get(h);
  if (!w) return t;
  t.ok = true;
  t.full = w->handle;
  t.keep = Hold(w);
  if (w->isDesktop || w->tid == CurrentThreadId()) {
    t.proc = w->proc;
  } else {
    t.other = w->queue;
  }
  return t;
}

std::vector<HWND> TopLevelHandles() {
  Guard g;
  std::vector<HWND> out;
  for (Window* c : Desktop()->children) out.push_back(c->handle);
  return out;
}

// Runs the WH_GETMESSAGE hooks on a message about to be returned.
void GetMessageHooks(MSG* m, bool remove) {
  if (!HasHooks(WH_GETMESSAGE)) return;
  RunHooks(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(m));
}

}  // namespace

LRESULT CallProc(WNDPROC proc, HWND h, UINT msg, WPARAM w, LPARAM l) {
  AssertUnlocked("a window procedure");
  return proc ? proc(h, msg, w, l) : 0;
}

LRESULT Send(HWND h, UINT msg, WPARAM w, LPARAM l) {
  AssertUnlocked("SendMessage");
  Target t = Resolve(h);
  if (!t.ok) return 0;
  if (!t.other) return CallProc(t.proc, t.full, msg, w, l);
  LRESULT r = 0;
  SendAcross(t.other, t.full, msg, w, l, 0, 0, &r);
  return r;
}

int HandleSentMessages() {
  AssertUnlocked("message retrieval");
  Queue& q = CurrentQueue();
  int n = 0;
  Guard g;
  while (!q.sent.empty()) {
    HandleOneSentLocked(q);
    ++n;
  }
  return n;
}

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
    for (HWND h : TopLevelHandles()) PostMessageA(h, Msg, wParam, lParam);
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

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    for (HWND h : TopLevelHandles()) Send(h, Msg, wParam, lParam);
    return 0;
  }
  return Send(hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                                   DWORD_PTR* lpdwResult) {
  AssertUnlocked("SendMessageTimeout");
  if (hWnd == HWND_BROADCAST) {
    for (HWND h : TopLevelHandles()) SendMessageTimeoutA(h, Msg, wParam, lParam, fuFlags, uTimeout, nullptr);
    if (lpdwResult) *lpdwResult = 0;
    return TRUE;
  }
  Target t = Resolve(hWnd);
  if (!t.ok) return 0;
  LRESULT r = 0;
  if (!t.other) {
    r = CallProc(t.proc, t.full, Msg, wParam, lParam);
  } else if (!SendAcross(t.other, t.full, Msg, wParam, lParam, fuFlags, uTimeout ? uTimeout : 1, &r)) {
    if (GetLastError() != ERROR_TIMEOUT) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    if (lpdwResult) *lpdwResult = 0;
    return 0;
  }
  if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
  return TRUE;
}

BOOL WINAPI SendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  AssertUnlocked("SendNotifyMessage");
  if (hWnd == HWND_BROADCAST) {
    for (HWND h : TopLevelHandles()) SendNotifyMessageA(h, Msg, wParam, lParam);
    return TRUE;
  }
  Target t = Resolve(hWnd);
  if (!t.ok) return FALSE;
  if (!t.other) {
    CallProc(t.proc, t.full, Msg, wParam, lParam);
    return TRUE;
  }
  auto m = std::make_shared<SentMessage>();
  m->hwnd = t.full;
  m->msg = Msg;
  m->wParam = wParam;
  m->lParam = lParam;
  Guard g;
  if (!t.other->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  t.other->sent.push_back(m);
  t.other->cv.notify_all();
  return TRUE;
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
  return Retrieve(lpMsg, f) ? TRUE : FALSE;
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

BOOL WINAPI InSendMessage(void) {
  Queue& q = CurrentQueue();
  Guard g;
  return q.handling.empty() ? FALSE : TRUE;
}

DWORD WINAPI InSendMessageEx(LPVOID) {
  Queue& q = CurrentQueue();
  Guard g;
  if (q.handling.empty()) return ISMEX_NOSEND;
  auto& m = q.handling.back();
  DWORD r = m->sender ? ISMEX_SEND : ISMEX_NOTIFY;
  if (m->done) r |= ISMEX_REPLIED;
  return r;
}

BOOL WINAPI ReplyMessage(LRESULT lResult) {
  Queue& q = CurrentQueue();
  Guard g;
  if (q.handling.empty() || q.handling.back()->done) return FALSE;
  auto& m = q.handling.back();
  m->result = lResult;
  m->done = true;
  if (m->sender) m->sender->cv.notify_all();
  return TRUE;
}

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
