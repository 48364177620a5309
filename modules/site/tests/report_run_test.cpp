// A report run end to end through the engine, driven from a memorized report the way scheduled
// and command-line runs drive it: the report and its charts written, a missing log reported
// by run kind, a cancel leaving no report, the remote status file, and date macros.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "create_report_dialog.h"
#include "event_files.h"
#include "content_sections.h"
#include "memorized.h"
#include "profile_ops.h"
#include "progress_window.h"
#include "hitcore/realtime.h"
#include "qvwin/env.h"
#include "qvwin/testapi.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvfault.h"
#include "report_delivery.h"
#include "report_error.h"
#include "summary_run.h"
#include "site_test_support.h"
#include "small_disk_support.h"

namespace {

using namespace site;
namespace fs = std::filesystem;

class ReportRunTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    folder_.CopyReportFiles();
    Module().slot = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr,
                                 &DisplayReportError);
    ASSERT_NE(Module().slot, kNoSlot);
    std::string log;
    for (int i = 0; i < 40; ++i) log += sitetest::AccessLine(i % 7, 1 + i % 5, i, i % 4, 100 + i);
    profile_ = sitetest::NewSiteProfile(folder_, log);
    ASSERT_NE(profile_, nullptr);

    auto report = std::make_unique<MemorizedReport>();
    std::memset(report.get(), 0, sizeof *report);
    std::strcpy(report->Description, "Weekly");
    std::snprintf(report->SaveReportAs, sizeof report->SaveReportAs, "%s", folder_.Path("out/site.htm").c_str());
    std::strcpy(report->ReportTitle, "Weekly site report");
    std::strcpy(report->ReportLanguage, "English");
    // The memorized sections: every section the user may choose, as the dialog memorizes them.
    const std::vector<TemplateSectionInfo> sections = sitetest::ChoosableSections(folder_);
    ASSERT_FALSE(sections.empty());
    for (const TemplateSectionInfo& section : sections) {
      if (report->ContentCount == 99) break;
      report->Sections[report->ContentCount] = section;
      report->Sections[report->ContentCount++].Selected = 1;
    }
    ASSERT_EQ(WriteMemorizedReport(NewMemorizedReportFileName(kMemorizedSummary).c_str(), report.get()), 1);

    event_ = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
    std::strcpy(event_->Memorized, "Weekly");
    event_->ActivityType = 3;
  }
  void TearDown() override {
    CVX_DeleteSet(profile_, (std::string(profile_->Name) + ".wlp").c_str(), 1, 0);
    FreeProfileRecord(profile_);
    std::free(event_);
    CVX_DeRegister(Module().slot);
    Module().slot = kNoSlot;
  }
  void SetLog(const std::string& path) {
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", path.c_str());
  }
  int Run() {
    ReportJob job{event_, profile_, nullptr, nullptr, JobMode::kScheduled};
    return RunUnattendedReport(nullptr, &job);
  }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  CorvexEntry* profile_ = nullptr;
  EventFileRecord* event_ = nullptr;
};

TEST_F(ReportRunTest, WritesTheReportOfAMemorizedReport) {
  ASSERT_EQ(Run(), 1) << LastErrorText();
  std::string page = folder_.Read("out/site.htm");
  EXPECT_NE(page.find("Weekly site report"), std::string::npos);
  EXPECT_NE(page.find("<TD>Successful hits</TD><TD CLASS=\"n\">40</TD>"), std::string::npos)
      << "the memorized sections hold every record of the log";
  EXPECT_EQ(ProgressWindow(), nullptr);
  EXPECT_EQ(CurrentJob(), nullptr);
  EXPECT_TRUE(GeneratedFiles().empty()) << "the list lives for one run";

  // The event's own target wins over the memorized one.
  std::snprintf(event_->SaveAsFilename, sizeof event_->SaveAsFilename, "%s",
                folder_.Path("elsewhere/deeper/x").c_str());
  ASSERT_EQ(Run(), 1) << LastErrorText();
  EXPECT_TRUE(fs::exists(folder_.Path("elsewhere/deeper/x.HTM"))) << "folders made, extension added";
}

// The module's run writes the page the engine-level driver writes for the same log, style,
// language, title and sections (the time of writing and the analysis time aside).
TEST_F(ReportRunTest, SameReportAsTheEngineDriver) {
  const std::string sample = std::string(QV_TEST_PROGRAM_DIR) + "/samples/access.log";
  SetLog(sample);
  ASSERT_EQ(CVX_UpdateCorvexEntry(profile_), 0);
  auto report = std::make_unique<MemorizedReport>();
  ASSERT_EQ(FindMemorizedReport(kMemorizedSummary, "Weekly", false, report.get(), nullptr), 1);
  std::strcpy(report->ReportStyle, "Standard");
  std::strcpy(report->ReportTitle, "Sample site report");
  std::snprintf(report->SaveReportAs, sizeof report->SaveReportAs, "%s", folder_.Path("module/report.htm").c_str());
  std::string path;
  ASSERT_EQ(FindMemorizedReport(kMemorizedSummary, "Weekly", false, nullptr, &path), 1);
  ASSERT_EQ(WriteMemorizedReport(path.c_str(), report.get()), 1);
  ASSERT_EQ(Run(), 1) << LastErrorText();

  std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + QV_TEST_PROGRAM_DIR +
                        "/qvreport' --title 'Sample site report' --description Site '" + sample + "' '" +
                        folder_.Path("driver") + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The time of writing and the time the analysis took differ from run to run.
  auto withoutDate = [](std::string page) {
    size_t at = page.find("Generated on");
    if (at != std::string::npos) page.erase(at, page.find('<', at) - at);
    at = page.find("Time taken to analyse the log");
    const std::string cell = "CLASS=\"n\">";
    if (at != std::string::npos && (at = page.find(cell, at)) != std::string::npos) {
      at += cell.size();
      page.erase(at, page.find('<', at) - at);
    }
    return page;
  };
  std::string mine = withoutDate(folder_.Read("module/report.htm"));
  std::string driver = withoutDate(folder_.Read("driver/report.htm"));
  ASSERT_FALSE(driver.empty());
  EXPECT_EQ(mine, driver);
}

TEST_F(ReportRunTest, MissingLogIsReportedByRunKind) {
  SetLog(folder_.Path("logs/gone.log"));
  EXPECT_EQ(Run(), 0);
  std::string expected = "Could not open the log file " + folder_.Path("logs/gone.log") + ".";
  EXPECT_NE(LastErrorText().find(expected), std::string::npos) << LastErrorText();
  EXPECT_NE(folder_.Read("SCHEDLOG.TXT").find(expected), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));

  // A remote job's status file ends failed with the text; its other bytes stay.
  fs::create_directories(folder_.Path("remote/7"));
  std::string status(kRemoteStatusSize, '\0');
  status[0] = 'R';
  status[kRemoteMessageOffset + kRemoteMessageSize] = 7;
  folder_.Write("remote/7/status.rep", status);
  event_->Remote = 1;
  std::snprintf(event_->SaveAsFilename, sizeof event_->SaveAsFilename, "%s", folder_.Path("remote/7/rep.htm").c_str());
  EXPECT_EQ(Run(), 0);
  std::string after = folder_.Read("remote/7/status.rep");
  ASSERT_EQ(after.size(), kRemoteStatusSize);
  EXPECT_EQ(static_cast<uint8_t>(after[kRemoteStatusOffset]), 110);
  EXPECT_EQ(after.substr(kRemoteMessageOffset, expected.size()), expected);
  EXPECT_EQ(after[0], 'R');
  EXPECT_EQ(after[kRemoteMessageOffset + kRemoteMessageSize], 7);

  // Success sets 100 and empties the message.
  SetLog(folder_.Path("logs/access.log"));
  ASSERT_EQ(Run(), 1) << LastErrorText();
  after = folder_.Read("remote/7/status.rep");
  EXPECT_EQ(static_cast<uint8_t>(after[kRemoteStatusOffset]), 100);
  EXPECT_EQ(after[kRemoteMessageOffset], '\0');

  // A status the disk refuses fails the run: the requester would never learn how it ended.
  env_.SetFaultHook([](qvp::FaultPoint at, std::string_view path) {
    return at == qvp::FaultPoint::Write && path.find("status.rep") != std::string_view::npos ? ENOSPC : 0;
  });
  testing::internal::CaptureStderr();
  const int refused = Run();
  const std::string told = testing::internal::GetCapturedStderr();
  env_.SetFaultHook({});
  EXPECT_EQ(refused, 0);
  EXPECT_NE(told.find("remote status"), std::string::npos) << told;
}

// A trend database that cannot be used is reported as what it is, in place of "no data in the
// range": held by another copy, or damaged (naming the file and the day).
TEST_F(ReportRunTest, RefusedTrendDatabaseHasItsOwnMessage) {
  profile_->SpindrelFlag = 1;
  const std::string day = folder_.Path("qvm_site/datfiles/") + profile_->Name + ".dat/daily";
  fs::create_directories(day);
  const int holder = open(day.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_EQ(Run(), 0);
  close(holder);
  EXPECT_NE(LastErrorText().find("in use by another copy"), std::string::npos) << LastErrorText();
  EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));

  // Stored, then a stored day's file lost.
  ASSERT_EQ(Run(), 1) << LastErrorText();
  std::string lost;
  for (const auto& e : fs::directory_iterator(day)) {
    if (e.path().filename() != "master.dat") lost = e.path();
  }
  ASSERT_FALSE(lost.empty());
  fs::remove(lost);
  fs::remove(folder_.Path("out/site.htm"));
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(LastErrorText().find("The trend database file " + lost + " is damaged at the day "), std::string::npos)
      << LastErrorText();
  EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));

  const std::string log = folder_.Read("SCHEDLOG.TXT");
  EXPECT_NE(log.find("in use by another copy"), std::string::npos) << log;
  EXPECT_NE(log.find(lost), std::string::npos) << log;
  EXPECT_EQ(log.find("does not contain data"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error generating realtime report"), std::string::npos) << log;
}

// A disk that fills while a report's trend database is written fails the run with the disk's
// reason, naming the repository, in place of "no data in the range", and writes no report; the
// next run with space writes it. The repository is a small tmpfs, full before the day list or at
// the first day.
TEST_F(ReportRunTest, FullTrendDiskFailsTheRunWithItsReason) {
  const std::string repository = folder_.Path("repository");
  fs::create_directories(repository);
  QVTEST_ON_SMALL_DISK(repository, 4 << 20, [&] {
    profile_->SpindrelFlag = 1;
    std::snprintf(profile_->SpindrelRepository, sizeof profile_->SpindrelRepository, "%s", repository.c_str());
    const std::string full = qvp::SystemErrorText(ERROR_DISK_FULL);
    for (const uint64_t left : {uint64_t{0}, uint64_t{8192}}) {
      SCOPED_TRACE(left);
      CVX_DeleteRealtimeDatabase(profile_);
      profile_->SpindrelFirstDate = profile_->SpindrelLastDate = 0;
      const std::string filler = qvtest::FillDisk(repository, left);
      fs::remove(folder_.Path("SCHEDLOG.TXT"));
      EXPECT_EQ(Run(), 0);
      EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));
      EXPECT_NE(LastErrorText().find("The trend database " + repository), std::string::npos) << LastErrorText();
      EXPECT_NE(LastErrorText().find(full), std::string::npos) << LastErrorText();
      // Said once, after text 5675.
      const std::string log = folder_.Read("SCHEDLOG.TXT");
      const size_t said = log.find(LastErrorText());
      EXPECT_NE(said, std::string::npos) << log;
      EXPECT_EQ(log.find(LastErrorText(), said + 1), std::string::npos) << log;
      EXPECT_LT(log.find("Are you out of disk space?"), said) << log;
      EXPECT_EQ(log.find("does not contain data"), std::string::npos) << log;
      EXPECT_EQ(log.find("Error generating realtime report"), std::string::npos) << log;

      fs::remove(filler);
      EXPECT_EQ(Run(), 1) << LastErrorText();
      EXPECT_TRUE(fs::exists(folder_.Path("out/site.htm")));
      fs::remove(folder_.Path("out/site.htm"));
    }
  });
}

TEST_F(ReportRunTest, CancelLeavesNoReport) {
  int token = qvtest::OnDialog(kProgressDialog, [](HWND dlg) {
    EnableWindow(GetDlgItem(dlg, kCancelButton), TRUE);
    SendMessageA(dlg, WM_COMMAND, kCancelButton, 0);
  });
  EXPECT_EQ(Run(), 0);
  qvtest::RemoveDialogScript(token);
  EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));
  EXPECT_EQ(ProgressWindow(), nullptr);
}

// A stop of the program reaches each run alive at that moment: a run whose report was not begun
// starts cancelled, while a run made after the stop is not touched by it.
TEST_F(ReportRunTest, StopReachesOnlyTheRunsAliveThen) {
  SummaryRun stopped;
  CancelRunningReport();
  SummaryRun later;
  EXPECT_TRUE(stopped.stopPending);
  EXPECT_FALSE(later.stopPending);
  ReportJob job{event_, profile_, nullptr, nullptr, JobMode::kScheduled, &stopped};
  EXPECT_EQ(RunUnattendedReport(nullptr, &job), 0);
  EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));
  EXPECT_FALSE(stopped.stopPending) << "the stop is used up by the run it reached";
  job.Run = &later;
  EXPECT_EQ(RunUnattendedReport(nullptr, &job), 1) << LastErrorText();
  EXPECT_TRUE(fs::exists(folder_.Path("out/site.htm")));
  EXPECT_EQ(later.activeCancel, nullptr) << "no cancel word outlives the run";
  EXPECT_EQ(ActiveCancelWord(), nullptr);
}

// A report path of 346 characters, longer than the 259 a memorized report or an event holds:
// cut to the field it would name a file in the parent folder "out".
std::string OverlongReportPath(const std::string& out) {
  std::string path = out;
  while (path.size() + 9 < 346) path += "/" + std::string(std::min<size_t>(100, 346 - 9 - path.size() - 1), 'd');
  return path + "/site.htm";
}

// A memorized report or an event file whose report path is longer than its field fails the run
// with a message naming the whole path; nothing is written, under a cut name or elsewhere.
TEST_F(ReportRunTest, ReportPathLongerThanItsFieldIsRefusedByName) {
  const std::string out = folder_.Path("out");
  const std::string longPath = OverlongReportPath(out);
  ASSERT_EQ(longPath.size(), 346u);
  std::string mss;
  ASSERT_EQ(FindMemorizedReport(kMemorizedSummary, "Weekly", false, nullptr, &mss), 1);
  const std::string original = qvtest::ReadAll(mss);
  const std::string key = "SaveReportAs=" + out + "/site.htm";
  ASSERT_NE(original.find(key), std::string::npos);
  std::string text = original;
  std::ofstream(mss, std::ios::binary) << text.replace(text.find(key), key.size(), "SaveReportAs=" + longPath);

  EXPECT_EQ(Run(), 0);
  EXPECT_NE(LastErrorText().find(longPath), std::string::npos) << LastErrorText();
  EXPECT_NE(folder_.Read("SCHEDLOG.TXT").find(longPath), std::string::npos);
  EXPECT_FALSE(fs::exists(out));

  // The event's own target, read from its file, is refused the same way; the memorized
  // report's target is not taken in its place.
  std::ofstream(mss, std::ios::binary) << original;
  folder_.Write("qvm_site/datfiles/log0001.las", "[Main]\r\nVersion=256\r\nActivityType=3\r\nMemorized=Weekly\r\n"
                                                 "SaveAsFilename=" + longPath + "\r\n");
  ASSERT_TRUE(ReadEventFile(folder_.Path("qvm_site/datfiles/log0001.las").c_str(), event_, kEventSection));
  std::filesystem::remove(folder_.Path("SCHEDLOG.TXT"));
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(LastErrorText().find(longPath), std::string::npos) << LastErrorText();
  EXPECT_NE(folder_.Read("SCHEDLOG.TXT").find(longPath), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
}

// A report-language file edited between two runs of one process shows in the second report.
TEST_F(ReportRunTest, EditedReportLanguageReachesTheNextReport) {
  ASSERT_EQ(Run(), 1) << LastErrorText();
  EXPECT_NE(folder_.Read("out/site.htm").find("<TD>Successful hits</TD>"), std::string::npos);
  const std::string rpl = "qvm_site/Template/English.rpl";
  std::string text = folder_.Read(rpl);
  const std::string before = "<StatSuccessfulHits>{Successful hits}";
  ASSERT_NE(text.find(before), std::string::npos);
  // Written over in place, as a text editor does.
  folder_.Write(rpl, text.replace(text.find(before), before.size(), "<StatSuccessfulHits>{Hits answered}"));
  ASSERT_EQ(Run(), 1) << LastErrorText();
  const std::string page = folder_.Read("out/site.htm");
  EXPECT_NE(page.find("<TD>Hits answered</TD>"), std::string::npos);
}

// A log set whose second file cannot be opened when the reading reaches it ends the run failed:
// a report of the first file alone would pass for the whole range.
TEST_F(ReportRunTest, LogsNotReadToTheirEndLeaveNoReport) {
  std::string second;
  for (int i = 0; i < 10; ++i) second += sitetest::AccessLine(i % 7, 1 + i % 5, 40 + i, i % 4, 100 + i);
  folder_.Write("logs/access2.log", second);
  SetLog(folder_.Path("logs/access*.log"));
  ASSERT_EQ(CVX_PutSet(profile_), 0);
  // Every open of the second file before the reading reaches it succeeds (listing, statistics,
  // the set's sizes); the one that starts reading it fails with `failure`, after the message
  // `said` when there is one.
  int opens = 0, allowed = 1000, failure = EIO;
  const char* said = nullptr;
  env_.SetFaultHook([&](qvp::FaultPoint point, std::string_view path) {
    if (point != qvp::FaultPoint::Open || path.find("access2.log") == std::string_view::npos) return 0;
    if (++opens <= allowed) return 0;
    if (said) DisplayReportError(nullptr, nullptr, said, 0, 0, 0);
    return failure;
  });
  ASSERT_EQ(Run(), 1) << LastErrorText();
  EXPECT_TRUE(fs::exists(folder_.Path("out/site.htm")));
  allowed = opens - 1;
  fs::remove(folder_.Path("out/site.htm"));

  // Without a message before, the run's message says itself what failed, and points at no other.
  struct Case {
    int failure;
    const char* said;
    std::string message;
  } cases[] = {
      {EIO, nullptr, "The log file " + folder_.Path("logs/access2.log") + " exists but cannot be opened"},
      {ENOENT, nullptr, "The log " + folder_.Path("logs/access*.log") + " could not be read to its end: one of its files was gone"},
      {EIO, "The second log is gone.", "The reason is in the message before this one."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fs::remove(folder_.Path("SCHEDLOG.TXT"));
    opens = 0;
    failure = c.failure;
    said = c.said;
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));
    const std::string log = folder_.Read("SCHEDLOG.TXT");
    EXPECT_NE(LastErrorText().find(c.message), std::string::npos) << LastErrorText();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    if (c.said) {
      EXPECT_NE(log.find(c.said), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("message before"), std::string::npos) << log;
    }
  }
  env_.SetFaultHook(nullptr);
}

// The figure of a row of the report's general statistics.
std::string Statistic(const std::string& page, const std::string& label) {
  const std::string head = "<TD>" + label + "</TD><TD CLASS=\"n\">";
  size_t at = page.find(head);
  if (at == std::string::npos) return "(no row " + label + ")";
  at += head.size();
  return page.substr(at, page.find("</TD>", at) - at);
}

// A log rotated, cut short or rewritten while the report reads it fails the run with a message
// naming it, and no report is written: the positions found in the log before no longer hold. A
// log that only grows is reported up to the size it had when its reading began. The change is
// made from within one of the late reads of the log (the reading of its records, after its
// range was found).
TEST_F(ReportRunTest, LogChangedWhileReadLeavesNoReport) {
  constexpr int kLines = 12000;
  auto lines = [](int count, const char* month) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      char line[200];
      std::snprintf(line, sizeof line,
                    "10.0.0.%d - - [%02d/%s/2024:%02d:%02d:00 +0000] \"GET /p%d.html HTTP/1.0\" 200 %d\r\n", i % 7,
                    1 + i / 1440, month, i / 60 % 24, i % 60, i % 4, 100 + i);
      text += line;
    }
    return text;
  };
  const std::string log = folder_.Path("logs/access.log");
  const std::string original = lines(kLines, "Mar");
  enum Change { kNone, kRotated, kCutShort, kRewritten, kAppended };
  // Reads come from the reading threads as well.
  std::atomic<int> reads = 0;
  int changeAt = 0;
  Change change = kNone;
  env_.SetFaultHook([&](qvp::FaultPoint point, std::string_view path) {
    if (point != qvp::FaultPoint::Read || !path.ends_with("logs/access.log") || ++reads != changeAt) return 0;
    switch (change) {
      case kRotated:
        fs::rename(log, log + ".1");
        folder_.Write("logs/access.log", lines(10, "Apr"));
        break;
      case kCutShort:
        fs::resize_file(log, original.size() / 3);
        break;
      case kRewritten:
        folder_.Write("logs/access.log", lines(kLines + 100, "Apr"));
        break;
      case kAppended: {
        std::FILE* f = std::fopen(log.c_str(), "ab");
        std::fputs(lines(50, "Mar").c_str(), f);
        std::fclose(f);
        break;
      }
      case kNone:
        break;
    }
    return 0;
  });
  folder_.Write("logs/access.log", original);
  ASSERT_EQ(Run(), 1) << LastErrorText();
  const int allReads = reads.load();
  const struct {
    Change change;
    const char* name;
  } cases[] = {{kRotated, "rotated"}, {kCutShort, "cut short"}, {kRewritten, "rewritten"}, {kAppended, "appended"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log + ".1");
    folder_.Write("logs/access.log", original);
    fs::remove(folder_.Path("out/site.htm"));
    fs::remove(folder_.Path("SCHEDLOG.TXT"));
    change = c.change;
    reads = 0;
    changeAt = allReads * 3 / 4;
    const int result = Run();
    EXPECT_GE(reads.load(), changeAt);
    if (c.change == kAppended) {
      ASSERT_EQ(result, 1) << LastErrorText();
      EXPECT_EQ(Statistic(folder_.Read("out/site.htm"), "Successful hits"), std::to_string(kLines));
      continue;
    }
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));
    const std::string expected = "The log file " + log + " changed while it was read";
    EXPECT_NE(LastErrorText().find(expected), std::string::npos) << LastErrorText();
    const std::string schedlog = folder_.Read("SCHEDLOG.TXT");
    EXPECT_NE(schedlog.find(expected), std::string::npos) << schedlog;
    EXPECT_EQ(LastErrorText().find("message before this one"), std::string::npos) << LastErrorText();
  }
  env_.SetFaultHook(nullptr);
}


// A log rotated by nginx beside logs/access.log (40 lines of March): access.log.1 with 30 lines
// and access.log.2.gz with 20, both of February.
void WriteRotatedLogs(const sitetest::ProgramFolder& folder) {
  auto february = [](std::string line) { return line.replace(line.find("Mar"), 3, "Feb"); };
  std::string older, oldest;
  for (int i = 0; i < 30; ++i) older += february(sitetest::AccessLine(i % 7, 20 + i % 5, i, i % 4, 200 + i));
  for (int i = 0; i < 20; ++i) oldest += february(sitetest::AccessLine(i % 7, 10 + i % 5, i, i % 4, 300 + i));
  folder.Write("logs/access.log.1", older);
  ASSERT_TRUE(folder.WriteGzip("logs/access.log.2.gz", oldest));
}

// Copied logs: every file of the rotation set has one modification time, the oldest file is
// gzip. The report covers the records of every file.
TEST_F(ReportRunTest, RotationSetWithOneFileTimeCountsEveryFile) {
  WriteRotatedLogs(folder_);
  for (const char* name : {"logs/access.log", "logs/access.log.1", "logs/access.log.2.gz"}) {
    struct utimbuf times{1709251200, 1709251200};
    ASSERT_EQ(utime(folder_.Path(name).c_str(), &times), 0);
  }
  SetLog(folder_.Path("logs/access.log*"));
  ASSERT_EQ(CVX_PutSet(profile_), 0);
  ASSERT_EQ(Run(), 1) << LastErrorText();
  EXPECT_EQ(Statistic(folder_.Read("out/site.htm"), "Successful hits"), "90");
}

// A "|" list of files and wildcards is read entry by entry, later entries in the folder of the
// first unless they name their own; the run fails only when no entry names a file.
TEST_F(ReportRunTest, ListsOfFilesAndWildcardsAreReadEntryByEntry) {
  WriteRotatedLogs(folder_);
  const struct {
    std::string log;
    const char* hits;
  } cases[] = {
      {folder_.Path("logs/access.log") + "|access.log.1", "70"},
      {"file://" + folder_.Path("logs/access.log") + "|" + folder_.Path("logs/access.log.*.gz"), "60"},
      {folder_.Path("logs/gone.log") + "|ACCESS.log.?", "30"},
      {folder_.Path("logs/gone.log") + "|gone*.log", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    SetLog(c.log);
    ASSERT_EQ(CVX_PutSet(profile_), 0);
    fs::remove(folder_.Path("out/site.htm"));
    if (c.hits) {
      EXPECT_EQ(Run(), 1) << LastErrorText();
      EXPECT_EQ(Statistic(folder_.Read("out/site.htm"), "Successful hits"), c.hits);
    } else {
      EXPECT_EQ(Run(), 0);
      EXPECT_NE(LastErrorText().find("Could not open the log file " + c.log + "."), std::string::npos)
          << LastErrorText();
      EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));
    }
  }
}

// A log without one valid line says that it holds no valid log data, and an empty one that it
// holds no data, never that the date range is empty; the run fails. Times the profile kept from
// an earlier reading of its log change nothing.
TEST_F(ReportRunTest, LogsWithoutValidLinesSaySo) {
  const std::string invalid = "does not contain valid log file data";
  const std::string empty = "The log file contains no data.";
  std::string text, errors;
  for (int i = 0; i < 30; ++i) {
    text += "Lorem ipsum dolor sit amet, line " + std::to_string(i) + "\r\n";
    errors += "[Sun Mar 03 10:" + std::to_string(10 + i) +
              ":00.123456 2024] [core:error] [pid 1200] [client 10.0.0.7:5120] AH00037: Symbolic link not allowed\n";
  }
  folder_.Write("logs/notes.txt", text);
  folder_.Write("logs/error.log", errors);
  ASSERT_TRUE(folder_.WriteGzip("logs/notes.txt.gz", errors));
  folder_.Write("logs/empty1.log", "");
  folder_.Write("logs/empty2.log", "");
  const struct {
    const char* log;
    const std::string& message;
  } cases[] = {
      {"logs/notes.txt", invalid},          {"logs/error.log", invalid},
      {"logs/notes.txt.gz", invalid},       {"logs/error.log|empty1.log", invalid},
      {"logs/empty1.log", empty},           {"logs/empty1.log|empty2.log", empty},
  };
  for (const bool earlier : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.log) + (earlier ? " read before" : ""));
      SetLog(folder_.Path(c.log));
      // The span the profile list found in the log before it was replaced.
      profile_->FirstRecordTime = earlier ? 1709460000 : 0;
      profile_->LastRecordTime = earlier ? 1709650000 : 0;
      ASSERT_EQ(CVX_PutSet(profile_), 0);
      fs::remove(folder_.Path("out/site.htm"));
      EXPECT_EQ(Run(), 0);
      EXPECT_NE(LastErrorText().find(c.message), std::string::npos) << LastErrorText();
      EXPECT_EQ(LastErrorText().find("date range"), std::string::npos) << LastErrorText();
      EXPECT_FALSE(fs::exists(folder_.Path("out/site.htm")));
    }
  }
}

// What the delivery fakes were handed.
struct Delivered {
  std::vector<std::string> uploads;  // remote addresses
  std::vector<std::string> mail;     // recipients, then the paths
  std::vector<std::string> shown;
  int mailResult = 0;
};
Delivered g_delivered;

BOOL RecordShow(HWND, LPCSTR address) {
  g_delivered.shown.emplace_back(address);
  return TRUE;
}
WORD RecordUpload(HWND, LPCSTR url, LPCSTR, LPCSTR, LPCSTR, HGLOBAL* handle) {
  g_delivered.uploads.emplace_back(url);
  *handle = reinterpret_cast<HGLOBAL>(1);
  return 0;
}
WORD UploadEnded() { return 0xFFFF; }
WORD UploadPercent(HGLOBAL) { return 100; }
WORD UploadClosed(HWND, HGLOBAL, void*) { return 0; }
void NoTransferError(LPSTR text) { text[0] = '\0'; }
int RecordMail(HWND, LPCSTR recipients, int count, LPCSTR* paths) {
  g_delivered.mail.emplace_back(recipients);
  for (int i = 0; i < count; ++i) g_delivered.mail.emplace_back(std::filesystem::path(paths[i]).filename());
  return g_delivered.mailResult;
}

class ReportDeliveryRunTest : public ReportRunTest {
 protected:
  void SetUp() override {
    ReportRunTest::SetUp();
    g_delivered = Delivered();
    SetTransport(&fake_);
  }
  void TearDown() override {
    SetTransport(nullptr);
    ReportRunTest::TearDown();
  }
  void Target(const std::string& target) {
    std::snprintf(event_->SaveAsFilename, sizeof event_->SaveAsFilename, "%s", target.c_str());
  }

  DeliveryTransport fake_{&RecordShow,    nullptr,       &RecordUpload,    &UploadEnded,
                          &UploadPercent, &UploadClosed, &NoTransferError, &RecordMail};
  DeliveryTransport missing_{&RecordShow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

TEST_F(ReportDeliveryRunTest, UploadAndMailCarryTheWrittenReport) {
  Target("ftp://host/dir/site.htm");
  ASSERT_EQ(Run(), 1) << LastErrorText();
  ASSERT_FALSE(g_delivered.uploads.empty());
  EXPECT_NE(std::find(g_delivered.uploads.begin(), g_delivered.uploads.end(), "ftp://host/dir/site.htm"),
            g_delivered.uploads.end());
  for (const std::string& url : g_delivered.uploads) EXPECT_EQ(url.rfind("ftp://host/dir/", 0), 0u) << url;
  EXPECT_TRUE(GeneratedFiles().empty());

  Target("mailto:a@b.c/site.htm");
  ASSERT_EQ(Run(), 1) << LastErrorText();
  ASSERT_GE(g_delivered.mail.size(), 2u);
  EXPECT_EQ(g_delivered.mail[0], "a@b.c");
  EXPECT_EQ(g_delivered.mail[1], "site.htm") << "the page before its pictures";

  // Where delivery is the output, a transfer this build cannot make fails the run.
  SetTransport(&missing_);
  for (const char* target : {"ftp://host/dir/site.htm", "mailto:a@b.c/site.htm"}) {
    Target(target);
    EXPECT_EQ(Run(), 0) << target;
    EXPECT_NE(LastErrorText().find("not available"), std::string::npos) << LastErrorText();
  }
  std::string log = folder_.Read("SCHEDLOG.TXT");
  EXPECT_NE(log.find("Unable to FTP upload the final report."), std::string::npos);
  EXPECT_NE(log.find("Unable to e-Mail the final report."), std::string::npos);
}

TEST_F(ReportDeliveryRunTest, RemoteJobMailsToItsAddressAndRecordsTheOutcome) {
  fs::create_directories(folder_.Path("remote/7"));
  std::string status(kRemoteStatusSize, '\0');
  std::memcpy(&status[kRemoteEMailOffset], "boss@example.org", 16);
  folder_.Write("remote/7/status.rep", status);
  event_->Remote = 1;
  Target(folder_.Path("remote/7/rep.htm"));
  ASSERT_EQ(Run(), 1) << LastErrorText();
  ASSERT_GE(g_delivered.mail.size(), 2u);
  EXPECT_EQ(g_delivered.mail[0], "boss@example.org");
  EXPECT_EQ(static_cast<uint8_t>(folder_.Read("remote/7/status.rep")[kRemoteStatusOffset]), 100);
  EXPECT_TRUE(fs::exists(folder_.Path("remote/7/rep.htm"))) << "the remote user's report stays";

  // A failed mail is the job's failure, with the reason in its status.
  g_delivered.mailResult = -1;
  EXPECT_EQ(Run(), 0);
  std::string after = folder_.Read("remote/7/status.rep");
  EXPECT_EQ(static_cast<uint8_t>(after[kRemoteStatusOffset]), 110);
  EXPECT_EQ(after.substr(kRemoteMessageOffset, 34), "Unable to e-Mail the final report.");
  EXPECT_TRUE(fs::exists(folder_.Path("remote/7/rep.htm"))) << "the remote user's report stays";

  // An address that could break a mail header is refused.
  std::memcpy(&status[kRemoteEMailOffset], "a@b.c\r\nBcc: x@y", 16);
  folder_.Write("remote/7/status.rep", status);
  g_delivered = Delivered();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(g_delivered.mail.empty());
}

TEST_F(ReportDeliveryRunTest, CommaSeparatedFormKeepsItsNameAndHoldsTheTextCopy) {
  Target(folder_.Path("out/site.cvs"));
  ASSERT_EQ(Run(), 1) << LastErrorText();
  EXPECT_NE(folder_.Read("out/site.HTM").find("Weekly site report"), std::string::npos);
  std::string text = folder_.Read("out/site.cvs");
  EXPECT_EQ(text, folder_.Read("out/site.TXT"));
  EXPECT_NE(text.find("-------->> "), std::string::npos) << text.substr(0, 500);
  EXPECT_EQ(text.find("<TD"), std::string::npos);
}

TEST_F(ReportDeliveryRunTest, InteractiveRunOpensItsReport) {
  qvp::MessageBoxRecorder boxes;
  fs::create_directories(folder_.Path("out"));
  LoadContentSections();
  SummaryRunRequest request;
  request.profile = profile_;
  request.target = folder_.Path("out/mine.htm");
  request.language = "English";
  request.sections = Content().block;
  request.sectionCount = Content().count;
  ASSERT_EQ(RunSummaryReport(request), 1) << LastErrorText();
  FreeContentSections();
  EXPECT_EQ(boxes.count(), 0u) << boxes.last().text;
  EXPECT_EQ(g_delivered.shown, std::vector<std::string>{folder_.Path("out/mine.htm")});

  // An unattended run opens nothing.
  g_delivered.shown.clear();
  ASSERT_EQ(Run(), 1) << LastErrorText();
  EXPECT_TRUE(g_delivered.shown.empty());
}

TEST(ReportRunText, DateMacros) {
  struct tm t{};
  t.tm_year = 98;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  int64_t now = static_cast<int64_t>(mktime(&t));
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"report_%yyyy%%mm%%dd%.htm", "report_19980305.htm"},
               {"%date-1%%dd%", "04"},
               {"%date-1%%date-2%%DAY%", "02"},
               {"%yday%-%ymonth%-%yyear%", "04-03-98"},
               {"%x% and 100%", "%x% and 100%"},
               {"%date-%", "%date-%"}};
  for (const auto& c : cases) EXPECT_EQ(ExpandDateMacros(c.in, now), c.out) << c.in;
}

TEST(ReportRunText, LinkTextsAndSectionMerge) {
  std::string rest;
  EXPECT_EQ(SplitLinkText("ftp://host/dir/r.htm", &rest), 1);
  EXPECT_EQ(rest, "host/dir/r.htm");
  EXPECT_EQ(SplitLinkText("MAILTO:a@b.c/r.htm", &rest), 3);
  EXPECT_EQ(SplitLinkText("file:///srv/r.htm", &rest), 0);
  EXPECT_EQ(rest, "/srv/r.htm");
  EXPECT_EQ(SplitLinkText(".\\REPORT.HTM", &rest), 0);
  EXPECT_EQ(rest, ".\\REPORT.HTM");

  TemplateSectionInfo original[3]{};
  const char* names[] = {"HitsBeginSection", "PagesBeginSection", "FixedBeginSection"};
  for (int i = 0; i < 3; ++i) {
    std::strcpy(original[i].MarkerName, names[i]);
    original[i].Kind = static_cast<WORD>(i == 2 ? 3 : i + 1);
    original[i].Count = 10;
    original[i].Columns = 4;
    original[i].Selected = 1;
  }
  TemplateSectionInfo list[3];
  std::memcpy(list, original, sizeof list);
  list[1].Count = 99;  // edited before, restored when not memorized
  auto report = std::make_unique<MemorizedReport>();
  std::memset(report.get(), 0, sizeof *report);
  report->ContentCount = 1;
  std::strcpy(report->Sections[0].MarkerName, "hitsbeginsection");
  report->Sections[0].Kind = 1;
  report->Sections[0].Count = 5;
  report->Sections[0].Columns = 0xFFFF;
  report->Sections[0].Selected = 1;
  MergeMemorizedSections(list, original, 3, *report);
  EXPECT_EQ(list[0].Count, 5);
  EXPECT_EQ(list[0].Columns, 4) << "sub-elements -1 keep the template's";
  EXPECT_EQ(list[0].Selected, 1);
  EXPECT_EQ(list[1].Count, 10);
  EXPECT_EQ(list[1].Selected, 0);
  EXPECT_EQ(list[2].Selected, 1) << "fixed sections always stay";
}

}  // namespace

namespace {

// A remote user's folder of a text or comma-separated report holds the report and its status
// when the run is done: the page, pictures and tables it was made from are gone.
TEST_F(ReportDeliveryRunTest, RemoteReportFolderKeepsOnlyTheAskedForForm) {
  for (const char* name : {"rep.txt", "rep.cvs"}) {
    SCOPED_TRACE(name);
    fs::remove_all(folder_.Path("remote/7"));
    fs::create_directories(folder_.Path("remote/7"));
    folder_.Write("remote/7/status.rep", std::string(kRemoteStatusSize, '\0'));
    event_->Remote = 1;
    Target(folder_.Path(std::string("remote/7/") + name));
    ASSERT_EQ(Run(), 1) << LastErrorText();
    std::set<std::string> left;
    for (auto& e : fs::directory_iterator(folder_.Path("remote/7"))) left.insert(e.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"status.rep", name}));
    EXPECT_NE(folder_.Read(std::string("remote/7/") + name).find("Successful hits, 40"), std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(folder_.Read("remote/7/status.rep")[kRemoteStatusOffset]), 100);
  }
  // An HTML report keeps its pictures beside it.
  fs::remove_all(folder_.Path("remote/8"));
  fs::create_directories(folder_.Path("remote/8"));
  folder_.Write("remote/8/status.rep", std::string(kRemoteStatusSize, '\0'));
  Target(folder_.Path("remote/8/rep.htm"));
  ASSERT_EQ(Run(), 1) << LastErrorText();
  size_t files = 0;
  for (auto& e : fs::directory_iterator(folder_.Path("remote/8"))) files += e.is_regular_file();
  EXPECT_GT(files, 2u) << "the page's pictures stay";
}

}  // namespace
