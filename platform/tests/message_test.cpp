// Message queues: retrieval order, filters, posting limits, sending across threads, timers
// on the fake clock, hooks and the keyboard.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <tuple>
#include <vector>

#include "qvwin/error.h"
#include "qvwin/thread.h"
#include "win_test_support.h"

using namespace wintest;

namespace {

class Messages : public WinTest {};

constexpr uint64_t kStart = 1'700'000'000'000;  // some fixed instant for the fake clock

// Waits (really) until the calling thread has a message sent to it waiting.
void AwaitSentMessage() {
  while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) std::this_thread::yield();
}

TEST_F(Messages, RetrievalFollowsTheWin32Order) {
  env_.SetFakeClock(kStart);
  HWND h = Top("", WS_POPUP | WS_VISIBLE);
  qvtest::PumpUntilIdle();
  SetTimer(h, 7, 100, nullptr);
  env_.AdvanceClock(100);
  InvalidateRect(h, nullptr, FALSE);
  PostQuitMessage(3);
  qvtest::PressKey('A');
  PostMessageA(h, WM_USER + 1, 0, 0);
  PostMessageA(h, WM_USER + 2, 0, 0);
  std::thread sender([h] { SendMessageA(h, WM_USER + 9, 0, 0); });
  AwaitSentMessage();

  Log().clear();
  std::vector<UINT> got;
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(m.message);
    DispatchMessageA(&m);
  }
  sender.join();
  // The sent message was handled inside the first look, before anything was returned.
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front().msg, static_cast<UINT>(WM_USER + 9));
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_KEYDOWN, WM_KEYUP, WM_QUIT, WM_PAINT, WM_TIMER}));
}

TEST_F(Messages, PeekFiltersByWindowRangeAndRemoval) {
  HWND top = Top("", WS_POPUP);
  HWND c = Child(top, 1);
  HWND other = Top("", WS_POPUP);
  PostMessageA(other, WM_USER, 1, 0);
  PostMessageA(c, WM_USER + 5, 2, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_USER + 6, 3, 0);
  MSG m;
  // The window filter takes the window's children too.
  ASSERT_TRUE(PeekMessageA(&m, top, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 2u);
  ASSERT_TRUE(PeekMessageA(&m, top, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, c);
  EXPECT_FALSE(PeekMessageA(&m, top, 0, 0, PM_REMOVE));
  // (HWND)-1: thread messages only; a range skips what is outside it.
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 6));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER + 1, WM_USER + 9, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(m.hwnd, other);
  EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(0x7777), 0, 0), -1);
}

TEST_F(Messages, PostingFailsForUnknownThreadsAndFullQueues) {
  EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0u, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  HWND h = Top("", WS_POPUP);
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageA(h, WM_USER, 0, 0)) << i;
  EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  DestroyWindow(h);
  // Messages for a destroyed window are gone with it.
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Events a window waits on get through a queue that ordinary posts have filled, and a source
// that keeps telling the same thing holds one place.
TEST_F(Messages, EventsGetThroughAFullQueueAndHoldOnePlace) {
  HWND h = Top("", WS_POPUP);
  while (PostMessageA(h, WM_USER, 0, 0)) {
  }
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  const LPARAM ready = 1, closed = 32;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(QvPostEventMessage(h, WM_USER + 1, 7, ready, QV_POST_ONCE));
  EXPECT_TRUE(QvPostEventMessage(h, WM_USER + 1, 8, ready, QV_POST_ONCE));  // another socket
  for (LPARAM bytes : {100, 200, 300}) EXPECT_TRUE(QvPostEventMessage(h, WM_USER + 2, 0, bytes, QV_POST_LATEST));
  EXPECT_TRUE(QvPostEventMessage(h, WM_USER + 1, 7, closed, QV_POST_ONCE));
  EXPECT_TRUE(QvPostEventMessage(h, WM_USER + 2, 1, 0, QV_POST_LATEST));  // the end, after the count
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> events;
  MSG m;
  int ordinary = 0;
  while (PeekMessageA(&m, h, 0, 0, PM_REMOVE)) {
    if (m.message == WM_USER) ++ordinary;
    else events.emplace_back(m.message, m.wParam, m.lParam);
  }
  EXPECT_EQ(ordinary, 10000);
  const std::vector<std::tuple<UINT, WPARAM, LPARAM>> expected = {
      {WM_USER + 1, 7, ready}, {WM_USER + 1, 8, ready}, {WM_USER + 2, 0, 300}, {WM_USER + 1, 7, closed},
      {WM_USER + 2, 1, 0}};
  EXPECT_EQ(events, expected);
  // Once taken, the same event is told again.
  EXPECT_TRUE(QvPostEventMessage(h, WM_USER + 1, 7, ready, QV_POST_ONCE));
  EXPECT_TRUE(PeekMessageA(&m, h, WM_USER + 1, WM_USER + 1, PM_REMOVE));
  DestroyWindow(h);
  EXPECT_FALSE(QvPostEventMessage(h, WM_USER + 1, 7, ready, QV_POST_ONCE));
}

std::atomic<bool> g_inSend{false};

LRESULT CALLBACK DoublerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) {
    g_inSend = InSendMessage() != FALSE;
    return static_cast<LRESULT>(w * 2);
  }
  if (m == WM_USER + 1) {
    ReplyMessage(5);  // the sender has its answer; what follows is ignored
    return 99;
  }
  return DefWindowProcA(h, m, w, l);
}

// A thread that owns one window. Pump: runs a GetMessage loop until WM_QUIT. Block: never
// looks at its queue until released. ExitOnSend: ends as soon as a message is sent to it,
// without answering.
enum class Mode { Pump, Block, ExitOnSend };

class OwnerThread {
 public:
  OwnerThread(WNDPROC proc, Mode mode) {
    std::promise<std::pair<HWND, DWORD>> ready;
    auto f = ready.get_future();
    thread_ = std::thread([&ready, proc, mode, this] {
      HWND h = CreateWindowExA(0, "QvTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
      ready.set_value({h, GetCurrentThreadId()});
      if (mode == Mode::Block) {
        release_.get_future().wait();
      } else if (mode == Mode::ExitOnSend) {
        AwaitSentMessage();
      } else {
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
      }
    });
    auto r = f.get();
    hwnd = r.first;
    tid = r.second;
  }
  ~OwnerThread() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    PostThreadMessageA(tid, WM_QUIT, 0, 0);
    if (!released_) {
      released_ = true;
      release_.set_value();
    }
    thread_.join();
  }
  HWND hwnd = nullptr;
  DWORD tid = 0;

 private:
  std::thread thread_;
  std::promise<void> release_;
  bool released_ = false;
};

TEST_F(Messages, SendToAnotherThreadWaitsForItsLoop) {
  OwnerThread owner(DoublerProc, Mode::Pump);
  g_inSend = false;
  EXPECT_EQ(SendMessageA(owner.hwnd, WM_USER, 21, 0), 42);
  EXPECT_TRUE(g_inSend);
  EXPECT_EQ(SendMessageA(owner.hwnd, WM_USER + 1, 0, 0), 5);
  DWORD_PTR r = 0;
  EXPECT_TRUE(SendMessageTimeoutA(owner.hwnd, WM_USER, 4, 0, SMTO_NORMAL, 60000, &r));
  EXPECT_EQ(r, 8u);
  // The window's own thread calls its procedure directly: not "in a send".
  g_inSend = true;
  DoublerProc(owner.hwnd, WM_USER, 1, 0);
  EXPECT_FALSE(g_inSend);
  owner.Stop();
  EXPECT_FALSE(IsWindow(owner.hwnd));  // the thread's windows went with it
}

HWND g_peer = nullptr;

LRESULT CALLBACK AsksPeerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) return SendMessageA(g_peer, WM_USER + 1, 0, 0) + 1;
  if (m == WM_USER + 1) return 41;
  return DefWindowProcA(h, m, w, l);
}

TEST_F(Messages, MutualSendsAreHandledWhileWaiting) {
  // Our window asks the peer's window; the peer's thread is itself waiting for our answer.
  HWND mine = Top("", WS_POPUP);
  SetWindowLongPtrA(mine, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AsksPeerProc));
  DWORD me = GetCurrentThreadId();
  std::promise<HWND> peerWindow;
  LRESULT peerResult = 0;
  std::thread peer([&] {
    HWND p = CreateWindowExA(0, "QvTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrA(p, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AsksPeerProc));
    peerWindow.set_value(p);
    peerResult = SendMessageA(mine, WM_USER, 0, 0);  // waits for us...
    PostThreadMessageA(me, WM_USER + 50, 0, 0);
  });
  g_peer = peerWindow.get_future().get();
  // ...while we handle its request, which sends back to it: it answers from inside its wait.
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0 && m.message != WM_USER + 50) DispatchMessageA(&m);
  peer.join();
  EXPECT_EQ(peerResult, 42);
}

TEST_F(Messages, TimeoutsNotificationsAndVanishingThreads) {
  OwnerThread blocked(DoublerProc, Mode::Block);
  DWORD_PTR r = 123;
  SetLastError(0);
  EXPECT_FALSE(SendMessageTimeoutA(blocked.hwnd, WM_USER, 1, 0, SMTO_NORMAL, 20, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(r, 0u);
  EXPECT_TRUE(SendNotifyMessageA(blocked.hwnd, WM_USER, 1, 0));  // returns at once

  // A sender waiting on a thread that ends without answering gets 0.
  OwnerThread leaving(DoublerProc, Mode::ExitOnSend);
  EXPECT_EQ(SendMessageA(leaving.hwnd, WM_USER, 3, 0), 0);
  leaving.Stop();
  EXPECT_FALSE(IsWindow(leaving.hwnd));
}

std::vector<std::pair<UINT_PTR, uint64_t>> g_ticks;

LRESULT CALLBACK TimerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER) {
    g_ticks.push_back({w, qvp::NowMs() - kStart});
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

TEST_F(Messages, TimersFireInOrderAsTheFakeClockAdvances) {
  env_.SetFakeClock(kStart);
  HWND h = Top("", WS_POPUP);
  SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TimerProc));
  g_ticks.clear();
  EXPECT_EQ(SetTimer(h, 1, 100, nullptr), 1u);
  EXPECT_EQ(SetTimer(h, 2, 250, nullptr), 2u);
  for (int i = 0; i < 12; ++i) qvtest::AdvanceClock(50);
  std::vector<std::pair<UINT_PTR, uint64_t>> want = {{1, 100}, {1, 200}, {2, 250}, {1, 300}, {1, 400},
                                                       {1, 500}, {2, 500}, {1, 600}};
  EXPECT_EQ(g_ticks, want);

  // Missed periods give one message each; the next period counts from then.
  g_ticks.clear();
  qvtest::AdvanceClock(1000);  // now 1600
  EXPECT_EQ(g_ticks, (std::vector<std::pair<UINT_PTR, uint64_t>>{{1, 1600}, {2, 1600}}));
  g_ticks.clear();
  qvtest::AdvanceClock(100);
  EXPECT_EQ(g_ticks, (std::vector<std::pair<UINT_PTR, uint64_t>>{{1, 1700}}));

  // The same id replaces the timer; KillTimer stops it.
  g_ticks.clear();
  EXPECT_EQ(SetTimer(h, 1, 1000, nullptr), 1u);
  EXPECT_TRUE(KillTimer(h, 2));
  EXPECT_FALSE(KillTimer(h, 2));
  qvtest::AdvanceClock(999);
  EXPECT_TRUE(g_ticks.empty());
  qvtest::AdvanceClock(1);
  EXPECT_EQ(g_ticks.size(), 1u);
}

std::vector<UINT_PTR> g_procTicks;
void CALLBACK CountTick(HWND, UINT msg, UINT_PTR id, DWORD) {
  if (msg == WM_TIMER) g_procTicks.push_back(id);
}

TEST_F(Messages, ThreadTimersGetTheirOwnIdsAndTimerProcs) {
  env_.SetFakeClock(kStart);
  g_procTicks.clear();
  UINT_PTR a = SetTimer(nullptr, 0, 10, CountTick);
  UINT_PTR b = SetTimer(nullptr, 0, 10, CountTick);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(SetTimer(nullptr, a, 20, CountTick), a);  // an existing id is replaced
  qvtest::AdvanceClock(10);
  EXPECT_EQ(g_procTicks, (std::vector<UINT_PTR>{b}));
  qvtest::AdvanceClock(10);
  EXPECT_EQ(g_procTicks, (std::vector<UINT_PTR>{b, a, b}));
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
  // A forged WM_TIMER with a procedure address calls nothing.
  MSG forged{nullptr, WM_TIMER, 5, reinterpret_cast<LPARAM>(CountTick), 0, {0, 0}};
  DispatchMessageA(&forged);
  EXPECT_EQ(g_procTicks.size(), 3u);
}

TEST_F(Messages, AWaitingThreadWakesWhenTheFakeClockMoves) {
  env_.SetFakeClock(kStart);
  std::promise<DWORD> ready;
  std::promise<UINT> got;
  std::thread t([&] {
    SetTimer(nullptr, 0, 100, nullptr);
    ready.set_value(GetCurrentThreadId());
    MSG m;
    GetMessageA(&m, nullptr, 0, 0);
    got.set_value(m.message);
  });
  DWORD tid = ready.get_future().get();
  auto f = got.get_future();
  env_.AdvanceClock(100);
  bool woke = f.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!woke) PostThreadMessageA(tid, WM_QUIT, 0, 0);
  t.join();
  ASSERT_TRUE(woke);
  EXPECT_EQ(f.get(), static_cast<UINT>(WM_TIMER));
}

// The tab-order hook of the suite: Tab moves the focus along a table of windows (skipping
// disabled or hidden ones, no wrap) and is swallowed; anything else goes on.
std::vector<HWND> g_tabTable;
HHOOK g_tabHook = nullptr;
LRESULT CALLBACK TabOrderHook(int code, WPARAM vk, LPARAM data) {
  bool down = !(data & 0x80000000);
  if (code >= 0 && vk == VK_TAB && down && GetKeyState(VK_TAB) < 0) {
    auto it = std::find(g_tabTable.begin(), g_tabTable.end(), GetFocus());
    if (it != g_tabTable.end()) {
      bool back = GetKeyState(VK_SHIFT) < 0;
      long i = it - g_tabTable.begin();
      for (i += back ? -1 : 1; i >= 0 && i < static_cast<long>(g_tabTable.size()); i += back ? -1 : 1) {
        HWND c = g_tabTable[static_cast<size_t>(i)];
        if (IsWindowEnabled(c) && IsWindowVisible(c)) {
          SetFocus(c);
          return 1;
        }
      }
    }
  }
  return CallNextHookEx(g_tabHook, code, vk, data);
}

TEST_F(Messages, AProcessWideKeyboardHookCanSwallowKeys) {
  HWND top = Top("", WS_POPUP | WS_VISIBLE);
  HWND a = Child(top, 1), b = Child(top, 2), c = Child(top, 3);
  EnableWindow(b, FALSE);
  g_tabTable = {a, b, c};
  g_tabHook = SetWindowsHookExA(WH_KEYBOARD, TabOrderHook, nullptr, 0);
  ASSERT_NE(g_tabHook, nullptr);
  SetFocus(a);
  qvtest::PumpUntilIdle();
  Log().clear();
  qvtest::PressKey(VK_TAB);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), c);
  qvtest::PressKey(VK_TAB);  // the end of the table: the key goes on to the window
  qvtest::PressKey(VK_TAB, true);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), a);
  std::vector<WPARAM> keys;
  for (const Seen& s : Log()) {
    if (s.msg == WM_KEYDOWN) keys.push_back(s.wParam);
  }
  EXPECT_EQ(keys, (std::vector<WPARAM>{VK_TAB, VK_SHIFT}));  // only the key passed on, and Shift
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_TRUE(UnhookWindowsHookEx(g_tabHook));
  EXPECT_FALSE(UnhookWindowsHookEx(g_tabHook));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
  EXPECT_EQ(SetWindowsHookExA(WH_JOURNALRECORD, TabOrderHook, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_FILTER));
}

std::vector<std::string> g_hookOrder;
HHOOK g_first = nullptr, g_second = nullptr;

TEST_F(Messages, HookChainsRunThreadHooksFirstAndNewestFirst) {
  g_hookOrder.clear();
  g_first = SetWindowsHookExA(
      WH_GETMESSAGE,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        g_hookOrder.push_back("global");
        reinterpret_cast<MSG*>(l)->wParam += 1000;  // a WH_GETMESSAGE hook may change the message
        return CallNextHookEx(g_first, code, w, l);
      },
      nullptr, 0);
  g_second = SetWindowsHookExA(
      WH_GETMESSAGE,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        g_hookOrder.push_back("thread");
        return CallNextHookEx(g_second, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  PostThreadMessageA(GetCurrentThreadId(), WM_USER, 1, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1001u);
  EXPECT_EQ(g_hookOrder, (std::vector<std::string>{"thread", "global"}));
  UnhookWindowsHookEx(g_first);
  UnhookWindowsHookEx(g_second);

  // A CBT hook can refuse a window's creation.
  HHOOK cbt = SetWindowsHookExA(
      WH_CBT, [](int code, WPARAM, LPARAM) -> LRESULT { return code == HCBT_CREATEWND; }, nullptr, 0);
  Log().clear();
  EXPECT_EQ(Top(), nullptr);
  EXPECT_TRUE(Log().empty());
  UnhookWindowsHookEx(cbt);
}

TEST_F(Messages, MouseInputGoesToTheCaptureWindowInItsCoordinates) {
  HWND top = Top("", WS_POPUP | WS_VISIBLE);
  HWND a = Child(top, 1, 0, 0, 50, 50), b = Child(top, 2, 100, 20, 50, 50);
  auto clicks = [] {
    std::vector<std::pair<HWND, LPARAM>> out;
    for (const Seen& s : Log()) {
      if (s.msg == WM_LBUTTONDOWN) out.push_back({s.hwnd, s.lParam});
    }
    return out;
  };
  qvtest::PumpUntilIdle();
  Log().clear();
  ASSERT_TRUE(qvtest::ClickAt(b, 5, 6));
  qvtest::PumpUntilIdle();
  EXPECT_EQ(clicks(), (std::vector<std::pair<HWND, LPARAM>>{{b, MAKELPARAM(5, 6)}}));
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 10 + 100 + 5);  // the top-level window stands at (10, 20)
  SetCapture(a);
  Log().clear();
  qvtest::ClickAt(b, 5, 6);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(clicks(), (std::vector<std::pair<HWND, LPARAM>>{{a, MAKELPARAM(105, 26)}}));
  EXPECT_GE(GetKeyState(VK_LBUTTON), 0);  // released again
}

TEST_F(Messages, TranslateMessageMakesCharactersOfTheUsLayout) {
  HWND h = Top("", WS_POPUP);
  struct Case {
    UINT vk;
    bool shift, ctrl;
    int ch;  // -1: none
  } cases[] = {
      {'A', false, false, 'a'},     {'A', true, false, 'A'},     {'1', true, false, '!'},
      {VK_OEM_2, false, false, '/'}, {VK_OEM_2, true, false, '?'}, {'C', false, true, 3},
      {VK_SPACE, false, false, ' '}, {VK_RETURN, false, false, '\r'}, {VK_F1, false, false, -1},
      {VK_NUMPAD7, false, false, '7'},
  };
  for (const Case& c : cases) {
    qvtest::SetKeyState(VK_SHIFT, c.shift);
    qvtest::SetKeyState(VK_CONTROL, c.ctrl);
    MSG key{h, WM_KEYDOWN, c.vk, 1, 0, {0, 0}};
    EXPECT_TRUE(TranslateMessage(&key));
    MSG m;
    bool got = PeekMessageA(&m, h, WM_CHAR, WM_CHAR, PM_REMOVE);
    EXPECT_EQ(got ? static_cast<int>(m.wParam) : -1, c.ch) << c.vk;
  }
  MSG notKey{h, WM_USER, 0, 0, 0, {0, 0}};
  EXPECT_FALSE(TranslateMessage(&notKey));
}

}  // namespace
