// The report-language editor driven as a user drives it: an edited item reaches the next
// report; the tree of LANG.TRE; saving keeps every other byte; adding, removing (asked, and
// never English, the default or a name that leads out of the folder), restoring, and find and
// replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hitcore/settings.h"
#include "language_editor.h"
#ifndef QV_HOST_MODULES
#define QV_HOST_MODULES ""  // no test modules of the host are needed
#endif
#include "program_test_support.h"
#include "qvshell/report_text.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/testapi.h"
#include "qvwin/treeview.h"
#include "site_test_support.h"

namespace language_editor_test {
namespace {

using namespace site;
using namespace site::LangId;
namespace fs = std::filesystem;

// Eight lines give five items. The line without a colon, the one with an empty label and the last
// one, which has no LF, are dropped without breaking the parent chain of the lines around them.
TEST(LanguageTree, LinesBecomeGroupsAndLeavesUnderTheirParents) {
  const std::string text =
      ":{Tables}\r\n"
      "::{Top Pages}<TopPages>\r\n"
      ":::{Deep}<Deep> trailing\n"
      "no colon {Ignored}<X>\n"
      "::{}<Empty>\n"
      "::{Second}<Second>\n"
      ":{Other}\n"
      ":{Last without LF}<Last>";
  const auto items = ParseLanguageTree(text);
  ASSERT_EQ(items.size(), 5u);
  // The level is the number of leading colons. The parent is an index into the same vector, or -1
  // at the top, so a parent stands before its children.
  const struct {
    int level;
    const char* label;
    const char* tag;
    int parent;
  } expected[] = {{1, "Tables", "", -1},
                  {2, "Top Pages", "<TopPages>", 0},
                  {3, "Deep", "<Deep>", 1},
                  {2, "Second", "<Second>", 0},  // one level up from "Deep"
                  {1, "Other", "", -1}};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].level, expected[i].level) << i;
    EXPECT_EQ(items[i].label, expected[i].label) << i;
    EXPECT_EQ(items[i].tag, expected[i].tag) << i;
    EXPECT_EQ(items[i].parent, expected[i].parent) << i;
  }
}

// An item is the tag, optional blanks and a value in braces. "<B> {two}" is therefore read as
// "two", and the space in front of its brace is still there after <A> has been changed.
TEST(LanguageItems, ChangingAnItemChangesEveryCopyOfItAndNothingElse) {
  std::string text = "x<A>{one}\r\n<B> {two}\n<A>{one} <A>{other}";
  ASSERT_TRUE(qvui::SetRplItem(text, "<A>", "uno\r\ndos"));
  EXPECT_EQ(text, "x<A>{uno\r\ndos}\r\n<B> {two}\n<A>{uno\r\ndos} <A>{other}");
  std::string value;
  EXPECT_TRUE(qvui::GetRplItem(text, "<B>", value));
  EXPECT_EQ(value, "two");
  EXPECT_FALSE(qvui::SetRplItem(text, "<B>", "a}b"));  // would end the value early
  // A tag the text doesn't have is refused, not appended.
  EXPECT_FALSE(qvui::SetRplItem(text, "<C>", "new"));
  // A tag with no brace after it is not an item either.
  EXPECT_FALSE(qvui::GetRplItem("<D> no braces", "<D>", value));
}

// The word "Hits" stands once in the value of <Hits>, twice in that of <Hits2> and not at all in
// <Title>. The find and replace test counts on this.
const char* const kEnglish = "<Title>{Web report}\r\n<Hits>{Hits}\r\n<Hits2>{Hits here, Hits there}\r\n";
// One group with three leaves. The tests choose an item by its label, which may differ from its
// tag: "Report title" leads to <Title>.
const char* const kTreeText = ":{Headings}\r\n::{Report title}<Title>\r\n::{Hits}<Hits>\r\n::{More hits}<Hits2>\r\n";

class LanguageEditorTest : public ::testing::Test {
 protected:
  // Both English files start with the same text, so a later difference between them can only come
  // from an edit. An edit belongs in the .rpl, and the .ORG must stay as it is.
  void SetUp() override {
    folder_.Write("qvm_site/Template/English.rpl", kEnglish);
    folder_.Write("qvm_site/Template/English.ORG", kEnglish);
    folder_.Write("qvm_site/Template/LANG.TRE", kTreeText);
  }
  // A script that no dialog has used would otherwise wait for a dialog of a later test.
  void TearDown() override { qvtest::ClearDialogScripts(); }
  std::string File(const std::string& name) const { return folder_.Read("qvm_site/Template/" + name); }
  bool Exists(const std::string& name) const { return fs::exists(folder_.Path("qvm_site/Template/" + name)); }

  // Runs the editor with `script` on its page.
  void Edit(std::function<void(HWND)> script) {
    // Registered before the editor runs, because the dialog is opened inside
    // RunReportLanguageEditor and nothing else drives it.
    qvtest::OnDialog(kLanguagePage, [&](HWND page) {
      script(page);
      // An ASSERT that fails in a script leaves only that script, so the sheet is still closed
      // here. If changes are unsaved, this Cancel is also what brings up the question about them.
      // IsWindow covers a script that has closed the page itself.
      if (IsWindow(page)) qvtest::PressSheetButton(page, PSBTN_CANCEL);
    });
    RunReportLanguageEditor(nullptr);
  }

  // Members are built in this order and destroyed in reverse, so the folder is there before the
  // module and outlives it.
  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  qvp::MessageBoxRecorder boxes_;
};

// Replaces the Content field's text by typing, as a user does (setting the text of a field of
// several lines tells the page nothing).
bool TypeContent(HWND page, const char* text) {
  // Typed keys go to the window with the focus, so without it the text would end up elsewhere.
  if (!qvtest::Focus(page, kContent)) return false;
  // From 0 to -1 selects the whole text, and the first typed character then replaces it.
  SendDlgItemMessageA(page, kContent, EM_SETSEL, 0, -1);
  qvtest::TypeText(text);
  // The keys have to be handled before the field is read back.
  qvtest::PumpUntilIdle();
  return qvtest::GetText(page, kContent) == text;
}

// Gives the names in list order and as shown, so the default language carries its " (Default)"
// suffix.
std::vector<std::string> Languages(HWND page) {
  std::vector<std::string> names;
  const LRESULT n = SendDlgItemMessageA(page, kLanguages, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    // LB_GETTEXT is told no buffer size, so the buffer has to be longer than the longest entry.
    char text[300] = "";
    SendDlgItemMessageA(page, kLanguages, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    names.emplace_back(text);
  }
  return names;
}

// Selects the tree item with that label.
bool SelectItem(HWND page, const char* label) {
  // Looks at the children of the top-level groups only, and the first match wins. The label of a
  // group, or of an item one level deeper, is not found and gives false.
  HWND tree = GetDlgItem(page, kTree);
  for (HTREEITEM group = TreeView_GetNextItem(tree, nullptr, TVGN_ROOT); group;
       group = TreeView_GetNextItem(tree, group, TVGN_NEXT)) {
    for (HTREEITEM item = TreeView_GetNextItem(tree, group, TVGN_CHILD); item;
         item = TreeView_GetNextItem(tree, item, TVGN_NEXT)) {
      char text[100] = "";
      TVITEMA tv{};
      tv.mask = TVIF_TEXT;
      tv.hItem = item;
      tv.pszText = text;
      // The control cuts a label to this size, so one of 100 characters or more would not match.
      tv.cchTextMax = sizeof text;
      TreeView_GetItem(tree, &tv);
      if (std::string(text) == label) return TreeView_SelectItem(tree, item);
    }
  }
  return false;
}

TEST_F(LanguageEditorTest, EditedItemIsSavedWithEveryOtherByteKept) {
  Edit([&](HWND page) {
    // The .rpl and the .ORG together make one entry in the list.
    EXPECT_EQ(Languages(page), std::vector<std::string>{"English (Default)"});
    EXPECT_EQ(qvtest::GetText(page, kContent), "");  // the first item is a group
    ASSERT_TRUE(SelectItem(page, "Hits"));
    EXPECT_EQ(qvtest::GetText(page, kContent), "Hits");
    EXPECT_TRUE(TypeContent(page, "Requests"));
    EXPECT_TRUE(qvtest::Click(page, kSave));
  });
  EXPECT_EQ(File("English.rpl"), "<Title>{Web report}\r\n<Hits>{Requests}\r\n<Hits2>{Hits here, Hits there}\r\n");
  EXPECT_EQ(File("English.ORG"), kEnglish);
}

TEST_F(LanguageEditorTest, ClosingWithChangesAsksAndNoDropsThem) {
  // Set before the editor runs, because the question comes up when Edit presses Cancel on the
  // unsaved page.
  boxes_.Answer(IDNO);
  Edit([&](HWND page) {
    ASSERT_TRUE(SelectItem(page, "Report title"));
    EXPECT_TRUE(TypeContent(page, "Changed"));
  });
  EXPECT_EQ(boxes_.count(), 1u);
  EXPECT_EQ(File("English.rpl"), kEnglish);
}

// Choosing another language with unsaved changes asks whether to save them. Here the answer is yes
// and the save fails, so the switch has to be called off with nothing lost.
TEST_F(LanguageEditorTest, ASaveThatFailsOnSwitchingKeepsTheChangesAndTheLanguage) {
  folder_.Write("qvm_site/Template/French.RPL", "<Title>{Rapport}\r\n");
  const std::string english = folder_.Path("qvm_site/Template/English.rpl");
  Edit([&](HWND page) {
    ASSERT_TRUE(SelectItem(page, "Hits"));
    EXPECT_TRUE(TypeContent(page, "Requests"));
    // A folder in the file's place cannot be replaced.
    fs::remove(english);
    fs::create_directory(english);
    boxes_.Answer(IDYES);
    EXPECT_TRUE(qvtest::ChooseListItem(page, kLanguages, "French"));
    // The question came first, so the last box is the one about the failure.
    EXPECT_EQ(boxes_.last().text, "Cannot save file");
    EXPECT_EQ(qvtest::GetText(page, kContent), "Requests");
    const LRESULT selected = SendDlgItemMessageA(page, kLanguages, LB_GETCURSEL, 0, 0);
    EXPECT_EQ(Languages(page).at(size_t(selected)), "English (Default)");
    // With the obstacle gone, a plain Save has to write the edit made before the failure, which
    // shows that the page still held it.
    fs::remove(english);
    EXPECT_TRUE(qvtest::Click(page, kSave));
  });
  EXPECT_EQ(File("English.RPL"), "<Title>{Web report}\r\n<Hits>{Requests}\r\n<Hits2>{Hits here, Hits there}\r\n");
}

TEST_F(LanguageEditorTest, AddCopiesTheBaseAndRefusesNamesThatLeaveTheFolder) {
  Edit([&](HWND page) {
    // Both names go into the same dialog window. The second SetText works only because the refused
    // OK has left that window open.
    qvtest::OnDialog(kAddLanguageDialog, [](HWND dialog) {
      EXPECT_TRUE(qvtest::SetText(dialog, kNewName, "../escape"));
      qvtest::PressOk(dialog);  // refused, the dialog stays
      EXPECT_TRUE(qvtest::SetText(dialog, kNewName, "French"));
      qvtest::PressOk(dialog);
    });
    EXPECT_TRUE(qvtest::Click(page, kAdd));
    EXPECT_EQ(Languages(page), (std::vector<std::string>{"English (Default)", "French"}));
    // No language is chosen in between, so the edit lands in French only if adding has also
    // selected it.
    ASSERT_TRUE(SelectItem(page, "Report title"));
    EXPECT_TRUE(TypeContent(page, "Rapport"));
    EXPECT_TRUE(qvtest::Click(page, kSave));
  });
  // The refusal is still the last box, so neither the second OK nor the save has shown one.
  EXPECT_NE(boxes_.last().text.find("may not hold"), std::string::npos) << boxes_.last().text;
  // From the Template folder, "../escape" would have ended up one level higher.
  EXPECT_FALSE(fs::exists(folder_.Path("qvm_site/escape.RPL")));
  // The edit reached French.RPL alone. French.ORG keeps the text copied from English.
  EXPECT_EQ(File("French.ORG"), kEnglish);
  EXPECT_EQ(File("French.RPL"), "<Title>{Rapport}\r\n<Hits>{Hits}\r\n<Hits2>{Hits here, Hits there}\r\n");
  EXPECT_EQ(File("English.rpl"), kEnglish);
}

TEST_F(LanguageEditorTest, RemoveAsksAndNeverTakesEnglishOrTheDefault) {
  folder_.Write("qvm_site/Template/French.RPL", kEnglish);
  folder_.Write("qvm_site/Template/French.ORG", kEnglish);
  Edit([&](HWND page) {
    // At this point English is protected twice, by its name and as the default. French as the
    // default is tried further down.
    EXPECT_TRUE(qvtest::ChooseListItem(page, kLanguages, "English (Default)"));
    EXPECT_TRUE(qvtest::Click(page, kRemove));
    EXPECT_NE(boxes_.last().text.find("cannot be removed"), std::string::npos);
    EXPECT_TRUE(qvtest::ChooseListItem(page, kLanguages, "French"));
    boxes_.Answer(IDNO);
    EXPECT_TRUE(qvtest::Click(page, kRemove));
    EXPECT_TRUE(Exists("French.RPL"));
    // French as the default cannot go either; English back as the default, French can.
    EXPECT_TRUE(qvtest::Click(page, kSetDefault));
    EXPECT_EQ(Languages(page), (std::vector<std::string>{"English", "French (Default)"}));
    EXPECT_TRUE(qvtest::Click(page, kRemove));
    EXPECT_TRUE(Exists("French.RPL"));
    EXPECT_TRUE(qvtest::ChooseListItem(page, kLanguages, "English"));
    EXPECT_TRUE(qvtest::Click(page, kSetDefault));
    // Remove works on the selected language, and English was selected to make it the default.
    EXPECT_TRUE(qvtest::ChooseListItem(page, kLanguages, "French"));
    boxes_.Answer(IDYES);
    EXPECT_TRUE(qvtest::Click(page, kRemove));
    EXPECT_EQ(Languages(page), std::vector<std::string>{"English (Default)"});
  });
  EXPECT_FALSE(Exists("French.RPL"));
  EXPECT_FALSE(Exists("French.ORG"));
  EXPECT_TRUE(Exists("English.rpl"));
  char language[64] = "";
  // The setting holds the bare name, without the suffix shown in the list.
  GetModuleProfileString("Language", "Report", "", language, sizeof language);
  EXPECT_STREQ(language, "English");
}

// Two items are edited and neither is saved. Restoring with the dialog's preset choice takes back
// the selected one, "Report title", and the edit of "Hits" has to survive until the save.
TEST_F(LanguageEditorTest, RestoringOneItemKeepsTheOtherEdits) {
  Edit([&](HWND page) {
    ASSERT_TRUE(SelectItem(page, "Hits"));
    EXPECT_TRUE(TypeContent(page, "Requests"));
    ASSERT_TRUE(SelectItem(page, "Report title"));
    EXPECT_TRUE(TypeContent(page, "Changed title"));
    // Registered before the click, since the click opens the dialog.
    qvtest::OnDialog(kRestoreDialog, [](HWND dialog) { qvtest::PressOk(dialog); });
    EXPECT_TRUE(qvtest::Click(page, kRestore));
    EXPECT_EQ(qvtest::GetText(page, kContent), "Web report");
    EXPECT_TRUE(qvtest::Click(page, kSave));
  });
  EXPECT_EQ(File("English.rpl"), "<Title>{Web report}\r\n<Hits>{Requests}\r\n<Hits2>{Hits here, Hits there}\r\n");
}

TEST_F(LanguageEditorTest, FindAndReplaceAcrossItems) {
  Edit([&](HWND page) {
    EXPECT_TRUE(qvtest::Click(page, kFind));
    // The find dialog stays open beside the page, so the test looks it up and drives both by turns
    // instead of giving it a script.
    HWND find = qvtest::FindDialog(kFindReplaceDialog);
    ASSERT_NE(find, nullptr);
    // With nothing to search for, Find Next is disabled.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(find, kFindNext)));
    EXPECT_TRUE(qvtest::SetText(find, kFindText, "nowhere"));
    EXPECT_TRUE(qvtest::Click(find, kFindNext));
    EXPECT_EQ(boxes_.last().text, "String Not Found!");
    // Replace needs a match, and the search has just failed.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(find, kReplace)));

    EXPECT_TRUE(qvtest::SetText(find, kFindText, "hits"));  // case ignored
    EXPECT_TRUE(qvtest::Click(find, kFindNext));
    // "Web report" has no match, so the search moves the page on to the second item.
    EXPECT_EQ(qvtest::GetText(page, kContent), "Hits");
    EXPECT_TRUE(qvtest::SetText(find, kReplaceText, "Views"));
    EXPECT_TRUE(qvtest::Click(find, kReplaceAll));
    // Counts items, not matches: one match in <Hits> and two in <Hits2> make three replacements in
    // 2 items.
    EXPECT_EQ(boxes_.last().text, "2 Items replaced");
    EXPECT_TRUE(qvtest::PressCancel(find));
    EXPECT_TRUE(qvtest::Click(page, kSave));
  });
  EXPECT_EQ(File("English.rpl"), "<Title>{Web report}\r\n<Hits>{Views}\r\n<Hits2>{Views here, Views there}\r\n");
}

// The edited text is what the next command-line report shows.
TEST(LanguageEditorRun, EditedTextAppearsInTheNextReport) {
  progtest::ProgramCopy copy;
  // The editor now works on the copy, so the program folder shared by the tests keeps its texts.
  qvp::SetProgramDir(copy.dir().path());
  {
    // The block ends the life of the module and the box recorder before the program folder is
    // switched back and the report runs.
    sitetest::LinkedModule module;
    qvp::MessageBoxRecorder boxes;
    qvtest::OnDialog(kLanguagePage, [](HWND page) {
      ASSERT_TRUE(SelectItem(page, "Summary TC"));
      EXPECT_TRUE(TypeContent(page, "Overview of the harbour"));
      EXPECT_TRUE(qvtest::Click(page, kSave));
      qvtest::PressSheetButton(page, PSBTN_CANCEL);
    });
    RunReportLanguageEditor(nullptr);
  }
  qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  const std::string log = copy.dir() / "logs/site.log";
  fs::create_directories(copy.dir() / "logs");
  // Each temporary stream closes at the end of its statement, so the log is complete on disk
  // before the program reads it.
  std::ofstream(log, std::ios::binary) << sitetest::AccessLine(1, 5, 0, 1, 100) << sitetest::AccessLine(2, 5, 1, 2, 200);
  const std::string report = copy.dir() / "Reports/lang.htm";
  progtest::WriteSiteReport(copy, log, report);
  // The report is made by a separate process. It can know the new text only from the saved file,
  // not from anything the editor left in memory.
  progtest::ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
  ASSERT_EQ(run.Wait(), 0) << run.Errors();
  // A report may consist of several files, so the text is looked for in all of them together.
  std::string html;
  for (const auto& entry : fs::recursive_directory_iterator(copy.dir() / "Reports"))
    if (entry.is_regular_file()) html += qvtest::ReadAll(entry.path());
  EXPECT_NE(html.find("Overview of the harbour"), std::string::npos);
}

}  // namespace
}  // namespace language_editor_test
