// The report style wizard driven page by page as a user drives it: a style made in it is the
// one the next command-line report is drawn with; the first page's list, renames and
// deletions; the table page's columns; the imaging library found when it appears; and the
// pictures of every page and of the preview.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host_state.h"
#include "imaging.h"
#include "program_test_support.h"
#include "qvshell/style_file.h"
#include "qvwin/controls.h"
#include "qvwin/error.h"
#include "qvwin/ini.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"
#include "qvwin/msgbox.h"
#include "qvwin/propsheet.h"
#include "qvwin/testapi.h"
#include "style_ids.h"
#include "style_model.h"
#include "style_wizard.h"

namespace style_wizard_test {
namespace {

using namespace host::StyleId;
namespace fs = std::filesystem;

// The "<absent>" default tells a missing key from one that is present but empty, as "Background
// Filename" is in a style with a plain background.
std::string Key(const std::string& file, const char* section, const char* key) {
  char value[300] = "";
  GetPrivateProfileStringA(section, key, "<absent>", value, sizeof value, file.c_str());
  return value;
}

// Returns the items in the order shown. A control that is missing or is no list box gives an empty
// result. LB_GETTEXT takes no buffer size, so items have to stay under 300 characters.
std::vector<std::string> ListItems(HWND dialog, int id) {
  std::vector<std::string> items;
  const LRESULT count = SendDlgItemMessageA(dialog, id, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char text[300] = "";
    SendDlgItemMessageA(dialog, id, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// A control that does not exist reads as disabled too.
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The wizard's program folder: the language library loaded from it, and the folder where the
// pictures of the pages go (QV_STYLE_SNAPSHOTS when set, so they can be looked at).
class StyleWizardTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(QV_TEST_PROGRAM_DIR); }
  // Existing files are overwritten, so the copy also works on a folder that is already filled. As
  // in the preview's fixture, the program folder is set before the library is loaded by its bare
  // name.
  void Open(const std::string& source) {
    for (const char* part : {"res", "Base", "vic32.so"})
      fs::copy(source + "/" + part, dir_ / part, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    qvp::SetProgramDir(dir_.path());
    host::State().resourceInstance = LoadLibraryA("BASE.RSL");
    ASSERT_NE(host::State().resourceInstance, nullptr);
  }
  // Scripts a test left unused are dropped, so they cannot answer a dialog of the next test.
  void TearDown() override {
    qvtest::ClearDialogScripts();
    qvtest::ClearFileDialogScripts();
    host::FreeStyleModel();
    FreeLibrary(host::State().resourceInstance);
    host::State().resourceInstance = nullptr;
    qvp::SetProgramDir(QV_TEST_PROGRAM_DIR);
  }
  // Open does not copy a Style.ini, so a test starts without styles unless it calls WriteStyles
  // first.
  std::string StyleFile() const { return dir_ / "Style.ini"; }
  // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
  // statement, so the text is on disk before the wizard reads it.
  void WriteStyles(const std::string& text) const { std::ofstream(StyleFile(), std::ios::binary) << text; }
  std::string ReadStyles() const { return qvtest::ReadAll(StyleFile()); }

  qvtest::TempDir dir_;
  qvp::MessageBoxRecorder boxes_;
};

// Types into a control through the keyboard, as a user does (the combo box's edit field
// reports CBN_EDITCHANGE only for typing).
void Type(HWND page, int id, const char* text) {
  // A failed ASSERT here leaves only this helper, not the calling test. The pump at the end lets
  // the typed keys reach the control before its text is read.
  ASSERT_TRUE(qvtest::Focus(page, id));
  qvtest::TypeText(text);
  qvtest::PumpUntilIdle();
}

// Works on a full program copy rather than dir_, since a real report run follows. The wizard is
// scripted page by page, the written section is checked key by key, and then a separate process
// draws a report with the new style.
TEST_F(StyleWizardTest, NewStyleIsWrittenAndTheNextReportIsDrawnWithIt) {
  progtest::ProgramCopy copy;
  qvp::SetProgramDir(copy.dir().path());
  const std::string styleFile = copy.dir() / "Style.ini";
  const size_t shippedStyles = qvui::ReadStyleNames(styleFile.c_str()).size();

  // The scripts are only registered here. Each runs when RunStyleWizard shows its page, and its
  // Next press brings up the page for the following script.
  qvtest::OnDialog(kChoosePage, [&](HWND page) {
    EXPECT_EQ(ListItems(page, kStyleList).size(), shippedStyles);
    EXPECT_TRUE(qvtest::Check(page, kCreate, BST_CHECKED));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kColoursPage, [&](HWND page) {
    EXPECT_TRUE(qvtest::Check(page, kBackgroundColour, BST_CHECKED));
    EXPECT_TRUE(qvtest::SetText(page, kFirstColourEdit, "123ABC"));  // page background
    // Six backspaces clear the old six digits. Of "g ab" only the hex digits are taken, and they
    // appear in upper case as "AB".
    Type(page, kFirstColourEdit + 5, "\b\b\b\b\b\bg ab");         // title text: g and space refused
    EXPECT_EQ(qvtest::GetText(page, kFirstColourEdit + 5), "AB");
    // Leaving the field pads it to six digits, "AB" to "0000AB", so the focus has to move before
    // the padded text is read.
    ASSERT_TRUE(qvtest::Focus(page, kFirstColourEdit));
    EXPECT_EQ(qvtest::GetText(page, kFirstColourEdit + 5), "0000AB");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kFontsPage, [&](HWND page) {
    EXPECT_TRUE(qvtest::ChooseComboItem(page, kStandardFont, "Verdana"));
    EXPECT_TRUE(qvtest::ChooseComboItem(page, kTitleFont, "Georgia"));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kTablePage, [&](HWND page) {
    // Columns are numbered 0 Hits, 1 Hits Percent, 2 User Session and 3 User Session Percent, and
    // the check boxes and sort buttons follow the same order. Showing 3 and hiding 1 leaves 0, 2
    // and 3.
    EXPECT_TRUE(qvtest::Check(page, kFirstColumnCheck + 3, BST_CHECKED));
    EXPECT_TRUE(qvtest::Check(page, kFirstSortRadio + 1, BST_CHECKED));
    // Hiding the sort column moves the sort to the first other shown column.
    EXPECT_TRUE(qvtest::Check(page, kFirstColumnCheck + 1, BST_UNCHECKED));
    EXPECT_TRUE(Checked(page, kFirstSortRadio));
    EXPECT_FALSE(Enabled(page, kFirstSortRadio + 1));
    EXPECT_EQ(ListItems(page, kColumnList),
              (std::vector<std::string>{"Hits", "User Session", "User Session Percent"}));
    EXPECT_TRUE(qvtest::ChooseListItem(page, kColumnList, "User Session Percent"));
    EXPECT_TRUE(qvtest::Click(page, kUp));
    EXPECT_EQ(ListItems(page, kColumnList),
              (std::vector<std::string>{"Hits", "User Session Percent", "User Session"}));
    // The frame width stops at 5: typing 9 gives 5, and a step up changes nothing. Two steps down
    // then give the 3 expected in the file.
    EXPECT_TRUE(qvtest::SetText(page, kFrameWidth, "9"));
    EXPECT_EQ(qvtest::GetText(page, kFrameWidth), "5");
    EXPECT_TRUE(qvtest::ClickUpDown(page, kFrameSpin, 1));  // 6 is refused
    EXPECT_EQ(qvtest::GetText(page, kFrameWidth), "5");
    EXPECT_TRUE(qvtest::ClickUpDown(page, kFrameSpin, -2));
    EXPECT_TRUE(qvtest::Check(page, kFramePageOn, BST_CHECKED));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kNumbersPage, [&](HWND page) {
    EXPECT_TRUE(qvtest::Check(page, kAlignRight, BST_CHECKED));
    EXPECT_TRUE(qvtest::Check(page, kLongDescription, BST_UNCHECKED));
    // The lower limit is applied when the field loses the focus, so 3 becomes 5 only after the
    // focus moves to another control. Ten steps up from 5 give the 15 expected in the file.
    ASSERT_TRUE(qvtest::Focus(page, kTocWidth));
    EXPECT_TRUE(qvtest::SetText(page, kTocWidth, "3"));
    ASSERT_TRUE(qvtest::Focus(page, kAlignRight));
    EXPECT_EQ(qvtest::GetText(page, kTocWidth), "5");
    EXPECT_TRUE(qvtest::ClickUpDown(page, kTocSpin, -1));  // never below 5
    EXPECT_EQ(qvtest::GetText(page, kTocWidth), "5");
    EXPECT_TRUE(qvtest::ClickUpDown(page, kTocSpin, 10));
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kNamePage, [&](HWND page) {
    // PressSheetButton returns false here because Finish cannot be pressed until a name is typed.
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_FINISH));  // no name yet
    Type(page, kStyleName, "Harbour");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  host::RunStyleWizard(nullptr);

  // A new style starts from the one selected (the first), so its section font is Standard's.
  EXPECT_EQ(qvui::ReadStyleNames(styleFile.c_str()).back(), "Harbour");
  // These values trace back to the scripts above, apart from the section font and the logo, which
  // no script touched. "Table Columns" lists the shown columns in rising order, so moving an item
  // in the list leaves it at "023". The background file name is empty because a colour was chosen.
  const std::pair<const char*, const char*> keys[] = {
      {"Page Background Color", "123ABC"}, {"Title Text Color", "0000AB"}, {"Standard Font", "Verdana"},
      {"Title Font", "Georgia"},           {"Section Font", "Arial"},       {"Table Columns", "023"},
      {"Sort By", "0"},                    {"Number Alignment", "RIGHT"},   {"Long Description", "0"},
      {"Frame Page", "1"},                 {"Frame Width", "3"},            {"TOC Width", "15"},
      {"Background Filename", ""},         {"Logo Filename", "qvlogoss.gif"}};
  for (const auto& [key, value] : keys) EXPECT_EQ(Key(styleFile, "Harbour", key), value) << key;

  // The next report names the style and is drawn with it.
  const std::string log = copy.dir() / "logs/site.log";
  fs::create_directories(copy.dir() / "logs");
  std::ofstream(log, std::ios::binary)
      << "10.0.0.1 - - [05/Mar/2024:10:00:00 +0000] \"GET /a.html HTTP/1.0\" 200 100\r\n"
      << "10.0.0.2 - - [05/Mar/2024:10:01:00 +0000] \"GET /b.html HTTP/1.0\" 200 200\r\n";
  const std::string report = copy.dir() / "Reports/harbour.htm";
  progtest::WriteSiteReport(copy, log, report);
  const std::string mss = copy.dir() / "qvm_site/datfiles/SITE.MSS";
  std::string text = qvtest::ReadAll(mss);
  // 20 is the length of "ReportStyle=Standard". If that text were missing, find would return npos
  // and replace would throw, failing the test rather than running a report in the wrong style.
  text.replace(text.find("ReportStyle=Standard"), 20, "ReportStyle=Harbour");
  std::ofstream(mss, std::ios::binary) << text;
  // A separate process shares no memory with the wizard, so the style can reach it only through
  // the files in the copy.
  progtest::ProgramProcess run(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
  ASSERT_EQ(run.Wait(), 0) << run.Errors();
  // All files under Reports are joined, so the checks do not depend on which of them holds the
  // style's colours and fonts.
  std::string html;
  for (const auto& entry : fs::recursive_directory_iterator(copy.dir() / "Reports"))
    if (entry.is_regular_file()) html += qvtest::ReadAll(entry.path());
  EXPECT_NE(html.find("background:#123ABC"), std::string::npos);
  EXPECT_NE(html.find("\"Verdana\""), std::string::npos);
  EXPECT_NE(html.find("\"Georgia\""), std::string::npos);
}

TEST_F(StyleWizardTest, WithoutStylesTheWizardCreatesOneAndFinishWaitsForAName) {
  qvtest::OnDialog(kChoosePage, [&](HWND page) {
    EXPECT_TRUE(ListItems(page, kStyleList).empty());
    EXPECT_FALSE(Enabled(page, kDelete));
    EXPECT_FALSE(Enabled(page, kRename));
    EXPECT_FALSE(Enabled(page, kModify));
    EXPECT_TRUE(Checked(page, kCreate));
    // Five presses lead from the first page through colours, fonts, table and numbers to the name
    // page. The later tests count their presses the same way.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kNamePage, [&](HWND page) {
    EXPECT_FALSE(qvtest::PressSheetButton(page, PSBTN_FINISH));
    Type(page, kStyleName, "First");
    EXPECT_EQ(qvtest::GetText(page, kStyleName), "First");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  host::RunStyleWizard(nullptr);
  // The opening values, as written.
  EXPECT_EQ(qvui::ReadStyleNames(StyleFile().c_str()), std::vector<std::string>{"First"});
  // These differ from the previous test, where the new style began as a copy of the selected one.
  // Here there is none to copy, so the section font is Times New Roman and not Arial.
  EXPECT_EQ(Key(StyleFile(), "First", "Page Background Color"), "80FFFF");
  EXPECT_EQ(Key(StyleFile(), "First", "Section Font"), "Times New Roman");
  EXPECT_EQ(Key(StyleFile(), "First", "Table Columns"), "012");
  EXPECT_EQ(Key(StyleFile(), "First", "Number Alignment"), "LEFT");
}

// Style "Blue" is named inside a value before its own section; a rename and a delete touch only
// its header line.
constexpr const char* kTwoStyles =
    "[Zovevevuv Styles]\r\nStyle 1=Plain\r\nStyle 2=Blue\r\nStyle 3=Red\r\n\r\n"
    "[Plain]\r\nStandard Font=[Blue]\r\nNumber Alignment=left\r\nTable Columns=31\r\n\r\n"
    "[Blue]\r\nPage Background Color=0000FF\r\n\r\n[Red]\r\nPage Background Color=FF0000\r\n";

TEST_F(StyleWizardTest, RenameAndDeleteChangeOnlyTheStyleTheyName) {
  WriteStyles(kTwoStyles);
  qvtest::OnDialog(kChoosePage, [&](HWND page) {
    EXPECT_EQ(ListItems(page, kStyleList), (std::vector<std::string>{"Plain", "Blue", "Red"}));
    EXPECT_TRUE(Checked(page, kModify));
    // The first style is read with the wizard's defaults for what it lacks.
    EXPECT_EQ(host::Styles().style.colors[0], RGB(0, 0, 0));
    // The file says "left" in lower case, which is not taken as LEFT and reads as Center. The
    // background above is black, not the 80FFFF of a fresh style, because Plain has no such key.
    EXPECT_EQ(host::Styles().style.alignment, qvui::StyleAlignment::Center);
    EXPECT_TRUE(qvtest::ChooseListItem(page, kStyleList, "Blue"));
    EXPECT_EQ(host::Styles().style.colors[0], RGB(0, 0, 255));
    // The dialog runs inside the Click on Rename below, so its script must be registered before
    // that click.
    qvtest::OnDialog(kRenameDialog, [](HWND dialog) {
      EXPECT_EQ(qvtest::GetText(dialog, kOldName), "Blue");
      // OK stays disabled until a new name is entered.
      EXPECT_FALSE(Enabled(dialog, IDOK));
      EXPECT_TRUE(qvtest::SetText(dialog, kNewName, "Navy"));
      qvtest::PressOk(dialog);
    });
    EXPECT_TRUE(qvtest::Click(page, kRename));
    EXPECT_EQ(ListItems(page, kStyleList), (std::vector<std::string>{"Plain", "Navy", "Red"}));
    // The renamed section keeps its keys, and the old name no longer finds any. The "[Blue]"
    // inside Plain's value must survive, so a plain search and replace of the header text would
    // not do.
    EXPECT_EQ(Key(StyleFile(), "Plain", "Standard Font"), "[Blue]");
    EXPECT_EQ(Key(StyleFile(), "Navy", "Page Background Color"), "0000FF");
    EXPECT_EQ(Key(StyleFile(), "Blue", "Page Background Color"), "<absent>");

    EXPECT_TRUE(qvtest::Click(page, kDelete));  // Navy, still selected
    EXPECT_EQ(ListItems(page, kStyleList), (std::vector<std::string>{"Plain", "Red"}));
    // The style that moves up into the deleted one's place becomes the current one.
    EXPECT_EQ(host::Styles().current, "Red");
    // The rename and the deletion were written as they happened, so Cancel does not undo them; the
    // checks after the wizard rely on that.
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  host::RunStyleWizard(nullptr);
  const std::string text = ReadStyles();
  EXPECT_NE(text.find("Standard Font=[Blue]\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Navy"), std::string::npos) << text;
  EXPECT_EQ(qvui::ReadStyleNames(StyleFile().c_str()), (std::vector<std::string>{"Plain", "Red"}));
  // After the deletion Red is renumbered from "Style 3" to "Style 2", and the old last entry must
  // not remain.
  EXPECT_EQ(Key(StyleFile(), "Zovevevuv Styles", "Style 3"), "<absent>");
}

TEST_F(StyleWizardTest, ModifyKeepsTheListAndNewModeAsksBeforeOverwriting) {
  WriteStyles(kTwoStyles);
  // Modify mode: the read style is written back as it reads ("31" as "13", "left" as CENTER).
  qvtest::OnDialog(kChoosePage, [](HWND page) {
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kNamePage, [](HWND page) {
    EXPECT_EQ(qvtest::GetText(page, kStyleName), "Plain");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  host::RunStyleWizard(nullptr);
  // The digits are read as a set of shown columns and written in rising order, so "31" comes back
  // as "13".
  EXPECT_EQ(Key(StyleFile(), "Plain", "Table Columns"), "13");
  EXPECT_EQ(Key(StyleFile(), "Plain", "Number Alignment"), "CENTER");

  // New-style mode under an existing name: No keeps the sheet open, Yes overwrites in place.
  qvtest::OnDialog(kChoosePage, [](HWND page) {
    // Plain is selected when the mode changes, so the new style starts with Plain's values. That
    // is why Red's colour ends up as 000000 below.
    EXPECT_TRUE(qvtest::Check(page, kCreate, BST_CHECKED));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kNamePage, [&](HWND page) {
    Type(page, kStyleName, "Red");
    // The box opens during the Finish press, so its answer has to be set beforehand.
    boxes_.Answer(IDNO);
    // True means only that the button could be pressed. That the sheet stayed open is shown by the
    // next check, where the name page is still the current one.
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
    EXPECT_EQ(qvtest::SheetPage(page), page);
    EXPECT_EQ(boxes_.last().text, "Red already exists. Do you want to overwrite it?");
    boxes_.Answer(IDYES);
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  host::RunStyleWizard(nullptr);
  // Both boxes come from the new-style run; writing Plain back in modify mode asked nothing.
  EXPECT_EQ(boxes_.count(), 2u);
  EXPECT_EQ(qvui::ReadStyleNames(StyleFile().c_str()), (std::vector<std::string>{"Plain", "Blue", "Red"}));
  EXPECT_EQ(Key(StyleFile(), "Red", "Page Background Color"), "000000");  // Plain's, as read
}

TEST_F(StyleWizardTest, TheLastShownColumnCannotBeHidden) {
  qvtest::OnDialog(kChoosePage, [](HWND page) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kTablePage, [](HWND page) {
    // Starts from columns 0, 1 and 2, sorted by 2. Hiding 0 leaves the sort alone, and hiding 2
    // moves it to 1, the only column left.
    EXPECT_TRUE(qvtest::Check(page, kFirstSortRadio + 2, BST_CHECKED));
    EXPECT_TRUE(qvtest::Check(page, kFirstColumnCheck, BST_UNCHECKED));
    EXPECT_TRUE(qvtest::Check(page, kFirstColumnCheck + 2, BST_UNCHECKED));
    EXPECT_TRUE(Checked(page, kFirstSortRadio + 1));  // the sort moved to the one left
    // Click is used rather than Check because the box is expected to refuse the change and stay
    // checked.
    qvtest::Click(page, kFirstColumnCheck + 1);
    EXPECT_TRUE(Checked(page, kFirstColumnCheck + 1));
    EXPECT_EQ(ListItems(page, kColumnList), std::vector<std::string>{"Hits Percent"});
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  host::RunStyleWizard(nullptr);
  EXPECT_FALSE(fs::exists(StyleFile()));  // Cancel writes nothing
}

// Pictures come through the imaging library, loaded by name when first needed; without it the
// wizard works and shows none, and a library that appears later is found at the next call.
TEST_F(StyleWizardTest, PicturesAppearOnceTheImagingLibraryIsThere) {
  const std::string library = dir_ / "vic32.so";
  // Renaming the library hides it from the loader, and the rename back further down makes it
  // appear while the test is running.
  fs::rename(library, dir_ / "vic32.off");
  WriteStyles("[Zovevevuv Styles]\r\nStyle 1=Logo\r\n\r\n[Logo]\r\nBackground Filename=Tile.GIF\r\n");
  fs::copy_file(dir_ / "Base/Images/qvlogoss.gif", dir_ / "Base/Images/tile.gif");
  VicImage image{};
  // The missing library shows up differently in the two calls: loading a picture gives 0 and no
  // image, while gifinfo reports kImagingMissing.
  EXPECT_EQ(host::LoadGifPicture((dir_ / "Base/Images/tile.gif").c_str(), &image), 0);
  EXPECT_EQ(host::gifinfo("x.gif", nullptr), host::kImagingMissing);
  host::InitStyleModel(nullptr);
  host::ReadStyle("Logo");
  // The background counts as on because the style names a file, even though no picture could be
  // loaded. The name is turned to lower case, so "Tile.GIF" reads as the "tile.gif" copied above.
  EXPECT_TRUE(host::Styles().backgroundOn);
  EXPECT_FALSE(host::ImageLoaded(host::Styles().background));
  EXPECT_EQ(host::Styles().backgroundName, "tile.gif");

  fs::rename(dir_ / "vic32.off", library);
  // The style is read again because the pictures are loaded as part of reading it.
  host::ReadStyle("Logo");
  ASSERT_TRUE(host::ImageLoaded(host::Styles().background));
  // The style has no logo key, so this is the default logo, whose size is compared with
  // qvlogoss.gif below.
  ASSERT_TRUE(host::ImageLoaded(host::Styles().logo));
  VicGifInfo info{};
  ASSERT_EQ(host::gifinfo((dir_ / "Base/Images/qvlogoss.gif").c_str(), &info), 0);
  // Image bounds include both ends, so a picture from 0 to 99 is 100 pixels wide.
  EXPECT_EQ(host::Styles().logo.endX - host::Styles().logo.startX + 1, info.width);
  EXPECT_EQ(host::Styles().logo.endY - host::Styles().logo.startY + 1, info.height);
}


// A picture chosen anywhere is copied into the images folder and named there by its file name.
TEST_F(StyleWizardTest, ChosenPicturesAreCopiedIntoTheImagesFolder) {
  fs::create_directories(dir_ / "pics");
  fs::copy_file(dir_ / "Base/Images/qvlogoss.gif", dir_ / "pics/Sea.GIF");
  // One script answers both file dialogs, the background's and the logo's, so both pictures come
  // from the same file. Each request must offer a single filter covering GIF and JPG.
  qvtest::OnFileDialog([&](const qvtest::FileDialogRequest& request) -> std::optional<std::string> {
    EXPECT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters.front().second, "*.gif;*.jpg");
    return dir_ / "pics/Sea.GIF";
  }, 2);
  qvtest::OnDialog(kChoosePage, [](HWND page) { EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT)); });
  qvtest::OnDialog(kColoursPage, [](HWND page) {
    // The picture button and the colour fields exclude each other: the button is off while a plain
    // colour is used, and choosing a picture turns the page background's colour field off.
    EXPECT_FALSE(Enabled(page, kChooseBackground));
    EXPECT_TRUE(qvtest::Check(page, kBackgroundPicture, BST_CHECKED));
    EXPECT_FALSE(Enabled(page, kFirstColourEdit));
    EXPECT_TRUE(qvtest::Click(page, kChooseBackground));
    EXPECT_TRUE(host::ImageLoaded(host::Styles().background));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kNumbersPage, [](HWND page) {
    EXPECT_TRUE(qvtest::Click(page, kChooseLogo));
    EXPECT_EQ(qvtest::GetText(page, kLogoName), "Sea.GIF");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_NEXT));
  });
  qvtest::OnDialog(kNamePage, [](HWND page) {
    Type(page, kStyleName, "Sea");
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_FINISH));
  });
  host::RunStyleWizard(nullptr);
  EXPECT_TRUE(fs::exists(dir_ / "Base/Images/Sea.GIF"));
  // Both keys name the same copied file, but the background name is written in lower case while
  // the logo keeps the spelling of the chosen file.
  EXPECT_EQ(Key(StyleFile(), "Sea", "Background Filename"), "sea.gif");
  EXPECT_EQ(Key(StyleFile(), "Sea", "Logo Filename"), "Sea.GIF");
}

}  // namespace
}  // namespace style_wizard_test
