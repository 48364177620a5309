// Command-line reports that run out of memory: the run fails with its own reason (never an
// abort, never a report of part of the log), the old report stays, and an analysis that did not
// fit with several workers is made again with one.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "program_test_support.h"

namespace program_memory_test {
namespace {

using namespace progtest;
namespace fs = std::filesystem;

constexpr const char* kNoMemory = "There was not enough memory to build the report";
constexpr const char* kFellBack = "analysed again with one worker";
constexpr const char* kReasonBefore = "The reason is in the message before this one";
constexpr const char* kOldReport = "<HTML>the report of last week</HTML>";
// An address space (ulimit -v 400000) the program starts in, but a report of 600,000 lines
// with eight analysis workers does not fit.
constexpr rlim_t kAddressSpaceLimit = rlim_t{400000} * 1024;

// The report's row of all hits, with `hits`.
std::string AllHits(int hits) { return "<TD>All hits</TD><TD CLASS=\"n\">" + std::to_string(hits) + "<"; }

// A site whose old report is in place, and its command-line run.
struct MemoryRun {
  ProgramCopy copy;
  std::string log = copy.dir() / "logs/site.log";
  std::string report = copy.dir() / "Reports/report.htm";

  explicit MemoryRun(int lines) {
    WriteBigLog(log, lines);
    WriteSiteReport(copy, log, report);
    fs::create_directories(copy.dir() / "Reports");
    std::ofstream(report, std::ios::binary) << kOldReport;
  }
  std::string SchedulerLog() const { return qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT"); }
  // The run failed for want of memory and said so, with the old report left as it was.
  void ExpectFailedForMemory(int status, const std::string& errors, const std::string& label) const {
    EXPECT_GT(status, 0) << label << ": " << errors;  // an exit status, not a signal
    EXPECT_NE(errors.find(kNoMemory), std::string::npos) << label << ": " << errors;
    const std::string schedlog = SchedulerLog();
    EXPECT_NE(schedlog.find(kNoMemory), std::string::npos) << label << ": " << schedlog;
    EXPECT_NE(schedlog.find("Failed"), std::string::npos) << label << ": " << schedlog;
    EXPECT_EQ(schedlog.find("Success"), std::string::npos) << label << ": " << schedlog;
    EXPECT_EQ(schedlog.find(kReasonBefore), std::string::npos) << label << ": " << schedlog;
    EXPECT_EQ(qvtest::ReadAll(report), kOldReport) << label;
    // No page, chart or part file of the new report; the pictures every report copies from the
    // program folder may be there.
    for (const auto& entry : fs::directory_iterator(copy.dir() / "Reports")) {
      const std::string name = entry.path().filename();
      EXPECT_TRUE(name == "report.htm" || (name[0] != '.' && name.rfind("report", 0) != 0))
          << label << ": " << name << " left behind";
    }
  }
};

// The test builds' allocation-failure hook (QV_TEST_FAIL_ALLOCATION) stands in for a memory limit,
// which AddressSanitizer's reservations make unusable.
TEST(ProgramMemory, AllocationFailureFailsTheRunOrFallsBackToOneWorker) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  struct Case {
    const char* label;
    const char* workers;
    const char* failure;  // where and at which record the analysis runs out of memory
    bool written;         // the report was written after all
    bool fellBack;
  } const cases[] = {
      // Only the worker threads run out: one worker, on the session's thread, fits.
      {"workers only", "8", "worker:1500", true, true},
      // Every analysis runs out, with one worker too.
      {"every analysis", "8", "analysis:1500", false, true},
      {"one worker from the start", "1", "analysis:1500", false, false},
      // A line of the log cannot be copied (a failed malloc): the reading stops for want of
      // memory, not for the log.
      {"reading a line", "8", "line:2000", false, true},
      // The report is written from the finished analysis: the writing runs out.
      {"while the report is written", "8", "report:3", false, true},
  };
  for (const Case& c : cases) {
    MemoryRun site(6000);
    ProgramProcess run(site.copy, {"/rf", "SITE.wlp", "SITE.MSS"},
                       {std::string("QV_ANALYSIS_WORKERS=") + c.workers,
                        std::string("QV_TEST_FAIL_ALLOCATION=") + c.failure});
    const int status = run.Wait();
    const std::string errors = run.Errors();
    const std::string schedlog = site.SchedulerLog();
    EXPECT_EQ(schedlog.find(kFellBack) != std::string::npos, c.fellBack) << c.label << ": " << schedlog;
    if (c.written) {
      EXPECT_EQ(status, 0) << c.label << ": " << errors;
      EXPECT_NE(schedlog.find("Success"), std::string::npos) << c.label << ": " << schedlog;
      EXPECT_NE(qvtest::ReadAll(site.report).find(AllHits(6000)), std::string::npos) << c.label << ": not every hit";
    } else {
      site.ExpectFailedForMemory(status, errors, c.label);
    }
  }
}

// A real limit on the program's address space (ulimit -v), where no sanitizer reserves it. With
// eight workers the report does not fit; whether one does depends on the machine's libraries, so
// the run either fell back and wrote the whole report, or failed for want of memory. It never
// ends by a signal.
TEST(ProgramMemory, AddressSpaceLimitEndsTheRunWithAStatusNeverAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than any limit leaves; the allocation-failure hook "
                  "stands in for it";
#else
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  constexpr int kLines = 600000;  // every line of WriteBigLog up to here has a valid date
  MemoryRun site(kLines);
  ProgramProcess run(site.copy, {"/rf", "SITE.wlp", "SITE.MSS"}, {"QV_ANALYSIS_WORKERS=8"});
  // The limit binds from the program's first steps, long before the log is read.
  const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
  ASSERT_EQ(prlimit(run.Pid(), RLIMIT_AS, &limit, nullptr), 0);
  const int status = run.Wait(std::chrono::seconds(300));
  const std::string errors = run.Errors();
  ASSERT_GE(status, 0) << "ended by a signal: " << errors;
  if (status == 0) {
    EXPECT_NE(site.SchedulerLog().find(kFellBack), std::string::npos) << site.SchedulerLog();
    EXPECT_NE(qvtest::ReadAll(site.report).find(AllHits(kLines)), std::string::npos) << "not every hit";
  } else {
    site.ExpectFailedForMemory(status, errors, "address space limit");
  }
#endif
}

}  // namespace
}  // namespace program_memory_test
