/*
 * Starts programs through qvp::StartProgram and checks that arguments arrive unchanged, that the
 * finished child is reaped, and that a failed start gives -1 with a Win32 error code. The call
 * yields only a pid, so the script reports what it received through a file, which the test waits
 * for and reads.
 */
#include "qvwin/process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "qvwin/error.h"
#include "test_support.h"

namespace {

// Waits (bounded) for `done`; the bound only keeps a broken build from hanging.
template <typename F>
bool Eventually(F done) {
  // 1000 rounds of 10 ms make a limit of about ten seconds.
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A script that writes its argument count and arguments, one per line, beside itself.
std::string ArgsScript(const qvtest::TempDir& dir) {
  // The output is written to a temporary name and then moved, so a waiting test cannot read half a
  // file.
  const std::string path = dir.Write("show args", "#!/bin/sh\nout=\"$(dirname \"$0\")/args.txt\"\n"
                                                  "printf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(StartProgram, ArgumentsArriveAsGivenWithoutAShellAndTheChildIsReaped) {
  qvtest::TempDir dir;
  const std::string script = ArgsScript(dir);
  const std::string tricky = "a b \"c\" 'd' $(touch pwned) ; `x` | & *";
  const int pid = qvp::StartProgram({script, tricky, ""});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(qvtest::WaitForFile(dir / "args.txt"));
  // Two arguments: the tricky one, then an empty one that shows up as a blank line.
  EXPECT_EQ(qvtest::ReadAll(dir / "args.txt"), "2\n" + tricky + "\n\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  // Signal 0 only probes the pid. It still succeeds for a zombie, so ESRCH proves the child was
  // waited for.
  EXPECT_TRUE(Eventually([&] { return kill(pid, 0) != 0 && errno == ESRCH; })) << "left as a zombie";
}

TEST(StartProgram, ProgramsThatCannotRunAreReported) {
  qvtest::TempDir dir;
  // Not given the execute permission that ArgsScript adds.
  const std::string plain = dir.Write("not-executable", "#!/bin/sh\n");
  struct Case {
    std::vector<std::string> argv;
    DWORD error;
  } cases[] = {
      {{dir / "missing"}, ERROR_FILE_NOT_FOUND},
      {{"qv-no-such-program-anywhere", "x"}, ERROR_FILE_NOT_FOUND},
      {{plain}, ERROR_FILE_NOT_FOUND},
      {{}, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(qvp::StartProgram(c.argv), -1) << (c.argv.empty() ? "" : c.argv[0]);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
