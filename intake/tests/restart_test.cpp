// An import killed after any of its writes and run again ends with exactly what an
// uninterrupted import leaves: nothing doubled, nothing lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "old_install.h"
#include "test_support.h"

namespace restart_test {
namespace {

namespace fs = std::filesystem;

// How a run of the driver on the data folder ended: its exit status, or -signal.
int RunDriver(const std::string& data, const std::vector<std::string>& args) {
  return intaketest::RunProgram(QV_INTAKE_DRIVER, args,
                                {"QV_PROGRAM_DIR=" + intaketest::ProgramDir(), "QV_DATA_DIR=" + data, "TZ=UTC"});
}

// Every file below `root` with its bytes, except the run's own log and journal.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), root).string();
    if (rel == "ImportResults.txt" || rel == "ImportJournal.txt") continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[rel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void Prepare(const std::string& data, const std::string& old) {
  intaketest::Put(data, "QV_PREV.INI", "[Previous]\r\nInstallPath=" + old + "\r\n");
}

// The import stops after each of its first writes in turn, in blocks of stops that the test
// program's shards share out: each stop is two runs of the program.
constexpr int kLastStop = 200;
constexpr int kStopsPerBlock = 20;

class IntakeRestart : public ::testing::TestWithParam<int> {};

TEST_P(IntakeRestart, KilledAtEveryWriteThenRunAgainEqualsOneRun) {
  qvtest::TempDir old, whole;
  intaketest::BuildOlderInstall(old.path(), "/logs/access.log");
  Prepare(whole.path(), old.path());
  ASSERT_EQ(RunDriver(whole.path(), {}), 0);
  const auto expected = Snapshot(whole.path());
  ASSERT_GT(expected.size(), 10u);
  // Run once more over the finished import: nothing is added twice.
  ASSERT_EQ(RunDriver(whole.path(), {}), 0);
  EXPECT_EQ(Snapshot(whole.path()), expected);

  const int from = GetParam(), to = std::min(from + kStopsPerBlock, kLastStop);
  bool finished = false;
  for (int stop = from; stop < to && !finished; ++stop) {
    qvtest::TempDir data;
    Prepare(data.path(), old.path());
    const int first = RunDriver(data.path(), {"--stop-after", std::to_string(stop)});
    finished = first == 0;
    if (!finished) {
      ASSERT_EQ(first, -SIGKILL) << "stop " << stop;
      ASSERT_EQ(RunDriver(data.path(), {}), 0) << "stop " << stop;
    }
    EXPECT_EQ(Snapshot(data.path()), expected) << "killed after write " << stop;
  }
  // The import writes fewer times than the last stop, so it runs to its end there.
  if (to == kLastStop) {
    EXPECT_TRUE(finished);
  }
}

INSTANTIATE_TEST_SUITE_P(StopsFrom, IntakeRestart, ::testing::Range(1, kLastStop, kStopsPerBlock));

}  // namespace
}  // namespace restart_test
