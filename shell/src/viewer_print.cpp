// Printing the viewer's text: pages laid out from the [Printing] margins and quality, with the
// styles of the viewer's face and size, a page label on each page's last line, through the
// platform's printer (PDF pages into the file the user chooses).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvshell/winhelpers.h"
#include "viewer_internal.h"

namespace {

constexpr const char* kPrinterDriver = "WINSPOOL";
constexpr const char* kPrinterDevice = "Zovevevuv PDF";

struct Margins {
  int left, right, top, bottom;
};

Margins ReadMargins(const char* ini, HDC dc) {
  int x = GetDeviceCaps(dc, LOGPIXELSX), y = GetDeviceCaps(dc, LOGPIXELSY);
  return {QVUI_MarginUnits(static_cast<int>(GetPrivateProfileIntA("Printing", "LeftMargin", 34, ini)), x),
          QVUI_MarginUnits(static_cast<int>(GetPrivateProfileIntA("Printing", "RightMargin", 34, ini)), x),
          QVUI_MarginUnits(static_cast<int>(GetPrivateProfileIntA("Printing", "TopMargin", 12, ini)), y),
          QVUI_MarginUnits(static_cast<int>(GetPrivateProfileIntA("Printing", "BottomMargin", 12, ini)), y)};
}

HFONT MakeFont(HDC dc, const ViewerStyle& s) {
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

void Box(HWND dialog, UINT text, const char* fallback, UINT caption, const char* fallbackCaption) {
  MessageBoxA(dialog, ViewerText(dialog, text, fallback).c_str(), ViewerText(dialog, caption, fallbackCaption).c_str(),
              MB_OK | MB_ICONEXCLAMATION);
}

bool AskOutput(HWND dialog, std::string* path) {
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = "PDF Document\0*.pdf\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = "Print";
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  ofn.lpstrDefExt = "pdf";
  if (!GetSaveFileNameA(&ofn)) return false;
  *path = file;
  return true;
}

class PagePrinter {
 public:
  PagePrinter(HDC dc, const ViewerRecord* r, const ViewerStyle* styles, int quality)
      : dc_(dc), styles_(styles), quality_(quality) {
    margins_ = ReadMargins(r->SettingsFile, dc);
    fonts_[1] = MakeFont(dc, styles[1]);
    SelectObject(dc, fonts_[1]);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    lineHeight_ = std::max<int>(1, tm.tmHeight + tm.tmExternalLeading);
    int unit = tm.tmAveCharWidth + tm.tmAveCharWidth / 3;
    for (int c : ViewerTabColumns(r)) tabs_.push_back(c * unit + margins_.left);
    linesPerPage_ = std::max(1, (GetDeviceCaps(dc, VERTRES) - margins_.top - margins_.bottom) / lineHeight_);
  }
  ~PagePrinter() {
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    for (HFONT f : fonts_)
      if (f) DeleteObject(f);
  }
  PagePrinter(const PagePrinter&) = delete;
  PagePrinter& operator=(const PagePrinter&) = delete;

  bool ok() const { return fonts_[1] != nullptr; }
  int linesPerPage() const { return linesPerPage_; }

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
    int x = margins_.left;
    const COLORREF first = RGB(0, 0, 0);
    SelectObject(dc_, fonts_[1]);
    SetTextColor(dc_, first);
    std::string run;
    auto flush = [&]() {
      if (run.empty()) return;
      TextOutA(dc_, x, y, run.data(), static_cast<int>(run.size()));
      SIZE size{};
      GetTextExtentPoint32A(dc_, run.data(), static_cast<int>(run.size()), &size);
      x += size.cx;
      run.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if ((c == '\x01' || c == '\x02') && i + 1 < line.size()) {
        flush();
        int style = static_cast<unsigned char>(line[++i]);
        if (c == '\x02' || style < 1 || style > 16) continue;
        bool colours = quality_ == 0 || quality_ == 2;
        bool fonts = quality_ == 0 || quality_ == 1;
        if (colours) SetTextColor(dc_, styles_[style].color ? styles_[style].color : first);
        if (fonts) {
          if (!fonts_[style]) fonts_[style] = MakeFont(dc_, styles_[style]);
          if (!fonts_[style]) return false;
          SelectObject(dc_, fonts_[style]);
        }
      } else if (c == '\t') {
        flush();
        int next = -1;
        for (int t : tabs_)
          if (t > x) {
            next = t;
            break;
          }
        if (next >= 0) x = next;
      } else {
        run += c;
      }
    }
    flush();
    return true;
  }

 private:
  HDC dc_;
  const ViewerStyle* styles_;
  int quality_;
  Margins margins_{};
  HFONT fonts_[17] = {};
  int lineHeight_ = 1;
  int linesPerPage_ = 60;
  std::vector<int> tabs_;
};

}  // namespace

int QVUI_MarginUnits(int value, int dpi) {
  if (value <= 0) return 0;
  int whole = dpi * (value / 10);
  return value % 10 ? whole / (value % 10) : whole;
}

int QVUI_GetPrinterPageLineCount(const char* settingsFile, const char* face, int pointSize, BYTE pitchAndFamily) {
  HDC dc = CreateICA(kPrinterDriver, kPrinterDevice, nullptr, nullptr);
  if (!dc) return 60;
  ViewerStyle style{};
  std::snprintf(style.face, sizeof style.face, "%s", face ? face : "Arial");
  style.pointSize = static_cast<BYTE>(std::clamp(pointSize, 1, 255));
  style.pitchAndFamily = pitchAndFamily;
  HFONT font = MakeFont(dc, style);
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

int QVUI_PrintViewerText(HWND dialog, ViewerRecord* r, bool several, bool first, ViewerPrintJob* job) {
  if (!several || first) {
    if (!AskOutput(dialog, &job->output)) return 0;
    job->dc = CreateDCA(kPrinterDriver, kPrinterDevice, nullptr, nullptr);
    DOCINFOA doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = "Zovevevuv(tm) Report";
    doc.lpszOutput = job->output.c_str();
    if (!job->dc || StartDocA(job->dc, &doc) <= 0) {
      Box(dialog, 9212, "Failed to Start Printing.", 9211, "Error");
      if (job->dc) DeleteDC(job->dc);
      job->dc = nullptr;
      return 0;
    }
  }
  if (!job->dc) return 0;
  char face[30];
  GetPrivateProfileStringA("Report", "FontFace", "Arial", face, sizeof face, r->SettingsFile);
  int size = static_cast<int>(GetPrivateProfileIntA("Report", "FontSize", 8, r->SettingsFile));
  ViewerStyle styles[17];
  BuildViewerStyles(face, size, FIXED_PITCH | FF_MODERN, styles);
  int quality = static_cast<int>(GetPrivateProfileIntA("Printing", "Quality", 0, r->SettingsFile));
  int result = 1;
  {
    PagePrinter printer(job->dc, r, styles, quality);
    if (!printer.ok()) {
      Box(dialog, 9214, "Font creating failed.", 9213, "Error");
      job->failed = true;
    } else {
      HWND control = GetDlgItem(dialog, kViewText);
      const long count = static_cast<long>(SendMessageA(control, FVM_GETLINECOUNT, 0, 0));
      const int per = printer.linesPerPage();
      const long pages = count / per + 1;
      char line[kViewerLineBuffer];
      std::string format = ViewerText(dialog, 9208, "Page %d of %d");
      for (long i = 0; i < count && !job->failed; ++i) {
        int row = static_cast<int>(i % per);
        if (row == 0) {
          if (StartPage(job->dc) <= 0) {
            job->failed = true;
            break;
          }
          char label[64];
          std::snprintf(label, sizeof label, "Page %ld of %ld", i / per + 1, pages);
          if (format.find("%d") != std::string::npos) {
            std::string text = format;
            text.replace(text.find("%d"), 2, std::to_string(i / per + 1));
            size_t at = text.find("%d");
            if (at != std::string::npos) text.replace(at, 2, std::to_string(pages));
            std::snprintf(label, sizeof label, "%s", text.c_str());
          }
          printer.Label(label);
        }
        SendMessageA(control, FVM_READCODEDLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
        if (!printer.Line(line, row)) {
          Box(dialog, 9210, "Font recreating failed.", 9209, "Error");
          job->failed = true;
        }
        if ((row == per - 1 || i == count - 1) && EndPage(job->dc) <= 0) job->failed = true;
        if (i % 256 == 0) QVUI_MyPeekMessage();
      }
    }
  }
  if (job->failed) result = 0;
  if (!several) result = QVUI_EndViewerPrint(dialog, job) && result;
  return result;
}

int QVUI_EndViewerPrint(HWND dialog, ViewerPrintJob* job) {
  if (!job->dc) return 0;
  int ok = 0;
  if (job->failed) {
    AbortDoc(job->dc);
  } else {
    ok = EndDoc(job->dc) > 0 ? 1 : 0;
    if (!ok) Box(dialog, 9212, "Failed to Start Printing.", 9211, "Error");
  }
  DeleteDC(job->dc);
  job->dc = nullptr;
  return ok;
}
