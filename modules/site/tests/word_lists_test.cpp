// The word-list editor of the File Types and Domains pages: at most 50 words, written at once.
#include <gtest/gtest.h>

#include <string>

#include "hitcore/settings.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/testapi.h"
#include "site_options.h"
#include "site_test_support.h"

namespace word_lists_test {
namespace {

using namespace site;
using namespace site::OptId;

// Drives the word-list editor from the module's option sheet and compares what it writes with the
// module's stored settings. The fixture registers the module with the engine before the test
// creates the sheet, and deregisters it after the parent window is destroyed. The test fills a
// list to its limit, goes one word over, removes a word, and then cancels the sheet to see that
// the saved list stays.
class WordListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slot_ = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr, nullptr);
    ASSERT_NE(slot_, kNoSlot);
    parent_ = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 500, nullptr, nullptr,
                              nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    CVX_DeRegister(slot_);
  }
  // Reads the stored setting afresh at each call; a missing key gives an empty string.
  std::string Stored(const char* key) {
    char value[1100] = "";
    GetModuleProfileString("Defaults", key, "", value, sizeof value);
    return value;
  }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  WORD slot_ = kNoSlot;
  HWND parent_ = nullptr;
};

TEST_F(WordListsTest, FiftyWordsLoadAndAFiftyFirstIsRefusedAndCancelKeepsTheEdit) {
  std::string fifty;
  // Gives "w100 " to "w149 ", five characters each and 250 in all.
  for (int i = 0; i < 50; ++i) fifty += "w" + std::to_string(100 + i) + " ";
  ASSERT_TRUE(WriteModuleProfileString("Defaults", "DocumentTypes", fifty.c_str()));
  HBITMAP picture = nullptr;
  int rect[4];
  char tab[100], title[100];
  HWND sheet = LogOnCreateOptionDialog(parent_, &picture, rect, tab, title);
  ASSERT_NE(sheet, nullptr);
  EXPECT_STREQ(tab, "Web Log\nAnalysis");
  ShowWindow(sheet, SW_SHOW);
  ASSERT_TRUE(qvtest::ChooseSheetPage(sheet, 0));
  HWND page = qvtest::SheetPage(sheet);
  qvp::MessageBoxRecorder boxes;
  std::vector<std::string> shown;
  int token = qvtest::OnDialog(kListEditorDialog, [&](HWND editor) {
    // A list of exactly 50 words already brings up the limit message while loading, though nothing
    // is refused yet.
    shown.push_back(boxes.last().text);  // what loading said
    qvtest::SetText(editor, kEditorWord, "w999");
    qvtest::Click(editor, IDOK);  // in the word field OK adds the word
    // What OK does depends on the focus: with the list focused it tries to save and close instead
    // of adding a word.
    qvtest::Focus(editor, kEditorList);
    qvtest::Click(editor, IDOK);
    // A failed ASSERT leaves only this script, not the whole test.
    ASSERT_TRUE(IsWindow(editor));  // 51 words: refused
    shown.push_back(boxes.last().text);
    qvtest::Click(editor, kEditorClear);
    qvtest::ChooseListItem(editor, kEditorList, "w100");
    // Removing w100 brings the 51 words back to 50, so the next OK is accepted.
    qvtest::Click(editor, kEditorRemove);
    qvtest::Focus(editor, kEditorList);
    qvtest::Click(editor, IDOK);
  });
  ASSERT_TRUE(qvtest::ChooseListItem(page, kWordLists, "Document File Extensions and Types"));
  ASSERT_TRUE(qvtest::Click(page, kEditList));
  qvtest::PumpUntilIdle();
  qvtest::RemoveDialogScript(token);
  EXPECT_EQ(shown, (std::vector<std::string>{"Maximum number of items reached (50).",
                                              "Too many items in the list (maximum: 50).  Please remove a few and try again"}));
  // Dropping the first five characters removes "w100 ", which leaves w101 to w149 followed by
  // w999: 50 words again.
  std::string expected = fifty.substr(5) + "w999";  // as read back: the trailing blank trimmed
  EXPECT_EQ(Stored("DocumentTypes"), expected);
  // The sheet's Cancel does not undo what the editor wrote.
  qvtest::PressSheetButton(sheet, PSBTN_CANCEL);
  DestroyWindow(sheet);
  EXPECT_EQ(LogOnCloseOptionDialog(0), 1);
  EXPECT_EQ(Stored("DocumentTypes"), expected);
}

}  // namespace
}  // namespace word_lists_test
