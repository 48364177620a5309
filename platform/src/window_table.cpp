// The lock, the window handle table, the desktop window and the per-thread queues.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include "qvwin/thread.h"
#include "win_dialog.h"
#include "win_internal.h"

namespace qvp::win {
namespace {

constexpr size_t kSlots = 0x10000;
constexpr uint16_t kMaxIndex = 0xFFFE;  // 0xFFFF would read as HWND_BROADCAST
constexpr uint16_t kFirstIndex = 2;     // 1 would read as HWND_BOTTOM
constexpr uint16_t kMaxGeneration = 0x7FFF;

// The handle table's slots in pages made as windows first need them (a program holds a few
// hundred windows, not 65536). A page never moves or goes, so a slot's address stays valid.
constexpr size_t kPageSlots = 256;
constexpr size_t kPages = kSlots / kPageSlots;
struct SlotPage {
  std::shared_ptr<Window> windows[kPageSlots];
  uint16_t generations[kPageSlots] = {};
};

struct State {
  std::mutex mu;
  std::atomic<SlotPage*> pages[kPages] = {};  // null until a window takes a slot of the page
  std::deque<uint16_t> freeIndices;  // reused oldest first, so a stale reduced handle rarely hits
  uint32_t nextIndex = kFirstIndex;
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  Window* desktop = nullptr;
  SIZE screen{1024, 768};
  int taskbar = 28;
};

thread_local int t_depth = 0;
thread_local std::vector<std::function<void()>> t_deferred;

void RunDeferred() {
  while (!t_deferred.empty() && t_depth == 0) {
    auto fns = std::move(t_deferred);
    t_deferred.clear();
    for (auto& fn : fns) fn();
  }
}

// Leaked on purpose: windows may outlive static destruction order at exit.
State& St() {
  static State* s = new State;
  return *s;
}

// The page of slot `idx`, or null when no window has had a slot in it.
SlotPage* PageOf(State& s, uint32_t idx) { return s.pages[idx / kPageSlots].load(std::memory_order_acquire); }

// The window in slot `idx` (null when none), for the slots handed out so far.
Window* SlotWindow(State& s, uint32_t idx) {
  SlotPage* page = PageOf(s, idx);
  return page ? page->windows[idx % kPageSlots].get() : nullptr;
}

LRESULT CALLBACK DesktopProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CLOSE || msg == WM_SYSCOMMAND) return 0;
  return DefWindowProcA(h, msg, w, l);
}

void InitDesktopLocked(State& s) {
  auto w = AllocWindow();
  w->isDesktop = true;
  auto cls = std::make_shared<WindowClass>();
  cls->name = "#32769";
  cls->atom = 32769;
  cls->proc = DesktopProc;
  cls->scope = ClassScope::System;
  cls->background = reinterpret_cast<HBRUSH>(COLOR_BACKGROUND + 1);
  w->cls = cls;
  w->proc = DesktopProc;
  w->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  w->rect = {0, 0, s.screen.cx, s.screen.cy};
  w->client = w->rect;
  s.desktop = w.get();
}

State& S() {
  State& s = St();
  if (!s.desktop) {
    // First use: build the desktop under the lock (the lock is taken by the caller or here).
    static std::once_flag once;
    std::call_once(once, [&s] {
      std::lock_guard g(s.mu);
      InitDesktopLocked(s);
    });
  }
  return s;
}

struct QueueHolder {
  std::shared_ptr<Queue> q;
  ~QueueHolder();
};
thread_local QueueHolder t_queue;

// The thread is ending: its windows go away without messages, as on Windows, and threads
// waiting for its answers are released with 0.
void ThreadGone(const std::shared_ptr<Queue>& q) {
  std::vector<std::shared_ptr<Window>> held;
  Guard g;
  State& s = S();
  q->alive = false;
  for (Window* w : WindowsOfThread(q->tid)) held.push_back(Hold(w));
  for (auto& w : held) {
    if (w->dead) continue;
    w->destroying = true;
    if (IsTopLevel(w.get())) SurfaceDropped(w.get());
    FreeWindow(w.get());  // its whole subtree goes with it
  }
  for (auto& m : q->sent) {
    m->done = true;
    if (m->sender) m->sender->cv.notify_all();
  }
  q->sent.clear();
  q->timers.clear();
  q->posted.clear();
  q->input.clear();
  DropThreadHooks(q->tid);
  s.queues.erase(q->tid);
}

QueueHolder::~QueueHolder() {
  if (q) ThreadGone(q);
}

}  // namespace

// ---- Lock ----
Guard::Guard() {
  if (t_depth++ == 0) S().mu.lock();
}
Guard::~Guard() {
  if (--t_depth == 0) {
    S().mu.unlock();
    RunDeferred();
  }
}
Unlocked::Unlocked() : depth_(t_depth) {
  if (depth_ != 1) {
    std::fprintf(stderr, "qvplatform: window call-out with lock depth %d\n", depth_);
    std::abort();
  }
  t_depth = 0;
  S().mu.unlock();
  RunDeferred();
}
Unlocked::~Unlocked() {
  S().mu.lock();
  t_depth = depth_;
}

void Defer(std::function<void()> fn) {
  t_deferred.push_back(std::move(fn));
  RunDeferred();
}

void AssertUnlocked(const char* where) {
  if (t_depth != 0) {
    std::fprintf(stderr, "qvplatform: %s called with the window lock held\n", where);
    std::abort();
  }
}

uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool WaitQueue(Queue& q, uint64_t deadline) {
  if (t_depth != 1) {
    std::fprintf(stderr, "qvplatform: queue wait with lock depth %d\n", t_depth);
    std::abort();
  }
  std::unique_lock<std::mutex> ul(S().mu, std::adopt_lock);
  bool woke = true;
  if (deadline == UINT64_MAX) {
    q.cv.wait(ul);
  } else {
    uint64_t now = SteadyMs();
    if (now >= deadline) {
      woke = false;
    } else {
      woke = q.cv.wait_for(ul, std::chrono::milliseconds(deadline - now)) == std::cv_status::no_timeout;
    }
  }
  ul.release();
  return woke;
}

// ---- Handles ----
Window* Find(HWND h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v == 0 || v > 0xFFFFFFFFu) return nullptr;
  uint16_t idx = static_cast<uint16_t>(v & 0xFFFF);
  uint32_t gen = static_cast<uint32_t>(v >> 16);
  SlotPage* page = PageOf(S(), idx);
  if (!page) return nullptr;
  Window* w = page->windows[idx % kPageSlots].get();
  if (!w || w->dead) return nullptr;
  if (gen != 0 && gen != page->generations[idx % kPageSlots]) return nullptr;
  return w;
}

Window* Get(HWND h) {
  Window* w = Find(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::shared_ptr<Window> Hold(Window* w) {
  if (!w) return nullptr;
  SlotPage* page = PageOf(S(), w->index);
  if (!page) return nullptr;
  auto& slot = page->windows[w->index % kPageSlots];
  return slot.get() == w ? slot : nullptr;
}

std::shared_ptr<Window> AllocWindow() {
  State& s = St();
  uint16_t idx = 0;
  if (s.nextIndex <= kMaxIndex) {
    idx = static_cast<uint16_t>(s.nextIndex++);
  } else if (!s.freeIndices.empty()) {
    idx = s.freeIndices.front();
    s.freeIndices.pop_front();
  } else {
    return nullptr;
  }
  SlotPage* page = PageOf(s, idx);
  if (!page) {
    page = new (std::nothrow) SlotPage;
    if (!page) return nullptr;
    s.pages[idx / kPageSlots].store(page, std::memory_order_release);
  }
  uint16_t& generation = page->generations[idx % kPageSlots];
  const uint16_t gen = static_cast<uint16_t>(generation % kMaxGeneration + 1);
  generation = gen;
  auto w = std::make_shared<Window>();
  w->index = idx;
  w->handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(gen) << 16 | idx);
  page->windows[idx % kPageSlots] = w;
  return w;
}

void FreeWindow(Window* w) {
  State& s = S();
  // Children still attached (made too late to get messages) go with their parent.
  for (Window* c : std::vector<Window*>(w->children)) FreeWindow(c);
  Unlink(w);
  if (w->owner) w->owner = nullptr;
  // Owned windows of a window freed without messages lose their owner.
  for (uint32_t i = kFirstIndex; i < s.nextIndex && i < kSlots; ++i) {
    Window* owned = SlotWindow(s, i);
    if (owned && owned->owner == w) owned->owner = nullptr;
  }
  if (w->cls) --w->cls->windows;
  DropDialogFont(w);
  if (w->queue) {
    PurgeWindow(*w->queue, w->handle);
  }
  w->dead = true;
  w->children.clear();
  uint16_t idx = w->index;
  PageOf(s, idx)->windows[idx % kPageSlots].reset();  // the object lives on while a Hold() has it
  s.freeIndices.push_back(idx);
}

Window* Desktop() { return S().desktop; }

std::vector<HWND> TopLevelWindows() {
  Guard g;
  std::vector<HWND> out;
  for (Window* c : S().desktop->children) {
    if (!c->messageOnly && !c->dead) out.push_back(c->handle);
  }
  return out;
}

std::vector<Window*> WindowsOfThread(DWORD tid) {
  std::vector<Window*> out;
  State& s = S();
  for (uint32_t i = kFirstIndex; i < s.nextIndex && i < kSlots; ++i) {
    Window* w = SlotWindow(s, i);
    if (w && !w->dead && !w->isDesktop && w->tid == tid) out.push_back(w);
  }
  return out;
}

// ---- Tree ----
bool IsTopLevel(const Window* w) { return w && !w->isDesktop && (w->parent == S().desktop || !w->parent); }

Window* TopLevelOf(Window* w) {
  while (w && w->parent && !w->parent->isDesktop) w = w->parent;
  return w;
}

bool IsDescendant(const Window* ancestor, const Window* w) {
  for (const Window* p = w ? w->parent : nullptr; p; p = p->parent) {
    if (p == ancestor) return true;
  }
  return false;
}

bool VisibleChain(const Window* w) {
  for (; w && !w->isDesktop; w = w->parent) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (w->messageOnly) return false;
  }
  return w != nullptr;
}

POINT ScreenOrigin(const Window* w) {
  POINT p{0, 0};
  for (; w && !w->isDesktop; w = w->parent) {
    p.x += w->rect.left;
    p.y += w->rect.top;
    if (w->parent && !w->parent->isDesktop) {
      p.x += w->parent->client.left;
      p.y += w->parent->client.top;
    }
  }
  return p;
}

POINT ClientScreenOrigin(const Window* w) {
  if (w->isDesktop) return {0, 0};
  POINT p = ScreenOrigin(w);
  p.x += w->client.left;
  p.y += w->client.top;
  return p;
}

void Unlink(Window* w) {
  if (!w->parent) return;
  auto& c = w->parent->children;
  c.erase(std::remove(c.begin(), c.end(), w), c.end());
  w->parent = nullptr;
}

void LinkAt(Window* w, Window* parent, HWND after) {
  Unlink(w);
  w->parent = parent;
  auto& c = parent->children;
  if (after == HWND_BOTTOM) {
    c.push_back(w);
    return;
  }
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    // Topmost windows stay above the others among top-level windows.
    auto pos = c.begin();
    if (parent->isDesktop && !(w->exStyle & WS_EX_TOPMOST)) {
      while (pos != c.end() && ((*pos)->exStyle & WS_EX_TOPMOST)) ++pos;
    }
    c.insert(pos, w);
    return;
  }
  Window* a = Find(after);
  auto it = std::find(c.begin(), c.end(), a);
  if (it == c.end()) {
    c.insert(c.begin(), w);
  } else {
    c.insert(it + 1, w);
  }
}

SIZE ScreenSize() { return S().screen; }

RECT WorkArea() {
  State& s = S();
  return {0, 0, s.screen.cx, std::max<LONG>(0, s.screen.cy - s.taskbar)};
}

// ---- Queues ----
DWORD CurrentThreadId() { return GetCurrentThreadId(); }

std::shared_ptr<Queue> CurrentQueuePtr() {
  // The deferred-call list must outlive the queue holder, whose destructor still uses it:
  // thread-local objects go in the reverse order of their construction.
  t_deferred.reserve(1);
  if (!t_queue.q) {
    auto q = std::make_shared<Queue>();
    q->tid = CurrentThreadId();
    Guard g;
    S().queues[q->tid] = q;
    t_queue.q = q;
    EnsureClockListener();
  }
  return t_queue.q;
}

Queue& CurrentQueue() { return *CurrentQueuePtr(); }

std::shared_ptr<Queue> QueueOfThread(DWORD tid) {
  auto& m = S().queues;
  auto it = m.find(tid);
  return it == m.end() ? nullptr : it->second;
}

void WakeAll() {
  Guard g;
  for (auto& [tid, q] : S().queues) q->cv.notify_all();
}

}  // namespace qvp::win

namespace qvp {

void SetScreenSize(int width, int height, int taskbarHeight) {
  using namespace win;
  Guard g;
  State& s = S();
  s.screen = {std::max(1, width), std::max(1, height)};
  s.taskbar = std::max(0, taskbarHeight);
  s.desktop->rect = {0, 0, s.screen.cx, s.screen.cy};
  s.desktop->client = s.desktop->rect;
  SurfaceResized(s.desktop);
}

}  // namespace qvp
