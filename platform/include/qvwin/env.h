// The outside world as the platform layer sees it: the clock and the fault hook. Every clock
// reading (GetTickCount, GetLocalTime, NowMs, timers, Sleep) and every write, fsync, rename,
// open, remove and file read of the layer goes through the current environment, so a test can
// run on a fake clock or make one operation fail without touching anyone else's.
//
// A test makes an environment of its own and installs it for its scope (InstalledEnv, or
// ScopedEnv over one it keeps); the guard puts back the one before, so nothing a test sets
// outlives it. Without one, the default environment runs: the system clock, no faults.
#pragma once

#include <cstdint>
#include <memory>

#include "qvwin/qvfault.h"
#include "qvwin/types.h"

namespace qvp {

class QVPLAT_API Env {
 public:
  // The system clock and no fault hook.
  Env();
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // The process's own environment. QV_CLOCK_START=<seconds since 1970> in the process
  // environment starts its clock at that instant, running at real speed from there (tests of
  // child processes set it so no run depends on the wall clock).
  static Env& Default();

  // ---- the clock ----
  // Switches to a fake clock standing at `unix_ms` (ms since 1970 UTC). Its tick count starts
  // at one hour when switching from the real clock and never runs backwards when the fake
  // clock is set back.
  void SetFakeClock(uint64_t unix_ms);
  // Moves the fake clock (wall time and tick count) forward; ignored while the real clock runs.
  void AdvanceClock(uint64_t ms);
  // Back to the real clock.
  void UseRealClock();
  bool IsFakeClock() const;
  // The real clock runs from `unix_ms` at this moment, at real speed.
  void StartRealClockAt(uint64_t unix_ms);
  // Milliseconds since 1970-01-01 UTC.
  uint64_t NowMs() const;
  // Milliseconds since an origin (boot for the real clock).
  uint64_t TickCount64() const;
  // Nanoseconds on a monotonic counter; follows the fake tick count while the fake clock runs.
  uint64_t MonotonicNs() const;

  // ---- faults ----
  // The hook every write, fsync, rename, open, remove and file read asks first; an empty one
  // removes it.
  void SetFaultHook(FaultHook hook);
  // 0, or the errno the operation at `point` on `path` must fail with.
  int CheckFault(FaultPoint point, std::string_view path) const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The environment installed now: this thread's own (ThreadEnv), else the one installed for
// the process (ScopedEnv), else Env::Default().
QVPLAT_API Env& CurrentEnv();

// The environment installed for this thread alone, or null.
QVPLAT_API Env* ThreadEnvOf();

// Installs `env` as the current environment for the guard's life and puts back the one
// before. Guards nest; end them in the reverse order of their making, before `env` ends.
class QVPLAT_API ScopedEnv {
 public:
  explicit ScopedEnv(Env& env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// Installs `env` for the calling thread only, over the process's, for the guard's life (null:
// none of its own, the process's applies). An engine installs the one it was made with at the
// top of every thread it starts and around its own calls, so two engines in one process each
// run on their own clock and fault hook. Ends on the thread that made it.
class QVPLAT_API ThreadEnv {
 public:
  explicit ThreadEnv(Env* env);
  ~ThreadEnv();
  ThreadEnv(const ThreadEnv&) = delete;
  ThreadEnv& operator=(const ThreadEnv&) = delete;

 private:
  Env* previous_;
};

// An environment of its own, installed while it lives: what a test declares to get a fake
// clock or a fault hook that cannot leak into the next test.
class InstalledEnv : public Env {
 public:
  InstalledEnv() : guard_(*this) {}

 private:
  ScopedEnv guard_;
};

}  // namespace qvp
