#include "qvwin/commdlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "test_support.h"

namespace {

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
    std::snprintf(file, sizeof file, "%s", initial);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "Hyper Text Markup\0*.HTM\0All Files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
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
    seen = r;
    return std::optional<std::string>("weekly.htm");  // relative, other case
  });
  OPENFILENAMEA ofn = Record("start.htm", OFN_FILEMUSTEXIST);
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  const std::string chosen = reports + "/Weekly.HTM";
  EXPECT_EQ(std::string(file), chosen) << "the stored case of an existing file";
  EXPECT_EQ(ofn.nFileOffset, reports.size() + 1);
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
  ofn.lpstrDefExt = "htm";
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), reports + "/Monthly.htm");
}

TEST_F(FileDialog, CancelledByTheScriptOrForWantOfOne) {
  std::vector<std::string> logged;
  qvp::MessageBoxLogSink previous = qvp::SetMessageBoxLogSink([&](std::string_view line) { logged.emplace_back(line); });
  qvtest::OnFileDialog([](const qvtest::FileDialogRequest&) { return std::nullopt; });
  OPENFILENAMEA ofn = Record("keep.htm");
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_TRUE(logged.empty()) << "a user's cancel is not logged";
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(file, "keep.htm");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("Report Filename: ", 0), 0u) << logged[0];
  qvp::SetMessageBoxLogSink(previous);
}

TEST_F(FileDialog, RefusedNamesShowTheBoxAndAskAgain) {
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
    const std::string next = c.save ? "Fresh.htm" : "Weekly.HTM";
    qvtest::OnFileDialog([&](const qvtest::FileDialogRequest&) { return std::optional<std::string>(next); });
    OPENFILENAMEA ofn = Record("", c.flags);
    ASSERT_TRUE(c.save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file), reports + "/" + next);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_NE(boxes.last().text.find(c.boxText), std::string::npos) << boxes.last().text;
    EXPECT_EQ(boxes.last().caption, "Report Filename");
  }
  // Yes to the overwrite question takes the existing file.
  qvp::MessageBoxRecorder boxes;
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
  EXPECT_FALSE(GetOpenFileNameA(nullptr));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);

  ofn = Record("*.htm");
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_INVALIDFILENAME);
  EXPECT_EQ(asked, 0) << "refused before it opens";

  ofn = Record();
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  WORD needed = 0;
  std::memcpy(&needed, file, sizeof needed);
  EXPECT_EQ(needed, reports.size() + 1 + 300 + 1);
}

}  // namespace
