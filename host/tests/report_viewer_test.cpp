// The main program's report viewer: a log far larger than anything the viewer keeps pages to
// its end and saves line for line; find; printing a report page into a PDF with its figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base_resources_fixture.h"
#include "common/resource_ids.h"
#include "host_test_support.h"
#include "qvshell/viewer.h"
#include "qvwin/commdlg.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "host_state.h"
#include "test_support.h"
#include "text_viewer.h"

using hosttest::ProgramFolder;

namespace report_viewer_test {
namespace {

// Opens text files in the report viewer and works its controls from dialog handlers: paging,
// finding, saving, printing, help and the mouse wheel. A handler has to be registered before
// ViewTextFile opens the viewer, and it ends by pressing OK to close it. Values read inside a
// handler are mostly kept in locals and checked after the viewer has closed, together with the
// files it wrote. MessageBoxRecorder collects message boxes, so a test can require that none
// appeared.
constexpr int kPage = 16310, kPages = 16320, kSave = 12056, kPrint = 12052, kFindText = 16090, kFindNext = 16100, kHelp = 16200;

// Line `i` of the large fixture log.
std::string LogLine(long i) {
  char line[160];
  std::snprintf(line, sizeof line, "10.0.%ld.%ld - - [01/Mar/2024:%02ld:%02ld:%02ld +0000] \"GET /p%ld.html HTTP/1.0\" 200 %ld",
                (i / 256) % 256, i % 256, (i / 3600) % 24, (i / 60) % 60, i % 60, i, 100 + i % 9000);
  return line;
}

class ReportViewer : public hosttest::BaseResourcesTest {
 protected:
  // Answers the next file dialog with `path` and the filter `index`.
  void AnswerFileDialog(const std::string& path) {
    // The handler holds its own copy of the path, because the file dialog opens after this
    // function has returned.
    qvtest::OnFileDialog([path](const qvtest::FileDialogRequest&) { return std::optional<std::string>(path); });
  }
};

TEST_F(ReportViewer, MillionLineLogPagesToItsEndAndSavesItsLinesByteForByte) {
  constexpr long kLines = 1'000'000;
  {
    // The enclosing block closes the stream, so the log is completely written before the viewer
    // opens it.
    std::ofstream out(Path("big.log"), std::ios::binary);
    for (long i = 0; i < kLines; ++i) out << LogLine(i) << '\n';
  }
  long count = 0;
  std::string lastLine, page, pages, found;
  int saveDialogs = 0;
  qvtest::OnFileDialog([&](const qvtest::FileDialogRequest& request) {
    ++saveDialogs;
    EXPECT_TRUE(request.save);
    return std::optional<std::string>(Path("saved.rpt"));
  });
  qvtest::OnDialog(host::kViewerDialog, [&](HWND viewer) {
    HWND control = GetDlgItem(viewer, host::kViewerText);
    count = static_cast<long>(SendMessageA(control, FVM_GETLINECOUNT, 0, 0));
    // After END the current page has to equal the page count, which is compared once the viewer
    // has closed.
    SendMessageA(control, WM_KEYDOWN, VK_END, 0);
    page = qvtest::GetText(viewer, kPage);
    pages = qvtest::GetText(viewer, kPages);
    char line[kViewerLineBuffer];
    // Lines are asked for by an index from 0, so the last of the million is kLines - 1.
    SendMessageA(control, FVM_GETLINE, static_cast<WPARAM>(kLines - 1), reinterpret_cast<LPARAM>(line));
    lastLine = line;
    // A search from the top finds a line far down.
    SendMessageA(control, FVM_SETCURRENT, 0, 0);
    // The slash and the extension around the number make this text occur in a single line of the
    // log.
    qvtest::SetText(viewer, kFindText, "/p765432.html");
    qvtest::Click(viewer, kFindNext);
    SendMessageA(control, FVM_GETLINE, 0xFFFF, reinterpret_cast<LPARAM>(line));
    found = line;
    qvtest::Click(viewer, kSave);
    qvtest::PressOk(viewer);
  });
  qvp::MessageBoxRecorder boxes;
  host::ViewTextFile(nullptr, Path("big.log").c_str(), "Big");
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_EQ(count, kLines);
  EXPECT_EQ(page, pages);
  EXPECT_GT(std::atol(pages.c_str()), 1);
  EXPECT_EQ(lastLine, LogLine(kLines - 1));
  EXPECT_EQ(found, LogLine(765432));
  EXPECT_EQ(saveDialogs, 1);

  std::ifstream saved(Path("saved.rpt"), std::ios::binary);
  std::string line;
  long i = 0;
  long mismatches = 0;
  std::string first;
  while (std::getline(saved, line)) {
    // getline removes the line feed but leaves the carriage return. The log has bare line feeds
    // and the saved file ends its lines with both, hence the added "\r". Lines beyond the expected
    // count are mismatches too.
    if (i >= kLines || line != LogLine(i) + "\r") {
      // Keeps just the first bad line for the message, so a thoroughly wrong file does not flood
      // the output.
      if (!mismatches++) first = std::to_string(i) + ": " + line;
    }
    ++i;
  }
  // Catches a file that ends early, which the loop alone would accept.
  EXPECT_EQ(i, kLines);
  EXPECT_EQ(mismatches, 0) << first;
}

TEST_F(ReportViewer, PrintingAReportPageGivesAPdfWithItsFigures) {
  folder_.dir().Write("Reports/summary.txt",
                      "Site summary\n\nTotal Hits\t48213\nSuccessful Hits\t47890\nFailed Hits\t323\n"
                      "Visitors\t1756\nBytes Sent\t93041K\n");
  std::string png = Path("viewer.png");
  if (const char* dir = std::getenv("QV_PROGRAM_DIR")) png = std::string(dir) + "/../report_viewer.png";
  qvtest::OnDialog(PRINTDLGORD, [&](HWND dlg) {
    // Names the output file, so the print goes into a PDF that the test can read back.
    qvtest::SetText(dlg, edt4, Path("summary.pdf").c_str());
    qvtest::PressOk(dlg);
  });
  qvtest::OnDialog(host::kViewerDialog, [&](HWND viewer) {
    EXPECT_TRUE(qvtest::SavePng(viewer, png.c_str()));
    qvtest::Click(viewer, kPrint);
    qvtest::PressOk(viewer);
  });
  qvp::MessageBoxRecorder boxes;
  host::ViewTextFile(nullptr, Path("Reports/summary.txt").c_str(), "");
  EXPECT_EQ(boxes.count(), 0u);
  ASSERT_TRUE(std::filesystem::exists(Path("summary.pdf")));
  EXPECT_GT(std::filesystem::file_size(png), 0u);
  // -layout keeps labels and figures in their places on the page. A file that pdftotext cannot
  // read gives a non-zero status, which ends the test here.
  std::string command = "pdftotext -layout '" + Path("summary.pdf") + "' '" + Path("summary.out") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(Path("summary.out"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const char* figure : {"Total Hits", "48213", "47890", "323", "1756", "93041K", "Page 1 of 1"})
    EXPECT_NE(text.find(figure), std::string::npos) << figure;
}

TEST_F(ReportViewer, CancelledPrintDialogWritesNothing) {
  folder_.dir().Write("Reports/a.txt", "one\ntwo\n");
  qvtest::OnDialog(PRINTDLGORD, [](HWND dlg) { qvtest::PressCancel(dlg); });
  qvtest::OnDialog(host::kViewerDialog, [&](HWND viewer) {
    qvtest::Click(viewer, kPrint);
    qvtest::PressOk(viewer);
  });
  host::ViewTextFile(nullptr, Path("Reports/a.txt").c_str(), "");
  // Searches the whole program folder, since no file name was given that could be checked
  // directly.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Folder()))
    EXPECT_NE(entry.path().extension(), ".pdf") << entry.path();
}

TEST_F(ReportViewer, AsciiSaveDropsEmptyLinesAndExpandsTabsInCourier) {
  folder_.dir().Write("Reports/t.txt", "a\tb\n\nxyz\tq\r\n\t\tend\n");
  AnswerFileDialog(Path("t.rpt"));
  std::string face;
  qvtest::OnDialog(host::kViewerDialog, [&](HWND viewer) {
    // Control 16130 shows the name of the typeface in use.
    face = qvtest::GetText(viewer, 16130);
    qvtest::Click(viewer, kSave);
    qvtest::PressOk(viewer);
  });
  host::ViewTextFile(nullptr, Path("Reports/t.txt").c_str(), "");
  EXPECT_EQ(face, "Courier") << "a text without tab stops of its own lines up in a fixed face";
  std::ifstream in(Path("t.rpt"), std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  // Tab stops stand every 8 columns: "a" is followed by 7 blanks, "xyz" by 5, and two leading tabs
  // give 16. The empty line is gone, and both kinds of line end in the source come out as "\r\n".
  EXPECT_EQ(saved, "a       b\r\nxyz     q\r\n                end\r\n");
}

TEST_F(ReportViewer, HelpOpensTheViewerTopicElseNamesTheMissingHelpFile) {
  folder_.dir().Write("Reports/h.txt", "one\n");
  const std::string browser = qvtest::WriteRecordingBrowser(Path("bin/browser"));
  // Makes the recording script the browser that help opens, so the pages asked for can be read
  // back.
  folder_.dir().Write("quorvane.ini", "[Browser]\r\nPath=" + browser + "\r\n");
  // An empty file is enough, because the test checks which page is opened and not what it shows.
  const std::string topic = folder_.dir().Write("HELP/english/PRODUCT/1037.html", "");
  host::State().helpFile = Path("HELP/english/PRODUCT.HLP");
  qvp::MessageBoxRecorder boxes;
  qvtest::OnDialog(host::kViewerDialog, [&](HWND viewer) {
    qvtest::Click(viewer, kHelp);
    EXPECT_EQ(qvtest::RecordedPages(browser, 1), std::vector<std::string>{topic + "\n"});
    // Checked before the help folder is removed, so that a box seen at the end must come from the
    // second click.
    EXPECT_EQ(boxes.count(), 0u);
    std::filesystem::remove_all(Path("HELP"));
    qvtest::Click(viewer, kHelp);
    qvtest::PressOk(viewer);
  });
  host::ViewTextFile(nullptr, Path("Reports/h.txt").c_str(), "");
  // The state belongs to the whole process, so the path is cleared for the tests that follow.
  host::State().helpFile.clear();
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_NE(boxes.last().text.find(Path("HELP/english/PRODUCT.HLP")), std::string::npos) << boxes.last().text;
  // Still one page: the second click showed the message without starting the browser again.
  EXPECT_EQ(qvtest::RecordedPages(browser, 1).size(), 1u);
}

TEST(PrintMargins, TwoDigitsAreAFractionOfAnInch) {
  // The first digit is divided by the second: 12 is half an inch, 150 units at 300 dpi, and 34 is
  // three quarters, 225. With 0 as the second digit the first counts whole inches, so 20 gives
  // 600, while 5 has a first digit of 0 and gives 0.
  struct Case {
    int value, dpi, units;
  } cases[] = {{12, 300, 150}, {34, 300, 225}, {20, 300, 600}, {5, 300, 0}, {0, 96, 0}, {34, 96, 72}};
  for (const Case& c : cases) EXPECT_EQ(QVUI_MarginUnits(c.value, c.dpi), c.units) << c.value << " at " << c.dpi;
}


// The mouse wheel scrolls the text, down and back up, and the page counter follows it.
TEST_F(ReportViewer, WheelScrollsAndThePageCounterFollows) {
  {
    std::ofstream out(Path("wheel.log"), std::ios::binary);
    for (long i = 0; i < 2000; ++i) out << LogLine(i) << '\n';
  }
  long down = 0, up = -1;
  std::string pageDown, pageUp;
  qvtest::OnDialog(host::kViewerDialog, [&](HWND viewer) {
    HWND control = GetDlgItem(viewer, host::kViewerText);
    SetFocus(control);
    // The wheel movement is in the high word, and a negative one scrolls towards the end of the
    // text.
    for (int notch = 0; notch < 100; ++notch) SendMessageA(control, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    down = static_cast<long>(SendMessageA(control, FVM_GETCURRENT, 0, 0));
    pageDown = qvtest::GetText(viewer, kPage);
    for (int notch = 0; notch < 100; ++notch) SendMessageA(control, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
    up = static_cast<long>(SendMessageA(control, FVM_GETCURRENT, 0, 0));
    pageUp = qvtest::GetText(viewer, kPage);
    qvtest::PressOk(viewer);
  });
  host::ViewTextFile(nullptr, Path("wheel.log").c_str(), "Wheel");
  // More than 200 lines after 100 notches, so a notch moves over two lines on average.
  EXPECT_GT(down, 200);
  EXPECT_GT(std::atol(pageDown.c_str()), 1);
  // FVM_GETCURRENT counts from 1, so as many notches up as down have led back to the very first
  // line.
  EXPECT_EQ(up, 1);
  EXPECT_EQ(pageUp, "1");
}

}  // namespace
}  // namespace report_viewer_test
