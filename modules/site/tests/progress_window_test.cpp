// The progress window's message protocol: what each message shows, the stop and cancel
// requests through the cancel word, the macro result and its watchdog, and the remote percent.
#include <gtest/gtest.h>

#include "report_error.h"
#include "site_test_support.h"
#include "qvwin/env.h"
#include "qvwin/testapi.h"

namespace progress_window_test {
namespace {

using namespace site;

// Each test drives one freshly created window through the messages a running job would send, then
// reads the result back from the places a job can see it: the status text, the bar, the cancel
// word and the macro result. The window keeps working on `cancel_` through the pointer it was
// created with, so the fixture has to outlive it.
class ProgressWindowTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  // The fake clock goes in before the window exists, so everything the window times starts from
  // it. The macro result is not part of the fixture and is cleared here, or a value left by an
  // earlier test would show up in this one. A failed assertion here skips the test body, but
  // TearDown still runs.
  void SetUp() override {
    env_.SetFakeClock(1'700'000'000'000ull);
    SetMacroResult(0);
    window_ = CreateProgressDialog(nullptr, &cancel_, "Building Report...", SW_SHOW);
    ASSERT_NE(window_, nullptr);
  }
  // Runs before the members are destroyed, so the window is gone while `cancel_` still exists.
  void TearDown() override {
    DestroyProgressDialog(window_);
  }
  std::string Status() { return qvtest::GetText(window_, kStatusText); }
  int32_t BarPosition() { return ProgressBarOf(ProgressBarWindow(window_))->position; }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  int cancel_ = kCancelRunning;
  HWND window_ = nullptr;
};

TEST_F(ProgressWindowTest, StartsWithItsCaptionAndAnEmptyBar) {
  char caption[100];
  GetWindowTextA(window_, caption, sizeof caption);
  EXPECT_STREQ(caption, "Building Report...");
  const auto bar = ProgressBarOf(ProgressBarWindow(window_));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->range, 100);
  EXPECT_EQ(bar->position, 0);
  EXPECT_EQ(bar->format, "%d%% Complete");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window_, kStopHereButton)));
  EXPECT_EQ(ProgressWindow(), window_);
}

TEST_F(ProgressWindowTest, StatusMessagesShowTheirTexts) {
  struct Case {
    UINT message;
    const char* argument;
    const char* status;
  };
  const Case cases[] = {
      {PDM_SETSTATUS, "Reading access.log", "Reading access.log"},
      {PDM_DISCONNECTING, nullptr, "Disconnecting..."},
      {PDM_TRANSFERCOMPLETE, nullptr, "Transfer Complete."},
      {PDM_SORTINGDATABASE, nullptr, "Sorting database records; please wait."},
      {PDM_SYNCHRONIZING, nullptr, "Synchronizing files..."},
      {PDM_CONNECTINGHOST, nullptr, "Connecting to host..."},
      {PDM_SENDINGFILE, "index.htm", "Sending: index.htm"},
      {PDM_CONNECTINGSMTP, "mail.example.com", "Connecting to SMTP Server mail.example.com"},
      {PDM_BUILDINGMESSAGE, nullptr, "Building mail message"},
      {PDM_BUILDINGATTACHMENTS, nullptr, "Building mail attachments"},
      {PDM_SENDINGMAIL, nullptr, "Sending mail"},
      {PDM_BYTESRECEIVED, "4096", "4096 bytes received."},
      {PDM_READINGDATABASE, "17", "Reading database, record number 17"},
      // Texts from hosts and paths are shown as they are, never used as a format.
      {PDM_SENDINGFILE, "a%20b%s.htm", "Sending: a%20b%s.htm"},
  };
  for (const Case& c : cases) {
    // SendMessageA returns only after the window has handled the message, so the status can be
    // read without pumping.
    SendMessageA(window_, c.message, 0, reinterpret_cast<LPARAM>(c.argument));
    EXPECT_EQ(Status(), c.status) << "message " << c.message;
  }
}

TEST_F(ProgressWindowTest, PercentMessagesMoveTheBar) {
  SendMessageA(window_, PDM_SETPERCENT, 42, 0);
  EXPECT_EQ(BarPosition(), 42);
  // The `%d` in the text must reach the status line unchanged, which shows that it is not taken as
  // a format.
  SendMessageA(window_, PDM_SETSTATUSPERCENT, 77, reinterpret_cast<LPARAM>("Analysing %d"));
  EXPECT_EQ(BarPosition(), 77);
  EXPECT_EQ(Status(), "Analysing %d");
  // A later pass starts lower: the bar follows it back.
  SendMessageA(window_, PDM_SETPERCENT, 30, 0);
  EXPECT_EQ(BarPosition(), 30);
}

TEST_F(ProgressWindowTest, CaptionMessageHidesStopHere) {
  // The button starts out hidden, so it is shown and enabled first; otherwise the checks below
  // would pass even if the message did nothing.
  ShowWindow(GetDlgItem(window_, kStopHereButton), SW_SHOW);
  EnableWindow(GetDlgItem(window_, kStopHereButton), TRUE);
  SendMessageA(window_, PDM_SETCAPTION, 0, reinterpret_cast<LPARAM>("Uploading Report..."));
  EXPECT_EQ(GetProgressCaptionText(), "Uploading Report...");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window_, kStopHereButton)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, kStopHereButton)));
}

TEST_F(ProgressWindowTest, WordStepsNameTheStepAndCount) {
  SendMessageA(window_, PDM_WORDSTEP, 4, 0);
  EXPECT_EQ(Status(), "MS-Word Report: Inserting tables...");
  // Only the low word of the last argument is the count: 0x10003 shows as 3, not 65539. A count of
  // 0, as in the step before, adds no number.
  SendMessageA(window_, PDM_WORDSTEP, 17, 0x10003);
  EXPECT_EQ(Status(), "MS-Word Report: Inserting CR/LFs...3");
  // A step number without a text of its own falls back to the general wording.
  SendMessageA(window_, PDM_WORDSTEP, 18, 0);
  EXPECT_EQ(Status(), "MS-Word Report...");
}

TEST_F(ProgressWindowTest, StopHereCountsOnceAndCancelCannotOverrideIt) {
  ShowWindow(GetDlgItem(window_, kStopHereButton), SW_SHOW);
  EnableWindow(GetDlgItem(window_, kStopHereButton), TRUE);
  // Both commands arrive before the queue is pumped, like a quick double click.
  SendMessageA(window_, WM_COMMAND, kStopHereButton, 0);
  SendMessageA(window_, WM_COMMAND, kStopHereButton, 0);
  qvtest::PumpUntilIdle();
  // Sent straight to the window, so it arrives even though the Cancel button is disabled by now.
  SendMessageA(window_, WM_COMMAND, kCancelButton, 0);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(cancel_, kCancelStopHere);
  EXPECT_TRUE(IsWindow(window_));  // the creator destroys it
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, kCancelButton)));
  // An accepted cancel would have left 3 here.
  EXPECT_EQ(MacroResult(), 0);
}

TEST_F(ProgressWindowTest, CancelSetsTheWordAndTheMacroResult) {
  qvtest::Click(window_, kCancelButton);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(cancel_, kCancelCancel);
  EXPECT_EQ(MacroResult(), 3);
}

TEST_F(ProgressWindowTest, ClosingTheWindowCancels) {
  PostMessageA(window_, WM_CLOSE, 0, 0);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(cancel_, kCancelCancel);
}

TEST_F(ProgressWindowTest, MacroPercentEndsTheMacro) {
  struct Case {
    WPARAM percent;
    LPARAM flag;
    uint16_t result;
    int cancel;
  };
  // 50 percent leaves the macro running, and 100 ends it. The flag's low word then picks the
  // result: 5 gives 2, while 0 gives 3. 0x50000 has a low word of 0, so it also gives 3.
  const Case cases[] = {{50, 0, 0, kCancelRunning}, {100, 0, 3, kCancelCancel}, {100, 5, 2, kCancelCancel},
                        {100, 0x50000, 3, kCancelCancel}};
  for (const Case& c : cases) {
    // All rows share one window, so the traces of the previous row's ending are cleared first.
    SetMacroResult(0);
    cancel_ = kCancelRunning;
    SendMessageA(window_, PDM_WORDPERCENT, c.percent, c.flag);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(MacroResult(), c.result) << c.percent << " " << c.flag;
    EXPECT_EQ(cancel_, c.cancel) << c.percent << " " << c.flag;
  }
}

TEST_F(ProgressWindowTest, MacroFailureEndsTheMacro) {
  SendMessageA(window_, PDM_WORDFAILED, 0, 0);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(MacroResult(), 3);
  EXPECT_EQ(cancel_, kCancelCancel);
}

TEST_F(ProgressWindowTest, WatchdogGivesUpAfterTheTimeoutWithoutAStep) {
  ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "WordTimeout", "0", folder_.Path("qvm_site/qvm_site.ini").c_str()));
  // The setting is written before the new window is created. `window_` takes the new handle, so
  // TearDown destroys that one.
  DestroyProgressDialog(window_);
  window_ = CreateProgressDialog(nullptr, &cancel_, "Word", SW_SHOW);
  EnableWindow(GetDlgItem(window_, kCancelButton), FALSE);
  SendMessageA(window_, PDM_WORDSTARTED, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window_, kCancelButton)));
  EXPECT_EQ(ProgressWatchdog(window_).limit, 60);  // 0 counts as 60
  // Pumps after every single second, so the watchdog sees each one instead of one jump of n
  // seconds.
  auto seconds = [](int n) {
    for (int i = 0; i < n; ++i) {
      qvtest::AdvanceClock(1'000);
      qvtest::PumpUntilIdle();
    }
  };
  seconds(59);
  EXPECT_EQ(ProgressWatchdog(window_).count, 59);
  SendMessageA(window_, PDM_WORDSTEP, 1, 0);  // a step starts the count again
  EXPECT_EQ(ProgressWatchdog(window_).count, 0);
  // 118 seconds have now passed since the start but only 59 since the last step, so the macro is
  // still running. One more second reaches the limit of 60.
  seconds(59);
  EXPECT_EQ(MacroResult(), 0);
  EXPECT_EQ(cancel_, kCancelRunning);
  seconds(1);
  EXPECT_EQ(MacroResult(), 3);
  EXPECT_EQ(cancel_, kCancelCancel);
  EXPECT_FALSE(ProgressWatchdog(window_).running);
}

TEST_F(ProgressWindowTest, CreatingOutputDisablesCancel) {
  ShowCreatingOutput();
  EXPECT_EQ(Status(), "Creating output file.");
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, kCancelButton)));
}

TEST(RemoteStatusPercent, ValuesAndPaths) {
  EXPECT_EQ(RemoteStatusPercent(0), 1);
  EXPECT_EQ(RemoteStatusPercent(-5), 1);
  EXPECT_EQ(RemoteStatusPercent(1), 1);
  EXPECT_EQ(RemoteStatusPercent(57), 57);
  EXPECT_EQ(RemoteStatusPercent(99), 99);
  EXPECT_EQ(RemoteStatusPercent(100), 99);
  EXPECT_EQ(RemoteStatusPath("/q/Remote Reports/r7/rep.htm"), "/q/Remote Reports/r7/status.rep");
  EXPECT_EQ(RemoteStatusPath("file:///q/REMOTE REPORTS/r7/rep.htm"), "/q/REMOTE REPORTS/r7/status.rep");
  EXPECT_EQ(RemoteStatusPath("C:\\q\\remote reports\\r7\\rep.htm"), "C:\\q\\remote reports\\r7\\status.rep");
  EXPECT_EQ(RemoteStatusPath("/q/Reports/rep.htm"), "");
}

class RemotePercentTest : public ProgressWindowTest {
 protected:
  // The timer is reset after the base class has set the clock, so a write time from an earlier
  // test cannot hold back the first write.
  void SetUp() override {
    ProgressWindowTest::SetUp();
    ResetRemotePercentTimer();
    // All zero bytes: since the lowest percent written is 1, a stored 0 means that nothing was
    // written.
    folder_.Write("Remote Reports/r1/status.rep", std::string(1971, '\0'));
    std::snprintf(event_.SaveAsFilename, sizeof event_.SaveAsFilename, "%s",
                  folder_.Path("Remote Reports/r1/rep.htm").c_str());
    event_.Remote = 1;
    job_.Event = &event_;
    SetCurrentJob(&job_);
  }
  void TearDown() override {
    // The current job points into this fixture, so it is cleared before the members go away.
    SetCurrentJob(nullptr);
    ProgressWindowTest::TearDown();
  }
  // Joins bytes 101 and 102, low byte first. The casts keep a byte above 127 from turning
  // negative. The file must hold at least 103 bytes.
  int StoredPercent() {
    std::string s = folder_.Read("Remote Reports/r1/status.rep");
    return static_cast<unsigned char>(s[101]) | static_cast<unsigned char>(s[102]) << 8;
  }
  EventFileRecord event_{};
  ReportJob job_{};
};

TEST_F(RemotePercentTest, WritesThePercentAtMostOnceASecond) {
  SetProgressPercent(0);
  EXPECT_EQ(StoredPercent(), 1);
  EXPECT_EQ(BarPosition(), 0);
  qvtest::AdvanceClock(300);
  SetProgressPercent(40);
  EXPECT_EQ(StoredPercent(), 1);  // too soon
  EXPECT_EQ(BarPosition(), 40);
  // 300 + 700 ms makes a full second since the first write, which is enough for the next one. The
  // bar moves on each call regardless.
  qvtest::AdvanceClock(700);
  SetProgressPercent(100);
  EXPECT_EQ(StoredPercent(), 99);
  EXPECT_EQ(folder_.Read("Remote Reports/r1/status.rep").size(), 1971u);
}

TEST_F(RemotePercentTest, OnlyRemoteJobsUnderRemoteReportsWrite) {
  // Two refusals in turn: a good path with a job that is not remote, then a remote job whose path
  // lies outside Remote Reports.
  event_.Remote = 0;
  SetProgressPercent(50);
  event_.Remote = 1;
  folder_.Write("Reports/status.rep", std::string(200, '\0'));
  std::snprintf(event_.SaveAsFilename, sizeof event_.SaveAsFilename, "%s", folder_.Path("Reports/rep.htm").c_str());
  SetProgressPercent(50);
  EXPECT_EQ(StoredPercent(), 0);
  EXPECT_EQ(folder_.Read("Reports/status.rep"), std::string(200, '\0'));
}

}  // namespace
}  // namespace progress_window_test
