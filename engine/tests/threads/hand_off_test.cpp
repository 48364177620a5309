// A thread's watch of its wake word before it sleeps in the kernel, and where the split
// analysis's threads watch at all.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <thread>

#include "analysis_partition.h"
#include "engine_description.h"
#include "engine_settings.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/wake_word.h"

namespace hand_off_test {
namespace {

using std::chrono::nanoseconds;
using std::chrono::microseconds;

// Two threads pass a turn back and forth, each waking the other when it saw it asleep, under a
// lock as the split queue does. With a watch shorter than the pauses some turns take, wakes
// land both while the sleeper watches its word and once it sleeps in the kernel: a lost one
// hangs the exchange.
struct TurnTaking {
  qvp::Mutex mutex;
  qvp::WakeWord words[2];
  int turn GUARDED_BY(mutex) = 0;
  bool asleep[2] GUARDED_BY(mutex) = {false, false};

  void Play(int me, int turns, nanoseconds spin) {
    for (int n = 0; n < turns; ++n) {
      mutex.Lock();
      while (turn != me) {
        asleep[me] = true;
        words[me].SleepReleasing(&mutex, spin);
      }
      turn = 1 - me;
      const bool wake = asleep[1 - me];
      asleep[1 - me] = false;
      mutex.Unlock();
      if (wake) words[1 - me].Wake();
      if (n % 7 == me) std::this_thread::sleep_for(microseconds(30));
    }
  }
};

TEST(HandOff, EveryWakeReachesItsSleeperWhetherItWatchesOrSleeps) {
  for (nanoseconds spin : {nanoseconds{0}, nanoseconds{microseconds(5)}, nanoseconds{microseconds(500)}}) {
    SCOPED_TRACE(spin.count());
    TurnTaking game;
    std::thread other([&] { game.Play(1, 2000, spin); });
    game.Play(0, 2000, spin);
    other.join();
  }
}

TEST(HandOff, AWakeBeforeTheSleepEndsItAtOnce) {
  for (nanoseconds spin : {nanoseconds{0}, nanoseconds{std::chrono::seconds(60)}}) {
    qvp::WakeWord word;
    word.Arm();
    word.Wake();
    word.Sleep(spin);  // returns, whether it would watch or sleep
  }
}

TEST(HandOff, ThreadsWatchOnlyWhereEachHasACore) {
  const hitcore::EngineDescription& engine = hitcore::ThisEngine();
  // One or two workers: no split queue between threads of its own (two count on one thread).
  EXPECT_EQ(HandOffSpin(engine, 1).count(), 0);
  EXPECT_EQ(HandOffSpin(engine, 2).count(), 0);
  // Four workers: four counting threads, the session's and a parser.
  if (UsableCores() >= 6) {
    EXPECT_GT(HandOffSpin(engine, 4).count(), 0);
  }
  // Pinned to two cores, the threads outnumber them (on a thread of its own: the affinity asked
  // is the calling thread's).
  std::thread pinned([&] {
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(0, &two);
    CPU_SET(1, &two);
    if (sched_setaffinity(0, sizeof two, &two) != 0) return;
    EXPECT_EQ(HandOffSpin(engine, 4).count(), 0);
    EXPECT_EQ(HandOffSpin(engine, 8).count(), 0);
  });
  pinned.join();
}

}  // namespace
}  // namespace hand_off_test
