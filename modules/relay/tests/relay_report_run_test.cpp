// Proxy reports through the trunk's run: a scheduled event's unattended run writes the report of
// a generated proxy log whose figures match an independent count, logs its outcome in the
// scheduler log, takes the failure path when the report cannot be written, and mails the report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "memorized.h"
#include "progress_window.h"
#include "qvwin.h"
#include "relay_engine.h"
#include "relay_module.h"
#include "relay_proxy_log.h"
#include "relay_report.h"
#include "smtp_sink.h"
#include "test_support.h"

namespace relay_report_run_test {
namespace {

using namespace proxy;
namespace fs = std::filesystem;

// A template of the report's header figures, one line each, and a table of the users' hits.
constexpr const char* kFiguresTemplate =
    "<HTML><BODY>\r\n"
    "H|hits|%%HeaderTotalHits%%\r\n"
    "H|users|%%HeaderTotalUniqueUsers%%\r\n"
    "H|sites|%%HeaderTotalSitesVisited%%\r\n"
    "H|title|%%ReportHeader%%\r\n"
    "%%UsersBeginChapter%%\r\n"
    "%%TopUsersBeginSection[TABLE, {Users}]%%\r\n"
    "%%%BeginRepeat%%%\r\n"
    "U|%%TopUsersTitle[~]%%|%%TopUsersHits[~]%%\r\n"
    "%%%EndRepeat[0,10]%%%\r\n"
    "%%TopUsersEndSection%%\r\n"
    "%%UsersEndChapter%%\r\n"
    "</BODY></HTML>\r\n";

// The value of the report line "H|<name>|<value>" with the thousands separators taken out.
std::string Figure(const std::string& report, const std::string& name) {
  // The closing bar keeps a name from matching a longer one that begins the same way. For
  // "H|hits|1,234" the key is 7 characters long and the line break lies 12 after its start, which
  // leaves the 5 characters "1,234" and finally "1234".
  const std::string key = "H|" + name + "|";
  size_t at = report.find(key);
  // No figure reads like this, so a missing line fails the comparison and shows the reason in the
  // message.
  if (at == std::string::npos) return "(missing)";
  std::string value = report.substr(at + key.size(), report.find("\r\n", at) - at - key.size());
  // Commas are dropped from any value, so a title compared through this function must not contain
  // one.
  std::string digits;
  for (char c : value)
    if (c != ',') digits += c;
  return digits;
}

// The scheduled event is linked by hand as the host would hold it: it points to a summary that
// points to the profile, and to an event record that names the memorized report. The run follows
// these links to find the log and the report.
class RelayReportRunTest : public relaytest::ProxyReportFolder {
 protected:
  void SetUp() override {
    ProxyReportFolder::SetUp();
    // A failed ASSERT in the base SetUp returns only from there. Without this check the code below
    // would go on with a folder or profile that is not ready.
    if (HasFatalFailure()) return;
    // The template has to be in place before Memorize, which reads its list of sections.
    dir_.Write("qvm_relay/Template/Template.var", kFiguresTemplate);
    Memorize("Weekly", dir_ / "out/week.htm");
    // The record comes from calloc and is released with free in TearDown. If SetUp stops early the
    // pointer is still null, which free accepts.
    event_ = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
    std::strcpy(event_->Memorized, "Weekly");
    summary_.ModuleProfile = profile_;
    scheduled_.Profile = &summary_;
    scheduled_.ModuleEvent = event_;
  }
  void TearDown() override {
    std::free(event_);
    ProxyReportFolder::TearDown();
  }

  // A memorized report of the whole log (range 0) into `target` with every section of the
  // template.
  void Memorize(const char* name, const std::string& target) {
    auto report = std::make_unique<MemorizedReport>();
    // Zeroing the whole record gives every field not set below a known value, among them the range
    // 0 that stands for the whole log.
    std::memset(report.get(), 0, sizeof *report);
    WORD count = 0;
    HGLOBAL block = nullptr;
    char header[TEMPLATE_HEADER_SIZE] = "";
    // The list comes back in a global memory block that the caller has to lock, unlock and free.
    // The entries are copied out before that happens.
    ASSERT_TRUE(CVX_ReadTemplateSectionList((dir_ / "qvm_relay/Template/Template.var").c_str(), &count, &block, header));
    auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(block));
    for (WORD i = 0; i < count; ++i)
      if (list[i].Kind == 1 || list[i].Kind == 2) {
        // ContentCount is both the number of sections kept and the next free place. It goes up
        // only in the second statement, after the entry has been copied and marked as selected.
        report->Sections[report->ContentCount] = list[i];
        report->Sections[report->ContentCount++].Selected = 1;
      }
    GlobalUnlock(block);
    GlobalFree(block);
    ASSERT_GT(report->ContentCount, 0);
    std::snprintf(report->Description, sizeof report->Description, "%s", name);
    std::snprintf(report->SaveReportAs, sizeof report->SaveReportAs, "%s", target.c_str());
    std::strcpy(report->ReportTitle, "Proxy week");
    std::strcpy(report->ReportStyle, "(Default)");
    // The file gets a generated name. The event finds the report by its description, so that text
    // must equal the event's Memorized field.
    ASSERT_EQ(WriteMemorizedReport(NewMemorizedReportFileName(kMemorizedSummary).c_str(), report.get()), 1);
  }
  // A log that does not exist reads as an empty text, so a search in it simply finds nothing.
  std::string SchedulerLog() const { return relaytest::ReadWhole(dir_ / "SCHEDLOG.TXT"); }

  EventFileRecord* event_ = nullptr;
  ProfileSummary summary_{};
  ScheduledEvent scheduled_{};
};

TEST_F(RelayReportRunTest, ScheduledEventWritesTheReportOfTheWholeLog) {
  // The recorder must exist before the run starts, or a box shown by the run would not be counted.
  qvp::MessageBoxRecorder boxes;
  // The function is reached through its id in the table, so the test first checks that the id
  // leads to the function called below.
  ASSERT_EQ(FunctionForId(PSL_ID_StartScheduledEvent), AsPslProc(&LogStartScheduleEvent));
  ASSERT_EQ(LogStartScheduleEvent(nullptr, &scheduled_), PslResult::kDone) << LastErrorText();
  const std::string report = relaytest::ReadWhole(dir_ / "out/week.htm");
  EXPECT_EQ(Figure(report, "hits"), std::to_string(log_.hits)) << report;
  // The engine counts a table's "Others" row among its users and sites.
  EXPECT_EQ(Figure(report, "users"), std::to_string(log_.users.size() + 1));
  EXPECT_EQ(Figure(report, "sites"), std::to_string(log_.sites.size() + 1));
  EXPECT_EQ(Figure(report, "title"), "Proxy week") << "the memorized report's title";
  // The row is matched up to its line break, so a count of 5 cannot match 50. Counts are compared
  // with no separators, which works because the log has 300 lines, and its at most six clients fit
  // the template's ten rows.
  for (const auto& [user, hits] : log_.userHits)
    EXPECT_NE(report.find("U|" + user + "|" + std::to_string(hits) + "\r\n"), std::string::npos) << user << report;
  EXPECT_EQ(boxes.count(), 0u) << "an unattended run shows no box: " << boxes.last().text;
  EXPECT_EQ(CurrentJob(), nullptr);
  EXPECT_EQ(ProgressWindow(), nullptr);

  const std::string schedlog = SchedulerLog();
  // The outcome is searched for from the event's name onwards, so "Success" has to come after that
  // entry.
  const size_t named = schedlog.find("\t\t\tWeekly");
  ASSERT_NE(named, std::string::npos) << schedlog;
  EXPECT_NE(schedlog.find("Success", named), std::string::npos) << schedlog;
  EXPECT_NE(scheduled_.ModuleEvent, nullptr) << "only a run-once event is dropped";
}

TEST_F(RelayReportRunTest, EventTargetWinsAndRelativeNamesGoToTheProxyReportsFolder) {
  // The event's own target goes before the one in the memorized report. With no folder and no
  // extension, "bare" becomes bare.HTM in the module's reports folder, and out/week.htm is not
  // written.
  std::strcpy(event_->SaveAs, "bare");
  ASSERT_EQ(LogStartScheduleEvent(nullptr, &scheduled_), PslResult::kDone) << LastErrorText();
  EXPECT_FALSE(fs::exists(dir_ / "out/week.htm"));
  const std::string report = relaytest::ReadWhole(dir_ / "Reports/Proxy Analysis/bare.HTM");
  EXPECT_EQ(Figure(report, "hits"), std::to_string(log_.hits)) << report;
}

TEST_F(RelayReportRunTest, UnwritableTargetTakesTheFailurePath) {
  // A folder where the report file should go: no report can be written there, root or not.
  fs::create_directories(dir_ / "out/week.htm");
  EXPECT_EQ(LogStartScheduleEvent(nullptr, &scheduled_), PslResult::kFailed);
  // The folder must still be there: the run may not remove what stands in the way of its report.
  EXPECT_TRUE(fs::is_directory(dir_ / "out/week.htm"));
  const std::string schedlog = SchedulerLog();
  EXPECT_NE(schedlog.find("Failed to create " + (dir_ / "out/week.htm")), std::string::npos) << schedlog;
  EXPECT_NE(schedlog.find("Failed"), std::string::npos) << schedlog;
  EXPECT_EQ(schedlog.find("Success"), std::string::npos) << schedlog;
  EXPECT_EQ(CurrentJob(), nullptr);
}

TEST_F(RelayReportRunTest, MissingLogAndMissingMemorizedReportFail) {
  struct Case {
    const char* name;
    const char* memorized;
    bool removeLog;
    const char* logged;
  } cases[] = {
      // The engine's missing-log error, not a report without data.
      {"log gone", "Weekly", true, "logs/access.log. Please check the spelling of the log file name"},
      {"unknown memorized report", "Nothing", false, nullptr},
  };
  // The rows share one folder, so each starts by removing the scheduler log and ends by writing
  // the proxy log again. Otherwise the second row would also run without a log, and old entries
  // could satisfy its checks.
  for (const Case& c : cases) {
    if (c.removeLog) fs::remove(dir_ / "logs/access.log");
    std::strcpy(event_->Memorized, c.memorized);
    fs::remove(dir_ / "SCHEDLOG.TXT");
    // Only the missing log answers kFailed. A name that matches no memorized report gives kDone.
    EXPECT_EQ(LogStartScheduleEvent(nullptr, &scheduled_), c.removeLog ? PslResult::kFailed : PslResult::kDone)
        << c.name;
    if (c.logged) {
      EXPECT_NE(SchedulerLog().find(c.logged), std::string::npos) << c.name << SchedulerLog();
      EXPECT_NE(SchedulerLog().find("Could not open the log file"), std::string::npos) << c.name << SchedulerLog();
      EXPECT_EQ(SchedulerLog().find("could not build the report"), std::string::npos) << c.name << SchedulerLog();
    }
    dir_.Write("logs/access.log", log_.text);
  }
}

TEST_F(RelayReportRunTest, MailTargetSendsTheReportToTheSink) {
  if (!qvtest::SmtpSink::Available()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  qvtest::SmtpSink sink(dir_.path() + "/sink");
  ASSERT_GT(sink.port(), 0);
  // The port is known only once the sink runs, so the settings are written after it has started.
  // They are appended to keep whatever the file already holds.
  std::ofstream(dir_ / "quorvane.ini", std::ios::app)
      << "[eMail]\r\nSMTPServer=127.0.0.1:" << sink.port() << "\r\nFrom=reports@x.test\r\n";
  std::strcpy(event_->SaveAs, "mailto:ann@x.test/week.htm");
  ASSERT_EQ(LogStartScheduleEvent(nullptr, &scheduled_), PslResult::kDone) << LastErrorText();
  // The envelope and the parts are read only after the "done" file exists, so the test does not
  // look at a message that is still being written.
  ASSERT_TRUE(qvtest::WaitForFile((sink.Message(1) / "done").string()));
  EXPECT_EQ(qvtest::ReadAll(sink.Message(1) / "envelope"), "reports@x.test\nann@x.test\n");
  EXPECT_EQ(Figure(qvtest::ReadAll(sink.Message(1) / "parts/week.htm"), "hits"), std::to_string(log_.hits));
}

}  // namespace
}  // namespace relay_report_run_test
