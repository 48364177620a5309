#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "qvshell/schedlog.h"
#include "qvwin/env.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace schedlog_test {
namespace {

// Each test gets its own program folder, so SCHEDLOG.TXT starts missing.
class SchedLogTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override { qvp::SetProgramDir(dir.path()); }
  void TearDown() override {
    qvp::SetProgramDir("");
  }
  std::string Log() const { return qvtest::ReadAll(dir / "SCHEDLOG.TXT"); }

  qvtest::TempDir dir;
};

TEST_F(SchedLogTest, EntriesAreLinesAndTabIndentedDetails) {
  struct Case {
    const char* line;
    const char* detail;
    std::string bytes;
  } cases[] = {
      {"Event started", nullptr, "Event started\r\n"},
      {nullptr, "Report failed", "\tReport failed\r\n\r\n"},
      // A value cannot end its entry or start another: control bytes and backslashes are escaped.
      {"Run\r\n12/15/26 10:00:00\t\tforged", "a\r\nb\\c\x1b\x7f\t",
       "Run\\r\\n12/15/26 10:00:00\\t\\tforged\r\n\ta\\r\\nb\\\\c\\x1b\\x7f\\t\r\n\r\n"},
      {nullptr, nullptr, ""},
  };
  std::string expected;
  for (const Case& c : cases) {
    EXPECT_NE(QVUI_WriteSchedulerLogFile(nullptr, c.line, c.detail), 0);
    expected += c.bytes;
    EXPECT_EQ(Log(), expected);  // created without a header, then appended
  }
}

// Entries of several lines keep their TABs between fields; only the fields are escaped.
TEST_F(SchedLogTest, EntriesOfFieldsKeepTheirSeparators) {
  ASSERT_NE(qvui::WriteSchedulerLogEntry({{"12/16/26 10:00:00", "", "Site\t1"}, {"", "Failed"}, {"", "", "", "a\r\nb"}},
                                         "why\n"),
            0);
  EXPECT_EQ(Log(), "12/16/26 10:00:00\t\tSite\\t1\r\n\tFailed\r\n\t\t\ta\\r\\nb\r\n\twhy\\n\r\n\r\n");
}

TEST_F(SchedLogTest, LongDetailsAreCut) {
  std::string detail(500, 'd');
  ASSERT_NE(QVUI_WriteSchedulerLogFile(nullptr, nullptr, detail.c_str()), 0);
  EXPECT_EQ(Log(), "\t" + std::string(395, 'd') + "\r\n\r\n");
}

TEST_F(SchedLogTest, HeaderOnlyWhenCreatingTheLog) {
  ASSERT_NE(QVUI_CreateSchedulerLogFile(nullptr), 0);  // no string 8013: the line ends only
  EXPECT_EQ(Log(), "\r\n\r\n");
  ASSERT_NE(QVUI_WriteSchedulerLogFile(nullptr, "x", nullptr), 0);
  EXPECT_NE(QVUI_CreateSchedulerLogFile(nullptr), 0);
  EXPECT_EQ(Log(), "\r\n\r\nx\r\n");

  // A log deleted by the user comes back with the next call; an existing one is found without case.
  std::filesystem::remove(dir / "SCHEDLOG.TXT");
  dir.Write("schedlog.txt", "old\r\n");
  EXPECT_NE(QVUI_WriteSchedulerLogFile(nullptr, "y", nullptr), 0);
  EXPECT_EQ(qvtest::ReadAll(dir / "schedlog.txt"), "old\r\ny\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "SCHEDLOG.TXT"));

  char name[260];
  QVUI_GetScheduleLogFilename(nullptr, name);
  EXPECT_EQ(std::string(name), dir / "SCHEDLOG.TXT");
}

TEST_F(SchedLogTest, FailuresReturnZero) {
  env_.SetFaultHook([](qvp::FaultPoint p, std::string_view) { return p == qvp::FaultPoint::Write ? ENOSPC : 0; });
  EXPECT_EQ(QVUI_WriteSchedulerLogFile(nullptr, "lost", "detail"), 0);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(QVUI_CreateSchedulerLogFile(nullptr), 1);  // exists now (empty): nothing to do

  env_.SetFaultHook([](qvp::FaultPoint p, std::string_view) { return p == qvp::FaultPoint::Open ? EACCES : 0; });
  std::filesystem::remove(dir / "SCHEDLOG.TXT");
  EXPECT_EQ(QVUI_WriteSchedulerLogFile(nullptr, "lost", nullptr), 0);
  EXPECT_EQ(QVUI_CreateSchedulerLogFile(nullptr), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "SCHEDLOG.TXT"));
}

}  // namespace
}  // namespace schedlog_test
