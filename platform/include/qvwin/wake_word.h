// A thread's sleep on a word of its own, woken by another thread.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "qvwin/annotated_mutex.h"

namespace qvp {

// Asks `done` until it is true or `spin` has passed: whether it came true. For a wait on
// another core's store that is near, where a sleep and a wake-up would cost more. The clock is
// read every few dozen turns only; each turn pauses, which lets the core's other thread run.
template <typename Done>
bool SpinUntil(Done done, std::chrono::nanoseconds spin) {
  const auto until = std::chrono::steady_clock::now() + spin;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

// One thread's sleep until another wakes it, on a word of its own. The sleeper arms it while it
// holds the lock that tells the others it sleeps, lets go of that lock and sleeps; a waker that
// saw it asleep (under that lock) wakes it after letting go. A wake-up costs one system call on
// either side: a condition variable's waiter takes its mutex back marked contended, so the
// mutex's next unlock makes a third.
// A sleeper may first watch the word for a while (`spin`) before it goes into the kernel: a
// waker that comes meanwhile makes no system call, and neither does the sleeper. On this
// machine's virtual cores a futex wake-up also costs the sleeper's core an interrupt, which
// takes longer than the short waits of a queue whose producer is running.
class WakeWord {
 public:
  WakeWord() = default;
  WakeWord(const WakeWord&) = delete;
  WakeWord& operator=(const WakeWord&) = delete;
  void Arm() { word_.store(kArmed, std::memory_order_relaxed); }
  // Returns once woken (at once when woken already since Arm). Watches the word for up to
  // `spin` first.
  void Sleep(std::chrono::nanoseconds spin = {}) {
    if (spin.count() > 0 && SpinUntil([this] { return word_.load(std::memory_order_acquire) == kWoken; }, spin)) return;
    uint32_t armed = kArmed;
    // The waker's exchange sees kInKernel, and calls the kernel, only after this.
    if (!word_.compare_exchange_strong(armed, kInKernel, std::memory_order_acquire)) return;  // woken
    while (word_.load(std::memory_order_acquire) != kWoken)
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAIT_PRIVATE, kInKernel, nullptr, nullptr, 0);
  }
  // Arm, let go of `mutex`, sleep, take `mutex` again.
  void SleepReleasing(Mutex* mutex, std::chrono::nanoseconds spin = {}) REQUIRES(mutex) {
    Arm();
    mutex->Unlock();
    Sleep(spin);
    mutex->Lock();
  }
  void Wake() {
    if (word_.exchange(kWoken, std::memory_order_release) == kInKernel)
      syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

 private:
  static constexpr uint32_t kWoken = 0;
  static constexpr uint32_t kArmed = 1;     // the sleeper watches the word, in user space
  static constexpr uint32_t kInKernel = 2;  // the sleeper waits in the kernel: a wake calls it
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  std::atomic<uint32_t> word_{kWoken};
};

}  // namespace qvp
