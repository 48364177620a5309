// The viewer's fonts, styles, page numbers, layout and item choice dialog.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "viewer_internal.h"

namespace {

// Read together with the colour table by BuildViewerStyles. MakeStyleFont takes bit 2 as bold, 1
// as italic and 4 as underline, so each group of four styles runs plain, bold, italic, underlined.
constexpr int kStyleBits[4] = {0, 2, 1, 4};
constexpr COLORREF kStyleColors[4] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 200), RGB(0, 170, 0)};

// Carries the caller's data into the modal dialog. The items vector is both input and output: it
// holds combo indexes, and only a successful OK replaces it.
struct SelectRequest {
  HWND owner;
  int comboId;
  std::vector<LONG>* items;
  std::string caption;
};

// Ends with 1 on OK and 2 on Cancel, which is how SelectViewerItems tells a choice from a
// dismissal. The request arrives with WM_INITDIALOG and is kept in DWLP_USER, so req is null for
// messages that come earlier.
INT_PTR CALLBACK SelectCascadeDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* req = reinterpret_cast<SelectRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      req = reinterpret_cast<SelectRequest*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SetWindowTextA(dialog, req->caption.c_str());
      HWND list = GetDlgItem(dialog, kSelectList);
      HWND combo = GetDlgItem(req->owner, req->comboId);
      LRESULT current = SendMessageA(combo, CB_GETCURSEL, 0, 0);
      for (LONG item : *req->items) {
        char text[300] = "";
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
        LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The row keeps its combo index as item data. A row's position need not match that index,
        // because the items may be a subset of the combo and a sorted list reorders them.
        SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(at), item);
        if (item == current) SendMessageA(list, LB_SETSEL, TRUE, at);
      }
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kSelectAll: {
          HWND list = GetDlgItem(dialog, kSelectList);
          LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
          // Inverts each row instead of just selecting it: with rows 0 and 2 of three selected,
          // only row 1 is selected afterwards.
          for (LRESULT i = 0; i < count; ++i)
            SendMessageA(list, LB_SETSEL, SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? FALSE : TRUE, i);
          return TRUE;
        }
        case IDOK: {
          HWND list = GetDlgItem(dialog, kSelectList);
          LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
          std::vector<LONG> chosen;
          for (LRESULT i = 0; i < count; ++i)
            if (SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
              chosen.push_back(static_cast<LONG>(SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
          // An empty choice keeps the dialog open and leaves the caller's items untouched, so a
          // result of 1 implies at least one item.
          if (chosen.empty()) {
            MessageBoxA(dialog, ViewerText(dialog, 9201, "You must select at least one item!").c_str(),
                        ViewerText(dialog, 9200, "No items selected!").c_str(), MB_OK | MB_ICONEXCLAMATION);
            return TRUE;
          }
          *req->items = chosen;
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, 2);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Moves a child by dx, dy and grows it by dw, dh. An id without a control is skipped, so templates
// may leave controls out.
void Shift(HWND dialog, int id, int dx, int dy, int dw, int dh) {
  HWND child = GetDlgItem(dialog, id);
  if (!child) return;
  RECT r;
  GetWindowRect(child, &r);
  // GetWindowRect gives screen coordinates but MoveWindow wants the parent's client coordinates.
  // The RECT is converted as its two corner points.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  MoveWindow(child, r.left + dx, r.top + dy, r.right - r.left + dw, r.bottom - r.top + dh, TRUE);
}

}  // namespace

PageNumbers ComputePages(long lineCount, long currentLine, int linesPerPage) {
  long per = linesPerPage > 0 ? linesPerPage : 60;
  long page = std::max(0L, currentLine - 1) / per + 1;
  long pages = std::max(0L, lineCount - 1) / per + 1;
  return {page, pages};
}

// Looks the text up in the module that owns the dialog. LoadStringA returns 0 for a missing
// string, and then the fallback is used.
std::string ViewerText(HWND dialog, UINT id, const char* fallback) {
  char text[512];
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
  int n = LoadStringA(instance, id, text, sizeof text);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string(fallback);
}

// Styles are numbered from 1 and slot 0 is left untouched, hence the 17 entries. The number picks
// the attributes by remainder and the colour by quotient: style 6 has (6 - 1) % 4 = 1, bold, and
// (6 - 1) / 4 = 1, red.
void BuildViewerStyles(const char* face, int size, BYTE pitch, ViewerStyle styles[17]) {
  for (int n = 1; n <= 16; ++n) {
    ViewerStyle& s = styles[n];
    s = ViewerStyle{};
    std::snprintf(s.face, sizeof s.face, "%s", face);
    s.pointSize = static_cast<BYTE>(std::clamp(size, 1, 255));
    s.bits = static_cast<BYTE>(kStyleBits[(n - 1) % 4]);
    s.pitchAndFamily = pitch;
    s.color = kStyleColors[(n - 1) / 4];
  }
}

// Without recorded tabs the columns are 8, 16 and so on to 80. The screen, the printer and the
// ASCII save all take their columns from here, so they agree on where tabs fall.
std::vector<int> ViewerTabColumns(const ViewerRecord* r) {
  std::vector<int> columns;
  for (int i = 0; i < r->TabCount && i < 16; ++i) columns.push_back(r->TabColumns[i]);
  if (columns.empty())
    for (int c = 8; c <= 80; c += 8) columns.push_back(c);
  return columns;
}

// Hands the new font to the caller, who passes it back as old on the next call so that it gets
// deleted.
HFONT ApplyViewerFont(HWND dialog, ViewerRecord* r, HFONT old, const char* face, int size) {
  HWND control = GetDlgItem(dialog, kViewText);
  ViewerStyle styles[17];
  BuildViewerStyles(face, size, FIXED_PITCH | FF_MODERN, styles);
  for (int n = 1; n <= 16; ++n) SendMessageA(control, FVM_SETSTYLE, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&styles[n]));
  LOGFONTA lf{};
  HDC dc = GetDC(control);
  // A negative height asks for the character height without internal leading. Size 10 at 96 dpi
  // gives 10 * 96 / 72, rounded to 13 pixels.
  lf.lfHeight = -MulDiv(size, GetDeviceCaps(dc, LOGPIXELSY), 72);
  lf.lfWeight = FW_NORMAL;
  std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
  HFONT font = CreateFontIndirectA(&lf);
  r->LinesPerPage = QVUI_GetPrinterPageLineCount(r->SettingsFile, face, size, lf.lfPitchAndFamily);
  SendMessageA(control, FVM_SETPAGELINES, static_cast<WPARAM>(r->LinesPerPage), 0);
  // The metrics describe the font selected in the DC, so the new one goes in before measuring. The
  // previous one is put back before the DC is released.
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  // A tab column is a third wider than the average character: an average of 6 pixels gives a unit
  // of 8, which puts column 8 at pixel 64.
  int unit = tm.tmAveCharWidth + tm.tmAveCharWidth / 3;
  // Tab columns from the codes 2 of the first line, else every 8 characters.
  char line[kViewerLineBuffer] = "";
  SendMessageA(control, FVM_GETCODEDLINE, 0, reinterpret_cast<LPARAM>(line));
  // The count restarts for each font change. If the first line holds no tab codes it stays 0, and
  // ViewerTabColumns supplies the default columns.
  r->TabCount = 0;
  for (size_t i = 0; line[i] && line[i + 1] && r->TabCount < 16; ++i) {
    if (line[i] == '\x02') {
      // The byte after the code is the column. Going through unsigned char keeps columns above 127
      // from turning negative.
      r->TabColumns[r->TabCount++] = static_cast<int16_t>(static_cast<unsigned char>(line[i + 1]));
      r->TabStops = 1;
      // Steps over the column byte, which could otherwise be taken for another code when the
      // column is 2.
      ++i;
    }
  }
  std::vector<int> columns = ViewerTabColumns(r);
  std::vector<int> pixels;
  for (int c : columns) pixels.push_back(c * unit);
  SendMessageA(control, FVM_SETTABCOUNT, pixels.size(), 0);
  SendMessageA(control, FVM_SETTABS, pixels.size(), reinterpret_cast<LPARAM>(pixels.data()));
  SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // The old font is deleted only after WM_SETFONT has given the control its replacement.
  if (old) DeleteObject(old);
  return font;
}

// Works by differences from the last known client size, so st must hold the size the controls are
// currently laid out for. Going from 800 to 900 wide gives dw = 100, and each control then moves
// or grows by that amount.
void LayoutViewer(HWND dialog, ViewerState* st, int width, int height) {
  int dw = width - st->clientWidth, dh = height - st->clientHeight;
  if (dw == 0 && dh == 0) return;
  st->clientWidth = width;
  st->clientHeight = height;
  // The text and its frame absorb the whole change. The groups below only move: some down, some
  // right, and the corner buttons both ways.
  Shift(dialog, kViewText, 0, 0, dw, dh);
  Shift(dialog, kViewFrame, 0, 0, dw, dh);
  for (int id : {kViewFrame2, kViewLinesLabel, kViewLineCount, kViewBuilt, kViewPercentBar, kViewPercentText,
                 kViewPageLabel, kViewPage, kViewOf, kViewPages, kViewFindText, kViewFindNext})
    Shift(dialog, id, 0, dh, 0, 0);
  for (int id : {kViewBuffers, kViewPrevious, kViewNext, kViewFace, kViewSize}) Shift(dialog, id, dw, 0, 0, 0);
  for (int id : {IDOK, kViewSave, kViewPrint, kViewHelp}) Shift(dialog, id, dw, dh, 0, 0);
  InvalidateRect(dialog, nullptr, TRUE);
}

// Returns the chosen combo indexes, or an empty list when the dialog was cancelled or could not be
// shown. The request points at locals, which is sound because DialogBoxParamA returns only after
// the dialog has ended.
std::vector<LONG> SelectViewerItems(HWND dialog, int templateId, int comboId, const std::vector<LONG>& items,
                                    const std::string& caption) {
  std::vector<LONG> chosen = items;
  SelectRequest req{dialog, comboId, &chosen, caption};
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
  INT_PTR r = DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId), dialog, SelectCascadeDlg,
                              reinterpret_cast<LPARAM>(&req));
  if (r != 1) return {};
  return chosen;
}

// The length of the output so far serves as the current column, so a line must be passed whole.
// With columns 8 and 16, "ab" and a tab gain 6 spaces, while a tab already at column 8 goes on to
// 16. A tab past the last column adds nothing.
std::string ExpandTabs(const std::string& plain, const std::vector<int>& columns) {
  std::string out;
  for (char c : plain) {
    if (c != '\t') {
      out += c;
      continue;
    }
    for (int column : columns) {
      if (column > static_cast<int>(out.size())) {
        out.append(static_cast<size_t>(column) - out.size(), ' ');
        break;
      }
    }
  }
  return out;
}
