/*
 * Checks the open and save file dialogs on two routes: scripts queued with OnFileDialog hand back
 * a name, while scripts queued with OnDialog work the controls of the shown dialog. Either way the
 * fixture builds a record that points at its own buffers, the call blocks until the script is
 * done, and the results are read from those buffers and from CommDlgExtendedError. A script must
 * be queued before the call that uses it, and the fixtures clear the queues on both sides of a
 * test so that a leftover cannot answer the next one.
 */
#include "qvwin/commdlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvwin/commctrl.h"
#include "qvwin/dialog.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "test_support.h"

namespace {

// The records made here point into this object's members, so they are valid only while the fixture
// lives.
class FileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    qvtest::ClearFileDialogScripts();
    dir.Write("Reports/Weekly.HTM", "<html>");
    reports = dir / "Reports";
  }
  void TearDown() override { qvtest::ClearFileDialogScripts(); }

  // A record starting in the reports folder with `initial` in a 260-byte buffer.
  OPENFILENAMEA Record(const char* initial = "", DWORD flags = 0) {
    // The buffer is shared by all records of a test, so building a new record wipes the name the
    // previous call returned. Check the result first.
    std::snprintf(file, sizeof file, "%s", initial);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    // Pairs of description and pattern, each ended by a NUL. The literal's own terminator supplies
    // the extra NUL that ends the list.
    ofn.lpstrFilter = "Hyper Text Markup\0*.HTM\0All Files\0*.*\0";
    // Filter indexes count from 1, so this selects "*.HTM" and 2 selects "*.*".
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    // Borrowed from the string, so `reports` must not change while a record is in use.
    ofn.lpstrInitialDir = reports.c_str();
    ofn.lpstrTitle = "Report Filename";
    ofn.Flags = flags;
    return ofn;
  }

  qvtest::TempDir dir;
  std::string reports;
  char file[MAX_PATH] = {};
  char title[64] = {};
};

TEST_F(FileDialog, ScriptedAnswerFillsTheRecord) {
  qvtest::FileDialogRequest seen;
  qvtest::OnFileDialog([&](const qvtest::FileDialogRequest& r) {
    // Copied because the checks on the request run after the dialog call has returned.
    seen = r;
    return std::optional<std::string>("weekly.htm");  // relative, other case
  });
  OPENFILENAMEA ofn = Record("start.htm", OFN_FILEMUSTEXIST);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  const std::string chosen = reports + "/Weekly.HTM";
  EXPECT_EQ(std::string(file), chosen) << "the stored case of an existing file";
  // The offset is the zero-based start of the name, past the folder and its slash: a folder of 12
  // characters gives 13.
  EXPECT_EQ(ofn.nFileOffset, reports.size() + 1);
  // Points just past the dot, at the "HTM", which is the last three characters.
  EXPECT_EQ(ofn.nFileExtension, chosen.size() - 3);
  EXPECT_STREQ(title, "Weekly.HTM");

  EXPECT_FALSE(seen.save);
  EXPECT_EQ(seen.title, "Report Filename");
  EXPECT_EQ(seen.initialDir, reports);
  EXPECT_EQ(seen.initialFile, "start.htm");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(seen.filters, (Pairs{{"Hyper Text Markup", "*.HTM"}, {"All Files", "*.*"}}));
}

TEST_F(FileDialog, SaveAddsTheDefaultExtensionAndKeepsANewName) {
  qvtest::OnFileDialog([](const qvtest::FileDialogRequest& r) {
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.title, "Save As") << "no title given";
    return std::optional<std::string>("Monthly");
  });
  OPENFILENAMEA ofn = Record();
  ofn.lpstrTitle = nullptr;
  // Given without a dot. It is added because "Monthly" has no extension of its own.
  ofn.lpstrDefExt = "htm";
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), reports + "/Monthly.htm");
}

TEST_F(FileDialog, CancelledByTheScriptOrForWantOfOne) {
  std::vector<std::string> logged;
  // The sink writes into the local vector, so the previous sink is kept here and put back at the
  // end.
  qvp::MessageBoxLogSink previous = qvp::SetMessageBoxLogSink([&](std::string_view line) { logged.emplace_back(line); });
  qvtest::OnFileDialog([](const qvtest::FileDialogRequest&) { return std::nullopt; });
  OPENFILENAMEA ofn = Record("keep.htm");
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_TRUE(logged.empty()) << "a user's cancel is not logged";
  // The one queued script was used up by the open call, so this call finds none. It too ends as a
  // cancel without an error code, but leaves one log line.
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(file, "keep.htm");
  ASSERT_EQ(logged.size(), 1u);
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(logged[0].rfind("Report Filename: ", 0), 0u) << logged[0];
  qvp::SetMessageBoxLogSink(previous);
}

TEST_F(FileDialog, RefusedNamesShowTheBoxAndAskAgain) {
  // Needed by the overwrite case: "old.htm" must meet an existing file in spite of its case.
  dir.Write("Reports/Old.htm", "x");
  struct Case {
    bool save;
    DWORD flags;
    const char* refused;
    const char* boxText;
  } cases[] = {
      {false, OFN_FILEMUSTEXIST, "missing.htm", "File not found."},
      {true, OFN_PATHMUSTEXIST, "../NoSuchFolder/a.htm", "Path does not exist."},
      {true, OFN_OVERWRITEPROMPT, "old.htm", "already exists."},
      {true, 0, "a*b.htm", "not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    qvp::MessageBoxRecorder boxes;
    boxes.Answer(IDNO);  // the overwrite question: no
    qvtest::OnFileDialog([&](const qvtest::FileDialogRequest&) { return std::optional<std::string>(c.refused); });
    // The second answer has to pass without a box. Opening needs a file that exists, while saving
    // needs a new one, and Fresh.htm stays new through the rounds because the dialog returns a
    // name and creates nothing.
    const std::string next = c.save ? "Fresh.htm" : "Weekly.HTM";
    qvtest::OnFileDialog([&](const qvtest::FileDialogRequest&) { return std::optional<std::string>(next); });
    OPENFILENAMEA ofn = Record("", c.flags);
    ASSERT_TRUE(c.save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file), reports + "/" + next);
    // Exactly one box shows that the first answer was refused once and the second was accepted
    // quietly.
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_NE(boxes.last().text.find(c.boxText), std::string::npos) << boxes.last().text;
    EXPECT_EQ(boxes.last().caption, "Report Filename");
  }
  // Yes to the overwrite question takes the existing file.
  qvp::MessageBoxRecorder boxes;
  // No answer is queued in this recorder, and the question still counts as a yes. The name comes
  // back in the stored case, Old.htm.
  qvtest::OnFileDialog([](const qvtest::FileDialogRequest&) { return std::optional<std::string>("OLD.htm"); });
  OPENFILENAMEA ofn = Record("", OFN_OVERWRITEPROMPT);
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), reports + "/Old.htm");
  EXPECT_EQ(boxes.count(), 1u);
}

TEST_F(FileDialog, ErrorsReportedThroughCommDlgExtendedError) {
  int asked = 0;
  qvtest::OnFileDialog(
      [&](const qvtest::FileDialogRequest&) {
        ++asked;
        return std::optional<std::string>(std::string(300, 'n'));
      },
      -1);
  OPENFILENAMEA ofn = Record();
  ofn.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  // A null record gives the same error as a wrong size.
  EXPECT_FALSE(GetOpenFileNameA(nullptr));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);

  // A fresh record also restores the right structure size. The pattern is refused as an initial
  // name before any script runs.
  ofn = Record("*.htm");
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_INVALIDFILENAME);
  EXPECT_EQ(asked, 0) << "refused before it opens";

  ofn = Record();
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  // When the buffer is too small, its first two bytes receive the needed size as a binary WORD,
  // not as text.
  WORD needed = 0;
  std::memcpy(&needed, file, sizeof needed);
  // Folder, slash, the 300 letters and the NUL: a folder of 12 characters needs 314.
  EXPECT_EQ(needed, reports.size() + 1 + 300 + 1);
}

// The dialog on screen, driven as a person drives it through its controls.
class FileDialogShown : public FileDialog {
 protected:
  // The base goes first, since it sets up the reports folder. The extra files give the listings
  // something to leave out: dot names, other extensions and deeper levels.
  void SetUp() override {
    FileDialog::SetUp();
    qvtest::ClearDialogScripts();
    dir.Write("Reports/notes.txt", "x");
    dir.Write("Reports/.hidden.htm", "x");
    dir.Write("Reports/Sub/b.htm", "x");
    dir.Write("Reports/Sub/c.TXT", "x");
    dir.Write("Reports/Sub/Deeper/d.htm", "x");
    dir.Write("Reports/.dotfolder/e.htm", "x");
  }
  void TearDown() override {
    qvtest::ClearDialogScripts();
    FileDialog::TearDown();
  }

  // What the dialog lists, top to bottom.
  static std::vector<std::string> Listed(HWND dlg) {
    // Reads the live list control, so it works only inside a script, while the dialog is open.
    std::vector<std::string> out;
    HWND list = GetDlgItem(dlg, lst1);
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
      char text[MAX_PATH] = "";
      ListView_GetItemText(list, i, 0, text, sizeof text);
      out.emplace_back(text);
    }
    return out;
  }
  using Names = std::vector<std::string>;
};

TEST_F(FileDialogShown, OpenGoesIntoAFolderFiltersAndPicksAFile) {
  // The script only collects these, and they are compared once the dialog has closed.
  Names first, filtered, inside;
  std::string lookIn, typed, picked, ok, lookInLabel;
  qvtest::OnDialog(FILEOPENORD, [&](HWND dlg) {
    char caption[64] = "";
    GetWindowTextA(dlg, caption, sizeof caption);
    EXPECT_STREQ(caption, "Report Filename");
    typed = qvtest::GetText(dlg, edt1);
    lookIn = qvtest::GetText(dlg, cmb2);
    lookInLabel = qvtest::GetText(dlg, stc4);
    ok = qvtest::GetText(dlg, IDOK);
    first = Listed(dlg);  // All Files, as the record asks
    EXPECT_TRUE(qvtest::ChooseComboItem(dlg, cmb1, "Hyper Text Markup"));
    filtered = Listed(dlg);
    // With the last argument true the folder is opened. The later call without it only selects the
    // row, which puts the file's name in the name field.
    EXPECT_TRUE(qvtest::ChooseListViewItem(dlg, lst1, "[Sub]", true));
    inside = Listed(dlg);
    EXPECT_TRUE(qvtest::ChooseListViewItem(dlg, lst1, "b.htm"));
    picked = qvtest::GetText(dlg, edt1);
    qvtest::PressOk(dlg);
  });
  // The folder in this path is dropped because the record also names an initial folder, and that
  // one wins.
  OPENFILENAMEA ofn = Record("/elsewhere/start.htm", OFN_FILEMUSTEXIST);
  // Starts on All Files, so that notes.txt is listed first and vanishes when the filter changes.
  ofn.nFilterIndex = 2;
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(std::string(file), reports + "/Sub/b.htm");
  EXPECT_STREQ(title, "b.htm");
  EXPECT_EQ(ofn.nFilterIndex, 1u) << "the filter chosen last";

  EXPECT_EQ(typed, "start.htm") << "the initial file's name, in the initial folder";
  EXPECT_EQ(lookIn, reports);
  EXPECT_EQ(lookInLabel, "Look &in:");
  EXPECT_EQ(ok, "&Open");
  EXPECT_EQ(first, (Names{"[Sub]", "notes.txt", "Weekly.HTM"})) << "folders first, no hidden entries";
  EXPECT_EQ(filtered, (Names{"[Sub]", "Weekly.HTM"}));
  EXPECT_EQ(inside, (Names{"[Deeper]", "b.htm"}));
  EXPECT_EQ(picked, "b.htm");
}

TEST_F(FileDialogShown, SaveAsksBeforeReplacingAndStaysOpenOnNo) {
  dir.Write("Reports/Old.htm", "x");
  qvp::MessageBoxRecorder boxes;
  // Answers are used in order: No for the first press of OK, Yes for the second.
  boxes.Answer(IDNO);
  boxes.Answer(IDYES);
  bool openAfterNo = false;
  std::string ok, label;
  qvtest::OnDialog(FILEOPENORD, [&](HWND dlg) {
    ok = qvtest::GetText(dlg, IDOK);
    label = qvtest::GetText(dlg, stc4);
    qvtest::SetText(dlg, edt1, "old");  // the default extension makes it Old.htm
    qvtest::PressOk(dlg);
    // Must be read inside the script, between the two presses, since the dialog is gone
    // afterwards.
    openAfterNo = IsWindowVisible(dlg) && boxes.count() == 1;
    qvtest::PressOk(dlg);
  });
  OPENFILENAMEA ofn = Record("", OFN_OVERWRITEPROMPT);
  ofn.lpstrTitle = nullptr;
  ofn.lpstrDefExt = "htm";
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), reports + "/Old.htm");
  EXPECT_TRUE(openAfterNo);
  EXPECT_EQ(ok, "&Save");
  EXPECT_EQ(label, "Save &in:");
  ASSERT_EQ(boxes.count(), 2u);
  EXPECT_NE(boxes.last().text.find("already exists."), std::string::npos) << boxes.last().text;
  EXPECT_EQ(boxes.last().caption, "Save As");

  // A path longer than the caller's buffer ends the dialog as an error, not as a choice.
  qvtest::OnDialog(FILEOPENORD, [&](HWND dlg) {
    qvtest::SetText(dlg, edt1, "Fresh.htm");
    qvtest::PressOk(dlg);
  });
  ofn = Record();
  // Even the bare name "Fresh.htm" with its NUL takes 10 bytes, so no full path can fit.
  ofn.nMaxFile = 8;
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
}

TEST_F(FileDialogShown, TypedFoldersAndPatternsKeysUpAndCancel) {
  Names typedFolder, pattern, keyed, up, top;
  std::string lookIn;
  std::vector<int> tabOrder;
  qvtest::OnDialog(FILEOPENORD, [&](HWND dlg) {
    // The name has the focus; Tab goes to the list, the combo boxes, then the buttons.
    for (int i = 0; i < 8; ++i) {
      // The focus is noted before each Tab, so eight rounds cover the seven stops and show the
      // return to the name field.
      tabOrder.push_back(GetDlgCtrlID(GetFocus()));
      qvtest::PressKey(VK_TAB);
      qvtest::PumpUntilIdle();
    }
    qvtest::SetText(dlg, edt1, "sub");  // a folder, found without case
    qvtest::PressOk(dlg);
    typedFolder = Listed(dlg);
    // A typed pattern replaces the filter and stays in force, so the listings after this one still
    // show only .txt files and folders.
    qvtest::SetText(dlg, edt1, "*.txt");
    qvtest::PressOk(dlg);
    pattern = Listed(dlg);
    // Enter on a folder in the list opens it.
    qvtest::Focus(dlg, lst1);
    // Home goes to the first row. Folders come first, so that is [Deeper].
    qvtest::PressKey(VK_HOME);
    qvtest::PressKey(VK_RETURN);
    qvtest::PumpUntilIdle();
    // Empty because the folder holds only d.htm, which the typed pattern leaves out.
    keyed = Listed(dlg);
    lookIn = qvtest::GetText(dlg, cmb2);
    qvtest::Click(dlg, psh1);
    up = Listed(dlg);
    // The ancestors in the Look in list.
    EXPECT_TRUE(qvtest::ChooseComboItem(dlg, cmb2, dir.path().c_str()));
    top = Listed(dlg);
    // Escape ends the modal dialog as a cancel, which lets the call below return FALSE with the
    // buffer untouched.
    qvtest::PressKey(VK_ESCAPE);
    qvtest::PumpUntilIdle();
  });
  OPENFILENAMEA ofn = Record("keep.htm");
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(file, "keep.htm");
  EXPECT_EQ(typedFolder, (Names{"[Deeper]", "b.htm"}));
  EXPECT_EQ(pattern, (Names{"[Deeper]", "c.TXT"}));
  EXPECT_EQ(keyed, (Names{}));
  EXPECT_EQ(lookIn, reports + "/Sub/Deeper");
  EXPECT_EQ(up, (Names{"[Deeper]", "c.TXT"}));
  EXPECT_EQ(top, (Names{"[Reports]"}));
  EXPECT_EQ(tabOrder, (std::vector<int>{edt1, lst1, cmb2, cmb1, IDOK, IDCANCEL, psh1, edt1}));
}

}  // namespace
