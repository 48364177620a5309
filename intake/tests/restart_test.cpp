// An import killed after any of its writes and run again ends with exactly what an
// uninterrupted import leaves: nothing doubled, nothing lost.
#include <gtest/gtest.h>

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

TEST(IntakeRestart, KilledAtEveryWriteThenRunAgainEqualsOneRun) {
  qvtest::TempDir old, whole;
  intaketest::BuildOlderInstall(old.path(), "/logs/access.log");
  Prepare(whole.path(), old.path());
  ASSERT_EQ(RunDriver(whole.path(), {}), 0);
  const auto expected = Snapshot(whole.path());
  ASSERT_GT(expected.size(), 10u);
  // Run once more over the finished import: nothing is added twice.
  ASSERT_EQ(RunDriver(whole.path(), {}), 0);
  EXPECT_EQ(Snapshot(whole.path()), expected);

  bool finished = false;
  for (int stop = 1; stop < 200 && !finished; ++stop) {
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
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace restart_test
