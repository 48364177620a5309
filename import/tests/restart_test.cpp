// An import killed after any of its writes and run again ends with exactly what an
// uninterrupted import leaves: nothing doubled, nothing lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "old_install.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// How a run of the driver ended: its exit status, or -signal.
int RunDriver(const std::string& data, const std::vector<std::string>& args) {
  // This is the driver's entire environment, as nothing is inherited from the test. The fixed time
  // zone keeps converted times the same in every run.
  std::vector<std::string> env = {"QV_PROGRAM_DIR=" QV_TEST_PROGRAM_DIR, "QV_DATA_DIR=" + data, "TZ=UTC",
                                  "ASAN_OPTIONS=detect_leaks=0"};
  // Both lists point into the strings of `env` and `all`, which must stay unchanged until the
  // spawn, and both need the closing null pointer.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {QV_INTAKE_DRIVER};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, QV_INTAKE_DRIVER, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Lies outside the exit statuses, 0 to 255, and the small negated signal numbers, so a driver
  // that never started cannot pass for either.
  if (spawned != 0) return -1000;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// Every file below `root` with its bytes, except the run's own log and journal.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // The map sorts by path, so the order in which the directory is walked does not affect the
  // comparison.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), root).string();
    // These two tell how the run went, and so may differ between one run and two.
    if (rel == "ImportResults.txt" || rel == "ImportJournal.txt") continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[rel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void Prepare(const std::string& data, const std::string& old) {
  // The old installation is made known to the driver through this INI file in the data folder.
  intaketest::Put(data, "QV_PREV.INI", "[Previous]\r\nInstallPath=" + old + "\r\n");
}

TEST(IntakeRestart, KilledAtEveryWriteThenRunAgainEqualsOneRun) {
  qvtest::TempDir old, whole;
  intaketest::BuildOlderInstall(old.path(), "/logs/access.log");
  Prepare(whole.path(), old.path());
  ASSERT_EQ(RunDriver(whole.path(), {}), 0);
  const auto expected = Snapshot(whole.path());
  // Guards against a comparison of nearly empty folders, which would pass without proving
  // anything.
  ASSERT_GT(expected.size(), 10u);

  bool finished = false;
  // Each round kills one write later than the last. Once `stop` exceeds the number of writes, the
  // driver ends by itself with 0 and the loop is over; 200 is just a ceiling.
  for (int stop = 1; stop < 200 && !finished; ++stop) {
    qvtest::TempDir data;
    Prepare(data.path(), old.path());
    const int first = RunDriver(data.path(), {"--stop-after", std::to_string(stop)});
    finished = first == 0;
    if (!finished) {
      // Any other end, such as a crash or an error status, would mean the run broke down before
      // the intended stop.
      ASSERT_EQ(first, -SIGKILL) << "stop " << stop;
      ASSERT_EQ(RunDriver(data.path(), {}), 0) << "stop " << stop;
    }
    EXPECT_EQ(Snapshot(data.path()), expected) << "killed after write " << stop;
  }
  // Without an uninterrupted round the ceiling was reached first, and later writes were never
  // tried.
  EXPECT_TRUE(finished);
}

}  // namespace
