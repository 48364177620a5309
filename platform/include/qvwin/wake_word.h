// A thread's sleep on a word of its own, woken by another thread.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "qvwin/annotated_mutex.h"

namespace qvp {

// One thread's sleep until another wakes it, on a word of its own. The sleeper arms it while it
// holds the lock that tells the others it sleeps, lets go of that lock and sleeps; a waker that
// saw it asleep (under that lock) wakes it after letting go. A wake-up costs one system call on
// either side: a condition variable's waiter takes its mutex back marked contended, so the
// mutex's next unlock makes a third.
class WakeWord {
 public:
  WakeWord() = default;
  WakeWord(const WakeWord&) = delete;
  WakeWord& operator=(const WakeWord&) = delete;
  void Arm() { word_.store(1, std::memory_order_relaxed); }
  // Returns once woken (at once when woken already since Arm).
  void Sleep() {
    while (word_.load(std::memory_order_acquire) == 1)
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, 1u, nullptr, nullptr, 0);
  }
  // Arm, let go of `mutex`, sleep, take `mutex` again.
  void SleepReleasing(Mutex* mutex) REQUIRES(mutex) {
    Arm();
    mutex->Unlock();
    Sleep();
    mutex->Lock();
  }
  void Wake() {
    word_.store(0, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

 private:
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  std::atomic<uint32_t> word_{0};
};

}  // namespace qvp

