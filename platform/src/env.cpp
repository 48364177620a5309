#include "qvwin/env.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "env_internal.h"

namespace qvp {
namespace {

constexpr uint64_t kFakeUptimeMs = 3600000;  // a fresh fake clock reads one hour since boot

uint64_t SystemNowMs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

uint64_t SystemMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

std::atomic<Env*> g_current{nullptr};
thread_local Env* t_current = nullptr;

}  // namespace

struct Env::State {
  mutable std::mutex clock_lock;
  // Read without the lock on the clock's hot path (a real clock needs no lock at all).
  std::atomic<bool> fake{false};
  uint64_t fake_ms = 0;
  int64_t tick_offset = 0;       // fake tick count = fake_ms + tick_offset
  int64_t real_offset_ms = 0;    // real wall time = system time + real_offset_ms

  mutable std::mutex fault_lock;
  std::shared_ptr<FaultHook> hook;
  std::atomic<bool> armed{false};  // keeps the common no-hook path free of locks
};

Env::Env() : s_(std::make_unique<State>()) {}
Env::~Env() = default;

Env& Env::Default() {
  static Env* env = [] {
    auto* e = new Env;  // outlives static destructors of other libraries
    const char* v = std::getenv("QV_CLOCK_START");
    if (v && *v) {
      char* end = nullptr;
      const long long start = std::strtoll(v, &end, 10);
      if (!*end && start >= 0) e->StartRealClockAt(static_cast<uint64_t>(start) * 1000);
    }
    return e;
  }();
  return *env;
}

void Env::SetFakeClock(uint64_t unix_ms) {
  {
    std::lock_guard g(s_->clock_lock);
    if (!s_->fake) {
      s_->fake = true;
      s_->tick_offset = static_cast<int64_t>(kFakeUptimeMs) - static_cast<int64_t>(unix_ms);
    } else if (unix_ms < s_->fake_ms) {
      s_->tick_offset += static_cast<int64_t>(s_->fake_ms - unix_ms);  // the tick count holds still
    }
    s_->fake_ms = unix_ms;
  }
  NotifyClockListeners();
}

void Env::AdvanceClock(uint64_t ms) {
  {
    std::lock_guard g(s_->clock_lock);
    if (!s_->fake) return;
    s_->fake_ms += ms;
  }
  NotifyClockListeners();
}

void Env::UseRealClock() {
  {
    std::lock_guard g(s_->clock_lock);
    if (!s_->fake) return;
    s_->fake = false;
  }
  NotifyClockListeners();
}

bool Env::IsFakeClock() const {
  std::lock_guard g(s_->clock_lock);
  return s_->fake;
}

void Env::StartRealClockAt(uint64_t unix_ms) {
  {
    std::lock_guard g(s_->clock_lock);
    s_->real_offset_ms = static_cast<int64_t>(unix_ms) - static_cast<int64_t>(SystemNowMs());
  }
  NotifyClockListeners();
}

uint64_t Env::NowMs() const {
  std::lock_guard g(s_->clock_lock);
  if (s_->fake) return s_->fake_ms;
  return static_cast<uint64_t>(static_cast<int64_t>(SystemNowMs()) + s_->real_offset_ms);
}

uint64_t Env::TickCount64() const {
  if (s_->fake.load(std::memory_order_acquire)) {
    std::lock_guard g(s_->clock_lock);
    if (s_->fake) return static_cast<uint64_t>(static_cast<int64_t>(s_->fake_ms) + s_->tick_offset);
  }
  return SystemMonotonicNs() / 1000000;
}

uint64_t Env::MonotonicNs() const {
  if (s_->fake.load(std::memory_order_acquire)) {
    std::lock_guard g(s_->clock_lock);
    if (s_->fake) return static_cast<uint64_t>(static_cast<int64_t>(s_->fake_ms) + s_->tick_offset) * 1000000;
  }
  return SystemMonotonicNs();
}

void Env::SetFaultHook(FaultHook hook) {
  std::lock_guard g(s_->fault_lock);
  s_->hook = hook ? std::make_shared<FaultHook>(std::move(hook)) : nullptr;
  s_->armed = s_->hook != nullptr;
}

int Env::CheckFault(FaultPoint point, std::string_view path) const {
  if (!s_->armed.load(std::memory_order_relaxed)) return 0;
  std::shared_ptr<FaultHook> hook;
  {
    std::lock_guard g(s_->fault_lock);
    hook = s_->hook;
  }
  return hook ? (*hook)(point, path) : 0;
}

Env& CurrentEnv() {
  if (t_current) return *t_current;
  Env* env = g_current.load(std::memory_order_acquire);
  return env ? *env : Env::Default();
}

// Timers and waiters hear of the switch as of any clock change: the time they wait for may
// have moved either way.
ScopedEnv::ScopedEnv(Env& env) : previous_(g_current.exchange(&env, std::memory_order_acq_rel)) {
  NotifyClockListeners();
}

ScopedEnv::~ScopedEnv() {
  g_current.store(previous_, std::memory_order_release);
  NotifyClockListeners();
}

Env* ThreadEnvOf() { return t_current; }

// No listeners are told: a timer thread reads the process's clock, which has not changed.
ThreadEnv::ThreadEnv(Env* env) : previous_(t_current) { t_current = env; }

ThreadEnv::~ThreadEnv() { t_current = previous_; }

int CheckFault(FaultPoint point, std::string_view path) { return CurrentEnv().CheckFault(point, path); }

}  // namespace qvp
