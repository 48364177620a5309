// Waits, mutexes (private and named), critical sections and interlocked operations.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvwin/thread.h"
#include "waitable.h"

namespace qvp {
namespace {

// Implements waits, owned mutexes, critical sections and interlocked operations on top of the C++
// standard library. A wait resolves its handles to objects, then tests and acquires them under one
// process-wide lock, sleeping on one shared condition variable between tests. Whoever changes an
// object's state does so under that lock and then notifies, which makes each sleeper test again.
// Each thread also lists the mutexes it owns, so that those left at its exit pass to the next
// waiter as abandoned. Critical sections bypass all this and sit directly on a recursive mutex.
struct WaitState {
  std::mutex lock;
  std::condition_variable changed;
};

WaitState& wait_state() {
  static WaitState* s = new WaitState;  // outlives thread exits during static destruction
  return *s;
}

// Objects polled by a wait are re-checked this often.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// The owner fields change only under WaitLock(), and owner_ is 0 exactly when count_ is 0.
// Instances must be held by a shared_ptr, since acquiring stores weak_from_this().
class MutexObject : public Waitable, public std::enable_shared_from_this<MutexObject> {
 public:
  // The owner also finds its mutex ready, so a nested wait deepens the count instead of
  // deadlocking.
  bool IsReadyLocked(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }
  bool AcquireLocked(DWORD tid) override;
  // Drops one level of ownership; false when `tid` is not the owner.
  bool ReleaseLocked(DWORD tid);
  // Frees the mutex of a thread that ended while owning it.
  void AbandonLocked(DWORD tid) {
    if (owner_ != tid) return;
    owner_ = 0;
    count_ = 0;
    abandoned_ = true;
  }

 private:
  DWORD owner_ = 0;  // thread id, 0 when free
  DWORD count_ = 0;  // recursion depth of the owner
  // Set when an owner ends without releasing; the next acquirer reports it once and clears it.
  bool abandoned_ = false;
};

// The mutexes the calling thread owns; whatever is left at thread exit becomes abandoned.
struct OwnedMutexes {
  std::vector<std::weak_ptr<MutexObject>> list;
  // The list is still alive while this body runs, so the function can read it through t_owned.
  ~OwnedMutexes() { AbandonOwnedMutexes(); }
};
thread_local OwnedMutexes t_owned;

// Returns true when the previous owner abandoned the mutex. Call it only after IsReadyLocked(tid)
// held under the same lock, and with the calling thread's id, because the entry goes into that
// thread's own list.
bool MutexObject::AcquireLocked(DWORD tid) {
  if (owner_ == tid) {
    ++count_;
    return false;
  }
  owner_ = tid;
  count_ = 1;
  t_owned.list.push_back(weak_from_this());
  const bool was_abandoned = abandoned_;
  abandoned_ = false;
  return was_abandoned;
}

bool MutexObject::ReleaseLocked(DWORD tid) {
  if (owner_ != tid || count_ == 0) return false;
  // Only the outermost release frees the mutex: after two acquires the count goes 2, 1, 0, and
  // other threads can take it only at 0.
  if (--count_ == 0) {
    owner_ = 0;
    // Also drops entries whose mutex has already been destroyed.
    std::erase_if(t_owned.list, [this](const std::weak_ptr<MutexObject>& w) {
      auto p = w.lock();
      return !p || p.get() == this;
    });
  }
  return true;
}

// Named mutexes by exact name. Entries are weak: a mutex ends with its last handle.
struct NameRegistry {
  std::mutex lock;
  std::unordered_map<std::string, std::weak_ptr<MutexObject>> names;
};

NameRegistry& names() {
  static NameRegistry* r = new NameRegistry;
  return *r;
}

// The caller holds r.lock. An expired entry gives null just as a missing one does, and a found
// mutex is kept alive by the returned pointer.
std::shared_ptr<MutexObject> FindNamedLocked(NameRegistry& r, const std::string& name) {
  auto it = r.names.find(name);
  return it == r.names.end() ? nullptr : it->second.lock();
}

// The calling thread as a wait target: it is running, so it never becomes signalled.
class RunningThread : public Waitable {
 public:
  bool IsReadyLocked(DWORD) const override { return false; }
};

std::shared_ptr<Waitable> ResolveWaitable(HANDLE h) {
  if (h == GetCurrentThread()) return std::make_shared<RunningThread>();
  return GetHandleObject<Waitable>(h);
}

// Readiness is tested before the deadline, so a timeout of 0 still makes one attempt, and an
// object that is ready at the deadline wins over WAIT_TIMEOUT.
DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>>& objs, bool all, DWORD timeout) {
  using Clock = std::chrono::steady_clock;
  const DWORD tid = GetCurrentThreadId();
  const bool finite = timeout != INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(finite ? timeout : 0);
  const bool polls = std::any_of(objs.begin(), objs.end(), [](auto& o) { return o->PollsState(); });

  std::unique_lock lk(WaitLock());
  for (;;) {
    if (all) {
      // Nothing is acquired until all are ready within one hold of the lock, so a waiter never
      // keeps part of the set while it sleeps.
      if (std::all_of(objs.begin(), objs.end(), [&](auto& o) { return o->IsReadyLocked(tid); })) {
        DWORD result = WAIT_OBJECT_0;
        for (size_t i = 0; i < objs.size(); ++i) {
          // AcquireLocked must stay on the left of the &&, or objects after the first abandoned
          // one would not be acquired. The first abandoned index is reported: if objects 1 and 2
          // were abandoned, the result is WAIT_ABANDONED_0 + 1.
          if (objs[i]->AcquireLocked(tid) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        }
        return result;
      }
    } else {
      // The lowest ready index wins, and only that object is acquired.
      for (size_t i = 0; i < objs.size(); ++i) {
        if (objs[i]->IsReadyLocked(tid)) {
          return (objs[i]->AcquireLocked(tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
        }
      }
    }
    const Clock::time_point now = Clock::now();
    if (finite && now >= deadline) return WAIT_TIMEOUT;
    if (polls) {
      // With a 12 ms timeout the re-checks come at about 5, 10 and 12 ms, the last one cut short
      // by the deadline.
      const Clock::time_point wake = finite ? std::min(deadline, now + kPollInterval) : now + kPollInterval;
      WaitForChange(lk, &wake);
    } else {
      WaitForChange(lk, finite ? &deadline : nullptr);
    }
  }
}

std::shared_ptr<MutexObject> MutexFromHandle(HANDLE h) { return GetHandleObject<MutexObject>(h); }

std::recursive_mutex& SectionLock(LPCRITICAL_SECTION cs) {
  if (!cs || !cs->impl) {
    std::fputs("critical section used before InitializeCriticalSection\n", stderr);
    std::abort();
  }
  return *static_cast<std::recursive_mutex*>(cs->impl);
}

// Call with the section's lock held, which protects RecursionCount. OwningThread is atomic because
// LeaveCriticalSection reads it before knowing whether the caller holds the lock.
void EnteredSection(LPCRITICAL_SECTION cs) {
  __atomic_store_n(&cs->OwningThread, GetCurrentThreadId(), __ATOMIC_RELAXED);
  ++cs->RecursionCount;
}

}  // namespace

std::mutex& WaitLock() { return wait_state().lock; }

// Change the state under WaitLock() first, or a waiter between its test and its sleep could miss
// the wakeup. All are woken because waiters for different objects share one condition variable.
void NotifyWaiters() { wait_state().changed.notify_all(); }

// Releases lk while asleep and holds it again on return. It may return without any change or
// before the deadline, so callers must loop and test again.
void WaitForChange(std::unique_lock<std::mutex>& lk, const std::chrono::steady_clock::time_point* deadline) {
  auto& s = wait_state();
  if (deadline) {
    s.changed.wait_until(lk, *deadline);
  } else {
    s.changed.wait(lk);
  }
}

void AbandonOwnedMutexes() {
  const DWORD tid = GetCurrentThreadId();
  std::vector<std::shared_ptr<MutexObject>> held;  // released after the lock
  {
    std::lock_guard g(WaitLock());
    if (t_owned.list.empty()) return;
    for (auto& w : t_owned.list) {
      if (auto m = w.lock()) {
        m->AbandonLocked(tid);
        held.push_back(std::move(m));
      }
    }
    t_owned.list.clear();
  }
  NotifyWaiters();
}

}  // namespace qvp

extern "C" {

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto obj = qvp::ResolveWaitable(hHandle);
  if (!obj) return WAIT_FAILED;
  return qvp::WaitForObjects({obj}, false, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<qvp::Waitable>> objs;
  // One unresolved handle fails the call before anything is acquired. The vector's references keep
  // the objects alive throughout the wait.
  for (DWORD i = 0; i < nCount; ++i) {
    auto obj = qvp::ResolveWaitable(lpHandles[i]);
    if (!obj) return WAIT_FAILED;
    objs.push_back(std::move(obj));
  }
  return qvp::WaitForObjects(objs, bWaitAll != FALSE, dwMilliseconds);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  const std::string name = lpName ? lpName : "";
  auto& r = qvp::names();
  std::shared_ptr<qvp::MutexObject> m;
  bool existed = false;
  {
    // Held across lookup and creation, so two threads using the same name cannot each create a
    // mutex.
    std::lock_guard g(r.lock);
    if (!name.empty()) m = qvp::FindNamedLocked(r, name);
    existed = m != nullptr;
    if (!existed) {
      m = std::make_shared<qvp::MutexObject>();
      if (!name.empty()) {
        std::erase_if(r.names, [](const auto& e) { return e.second.expired(); });
        r.names[name] = m;
      }
      // Ownership is taken before the registry lock is dropped, so no other thread can find the
      // name and acquire first. For an existing mutex bInitialOwner has no effect. WaitLock()
      // nests inside r.lock here; taking them in the opposite order elsewhere could deadlock.
      if (bInitialOwner) {
        std::lock_guard w(qvp::WaitLock());
        m->AcquireLocked(GetCurrentThreadId());
      }
    }
  }
  HANDLE h = qvp::InsertHandle(m);
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& r = qvp::names();
  std::shared_ptr<qvp::MutexObject> m;
  {
    std::lock_guard g(r.lock);
    m = qvp::FindNamedLocked(r, lpName);
  }
  if (!m) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  HANDLE h = qvp::InsertHandle(m);
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto m = qvp::MutexFromHandle(hMutex);
  if (!m) return FALSE;
  bool released;
  {
    std::lock_guard g(qvp::WaitLock());
    released = m->ReleaseLocked(GetCurrentThreadId());
  }
  if (!released) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // Also runs after a nested release; waiters then find the mutex still owned and sleep again.
  qvp::NotifyWaiters();
  return TRUE;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  lpCriticalSection->impl = new std::recursive_mutex;
  lpCriticalSection->RecursionCount = 0;
  lpCriticalSection->OwningThread = 0;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD) {
  InitializeCriticalSection(lpCriticalSection);
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  qvp::SectionLock(lpCriticalSection).lock();
  qvp::EnteredSection(lpCriticalSection);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!qvp::SectionLock(lpCriticalSection).try_lock()) return FALSE;
  qvp::EnteredSection(lpCriticalSection);
  return TRUE;
}

// A call from a thread that is not the owner returns without effect, since unlocking another
// thread's recursive_mutex is undefined. The count and owner are updated before unlock(), after
// which another thread may write them.
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  auto& lock = qvp::SectionLock(lpCriticalSection);
  if (__atomic_load_n(&lpCriticalSection->OwningThread, __ATOMIC_RELAXED) != GetCurrentThreadId()) return;
  if (--lpCriticalSection->RecursionCount == 0) {
    __atomic_store_n(&lpCriticalSection->OwningThread, DWORD{0}, __ATOMIC_RELAXED);
  }
  lock.unlock();
}

// Clearing impl makes a repeated delete do nothing and a later enter abort in SectionLock. No
// thread may hold the section here.
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!lpCriticalSection) return;
  delete static_cast<std::recursive_mutex*>(lpCriticalSection->impl);
  lpCriticalSection->impl = nullptr;
  lpCriticalSection->RecursionCount = 0;
  lpCriticalSection->OwningThread = 0;
}

LONG WINAPI InterlockedIncrement(LONG volatile* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedDecrement(LONG volatile* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

// Returns the value before the addition, unlike InterlockedIncrement: adding 3 to 5 stores 8 and
// returns 5.
LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
  return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
  // On a mismatch the builtin writes the current value into Comparand: with 7 stored and 4
  // expected, nothing is stored and 7 is returned.
  __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comparand;  // holds the previous value whether or not the exchange happened
}

}  // extern "C"
