// The analysis window during real crawls of a site served on 127.0.0.1: what it shows while
// the workers run, how the crawl ends by itself or by Stop and the close box, the workers'
// status window, and the deletion of a profile's old data files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "analysis_window.h"
#include "crawl_engine.h"
#include "link_database.h"
#include "link_summary.h"
#include "qvshell/progress.h"
#include "qvwin/dialog.h"
#include "qvwin/env.h"
#include "qvwin/message.h"
#include "qvwin/module.h"
#include "qvwin/msgbox.h"
#include "qvwin/resource.h"
#include "qvwin/testapi.h"
#include "qvwin/window.h"
#include "site_server.h"

namespace {

namespace fs = std::filesystem;

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// The test program's own resources are the module's (the build copies them beside the
// program); they are read once, so that happens before any test moves the program folder.
class ModuleResources : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(FindResourceA(nullptr, MAKEINTRESOURCEA(kAnalyzerDialog), RT_DIALOG), nullptr); }
};
const auto* const g_resources = ::testing::AddGlobalTestEnvironment(new ModuleResources);

const std::map<std::string, Answer> kSmallSite = {
    {"www.example.com/index.htm",
     {200, "", "<html><a href=\"a.htm\">a</a><a href=\"missing.htm\">x</a><img src=\"i.gif\" alt=\"i\"></html>"}},
    {"www.example.com/a.htm", {200, "", "<html><a href=\"index.htm\">home</a><a href=\"b.htm\">b</a></html>"}},
    {"www.example.com/b.htm", {200, "", "<html><title>B</title></html>"}},
    {"www.example.com/i.gif", {200, "", "GIF89a"}},
};

// What the window showed when it went away.
struct LastLook {
  std::map<int, std::string> texts;
  bool stopVisible = false;
  bool threadsVisible = false;
  int visibleLeds = 0;
  int leds = 0;
  qvui::BarSettings bar;
  bool hadBar = false;
};

LastLook* g_look = nullptr;
WNDPROC g_analyzerProc = nullptr;

BOOL CALLBACK CountLed(HWND child, LPARAM lParam) {
  auto* look = reinterpret_cast<LastLook*>(lParam);
  char cls[64] = {};
  GetClassNameA(child, cls, sizeof cls);
  if (std::string(cls) == kLedClassName) {
    ++look->leds;
    if (IsWindowVisible(child)) ++look->visibleLeds;
  } else if (qvui::ReadBarSettings(child, &look->bar)) {
    look->hadBar = true;
  }
  return TRUE;
}

// Reads the window's controls as it is destroyed, then lets it go on.
LRESULT CALLBACK WatchAnalyzer(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY && g_look) {
    for (int id : {kAnalyzerStatus, kAnalyzerLinksFound, kAnalyzerPagesParsed, kAnalyzerLinksExplored,
                   kAnalyzerBrokenLinks, kAnalyzerKilobytes, kAnalyzerElapsed, kAnalyzerOutsideLinks})
      g_look->texts[id] = qvtest::GetText(dialog, id);
    g_look->stopVisible = IsWindowVisible(GetDlgItem(dialog, kAnalyzerStopButton));
    g_look->threadsVisible = IsWindowVisible(GetDlgItem(dialog, kAnalyzerThreadsButton));
    EnumChildWindows(dialog, &CountLed, reinterpret_cast<LPARAM>(g_look));
  }
  return CallWindowProcA(g_analyzerProc, dialog, message, wParam, lParam);
}

constexpr UINT_PTR kDriverTimer = 777;
std::function<bool(HWND)> g_driver;

void CALLBACK Drive(HWND dialog, UINT, UINT_PTR id, DWORD) {
  if (!g_driver) return;
  KillTimer(dialog, id);
  auto driver = g_driver;
  if (!driver(dialog)) SetTimer(dialog, id, 20, &Drive);
}

class AnalysisWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    PointAtTestSite(&record, server.port(), program.path());
    std::snprintf(record.description, sizeof record.description, "Shop site");
    std::snprintf(record.programFolder, sizeof record.programFolder, "%s/", program.path().c_str());
    std::snprintf(record.moduleFolder, sizeof record.moduleFolder, "%s/QVM_GRAPH/", program.path().c_str());
    boxes_ = qvp::SetMessageBoxHook([this](HWND, std::string_view text, std::string_view, UINT) {
      shownBoxes.emplace_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    qvp::SetMessageBoxHook(boxes_);
    qvtest::ClearDialogScripts();
    g_look = nullptr;
    FreeLinkDatabase(&record);
  }

  // Runs the window; `script` acts on it once it has started the crawl (or given up). The
  // script is started from a timer of the window's own loop, never from inside one of the
  // window's handlers.
  int Run(std::function<void(HWND)> script = nullptr) {
    g_driver = [this, script](HWND dialog) {
      if (!record.HasFlag(kLinkCrawlRunning) && !record.StopRequested()) return false;
      if (script) script(dialog);
      return true;
    };
    qvtest::OnDialog(kAnalyzerDialog, [&](HWND dialog) {
      g_look = &look;
      g_analyzerProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchAnalyzer)));
      char text[128] = {};
      GetWindowTextA(dialog, text, sizeof text);
      caption = text;
      SetTimer(dialog, kDriverTimer, 20, &Drive);
    });
    const int result = RunLinkAnalyzerWindow(nullptr, &record);
    g_driver = nullptr;
    return result;
  }

  ProgramFolder program;
  SiteServer server{kSmallSite};
  LinkAnalysisDataStruct record;
  LastLook look;
  std::string caption;
  std::vector<std::string> shownBoxes;
  qvp::MessageBoxHook boxes_;
};

TEST_F(AnalysisWindow, CrawlEndsByItselfThenSavesAndSummarises) {
  // Data files of an earlier crawl go first when the profile asks for a clean folder.
  record.flags |= kLinkCleanDir;
  const std::string stale = std::string(record.dataFolder) + "page0001.htm";
  std::ofstream(stale) << "old";
  fs::create_directories(std::string(record.dataFolder) + "keep");
  bool startedShowing = false;
  ASSERT_EQ(Run([&](HWND dialog) {
              // Started: Stop offered, Threads only in debug mode, one LED per worker in the strip.
              startedShowing = IsWindowVisible(GetDlgItem(dialog, kAnalyzerStopButton)) &&
                               !IsWindowVisible(GetDlgItem(dialog, kAnalyzerThreadsButton));
            }),
            1);
  EXPECT_TRUE(startedShowing);
  EXPECT_EQ(caption, "Shop site");
  EXPECT_TRUE(record.HasFlag(kLinkFinishedByItself));
  EXPECT_FALSE(record.HasFlag(kLinkCrawlRunning));
  EXPECT_EQ(record.counters.runningThreads.load(), 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::is_directory(std::string(record.dataFolder) + "keep"));
  EXPECT_TRUE(fs::exists(record.databaseFile));
  EXPECT_EQ(record.itemCount.load(), 5);  // index, a, missing, i.gif, b

  // The last look: the counters as the crawl left them, the LEDs hidden, the summary's bar
  // in the strip.
  EXPECT_EQ(look.texts[kAnalyzerLinksExplored], "5");
  EXPECT_EQ(look.texts[kAnalyzerBrokenLinks], "1");
  EXPECT_EQ(look.texts[kAnalyzerPagesParsed], "3");
  EXPECT_EQ(look.texts[kAnalyzerLinksFound], std::to_string(record.counters.linksFound.load()));
  EXPECT_TRUE(std::regex_match(look.texts[kAnalyzerElapsed], std::regex("00:00:0[0-9]"))) << look.texts[kAnalyzerElapsed];
  EXPECT_EQ(look.leds, 4);
  EXPECT_EQ(look.visibleLeds, 0);
  EXPECT_FALSE(look.threadsVisible);
  ASSERT_TRUE(look.hadBar);
  EXPECT_EQ(look.bar.format, "Creating summary...%d%%");
  EXPECT_EQ(look.bar.range, 11);
  EXPECT_GT(look.bar.position, 0);
  EXPECT_TRUE(shownBoxes.empty());
}

// Stop and the close box both end a crawl that would otherwise wait on a silent server.
TEST_F(AnalysisWindow, StopAndCloseBoxEndTheCrawl) {
  for (const UINT how : {static_cast<UINT>(WM_COMMAND), static_cast<UINT>(WM_CLOSE)}) {
    SCOPED_TRACE(how == WM_CLOSE ? "close box" : "Stop");
    qvtest::LoopbackSocket silent;
    record.proxyPort = silent.port();
    record.dialupTimeout = record.generalPurposeTimeout = 600;
    record.flags = kLinkOutsideLinks | kLinkSearchAllInsideLinks;
    look = {};
    bool busy = false;
    const int result = Run([&](HWND dialog) {
      for (int i = 0; i < 500 && !busy; ++i) {
        qvtest::PumpUntilIdle();
        busy = !CrawlIsIdle(&record);
        if (!busy) Nap();
      }
      if (how == WM_CLOSE)
        PostMessageA(dialog, WM_CLOSE, 0, 0);
      else
        EXPECT_TRUE(qvtest::Click(dialog, kAnalyzerStopButton));
    });
    EXPECT_TRUE(busy);
    EXPECT_EQ(result, 1);  // saved, no report asked for
    EXPECT_FALSE(record.HasFlag(kLinkFinishedByItself));
    EXPECT_TRUE(record.StopRequested());
    EXPECT_EQ(record.counters.runningThreads.load(), 0);
    EXPECT_EQ(record.itemCount.load(), 1);  // the start page, written back unchecked
    EXPECT_TRUE(fs::exists(record.databaseFile));
    FreeLinkDatabase(&record);
    record.flags = 0;
    record.counters.runningThreads = 0;
  }
}

TEST_F(AnalysisWindow, ThreadsButtonShowsTheFirstTwentyWorkers) {
  qvtest::LoopbackSocket silent;
  record.proxyPort = silent.port();
  record.dialupTimeout = record.generalPurposeTimeout = 600;
  record.numThreads = 30;
  record.flags |= kLinkDebugMode;
  std::vector<std::string> lines;
  bool closed = false;
  int holder = -1;  // the worker holding the start page
  qvtest::OnDialog(kThreadStatusDialog, [&](HWND status) {
    // The lines follow the workers at the status window's own pace.
    for (int i = 0; i < 500; ++i) {
      qvtest::PumpUntilIdle();
      const bool shown = holder >= kThreadStatusLines ||
                         qvtest::GetText(status, kThreadStatusFirstLine + holder).find("/index.htm") != std::string::npos;
      if (shown && qvtest::GetText(status, kThreadStatusFirstLine + 19).rfind("20: ", 0) == 0) break;
      Nap();
    }
    for (int n = 0; n < kThreadStatusLines; ++n) lines.push_back(qvtest::GetText(status, kThreadStatusFirstLine + n));
    EXPECT_EQ(GetDlgItem(status, kThreadStatusFirstLine + 20), nullptr);
    EXPECT_TRUE(qvtest::Click(status, IDOK));
    closed = !IsWindow(status);
  });
  ASSERT_EQ(Run([&](HWND dialog) {
              ASSERT_TRUE(IsWindowVisible(GetDlgItem(dialog, kAnalyzerThreadsButton)));
              for (int i = 0; i < 500 && holder < 0; ++i) {
                qvtest::PumpUntilIdle();
                for (size_t n = 0; n < record.threads.size(); ++n)
                  if (record.threads[n]->flags.load() & kThreadBusy) holder = static_cast<int>(n);
                Nap();
              }
              ASSERT_GE(holder, 0);
              EXPECT_TRUE(qvtest::Click(dialog, kAnalyzerThreadsButton));
              qvtest::PumpUntilIdle();
              EXPECT_TRUE(qvtest::Click(dialog, kAnalyzerStopButton));
            }),
            1);
  ASSERT_EQ(lines.size(), 20u);
  // One worker took the start page and waits for its answer; the others wait for work.
  for (int n = 0; n < 20; ++n) {
    const std::string number = std::to_string(n + 1);
    if (n == holder)
      EXPECT_TRUE(std::regex_match(lines[static_cast<size_t>(n)],
                                   std::regex(number + ": (connected|sending|receiving): /index.htm")))
          << lines[static_cast<size_t>(n)];
    else
      EXPECT_EQ(lines[static_cast<size_t>(n)], number + ": waiting: ");
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(record.threadStatusDialog, nullptr);
}

TEST_F(AnalysisWindow, FailedStartStillSavesAndEnds) {
  // Debug mode without a module folder to hold DEBUG.TXT: the start fails, which is said, and
  // the window goes through its stop by itself.
  record.flags |= kLinkDebugMode;
  fs::remove_all(program.path() + "/QVM_GRAPH/ZIROVEDA.INI");
  fs::rename(program.path() + "/QVM_GRAPH", program.path() + "/elsewhere");
  std::snprintf(record.databaseFile, sizeof record.databaseFile, "%s/elsewhere/LINK0/ZIROVEDA.DAT",
                program.path().c_str());
  std::snprintf(record.referenceFile, sizeof record.referenceFile, "%s/elsewhere/LINK0/ZIROVEDA.REF",
                program.path().c_str());
  std::snprintf(record.dynamicDataFile, sizeof record.dynamicDataFile, "%s/elsewhere/LINK0/ZIROVEDA.DYD",
                program.path().c_str());
  // Nothing was crawled, so there is no database to save: that is said too, and the run failed.
  EXPECT_EQ(Run(), 0);
  ASSERT_GE(shownBoxes.size(), 2u);
  EXPECT_EQ(shownBoxes[0], "Couldn't create the debug log file.");
  EXPECT_EQ(shownBoxes[1], "Couldn't create the final database file.");
  EXPECT_TRUE(record.StopRequested());
  EXPECT_FALSE(record.HasFlag(kLinkFinishedByItself));
  EXPECT_FALSE(look.stopVisible);
}

TEST(AnalysisWindowParts, LedBarsPerState) {
  struct Case {
    int32_t state;
    bool everAborted;
    int bars;
  } cases[] = {{kStateWaiting, false, 1},   {kStateResolved, false, 2},  {kStateConnected, false, 3},
               {kStateSending, false, 4},   {kStateReceiving, false, 5}, {kStateDisconnected, false, 6},
               {kStateAborted, false, 1},   {kStateReceiving, true, 1},  {0, false, 0},
               {7, false, 0}};
  for (const Case& c : cases) EXPECT_EQ(LedBars(c.state, c.everAborted), c.bars) << c.state << " " << c.everAborted;
}

TEST(AnalysisWindowParts, StatusLineShowsTheHostOnlyForOutsideWebLinks) {
  LinkAnalysisThreadStruct t;
  std::snprintf(t.host, sizeof t.host, "far.example");
  std::snprintf(t.path, sizeof t.path, "/x.htm");
  t.urlType = kUrlHttp;
  t.crawlFlags = kCrawlOutside;
  t.state = kStateReceiving;
  EXPECT_EQ(ThreadStatusLine(2, t), "3: receiving: far.example/x.htm");
  t.crawlFlags = 0;
  EXPECT_EQ(ThreadStatusLine(2, t), "3: receiving: /x.htm");
  t.urlType = kUrlFtp;
  t.crawlFlags = kCrawlOutside;
  t.state = kStateAborted;
  EXPECT_EQ(ThreadStatusLine(0, t), "1: aborted: /x.htm");
  std::snprintf(t.path, sizeof t.path, "/%s", std::string(300, 'p').c_str());
  EXPECT_EQ(ThreadStatusLine(0, t).size(), 128u);
}

TEST(AnalysisWindowParts, TimedNoticeClosesItselfAfterThreeSeconds) {
  qvp::InstalledEnv env;
  env.SetFakeClock(1'700'000'000'000ull);
  HWND notice = ShowTimedNotice(nullptr, "Launching browser to view the report...");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(qvtest::GetText(notice, kTimedNoticeText), "Launching browser to view the report...");
  qvtest::AdvanceClock(2900);
  EXPECT_TRUE(IsWindow(notice));
  qvtest::AdvanceClock(200);
  EXPECT_FALSE(IsWindow(notice));
}

TEST(AnalysisWindowParts, DeletingWithoutABarIgnoresALeftOverCancel) {
  qvtest::TempDir dir;
  const std::string folder = dir.path() + "/";
  for (const char* name : {"a.htm", "b.gif", "ZIROVEDA.DAT"}) std::ofstream(folder + name) << "x";
  fs::create_directories(folder + "sub");
  g_linkReportCancel = 1;
  EXPECT_EQ(DeleteTempDataFiles(nullptr, nullptr, folder.c_str(), "*.*", 0, 0, nullptr), 1);
  g_linkReportCancel = 0;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"sub"});
}

}  // namespace
