// Printing from the report viewer through the print dialog: a page range prints only those
// pages, copies repeat them, a text of whole pages gets no empty last page, and Cancel in the
// "Printing..." dialog leaves no file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base_resources_fixture.h"
#include "common/resource_ids.h"
#include "host_test_support.h"
#include "qvshell/viewer.h"
#include "qvwin/commdlg.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "text_viewer.h"

using hosttest::ProgramFolder;

namespace report_print_test {
namespace {

// Prints text files from the viewer by answering its dialogs from code, then reads the PDFs back
// with pdfinfo and pdftotext. WriteRows makes a file of numbered rows, ViewAndPrint registers the
// dialog handlers and then opens the viewer, and Answer builds the reply to one print dialog.
// RowsOn tells which rows landed on a page, to be compared with a Range. The rows per page are
// measured from a real print, so no test relies on a fixed page size.
constexpr int kPrint = 12052, kPrinting = 160, kPrintingPage = 16320, kPrintingLast = 16310;

// The padded number and the text after it make each row distinct, so a search for row 12 cannot
// match row 120.
std::string Row(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "row %04d of the fixture", i);
  return text;
}

// Returns what the command prints, or an empty string if it cannot be started. The exit status is
// dropped, so a missing tool shows up as empty text in the expectations.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// Gives -1 if the output has no "Pages:" entry. The 6 skips that word and its colon, and atoi
// passes over the blanks before the number. The path stands in single quotes and so must not
// contain one.
int PdfPages(const std::string& pdf) {
  std::string info = Run("pdfinfo '" + pdf + "'");
  size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The same number as first and last page limits the text to that page, and the final "-" sends it
// to standard output.
std::string PageText(const std::string& pdf, int page) {
  std::string n = std::to_string(page);
  return Run("pdftotext -f " + n + " -l " + n + " '" + pdf + "' -");
}

// The fixture rows a page of the PDF shows.
std::set<int> RowsOn(const std::string& pdf, int page, int rows) {
  std::string text = PageText(pdf, page);
  std::set<int> found;
  for (int i = 0; i < rows; ++i)
    if (text.find(Row(i)) != std::string::npos) found.insert(i);
  return found;
}

// The end is not included: Range(2, 4) is {2, 3}.
std::set<int> Range(int from, int to) {
  std::set<int> s;
  for (int i = from; i < to; ++i) s.insert(i);
  return s;
}

class ViewerPrint : public hosttest::BaseResourcesTest {
 protected:
  void WriteRows(const std::string& name, int rows) {
    std::string text;
    for (int i = 0; i < rows; ++i) text += Row(i) + "\n";
    folder_.dir().Write(name, text);
  }
  // Views `file` and prints it once per entry of `answers`, each answering the print dialog.
  void ViewAndPrint(const std::string& file, std::vector<qvtest::DialogScript> answers) {
    // The counter is shared through a pointer so that copies of the handler go on counting
    // together. at() throws if more dialogs come than there are answers.
    auto next = std::make_shared<size_t>(0);
    qvtest::OnDialog(
        PRINTDLGORD, [answers, next](HWND dlg) { answers.at((*next)++)(dlg); }, static_cast<int>(answers.size()));
    qvtest::OnDialog(host::kViewerDialog, [&, count = answers.size()](HWND viewer) {
      for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(qvtest::Click(viewer, kPrint));
        EXPECT_TRUE(IsWindowEnabled(viewer)) << "the viewer takes input again after printing";
      }
      qvtest::PressOk(viewer);
    });
    // Comes last, because opening the viewer sets off the handlers registered above.
    host::ViewTextFile(nullptr, Path(file).c_str(), "");
  }
  // A print dialog answer: the output file, a page range (0: all) and the copies.
  static qvtest::DialogScript Answer(const std::string& pdf, int from = 0, int to = 0, int copies = 1,
                                     std::string* maxPage = nullptr) {
    // Copies the arguments, as the dialog appears long after Answer has returned. maxPage is
    // copied as a pointer, so its string has to live until then.
    return [=](HWND dlg) {
      // Read before the range is filled in, while the field still holds the last page the dialog
      // offers.
      if (maxPage) *maxPage = qvtest::GetText(dlg, edt2);
      qvtest::SetText(dlg, edt4, pdf.c_str());
      if (from) {
        qvtest::Check(dlg, rad3, BST_CHECKED);
        qvtest::SetText(dlg, edt1, std::to_string(from).c_str());
        qvtest::SetText(dlg, edt2, std::to_string(to).c_str());
      }
      qvtest::SetText(dlg, edt3, std::to_string(copies).c_str());
      qvtest::PressOk(dlg);
    };
  }
};

TEST_F(ViewerPrint, PageRangeAndCopiesPrintOnlyThosePagesThatManyTimes) {
  constexpr int kRows = 250;
  WriteRows("Reports/rows.txt", kRows);
  std::string pngDir = folder_.Folder();
  if (const char* dir = std::getenv("QV_PROGRAM_DIR")) pngDir = std::string(dir) + "/../";
  std::string shownPage, shownLast;
  // Takes the picture and presses nothing; the dialog's answer comes from ViewAndPrint.
  qvtest::OnDialog(
      PRINTDLGORD, [&](HWND dlg) { EXPECT_TRUE(qvtest::SavePng(dlg, (pngDir + "print_dialog.png").c_str())); }, 1);
  // The "Printing..." dialog: a picture and the pages it names (the second print's kept).
  qvtest::OnDialog(
      kPrinting,
      [&](HWND dlg) {
        // In this dialog control 16320 holds the current page and 16310 the last one, the reverse
        // of the viewer's own page counter.
        shownPage = qvtest::GetText(dlg, kPrintingPage);
        shownLast = qvtest::GetText(dlg, kPrintingLast);
        EXPECT_TRUE(qvtest::SavePng(dlg, (pngDir + "printing_dialog.png").c_str()));
      },
      2);
  qvp::MessageBoxRecorder boxes;
  ViewAndPrint("Reports/rows.txt", {Answer(Path("all.pdf")), Answer(Path("part.pdf"), 2, 3, 2)});
  EXPECT_EQ(boxes.count(), 0u);

  // Lines per page as the whole print shows them.
  const std::string all = Path("all.pdf");
  const int per = static_cast<int>(RowsOn(all, 1, kRows).size());
  ASSERT_GT(per, 10);
  // Rounds up: with 60 rows a page, (250 + 59) / 60 gives 5 pages, the last one holding rows 240
  // to 249.
  const int pages = (kRows + per - 1) / per;
  ASSERT_GE(pages, 3);
  EXPECT_EQ(PdfPages(all), pages);
  EXPECT_EQ(RowsOn(all, pages, kRows), Range((pages - 1) * per, kRows));

  // Pages 2 to 3, two copies: each page twice in a row, nothing else.
  const std::string part = Path("part.pdf");
  ASSERT_EQ(PdfPages(part), 4);
  for (int sheet = 1; sheet <= 4; ++sheet) {
    // Sheets 1 and 2 are the copies of page 2, sheets 3 and 4 those of page 3. With 60 rows a
    // page, page 2 has to show rows 60 to 119.
    const int page = sheet <= 2 ? 2 : 3;
    EXPECT_EQ(RowsOn(part, sheet, kRows), Range((page - 1) * per, page * per)) << "sheet " << sheet;
    // The footer keeps the numbering of the whole text, even though the PDF has just four sheets.
    EXPECT_NE(PageText(part, sheet).find("Page " + std::to_string(page) + " of " + std::to_string(pages)),
              std::string::npos);
  }
  EXPECT_EQ(shownPage, "2");
  EXPECT_EQ(shownLast, "3");
}

TEST_F(ViewerPrint, WholePagesGetNoEmptyLastPage) {
  WriteRows("Reports/probe.txt", 200);
  ViewAndPrint("Reports/probe.txt", {Answer(Path("probe.pdf"))});
  const int per = static_cast<int>(RowsOn(Path("probe.pdf"), 1, 200).size());
  ASSERT_GT(per, 10);

  // Fills exactly two pages, so the line break after the last row is the one thing that could
  // start a third.
  WriteRows("Reports/two.txt", 2 * per);
  std::string offered;
  ViewAndPrint("Reports/two.txt", {Answer(Path("two.pdf"), 0, 0, 1, &offered)});
  EXPECT_EQ(offered, "2") << "the dialog offers the pages there are";
  EXPECT_EQ(PdfPages(Path("two.pdf")), 2);
  EXPECT_NE(PageText(Path("two.pdf"), 2).find("Page 2 of 2"), std::string::npos);
}

TEST_F(ViewerPrint, CancelInThePrintingDialogLeavesNoFile) {
  WriteRows("Reports/rows.txt", 250);
  qvtest::OnDialog(kPrinting, [](HWND dlg) { EXPECT_TRUE(qvtest::PressCancel(dlg)); });
  qvp::MessageBoxRecorder boxes;
  ViewAndPrint("Reports/rows.txt", {Answer(Path("cancelled.pdf"))});
  EXPECT_EQ(boxes.count(), 0u) << boxes.last().text;
  // Looks for ".pdf" anywhere in the path, so a partial file with something added to its name is
  // found as well.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.Folder()))
    EXPECT_EQ(entry.path().string().find(".pdf"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace report_print_test
