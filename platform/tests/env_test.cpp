#include "qvwin/env.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "qvwin/atomic_file.h"
#include "qvwin/time.h"
#include "test_support.h"

namespace {

constexpr uint64_t kOuterMs = 1719828000000ull;
constexpr uint64_t kInnerMs = 946684800000ull;

bool WriteFails(const std::string& path) {
  return !qvp::WriteFileAtomic(path, "x");
}

// What a test sets on its environment is what the clock and the file calls see while it is
// installed, and is gone with it: the environment before comes back, whatever it had.
TEST(Environment, InstalledOnesNestAndPutBackTheOneBefore) {
  qvtest::TempDir dir;
  const std::string file = dir / "f.txt";
  {
    qvp::InstalledEnv outer;
    outer.SetFakeClock(kOuterMs);
    EXPECT_EQ(&qvp::CurrentEnv(), &outer);
    EXPECT_EQ(qvp::NowMs(), kOuterMs);
    {
      qvp::InstalledEnv inner;
      inner.SetFakeClock(kInnerMs);
      inner.SetFaultHook([](qvp::FaultPoint, std::string_view) { return ENOSPC; });
      inner.AdvanceClock(1000);
      EXPECT_EQ(qvp::NowMs(), kInnerMs + 1000);
      EXPECT_EQ(GetTickCount64(), 3600000u + 1000u);  // a fresh fake clock's own tick count
      EXPECT_TRUE(WriteFails(file));
      EXPECT_EQ(outer.NowMs(), kOuterMs);  // the one not installed keeps its own time
    }
    EXPECT_EQ(&qvp::CurrentEnv(), &outer);
    EXPECT_EQ(qvp::NowMs(), kOuterMs);
    EXPECT_FALSE(WriteFails(file));
    Sleep(250);  // on a fake clock: moves the installed clock, returns at once
    EXPECT_EQ(outer.NowMs(), kOuterMs + 250);
  }
  EXPECT_EQ(&qvp::CurrentEnv(), &qvp::Env::Default());
  EXPECT_FALSE(qvp::CurrentEnv().IsFakeClock());
  EXPECT_FALSE(WriteFails(file));
}

// An environment's real clock may be started at a chosen instant (what QV_CLOCK_START does for
// the default one) and then runs at real speed.
TEST(Environment, RealClockStartsAtTheInstantGiven) {
  qvp::InstalledEnv env;
  env.StartRealClockAt(kInnerMs);
  const uint64_t now = qvp::NowMs();
  EXPECT_GE(now, kInnerMs);
  EXPECT_LT(now, kInnerMs + 60000);
  EXPECT_FALSE(env.IsFakeClock());
}

}  // namespace
