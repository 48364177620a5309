// The progress window's cancel word is the engine's: a click on "Stop Here" or "Cancel" ends
// the engine's reading at its next step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hitcore/filter.h"
#include "hitcore/session.h"
#include "profile_ops.h"
#include "qvwin/testapi.h"
#include "site_test_support.h"

namespace engine_cancel_test {
namespace {

using namespace site;

class EngineCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slot_ = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr, nullptr);
    ASSERT_NE(slot_, kNoSlot);
    std::string log;
    // Ten hits, one a minute, are more than the three steps a test takes before it clicks, so
    // there is still log left to read when the cancel arrives.
    for (int i = 0; i < 10; ++i) {
      char line[200];
      std::snprintf(line, sizeof line, "10.0.0.%d - - [01/Mar/2024:10:%02d:00 +0000] \"GET /p.html HTTP/1.0\" 200 10\r\n",
                    i, i);
      log += line;
    }
    profile_ = sitetest::NewSiteProfile(folder_, log);
    ASSERT_NE(profile_, nullptr);
    fileName_ = std::string(profile_->Name) + ".wlp";
  }
  void TearDown() override {
    // The report was opened with the slot and the profile, so it is closed before either is given
    // up. A test that closes its own report sets session_ to null, which keeps this from closing
    // it twice.
    if (session_) CVX_CloseReport(slot_, session_, nullptr);
    DestroyProgressDialog(window_);
    FreeProfileRecord(profile_);
    CVX_DeRegister(slot_);
  }
  void Open() {
    char output[MAX_PATH] = "./out";
    WORD error = 0;
    ASSERT_EQ(CVX_Cre8Report(nullptr, slot_, profile_, fileName_.c_str(), "Site", output, sizeof output, &session_, 76,
                             0, 1709251200, 1735603200, kReportCountOnly, 0, nullptr, nullptr, "Title", nullptr, 0,
                             &error),
              0);
  }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  WORD slot_ = kNoSlot;
  CorvexEntry* profile_ = nullptr;
  std::string fileName_;
  HGLOBAL session_ = nullptr;
  HWND window_ = nullptr;
  int cancel_ = kCancelRunning;
};

TEST_F(EngineCancelTest, ButtonsEndTheEnginesReading) {
  for (int button : {kStopHereButton, kCancelButton}) {
    cancel_ = kCancelRunning;
    window_ = CreateProgressDialog(nullptr, &cancel_, "Building Report...", SW_SHOW);
    ASSERT_NE(window_, nullptr);
    Open();
    WORD error = 0;
    // Three steps that return 0 read three records, which the count checked after the click relies
    // on.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(CVX_PeekReport(slot_, session_, nullptr, &error), 0);
    EnableWindow(GetDlgItem(window_, button), TRUE);
    SendMessageA(window_, WM_COMMAND, static_cast<WPARAM>(button), 0);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(cancel_, button == kStopHereButton ? kCancelStopHere : kCancelCancel);
    // 0xFFFF with an error of 0 is an end of reading, not a failure. The record count is still 3
    // afterwards, so the step that saw the cancel word read nothing more.
    EXPECT_EQ(CVX_PeekReport(slot_, session_, nullptr, &error), 0xFFFF);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ADT_GetReportRecCount(session_), 3u);
    CVX_CloseReport(slot_, session_, nullptr);
    session_ = nullptr;
    DestroyProgressDialog(window_);
    // The fixture destroys window_ as well, so the handle is cleared once this round's window is
    // gone.
    window_ = nullptr;
  }
}

TEST_F(EngineCancelTest, DestroyingTheWindowTakesTheWordBack) {
  window_ = CreateProgressDialog(nullptr, &cancel_, "Building Report...", SW_SHOW);
  // The window is made and destroyed before the report is opened, so the engine had the word's
  // address for a while. If destroying the window left it there, the cancel value set below would
  // end the first step with 0xFFFF instead of 0.
  DestroyProgressDialog(window_);
  window_ = nullptr;
  cancel_ = kCancelCancel;  // a word the engine no longer reads
  Open();
  WORD error = 0;
  EXPECT_EQ(CVX_PeekReport(slot_, session_, nullptr, &error), 0);
}

}  // namespace
}  // namespace engine_cancel_test
