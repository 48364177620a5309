// Printing the viewer's text: pages laid out from the [Printing] margins and quality, with the
// styles of the viewer's face and size, a page label on each page's last line, through the
// platform's printer (PDF pages into the file the user chooses).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvshell/winhelpers.h"
#include "viewer_internal.h"

namespace {

// Held in device units of the printer DC, already converted from the settings' own notation.
struct Margins {
  int left, right, top, bottom;
};

Margins ReadMargins(const char* ini, HDC dc) {
  // Horizontal and vertical resolution are read separately because a printer's may differ.
  int x = GetDeviceCaps(dc, LOGPIXELSX), y = GetDeviceCaps(dc, LOGPIXELSY);
  return {QVUI_MarginUnits(static_cast<int>(GetPrivateProfileIntA("Printing", "LeftMargin", 34, ini)), x),
          QVUI_MarginUnits(static_cast<int>(GetPrivateProfileIntA("Printing", "RightMargin", 34, ini)), x),
          QVUI_MarginUnits(static_cast<int>(GetPrivateProfileIntA("Printing", "TopMargin", 12, ini)), y),
          QVUI_MarginUnits(static_cast<int>(GetPrivateProfileIntA("Printing", "BottomMargin", 12, ini)), y)};
}

void Box(HWND dialog, UINT text, const char* fallback, UINT caption, const char* fallbackCaption) {
  MessageBoxA(dialog, ViewerText(dialog, text, fallback).c_str(), ViewerText(dialog, caption, fallbackCaption).c_str(),
              MB_OK | MB_ICONEXCLAMATION);
}

class PagePrinter {
 public:
  // Measures the page with style 1's font, and line height, tabs and page length all follow from
  // it. The styles array is not copied, so it must outlive this object. Check ok() before drawing.
  PagePrinter(HDC dc, const ViewerRecord* r, const ViewerStyle* styles, int quality)
      : dc_(dc), styles_(styles), quality_(quality) {
    margins_ = ReadMargins(r->SettingsFile, dc);
    fonts_[1] = MakeStyleFont(dc, styles[1]);
    SelectObject(dc, fonts_[1]);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // Kept at 1 or more because the page length is divided by it.
    lineHeight_ = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
    int unit = tm.tmAveCharWidth + tm.tmAveCharWidth / 3;
    // The left margin is added because lines start at that x, so the tab positions share the
    // text's coordinates.
    for (int c : ViewerTabColumns(r)) tabs_.push_back(c * unit + margins_.left);
    // With a page height of 3150, margins of 150 each and a line height of 38, 2850 / 38 gives 75
    // lines.
    linesPerPage_ = std::max(1, (GetDeviceCaps(dc, VERTRES) - margins_.top - margins_.bottom) / lineHeight_);
  }
  ~PagePrinter() {
    // A font still selected in a DC cannot be deleted, so a stock font takes its place first. The
    // DC must therefore still exist when this runs.
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    for (HFONT f : fonts_)
      if (f) DeleteObject(f);
  }
  // A copy would delete the same fonts a second time.
  PagePrinter(const PagePrinter&) = delete;
  PagePrinter& operator=(const PagePrinter&) = delete;

  bool ok() const { return fonts_[1] != nullptr; }
  int linesPerPage() const { return linesPerPage_; }

  // Centres the text between the margins: on a width of 2400 with margins of 225 and a label 300
  // wide, x is 225 + 1650 / 2 = 1050. Font and colour are set here because the last printed line
  // may have left others selected.
  void Label(const std::string& text) {
    SelectObject(dc_, fonts_[1]);
    SetTextColor(dc_, RGB(0, 0, 0));
    SIZE size{};
    GetTextExtentPoint32A(dc_, text.data(), static_cast<int>(text.size()), &size);
    int width = GetDeviceCaps(dc_, HORZRES);
    int x = margins_.left + (width - margins_.left - margins_.right - size.cx) / 2;
    TextOutA(dc_, x, GetDeviceCaps(dc_, VERTRES) - lineHeight_, text.data(), static_cast<int>(text.size()));
  }

  // Draws a coded line as the row'th line of the page; false when a style font failed.
  bool Line(const std::string& line, int row) {
    int y = row * lineHeight_ + margins_.top;
    const COLORREF first = RGB(0, 0, 0);
    // Each line starts in style 1 and black, so a style left open at the end of one line does not
    // run into the next.
    SelectObject(dc_, fonts_[1]);
    SetTextColor(dc_, first);
    return DrawCodedLine(
        dc_, margins_.left, y, line,
        [&](char code, int style) {
          // The byte after code 2 is a tab column, not a style. Numbers outside 1 to 16 are
          // ignored, which also keeps the array indexes in range.
          if (code == '\x02' || style < 1 || style > 16) return true;
          // Quality 0 prints colours and fonts, 1 fonts only, 2 colours only, and other values
          // neither.
          bool colours = quality_ == 0 || quality_ == 2;
          bool fonts = quality_ == 0 || quality_ == 1;
          if (colours) SetTextColor(dc_, styles_[style].color ? styles_[style].color : first);
          if (fonts) {
            // A style's font is made on first use and kept for the rest of the job, so unused
            // styles cost nothing.
            if (!fonts_[style]) fonts_[style] = MakeStyleFont(dc_, styles_[style]);
            if (!fonts_[style]) return false;
            SelectObject(dc_, fonts_[style]);
          }
          return true;
        },
        [&](int x) {
          // Takes the first stop strictly to the right of x. Beyond the last stop the position
          // stays where it is.
          for (int t : tabs_)
            if (t > x) return t;
          return x;
        });
  }

 private:
  HDC dc_;
  const ViewerStyle* styles_;
  int quality_;
  Margins margins_{};
  // Indexed directly by style number, so slot 0 stays null.
  HFONT fonts_[17] = {};
  int lineHeight_ = 1;
  int linesPerPage_ = 60;
  std::vector<int> tabs_;
};

struct PrinterNames {
  std::string driver, device, output;
};

// The block starts with a DEVNAMES header whose offsets lead to the strings. A null or unlockable
// handle gives empty names, as does an offset outside the block, and strnlen stops a string from
// running past its end.
PrinterNames ReadNames(HGLOBAL handle) {
  PrinterNames names;
  const auto* block = handle ? static_cast<const char*>(GlobalLock(handle)) : nullptr;
  if (!block) return names;
  const size_t size = GlobalSize(handle);
  DEVNAMES dn;
  std::memcpy(&dn, block, sizeof dn);
  auto at = [&](WORD offset) {
    return offset < size ? std::string(block + offset, strnlen(block + offset, size - offset)) : std::string();
  };
  names = {at(dn.wDriverOffset), at(dn.wDeviceOffset), at(dn.wOutputOffset)};
  GlobalUnlock(handle);
  return names;
}

// The file of a later buffer: the first one's name with the next number that names no file.
std::string NumberedOutput(const std::string& first, int* number) {
  const size_t slash = first.rfind('/');
  size_t dot = first.rfind('.');
  // A dot before the last slash belongs to a folder. For "/a.b/report" the number goes at the end,
  // while "/a/report.pdf" is split before ".pdf".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = first.size();
  for (;;) {
    // The counter lives in the job, so the next buffer carries on from here: with the counter at
    // 1, "out.pdf" becomes "out-2.pdf".
    std::string name = first.substr(0, dot) + "-" + std::to_string(++*number) + first.substr(dot);
    struct stat st;
    // lstat looks at a link itself, so a link whose target is gone still counts as a taken name.
    if (lstat(name.c_str(), &st) != 0) return name;
  }
}

// "Page %d of %d" with the numbers in place (the text is a resource: no printf on it).
std::string PageLabel(const std::string& format, long page, long pages) {
  std::string text = format;
  size_t at = text.find("%d");
  if (at != std::string::npos) {
    text.replace(at, 2, std::to_string(page));
    // A text with only one placeholder gets the page number and no total.
    at = text.find("%d", at);
    if (at != std::string::npos) text.replace(at, 2, std::to_string(pages));
  }
  return text;
}

// Pages a text of `count` lines fills: none past the last line, at least one.
long PageCount(long count, int per) { return count > 0 ? (count - 1) / per + 1 : 1; }

}  // namespace

// The caller owns the font and must delete it, and a null result means it could not be made. A
// size of 10 points at 600 dpi gives a character height of 83 units.
HFONT MakeStyleFont(HDC dc, const ViewerStyle& s) {
  LOGFONTA lf{};
  lf.lfHeight = -MulDiv(s.pointSize, GetDeviceCaps(dc, LOGPIXELSY), 72);
  lf.lfWeight = (s.bits & 2) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (s.bits & 1) ? 1 : 0;
  lf.lfUnderline = (s.bits & 4) ? 1 : 0;
  lf.lfStrikeOut = (s.bits & 8) ? 1 : 0;
  lf.lfPitchAndFamily = s.pitchAndFamily;
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", s.face);
  return CreateFontIndirectA(&lf);
}

// The last digit is a denominator and the digits before it a numerator, in inches. 34 is 3/4 inch,
// so 600 * 3 / 4 = 450 units at 600 dpi, and 12 is 1/2 inch, 300 units. A last digit of 0 means no
// division, so 10 is one inch. Values below 10 come out as 0.
int QVUI_MarginUnits(int value, int dpi) {
  if (value <= 0) return 0;
  int whole = dpi * (value / 10);
  return value % 10 ? whole / (value % 10) : whole;
}


// Asks the default printer without showing a dialog. It uses the same margins and line height
// formula as PagePrinter, but a printer chosen later can give another count. Falls back to 60 when
// no printer or font is available.
int QVUI_GetPrinterPageLineCount(const char* settingsFile, const char* face, int pointSize, BYTE pitchAndFamily) {
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  // PD_RETURNIC asks for an information context, which is enough for measuring.
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNIC;
  if (!PrintDlgA(&pd)) return 60;
  // PrintDlgA leaves both handles to the caller, and only the DC is needed here.
  if (pd.hDevNames) GlobalFree(pd.hDevNames);
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  HDC dc = pd.hDC;
  if (!dc) return 60;
  ViewerStyle style{};
  std::snprintf(style.face, sizeof style.face, "%s", face ? face : "Arial");
  style.pointSize = static_cast<BYTE>(std::clamp(pointSize, 1, 255));
  style.pitchAndFamily = pitchAndFamily;
  HFONT font = MakeStyleFont(dc, style);
  int lines = 60;
  if (font) {
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    Margins m = ReadMargins(settingsFile, dc);
    int height = tm.tmHeight + tm.tmExternalLeading;
    if (height > 0) lines = std::max(1, (GetDeviceCaps(dc, VERTRES) - m.top - m.bottom) / height);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
  return lines;
}

namespace {

// The printer DC of this buffer: the print dialog's for a single print or the first buffer,
// else one made from the kept names and mode into a file of its own. Null when cancelled.
HDC OpenPrinter(HWND dialog, bool several, bool first, long pages, ViewerPrintJob* job, PRINTDLGA* pd) {
  if (several && !first) {
    // There are no kept names if the first buffer never got past its print dialog, so later
    // buffers end here.
    if (!job->devNames) return nullptr;
    PrinterNames names = ReadNames(job->devNames);
    std::string output = NumberedOutput(job->firstOutput, &job->number);
    // The mode block stays locked while CreateDCA reads it. Without one, null selects the driver's
    // defaults.
    const void* mode = job->devMode ? GlobalLock(job->devMode) : nullptr;
    HDC dc = CreateDCA(names.driver.c_str(), names.device.c_str(), output.c_str(), mode);
    if (job->devMode) GlobalUnlock(job->devMode);
    return dc;
  }
  pd->lStructSize = sizeof *pd;
  pd->hwndOwner = dialog;
  pd->Flags = PD_RETURNDC | PD_NOSELECTION | PD_HIDEPRINTTOFILE | PD_USEDEVMODECOPIES | PD_ENABLEPRINTHOOK |
              (several ? PD_NOPAGENUMS : 0);
  pd->lpfnPrintHook = QVUI_PrintHookFunc;
  pd->nMinPage = pd->nFromPage = 1;
  // The dialog's page fields are 16 bits wide, so a longer text is offered as 65535 pages.
  pd->nMaxPage = pd->nToPage = static_cast<WORD>(std::min<long>(pages, 0xFFFF));
  pd->nCopies = 1;
  if (!PrintDlgA(pd)) {
    // PrintDlgA returns zero for a cancel as well as a failure. The extended error is zero for a
    // cancel, which then passes without a message.
    if (CommDlgExtendedError()) Box(dialog, 9212, "Failed to Start Printing.", 9211, "Error");
    return nullptr;
  }
  // The output name has to be read before the handles are freed below.
  job->firstOutput = ReadNames(pd->hDevNames).output;
  if (several) {
    // The job takes over both handles for the later buffers, and QVUI_EndViewerPrint frees them.
    job->devNames = pd->hDevNames;
    job->devMode = pd->hDevMode;
  } else {
    GlobalFree(pd->hDevNames);
    GlobalFree(pd->hDevMode);
  }
  // Either the job owns the handles now or they are freed, so pd must not keep them.
  pd->hDevNames = pd->hDevMode = nullptr;
  return pd->hDC;
}

// Prints lines [begin, end) of the control as pages of a started document: 1 done, 0 when a
// page could not be made or the user cancelled, -1 when a style font failed (already told).
int PrintLines(HWND dialog, HDC dc, PagePrinter& printer, long begin, long end, long lastPage, long pages) {
  HWND control = GetDlgItem(dialog, kViewText);
  const int per = printer.linesPerPage();
  const std::string format = ViewerText(dialog, 9208, "Page %d of %d");
  char line[kViewerLineBuffer];
  for (long i = begin; i < end; ++i) {
    const int row = static_cast<int>(i % per);
    if (row == 0 || i == begin) {
      ShowPrintingPages(static_cast<int>(i / per + 1), static_cast<int>(lastPage));
      if (StartPage(dc) <= 0) return 0;
      printer.Label(PageLabel(format, i / per + 1, pages));
    }
    SendMessageA(control, FVM_READCODEDLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
    if (!printer.Line(line, row)) {
      Box(dialog, 9210, "Font recreating failed.", 9209, "Error");
      return -1;
    }
    // Closes the page on its last row or on the last line of the range, so a short final page is
    // ended too.
    if ((row == per - 1 || i == end - 1) && EndPage(dc) <= 0) return 0;
  }
  return 1;
}

}  // namespace

// Returns 1 only when the document was completed, and 0 for a cancel or a failure.
int QVUI_PrintViewerText(HWND dialog, ViewerRecord* r, bool several, bool first, ViewerPrintJob* job) {
  char face[30];
  GetPrivateProfileStringA("Report", "FontFace", "Arial", face, sizeof face, r->SettingsFile);
  int size = static_cast<int>(GetPrivateProfileIntA("Report", "FontSize", 8, r->SettingsFile));
  ViewerStyle styles[17];
  BuildViewerStyles(face, size, FIXED_PITCH | FF_MODERN, styles);
  const long count = static_cast<long>(SendDlgItemMessageA(dialog, kViewText, FVM_GETLINECOUNT, 0, 0));
  // Based on the default printer, since none is chosen yet. It only sets the page range offered in
  // the dialog; the real page length comes from the chosen DC.
  const int dialogPer = QVUI_GetPrinterPageLineCount(r->SettingsFile, styles[1].face, styles[1].pointSize,
                                                     styles[1].pitchAndFamily);
  PRINTDLGA pd{};
  HDC dc = OpenPrinter(dialog, several, first, PageCount(count, std::max(1, dialogPer)), job, &pd);
  if (!dc) return 0;
  int quality = static_cast<int>(GetPrivateProfileIntA("Printing", "Quality", 0, r->SettingsFile));
  bool printed = false;
  {
    // Lives in an inner block so that its fonts are released before DeleteDC below.
    PagePrinter printer(dc, r, styles, quality);
    if (!printer.ok()) {
      Box(dialog, 9214, "Font creating failed.", 9213, "Error");
    } else {
      const int per = printer.linesPerPage();
      const long pages = PageCount(count, per);
      long begin = 0, end = count, lastPage = pages;
      // Only a range chosen in the dialog sets this flag; for a later buffer pd is still all zero.
      // Pages 2 to 3 at 75 lines give the lines [75, 225), cut to the text's length.
      if (pd.Flags & PD_PAGENUMS) {
        begin = std::min<long>(count, static_cast<long>(pd.nFromPage - 1) * per);
        end = std::min<long>(count, static_cast<long>(pd.nToPage) * per);
        lastPage = pd.nToPage;
      }
      // Must come before printing starts, because it clears the abort flag that the abort
      // procedure checks.
      OpenPrintingDialog(dialog);
      SetAbortProc(dc, QVUI_AbortFunc);
      DOCINFOA doc{};
      doc.cbSize = sizeof doc;
      doc.lpszDocName = "Zovevevuv(tm) Report";
      if (StartDocA(dc, &doc) <= 0) {
        ClosePrintingDialog(dialog);
        Box(dialog, 9212, "Failed to Start Printing.", 9211, "Error");
      } else {
        const int done = PrintLines(dialog, dc, printer, begin, end, lastPage, pages);
        // Read before the dialog is closed: destroying it sets the abort flag as well, and a
        // finished print would then look cancelled.
        const bool aborted = PrintingAborted();
        ClosePrintingDialog(dialog);
        if (done == 1 && !aborted) {
          printed = EndDoc(dc) > 0;
        } else {
          // A cancelled job is gone already; a failed one leaves no partial file either.
          AbortDoc(dc);
        }
        // Nothing more is said when the user cancelled or when PrintLines has already reported the
        // font failure.
        if (!printed && !aborted && done != -1) Box(dialog, 9212, "Failed to Start Printing.", 9211, "Error");
      }
    }
  }
  DeleteDC(dc);
  return printed ? 1 : 0;
}

// Call it once the last buffer is done. Clearing the handles makes a second call harmless.
void QVUI_EndViewerPrint(ViewerPrintJob* job) {
  if (job->devNames) GlobalFree(job->devNames);
  if (job->devMode) GlobalFree(job->devMode);
  job->devNames = job->devMode = nullptr;
}
