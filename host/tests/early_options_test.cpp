// `quorvane --help` and `quorvane --version` answer on standard output and end at once, before
// the program takes its folder, loads anything or looks for a running copy.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service_control.h"
#include "test_support.h"

namespace early_options_test {
namespace {

namespace fs = std::filesystem;

struct Answer {
  int status;
  std::string out;
};

// Runs the built program with one option in a program folder, data folder and run-time folder
// that are empty, under a time limit (a program that starts up instead ends with 124).
Answer Ask(const qvtest::TempDir& dir, const std::string& option) {
  const std::string program = std::string(QV_TEST_PROGRAM_DIR) + "/quorvane";
  const std::string programDir = "QV_PROGRAM_DIR=" + dir.path();
  const std::string dataHome = "XDG_DATA_HOME=" + (dir / "data");
  const std::string runtimeDir = "XDG_RUNTIME_DIR=" + (dir / "run");
  const char* argv[] = {"env",   "-u",  "DISPLAY", programDir.c_str(), dataHome.c_str(), runtimeDir.c_str(),
                        "timeout", "60", program.c_str(), option.c_str(), nullptr};
  Answer a;
  a.status = host::RunProgramArgs(argv, &a.out);
  return a;
}

TEST(EarlyOptions, HelpAndVersionAnswerWithoutStartingTheProgram) {
  struct Case {
    const char* option;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"--help",
       {"quorvane /r \"<profile description>\" \"<memorized report>\" [\"<output path>\"]",
        "quorvane /rf \"<profile file>\" \"<memorized report file or name>\" [\"<output path>\"]", "quorvane /service",
        "--version"}},
      {"--version", {"Zovevevuv " QV_EXPECTED_VERSION "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    qvtest::TempDir dir;
    const Answer a = Ask(dir, c.option);
    EXPECT_EQ(a.status, 0) << a.out;
    for (const std::string& text : c.expected) EXPECT_NE(a.out.find(text), std::string::npos) << a.out;
    // Nothing was started: no lock, socket, settings or log anywhere.
    EXPECT_TRUE(fs::is_empty(dir.path())) << fs::directory_iterator(dir.path())->path();
  }
}

}  // namespace
}  // namespace early_options_test
