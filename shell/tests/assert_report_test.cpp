#include "qvshell/assert_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvwin/msgbox.h"

namespace assert_report_test {
namespace {

// Unanswered, the report is written through the message-box log sink and the caller goes on.
TEST(AssertReport, UnansweredReportIsLoggedAndGoesOn) {
  std::vector<std::string> lines;
  auto previous = qvp::SetMessageBoxLogSink([&](std::string_view line) { lines.emplace_back(line); });
  const int line = __LINE__ + 1;
  const bool held = QVUI_ASSERT(1 + 1 == 3);
  qvp::SetMessageBoxLogSink(previous);
  EXPECT_FALSE(held);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("1 + 1 == 3"), std::string::npos);
  EXPECT_NE(lines[0].find("assert_report_test.cpp"), std::string::npos);
  EXPECT_NE(lines[0].find("Line: " + std::to_string(line)), std::string::npos);
  EXPECT_TRUE(QVUI_ASSERT(2 > 1));  // a check that holds shows nothing
  EXPECT_EQ(lines.size(), 1u);
}

TEST(AssertReport, AbortStopsOnlyACheckingBuild) {
  qvp::MessageBoxRecorder boxes;
  boxes.Answer(IDRETRY);
  EXPECT_EQ(QVUI_AssertFailed("x", "f.cpp", 1), 1);  // Retry goes on
  EXPECT_EQ(boxes.last().type & MB_TYPEMASK, static_cast<UINT>(MB_ABORTRETRYIGNORE));
#ifndef NDEBUG
  EXPECT_DEATH(
      {
        qvp::MessageBoxRecorder inner;
        inner.Answer(IDABORT);
        QVUI_AssertFailed("x", "f.cpp", 1);
      },
      "");
#else
  boxes.Answer(IDABORT);
  EXPECT_EQ(QVUI_AssertFailed("x", "f.cpp", 1), 1);
#endif
}

}  // namespace
}  // namespace assert_report_test
