// Kernel objects that WaitForSingleObject/WaitForMultipleObjects can wait on (threads,
// mutexes; processes may join). All of them change state under one process-wide wait lock
// and wake every waiter, which keeps waiting for several objects at once simple and atomic.
#pragma once

#include <condition_variable>
#include <mutex>

#include "handles.h"

namespace qvp {

class Waitable : public KernelObject {
 public:
  // Whether a wait by thread `tid` would be satisfied now. Called with WaitLock() held.
  virtual bool IsReadyLocked(DWORD tid) const = 0;
  // Takes the object for thread `tid` (the calling thread) after IsReadyLocked said yes;
  // true when it was an abandoned mutex. Called with WaitLock() held.
  virtual bool AcquireLocked(DWORD tid) {
    (void)tid;
    return false;
  }
  // True for objects whose state changes without a NotifyWaiters call (a child process
  // polled with waitpid); waits then re-check them every few milliseconds.
  virtual bool PollsState() const { return false; }
};

// The lock guarding the state of every waitable object.
std::mutex& WaitLock();
// Wakes all waiters to re-check; call after changing an object's state (lock held or not).
void NotifyWaiters();
// Blocks on the waiters' condition until notified or `deadline`; WaitLock() held via `lk`.
void WaitForChange(std::unique_lock<std::mutex>& lk, const std::chrono::steady_clock::time_point* deadline);

// Releases every mutex the calling thread owns, marking each abandoned, and wakes waiters.
// Thread exit does this on its own; the thread start calls it before the thread counts as ended.
void AbandonOwnedMutexes();

}  // namespace qvp
