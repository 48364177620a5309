// Opening a report by its kind, the office program search and the report file dialog.
#include "open_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/resource_ids.h"
#include "host_test_support.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"

using hosttest::ProgramFolder;

namespace open_report_test {
namespace {

// A program that records its arguments, one a line after their count, into args.txt in
// `folder`; it needs nothing from PATH, which the tests narrow.
std::string Recorder(const std::string& folder) {
  // The arguments go to args.tmp first and are then renamed, so whoever waits for args.txt finds
  // it complete, not half written. printf reuses its format for every argument: a call with the
  // single argument /r/x.htm leaves the lines "1" and "/r/x.htm". mv is named by its full path
  // because PATH is narrowed.
  return "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + folder + "/args.tmp' && exec /bin/mv '" + folder +
         "/args.tmp' '" + folder + "/args.txt'\n";
}

// Gives each test a program folder in which the browser and the office program are recorder
// scripts. The browser is found through quorvane.ini, the office program through PATH, and each
// leaves its args.txt in its own folder, so a test can tell which one was started and with what.
class OpenReport : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.AddFromDist("res");
    host::State().resourceInstance = LoadLibraryA("BASE.RSL");
    ASSERT_NE(host::State().resourceInstance, nullptr);
    // Kept before UseOffice overwrites PATH. A std::string can't be built from a null pointer, so
    // an unset PATH is held as empty text.
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string browser = Program("browser/open");
    folder_.dir().Write("quorvane.ini", "[Browser]\r\nPath=" + browser + "\r\n");
    std::filesystem::create_directories(folder_.dir() / "office");
    UseOffice(false);
  }
  // PATH, the dialog scripts and the resource instance belong to the whole process, so they are
  // put back here; otherwise the next test would start with them.
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    qvtest::ClearDialogScripts();
    qvtest::ClearFileDialogScripts();
    FreeLibrary(host::State().resourceInstance);
    host::State().resourceInstance = nullptr;
  }
  // An executable recorder at `relative` in the program folder.
  std::string Program(const std::string& relative) {
    // The recorder writes beside itself, so the folder name alone identifies the program that ran.
    std::string folder = std::filesystem::path(folder_.dir() / relative).parent_path();
    std::string path = folder_.dir().Write(relative, Recorder(folder));
    // The search for the office program passes over files without the execute permission, and the
    // system would not start them either.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  // PATH holds only a folder with, or without, the office program.
  void UseOffice(bool present) {
    // Can be called repeatedly with the same answer: an existing recorder is kept, and removing a
    // missing one does nothing.
    if (present && !std::filesystem::exists(folder_.dir() / "office/soffice")) Program("office/soffice");
    if (!present) std::filesystem::remove(folder_.dir() / "office/soffice");
    setenv("PATH", (folder_.dir() / "office").c_str(), 1);
  }
  // The arguments a recorder in `folder` got, once it has written them; "" when it never ran.
  std::string ArgumentsIn(const std::string& folder) {
    // Waits for the file, as the opened program runs as a process of its own. The file is then
    // removed, so a later Ran or ArgumentsIn reports only a newer start.
    std::filesystem::path file = folder_.dir() / (folder + "/args.txt");
    std::string text = qvtest::WaitForFile(file) ? qvtest::ReadAll(file) : "";
    std::filesystem::remove(file);
    return text;
  }
  // Looks once without waiting and leaves the file in place, unlike ArgumentsIn.
  bool Ran(const std::string& folder) const { return std::filesystem::exists(folder_.dir() / (folder + "/args.txt")); }

  ProgramFolder folder_;
  std::string oldPath_;
};

// The kind is taken from the extension whatever its case. The office kinds appear twice, since
// without the program they must end in an error box and with it in a start.
TEST_F(OpenReport, EachKindGoesToItsProgram) {
  const std::string reports = folder_.Folder() + "Reports/";
  folder_.dir().Write("Reports/x.rpt", "line one\nline two\n");
  folder_.dir().Write("Reports/notes.txt", "one line");
  struct Case {
    const char* name;
    bool office;
    const char* opener;  // "browser", "office", "viewer" or a box text
  } cases[] = {
      {"x.Htm", false, "browser"},
      {"REPORT.HTML", false, "browser"},
      {"x.rpt", false, "viewer"},
      {"notes.txt", false, "viewer"},
      {"report.doc", false, "Couldn't locate Microsoft Word 7.0 or 8.0 via the system registry."},
      {"sheet.XLS", false, "Unable to locate Microsoft Excel '95 or '97 via the system registry."},
      {"report.doc", true, "office"},
      {"sheet.xls", true, "office"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.office ? " with the office program" : ""));
    UseOffice(c.office);
    const std::string path = reports + c.name;
    std::string caption, text;
    // The script runs when the viewer opens, notes what it shows and presses OK, which lets
    // OpenReportFile return. If no viewer opens, caption stays empty, and the checks below rely on
    // that.
    qvtest::OnDialog(host::kViewerDialog, [&](HWND viewer) {
      char title[300] = "";
      GetWindowTextA(viewer, title, sizeof title);
      caption = title;
      text = hosttest::ViewerLines(viewer);
      qvtest::PressOk(viewer);
    });
    qvp::MessageBoxRecorder boxes;
    host::OpenReportFile(nullptr, path.c_str());
    // The script refers to this round's caption and text, so an unused one must not survive into
    // the next round.
    qvtest::ClearDialogScripts();
    const std::string opener = c.opener;
    if (opener == "browser") {
      EXPECT_EQ(ArgumentsIn("browser"), "1\n" + path + "\n");
    } else if (opener == "office") {
      EXPECT_EQ(ArgumentsIn("office"), "1\n" + path + "\n");
    } else if (opener == "viewer") {
      EXPECT_EQ(caption, path);
      EXPECT_FALSE(text.empty());
    } else {
      // Any opener that is not one of the three words is the expected text of the single error
      // box.
      ASSERT_EQ(boxes.count(), 1u);
      EXPECT_EQ(boxes.last().text, opener);
      EXPECT_EQ(boxes.last().caption, "Zovevevuv");
      EXPECT_EQ(boxes.last().type & MB_ICONMASK, MB_ICONERROR);
    }
    // The other openers must have stayed untouched: the right program starting is not enough if a
    // second one starts too.
    if (opener != "viewer") {
      EXPECT_TRUE(caption.empty());
    }
    if (opener != "browser") {
      EXPECT_FALSE(Ran("browser"));
    }
    if (opener != "office") {
      EXPECT_FALSE(Ran("office"));
    }
  }
}

TEST_F(OpenReport, ViewerShowsTheTextWithCrLfAndItsLineCount) {
  // Mixes a bare LF, a CRLF and a last line with no ending; the viewer must show three lines, each
  // closed with CRLF.
  folder_.dir().Write("Reports/x.rpt", "line one\nline two\r\nlast");
  std::string text, lines;
  qvtest::OnDialog(host::kViewerDialog, [&](HWND viewer) {
    text = hosttest::ViewerLines(viewer);
    lines = qvtest::GetText(viewer, host::kViewerLineCount);
    qvtest::PressOk(viewer);
  });
  host::OpenReportFile(nullptr, (folder_.Folder() + "Reports/x.rpt").c_str());
  EXPECT_EQ(text, "line one\r\nline two\r\nlast\r\n");
  EXPECT_EQ(lines, "3");

  // A missing file is reported in one box with its full path.
  qvp::MessageBoxRecorder boxes;
  host::OpenReportFile(nullptr, (folder_.Folder() + "Reports/gone.rpt").c_str());
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Cannot open file " + folder_.Folder() + "Reports/gone.rpt");
}

TEST_F(OpenReport, OfficeProgramIsTheFirstExecutableOnPath) {
  // Starts as "x" so that the empty result proves a failed search clears the buffer.
  char path[MAX_PATH] = "x";
  int version = -1;
  EXPECT_EQ(host::FindWordProgram(path, &version), 0);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(host::FindExcelProgram(path), 0);

  // A folder and a file that cannot run are passed over.
  std::filesystem::create_directories(folder_.dir() / "a/soffice");
  folder_.dir().Write("b/soffice", "not a program");
  std::string program = Program("c/soffice");
  // The search has to get past a folder named soffice in a, the empty entry between the two colons
  // and a file without execute permission in b before it reaches c.
  setenv("PATH", (folder_.Folder() + "a::" + folder_.Folder() + "b:" + folder_.Folder() + "c").c_str(), 1);
  EXPECT_EQ(host::FindWordProgram(path, &version), 1);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(path, program);
  // Both searches find the same program, but success is 1 for the first and 97 for this one; 0
  // means not found in either.
  EXPECT_EQ(host::FindExcelProgram(path), 97);
  EXPECT_EQ(path, program);
}

TEST_F(OpenReport, ChoosingAFileStartsInTheReportsFolder) {
  // An existing folder of another case is the one used; none is created beside it.
  std::filesystem::create_directories(folder_.dir() / "REPORTS");
  folder_.dir().Write("REPORTS/week.htm", "<html></html>");
  qvtest::FileDialogRequest seen;
  // File dialog scripts are used up in order: this one answers the first SelectReportFile, and the
  // one below cancels the second.
  qvtest::OnFileDialog([&](const qvtest::FileDialogRequest& request) -> std::optional<std::string> {
    seen = request;
    return "week.htm";
  });
  qvtest::OnFileDialog([](const qvtest::FileDialogRequest&) -> std::optional<std::string> { return std::nullopt; });
  char path[MAX_PATH] = "";
  EXPECT_EQ(host::SelectReportFile(nullptr, path), 1);
  // The dialog answered with a bare name, so the full path shows that it was joined to the folder
  // the dialog started in.
  EXPECT_EQ(std::string(path), folder_.Folder() + "REPORTS/week.htm");
  EXPECT_FALSE(seen.save);
  EXPECT_EQ(seen.title, "Select Report to View...");
  EXPECT_EQ(seen.initialDir, folder_.Folder() + "REPORTS");
  ASSERT_EQ(seen.filters.size(), 2u);
  EXPECT_EQ(seen.filters[0], (std::pair<std::string, std::string>{"HTML Files (*.htm;*.html)", "*.htm;*.html"}));
  // Holds only where file names are case-sensitive; there, a second folder would show that the
  // search for REPORTS had failed.
  EXPECT_FALSE(std::filesystem::exists(folder_.dir() / "Reports"));
  EXPECT_EQ(host::SelectReportFile(nullptr, path), 0);  // cancelled

  // The open command hands the chosen page to the browser.
  qvtest::OnFileDialog([](const qvtest::FileDialogRequest&) -> std::optional<std::string> { return "week.htm"; });
  host::OpenReport(nullptr);
  EXPECT_EQ(ArgumentsIn("browser"), "1\n" + folder_.Folder() + "REPORTS/week.htm\n");
}

// The folder is made even though the dialog is cancelled, so its creation does not depend on a
// file being chosen.
TEST_F(OpenReport, MissingReportsFolderIsCreated) {
  qvtest::OnFileDialog([](const qvtest::FileDialogRequest&) -> std::optional<std::string> { return std::nullopt; });
  char path[MAX_PATH] = "";
  EXPECT_EQ(host::SelectReportFile(nullptr, path), 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder_.dir() / "Reports"));
}

}  // namespace
}  // namespace open_report_test
