// The Filters page of the profile sheets: the URLs the crawler must not follow, in an
// owner-drawn list with a check picture per row for "Subdirectory"; and the Edit URL Exclude
// Filter dialog. While the page exists its list holds the filters; leaving builds them anew.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "link_module.h"
#include "link_settings.h"
#include "link_sheets.h"
#include "link_wizard.h"
#include "qvshell/fonts.h"
#include "qvshell/listview.h"
#include "qvshell/winhelpers.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/gdi.h"
#include "qvwin/msgbox.h"

namespace {

// Each tab-separated field is a width, one separator character and a title. Column order matters:
// kCheckColumn and the loops over two columns rely on it.
constexpr const char* kColumns = "300,URL\t100,Subdirectory";
constexpr int kList = 9000, kAdd = 1056, kEdit = 1057, kRemove = 1058, kRemoveAll = 1059, kHeading = 1079;
constexpr int kFilterUrl = 1075, kFilterSubdirectory = 1076, kFilterLabel = 1074, kFilterHelp = 1062;
constexpr int kChecksPicture = 131;
constexpr int kCheckColumn = 1;
constexpr int kImageWidth = 16;

// The one filter the Edit URL Exclude Filter dialog works on.
struct FilterBuffer {
  char url[512];
  int32_t flags;
  int32_t searchMode;
};
// Command clears and refills this before each use, and the modal dialog edits it in place through
// a pointer.
FilterBuffer g_filter{};

// Loaded by the first InitFilters that finds it null, and destroyed when the sheet is cancelled.
HIMAGELIST g_checks = nullptr;
HFONT g_filterBold = nullptr;

// The check is stored in the row's state-image bits, 12 and up: 0 is unchecked, 1 is checked.
// DrawRow uses the same number directly as a zero-based index into g_checks.
int CheckOf(HWND list, int row) { return static_cast<int>(ListView_GetItemState(list, row, LVIS_STATEIMAGEMASK) >> 12); }
void SetCheck(HWND list, int row, int check) {
  ListView_SetItemState(list, row, INDEXTOSTATEIMAGEMASK(static_cast<UINT>(check)), LVIS_STATEIMAGEMASK);
}

int AddRow(HWND list, const char* url, int check) {
  // The check column gets only a blank as text; its value is in the row state set below.
  const std::string row = std::string(url) + "\t \t";
  const int index = qvui::AddListViewRow(list, row.c_str());
  if (index >= 0) SetCheck(list, index, check);
  return index;
}

std::string RowUrl(HWND list, int row) {
  char url[512] = {};
  ListView_GetItemText(list, row, 0, url, 512);
  return url;
}

// The width of the columns of the header text (each "digits, one character, title"; 100
// without digits).
int ColumnsWidth(const char* columns) {
  // For kColumns this gives 300 + 100 = 400.
  int total = 0;
  std::string text = columns;
  // The <= lets an empty last field count as well, so an empty header text yields 100.
  for (size_t start = 0; start <= text.size();) {
    size_t tab = text.find('\t', start);
    if (tab == std::string::npos) tab = text.size();
    const std::string field = text.substr(start, tab - start);
    size_t digits = 0;
    while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9') ++digits;
    total += digits > 0 ? std::stoi(field.substr(0, digits)) : 100;
    start = tab + 1;
  }
  return total;
}

void MeasureRow(HWND page, MEASUREITEMSTRUCT* measure) {
  // Until the list can be found on the page, the caller's measurements stay as they came.
  if (!GetDlgItem(page, kList)) return;
  measure->itemWidth = static_cast<UINT>(ColumnsWidth(kColumns));
  HDC dc = GetDC(page);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  ReleaseDC(page, dc);
  measure->itemHeight = static_cast<UINT>(std::max<LONG>(tm.tmHeight, 16));
}

// One whole row: the window colour (a selected row inset in the highlight colour), each
// column's text cut with "..." to fit, the check picture in the check column, a focus frame.
void DrawRow(const DRAWITEMSTRUCT* item) {
  // Requests for a focus or selection change alone are skipped; the row is painted only as a
  // whole.
  if (!(item->itemAction & ODA_DRAWENTIRE)) return;
  HDC dc = item->hDC;
  HWND list = item->hwndItem;
  const int row = static_cast<int>(item->itemID);
  RECT r = item->rcItem;
  FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  COLORREF old = GetTextColor(dc);
  if (selected) {
    // The one-pixel inset leaves a rim of window colour, which is where the focus frame is drawn.
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    FillRect(dc, &inner, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  int left = r.left;
  for (int column = 0; column < 2; ++column) {
    const int width = ListView_GetColumnWidth(list, column);
    char text[256] = {};
    ListView_GetItemText(list, row, column, text, sizeof text);
    // The text starts one pixel in from the left, and the 2 keeps one pixel free on the right as
    // well.
    const std::string shown = qvui::ShortenToWidth(dc, text, width - 2);
    TextOutA(dc, left + 1, r.top + (r.bottom - r.top - tm.tmHeight) / 2, shown.c_str(), static_cast<int>(shown.size()));
    if (column == kCheckColumn && g_checks) {
      // The picture sits on window colour even in a selected row, so the highlight does not show
      // through its transparent parts.
      RECT box{left, r.top, left + kImageWidth + 1, r.bottom};
      FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
      ImageList_Draw(g_checks, CheckOf(list, row), dc, left, r.top, ILD_TRANSPARENT);
    }
    left += width;
  }
  if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &r);
  // The device context belongs to the list, so its text colour is put back.
  SetTextColor(dc, old);
}

// The row and column under the pointer of the message being handled; true on the check
// picture of the check column.
bool HitCheck(HWND list, int* row, int* column) {
  const DWORD pos = GetMessagePos();
  // The casts to short keep the sign: on a monitor left of the primary one x can be negative, and
  // 0xFFF6 must be read as -10, not 65526.
  POINT p{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
  ScreenToClient(list, &p);
  LVHITTESTINFO hit{};
  hit.pt = p;
  *row = ListView_HitTest(list, &hit);
  *column = -1;
  // Off the rows, the caller gets a negative row and column -1.
  if (*row < 0) return false;
  int left = 0;
  for (int c = 0; c < 2; ++c) {
    const int width = ListView_GetColumnWidth(list, c);
    if (p.x >= left && p.x < left + width) {
      *column = c;
      // With widths 300 and 100, x = 310 is on the picture because 310 < 316, while x = 350
      // reports column 1 but returns false.
      return c == kCheckColumn && p.x < left + kImageWidth;
    }
    left += width;
  }
  return false;
}

void Refresh(HWND page, LinkAnalysisDataStruct* r) {
  const int rows = ListView_GetItemCount(GetDlgItem(page, kList));
  (void)r;
  // These three need a row to act on; Add is left alone so an empty list can be filled.
  for (int id : {kEdit, kRemove, kRemoveAll}) EnableWindow(GetDlgItem(page, id), rows > 0 ? TRUE : FALSE);
}

bool RunFilterDialog(HWND page) {
  // OK ends the dialog with 1. Cancel gives 0 and a failure to open gives -1, so only an exact 1
  // counts as accepted.
  return DialogBoxParamA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kEditFilterDialog), page, &EditExcludeFilterDlg,
                         reinterpret_cast<LPARAM>(&g_filter)) == 1;
}

bool AskYes(HWND page, const char* text) {
  return MessageBoxA(page, text, graph::kLinkCaption, MB_YESNO | MB_ICONWARNING) == IDYES;
}

void Command(HWND page, LinkAnalysisDataStruct* r, int id) {
  HWND list = GetDlgItem(page, kList);
  // Starting from zero stops the previous command's filter from leaking into this one. A selected
  // row then fills the buffer for every command, so Add offers that row's URL as its starting
  // text.
  g_filter = FilterBuffer{};
  const int selected = qvui::GetListViewSelection(list);
  if (selected >= 0) {
    std::snprintf(g_filter.url, sizeof g_filter.url, "%.511s", RowUrl(list, selected).c_str());
    g_filter.flags = CheckOf(list, selected) == 1 ? kFilterSubdirectories : 0;
  }
  switch (id) {
    case kAdd:
      // A new filter starts with Subdirectory ticked, whatever the selected row has.
      g_filter.flags |= kFilterSubdirectories;
      g_filter.searchMode = r->searchMode;
      if (RunFilterDialog(page)) {
        const int row = AddRow(list, g_filter.url, (g_filter.flags & kFilterSubdirectories) ? 1 : 0);
        // The new row becomes the selected one, ready for Edit or Remove.
        if (row >= 0) ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      }
      break;
    case kEdit:
      if (selected < 0) break;
      g_filter.searchMode = r->searchMode;
      if (RunFilterDialog(page)) {
        // The dialog changed only the buffer, so an accepted edit must be copied back to the row;
        // a cancelled one leaves the row as it was.
        ListView_SetItemText(list, selected, 0, g_filter.url);
        SetCheck(list, selected, (g_filter.flags & kFilterSubdirectories) ? 1 : 0);
      }
      break;
    case kRemove:
      if (selected >= 0 && AskYes(page, "Are you sure you want to remove this filter?")) ListView_DeleteItem(list, selected);
      break;
    case kRemoveAll:
      if (AskYes(page, "Are you sure you want to remove all filters?")) ListView_DeleteAllItems(list);
      break;
    default:
      break;
  }
  // Posted after every command, cancelled ones too, so the buttons follow the row count once this
  // message is finished.
  PostMessageA(page, LAM_REFRESHPAGE, 0, 0);
}

void InitFilters(HWND page, LinkPageState* s) {
  HWND list = GetDlgItem(page, kList);
  qvui::AddListViewColumns(list, kColumns);
  // Magenta is the mask colour that becomes transparent when the pictures are drawn.
  if (!g_checks)
    g_checks = ImageList_LoadImageA(graph::LinkModuleInstance(), MAKEINTRESOURCEA(kChecksPicture), kImageWidth, 0,
                                    RGB(255, 0, 255), IMAGE_BITMAP, 0);
  ListView_SetImageList(list, g_checks, LVSIL_STATE);
  ListView_DeleteAllItems(list);
  LinkAnalysisDataStruct* r = s->sheet->record;
  for (const LinkFilterEntry& f : r->filters) AddRow(list, f.url, (f.flags & kFilterSubdirectories) ? 1 : 0);
  // The list now owns the filters. Until LeaveFilters runs, anything reading the record's filters
  // finds none.
  r->filters.clear();
  SendMessageA(page, LAM_REFRESHPAGE, 0, 0);
  // In the wizard this page offers Finish unless an upload page is still to come.
  if (s->sheet->wizard)
    SendMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0,
                 PSWIZB_BACK | (s->sheet->uploadPage ? PSWIZB_NEXT : PSWIZB_FINISH));
}

// Rebuilds the record's filters from the rows, in row order. It always answers PSNRET_NOERROR, so
// a failed allocation is reported but does not hold the user on the page.
LRESULT LeaveFilters(HWND page, LinkPageState* s) {
  HWND list = GetDlgItem(page, kList);
  LinkAnalysisDataStruct* r = s->sheet->record;
  const int rows = ListView_GetItemCount(list);
  r->filters.clear();
  try {
    r->filters.resize(static_cast<size_t>(std::max(rows, 0)), LinkFilterEntry{});
  } catch (const std::bad_alloc&) {
    // The record then keeps no filters, and its count says so; the page never refuses a list.
    r->filters.clear();
    MessageBoxA(page, "Unable to allocate memory.", graph::kLinkCaption, MB_OK | MB_ICONWARNING);
    return PSNRET_NOERROR;
  }
  for (int i = 0; i < rows; ++i) {
    LinkFilterEntry& f = r->filters[static_cast<size_t>(i)];
    // Flags are made afresh from the check alone; no other bit of the original entry is carried
    // over.
    f.flags = CheckOf(list, i) == 1 ? kFilterSubdirectories : 0;
    // Rows that came from the record went into the list unchanged, so all are normalised here,
    // with the search mode the record has now. Both cuts to 511 leave room for the terminating
    // zero.
    const std::string url = NormalizeFilterUrl(RowUrl(list, i).substr(0, 511), r->searchMode);
    std::snprintf(f.url, sizeof f.url, "%.511s", url.c_str());
  }
  return PSNRET_NOERROR;
}

}  // namespace

INT_PTR CALLBACK FiltersPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LinkPageState* s = LinkPageInit(page, lParam, kHeading, {kHeading}, true);
    if (s && s->sheet) InitFilters(page, s);
    return TRUE;
  }
  LinkPageState* s = LinkPageFor(page, message);
  if (!s) return FALSE;
  switch (message) {
    case LAM_REFRESHPAGE:
      Refresh(page, s->sheet->record);
      return TRUE;
    case WM_MEASUREITEM:
      MeasureRow(page, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DRAWITEM:
      DrawRow(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id != kAdd && id != kEdit && id != kRemove && id != kRemoveAll) return FALSE;
      Command(page, s->sheet->record, id);
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lParam);
      if (nm->idFrom == static_cast<UINT_PTR>(kList) && (nm->code == NM_CLICK || nm->code == NM_DBLCLK)) {
        HWND list = GetDlgItem(page, kList);
        int row = -1, column = -1;
        const bool onCheck = HitCheck(list, &row, &column);
        // A click on the picture toggles the check, and a double-click elsewhere in a row edits
        // it. A double-click on the picture does no editing, so quick toggling never opens the
        // dialog.
        if (nm->code == NM_CLICK && onCheck) {
          SetCheck(list, row, CheckOf(list, row) == 1 ? 0 : 1);
          // DrawRow paints the picture itself, so the list is asked to repaint; FALSE skips
          // erasing, since each row fills its own background.
          InvalidateRect(list, nullptr, FALSE);
        } else if (nm->code == NM_DBLCLK && row >= 0 && !onCheck) {
          // Posting lets the list finish with the mouse message before the modal dialog opens.
          PostMessageA(page, WM_COMMAND, kEdit, 0);
        }
        return TRUE;
      }
      if (LinkPageLeaving(nm->code)) return LinkPageAnswerLeaving(page, s, [&] { return LeaveFilters(page, s); });
      if (nm->code == PSN_RESET && g_checks) {
        // The list must let go of the pictures before they are destroyed, and the null makes the
        // next InitFilters load them again.
        ListView_SetImageList(GetDlgItem(page, kList), nullptr, LVSIL_STATE);
        ImageList_Destroy(g_checks);
        g_checks = nullptr;
      }
      return LinkPageCommonNotify(page, s, nm, kFiltersPage, s->sheet->wizard ? 3014 : 3019) ? TRUE : FALSE;
    }
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK EditExcludeFilterDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the pointer, which is why the uses below test it.
  auto* buffer = reinterpret_cast<FilterBuffer*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      buffer = reinterpret_cast<FilterBuffer*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      QVUI_CenterDialog(dialog);
      SendDlgItemMessageA(dialog, kFilterUrl, EM_LIMITTEXT, 512, 0);
      // The font is kept for deletion only when it differs from the label's own; otherwise
      // WM_DESTROY would delete a font this dialog did not get for itself.
      if (HFONT bold = QVUI_GetBoldFaceFont(GetDlgItem(dialog, kFilterLabel));
          bold && bold != reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, kFilterLabel, WM_GETFONT, 0, 0))) {
        g_filterBold = bold;
        SendDlgItemMessageA(dialog, kFilterLabel, WM_SETFONT, reinterpret_cast<WPARAM>(bold), 0);
      }
      if (buffer) {
        SetDlgItemTextA(dialog, kFilterUrl, buffer->url);
        CheckDlgButton(dialog, kFilterSubdirectory, (buffer->flags & kFilterSubdirectories) ? BST_CHECKED : BST_UNCHECKED);
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          if (!buffer) return TRUE;
          char url[512] = {};
          GetDlgItemTextA(dialog, kFilterUrl, url, sizeof url);
          // An empty URL keeps the dialog open and the buffer unchanged.
          if (url[0] == '\0') {
            MessageBoxA(dialog, "Please enter a URL.", graph::kLinkCaption, MB_OK | MB_ICONWARNING);
            return TRUE;
          }
          // Joined with an empty host, an address would gain a second "/" (or a second scheme).
          std::string full = NormalizeFilterUrl(url, buffer->searchMode);
          if (IsDlgButtonChecked(dialog, kFilterSubdirectory) == BST_CHECKED) {
            buffer->flags |= kFilterSubdirectories;
            // A subdirectory filter must end in a slash: "docs/a" becomes "docs/a/", and "docs/a/"
            // stays as it is.
            if (full.empty() || full.back() != '/') full += '/';
          } else {
            // Only this bit is cleared, and a slash the user typed stays.
            buffer->flags &= ~kFilterSubdirectories;
          }
          std::snprintf(buffer->url, sizeof buffer->url, "%.511s", full.c_str());
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case kFilterHelp:
          OpenLinkHelp(dialog, 3015);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_DESTROY:
      if (g_filterBold) DeleteObject(g_filterBold);
      g_filterBold = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}
