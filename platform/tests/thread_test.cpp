/*
 * Exercises threads, mutexes, multi-object waits, critical sections and interlocked arithmetic
 * through the Win32 calls. Spawn hands a heap-allocated callable to a new thread, and Join waits
 * for it, reads its exit code and closes the handle. Many thread bodies return a small number as
 * their verdict, so the main thread can check what happened elsewhere. Atomic flags hold a thread
 * in a known state while the main thread looks at it.
 */
#include "qvwin/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "qvwin/error.h"

namespace {

using Body = std::function<DWORD()>;

// Runs `body` on a thread made by CreateThread.
HANDLE Spawn(Body body, DWORD flags = 0, DWORD* id = nullptr) {
  // CreateThread passes a single pointer and Spawn may return before the thread reads it, so the
  // callable has to live on the heap.
  auto* arg = new Body(std::move(body));
  HANDLE h = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        // The new thread owns the callable from here on and frees it, with its captures, when the
        // body is done.
        std::unique_ptr<Body> f(static_cast<Body*>(p));
        return (*f)();
      },
      arg, flags, id);
  // No thread was started, so the argument still belongs to this function.
  if (!h) delete arg;
  return h;
}

// Waits for a thread and returns its exit code.
DWORD Join(HANDLE h) {
  // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void.
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  // The handle is used up here: join each spawned thread once and don't touch its handle
  // afterwards.
  CloseHandle(h);
  return code;
}

TEST(Thread, ExitCodeAfterWait) {
  std::atomic<bool> go{false};
  std::atomic<DWORD> inner_id{0};
  DWORD id = 0;
  HANDLE h = Spawn(
      [&] {
        inner_id = GetCurrentThreadId();
        while (!go) std::this_thread::yield();
        return DWORD{42};
      },
      0, &id);
  ASSERT_NE(h, nullptr);
  DWORD code = 0;
  // The body spins until `go` is set, so the thread is sure to be running for this check and the
  // zero-time wait below.
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  // Has to come before Join, which waits without limit.
  go = true;
  EXPECT_EQ(Join(h), 42u);
  EXPECT_EQ(id, inner_id.load());
  EXPECT_NE(id, GetCurrentThreadId());
}

TEST(Thread, ExitThreadUnwindsToTheStart) {
  struct Flag {
    std::atomic<bool>* set;
    ~Flag() { *set = true; }
  };
  std::atomic<bool> destroyed{false};
  HANDLE h = Spawn([&]() -> DWORD {
    Flag f{&destroyed};
    // The exit starts one call deeper than the body, so code 7 arriving and `destroyed` being set
    // show that both frames were left and the destructor ran.
    [] { ExitThread(7); }();
    return 1;  // never reached
  });
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Join(h), 7u);
  EXPECT_TRUE(destroyed);
}

TEST(Thread, SuspendedUntilResumed) {
  std::atomic<bool> ran{false};
  HANDLE h = Spawn(
      [&] {
        ran = true;
        return DWORD{0};
      },
      CREATE_SUSPENDED);
  ASSERT_NE(h, nullptr);
  // The 20 ms give a thread that started too early time to set `ran`, which the next line would
  // then catch.
  EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
  EXPECT_FALSE(ran);
  // ResumeThread returns the suspend count from before the call, which is 1 for a thread created
  // suspended.
  EXPECT_EQ(ResumeThread(h), 1u);
  EXPECT_EQ(Join(h), 0u);
  EXPECT_TRUE(ran);
}

TEST(Thread, BadArgumentsAndHandles) {
  // Clearing the last error first keeps a stale value from satisfying the check below.
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD code = 0;
  // GetCurrentThread stands for the caller, which is running by definition; that is also why the
  // wait below must have a time-out.
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
  const HANDLE bogus = reinterpret_cast<HANDLE>(0x7777770);
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(GetExitCodeThread(bogus, &code));
}

TEST(Mutex, RecursiveOwnership) {
  // Creating with TRUE counts as the first level and the two waits add two more, so three releases
  // are needed.
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owner may wait again
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);

  // Another thread cannot take it until every level is released.
  auto probe = [m] { return Spawn([m] { return WaitForSingleObject(m, 0) == WAIT_OBJECT_0 && ReleaseMutex(m); }); };
  // The probe returns 1 if it could both take and release the mutex, and 0 if its wait failed. It
  // releases what it takes, so it leaves no abandoned mutex behind.
  EXPECT_EQ(Join(probe()), 0u);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  // Two of three levels are released, so one still shuts the other thread out.
  EXPECT_EQ(Join(probe()), 0u);
  EXPECT_TRUE(ReleaseMutex(m));
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_EQ(Join(probe()), 1u);
  CloseHandle(m);
}

TEST(Mutex, CrossThreadWaitWithTimeout) {
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  // The exit code tells which step failed: 1 for the wait, 2 for the release, 3 if both behaved as
  // expected.
  HANDLE t = Spawn([m]() -> DWORD {
    if (WaitForSingleObject(m, 10) != WAIT_TIMEOUT) return 1;
    if (ReleaseMutex(m) || GetLastError() != ERROR_NOT_OWNER) return 2;  // not the owner
    return 3;
  });
  EXPECT_EQ(Join(t), 3u);

  // A waiter without a time-out gets the mutex once the owner lets go.
  std::atomic<bool> waiting{false};
  t = Spawn([m, &waiting]() -> DWORD {
    // Set just before the wait, so the main thread may release before or after this one blocks;
    // the result is the same either way.
    waiting = true;
    const DWORD r = WaitForSingleObject(m, INFINITE);
    // Without this the thread would end as owner and leave the mutex abandoned.
    ReleaseMutex(m);
    return r;
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(Join(t), WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST(Mutex, AbandonedWhenTheOwnerEnds) {
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(m, nullptr);
  HANDLE t = Spawn([m] { return WaitForSingleObject(m, 0); });  // ends still owning it
  EXPECT_EQ(Join(t), WAIT_OBJECT_0);
  // WAIT_ABANDONED still grants ownership, so it has to be paired with a release.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));                         // the waiter owns it now
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // and the mark is gone
  EXPECT_TRUE(ReleaseMutex(m));

  // Threads not started by CreateThread abandon theirs at exit too.
  std::thread([m] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  HANDLE both[] = {m, m};
  // The count is 1, so just the first entry is waited on; the result is WAIT_ABANDONED_0 plus
  // index 0.
  EXPECT_EQ(WaitForMultipleObjects(1, both, FALSE, 0), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(Mutex, NamedMutexesAreSharedByExactName) {
  // A nonzero start value shows that a successful creation itself resets the last error.
  SetLastError(1234);
  HANDLE a = CreateMutexA(nullptr, TRUE, "QvTest.Named");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  // Another thread opens the same object; asking for ownership does not take it.
  HANDLE t = Spawn([]() -> DWORD {
    HANDLE b = CreateMutexA(nullptr, TRUE, "QvTest.Named");
    // Read at once, before the wait or CloseHandle can change the last error.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    const DWORD r = WaitForSingleObject(b, 0);
    CloseHandle(b);
    return existed && r == WAIT_TIMEOUT;
  });
  EXPECT_EQ(Join(t), 1u);

  HANDLE c = OpenMutexA(SYNCHRONIZE, FALSE, "QvTest.Named");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  // Ownership belongs to the thread and not to the handle, so `c` can release what was taken
  // through `a`.
  EXPECT_TRUE(ReleaseMutex(c));  // same object, so the same owner
  SetLastError(0);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "qvtest.named"), nullptr);  // names keep their case
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Unnamed mutexes are private even with an empty name.
  HANDLE p1 = CreateMutexA(nullptr, FALSE, "");
  HANDLE p2 = CreateMutexA(nullptr, FALSE, "");
  // If the empty string were a shared name, the second creation would report ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(p1);
  CloseHandle(p2);

  // The object lives while any handle does, and its name goes with it.
  CloseHandle(a);
  EXPECT_NE(c, nullptr);
  // `c` still keeps the object alive after `a` is closed. This handle must be closed too, or the
  // name would outlast `c`.
  HANDLE d = OpenMutexA(SYNCHRONIZE, FALSE, "QvTest.Named");
  EXPECT_NE(d, nullptr);
  CloseHandle(d);
  CloseHandle(c);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "QvTest.Named"), nullptr);
  HANDLE e = CreateMutexA(nullptr, FALSE, "QvTest.Named");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(e);
}

TEST(Mutex, WaitForMultiple) {
  HANDLE free_m = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE held_m = CreateMutexA(nullptr, FALSE, nullptr);
  std::atomic<bool> holding{false}, done{false};
  // A second thread has to hold this mutex, because a wait by its owner would simply succeed
  // again.
  HANDLE holder = Spawn([&]() -> DWORD {
    WaitForSingleObject(held_m, INFINITE);
    holding = true;
    while (!done) std::this_thread::yield();
    ReleaseMutex(held_m);
    return 0;
  });
  while (!holding) std::this_thread::yield();

  HANDLE hs[] = {held_m, free_m};
  EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_OBJECT_0 + 1);  // the lowest ready index
  EXPECT_TRUE(ReleaseMutex(free_m));
  EXPECT_EQ(WaitForMultipleObjects(2, hs, TRUE, 10), WAIT_TIMEOUT);
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(free_m));  // a timed-out wait-all takes nothing
  HANDLE probe = Spawn([free_m] { return WaitForSingleObject(free_m, 0) == WAIT_OBJECT_0 ? DWORD{1} : DWORD{0}; });
  EXPECT_EQ(Join(probe), 1u);  // the probe abandoned it on exit
  EXPECT_EQ(WaitForSingleObject(free_m, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(free_m));

  done = true;
  HANDLE all[] = {free_m, held_m, holder};
  // The holder releases its mutex before it ends, so the result is WAIT_OBJECT_0 and not an
  // abandoned one.
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, INFINITE), WAIT_OBJECT_0);  // takes both mutexes
  EXPECT_TRUE(ReleaseMutex(free_m));
  EXPECT_TRUE(ReleaseMutex(held_m));

  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(0, all, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The array has three entries, so the count must be refused before any handle is read.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, all, FALSE, 0), WAIT_FAILED);
  HANDLE with_bad[] = {free_m, reinterpret_cast<HANDLE>(0x7777770)};
  // The free mutex comes first, yet one bad handle fails the whole wait.
  EXPECT_EQ(WaitForMultipleObjects(2, with_bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(holder);
  CloseHandle(free_m);
  CloseHandle(held_m);
}

TEST(CriticalSection, RecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Enter and TryEnter each add a level, so two leaves are needed before `OwningThread` returns to
  // 0.
  EXPECT_EQ(cs.RecursionCount, 2);
  EXPECT_EQ(cs.OwningThread, GetCurrentThreadId());

  auto try_from_other = [&cs] {
    return Spawn([&cs]() -> DWORD {
      LeaveCriticalSection(&cs);  // not the owner: ignored
      if (!TryEnterCriticalSection(&cs)) return 0;
      LeaveCriticalSection(&cs);
      return 1;
    });
  };
  EXPECT_EQ(Join(try_from_other()), 0u);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(Join(try_from_other()), 0u);  // still held once
  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.OwningThread, 0u);
  EXPECT_EQ(Join(try_from_other()), 1u);
  DeleteCriticalSection(&cs);
  EXPECT_EQ(cs.impl, nullptr);
}

TEST(Interlocked, AtomicUpdates) {
  LONG volatile counter = 0;
  constexpr int kThreads = 4, kRounds = 10000;
  HANDLE hs[kThreads];
  for (HANDLE& h : hs) {
    h = Spawn([&counter] {
      for (int i = 0; i < kRounds; ++i) InterlockedIncrement(&counter);
      return DWORD{0};
    });
  }
  // Must finish before `counter` goes out of scope, since the threads hold a reference to it.
  EXPECT_EQ(WaitForMultipleObjects(kThreads, hs, TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE h : hs) CloseHandle(h);
  // 4 threads of 10000 rounds give 40000; a lost update would make it less.
  EXPECT_EQ(counter, kThreads * kRounds);

  LONG volatile v = 5;
  // Decrement returns the new value, while the exchange calls return the old one: 5 becomes 4,
  // then 9, then 9 + 3 = 12.
  EXPECT_EQ(InterlockedDecrement(&v), 4);
  EXPECT_EQ(InterlockedExchange(&v, 9), 4);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  // The new value comes before the comparand: this stores 1 only if `v` is 7.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  LONG volatile top = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&top), static_cast<LONG>(0x80000000u));  // wraps like the CPU
}

}  // namespace
