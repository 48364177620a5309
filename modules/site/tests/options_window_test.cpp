// The options window with the program's General group and the real web-log module's group,
// driven headless: a setting changed on each page is stored under its key and shown again at
// the next opening; OK, Cancel and a refused page; a picture of every page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "general_pages.h"
#include "host_state.h"
#include "main_panel.h"
#include "module_host.h"
#include "options_window.h"
#include "profile_list.h"
#include "hitcore/settings.h"
#include "qvshell/custom_controls.h"
#include "qvshell/library.h"
#include "qvwin/commctrl.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/testapi.h"
#include "settings.h"
#include "site_options.h"
#include "site_test_support.h"

namespace options_window_test {
namespace {

using namespace site::OptId;
using namespace host::GenId;

// The two group sheets of the open window, in button order.
std::vector<HWND> Sheets() {
  std::vector<HWND> sheets;
  // Walks only the direct children. SheetOf(c) == c holds for a window that is itself a sheet,
  // which leaves out the buttons and other children.
  for (HWND c = GetWindow(host::OptionsWindow(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (qvtest::SheetOf(c) == c) sheets.push_back(c);
  return sheets;
}

// The group buttons of the open window, in order.
std::vector<HWND> Buttons() {
  std::vector<HWND> buttons;
  // The callback has to be a plain function, so the lambda captures nothing and gets the vector
  // through the LPARAM. Returning TRUE keeps the enumeration going.
  EnumChildWindows(
      host::OptionsWindow(),
      [](HWND child, LPARAM list) -> BOOL {
        char name[64] = "";
        GetClassNameA(child, name, sizeof name);
        if (std::string(name) == "ZarEROCBitmap") reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&buttons));
  return buttons;
}

// Shows group `index` as a click on its button does.
void ShowGroup(size_t index) {
  // A failed ASSERT leaves only this function, not the test that called it; the caller then goes
  // on with the group unchanged.
  std::vector<HWND> buttons = Buttons();
  ASSERT_LT(index, buttons.size());
  ASSERT_TRUE(qvtest::ClickAt(buttons[index], 10, 10));
  // Lets the messages caused by the click be handled first, so callers can check visibility or
  // choose a page right away.
  qvtest::PumpUntilIdle();
}

// Chooses the page by its zero-based index and returns its window. The check is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
HWND Page(HWND sheet, int index) {
  EXPECT_TRUE(qvtest::ChooseSheetPage(sheet, index)) << index;
  return qvtest::SheetPage(sheet);
}

// Gives each test a program folder of its own with the real module and resource library, and runs
// the options window inside Open, whose script must also close it.
class OptionsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module and the resource library have to be in the folder before the loading calls below
    // look for them.
    folder_.Copy("qvm_site.so");
    folder_.Copy("res/base.rsl");
    host::ResetSettingsPaths();
    // Loaded as a data file: its resources can be read, but none of its code is run.
    host::State().resourceInstance = LoadLibraryExA("BASE.RSL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(host::State().resourceInstance, nullptr);
    ASSERT_EQ(host::LoadSupportLibraries(folder_.Folder().c_str()), 1);
    // Answers true without looking at an account, so the made-up service user in kEdits does not
    // depend on the machine.
    host::SetLogonCheck([] { return true; });
    // With "All Profiles" current the window opens at the General group; a test sets another value
    // to open at the module's group.
    host::ProfileListData().currentModule = host::kAllProfiles;
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the support libraries go first, while the resource library is still
    // loaded, and the freed handle is then cleared.
    host::ShutdownSupportLibraries();
    FreeLibrary(host::State().resourceInstance);
    host::State().resourceInstance = nullptr;
    host::ResetSettingsPaths();
  }

  // Opens the window (as the panel's Options command does) and runs `act` once it is idle; the
  // script ends it.
  void Open(const std::function<void()>& act) {
    // The General group opens at the page shown last: whichever of its pages is made first.
    bool ran = false;
    std::vector<int> tokens;
    for (int page : {host::kLanguagePage, host::kBrowserPage, host::kServicePage, host::kProxyPage, host::kMailPage,
                     host::kRemotePage}) {
      // The flag is set before `act` runs, because `act` visits other General pages; creating
      // those calls their scripts too, which must then do nothing.
      tokens.push_back(qvtest::OnDialog(page, [&](HWND) {
        if (ran) return;
        ran = true;
        act();
      }));
    }
    // Returns once the window has been closed, so `act` has to end with a button or a close
    // message or the test would not go on.
    host::RunPanelCommand(nullptr, host::kCmdOptions);
    // The scripts refer to local variables of this function, so they must be gone before it
    // returns.
    for (int token : tokens) qvtest::RemoveDialogScript(token);
    // Without this check a window that never opened would pass unnoticed, since the checks inside
    // `act` would simply not have run.
    EXPECT_TRUE(ran);
    EXPECT_EQ(host::OptionsWindow(), nullptr);
  }

  // The default "<missing>" tells a key that was never written from one stored with an empty
  // value.
  std::string Ini(const char* file, const char* section, const char* key) {
    char value[300] = "";
    GetPrivateProfileStringA(section, key, "<missing>", value, sizeof value, folder_.Path(file).c_str());
    return value;
  }

  sitetest::ProgramFolder folder_;
};

// One change to one control, together with the place where it must be stored. The same row drives
// the edit, the check of the file and the check at the next opening.
struct Edit {
  // Sheet 0 is the General group and 1 the module's; pages are zero-based tab positions within the
  // sheet.
  int sheet, page, control;
  enum Kind { kText, kCheck, kUncheck, kCombo, kSlider } kind;
  // For a combo box a value starting with a digit is an item index, and any other is the item's
  // text. A slider takes a position; check boxes leave it empty.
  const char* value;
  const char* file;
  const char* section;
  const char* key;
  const char* stored;  // what the file holds afterwards; null: checked separately
};

const char* const kMain = "quorvane.ini";
const char* const kModule = "qvm_site/qvm_site.ini";

// Rows sharing a key list its final value, since both edits are made before OK: host "proxy.local"
// and port "8080" give "proxy.local:8080". Some values change form: 12 cache entries become 12000,
// a session of 45 becomes 2700 (45 × 60), and clearing the titles box stores 1 under NoHTMLTitles.
// The invalid port "21x" is left out of the stored FTP proxy.
const Edit kEdits[] = {
    {0, 0, kCountry, Edit::kCombo, "France", kMain, "Language", "Country", "FR"},
    {0, 1, kBrowserPath, Edit::kText, "/usr/bin/firefox", kMain, "Browser", "Path", "/usr/bin/firefox"},
    {0, 2, kServiceUser, Edit::kText, "svc", kMain, "Defaults", "Username", "svc"},
    {0, 2, kServicePassword, Edit::kText, "s3cret", kMain, "Defaults", "Password", nullptr},
    {0, 3, kProxyEnable, Edit::kCheck, "", kMain, "Defaults", "ProxyEnable", "TRUE"},
    {0, 3, kHttpProxy, Edit::kText, "proxy.local", kMain, "Defaults", "HTTPProxy", "proxy.local:8080"},
    {0, 3, kHttpPort, Edit::kText, "8080", kMain, "Defaults", "HTTPProxy", "proxy.local:8080"},
    {0, 3, kFtpProxy, Edit::kText, "ftp.local", kMain, "Defaults", "FTPProxy", "ftp.local"},
    {0, 3, kFtpPort, Edit::kText, "21x", kMain, "Defaults", "FTPProxy", "ftp.local"},  // not a number
    {0, 4, kMapi, Edit::kCheck, "", kMain, "eMail", "eMailType", "MAPI"},
    {0, 4, kSubject, Edit::kText, "Weekly", kMain, "eMail", "Subject", "Weekly"},
    {0, 5, kWebEnable, Edit::kCheck, "", kMain, "Defaults", "WebEnable", "TRUE"},
    {0, 5, kBindAll, Edit::kUncheck, "", kMain, "Defaults", "WebAddress", "127.0.0.1:8099"},
    {0, 5, kWebAddress, Edit::kText, "127.0.0.1", kMain, "Defaults", "WebAddress", "127.0.0.1:8099"},
    {0, 5, kWebPort, Edit::kText, "8099", kMain, "Defaults", "WebAddress", "127.0.0.1:8099"},
    {0, 5, kKeepReports, Edit::kUncheck, "", kMain, "Defaults", "WebNoReports", "-10"},
    {0, 5, kReports, Edit::kText, "0", kMain, "Defaults", "WebNoReports", "-10"},
    {1, 2, kDnsCache, Edit::kText, "12", kModule, "Defaults", "DNSCacheEntries", "12000"},
    {1, 2, kRefresh, Edit::kText, "0", kMain, "Defaults", "ListRefreshRate", "0"},
    {1, 2, kSession, Edit::kText, "45", kModule, "Defaults", "CachedTime", "2700"},
    {1, 2, kTitles, Edit::kUncheck, "", kModule, "Defaults", "NoHTMLTitles", "1"},
    {1, 2, kJpeg, Edit::kCheck, "", kModule, "Report", "Graph Type", "1"},
    {1, 3, kAuthor, Edit::kText, "Ann Example", kModule, "Main", "Author", "Ann Example"},
    {1, 4, kCookieEnable, Edit::kUncheck, "", kModule, "Cookie", "Validate", "0"},
    {1, 5, kOnce, Edit::kCheck, "", kModule, "Defaults", "FTPDownload", "Once"},
    {1, 6, kCpuSliderPlace, Edit::kSlider, "40", kModule, "Defaults", "CPUUsage", "40"},
    {1, 6, kRange, Edit::kCombo, "1", kModule, "Defaults", "RTRange", "5"},  // the second range
    {1, 7, kAllowTrendOdbc, Edit::kCheck, "", kModule, "Defaults", "AllowSpindrelODBC", "1"},
};

// The Real-Time page's slider: the page's one child of the slider class.
HWND Slider(HWND page) { return FindWindowExA(page, nullptr, QVUI_CLASS_SLIDER, nullptr); }

void Apply(HWND page, const Edit& e) {
  switch (e.kind) {
    case Edit::kSlider:
      ASSERT_NE(Slider(page), nullptr);
      // The slider is found by its window class and set by message, so the row's control id is not
      // used for it.
      SendMessageA(Slider(page), SLIDER_SETPOS, static_cast<WPARAM>(std::atoi(e.value)), 0);
      break;
    case Edit::kText: EXPECT_TRUE(qvtest::SetText(page, e.control, e.value)) << e.key; break;
    case Edit::kCheck: EXPECT_TRUE(qvtest::Check(page, e.control, BST_CHECKED)) << e.key; break;
    case Edit::kUncheck: EXPECT_TRUE(qvtest::Check(page, e.control, BST_UNCHECKED)) << e.key; break;
    case Edit::kCombo:
      // "1" selects the second item by index, while "France" goes to the other overload and is
      // looked up by its text.
      if (e.value[0] >= '0' && e.value[0] <= '9') {
        EXPECT_TRUE(qvtest::ChooseComboItem(page, e.control, std::atoi(e.value)));
      } else {
        EXPECT_TRUE(qvtest::ChooseComboItem(page, e.control, e.value)) << e.key;
      }
      break;
  }
}

// Reads a control back in the same form that Expected gives, so the two strings can be compared
// directly. It has to tell the kinds apart just as Apply does.
std::string Shown(HWND page, const Edit& e) {
  if (e.kind == Edit::kSlider) return std::to_string(SendMessageA(Slider(page), SLIDER_GETPOS, 0, 0));
  if (e.kind == Edit::kCheck || e.kind == Edit::kUncheck)
    return IsDlgButtonChecked(page, e.control) == BST_CHECKED ? "checked" : "unchecked";
  if (e.kind == Edit::kCombo && e.value[0] >= '0' && e.value[0] <= '9')
    return std::to_string(SendDlgItemMessageA(page, e.control, CB_GETCURSEL, 0, 0));
  return qvtest::GetText(page, e.control);
}

// Check boxes have an empty value in the table, so their expected state comes from the kind of
// edit.
std::string Expected(const Edit& e) {
  switch (e.kind) {
    case Edit::kCheck: return "checked";
    case Edit::kUncheck: return "unchecked";
    default: return e.value;
  }
}

// Makes the edits in one opening and presses OK once, then compares the files with the table. A
// second opening checks that the pages show the stored values.
TEST_F(OptionsWindowTest, EveryPageStoresItsKeysAndShowsThemAgain) {
  Open([&] {
    std::vector<HWND> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_TRUE(IsWindowVisible(sheets[0]));  // "All Profiles": the General group
    EXPECT_FALSE(IsWindowVisible(sheets[1]));
    for (const Edit& e : kEdits) {
      // The rows are sorted by sheet, so the group is switched just once, at the first row of the
      // module's sheet.
      if (!IsWindowVisible(sheets[static_cast<size_t>(e.sheet)])) ShowGroup(static_cast<size_t>(e.sheet));
      Apply(Page(sheets[static_cast<size_t>(e.sheet)], e.page), e);
    }
    EXPECT_TRUE(qvtest::PressSheetButton(sheets[1], PSBTN_OK));  // OK in one group applies both
  });
  for (const Edit& e : kEdits) {
    // The password row has no stored text to compare; it is checked separately below.
    if (e.stored) {
      EXPECT_EQ(Ini(e.file, e.section, e.key), e.stored) << e.key;
    }
  }
  // The value in the file is 80 characters long, far more than was typed, and must not contain the
  // typed text.
  std::string password = Ini(kMain, "Defaults", "Password");
  EXPECT_EQ(password.size(), 80u);
  EXPECT_EQ(password.find("s3cret"), std::string::npos);
  // The table row for this check box looks at Validate; after the same edit Enable must read 0 as
  // well.
  EXPECT_EQ(Ini(kModule, "Cookie", "Enable"), "0");
  // The engine reads the module's settings again after OK.
  char dns[32] = "";
  // Asks the engine instead of the file. The default is empty, so a value not read again after OK
  // cannot pass as 12000.
  GetModuleProfileString("Defaults", "DNSCacheEntries", "", dns, sizeof dns);
  EXPECT_STREQ(dns, "12000");

  // The next opening shows what was stored, and starts each group at its page shown last.
  host::ProfileListData().currentModule = 1;
  Open([&] {
    std::vector<HWND> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_TRUE(IsWindowVisible(sheets[1]));  // the panel's module: its group
    // Page 7 was the last one chosen in the module's group, by the final row of kEdits.
    EXPECT_EQ(SendMessageA(sheets[1], PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(qvtest::SheetPage(sheets[1])), 0), 7);
    for (const Edit& e : kEdits) {
      if (e.control == kReports || e.control == kFtpPort) continue;  // stored in another form
      EXPECT_EQ(Shown(Page(sheets[static_cast<size_t>(e.sheet)], e.page), e), Expected(e)) << e.key;
    }
    // The typed 0 was replaced: the file holds -10 and the page shows 10, without the sign, beside
    // its cleared check box.
    EXPECT_EQ(qvtest::GetText(Page(sheets[0], 5), kReports), "10");
    // No port was stored with the FTP proxy, so the page fills in 80 and not the rejected "21x".
    EXPECT_EQ(qvtest::GetText(Page(sheets[0], 3), kFtpPort), "80");
    EXPECT_TRUE(qvtest::PressSheetButton(sheets[1], PSBTN_CANCEL));
  });
}

// Help on a page opens its topic of the group's help file in the user's browser; without the
// help pages a box names the help file.
TEST_F(OptionsWindowTest, HelpOpensThePageTopicOfEachGroup) {
  const std::string browser = qvtest::WriteRecordingBrowser(folder_.Path("bin/browser"));
  ASSERT_TRUE(WritePrivateProfileStringA("Browser", "Path", browser.c_str(), folder_.Path(kMain).c_str()));
  host::State().helpFile = folder_.Path("HELP/english/PRODUCT.HLP");
  // Topic 1017 belongs to the second General page and 4102 to the module's fourth page; the script
  // chooses exactly these before pressing Help.
  const std::string general = folder_.Path("HELP/english/PRODUCT/1017.html");
  const std::string module = folder_.Path("qvm_site/Help/english/qvm_site/4102.html");
  folder_.Write("HELP/english/PRODUCT/1017.html", "");
  folder_.Write("qvm_site/Help/english/qvm_site/index.html", "");
  folder_.Write("qvm_site/Help/english/qvm_site/4102.html", "");
  qvp::MessageBoxRecorder boxes;
  Open([&] {
    std::vector<HWND> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 2u);
    Page(sheets[0], 1);
    EXPECT_TRUE(qvtest::PressSheetButton(sheets[0], PSBTN_HELP));
    ShowGroup(1);
    Page(sheets[1], 3);
    EXPECT_TRUE(qvtest::PressSheetButton(sheets[1], PSBTN_HELP));
    ShowGroup(0);
    std::filesystem::remove_all(folder_.Path("HELP"));  // the program's help pages are not installed
    EXPECT_TRUE(qvtest::PressSheetButton(sheets[0], PSBTN_HELP));
    EXPECT_TRUE(qvtest::PressSheetButton(sheets[0], PSBTN_CANCEL));
  });
  // TearDown does not reset the help file, so it is cleared here to keep it out of later tests.
  host::State().helpFile.clear();
  // Help was pressed three times but only two pages are recorded; the third press, after the
  // folder was removed, gave the message box checked below.
  EXPECT_EQ(qvtest::RecordedPages(browser, 2), (std::vector<std::string>{general + "\n", module + "\n"}));
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_NE(boxes.last().text.find(folder_.Path("HELP/english/PRODUCT.HLP")), std::string::npos) << boxes.last().text;
}

// The panel's Help commands: the contents topic, the finder, the keyword search, help on help.
TEST_F(OptionsWindowTest, PanelHelpCommandsOpenTheProgramHelp) {
  const std::string browser = qvtest::WriteRecordingBrowser(folder_.Path("bin/browser"));
  ASSERT_TRUE(WritePrivateProfileStringA("Browser", "Path", browser.c_str(), folder_.Path(kMain).c_str()));
  host::State().helpFile = folder_.Path("HELP/english/PRODUCT.HLP");
  const std::string topic = folder_.Path("HELP/english/PRODUCT/1004.html"), index = folder_.Path("HELP/english/PRODUCT/index.html");
  folder_.Write("HELP/english/PRODUCT/1004.html", "");
  folder_.Write("HELP/english/PRODUCT/index.html", "");
  qvp::MessageBoxRecorder boxes;
  // The first two commands open topic 1004 and the other three the index page, so the recorded
  // list depends on this order.
  for (int command : {5070, 5300, 5310, 5320, 5330}) host::RunPanelCommand(nullptr, command);
  host::State().helpFile.clear();
  EXPECT_EQ(qvtest::RecordedPages(browser, 5),
            (std::vector<std::string>{topic + "\n", topic + "\n", index + "\n", index + "\n", index + "\n"}));
  EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(OptionsWindowTest, CancelStoresNothingAndARefusedPageKeepsTheWindow) {
  Open([&] {
    std::vector<HWND> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 2u);
    qvtest::SetText(Page(sheets[0], 1), kBrowserPath, "/opt/browser");
    ShowGroup(1);
    qvtest::SetText(Page(sheets[1], 3), kAuthor, "Nobody");
    // Edits are pending in both groups, and Cancel pressed in one has to discard them in the other
    // as well.
    EXPECT_TRUE(qvtest::PressSheetButton(sheets[1], PSBTN_CANCEL));
  });
  EXPECT_EQ(Ini(kModule, "Main", "Author"), "<missing>");
  EXPECT_EQ(Ini(kMain, "Browser", "Path"), "<missing>");

  qvp::MessageBoxRecorder boxes;
  Open([&] {
    std::vector<HWND> sheets = Sheets();
    ShowGroup(1);
    HWND general = Page(sheets[1], 2);
    qvtest::SetText(general, kRefresh, "61");
    // Leaves the page with the bad value before OK is pressed, so the window has to go back to
    // that page by itself.
    qvtest::SetText(Page(sheets[1], 3), kAuthor, "Nobody");
    qvtest::PressSheetButton(sheets[1], PSBTN_OK);
    ASSERT_NE(host::OptionsWindow(), nullptr);  // still open
    EXPECT_EQ(qvtest::SheetPage(sheets[1]), general);  // at the refusing page
    // The refused 61 is replaced in the field by the default, 30, which is still not stored.
    EXPECT_EQ(qvtest::GetText(general, kRefresh), "30");
    EXPECT_EQ(boxes.last().text,
              "Invalid main panel refresh rate entered.\r\nThe valid range is 0 to 60.\r\n"
              "Automatically resetting to the default value (30).");
    // A spin step beyond the range is refused.
    qvtest::SetText(general, kDnsCache, "60");
    // One step up from 60 is refused and the field stays at 60; two steps down then give 58.
    qvtest::ClickUpDown(general, kDnsSpin, 1);
    EXPECT_EQ(qvtest::GetText(general, kDnsCache), "60");
    qvtest::ClickUpDown(general, kDnsSpin, -2);
    EXPECT_EQ(qvtest::GetText(general, kDnsCache), "58");
    // Posted, not sent, so the close is handled after this script has returned.
    PostMessageA(host::OptionsWindow(), WM_CLOSE, 0, 0);  // Cancel became Close
  });
  // The author's name was valid, but the refusal on the other page kept it from being stored too.
  EXPECT_EQ(Ini(kModule, "Main", "Author"), "<missing>");
  EXPECT_EQ(Ini(kMain, "Defaults", "ListRefreshRate"), "<missing>");
}

// Every page of both groups, shown through the group's button, as a picture beside the program
// folder; the close box ends the window as OK does, without applying any page.
TEST_F(OptionsWindowTest, PicturesOfEveryPageAndTheCloseBox) {
  // Without this variable no pictures are saved, but the pages are still visited and the other
  // checks still made.
  const char* dir = std::getenv("QV_PROGRAM_DIR");
  Open([&] {
    std::vector<HWND> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 2u);
    HWND window = host::OptionsWindow();
    std::vector<HWND> buttons = Buttons();
    ASSERT_EQ(buttons.size(), 2u);
    const char* titles[] = {"General Options", "Web Log Analysis Options"};
    for (size_t s = 0; s < sheets.size(); ++s) {
      ASSERT_TRUE(qvtest::ClickAt(buttons[s], 10, 10));
      qvtest::PumpUntilIdle();
      EXPECT_TRUE(IsWindowVisible(sheets[s]));
      // `1 - s` is the other group; this works because exactly two sheets were asserted above.
      EXPECT_FALSE(IsWindowVisible(sheets[1 - s]));
      char title[100] = "";
      // Looks for the heading among the window's direct children. If none matches, `title` stays
      // empty and the comparison below fails.
      for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char name[64] = "";
        GetWindowTextA(c, name, sizeof name);
        if (std::string(name) == titles[s]) std::snprintf(title, sizeof title, "%s", name);
      }
      EXPECT_STREQ(title, titles[s]);
      HWND tab = reinterpret_cast<HWND>(SendMessageA(sheets[s], PSM_GETTABCONTROL, 0, 0));
      int pages = static_cast<int>(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0));
      // The module's eight pages and the report-language editor.
      EXPECT_EQ(pages, s == 0 ? 6 : 9);
      for (int p = 0; p < pages; ++p) {
        Page(sheets[s], p);
        if (!dir) continue;
        // The numbers are the group and the page, so the last General page becomes
        // options_0_5.png.
        std::string png = std::string(dir) + "/../options_" + std::to_string(s) + "_" + std::to_string(p) + ".png";
        EXPECT_TRUE(qvtest::SavePng(window, png.c_str()));
      }
      // Leaves a change pending on the module's author page, so closing the window has something
      // it could wrongly store.
      qvtest::SetText(Page(sheets[1], 3), kAuthor, "Not applied");
    }
    PostMessageA(window, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(Ini(kModule, "Main", "Author"), "<missing>");
}

}  // namespace
}  // namespace options_window_test
