// Timers on the platform clock. A due timer yields one WM_TIMER when its thread's queue has
// nothing else to give; missed periods collapse into that one message and the next period
// counts from when it was generated.
#include <algorithm>
#include <functional>

#include "qvwin/env.h"
#include "qvwin/time.h"
#include "win_internal.h"


namespace qvp::win {
namespace {

// Next id to try for a timer without a window. Ids run from 0x100 to 0x7FFF and then start over;
// SetTimer changes this under the window lock because all threads share it.
UINT_PTR g_nextThreadTimer = 0x100;

// Brings an interval into the Win32 limits, so SetTimer with 0 gets USER_TIMER_MINIMUM (10 ms) and
// can't stay due all the time.
UINT ClampInterval(UINT ms) { return std::clamp<UINT>(ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM); }

bool TimerMatches(const Timer& t, const Filter& f) {
  // Min and max both 0 mean no range; a key-only range such as 0x100 to 0x108 shuts out WM_TIMER
  // (0x113).
  if (f.min || f.max) {
    if (WM_TIMER < f.min || WM_TIMER > f.max) return false;
  }
  if (!f.hwnd) return true;
  if (f.hwnd == reinterpret_cast<HWND>(-1)) return t.hwnd == nullptr;
  Window* want = Find(f.hwnd);
  Window* got = Find(t.hwnd);
  // A timer whose window is no longer found can't match a window filter.
  return want && got && (want == got || IsDescendant(want, got));
}

}  // namespace

uint64_t TickNow() { return GetTickCount64(); }

bool ClockIsFake() { return qvp::CurrentEnv().IsFakeClock(); }

void EnsureClockListener() {
  static std::once_flag once;
  // Registered once per process. Threads asleep until a timer's due time must look again when the
  // clock is moved.
  std::call_once(once, [] { qvp::AddClockListener([] { WakeAll(); }); });
}

uint64_t NextTimerDue(const Queue& q) {
  uint64_t due = UINT64_MAX;
  for (const Timer& t : q.timers) due = std::min(due, t.due);
  return due;
}

bool TakeTimerMessage(Queue& q, const Filter& f, MSG* out) {
  if (q.timers.empty()) return false;
  uint64_t now = TickNow();
  Timer* best = nullptr;
  for (Timer& t : q.timers) {
    // The longest overdue timer wins; on a tie the strict comparison keeps the one earlier in the
    // list.
    if (t.due <= now && TimerMatches(t, f) && (!best || t.due < best->due)) best = &t;
  }
  if (!best) return false;
  MSG m{};
  m.hwnd = best->hwnd;
  m.message = WM_TIMER;
  m.wParam = best->id;
  m.lParam = reinterpret_cast<LPARAM>(best->proc);
  m.time = static_cast<DWORD>(now);
  GetCursorPos(&m.pt);
  // Counted from now, not from the old due time: with interval 100 and due 1000, retrieval at 1350
  // sets 1450. A peek without removal leaves the timer due, so it is found again.
  if (f.remove) best->due = now + best->interval;
  *out = m;
  return true;
}

void KillTimersOf(Queue& q, HWND h) {
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
                 q.timers.end());
}

bool TimerProcValid(const Queue& q, HWND h, UINT_PTR id, TIMERPROC proc) {
  // Timers store the full handle, so a handle reduced to 16 bits is resolved before comparing.
  Window* w = h ? Find(h) : nullptr;
  HWND full = w ? w->handle : h;
  return std::any_of(q.timers.begin(), q.timers.end(),
                     [&](const Timer& t) { return t.hwnd == full && t.id == id && t.proc == proc; });
}

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  Queue& q = CurrentQueue();
  Guard g;
  HWND full = nullptr;
  if (hWnd) {
    Window* w = Get(hWnd);
    if (!w) return 0;
    // The timer goes into the calling thread's queue, so the window must belong to that thread.
    if (w->isDesktop || w->tid != CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    full = w->handle;
  }
  uint64_t due = TickNow() + ClampInterval(uElapse);
  for (Timer& t : q.timers) {
    // Setting a known timer again replaces its interval and callback and restarts its period
    // instead of adding a second one. A thread timer with id 0 always counts as new.
    if (t.hwnd == full && t.id == nIDEvent && (full || nIDEvent)) {
      t.interval = ClampInterval(uElapse);
      t.proc = lpTimerFunc;
      t.due = due;
      return full && nIDEvent == 0 ? 1 : nIDEvent;
    }
  }
  Timer t;
  t.hwnd = full;
  t.interval = ClampInterval(uElapse);
  t.proc = lpTimerFunc;
  t.due = due;
  if (full) {
    t.id = nIDEvent;
  } else {
    // A new thread timer gets an id no other timer of the thread uses.
    do {
      t.id = g_nextThreadTimer++;
      if (g_nextThreadTimer > 0x7FFF) g_nextThreadTimer = 0x100;
    } while (std::any_of(q.timers.begin(), q.timers.end(), [&](const Timer& o) { return !o.hwnd && o.id == t.id; }));
  }
  q.timers.push_back(t);
  return full ? (nIDEvent == 0 ? 1 : nIDEvent) : t.id;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  Queue& q = CurrentQueue();
  Guard g;
  HWND full = nullptr;
  if (hWnd) {
    Window* w = Get(hWnd);
    if (!w) return FALSE;
    full = w->handle;
  }
  // Looks only at the calling thread's timers; one set by another thread counts as not found.
  auto it = std::find_if(q.timers.begin(), q.timers.end(),
                         [&](const Timer& t) { return t.hwnd == full && t.id == uIDEvent; });
  if (it == q.timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  q.timers.erase(it);
  return TRUE;
}

}  // extern "C"
