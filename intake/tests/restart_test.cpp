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

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A profile that another program makes in the data folder right after the import has taken
// the first profile's name (its seventh write, after the two lists' three each) is neither
// taken for the imported one nor written over, wherever the import is stopped afterwards.
TEST(IntakeRestartBeside, AProfileMadeMeanwhileIsNeitherTakenNorOverwritten) {
  qvtest::TempDir old;
  intaketest::BuildOlderInstall(old.path(), "/logs/access.log");
  for (int stop = 8; stop <= 12; ++stop) {
    SCOPED_TRACE("killed after write " + std::to_string(stop));
    qvtest::TempDir data;
    Prepare(data.path(), old.path());
    const std::vector<std::string> meanwhile = {"--profile-made-after", "7"};
    std::vector<std::string> stopped = meanwhile;
    stopped.insert(stopped.end(), {"--stop-after", std::to_string(stop)});
    ASSERT_EQ(RunDriver(data.path(), stopped), -SIGKILL);
    ASSERT_EQ(RunDriver(data.path(), {}), 0);

    // Each profile once, under its own name; the events and the trend database follow the
    // imported profile.
    const fs::path d = fs::path(data.path()) / "qvm_site/datfiles";
    std::map<std::string, std::string> names;  // description -> file name
    int profiles = 0;
    for (const auto& e : fs::directory_iterator(d)) {
      if (e.path().extension() != ".wlp") continue;
      ++profiles;
      const std::string text = Slurp(e.path());
      const size_t at = text.find("Description=");
      ASSERT_NE(at, std::string::npos);
      names[text.substr(at + 12, text.find('\r', at) - at - 12)] = e.path().stem().string();
    }
    EXPECT_EQ(profiles, 3);
    ASSERT_EQ(names.size(), 3u);
    ASSERT_TRUE(names.count("Main site") && names.count("Old zero") && names.count("Made meanwhile"));
    EXPECT_TRUE(fs::exists(d / (names["Main site"] + ".dat/daily/master.dat")));
    EXPECT_FALSE(fs::exists(d / (names["Made meanwhile"] + ".dat")));
    std::string events;
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().extension() == ".las") events += Slurp(e.path());
    EXPECT_NE(events.find("SetName=" + names["Main site"] + "\r\n"), std::string::npos) << events;
    EXPECT_EQ(events.find("SetName=" + names["Made meanwhile"] + "\r\n"), std::string::npos) << events;
    const std::string log = Slurp(fs::path(data.path()) / "ImportResults.txt");
    EXPECT_NE(log.find("\tProfile \"Main site\" converted"), std::string::npos) << log;
    EXPECT_EQ(log.find("\"Made meanwhile\" converted"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace restart_test
