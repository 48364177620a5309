// The proxy module's new dialogs on a private X display: "Schedule Report" driven with the
// pointer and the keyboard through xdotool, and a picture of each new dialog kept under the
// build folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_files.h"
#include "memorized.h"
#include "module_resource_ids.h"
#include "options_sheet.h"
#include "qvshell/link_text.h"
#include "qvwin/env.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "relay_maintenance.h"
#include "relay_options.h"
#include "relay_schedule.h"
#include "relay_test_support.h"
#include "relay_screens.h"
#include "screen_support.h"

namespace schedule_screen_test {
namespace {

namespace fs = std::filesystem;
using namespace proxy;
using screen::Click;
using screen::Display;
using screen::FindControl;
using screen::Keys;
using screen::TextOf;
using screen::Type;
using screen::WaitForWindow;
using relayscreen::Capture;
using xvfb::Control;

// The private X display is the program's one environment (the profile sheet's test file adds it).

class RelayScreenTest : public relaytest::RelayModuleTest {
 protected:
  // The hook stands in for the person pressing OK on a message box. It runs while a dialog holds
  // the test's thread, and it adds the text before raising the count, so a count above 0 means the
  // text is already stored.
  void SetUp() override {
    if (Display().empty()) GTEST_SKIP() << "Xvfb could not start: the on-screen tests do not run";
    RelayModuleTest::SetUp();
    previous_ = qvp::SetMessageBoxHook([this](HWND, std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      ++boxCount;  // the person's thread waits on the count, never on the list
      return IDOK;
    });
  }
  // After a skip the base fixture was not set up and previous_ was not set, so both steps are left
  // out. Otherwise the hook goes first, as it points into this fixture.
  void TearDown() override {
    if (Display().empty()) return;
    qvp::SetMessageBoxHook(previous_);
    RelayModuleTest::TearDown();
  }
  // The record starts zeroed, so whatever is not set here is written as zero or empty. The texts
  // are copied without a length check and must fit their fields. A failed write ends only this
  // helper, not the test that called it.
  void WriteMemorized(const char* file, const char* description, const char* saveAs) {
    auto r = std::make_unique<MemorizedReport>();
    std::strcpy(r->Description, description);
    std::strcpy(r->SaveReportAs, saveAs);
    ASSERT_EQ(WriteMemorizedReport(Datfile(file).c_str(), r.get()), 1);
  }

  // Read by the test only after the person's thread has been joined.
  std::vector<std::string> boxes;
  std::atomic<int> boxCount{0};

 private:
  qvp::MessageBoxHook previous_;
};

// The person picks the second profile, is refused once over the date, corrects it and saves. The
// event is then read back from its file, so the checks cover what was stored and not only what the
// dialog showed.
TEST_F(RelayScreenTest, PersonCorrectsAnInvalidDateAndSavesTheEvent) {
  AddProfile("0000000A", "Gateway");
  AddProfile("0000000B", "Branch");
  WriteMemorized("00000001.MSS", "Weekly", "file:///srv/weekly.htm");
  std::vector<std::string> shots;
  std::thread person([&] {
    const unsigned long window = WaitForWindow("Schedule Report");
    ASSERT_NE(window, 0u);
    Control date, save, count, time;
    ASSERT_TRUE(FindControl(window, "15710", &date));
    ASSERT_TRUE(FindControl(window, "1", &save));
    ASSERT_TRUE(FindControl(window, "15720", &count));
    ASSERT_TRUE(FindControl(window, "15700", &time));
    if (Capture(window, "schedule_report.png")) shots.push_back("schedule");
    // From the start time the person goes back to the profile list and takes the next profile.
    ASSERT_EQ(Click(window, time), 0);
    // shift+Tab moves the focus from the start time back to the profile list, and Down goes from
    // Gateway to Branch. The wait on the list's text confirms the choice before the focus moves
    // on.
    ASSERT_EQ(Keys({"shift+Tab", "Down"}), 0);
    xvfb::WaitFor([&] { return TextOf(window, "15240") == "Branch"; });
    ASSERT_EQ(Click(window, date), 0);
    ASSERT_EQ(Keys({"End", "shift+Home", "BackSpace"}), 0);
    // 13 is no month and 45 no day, so the date is invalid whichever part is checked first. The
    // later 12/24/26 can only mean the 24th of December.
    ASSERT_EQ(Type("13/45/26"), 0);
    xvfb::WaitFor([&] { return TextOf(window, "15710") == "13/45/26"; });
    ASSERT_EQ(Click(window, save), 0);
    // The hook has already answered the box by the time the count rises. The schedule dialog is
    // still open, so the same window and control positions serve for the second try.
    xvfb::WaitFor([&] { return boxCount.load() > 0; });
    ASSERT_EQ(Click(window, date), 0);
    ASSERT_EQ(Keys({"End", "shift+Home", "BackSpace"}), 0);
    ASSERT_EQ(Type("12/24/26"), 0);
    ASSERT_EQ(Click(window, count), 0);
    ASSERT_EQ(Keys({"End", "shift+Home", "BackSpace"}), 0);
    ASSERT_EQ(Type("3"), 0);
    // Both fields must show their final text before the save, since the last keys may still be on
    // their way.
    xvfb::WaitFor([&] { return TextOf(window, "15710") == "12/24/26" && TextOf(window, "15720") == "3"; });
    if (Capture(window, "schedule_report_filled.png")) shots.push_back("filled");
    ASSERT_EQ(Click(window, save), 0);
  });
  ScheduledEvent* out = nullptr;
  // No event is passed in, so this makes a new one, which comes back through out. The call returns
  // only after the person's second, accepted save.
  const int result = LogEditScheduleEvent(nullptr, nullptr, &out);
  person.join();
  EXPECT_EQ(shots.size(), 2u);
  // The size is asserted first because the next line reads boxes[0]. Exactly one box also shows
  // that the corrected date was accepted without a second complaint.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The date field does not contain a valid date.");
  ASSERT_EQ(result, PslResult::kDone);
  ASSERT_NE(out, nullptr);
  EventFileRecord back{};
  ASSERT_TRUE(ReadEventFile(out->EventFile, &back, kEventSection));
  EXPECT_STREQ(back.SetDescription, "Branch");
  // The person never touched the report choice: Weekly is the only memorized report, and the
  // dialog took it by itself.
  EXPECT_STREQ(back.Memorized, "Weekly");
  EXPECT_EQ(back.RepeatIncrement, 3);
  char path[MAX_PATH] = "";
  EXPECT_EQ(SplitLinkText(path, sizeof path, back.SaveAs), kLinkFile);
  EXPECT_STREQ(path, "/srv/weekly.htm");
}

// The older add dialog: the person opens the memorized-report list and takes another report.
TEST_F(RelayScreenTest, PersonPicksAnotherMemorizedReportInTheAddDialog) {
  WriteMemorized("00000001.MSS", "Weekly", "file:///srv/weekly.htm");
  WriteMemorized("00000002.MSS", "Daily", "file:///srv/daily.htm");
  EventFileRecord r{};
  std::strcpy(r.Memorized, "Weekly");
  // A leftover server name, put there so that the empty Server checked at the end proves that
  // saving clears it. Active likewise starts at 0 and must end as 1.
  std::strcpy(r.Server, "old");
  bool shot = false;
  std::string shown, chosen;
  std::thread person([&] {
    const unsigned long window = WaitForWindow("Add Scheduled Report");
    ASSERT_NE(window, 0u);
    Control list;
    ASSERT_TRUE(FindControl(window, "15230", &list));
    // Read before anything is clicked, so it shows that the dialog opens on the report named in
    // the record.
    shown = TextOf(window, "15230");
    shot = Capture(window, "add_scheduled_report.png");
    // The list drops down under the pointer; the next report down is taken with the keys and
    // Return saves.
    ASSERT_EQ(Click(window, list), 0);
    ASSERT_EQ(Keys({"Down"}), 0);
    // Return must not be sent before the list shows Daily, or the old choice could be saved.
    xvfb::WaitFor([&] { return (chosen = TextOf(window, "15230")) == "Daily"; });
    ASSERT_EQ(Keys({"Return"}), 0);
  });
  // The dialog is modal and gets the record's address as its parameter. It writes its result
  // straight into r, which therefore has to live until the call returns.
  const INT_PTR result =
      DialogBoxParamA(Module().language, MAKEINTRESOURCEA(741), nullptr, &SchedulerAddDlg, reinterpret_cast<LPARAM>(&r));
  person.join();
  EXPECT_TRUE(shot);
  EXPECT_EQ(shown, "Weekly");
  EXPECT_EQ(chosen, "Daily");
  ASSERT_EQ(result, IDOK);
  EXPECT_STREQ(r.Memorized, "Daily");
  EXPECT_EQ(r.Active, 1);
  EXPECT_STREQ(r.Server, "");
}

// The maintenance dialog and the options sheet, each photographed as it opens.
TEST_F(RelayScreenTest, PicturesOfTheMaintenanceDialogAndTheOptionsPages) {
  // Two parts: the maintenance dialog is modal and needs the person's thread, while the options
  // sheet is modeless and is driven from the test's own thread.
  relay::ProxyProfile* p = AddProfile("0000000A", "Gateway");
  // The flag is set on the stored record itself, before the dialog is opened. It is the one the
  // profile sheet's database switch turns on.
  p->Spindrel = 1;
  std::vector<std::string> shots;
  std::thread person([&] {
    const unsigned long window = WaitForWindow("Spindrel\\(tm\\) Database Maintenance");
    ASSERT_NE(window, 0u);
    Control close;
    ASSERT_TRUE(FindControl(window, "1090", &close));
    if (Capture(window, "database_maintenance.png")) shots.push_back("maintenance");
    ASSERT_EQ(Click(window, close), 0);
  });
  EXPECT_EQ(LogDatabaseMaintenance(nullptr), 0);
  // From here on this thread adds to shots itself, so the person's thread has to be finished
  // first.
  person.join();

  RegisterOptionPages();
  // The options window's place for the module's group.
  HWND parent = CreateWindowExA(0, "STATIC", "Proxy Options", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 680, 440,
                                nullptr, nullptr, nullptr, nullptr);
  HBITMAP picture = nullptr;
  int rect[4] = {};
  char tab[100] = "", title[100] = "";
  HWND sheet = LogOnCreateOptionDialog(parent, &picture, rect, tab, title);
  ASSERT_NE(sheet, nullptr);
  ShowWindow(sheet, SW_SHOW);
  // No modal loop runs here, so messages are handled only when the test pumps them. Without this
  // the sheet might not be drawn when the picture is taken.
  qvtest::PumpUntilIdle();
  const unsigned long window = WaitForWindow("Proxy Options");
  ASSERT_NE(window, 0u);
  // The order must match the sheet's pages, as the page index picks the picture's name: page 2 is
  // saved as options_general.png.
  const char* names[] = {"file_types", "domains", "general", "office", "log_cache", "realtime", "language"};
  for (int page = 0; page < 7; ++page) {
    ASSERT_TRUE(qvtest::ChooseSheetPage(sheet, page)) << page;
    qvtest::PumpUntilIdle();
    if (Capture(window, std::string("options_") + names[page] + ".png")) shots.push_back(names[page]);
  }
  // Cancel leaves the options as they were. The sheet is closed and its messages are handled
  // before the parent window it was created in is destroyed.
  qvtest::PressSheetButton(sheet, PSBTN_CANCEL);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(LogOnCloseOptionDialog(0), 1);
  DestroyWindow(parent);
  // One picture of the maintenance dialog and seven of the options pages.
  EXPECT_EQ(shots.size(), 8u);
}

}  // namespace
}  // namespace schedule_screen_test
