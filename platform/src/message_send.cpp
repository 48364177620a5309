// Sending messages: a direct call on the window's own thread; across threads a queued send
// that the owner handles in its next look at its queue, while the sender, waiting, handles
// what is sent to its own windows.
#include <algorithm>

#include "win_internal.h"

namespace qvp::win {
namespace {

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

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    for (HWND h : TopLevelWindows()) Send(h, Msg, wParam, lParam);
    return 0;
  }
  return Send(hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                                   DWORD_PTR* lpdwResult) {
  AssertUnlocked("SendMessageTimeout");
  if (hWnd == HWND_BROADCAST) {
    for (HWND h : TopLevelWindows()) SendMessageTimeoutA(h, Msg, wParam, lParam, fuFlags, uTimeout, nullptr);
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
    for (HWND h : TopLevelWindows()) SendNotifyMessageA(h, Msg, wParam, lParam);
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

}  // extern "C"
