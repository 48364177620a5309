// The progress display: the bar's text and fill, the status lines of the progress callbacks,
// the stop request and the real-time count-down.
#include <gtest/gtest.h>

#include <cstring>

#include "host_test_support.h"
#include "progress_display.h"
#include "qvwin/gdi.h"
#include "qvwin/memory.h"
#include "qvwin/message.h"
#include "qvwin/window.h"

using hosttest::ModuleExport;
using hosttest::ProgramFolder;

namespace progress_test {
namespace {

// Builds a bar state by value, with no window, so the text and fill functions can be checked on
// plain numbers. A format too long for the field is cut and still terminated.
host::ProgressBarState Bar(int16_t range, int16_t position, WORD style, const char* format = "") {
  host::ProgressBarState s{};
  s.range = range;
  s.position = position;
  s.style = style;
  std::snprintf(s.format, sizeof s.format, "%s", format);
  return s;
}

TEST(ProgressBar, TextAndFill) {
  EXPECT_EQ(host::ProgressBarText(Bar(-1, -1, 0)), "");
  EXPECT_EQ(host::ProgressBarFill(Bar(-1, -1, 0), 200), 0);
  // The style flag hides the text only at position 0: position 1 with the flag gives "1%", and
  // position 0 without it gives "0%".
  EXPECT_EQ(host::ProgressBarText(Bar(100, 0, host::kBarNoTextAtZero)), "");
  EXPECT_EQ(host::ProgressBarText(Bar(100, 1, host::kBarNoTextAtZero)), "1%");
  EXPECT_EQ(host::ProgressBarText(Bar(100, 0, 0)), "0%");
  EXPECT_EQ(host::ProgressBarText(Bar(100, 40, 0, "%d of 100")), "40 of 100");
  // 40 of 100 over a width of 200 fills 200 * 40 / 100 = 80.
  EXPECT_EQ(host::ProgressBarFill(Bar(100, 40, 0), 200), 80);
  // Position 80 in a range of 50 would come to 320, so the fill is held at the full width of 200.
  EXPECT_EQ(host::ProgressBarFill(Bar(50, 80, 0), 200), 200);
}

TEST(ProgressBar, MessagesChangeTheWindowsState) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  ASSERT_EQ(host::RegisterProgressBarClass(self), 1);
  HWND bar = CreateWindowExA(0, host::kProgressBarClass, "", WS_POPUP, 0, 0, 200, 20, nullptr, nullptr, self, nullptr);
  ASSERT_NE(bar, nullptr);
  // Longer than the state's format field, so the message has to cut it: 255 characters are kept,
  // plus the terminator.
  std::string longFormat(300, 'x');
  SendMessageA(bar, host::PBAR_SETRANGE, 100, 0);
  SendMessageA(bar, WM_USER, 30, 0);  // the bar also takes WM_USER as a position
  SendMessageA(bar, host::PBAR_SETFORMAT, 0, reinterpret_cast<LPARAM>(longFormat.c_str()));
  // The window keeps the handle of its state block in its extra bytes at offset 0. The state is
  // readable only while the block is locked, and is read before DestroyWindow.
  auto block = reinterpret_cast<HGLOBAL>(GetWindowLongPtrA(bar, 0));
  auto* state = static_cast<host::ProgressBarState*>(GlobalLock(block));
  EXPECT_EQ(state->range, 100);
  EXPECT_EQ(state->position, 30);
  EXPECT_EQ(std::strlen(state->format), 255u);
  GlobalUnlock(block);
  DestroyWindow(bar);
  // A class can be unregistered only once its windows are gone. The PanelLines fixture registers
  // the same class again.
  UnregisterClassA(host::kProgressBarClass, self);
}

// A window standing in for the panel, with its status lines and bar frame.
class PanelLines : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.AddFromDist("res");
    host::State().resourceInstance = LoadLibraryA("BASE.RSL");
    host::State().programInstance = GetModuleHandleA(nullptr);
    ASSERT_EQ(host::RegisterProgressBarClass(host::State().programInstance), 1);
    panel_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 100, nullptr, nullptr, nullptr, nullptr);
    // For a child window the menu argument carries the control's id, which is how GetDlgItem finds
    // these lines later.
    for (int id : {host::kStatusLine1, host::kStatusLine2, host::kStatusLine3, host::kProgressFrame}) {
      CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 100, 12, panel_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                      nullptr, nullptr);
    }
    host::State().panel = panel_;
    // The progress state is shared by the whole process, so a stop request or bar handle left by
    // an earlier test must not reach this one.
    host::Progress() = host::ProgressState{};
  }
  void TearDown() override {
    // Destroying the panel takes its child windows with it, and comes before the class is
    // unregistered. The shared state is then cleared so that no handle to a dead window stays
    // behind.
    DestroyWindow(panel_);
    host::State().panel = nullptr;
    host::Progress() = host::ProgressState{};
    UnregisterClassA(host::kProgressBarClass, host::State().programInstance);
    FreeLibrary(host::State().resourceInstance);
    host::State().resourceInstance = nullptr;
  }
  std::string Line(int id) const {
    char text[200] = "";
    GetWindowTextA(GetDlgItem(panel_, id), text, sizeof text);
    return text;
  }
  ProgramFolder folder_;
  HWND panel_ = nullptr;
};

TEST_F(PanelLines, AnalysisCallbackWritesTheLinesWhenTheyChange) {
  EXPECT_EQ(RealtimeAnalysisCallback(-1, "access.log", 299, 10, 0), 0);
  EXPECT_EQ(Line(host::kStatusLine1), "Processing access.log");
  EXPECT_EQ(Line(host::kStatusLine2), "");
  // 500000 * 60 is 30 million, shown as 30 MB/min, with a megabyte counted as a million.
  RealtimeAnalysisCallback(-1, "access.log", 301, 20, 500000);
  EXPECT_EQ(Line(host::kStatusLine2), "Line #: 301");
  EXPECT_EQ(Line(host::kStatusLine3), "30 MB/min");
  RealtimeAnalysisCallback(-1, "access.log", 350, 30, 10000);
  EXPECT_EQ(Line(host::kStatusLine2), "Line #: 301");
  EXPECT_EQ(Line(host::kStatusLine3), "30 MB/min");
  EXPECT_NE(host::Progress().panelBar, nullptr);  // made on first use
}

// Follows one stop request through its three effects: the status line is emptied, the loaded
// module is told to abort, and the next callback returns 1. The second request returns 1 and does
// not reach the module again, so its abort count stays at 1.
TEST_F(PanelLines, StopRequestAbortsModulesOnceAndStopsTheNextCallback) {
  folder_.AddModule("qvm_record");
  ASSERT_EQ(host::LoadSupportLibraries(folder_.Folder().c_str()), 1);
  host::SetStatusLine1("busy");
  host::Progress().activityState = host::kActivityRunning;
  EXPECT_EQ(host::RequestStop(panel_, nullptr), 0);
  EXPECT_EQ(Line(host::kStatusLine1), "");
  EXPECT_TRUE(host::Progress().paused);
  EXPECT_EQ(host::RequestStop(panel_, nullptr), 1);  // already requested while a pass runs
  EXPECT_EQ(ModuleExport<int (*)()>(host::FirstSupportLibrary(), "FixtureAborts")(), 1);
  EXPECT_EQ(RealtimeReportCallback(nullptr, "writing", 50), 1);
  EXPECT_EQ(RealtimeReportCallback(nullptr, "writing", 60), 0);  // the request was taken
  EXPECT_EQ(Line(host::kStatusLine1), "writing");
}

// Ticks 1 to 5 show nothing, and ticks 6 to 10 show 22 - 2 * tick seconds, so 10 at tick 6 and 2
// at tick 10. Tick 11 would reach 0: it shows nothing and returns true.
TEST_F(PanelLines, CountdownShowsFiveStepsAfterFiveSilentTicks) {
  host::StartRealtimeCountdown();
  std::vector<std::string> shown;
  int ranOut = -1;
  for (int tick = 1; tick <= 11; ++tick) {
    // Emptied before each tick, so a silent tick reads as "" and not as the text of the tick
    // before.
    host::SetStatusLine1("");
    if (host::RealtimeCountdownTick(panel_)) ranOut = tick;
    shown.push_back(Line(host::kStatusLine1));
  }
  EXPECT_EQ(ranOut, 11);
  EXPECT_EQ(shown, (std::vector<std::string>{"", "", "", "", "", "Realtime analysis in 10 seconds",
                                             "Realtime analysis in 8 seconds", "Realtime analysis in 6 seconds",
                                             "Realtime analysis in 4 seconds", "Realtime analysis in 2 seconds", ""}));
}

}  // namespace
}  // namespace progress_test
