// The analysis window on a private X display during a real crawl, driven as a person drives
// it: the LEDs are read off the screen's pixels, "&Threads" opens the workers' status window,
// whose "&Close" closes it, and "&Stop" ends the crawl, which is then saved.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis_window.h"
#include "crawl_engine.h"
#include "link_database.h"
#include "qvwin/message.h"
#include "qvwin/resource.h"
#include "qvwin/testapi.h"
#include "qvwin/window.h"
#include "site_server.h"
#include "screen_support.h"
#include "xvfb_support.h"

namespace {

namespace fs = std::filesystem;

using screen::Click;
using screen::Display;
using screen::FindControl;
using screen::WaitForWindow;
using xvfb::Control;

// The environment of the whole program (one display for all its screen tests).
const auto* const g_screen = ::testing::AddGlobalTestEnvironment(new screen::Environment(kAnalyzerDialog));

std::vector<Control> Controls(unsigned long window) { return xvfb::Controls(Display(), window); }

uint32_t Pixel(cairo_surface_t* shot, int x, int y) {
  cairo_surface_flush(shot);
  const auto* row = cairo_image_surface_get_data(shot) + y * cairo_image_surface_get_stride(shot);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

class AnalysisScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Display().empty()) GTEST_SKIP() << "Xvfb could not start: the on-screen tests do not run";
    // A proxy that takes the connection and never answers: the worker with the start page
    // stays in its wait until Stop.
    PointAtTestSite(&record, silent.port(), program.path());
    std::snprintf(record.description, sizeof record.description, "Screen crawl");
    record.dialupTimeout = record.generalPurposeTimeout = 600;
    record.numThreads = 6;
    record.flags = kLinkOutsideLinks | kLinkSearchAllInsideLinks | kLinkDebugMode;
  }
  void TearDown() override { FreeLinkDatabase(&record); }

  ProgramFolder program;
  qvtest::LoopbackSocket silent;
  LinkAnalysisDataStruct record;
};

TEST_F(AnalysisScreen, PersonWatchesTheWorkersOpensTheirStatusAndStops) {
  std::vector<int> barsSeen;  // per LED: 1 red bar, or red with green above
  std::vector<std::string> statusLines;
  bool statusClosed = false;
  int stopClicked = -1;
  std::thread person([&] {
    // Whatever happens on the screen, the crawl does not outlive the person.
    struct Leave {
      int* stopClicked;
      ~Leave() {
        if (*stopClicked == 0) return;
        if (HWND dialog = qvtest::FindDialog(kAnalyzerDialog))
          PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kAnalyzerStopButton, BN_CLICKED), 0);
      }
    } leave{&stopClicked};
    const unsigned long window = WaitForWindow("Screen crawl");
    ASSERT_NE(window, 0u);
    Control strip, stop, threads;
    ASSERT_TRUE(FindControl(window, "1052", &strip));
    ASSERT_TRUE(FindControl(window, "2", &stop));
    ASSERT_TRUE(FindControl(window, "1000", &threads));
    const std::string shotPath = program.path() + "/analysis.png";
    const int width = strip.w / record.numThreads;
    const int step = strip.h / 6;
    // Wait until one LED shows its worker past "waiting" (the start page's worker).
    xvfb::WaitFor(
        [&] {
          cairo_surface_t* shot = xvfb::Capture(Display(), window, shotPath);
          if (!shot) return false;
          barsSeen.clear();
          int busy = 0;
          for (int i = 0; i < record.numThreads; ++i) {
            const int x = strip.x + i * width + width / 2;
            const bool red = Pixel(shot, x, strip.y + strip.h - step / 2) == 0xFF0000;
            const bool green = Pixel(shot, x, strip.y + strip.h - step - step / 2) == 0x00FF00;
            barsSeen.push_back(red ? (green ? 2 : 1) : 0);
            busy += green ? 1 : 0;
          }
          cairo_surface_destroy(shot);
          return busy == 1;
        },
        20000);

    ASSERT_EQ(Click(window, threads), 0);
    const unsigned long status = WaitForWindow("Thread Status");
    ASSERT_NE(status, 0u);
    xvfb::WaitFor([&] {
      statusLines.clear();
      for (const Control& c : Controls(status)) {
        const int id = std::atoi(c.id.c_str());
        if (id >= kThreadStatusFirstLine && id < kThreadStatusFirstLine + kThreadStatusLines && !c.text.empty())
          statusLines.push_back(c.text);
      }
      return statusLines.size() == static_cast<size_t>(record.numThreads) &&
             std::count_if(statusLines.begin(), statusLines.end(),
                           [](const std::string& l) { return l.find("/index.htm") != std::string::npos; }) == 1;
    });
    Control close;
    ASSERT_TRUE(FindControl(status, "1", &close));
    ASSERT_EQ(Click(status, close), 0);
    statusClosed = xvfb::WaitFor([&] { return xvfb::FindWindow(Display(), "Thread Status") == 0; });
    stopClicked = Click(window, stop);
  });
  const int result = RunLinkAnalyzerWindow(nullptr, &record);
  person.join();

  ASSERT_EQ(barsSeen.size(), 6u);
  EXPECT_EQ(std::count(barsSeen.begin(), barsSeen.end(), 2), 1);
  EXPECT_EQ(std::count(barsSeen.begin(), barsSeen.end(), 1), 5);
  ASSERT_EQ(statusLines.size(), 6u);
  for (size_t n = 0; n < statusLines.size(); ++n) {
    const std::string number = std::to_string(n + 1) + ": ";
    EXPECT_EQ(statusLines[n].rfind(number, 0), 0u) << statusLines[n];
    if (statusLines[n].find("/index.htm") == std::string::npos) {
      EXPECT_EQ(statusLines[n], number + "waiting: ");
    }
  }
  EXPECT_TRUE(statusClosed);
  EXPECT_EQ(stopClicked, 0);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(record.StopRequested());
  EXPECT_FALSE(record.HasFlag(kLinkFinishedByItself));
  EXPECT_EQ(record.counters.runningThreads.load(), 0);
  EXPECT_TRUE(fs::exists(record.databaseFile));
}

}  // namespace
