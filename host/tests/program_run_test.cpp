// The real program on a copy of the program folder: start, a second start, a command-line
// request to the running copy, the service mode, start-up failures, and command-line reports
// that fail.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "program_test_support.h"
#include "qvwin.h"
#include "small_disk_support.h"

namespace program_run_test {
namespace {

using namespace progtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
  EXPECT_FALSE(fs::exists(host::InstancePlaceOf(copy.dir().path()).socketPath));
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

// A value holding line breaks and tabs cannot forge an entry: the scheduler log gets one entry
// with the value escaped, and stderr one line.
TEST(ProgramRun, ControlCharactersOfARequestAreEscapedInTheLogs) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  ProgramProcess run(copy, {"/rf", "x", "nope\r\n12/15/26 10:00:00\t\tforged site\\\x1b"});
  EXPECT_EQ(run.Wait(), 1) << run.Errors();
  const std::string log = qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT");
  EXPECT_EQ(CountLines(log, "forged site"), 1) << log;
  EXPECT_EQ(log.find("\n12/15/26"), std::string::npos) << log;
  EXPECT_NE(log.find("nope\\r\\n12/15/26 10:00:00\\t\\tforged site\\\\\\x1b"), std::string::npos) << log;
  const std::string errors = run.Errors();
  EXPECT_EQ(CountLines(errors, "forged site"), 1) << errors;
  EXPECT_EQ(errors.find_first_of("\r\t\x1b"), std::string::npos) << errors;
  EXPECT_NE(errors.find("nope\\r\\n12/15/26"), std::string::npos) << errors;
}

TEST(ProgramRun, ScheduledEventsRunAtTheirTimeUnattended) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  copy.AddModule("qvm_clock");
  ScheduledSample sample(copy);
  // The program's clock starts at a fixed instant and stands still once the modules are loaded;
  // the events are due a few seconds later, after the splash screen and the modules.
  constexpr uint32_t kStart = 1767607200;  // 2026-01-05 10:00:00 UTC
  sample.AddEvent(1, kStart + 8, "SAMPLE", "Bundled sample log");
  sample.AddEvent(2, kStart + 9, "MISSING", "Log that is gone");
  ProgramClock clock;
  ProgramProcess run(copy, {}, {"QV_CLOCK_START=" + std::to_string(kStart)}, &clock);
  const fs::path schedlog = copy.dir() / "SCHEDLOG.TXT";
  std::string log;
  auto started = [&] { return CountLines(log, "Bundled sample log") + CountLines(log, "Log that is gone"); };
  auto ended = [&] { return CountLines(log, "Success") + CountLines(log, "Failed"); };
  // The clock moves a quarter of a second at a time, so every period of the panel's and the
  // count-down's timers is handled; while a report runs it stands still, as the run takes
  // real time.
  for (uint64_t moved = 0; log = qvtest::ReadAll(schedlog), ended() < 2;) {
    if (started() > ended()) {
      ASSERT_TRUE(WaitUntil(run, [&] { return log = qvtest::ReadAll(schedlog), ended() >= started(); }))
          << log << run.Errors();
      continue;
    }
    ASSERT_LT(moved, 120000u) << log;
    ASSERT_TRUE(clock.Advance(250)) << run.Errors();
    moved += 250;
  }
  ASSERT_TRUE(run.Running()) << run.Errors();
  // Two more ticks: daily events whose time moved on do not run again.
  ASSERT_TRUE(clock.AdvanceBy(4500, 250)) << run.Errors();
  log = qvtest::ReadAll(schedlog);
  EXPECT_EQ(CountLines(log, "Bundled sample log"), 1) << log;
  EXPECT_EQ(CountLines(log, "Log that is gone"), 1) << log;
  EXPECT_EQ(CountLines(log, "Success"), 1) << log;
  EXPECT_EQ(CountLines(log, "Failed"), 1) << log;
  EXPECT_NE(log.find("01/05/26 10:00:"), std::string::npos) << log;  // the program's clock, not the wall's
  EXPECT_NE(qvtest::ReadAll(sample.Report()).find("<HTML>"), std::string::npos);
  run.Signal(SIGTERM);
  // The panel's exit check, a timer, ends the program.
  clock.AdvanceWhileWaiting([&] { return !run.Running(); }, 250, 100ms, 60s);
  EXPECT_EQ(run.Wait(), 0) << run.Errors();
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

// Both log modules loaded, a command-line request for a proxy profile: the proxy module makes no
// command-line reports and the web-log module has no such profile, so the run ends at once,
// non-zero, saying which module the profile belongs to; nothing is written as a report.
TEST(ProgramRun, ProxyProfileRequestEndsNonZeroNamingItsModule) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  const fs::path data = copy.dir() / "qvm_relay/datfiles";
  fs::create_directories(data);
  const std::string log = copy.dir() / "logs/proxy.log";
  fs::create_directories(copy.dir() / "logs");
  std::ofstream(log, std::ios::binary)
      << "10.0.0.1 - - [10/Mar/2024:10:00:00 -0700] \"GET http://site.example.com/ HTTP/1.0\" 200 100\r\n";
  // Real-time analysis on: the panel's real-time pass must not keep the program from ending.
  std::ofstream(data / "0000000A.prx", std::ios::binary)
      << "[Profile]\r\nVersion=1\r\nDescription=Gateway proxy\r\nLogFilePath=" << log
      << "\r\nSpindrel=1\r\nRealtimeAnalysis=1\r\n[Filter1]\r\nName=Everything\r\nFilterType=include\r\n";
  const std::string report = copy.dir() / "Reports/proxy.htm";
  std::ofstream(data / "WEEKLY.MSS", std::ios::binary)
      << "[General]\r\nDescription=Weekly\r\n\r\n[Range]\r\nReportRange=0\r\n\r\n[SaveAs]\r\nSaveReportAs="
      << report << "\r\n";
  const struct {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {{{"/rf", "0000000A.prx", "WEEKLY.MSS"}, "0000000A.prx"}, {{"/r", "Gateway proxy", "Weekly"}, "Gateway proxy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    fs::remove(copy.dir() / "SCHEDLOG.TXT");
    ProgramProcess run(copy, c.args);
    EXPECT_EQ(run.Wait(), 1) << run.Errors();
    const std::string why = "the profile \"" + c.named + "\" belongs to the Proxy Analysis module, which makes no "
                            "command-line reports";
    EXPECT_NE(run.Errors().find(why), std::string::npos) << run.Errors();
    const std::string schedlog = qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT");
    EXPECT_NE(schedlog.find("Failed"), std::string::npos) << schedlog;
    EXPECT_NE(schedlog.find(why), std::string::npos) << schedlog;
    EXPECT_EQ(schedlog.find("Success"), std::string::npos) << schedlog;
    EXPECT_FALSE(fs::exists(report));
  }
}

// The bundled sample's profile and memorized report, made for one program folder, work in a
// copy of it: the copy reads its own sample log and writes the report into its own folder, with
// the original's log and reports gone.
TEST(ProgramRun, ACopiedProgramFolderReadsAndWritesItsOwnFiles) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy original;
  const std::string script = std::string(QV_SOURCE_DIR) + "/scripts/sample-profile.sh";
  ASSERT_EQ(std::system(("bash '" + script + "' '" + original.dir().path() + "'").c_str()), 0);
  ProgramCopy copy;
  const std::string data = "qvm_site/datfiles/";
  fs::create_directories(copy.dir() / data);  // a fresh program folder has none yet
  for (const char* name : {"SAMPLE.wlp", "SAMPLE.MSS"}) {
    fs::copy_file(original.dir() / (data + name), copy.dir() / (data + name), fs::copy_options::overwrite_existing);
  }
  original.Remove("samples");
  ProgramProcess run(copy, {"/rf", "SAMPLE.wlp", "SAMPLE.MSS"});
  EXPECT_EQ(run.Wait(), 0) << run.Errors();
  const fs::path report = copy.dir() / "Reports/Web Analysis/Sample/report.htm";
  ASSERT_TRUE(fs::exists(report)) << run.Errors();
  EXPECT_NE(qvtest::ReadAll(report).find("Bundled sample log"), std::string::npos);
  EXPECT_FALSE(fs::exists(original.dir() / "Reports/Web Analysis"));
}

// With no font to be had (an empty font configuration) a report still gets its charts, their
// text in the drawing library's own face, and no chart-kit failure is reported.
TEST(ProgramRun, ReportWithTheFontsHiddenStillHasItsCharts) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  const std::string script = std::string(QV_SOURCE_DIR) + "/scripts/sample-profile.sh";
  ASSERT_EQ(std::system(("bash '" + script + "' '" + copy.dir().path() + "'").c_str()), 0);
  const fs::path fonts = copy.logs() / "fonts.conf";
  std::ofstream(fonts) << "<?xml version=\"1.0\"?>\n<fontconfig/>\n";
  ProgramProcess run(copy, {"/rf", "SAMPLE.wlp", "SAMPLE.MSS"}, {"FONTCONFIG_FILE=" + fonts.string()});
  EXPECT_EQ(run.Wait(), 0) << run.Errors();
  const fs::path folder = copy.dir() / "Reports/Web Analysis/Sample";
  ASSERT_TRUE(fs::exists(folder / "report.htm")) << run.Errors();
  EXPECT_GT(fs::file_size(folder / "report00.gif"), 0u);
  for (const std::string& text : {run.Errors(), qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT")})
    EXPECT_EQ(text.find("Graphics library failed"), std::string::npos) << text;
}

// Six days of a busy site: enough records that each stored day takes a few pages.
void WriteSixDays(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  char line[200];
  for (int day = 1; day <= 6; ++day) {
    for (int i = 0; i < 120; ++i) {
      std::snprintf(line, sizeof line,
                    "10.0.%d.%d - - [%02d/Mar/2024:%02d:%02d:00 +0000] \"GET /p%d.html HTTP/1.0\" 200 %d\r\n", day,
                    i, day, i / 6, i % 60, i % 60, 100 + i);
      out << line;
    }
  }
}

// A command-line report of a trend profile whose repository fills up (at the first day, or
// after two) ends non-zero with the disk's reason, naming the repository, on stderr and on its
// "Failed" line in the scheduler log, never "no data in the range", and writes no report; with
// space again the next run writes it. The repository is a small tmpfs.
TEST(ProgramRun, TrendReportOnAFullDiskEndsNonZeroWithTheReason) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  const std::string log = copy.dir() / "logs/access.log";
  const std::string report = copy.dir() / "Reports/report.htm";
  const std::string repository = copy.dir() / "repository";
  fs::create_directories(repository);
  WriteSiteReport(copy, log, report);
  WriteSixDays(log);
  std::ofstream(copy.dir() / "qvm_site/datfiles/SITE.wlp", std::ios::binary | std::ios::app)
      << "SpindrelFlag=1\r\nSpindrelRepository=" << repository << "\r\n";
  const std::vector<std::string> request = {"/rf", "SITE.wlp", "SITE.MSS"};

  QVTEST_ON_SMALL_DISK(repository, 4 << 20, [&] {
    constexpr uint64_t kPage = 4096;
    auto pages = [](uint64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; };
    {
      ProgramProcess run(copy, request);
      ASSERT_EQ(run.Wait(), 0) << run.Errors();
    }
    std::map<std::string, uint64_t> files;  // the days' files by name, which is by day
    for (const auto& file : fs::directory_iterator(repository + "/daily")) {
      if (file.path().filename() != "master.dat") files[file.path().filename()] = pages(fs::file_size(file.path()));
    }
    std::vector<uint64_t> days;  // the space each stored day takes, in day order
    for (const auto& [name, bytes] : files) days.push_back(bytes);
    ASSERT_EQ(days.size(), 6u);
    ASSERT_GE(days[2], 2 * kPage);
    const std::string full = qvp::SystemErrorText(ERROR_DISK_FULL);
    for (const uint64_t left : {kPage, 3 * kPage + days[0] + days[1]}) {
      SCOPED_TRACE(left);
      fs::remove_all(repository + "/daily");
      fs::remove(report);
      const std::string filler = qvtest::FillDisk(repository, left);
      const std::string before = qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT");
      ProgramProcess run(copy, request);
      EXPECT_NE(run.Wait(), 0);
      const std::string errors = run.Errors();
      EXPECT_NE(errors.find("The trend database " + repository + " could not store the day "), std::string::npos)
          << errors;
      EXPECT_NE(errors.find(full), std::string::npos) << errors;
      const std::string schedlog = qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT").substr(before.size());
      EXPECT_EQ(CountLines(schedlog, "Failed"), 1) << schedlog;
      EXPECT_NE(schedlog.find("\t" + std::string("The trend database ") + repository), std::string::npos) << schedlog;
      EXPECT_EQ(schedlog.find("does not contain data"), std::string::npos) << schedlog;
      EXPECT_FALSE(fs::exists(report));
      fs::remove(filler);
    }
    ProgramProcess again(copy, request);
    EXPECT_EQ(again.Wait(), 0) << again.Errors();
    EXPECT_TRUE(fs::exists(report));
  });
}

TEST(ProgramRun, MissingLanguageLibraryEndsWithItsBox) {
  ProgramCopy copy;
  copy.Remove("res/base.rsl");
  ProgramProcess run(copy, {});
  EXPECT_EQ(run.Wait(), 255);
  EXPECT_NE(run.Errors().find("Error!: Unable to locate a .BSE resource support file."), std::string::npos)
      << run.Errors();
}

// A language the program has no resources for shows the English ones: the program starts and
// its report runs, with no box about a missing resource.
TEST(ProgramRun, UntranslatedLanguageFallsBackToEnglish) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  for (const char* language : {"GERMAN", "KLINGON"}) {
    ProgramCopy copy;
    std::ofstream(copy.dir() / "quorvane.ini", std::ios::binary) << "[Language]\r\nProgram=" << language << "\r\n";
    const std::string log = copy.dir() / "logs/site.log";
    fs::create_directories(copy.dir() / "logs");
    std::ofstream(log, std::ios::binary)
        << "10.0.0.1 - - [04/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.0\" 200 100\n"
           "10.0.0.2 - - [04/Mar/2024:10:00:05 +0000] \"GET /a.html HTTP/1.0\" 200 200\n";
    const std::string report = copy.dir() / "Reports/report.htm";
    WriteSiteReport(copy, log, report);
    ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
    EXPECT_EQ(run.Wait(), 0) << language << ": " << run.Errors();
    EXPECT_EQ(run.Errors().find("cannot be created"), std::string::npos) << language << ": " << run.Errors();
    EXPECT_EQ(run.Errors().find("GetLastError"), std::string::npos) << language << ": " << run.Errors();
    EXPECT_NE(qvtest::ReadAll(report).find("<HTML>"), std::string::npos) << language;
  }
}

// Runs `quorvane /rf` on a one-line log without a display, ld.so saying on stderr which folders
// it searches and which files it tries: the report is made, and `trace` is that stderr.
void RunTracedReport(const ProgramCopy& copy, std::string* trace) {
  const std::string log = copy.dir() / "logs/site.log";
  fs::create_directories(copy.dir() / "logs");
  std::ofstream(log, std::ios::binary) << "10.0.0.1 - - [04/Mar/2024:10:00:00 +0000] \"GET / HTTP/1.0\" 200 100\n";
  const std::string report = copy.dir() / "Reports/report.htm";
  WriteSiteReport(copy, log, report);
  ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"}, {"LD_DEBUG=libs", "QV_HEADLESS=1"});
  ASSERT_EQ(run.Wait(), 0) << run.Errors();
  ASSERT_NE(qvtest::ReadAll(report).find("<HTML>"), std::string::npos);
  *trace = run.Errors();
  ASSERT_NE(trace->find("trying file="), std::string::npos) << "no loader trace";
}

// A report run loads neither the network nor the log-on libraries (opened on first use only),
// nor the modules that make no command-line reports, and the program finds its own libraries in
// its folder, never in the build folder it came from.
TEST(ProgramRun, ReportRunLoadsOnlyWhatItUsesFromItsOwnFolder) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  std::string trace;
  ASSERT_NO_FATAL_FAILURE(RunTracedReport(copy, &trace));
  for (const char* library : {"libcurl.so", "libpam.so", "libcrypt.so", "libssl.so", "libgnutls.so", "qvm_relay.so",
                              "relaycore.so", "qvm_graph.so"})
    EXPECT_EQ(trace.find(library), std::string::npos) << library << " was loaded";
  EXPECT_EQ(trace.find(QV_TEST_PROGRAM_DIR), std::string::npos) << "the build folder was searched";
}

// A report run without a display loads a module that makes no command-line reports when its
// files hold work for a start, and its start does that work as a full start would: the proxy
// module splits its older schedule file into event files. Otherwise the module stays unloaded,
// unless the remote server is on: every module joins once the report has run, before the
// server listens, and the run still ends with its report.
TEST(ProgramRun, ReportRunLoadsAModuleWhoseFilesHoldWorkForAStart) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  const std::string proxyProfile = "[Profile]\r\nVersion=1\r\nDescription=Gateway proxy\r\nLogFilePath=/logs/proxy.log\r\n";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> loaded, unloaded;
    const char* made = nullptr;  // a file the module's start makes
  } cases[] = {
      {"a proxy profile without real-time reports",
       {{"qvm_relay/datfiles/0000000A.prx", proxyProfile + "Spindrel=1\r\nRealtimeAnalysis=1\r\nRealtimeReports=0\r\n"}},
       {},
       {"qvm_relay.so", "relaycore.so", "qvm_graph.so"}},
      {"a proxy profile with real-time reports",
       {{"qvm_relay/datfiles/0000000A.prx", proxyProfile + "Spindrel=1\r\nRealtimeAnalysis=1\r\nRealtimeReports=1\r\n"}},
       {"qvm_relay.so", "relaycore.so"},
       {"qvm_graph.so"}},
      {"the proxy module's older schedule file",
       {{"qvm_relay/datfiles/0000000A.prx", proxyProfile},
        {"qvm_relay/prxsched.dat",
         "[Event0]\r\nVersion=256\r\nActive=1\r\nTime=1767607200\r\nRepeatIncrement=1\r\nRepeatType=2\r\n"
         "Memorized=Weekly\r\nSetName=0000000A\r\nSetExtension=prx\r\nSetDescription=Gateway proxy\r\n"}},
       {"qvm_relay.so"},
       {"qvm_graph.so"},
       "qvm_relay/datfiles/prx0000.pas"},
      {"a link event", {{"QVM_GRAPH/LINK0000.LAS", "[Main]\r\nDescription=Links\r\n"}}, {"qvm_graph.so"}, {"qvm_relay.so"}},
      {"the remote server on",
       {{"quorvane.ini", "[Defaults]\r\nWebEnable=TRUE\r\nWebAddress=127.0.0.1:0\r\n"}},
       {"qvm_relay.so", "qvm_graph.so"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCopy copy;
    for (const auto& [path, text] : c.files) {
      fs::create_directories(fs::path(copy.dir() / path).parent_path());
      std::ofstream(copy.dir() / path, std::ios::binary) << text;
    }
    std::string trace;
    ASSERT_NO_FATAL_FAILURE(RunTracedReport(copy, &trace));
    for (const std::string& library : c.loaded) EXPECT_NE(trace.find(library), std::string::npos) << library << " was not loaded";
    for (const std::string& library : c.unloaded) EXPECT_EQ(trace.find(library), std::string::npos) << library << " was loaded";
    if (c.made) {
      EXPECT_NE(qvtest::ReadAll(copy.dir() / c.made).find("Memorized=Weekly"), std::string::npos) << c.made;
    }
  }
}

}  // namespace
}  // namespace program_run_test
