// qvreport as a user runs it: a report folder and the page's path on success, a reason and a
// non-zero exit status on failure, and no profile left behind in the program folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The binary, the sample log and the files each test copies come from here; the run itself is
// pointed at the copy through QV_PROGRAM_DIR.
const std::string kDist = QV_TEST_PROGRAM_DIR;

struct Result {
  // Stays -1 unless the child exits by itself, so a run ended by a signal matches no expected
  // status.
  int status = -1;
  std::string out, err;
};

// Takes over `fd` and closes it. A read error ends the loop just as end of file does, so a file
// that could not be opened (-1) yields an empty text.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs qvreport with the given program folder; stdout and stderr go to files, so neither pipe fills.
Result RunQvreport(const std::string& programDir, std::vector<std::string> args, const std::string& scratch) {
  const std::string outPath = scratch + "/stdout", errPath = scratch + "/stderr";
  const std::string binary = kDist + "/qvreport";
  // The program's own path goes in as argv[0] before any pointer is taken, because inserting moves
  // the strings.
  args.insert(args.begin(), binary);
  std::vector<char*> argv;
  // The pointers refer to the strings in `args`, which must stay untouched until execv; the null
  // entry ends the list.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so only the child sees it and the test process keeps its own
    // environment.
    setenv("QV_PROGRAM_DIR", programDir.c_str(), 1);
    // Runs of one test share these two files, so O_TRUNC drops what the previous run wrote.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and buffered output inherited
    // from the test process.
    _exit(127);
  }
  Result r;
  int status = 0;
  // Waiting first means both files are complete when they are read.
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Drain(open(outPath.c_str(), O_RDONLY));
  r.err = Drain(open(errPath.c_str(), O_RDONLY));
  return r;
}

class QvreportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_.path() + "/program";
    for (const char* item : {"qvm_site/Template", "qvm_site/images", "qvm_site/REPORT.INI", "Base/Images", "Style.ini",
                             "keywords.ini", "ADVIEWS.TXT", "res/qvm_site", "gswdll32.so", "vic32.so"}) {
      // fs::copy does not create missing parent folders: "res/qvm_site" needs program_/res first.
      fs::create_directories(fs::path(program_ + "/" + item).parent_path());
      fs::copy(kDist + "/" + item, program_ + "/" + item, fs::copy_options::recursive);
    }
  }
  Result Run(std::vector<std::string> args) { return RunQvreport(program_, std::move(args), dir_.path()); }

  qvtest::TempDir dir_;
  std::string program_;
};

TEST_F(QvreportTest, WritesTheReportAndPrintsItsPath) {
  const std::string out = dir_.path() + "/reports/sample";
  const Result r = Run({"--title", "Sample", kDist + "/samples/access.log", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // An exact match, so anything else printed to stdout fails the test.
  EXPECT_EQ(r.out, out + "/report.htm\n");
  const std::string report = qvtest::ReadAll(out + "/report.htm");
  EXPECT_NE(report.find("<TITLE>Sample</TITLE>"), std::string::npos);
  EXPECT_NE(report.find("<a name=\"TopDocuments\">"), std::string::npos);
  EXPECT_EQ(report.find("%%"), std::string::npos);
  EXPECT_TRUE(fs::exists(out + "/qvlogoss.gif"));
  EXPECT_TRUE(fs::exists(out + "/loganlz.gif"));
  // The profile made for the run is gone, and so is the working template.
  EXPECT_TRUE(fs::is_empty(program_ + "/qvm_site/datfiles"));
  for (const auto& entry : fs::directory_iterator(program_ + "/qvm_site/Template"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("TEMP")) << entry.path();
}

TEST_F(QvreportTest, FailuresSayWhyAndExitNonZero) {
  const std::string out = dir_.path() + "/out";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{dir_.path() + "/missing.log", out}, 1, "no log file"},
      {{kDist + "/samples/access.log"}, 2, "usage: qvreport"},
      {{"--style"}, 2, "usage: qvreport"},
      {{"--name", "a/b.htm", kDist + "/samples/access.log", out}, 2, "usage: qvreport"},
      {{dir_.Write("undated.log", "not a log line\n"), out}, 1, "no dated record"},
  };
  // Status 2 goes with a faulty command line, 1 with a run that fails on its input.
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Done after the loop because the cases share this program folder. The log is the one the
  // success test uses, leaving the missing template as the cause of failure.
  fs::remove(program_ + "/qvm_site/Template/template.var");
  const Result r = Run({kDist + "/samples/access.log", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read the report template"), std::string::npos) << r.err;
}

}  // namespace
