// The proxy module's options sheet (functions 22 and 23) driven headless: its pages, defaults and
// saved settings, the page it reopens on, and its report-language page on a proxy template.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hitcore/settings.h"
#include "language_editor.h"
#include "qvwin/propsheet.h"
#include "qvwin/testapi.h"
#include "qvwin/treeview.h"
#include "relay_options.h"
#include "relay_test_support.h"

namespace relay_options_test {
namespace {

using namespace proxy;

// Each test registers the option pages, makes a parent window for the sheet and drives the sheet
// through WithSheet. What a page saved is read back afterwards through Stored, so a test sees the
// settings and not only the controls.
class RelayOptionsTest : public relaytest::RelayModuleTest {
 protected:
  void SetUp() override {
    RelayModuleTest::SetUp();
    // The pages must be registered before the sheet is created, since the sheet is built from
    // them.
    RegisterOptionPages();
    parent_ = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 500, nullptr, nullptr,
                              nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    RelayModuleTest::TearDown();
  }
  // Opens the sheet, runs `script` on it and closes it with OK or Cancel.
  void WithSheet(const std::function<void(HWND)>& script, bool ok) {
    HBITMAP picture = nullptr;
    int rect[4] = {};
    char tab[100] = "", title[100] = "";
    // The call fills in the tab text and the title as well as returning the window. Both are
    // copied to members so that a test can check them after the sheet has closed.
    HWND sheet = LogOnCreateOptionDialog(parent_, &picture, rect, tab, title);
    // An ASSERT leaves only the function it stands in. If no sheet comes back, WithSheet returns
    // without running the script, and the calling test goes on to its own checks.
    ASSERT_NE(sheet, nullptr);
    tab_ = tab;
    title_ = title;
    ShowWindow(sheet, SW_SHOW);  // as the options window shows the group it holds
    qvtest::PumpUntilIdle();
    script(sheet);
    // Closing takes two steps: the button is pressed on the sheet, then the close function is told
    // the same outcome as 1 or 0. It is expected to answer 1 for Cancel as well as for OK.
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, ok ? PSBTN_OK : PSBTN_CANCEL));
    qvtest::PumpUntilIdle();
    EXPECT_EQ(LogOnCloseOptionDialog(ok ? 1 : 0), 1);
  }
  // A key that was not written reads as "(none)", which keeps it apart from the values the tests
  // expect.
  std::string Stored(const char* section, const char* key) {
    char value[300] = "";
    GetModuleProfileString(section, key, "(none)", value, sizeof value);
    return value;
  }
  // The window text of the page now showing serves as its title, so the result depends on the page
  // chosen last.
  std::string PageTitle(HWND sheet) {
    char text[100] = "";
    GetWindowTextA(qvtest::SheetPage(sheet), text, sizeof text);
    return text;
  }

  HWND parent_ = nullptr;
  std::string tab_, title_;
};

TEST_F(RelayOptionsTest, ProxyPagesInOrderWithTitlesOffOnAFreshInstallation) {
  std::vector<std::string> pages;
  // Starts as true so that a script that stops early at an ASSERT still fails the final check
  // instead of passing by default.
  bool titlesChecked = true;
  WithSheet(
      [&](HWND sheet) {
        for (int page = 0; page < 7; ++page) {
          ASSERT_TRUE(qvtest::ChooseSheetPage(sheet, page)) << page;
          pages.push_back(PageTitle(sheet));
        }
        // Pages 0 to 6 exist, so index 7 is the first that must be refused.
        EXPECT_FALSE(qvtest::ChooseSheetPage(sheet, 7));
        ASSERT_TRUE(qvtest::ChooseSheetPage(sheet, 2));
        titlesChecked = IsDlgButtonChecked(qvtest::SheetPage(sheet), OptId::kTitles) == BST_CHECKED;
      },
      false);
  EXPECT_EQ(tab_, "Proxy\nAnalysis");
  EXPECT_EQ(title_, "Proxy Analysis Options");
  EXPECT_EQ(pages, (std::vector<std::string>{"File Types", "Domains", "General", "MS-Word and Excel", "Log File Cache",
                                             "Real-Time", "Language"}));
  EXPECT_FALSE(titlesChecked) << "\"Retrieve &HTML Page titles\" starts unchecked";
}

TEST_F(RelayOptionsTest, AppliedPagesSaveTheirSettingsAndTheSheetReopensOnTheLastPage) {
  struct Case {
    int rangeEntry;
    const char* stored;
  } cases[] = {{0, "0"}, {3, "7"}};
  // The stored range is not the index of the list entry: entry 0 is stored as "0", but entry 3 as
  // "7". The second pass also shows that a value saved earlier is replaced.
  for (const Case& c : cases) {
    WithSheet(
        [&](HWND sheet) {
          ASSERT_TRUE(qvtest::ChooseSheetPage(sheet, 2));
          HWND general = qvtest::SheetPage(sheet);
          // The field is stored multiplied by a thousand, so the 9 typed here is read back as
          // "9000".
          qvtest::SetText(general, OptId::kDnsCache, "9");
          // The box and its key have opposite senses: a checked box means titles are retrieved, so
          // NoHTMLTitles is stored as "0".
          qvtest::Check(general, OptId::kTitles, BST_CHECKED);
          ASSERT_TRUE(qvtest::ChooseSheetPage(sheet, 4));
          // Two boxes on this page share the one key FTPDownload. With the first checked and the
          // second cleared, the word stored is "Once".
          qvtest::Check(qvtest::SheetPage(sheet), OptId::kOnce, BST_CHECKED);
          qvtest::Check(qvtest::SheetPage(sheet), OptId::kDetect, BST_UNCHECKED);
          // This has to be the last page the script visits, because the end of the test expects
          // the sheet to reopen on it.
          ASSERT_TRUE(qvtest::ChooseSheetPage(sheet, 5));
          ASSERT_TRUE(qvtest::ChooseComboItem(qvtest::SheetPage(sheet), OptId::kRange, c.rangeEntry));
        },
        true);
    EXPECT_EQ(Stored("Defaults", "RTRange"), c.stored);
  }
  EXPECT_EQ(Stored("Defaults", "DNSCacheEntries"), "9000");
  EXPECT_EQ(Stored("Defaults", "NoHTMLTitles"), "0");
  EXPECT_EQ(Stored("Defaults", "FTPDownload"), "Once");

  std::string reopened;
  // The title is read before any page is chosen, so it names the page the sheet opened on by
  // itself: page 5, where the last OK was pressed.
  WithSheet([&](HWND sheet) { reopened = PageTitle(sheet); }, false);
  EXPECT_EQ(reopened, "Real-Time");
}

// Two entries, each a tag followed by its text in braces. The test edits the first, and the second
// shows that the rest of the file is left as it was.
const char* const kEnglish = "<Title>{Proxy report}\r\n<Hits>{Requests}\r\n";

// The first item under the first heading of the page's tree becomes the chosen one.
bool SelectFirstItem(HWND page) {
  HWND tree = GetDlgItem(page, qvmod::LangId::kTree);
  HTREEITEM heading = TreeView_GetNextItem(tree, nullptr, TVGN_ROOT);
  // An empty tree gives no heading, hence no item, and the function answers false instead of
  // selecting nothing unnoticed.
  HTREEITEM first = heading ? TreeView_GetNextItem(tree, heading, TVGN_CHILD) : nullptr;
  return first && TreeView_SelectItem(tree, first);
}

TEST_F(RelayOptionsTest, LanguagePageEditsTheProxyTemplate) {
  Write(Path("qvm_relay/template/English.rpl"), kEnglish);
  Write(Path("qvm_relay/template/English.ORG"), kEnglish);
  // A line with one colon is a heading and a line with two is an item below it. The tag at the end
  // of an item ties it to the template entry of the same tag, so "Report title" shows the text of
  // <Title>.
  Write(Path("qvm_relay/template/LANG.TRE"), ":{Headings}\r\n::{Report title}<Title>\r\n::{Hits}<Hits>\r\n");
  WithSheet(
      [&](HWND sheet) {
        ASSERT_TRUE(qvtest::ChooseSheetPage(sheet, 6));
        HWND page = qvtest::SheetPage(sheet);
        ASSERT_TRUE(SelectFirstItem(page));
        EXPECT_EQ(qvtest::GetText(page, qvmod::LangId::kContent), "Proxy report");
        // TypeText names no control, so the keys go wherever the focus is.
        ASSERT_TRUE(qvtest::Focus(page, qvmod::LangId::kContent));
        // Selecting from 0 to -1 marks the whole text, so the typing replaces "Proxy report"
        // instead of adding to it.
        SendDlgItemMessageA(page, qvmod::LangId::kContent, EM_SETSEL, 0, -1);
        qvtest::TypeText("Internet usage");
        qvtest::PumpUntilIdle();
        ASSERT_EQ(qvtest::GetText(page, qvmod::LangId::kContent), "Internet usage");
        // The page's own Save button writes the template. The sheet is closed with Cancel
        // afterwards, and the edit is still expected in the file.
        EXPECT_TRUE(qvtest::Click(page, qvmod::LangId::kSave));
      },
      false);
  EXPECT_EQ(Read(Path("qvm_relay/template/English.rpl")), "<Title>{Internet usage}\r\n<Hits>{Requests}\r\n");
  // The .ORG file began with the same bytes as the template and must keep them after the save.
  EXPECT_EQ(Read(Path("qvm_relay/template/English.ORG")), kEnglish);
}

}  // namespace
}  // namespace relay_options_test
