// The report and schedule dialogs on a private X display, driven with the pointer and the
// keyboard through xdotool; pictures of each are kept under the build folder.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "link_module.h"
#include "link_module_support.h"
#include "link_report_dialog.h"
#include "link_schedule_dialog.h"
#include "link_settings.h"
#include "link_sheets.h"
#include "link_wizard.h"
#include "qvwin/dialog.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/resource.h"
#include "qvwin/testapi.h"
#include "screen_support.h"
#include "xvfb_support.h"

namespace report_dialogs_screen_test {
namespace {

namespace fs = std::filesystem;

using screen::Click;
using screen::Display;
using screen::FindControl;
using screen::WaitForWindow;
using xvfb::Control;

// Where the pictures go: beside the build's program folder, not among the sources.
std::string Snapshot(const std::string& name) {
  // The pictures land in a sibling of the program folder: with a program folder of build/program
  // they go to build/link_dialog_screens. Creating a folder that already exists is no error, so
  // each call may repeat it.
  const fs::path folder = fs::path(QV_TEST_PROGRAM_DIR).parent_path() / "link_dialog_screens";
  fs::create_directories(folder);
  return (folder / name).string();
}

using screen::Keys;
using screen::TextOf;
using screen::Type;

// The result says whether a picture was taken, and the tests add a name to their list of shots
// only on true, so a failed picture shows up as a missing entry after the join.
bool Capture(unsigned long window, const std::string& name) { return screen::CaptureTo(window, Snapshot(name)); }

// Each test runs the dialog modally on its own thread while a second thread, the person, works the
// screen. The person has to be started before the dialog call, which returns only when the dialog
// closes, and is joined before its results are checked.
class DialogScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Display().empty()) GTEST_SKIP() << "Xvfb could not start: the on-screen tests do not run";
    // Message boxes are answered with OK by this hook and their text is kept, so the person has no
    // box to find and click. The hook that was set before is held in boxes_ and put back in
    // TearDown, because this lambda refers to the fixture.
    boxes_ = qvp::SetMessageBoxHook([this](HWND, std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      ++boxCount;  // the person's thread waits on the count, never on the list
      return IDOK;
    });
    // The only language template written here is ENGLISH, which is the language the report test
    // expects in its result.
    folder_.WriteModule("TEMPLATE/ENGLISH.RPL", "");
    folder_.WriteProgram("Style.ini", "[Zovevevuv Styles]\r\nStyle 1=Classic\r\n");
  }
  void TearDown() override { qvp::SetMessageBoxHook(boxes_); }

  LinkProgramFolder folder_;
  std::vector<std::string> boxes;
  // Raised after the text has been added to the list, so a count above zero means that the entry
  // is complete. Being atomic, it may be read from the person's thread while the dialog's thread
  // runs the hook.
  std::atomic<int> boxCount{0};

 private:
  qvp::MessageBoxHook boxes_;
};

TEST_F(DialogScreen, PersonTypesATitleAndARelativeTargetThenStarts) {
  MemorizedLinkReport report{};
  CreateLinkReportParams params{nullptr, &report, 0, 0};
  std::vector<std::string> shots;
  std::string titleTyped;
  std::thread person([&] {
    const unsigned long window = WaitForWindow("Create Link Analysis Report");
    ASSERT_NE(window, 0u);
    Control start, styleTab, saveTab, target;
    ASSERT_TRUE(FindControl(window, "13006", &start));
    if (Capture(window, "create_report_content.png")) shots.push_back("content");
    // Start with no title: the Style tab comes up; Tab from the tab control reaches the title.
    ASSERT_EQ(Click(window, start), 0);
    // The tabs are published as items after the tab control 13003, so one id serves for all of
    // them and the text picks the tab. The click also gives the tab control the focus, from which
    // the Tab key moves on to the title.
    ASSERT_TRUE(FindControl(window, "13003", &styleTab, "Style"));
    ASSERT_EQ(Click(window, styleTab), 0);
    ASSERT_EQ(Keys({"Tab"}), 0);
    ASSERT_EQ(Type("Screen links"), 0);
    // The condition stores what it reads on each try, so titleTyped holds the last text seen even
    // when the wait runs out, and the check after the join can show it.
    xvfb::WaitFor([&] { return (titleTyped = TextOf(window, "1106")) == "Screen links"; });
    if (Capture(window, "create_report_style.png")) shots.push_back("style");
    ASSERT_TRUE(FindControl(window, "13003", &saveTab, "Save As / Mail To"));
    ASSERT_EQ(Click(window, saveTab), 0);
    ASSERT_TRUE(FindControl(window, "11005", &target));
    ASSERT_EQ(Click(window, target), 0);
    // End and then shift+Home select the whole line and BackSpace deletes it, so the typed target
    // replaces the proposed one instead of being added to it.
    ASSERT_EQ(Keys({"End", "shift+Home", "BackSpace"}), 0);
    ASSERT_EQ(Type("./screen.htm"), 0);
    xvfb::WaitFor([&] { return TextOf(window, "11005") == "./screen.htm"; });
    if (Capture(window, "create_report_save_to.png")) shots.push_back("save to");
    // The second Start finds a title in place, so this time the dialog closes, which lets the call
    // on the test's thread return 1.
    ASSERT_EQ(Click(window, start), 0);
  });
  const INT_PTR result = DialogBoxParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kCreateReportDialog), nullptr,
                                         &CreateLinkReportDlg, reinterpret_cast<LPARAM>(&params));
  person.join();
  EXPECT_EQ(shots.size(), 3u);
  EXPECT_EQ(titleTyped, "Screen links");
  ASSERT_EQ(result, 1);
  EXPECT_STREQ(report.title, "Screen links");
  EXPECT_EQ(std::string(report.saveAsTarget), "file://" + LinkReportsFolder() + "screen.htm");
  EXPECT_STREQ(report.language, "ENGLISH");
}

TEST_F(DialogScreen, PersonCorrectsAnInvalidDateAndSavesTheEvent) {
  folder_.WriteModule("LINK0.LAP", "[Main]\r\nDescription=Shop\r\nWebServerName=www.shop.test\r\nStartingPage=/\r\n");
  ScheduledEvent event{};
  const std::string path = folder_.Module("LINK0.LAS");
  // Saving writes the event to the path held in the event itself, here LINK0.LAS beside the
  // profile LINK0.LAP, and the test reads that same file back at the end.
  std::snprintf(LinkEventField(&event, LinkEventText::EventPath), 260, "%s", path.c_str());
  event.Time = 914626799u;
  std::vector<std::string> seen;
  std::thread person([&] {
    const unsigned long window = WaitForWindow("Schedule Link Analysis");
    ASSERT_NE(window, 0u);
    Control date, save, count;
    ASSERT_TRUE(FindControl(window, "1059", &date));
    ASSERT_TRUE(FindControl(window, "1", &save));
    ASSERT_TRUE(FindControl(window, "1060", &count));
    Capture(window, "schedule.png");
    ASSERT_EQ(Click(window, date), 0);
    ASSERT_EQ(Keys({"End", "shift+Home", "BackSpace"}), 0);
    ASSERT_EQ(Type("12/25/05"), 0);
    xvfb::WaitFor([&] { return TextOf(window, "1059") == "12/25/05"; });
    ASSERT_EQ(Click(window, save), 0);
    // The refusal opens no window that could be waited for, so the hook's count is the sign that
    // the first Save has been handled and the date can be corrected.
    xvfb::WaitFor([&] { return boxCount.load() > 0; });
    ASSERT_EQ(Click(window, date), 0);
    // Two BackSpaces at the end turn "12/25/05" into "12/25/", and typing "2005" then makes it
    // "12/25/2005".
    ASSERT_EQ(Keys({"End", "BackSpace", "BackSpace"}), 0);
    ASSERT_EQ(Type("2005"), 0);
    ASSERT_EQ(Click(window, count), 0);
    ASSERT_EQ(Type("3"), 0);
    xvfb::WaitFor([&] { return TextOf(window, "1059") == "12/25/2005"; });
    seen.push_back(TextOf(window, "1059"));
    ASSERT_EQ(Click(window, save), 0);
  });
  const INT_PTR result = DialogBoxParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kScheduleDialog), nullptr,
                                         &ScheduleLinkAnalysisDlg, reinterpret_cast<LPARAM>(&event));
  person.join();
  // One box for two Saves: the two-digit year was refused and the four-digit year was accepted
  // without a message.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Invalid date.");
  EXPECT_EQ(seen, std::vector<std::string>{"12/25/2005"});
  ASSERT_EQ(result, 1);
  EXPECT_EQ(event.RepeatIncrement, 3);
  ScheduledEvent back;
  ReadLinkEventFile(&back, path.c_str());
  EXPECT_EQ(back.RepeatIncrement, 3);
  EXPECT_EQ(back.Time, event.Time);
}

// The profile edit sheet with every page, pictured as a person walks its tabs, then cancelled:
// the profile file stays as it was.
TEST_F(DialogScreen, PersonWalksTheEditSheetPagesAndCancels) {
  folder_.WriteModule("LINK0.LAP",
                      "[Main]\r\nDescription=Shop\r\nWebServerName=www.shop.test\r\nStartingPage=/\r\n"
                      "UploadPath=ftp://up.shop.test/site/\r\n[Filters]\r\nNumFilters=1\r\nFlag1=1\r\n"
                      "URL1=http://www.shop.test/private/\r\n");
  const std::string before = LinkProgramFolder::Read(folder_.Module("LINK0.LAP"));
  std::vector<std::string> shots;
  std::thread person([&] {
    // The title is looked for as a pattern, in which parentheses group.
    const unsigned long window = WaitForWindow("Edit Link Analysis Profile \\(Shop\\)");
    ASSERT_NE(window, 0u);
    Control cancel;
    ASSERT_TRUE(FindControl(window, "2", &cancel));
    if (Capture(window, "sheet_starting_url.png")) shots.push_back("Starting URL");
    // The sheet opens on Starting URL, which was pictured above, so the walk covers the other
    // three pages in tab order.
    for (const char* page : {"Verification", "Filters", "Upload Path"}) {
      Control tab;
      ASSERT_TRUE(FindControl(window, std::to_string(QV_PSH_TAB_ID), &tab, page)) << page;
      ASSERT_EQ(Click(window, tab), 0);
      std::string name = std::string("sheet_") + page + ".png";
      std::replace(name.begin(), name.end(), ' ', '_');
      // The page is up once its own controls are published.
      Control shown;
      // One control stands for each page: 1047 for Verification, 9000 for Filters and 1103 for
      // Upload Path. The first letter is enough to tell the three names apart, but a further page
      // would need its own case here.
      ASSERT_TRUE(FindControl(window, page[0] == 'V' ? "1047" : page[0] == 'F' ? "9000" : "1103", &shown)) << page;
      if (Capture(window, name)) shots.push_back(page);
    }
    ASSERT_EQ(Click(window, cancel), 0);
  });
  LinkAnalysisDataStruct record;
  const int saved =
      QVLA_DoLinkAnalysisWizard(nullptr, &record, 0, folder_.Module("LINK0.LAP").c_str(), kLinkProfileSheet, 1);
  person.join();
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(shots, (std::vector<std::string>{"Starting URL", "Verification", "Filters", "Upload Path"}));
  // The whole text is compared with the copy read before the sheet opened, so even a rewrite with
  // equivalent settings would fail.
  EXPECT_EQ(LinkProgramFolder::Read(folder_.Module("LINK0.LAP")), before);
}

}  // namespace
}  // namespace report_dialogs_screen_test
