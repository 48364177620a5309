// The real program on a copy of the program folder: start, a second start, a command-line
// request to the running copy, the service mode, start-up failures, and command-line reports
// that fail or are stopped part way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <thread>
#include <vector>

#include "qvwin/controls.h"
#include "qvwin/window.h"
#include "program_process.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvtest::ProgramCopy;
using qvtest::ProgramProcess;

// Waits until the running copy listens for later starts.
bool WaitUntilUp(const ProgramCopy& copy, ProgramProcess& run) {
  auto until = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(copy.dir() / "quorvane.sock")) {
    if (!run.Running() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return run.Running();
}

struct Outcome {
  int status;
  std::string errors;
};

// A later start with `args`, repeated while the running copy is still starting (its panel,
// which takes requests, opens after the splash screen and the modules).
Outcome LaterStart(const ProgramCopy& copy, const std::vector<std::string>& args) {
  for (int attempt = 0;; ++attempt) {
    ProgramProcess later(copy, args);
    Outcome out{later.Wait(), later.Errors()};
    if (out.errors.find("not ready") == std::string::npos || attempt == 60) return out;
    std::this_thread::sleep_for(500ms);
  }
}

// The main panel's template needs the common controls of the platform.
bool PanelControlsExist() {
  qvp::RegisterControlClasses();
  WNDCLASSA wc{};
  return GetClassInfoA(nullptr, "SysListView32", &wc) && GetClassInfoA(nullptr, "SysTabControl32", &wc);
}

TEST(ProgramRun, SecondStartHandsOverAndRequestsReachTheRunningCopy) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  copy.AddModule("qvm_queue");
  ProgramProcess first(copy, {});
  ASSERT_TRUE(WaitUntilUp(copy, first)) << first.Errors();

  Outcome second = LaterStart(copy, {});
  EXPECT_EQ(second.status, 0) << second.errors;

  Outcome request = LaterStart(copy, {"/r", "My Site", "Weekly"});
  EXPECT_EQ(request.status, 0) << request.errors;
  EXPECT_TRUE(first.Running());

  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Errors();
  // The module was shut down in the shutdown order and saw the forwarded line.
  std::string log = qvtest::ReadAll(copy.dir() / "Queue Analysis.log");
  EXPECT_NE(log.find("cmdline:/r \"My Site\" \"Weekly\""), std::string::npos) << log;
  EXPECT_NE(log.find("shutdown"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(copy.dir() / "quorvane.sock"));
}

TEST(ProgramRun, RequestNoModuleTakesIsRefusedWithNonZeroStatus) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  ProgramProcess first(copy, {"/service"});
  ASSERT_TRUE(WaitUntilUp(copy, first)) << first.Errors();

  Outcome request = LaterStart(copy, {"/rf", "site.wlp", "weekly.mss"});
  EXPECT_EQ(request.status, 1);
  EXPECT_NE(request.errors.find("no module accepted the request"), std::string::npos) << request.errors;
  EXPECT_NE(qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT").find("Failed"), std::string::npos);

  // The service keeps running after the refusal and stops cleanly on SIGTERM.
  EXPECT_TRUE(first.Running());
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.Errors();
}

TEST(ProgramRun, OwnRequestNoModuleTakesEndsNonZero) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  ProgramProcess run(copy, {"/r", "My Site", "Weekly"});
  EXPECT_EQ(run.Wait(), 1) << run.Errors();
  EXPECT_NE(qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT").find("Failed"), std::string::npos);
}

// The bundled sample log as a web-log profile with one memorized report, and scheduled events
// for it in the module's event files.
class ScheduledSample {
 public:
  explicit ScheduledSample(const ProgramCopy& copy) : data_(copy.dir() / "qvm_site/datfiles") {
    fs::create_directories(data_);
    report_ = copy.dir() / "Reports/Sample/report.htm";
    Write("SAMPLE.wlp", "[Profile]\r\nVersion=4\r\nDescription=Bundled sample log\r\nLogFilePath=" +
                            std::string(copy.dir() / "samples/access.log") + "\r\n");
    Write("MISSING.wlp", "[Profile]\r\nVersion=4\r\nDescription=Log that is gone\r\nLogFilePath=" +
                             std::string(copy.dir() / "samples/gone.log") + "\r\n");
    Write("SAMPLE.MSS",
          "[General]\r\nDescription=Sample site report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
          "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=" +
              report_ + "\r\n\r\n[Content]\r\n");
  }
  // A daily event at `time` of profile `set` ("SAMPLE" or "MISSING") that runs the sample's
  // memorized report.
  void AddEvent(int number, uint32_t time, const std::string& set, const std::string& description) const {
    char name[32];
    std::snprintf(name, sizeof name, "log%04d.las", number);
    Write(name, "[Main]\r\nVersion=256\r\nImmediate=0\r\nActive=1\r\nTime=" + std::to_string(time) +
                    "\r\nRepeatIncrement=1\r\nRepeatType=2\r\nRemote=0\r\nActivityType=3\r\nSaveAsFileType=0\r\n"
                    "Memorized=Sample site report\r\nServer=\r\nSetName=" + set + "\r\nSetExtension=wlp\r\n"
                    "SetDescription=" + description + "\r\nSaveAsFilename=" + report_ + "\r\n");
  }
  const std::string& Report() const { return report_; }

 private:
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(data_ / name, std::ios::binary) << text;
    fs::permissions(data_ / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::path data_;
  std::string report_;
};

// Lines of the scheduler log that contain `text`.
int CountLines(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

TEST(ProgramRun, ScheduledEventsRunAtTheirTimeUnattended) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  ScheduledSample sample(copy);
  // The program's clock starts at a fixed instant; the events are due a few seconds later,
  // after the splash screen and the modules.
  constexpr uint32_t kStart = 1767607200;  // 2026-01-05 10:00:00 UTC
  sample.AddEvent(1, kStart + 8, "SAMPLE", "Bundled sample log");
  sample.AddEvent(2, kStart + 9, "MISSING", "Log that is gone");
  ProgramProcess run(copy, {}, {"QV_CLOCK_START=" + std::to_string(kStart)});
  const fs::path schedlog = copy.dir() / "SCHEDLOG.TXT";
  auto until = std::chrono::steady_clock::now() + 120s;
  std::string log;
  while (std::chrono::steady_clock::now() < until && run.Running()) {
    log = qvtest::ReadAll(schedlog);
    if (CountLines(log, "Success") >= 1 && CountLines(log, "Failed") >= 1) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(run.Running()) << run.Errors();
  // Two more ticks: daily events whose time moved on do not run again.
  std::this_thread::sleep_for(4500ms);
  log = qvtest::ReadAll(schedlog);
  EXPECT_EQ(CountLines(log, "Bundled sample log"), 1) << log;
  EXPECT_EQ(CountLines(log, "Log that is gone"), 1) << log;
  EXPECT_EQ(CountLines(log, "Success"), 1) << log;
  EXPECT_EQ(CountLines(log, "Failed"), 1) << log;
  EXPECT_NE(log.find("01/05/26 10:00:"), std::string::npos) << log;  // the program's clock, not the wall's
  EXPECT_NE(qvtest::ReadAll(sample.Report()).find("<HTML>"), std::string::npos);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 0) << run.Errors();
}

// A web-log profile for `log` and a memorized report "Site report" writing `report`, as the
// module's own text files; `quorvane /rf SITE.wlp SITE.MSS` runs it.
void WriteSiteReport(const ProgramCopy& copy, const std::string& log, const std::string& report) {
  fs::path data = copy.dir() / "qvm_site/datfiles";
  fs::create_directories(data);
  std::ofstream(data / "SITE.wlp", std::ios::binary)
      << "[Profile]\r\nVersion=4\r\nDescription=Site\r\nLogFilePath=" << log << "\r\n";
  std::ofstream(data / "SITE.MSS", std::ios::binary)
      << "[General]\r\nDescription=Site report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
         "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs="
      << report << "\r\n\r\n[Content]\r\n";
}

TEST(ProgramRun, ReportOfAMissingLogEndsNonZeroWithTheReason) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  const std::string log = copy.dir() / "logs/gone.log";
  const std::string report = copy.dir() / "Reports/report.htm";
  WriteSiteReport(copy, log, report);
  ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
  EXPECT_NE(run.Wait(), 0);
  const std::string reason = "Could not open the log file " + log + ". Please check the spelling";
  EXPECT_NE(run.Errors().find(reason), std::string::npos) << run.Errors();
  std::string schedlog = qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT");
  EXPECT_NE(schedlog.find(reason), std::string::npos) << schedlog;
  EXPECT_NE(schedlog.find("Failed"), std::string::npos) << schedlog;
  EXPECT_FALSE(fs::exists(report));
}

// The bytes a process has read so far (its I/O counter), 0 when unknown.
uint64_t BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A stop (SIGTERM) while the report of a big log is being read ends the run as cancelled: the
// old report stays as it was (or, stopped while writing, no report is left), and the exit
// status says the request failed.
TEST(ProgramRun, ReportStoppedPartWayLeavesNoNewReport) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  const std::string log = copy.dir() / "logs/big.log";
  fs::create_directories(copy.dir() / "logs");
  {
    std::ofstream out(log, std::ios::binary);
    char line[200];
    for (int i = 0; i < 100000; ++i) {
      std::snprintf(line, sizeof line,
                    "10.%d.%d.%d - - [%02d/Mar/2024:%02d:%02d:%02d +0000] \"GET /p%d.html HTTP/1.0\" 200 %d\r\n",
                    i % 200, i % 13, i % 251, 1 + i / 20000, i / 1000 % 24, i / 60 % 60, i % 60, i % 500, 100 + i % 900);
      out << line;
    }
  }
  fs::create_directories(copy.dir() / "Reports");
  const std::string report = copy.dir() / "Reports/report.htm";
  std::ofstream(report, std::ios::binary) << "old report";
  WriteSiteReport(copy, log, report);

  ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
  // The scheduler log names the memorized report when its run starts.
  auto until = std::chrono::steady_clock::now() + 60s;
  while (qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT").find("Site report") == std::string::npos) {
    ASSERT_TRUE(run.Running()) << run.Errors();
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(10ms);
  }
  // Then a third of the log has been read: the run is part way.
  const uint64_t started = BytesRead(run.Pid());
  const uint64_t third = fs::file_size(log) / 3;
  while (BytesRead(run.Pid()) < started + third) {
    ASSERT_TRUE(run.Running()) << run.Errors();
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(10ms);
  }
  run.Signal(SIGTERM);
  EXPECT_NE(run.Wait(), 0) << run.Errors();
  EXPECT_TRUE(!fs::exists(report) || qvtest::ReadAll(report) == "old report") << "a new report was presented as done";
  std::string schedlog = qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT");
  EXPECT_NE(schedlog.find("Report cancelled by user."), std::string::npos) << schedlog;
  EXPECT_NE(schedlog.find("Failed"), std::string::npos) << schedlog;
}

TEST(ProgramRun, MissingLanguageLibraryEndsWithItsBox) {
  ProgramCopy copy;
  copy.Remove("res/base.rsl");
  ProgramProcess run(copy, {});
  EXPECT_EQ(run.Wait(), 255);
  EXPECT_NE(run.Errors().find("Error!: Unable to locate a .BSE resource support file."), std::string::npos)
      << run.Errors();
}

}  // namespace
