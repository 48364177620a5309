// The real program told to stop while a report runs (a command-line run, the service's scheduled
// run), report requests forwarded to a running copy, and command lines that cannot run. Every
// wait is bounded; the scheduler's clock is the program's injectable one.
#include <gtest/gtest.h>

#include "program_test_support.h"

namespace program_stop_test {
namespace {

using namespace progtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kStart = 1767607200;  // 2026-01-05 10:00:00 UTC, the program's clock at start
// A stopped program ends within this (the run it stops notices at its next progress step).
constexpr auto kStopLimit = 20s;

std::string SchedLog(const ProgramCopy& copy) { return qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT"); }

// A stop (SIGTERM) while the report of a big log is being read ends the run as cancelled and
// then the program, with a failure status: the old report stays as it was (or, stopped while
// writing, no report is left).
TEST(ProgramStop, StopDuringACommandLineReportEndsItAsFailed) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  const std::string log = copy.dir() / "logs/big.log";
  WriteBigLog(log, 100000);
  fs::create_directories(copy.dir() / "Reports");
  const std::string report = copy.dir() / "Reports/report.htm";
  std::ofstream(report, std::ios::binary) << "old report";
  WriteSiteReport(copy, log, report);

  ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
  // The scheduler log names the memorized report when its run starts.
  ASSERT_TRUE(WaitForText(run, copy.dir() / "SCHEDLOG.TXT", "Site report")) << run.Errors();
  ASSERT_TRUE(WaitUntilPartWay(run, log)) << run.Errors();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(kStopLimit), 1) << run.Errors();
  EXPECT_TRUE(!fs::exists(report) || qvtest::ReadAll(report) == "old report") << "a new report was presented as done";
  std::string schedlog = SchedLog(copy);
  EXPECT_NE(schedlog.find("Report cancelled by user."), std::string::npos) << schedlog;
  EXPECT_NE(schedlog.find("Failed"), std::string::npos) << schedlog;
}

// The service stops while its scheduled report of a big log runs and a later start's request
// waits behind it: the report is cancelled, the service ends cleanly, and the request that will
// never run is failed, logged, and its start exits non-zero with the reason.
TEST(ProgramStop, ServiceStopEndsItsReportAndFailsTheWaitingRequest) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  ScheduledSample sample(copy);
  const std::string log = copy.dir() / "logs/big.log";
  WriteBigLog(log, 100000);
  std::ofstream(copy.dir() / "qvm_site/datfiles/BIG.wlp", std::ios::binary)
      << "[Profile]\r\nVersion=4\r\nDescription=Big log\r\nLogFilePath=" << log << "\r\n";
  sample.AddEvent(1, kStart + 8, "BIG", "Big log");
  copy.AddModule("qvm_clock");
  ProgramClock clock;
  ProgramProcess service(copy, {"/service"}, {"QV_CLOCK_START=" + std::to_string(kStart)}, &clock);
  // The event and its count-down come as the test moves the clock; the report then runs in
  // real time with the clock standing still.
  ASSERT_TRUE(clock.AdvanceUntil([&] { return SchedLog(copy).find("Big log") != std::string::npos; }, 250, 60000))
      << service.Errors();
  ASSERT_TRUE(WaitUntilPartWay(service, log)) << service.Errors();

  ProgramProcess later(copy, {"/rf", "SAMPLE.wlp", "SAMPLE.MSS"});
  auto until = std::chrono::steady_clock::now() + 60s;
  while (service.Errors().find("queued the forwarded request") == std::string::npos) {
    ASSERT_TRUE(service.Running() && later.Running()) << service.Errors() << later.Errors();
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(10ms);
  }
  service.Signal(SIGTERM);
  // The panel's exit check, a timer, ends the program once the report has stopped.
  clock.AdvanceWhileWaiting([&] { return !service.Running(); }, 250, 100ms, 60s);
  EXPECT_EQ(service.Wait(kStopLimit), 0) << service.Errors();
  EXPECT_EQ(later.Wait(kStopLimit), 1) << later.Errors();
  EXPECT_NE(later.Errors().find("the program ended before the report ran"), std::string::npos) << later.Errors();
  std::string schedlog = SchedLog(copy);
  EXPECT_NE(schedlog.find("Report cancelled by user."), std::string::npos) << schedlog;
  EXPECT_NE(schedlog.find("the program ended before the report ran"), std::string::npos) << schedlog;
  EXPECT_NE(schedlog.find("/rf \"SAMPLE.wlp\" \"SAMPLE.MSS\""), std::string::npos) << schedlog;
  EXPECT_FALSE(fs::exists(sample.Report()));
}

// A later start hands its report request to the running service and exits with the report's
// result once it has run: 0 with the report written, 1 with the reason of a failure.
TEST(ProgramStop, ForwardedRequestExitsWithTheReportsResult) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  ScheduledSample sample(copy);
  ProgramProcess service(copy, {"/service"});
  ASSERT_TRUE(WaitUntilUp(copy, service)) << service.Errors();

  Outcome succeeded = LaterStart(copy, {"/rf", "SAMPLE.wlp", "SAMPLE.MSS"});
  EXPECT_EQ(succeeded.status, 0) << succeeded.errors;
  EXPECT_NE(qvtest::ReadAll(sample.Report()).find("<HTML>"), std::string::npos);

  Outcome failed = LaterStart(copy, {"/rf", "MISSING.wlp", "SAMPLE.MSS"});
  EXPECT_EQ(failed.status, 1);
  const std::string reason = "Could not open the log file " + std::string(copy.dir() / "samples/gone.log");
  EXPECT_NE(failed.errors.find(reason), std::string::npos) << failed.errors;

  EXPECT_TRUE(service.Running());
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(kStopLimit), 0) << service.Errors();
}

// A command line that cannot run ends with status 1 and says why on stderr.
TEST(ProgramStop, RefusedCommandLinesSayWhy) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"/r", "Bundled sample log", "No such report"},
       "The profile \"Bundled sample log\" has no memorized report \"No such report\"."},
      {{"/r", "Bundled sample log"}, "Use: quorvane /r \"profile description\""},
      {{"/x", "Bundled sample log", "Sample site report"}, "The command line holds no report request"},
  };
  ProgramCopy copy;
  ScheduledSample sample(copy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " with " + std::to_string(c.args.size() - 1) + " arguments");
    ProgramProcess run(copy, c.args);
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_NE(run.Errors().find(c.reason), std::string::npos) << run.Errors();
  }
  EXPECT_FALSE(fs::exists(sample.Report()));
}

// With scheduled items switched off a command line's report still runs, and the program ends.
TEST(ProgramStop, CommandLineRunsWithScheduledItemsDisabled) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  ScheduledSample sample(copy);
  std::ofstream(copy.dir() / "quorvane.ini", std::ios::binary) << "[Defaults]\r\nDisableScheduledItems=1\r\n";
  ProgramProcess run(copy, {"/rf", "SAMPLE.wlp", "SAMPLE.MSS"});
  EXPECT_EQ(run.Wait(), 0) << run.Errors();
  EXPECT_NE(qvtest::ReadAll(sample.Report()).find("<HTML>"), std::string::npos);
}

}  // namespace
}  // namespace program_stop_test
