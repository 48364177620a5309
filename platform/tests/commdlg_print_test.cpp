// The print dialog over the PDF printer: what the user chooses comes back in the record, the
// printer's names and its mode, and a DC made from that mode prints each page that many times.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "qvwin/commdlg.h"
#include "qvwin/gdi.h"
#include "qvwin/memory.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "test_support.h"

namespace {

std::string OutputName(HGLOBAL names) {
  const char* block = static_cast<const char*>(GlobalLock(names));
  DEVNAMES dn;
  std::memcpy(&dn, block, sizeof dn);
  std::string output = block + dn.wOutputOffset;
  GlobalUnlock(names);
  return output;
}

// PDF pages as the file's page tree counts them.
int PdfPages(const std::string& pdf) {
  size_t at = pdf.rfind("/Count ");
  return at == std::string::npos ? -1 : std::atoi(pdf.c_str() + at + 7);
}

TEST(PrintDialog, RefusesARangeOutsideThePagesAndHandsBackTheChoice) {
  qvtest::TempDir dir;
  const std::string pdf = dir / "out.pdf";
  qvp::MessageBoxRecorder boxes;
  bool printToFileHidden = false;
  qvtest::OnDialog(PRINTDLGORD, [&](HWND dlg) {
    printToFileHidden = !IsWindowVisible(GetDlgItem(dlg, chx1));
    qvtest::SetText(dlg, edt4, pdf.c_str());
    qvtest::Check(dlg, rad3, BST_CHECKED);
    qvtest::SetText(dlg, edt1, "2");
    qvtest::SetText(dlg, edt2, "6");  // past the last page: refused, the dialog stays
    qvtest::SetText(dlg, edt3, "3");
    qvtest::PressOk(dlg);
    qvtest::SetText(dlg, edt2, "3");
    qvtest::PressOk(dlg);
  });
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_HIDEPRINTTOFILE | PD_USEDEVMODECOPIES;
  pd.nMinPage = pd.nFromPage = 1;
  pd.nMaxPage = pd.nToPage = 5;
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_TRUE(printToFileHidden);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_NE(boxes.last().text.find("between 1 and 5"), std::string::npos) << boxes.last().text;
  EXPECT_TRUE(pd.Flags & PD_PAGENUMS);
  EXPECT_EQ(pd.nFromPage, 2);
  EXPECT_EQ(pd.nToPage, 3);
  EXPECT_EQ(pd.nCopies, 1) << "the copies are the printer's";
  auto* mode = static_cast<DEVMODEA*>(GlobalLock(pd.hDevMode));
  EXPECT_EQ(mode->dmCopies, 3);
  GlobalUnlock(pd.hDevMode);
  EXPECT_EQ(OutputName(pd.hDevNames), pdf);

  // The DC prints into the chosen file, each page three times.
  ASSERT_NE(pd.hDC, nullptr);
  DOCINFOA doc{sizeof(DOCINFOA), "Copies", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(pd.hDC, &doc), 0);
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(pd.hDC), 0);
    EXPECT_TRUE(TextOutA(pd.hDC, 300, 300, "Page", 4));
    ASSERT_GT(EndPage(pd.hDC), 0);
  }
  ASSERT_GT(EndDoc(pd.hDC), 0);
  EXPECT_EQ(PdfPages(qvtest::ReadAll(pdf)), 6);
  DeleteDC(pd.hDC);
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);
}

TEST(PrintDialog, CancelAndWrongCallsGiveNoPrinter) {
  qvtest::OnDialog(PRINTDLGORD, [](HWND dlg) { qvtest::PressCancel(dlg); });
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDC;
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(pd.hDC, nullptr);
  EXPECT_EQ(pd.hDevNames, nullptr);

  // The default printer without a dialog, but never over handles the caller still holds.
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNIC;
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_NE(pd.hDC, nullptr);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, LOGPIXELSY), qvp::kPrinterDpi);
  DeleteDC(pd.hDC);
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_RETDEFFAILURE);
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);

  pd.lStructSize = sizeof pd - 1;
  EXPECT_FALSE(PrintDlgA(&pd));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

}  // namespace
