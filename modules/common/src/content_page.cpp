/*
 * Runs the report content page, where the user picks which graphs and tables a report holds and
 * how many elements each shows. The records sit in a global memory block reached through
 * SectionsLock; Content() also keeps each section's list row and the section shown last. Control
 * input goes from ReportContentDlg through OnCommand or OnNotify to a handler that edits the
 * selected section's record and then its row. Handlers write to edit fields, and the resulting
 * EN_CHANGE runs handlers again, so each must settle when the number is already right. Opening
 * loads the records before filling the list; closing saves the column widths while the list still
 * exists.
 */
#include "content_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "content_sections.h"
#include "hitcore/settings.h"
#include "hitcore/templates.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/fonts.h"
#include "qvshell/listview.h"
#include "qvwin.h"
#include "qvwin/commctrl.h"
#include "qvwin/menu.h"
#include "qvwin/qvpath.h"
#include "module_description.h"
#include "module_state.h"
#include "module_texts.h"
#include "module_settings.h"

namespace qvmod {

namespace {

// Sets both the number of icons kept per page and the number of entries in the chart-type list, so
// entry position and icon index stay in step.
constexpr int kChartTypeCount = 8;
constexpr int kColumnTitlesText = 10119;
constexpr int kCheckBitmap = 3102;
constexpr int kCheckImageWidth = 32;
constexpr int kMinColumnWidth = 10;
// Pixels of this colour in the check bitmap become transparent when the image list is loaded.
constexpr COLORREF kTransparent = RGB(255, 0, 255);
// The chart-type list and the element up-down carry the module's own numbers.
int ChartTypeId() { return ThisModule().createReport->chartTypeList; }
int ElementsSpinId() { return ThisModule().createReport->elementsSpin; }
std::array<int, 5> GraphControls() { return {ChartTypeId(), kContent3D, kContent2D, kContentElements, ElementsSpinId()}; }
// Holds every control that depends on the shown section. ShowSection disables this whole set
// first, so a control added to the page for sections belongs here too.
std::array<int, 7> ChartControls() {
  return {ChartTypeId(), kContent3D, kContent2D, kContentElements, ElementsSpinId(), kContentSubItems, kContentSubItemsSpin};
}

// What one open page holds besides the module-wide section list.
struct PageState {
  // Null when the page's own font came back from the bold-font call, so that OnDestroy deletes
  // only a font the page owns.
  HFONT bold = nullptr;
  HICON icons[kChartTypeCount] = {};
};

// Null until OnInit has stored the pointer and again after OnDestroy, so a handler that can run
// outside that span must test it.
PageState* StateOf(HWND page) { return reinterpret_cast<PageState*>(GetWindowLongPtrA(page, DWLP_USER)); }

// The engine's records locked for the life of the object.
class SectionsLock {
 public:
  // With no block, or a failed lock, the list stays null and At() answers null for every index;
  // callers need only that one test.
  SectionsLock() : block_(Content().block) {
    if (block_) list_ = static_cast<TemplateSectionInfo*>(GlobalLock(block_));
  }
  ~SectionsLock() {
    if (list_) GlobalUnlock(block_);
  }
  SectionsLock(const SectionsLock&) = delete;
  SectionsLock& operator=(const SectionsLock&) = delete;
  // Section `i`, or null outside the list.
  TemplateSectionInfo* At(int i) const {
    return list_ && i >= 0 && i < static_cast<int>(Content().count) ? &list_[i] : nullptr;
  }

 private:
  // Kept as a copy so that the destructor unlocks the same handle the constructor locked.
  HGLOBAL block_;
  TemplateSectionInfo* list_ = nullptr;
};

// Sections of other kinds get no row, and the edit handlers leave them alone.
bool Listed(const TemplateSectionInfo& s) {
  return s.Kind == TEMPLATE_KIND_GRAPH || s.Kind == TEMPLATE_KIND_TABLE;
}

int CheckStateOf(const TemplateSectionInfo& s) {
  if (s.Kind == TEMPLATE_KIND_GRAPH) return s.Selected ? kStateGraphOn : kStateGraphOff;
  return s.Selected ? kStateTableOn : kStateTableOff;
}

// The number at the start of a field's text (no digits: 0), held below 100000.
int LeadingNumber(const std::string& text) {
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Capping at each digit also rules out overflow: the largest intermediate value is 99999 * 10
    // + 9 = 999999. Thus "100000" gives 99999, and "12x4" stops at the x and gives 12.
    n = std::min(n * 10 + (c - '0'), 99999);
  }
  return n;
}

// "12,40,7" as widths of `columns` columns: one number per column in order, none below 10.
std::vector<int> ParseColumnWidths(const std::string& text, int columns) {
  // For three columns "12,,7" gives 12, 10, 7, since an empty field counts as 0 and is raised to
  // the minimum. "12,40" gives just two widths, leaving the third column as it is, and fields
  // beyond the last column are ignored.
  std::vector<int> widths;
  if (text.empty()) return widths;
  size_t at = 0;
  while (static_cast<int>(widths.size()) < columns) {
    size_t comma = text.find(',', at);
    std::string field = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // A field of nothing but spaces is erased completely, because the search then returns npos and
    // erase takes that as the whole length.
    field.erase(0, field.find_first_not_of(' '));
    widths.push_back(std::max(kMinColumnWidth, LeadingNumber(field)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return widths;
}

HWND List(HWND page) { return GetDlgItem(page, kContentList); }

int ColumnCount(HWND list) {
  HWND header = ListView_GetHeader(list);
  return header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

std::string FieldText(HWND page, int id) {
  char text[16] = "";
  GetDlgItemTextA(page, id, text, sizeof text);
  return text;
}

// The stored table maps section to row, so the way back is a search. The two numbers differ as
// soon as an unlisted section precedes a listed one.
int SectionOfRow(int row) {
  ContentSections& c = Content();
  return FindIntIndex(c.rows.data(), row, static_cast<int>(c.rows.size()));
}

// The section of the list's selected row, -1 when none.
int SelectedSection(HWND page) {
  int row = qvui::GetListViewSelection(List(page));
  // Row -1 must not reach the search: -1 also marks sections without a row, so the first unlisted
  // section would be returned as if it were selected.
  return row < 0 ? -1 : SectionOfRow(row);
}

// Column 1 holds the element count and column 2 the sub-items. Sections without a row are skipped,
// as is everything once OnDestroy has cleared the rows.
void SetCell(HWND page, int section, int column, int value) {
  ContentSections& c = Content();
  if (section < 0 || section >= static_cast<int>(c.rows.size()) || c.rows[section] < 0) return;
  std::string text = std::to_string(value);
  ListView_SetItemText(List(page), c.rows[section], column, text.data());
}

void SetCheckImage(HWND page, int section, int state) {
  ContentSections& c = Content();
  if (section < 0 || section >= static_cast<int>(c.rows.size()) || c.rows[section] < 0) return;
  ListView_SetItemState(List(page), c.rows[section], INDEXTOSTATEIMAGEMASK(state), LVIS_STATEIMAGEMASK);
}

void EnableControls(HWND page, const int* ids, size_t count, bool enable) {
  for (size_t i = 0; i < count; ++i) EnableWindow(GetDlgItem(page, ids[i]), enable);
}

// Puts a section into the chart controls, enabled as far as the section allows; -1 disables
// them all. Does nothing for the section shown last unless `force`.
void ShowSection(HWND page, int index, bool force) {
  ContentSections& c = Content();
  // A change of check state alters which controls are enabled but not the index, so callers that
  // change it must pass `force`.
  if (!force && index == c.lastShown) return;
  c.lastShown = index;
  const auto chart = ChartControls();
  // Starting from everything disabled means each branch below only has to enable what its kind
  // allows, and an early return leaves nothing usable.
  EnableControls(page, chart.data(), chart.size(), false);
  TemplateSectionInfo shown{};
  {
    SectionsLock lock;
    const TemplateSectionInfo* s = lock.At(index);
    if (!s) return;
    shown = *s;  // the fields below write back into the list while it is shown
  }
  if (shown.Kind == TEMPLATE_KIND_GRAPH) {
    const auto graph = GraphControls();
    // An unchecked section still shows its values; it just cannot be edited until it is checked.
    if (shown.Selected) EnableControls(page, graph.data(), graph.size(), true);
    SendDlgItemMessageA(page, ChartTypeId(), CB_SETCURSEL, shown.ChartType, 0);
    CheckRadioButton(page, kContent3D, kContent2D, shown.ThreeD == 1 ? kContent3D : kContent2D);
    SetDlgItemInt(page, kContentElements, shown.Count, FALSE);
  } else if (shown.Kind == TEMPLATE_KIND_TABLE) {
    if (shown.Selected) {
      EnableWindow(GetDlgItem(page, kContentElements), TRUE);
      EnableWindow(GetDlgItem(page, ElementsSpinId()), TRUE);
      // Zero columns marks a table that has no sub-items, so those two controls stay disabled and
      // the field keeps its earlier text.
      if (shown.Columns != 0) {
        EnableWindow(GetDlgItem(page, kContentSubItems), TRUE);
        EnableWindow(GetDlgItem(page, kContentSubItemsSpin), TRUE);
      }
    }
    SetDlgItemInt(page, kContentElements, shown.Count, FALSE);
    if (shown.Columns != 0) SetDlgItemInt(page, kContentSubItems, shown.Columns, FALSE);
  }
}

// Writes `value` into a field and selects all of it, as a user sees a corrected number.
void CorrectField(HWND page, int id, int value) {
  // Setting the text raises EN_CHANGE, so the field's handler runs again inside this call, before
  // the selection is made.
  SetDlgItemInt(page, id, static_cast<UINT>(value), FALSE);
  SendDlgItemMessageA(page, id, EM_SETSEL, 0, -1);
}

// Stores the typed count, capped for the section's kind, then brings field and row into line. An
// empty field reads as 0, so 0 is stored and shown in the row while the field stays empty for
// further typing.
void OnElementsChanged(HWND page) {
  int index = SelectedSection(page);
  int n = LeadingNumber(FieldText(page, kContentElements));
  {
    SectionsLock lock;
    TemplateSectionInfo* s = lock.At(index);
    if (!s || !Listed(*s)) return;
    int cap = s->Kind == TEMPLATE_KIND_GRAPH ? kMaxGraphElements : kMaxTableElements;
    if (n > cap) n = cap;
    s->Count = static_cast<WORD>(n);
  }
  // Numbers are compared, not text. After a correction the nested call reads the capped number,
  // finds it equal and writes nothing, which ends the recursion.
  if (LeadingNumber(FieldText(page, kContentElements)) != n) CorrectField(page, kContentElements, n);
  SetCell(page, index, 1, n);
}

void OnSubItemsChanged(HWND page) {
  int index = SelectedSection(page);
  int typed = LeadingNumber(FieldText(page, kContentSubItems));
  // The minimum here is 1, so emptying the field gives 0, which is at once replaced by a selected
  // 1 that the next keystroke overwrites.
  int n = std::clamp(typed, 1, kMaxSubItems);
  if (n != typed) CorrectField(page, kContentSubItems, n);  // calls back here with n
  SectionsLock lock;
  TemplateSectionInfo* s = lock.At(index);
  // A table without sub-items never gains them.
  if (!s || s->Kind != TEMPLATE_KIND_TABLE || s->Columns == 0) return;
  s->Columns = static_cast<WORD>(n);
  SetCell(page, index, 2, n);
}

// An up-down step: used only when the new position lies within [low, high]; TRUE refuses it.
BOOL OnSpin(HWND page, const NMUPDOWN* step, int field, int low, int high) {
  // With sub-items at 1, a step of -1 gives 0, which is below the low limit, and the field is left
  // untouched.
  int next = step->iPos + step->iDelta;
  if (next < low || next > high) return TRUE;
  int index = SelectedSection(page);
  {
    // The section is checked before the field is written; otherwise the field could show a number
    // that no record took over.
    SectionsLock lock;
    const TemplateSectionInfo* s = lock.At(index);
    if (!s || !Listed(*s)) return TRUE;
    if (field == kContentSubItems && (s->Kind != TEMPLATE_KIND_TABLE || s->Columns == 0)) return TRUE;
  }
  // The field's change stores the number, capped for the section's kind, and shows it in the row.
  SetDlgItemInt(page, field, static_cast<UINT>(next), FALSE);
  // The accepted step has already been applied through the field, so the up-down is told not to
  // move its own position as well.
  return TRUE;
}

void OnChartType(HWND page) {
  // The list position itself is stored as the chart type, so the order of the entries carries
  // meaning. With nothing chosen the position is negative and the record is kept.
  int position = static_cast<int>(SendDlgItemMessageA(page, ChartTypeId(), CB_GETCURSEL, 0, 0));
  SectionsLock lock;
  TemplateSectionInfo* s = lock.At(SelectedSection(page));
  if (s && s->Kind == TEMPLATE_KIND_GRAPH && position >= 0) s->ChartType = static_cast<WORD>(position);
}

// Both radio buttons lead here; the 3-D button's state alone decides the flag, so the 2-D button
// needs no case of its own.
void OnThreeD(HWND page) {
  SectionsLock lock;
  TemplateSectionInfo* s = lock.At(SelectedSection(page));
  if (s && s->Kind == TEMPLATE_KIND_GRAPH) s->ThreeD = IsDlgButtonChecked(page, kContent3D) == BST_CHECKED ? 1 : 0;
}

// Flips a row's check between its unchecked and checked state, with the section's flag.
void ToggleRow(HWND page, int row) {
  int index = SectionOfRow(row);
  int state = 0;
  {
    SectionsLock lock;
    TemplateSectionInfo* s = lock.At(index);
    if (!s || !Listed(*s)) return;
    s->Selected = s->Selected ? 0 : 1;
    state = CheckStateOf(*s);
  }
  SetCheckImage(page, index, state);
  // The toggled row need not be the selected one, so the selected section is shown again. It is
  // usually the one shown last, and without the forced refresh its controls would keep their old
  // enabled state.
  ShowSection(page, SelectedSection(page), true);
}

enum class Change { kSelect, kUnselect, kReverse };

void ChangeAllRows(HWND page, Change change) {
  ContentSections& c = Content();
  // Records are changed under the lock, while the new check images are gathered here and sent to
  // the list after the lock is released.
  std::vector<std::pair<int, int>> states;
  {
    SectionsLock lock;
    for (int i = 0; i < static_cast<int>(c.count); ++i) {
      TemplateSectionInfo* s = lock.At(i);
      // Only sections with a row are changed, so a hidden section keeps its flag whatever the user
      // picks.
      if (!s || !Listed(*s) || i >= static_cast<int>(c.rows.size()) || c.rows[i] < 0) continue;
      s->Selected = change == Change::kSelect ? 1 : change == Change::kUnselect ? 0 : (s->Selected ? 0 : 1);
      states.emplace_back(i, CheckStateOf(*s));
    }
  }
  for (auto [index, state] : states) SetCheckImage(page, index, state);
  ShowSection(page, SelectedSection(page), true);
}

// A click: on the check image toggles it; beside the row's cells selects the row at that height.
void OnListClick(HWND page) {
  HWND list = List(page);
  DWORD at = GetMessagePos();
  // The casts keep the sign: on a monitor left of the primary one, a low word of 0xFFF6 means x =
  // -10, not 65526.
  POINT p{static_cast<int16_t>(LOWORD(at)), static_cast<int16_t>(HIWORD(at))};
  ScreenToClient(list, &p);
  LVHITTESTINFO hit{};
  hit.pt = p;
  int row = ListView_HitTest(list, &hit);
  if (row >= 0) {
    RECT bounds{};
    ListView_GetItemRect(list, row, &bounds, LVIR_BOUNDS);
    // The limit is 32 / 2 + 2 = 18 pixels from the row's left edge. With the row starting at x =
    // 10, a click at 28 toggles the check and one at 29 does not.
    if (p.x - bounds.left <= kCheckImageWidth / 2 + 2) ToggleRow(page, row);
    return;
  }
  RECT first{};
  if (ListView_GetItemCount(list) == 0 || !ListView_GetItemRect(list, 0, &first, LVIR_BOUNDS)) return;
  hit = LVHITTESTINFO{};
  // Only the height of the click is kept; x is moved just inside the rows' left edge so that the
  // hit test finds the row level with the pointer. Below the last row it finds none.
  hit.pt = POINT{first.left + 1, p.y};
  row = ListView_HitTest(list, &hit);
  if (row < 0) return;
  ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SetFocus(list);
}

void OpenContextMenu(HWND page) {
  // The menu comes from the language library when one is loaded, otherwise from the module itself.
  // The chosen item arrives at the page as WM_COMMAND and is handled in OnCommand.
  HINSTANCE library = Module().language ? Module().language : Module().instance;
  HMENU menu = LoadMenuA(library, MAKEINTRESOURCEA(kContentMenu));
  if (!menu) return;
  POINT p{};
  GetCursorPos(&p);
  if (HMENU popup = GetSubMenu(menu, 0)) TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, page, nullptr);
  DestroyMenu(menu);
}

int FontHeight(HWND page) {
  HDC dc = GetDC(page);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0)));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The page's font must be out of the device context before the context is released.
  SelectObject(dc, old);
  ReleaseDC(page, dc);
  return tm.tmHeight;
}

void Measure(HWND page, MEASUREITEMSTRUCT* m) {
  int height = FontHeight(page);
  if (m->CtlType == ODT_LISTVIEW) {
    // A font 20 pixels high gives rows of 18; at 18 or less the row is 16 high, which is the
    // minimum.
    m->itemHeight = static_cast<UINT>(height >= 18 ? height - 2 : 16);
  } else if (m->CtlType == ODT_COMBOBOX) {
    // At least 36 pixels leave a margin of 2 above and below a 32-pixel icon, matching where
    // DrawChartEntry puts it.
    m->itemHeight = static_cast<UINT>(std::max(height, 36));
    m->itemWidth = 1024;
  }
}

// One entry of the chart-type list through a memory bitmap: background, icon, text, focus.
void DrawChartEntry(HWND page, const DRAWITEMSTRUCT* d) {
  const int width = d->rcItem.right - d->rcItem.left, height = d->rcItem.bottom - d->rcItem.top;
  if (width <= 0 || height <= 0) return;
  // Drawing off screen and copying once at the end keeps the entry from flickering while its
  // background, icon and text are laid down.
  HDC memory = CreateCompatibleDC(d->hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(d->hDC, width, height);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  HGDIOBJ oldFont = SelectObject(memory, reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0)));
  const bool selected = (d->itemState & ODS_SELECTED) != 0;
  RECT area{0, 0, width, height};
  FillRect(memory, &area, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
  SetTextColor(memory, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkMode(memory, TRANSPARENT);
  // An item number of -1 means there is no entry to draw; the background and any focus frame are
  // still painted.
  const int item = static_cast<int>(d->itemID);
  if (item >= 0) {
    int icon = -1;
    ComboIconQuery query{item, &icon};
    // The page answers through the pointer in the query, so an unanswered query leaves -1 and no
    // icon is drawn.
    SendMessageA(page, QVUI_COMBO_ICON_QUERY, 0, reinterpret_cast<LPARAM>(&query));
    PageState* state = StateOf(page);
    if (state && icon >= 0 && icon < kChartTypeCount && state->icons[icon]) DrawIcon(memory, 2, 2, state->icons[icon]);
    char text[128] = "";
    // CB_GETLBTEXT takes no buffer size, so the length is asked first: up to 127 characters fit
    // with their terminator, and longer text is left out.
    if (SendMessageA(d->hwndItem, CB_GETLBTEXTLEN, item, 0) < static_cast<LRESULT>(sizeof text))
      SendMessageA(d->hwndItem, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
    RECT textArea{36, 0, width, height};
    DrawTextA(memory, text, -1, &textArea, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (d->itemState & ODS_FOCUS) DrawFocusRect(memory, &area);
  BitBlt(d->hDC, d->rcItem.left, d->rcItem.top, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldFont);
  // The bitmap has to be selected out of the memory context before it can be deleted.
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

// Without widths of the user's, every column is at least as wide as its title; the first
// column gives up what the others gain, as far as it keeps its title and every row's name
// whole beside the check image.
void FitColumnTitles(HWND list) {
  const int columns = ColumnCount(list);
  // With a single column there is nothing to trade width with.
  if (columns < 2) return;
  std::vector<int> widths(static_cast<size_t>(columns)), titles(static_cast<size_t>(columns));
  HDC dc = GetDC(list);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
  for (int c = 0; c < columns; ++c) {
    char title[100] = "";
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = title;
    col.cchTextMax = sizeof title;
    ListView_GetColumn(list, c, &col);
    SIZE extent{};
    GetTextExtentPoint32A(dc, title, static_cast<int>(std::strlen(title)), &extent);
    widths[static_cast<size_t>(c)] = col.cx;
    titles[static_cast<size_t>(c)] = extent.cx + 16;  // the header's margins on both sides
  }
  // A row's name is drawn after the check image and its 4-pixel gap, a pixel in from each side.
  int checkWidth = 0, checkHeight = 0;
  // Without a state image list the check width stays 0 and names are measured without room for a
  // check.
  if (HIMAGELIST checks = ListView_GetImageList(list, LVSIL_STATE)) ImageList_GetIconSize(checks, &checkWidth, &checkHeight);
  int names = 0;
  for (int row = 0, rows = ListView_GetItemCount(list); row < rows; ++row) {
    char name[100] = "";
    ListView_GetItemText(list, row, 0, name, sizeof name);
    SIZE extent{};
    GetTextExtentPoint32A(dc, name, static_cast<int>(std::strlen(name)), &extent);
    names = std::max(names, static_cast<int>(extent.cx) + checkWidth + 4 + 2);
  }
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  int gained = 0;
  for (int c = 1; c < columns; ++c) {
    const int more = std::max(0, titles[static_cast<size_t>(c)] - widths[static_cast<size_t>(c)]);
    widths[static_cast<size_t>(c)] += more;
    gained += more;
  }
  // Take widths 200, 40, 40, titles 60, 50, 70 and a widest name of 138. The others gain 10 + 30 =
  // 40, and the first column becomes max(60, 138, 160) = 160, keeping the total at 280. When the
  // title or name wins instead, the total grows.
  widths[0] = std::max({titles[0], names, widths[0] - gained});
  for (int c = 0; c < columns; ++c) ListView_SetColumnWidth(list, c, widths[static_cast<size_t>(c)]);
}

void SetColumnWidths(HWND list) {
  char text[101] = "";
  GetContentColumnPosSetting(text, sizeof text);
  std::vector<int> widths = ParseColumnWidths(text, ColumnCount(list));
  if (widths.empty()) {
    FitColumnTitles(list);
    return;
  }
  for (size_t i = 0; i < widths.size(); ++i) ListView_SetColumnWidth(list, static_cast<int>(i), widths[i]);
}

// Writes the form ParseColumnWidths reads, such as "120,40,40". Fitted widths are saved as well,
// so once stored they are used at the next opening instead of being fitted again.
void SaveColumnWidths(HWND list) {
  std::string joined;
  for (int i = 0, n = ColumnCount(list); i < n; ++i) {
    if (i) joined += ',';
    joined += std::to_string(ListView_GetColumnWidth(list, i));
  }
  // Widths are a convenience: the list works with its defaults when they cannot be stored.
  (void)SaveContentColumnPosSetting(joined.c_str());
}

void OnInit(HWND page) {
  auto* state = new PageState;
  // Stored before the controls are set up, so that drawing during the rest of the setup can
  // already find the page's state.
  SetWindowLongPtrA(page, DWLP_USER, reinterpret_cast<LONG_PTR>(state));
  state->bold = QVUI_GetBoldFaceFont(page);
  if (state->bold == reinterpret_cast<HFONT>(SendMessageA(page, WM_GETFONT, 0, 0))) state->bold = nullptr;  // not ours
  for (int id : {kContentGraphGroup, kContentElementsGroup, kContentSubItemsGroup})
    if (state->bold) SendDlgItemMessageA(page, id, WM_SETFONT, reinterpret_cast<WPARAM>(state->bold), FALSE);

  HWND list = List(page);
  qvui::AddListViewColumns(list, LangText(kColumnTitlesText).c_str());

  HINSTANCE instance = Module().instance;
  HIMAGELIST checks = ImageList_LoadImageA(instance, MAKEINTRESOURCEA(kCheckBitmap), kCheckImageWidth, 0, kTransparent,
                                           IMAGE_BITMAP, 0);
  if (checks) ListView_SetImageList(list, checks, LVSIL_STATE);
  // The high limit comes first in the packed range. It is the table limit for both kinds; a
  // graph's own limit is applied in OnElementsChanged.
  SendDlgItemMessageA(page, ElementsSpinId(), UDM_SETRANGE, 0, MAKELPARAM(kMaxTableElements, 0));
  SendDlgItemMessageA(page, ElementsSpinId(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, kContentElements)), 0);
  SendDlgItemMessageA(page, kContentSubItemsSpin, UDM_SETRANGE, 0, MAKELPARAM(kMaxSubItems, 1));
  SendDlgItemMessageA(page, kContentSubItemsSpin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(page, kContentSubItems)), 0);
  // This limits typing to 4 and 2 digits, so the 16-byte buffer in FieldText has room to spare.
  SendDlgItemMessageA(page, kContentElements, EM_LIMITTEXT, 4, 0);
  SendDlgItemMessageA(page, kContentSubItems, EM_LIMITTEXT, 2, 0);
  for (int i = 0; i < kChartTypeCount; ++i) {
    // The icons are resources 3000, 3010 and so on up to 3070. The entries carry empty text, since
    // the icon is what tells them apart.
    state->icons[i] = LoadIconA(instance, MAKEINTRESOURCEA(3000 + 10 * i));
    SendDlgItemMessageA(page, ChartTypeId(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
  }

  // Forced, because the section shown last may already be -1 from an earlier opening. If loading
  // then fails, the page stays with an empty list and disabled controls.
  ShowSection(page, -1, true);
  if (LoadContentSections()) {
    char language[31] = "";
    GetReportLanguageSetting(language, sizeof language);
    FillContentList(page, language);
  }
  // Once the rows and their check images are in, so fitted widths make room for the names.
  SetColumnWidths(list);
}

void OnDestroy(HWND page) {
  PageState* state = StateOf(page);
  ContentSections& c = Content();
  c.rows.clear();
  if (state) {
    for (HICON& icon : state->icons) {
      if (icon) DestroyIcon(icon);
      icon = nullptr;
    }
  }
  FreeContentSections();
  // WM_DESTROY reaches the page before its child windows are destroyed, so the column widths can
  // still be read here.
  SaveColumnWidths(List(page));
  if (state && state->bold) DeleteObject(state->bold);
  delete state;
  SetWindowLongPtrA(page, DWLP_USER, 0);
}

LRESULT OnNotify(HWND page, const NMHDR* hdr) {
  if (hdr->idFrom == static_cast<UINT_PTR>(kContentList)) {
    switch (hdr->code) {
      case LVN_ITEMCHANGED: {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(hdr);
        // Only the step from unselected to selected counts. The row losing its selection and mere
        // focus changes send the same notification and are ignored.
        if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED))
          ShowSection(page, SectionOfRow(change->iItem), false);
        return 0;
      }
      case NM_CLICK:
        OnListClick(page);
        return 0;
      case NM_RCLICK:
        OpenContextMenu(page);
        return 0;
      default:
        return 0;
    }
  }
  if (hdr->code == UDN_DELTAPOS) {
    const auto* step = reinterpret_cast<const NMUPDOWN*>(hdr);
    if (hdr->idFrom == static_cast<UINT_PTR>(ElementsSpinId()))
      return OnSpin(page, step, kContentElements, 0, kMaxTableElements);
    if (hdr->idFrom == static_cast<UINT_PTR>(kContentSubItemsSpin))
      return OnSpin(page, step, kContentSubItems, 1, kMaxSubItems);
  }
  return 0;
}

void OnCommand(HWND page, int id, int code) {
  // This number comes from the module at run time and cannot be a case label, so it is tested
  // ahead of the switch.
  if (id == ChartTypeId()) {
    if (code == CBN_SELCHANGE) OnChartType(page);
    return;
  }
  switch (id) {
    case kContent3D:
    case kContent2D:
      if (code == BN_CLICKED) OnThreeD(page);
      break;
    case kContentElements:
      if (code == EN_CHANGE) OnElementsChanged(page);
      break;
    case kContentSubItems:
      if (code == EN_CHANGE) OnSubItemsChanged(page);
      break;
    // Menu choices come with code 0, so these three commands are run without testing the
    // notification code.
    case kContentSelectAll:
      SelectAllContentItems(page);
      break;
    case kContentUnselectAll:
      UnselectAllContentItems(page);
      break;
    case kContentReverseAll:
      ReverseAllContentItems(page);
      break;
    default:
      break;
  }
}

}  // namespace

int FindIntIndex(const int* array, int value, int count) {
  // A null array gives -1 whatever the count, and with duplicates the first match wins.
  for (int i = 0; array && i < count; ++i)
    if (array[i] == value) return i;
  return -1;
}

void FillContentList(HWND page, LPCSTR) {
  // The row titles are always English, whatever language the report is written in.
  char program[MAX_PATH] = "";
  CVX_GetExePath(program);
  std::string rpl = qvp::JoinPath(program, std::string(ThisModule().folderName) + "/Template/English.rpl");
  if (auto found = qvp::ResolveExisting(rpl)) rpl = *found;
  // A file that cannot be loaded has shown its message; the rows then go without titles.
  (void)fetchvar_ReadVarData(rpl.c_str());

  HWND list = List(page);
  ContentSections& c = Content();
  ListView_DeleteAllItems(list);
  // One slot per section, listed or not. For the kinds graph, other, table the slots end as 0, -1,
  // 1.
  c.rows.assign(c.count, -1);
  // Forgetting the last section makes the selection of row 0 below refresh the controls even if
  // that section was shown before.
  c.lastShown = -1;
  std::vector<char> title(FETCHVAR_VALUE_SIZE);
  std::vector<std::pair<int, int>> states;
  {
    SectionsLock lock;
    for (int i = 0; i < static_cast<int>(c.count); ++i) {
      const TemplateSectionInfo* s = lock.At(i);
      if (!s || !Listed(*s)) continue;
      // A title that is not found becomes empty, but the row is still added so that the section
      // can be checked and edited.
      if (!fetchvar_GetVarData(s->Title, title.data())) title[0] = '\0';
      // Cells are separated by tabs: a table with count 20 and 5 sub-items gives its title, "20"
      // and "5", while a section without sub-items leaves the third cell out.
      std::string row = std::string(title.data()) + "\t" + std::to_string(s->Count);
      if (s->Columns != 0) row.append("\t").append(std::to_string(s->Columns));
      c.rows[i] = qvui::AddListViewRow(list, row.c_str());
      states.emplace_back(i, CheckStateOf(*s));
    }
  }
  for (auto [index, state] : states) SetCheckImage(page, index, state);
  // Selecting row 0 shows its section (LVN_ITEMCHANGED); an empty list shows none.
  if (ListView_GetItemCount(list) > 0)
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  else
    ShowSection(page, -1, true);
}

void SelectAllContentItems(HWND page) { ChangeAllRows(page, Change::kSelect); }
void UnselectAllContentItems(HWND page) { ChangeAllRows(page, Change::kUnselect); }
void ReverseAllContentItems(HWND page) { ChangeAllRows(page, Change::kReverse); }

INT_PTR CALLBACK ReportContentDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInit(page);
      return TRUE;
    case WM_DESTROY:
      OnDestroy(page);
      return FALSE;
    case WM_MEASUREITEM:
      // For the chart-type list this can arrive before WM_INITDIALOG, so the measuring relies on
      // the page's font and not on PageState.
      Measure(page, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (d->CtlType == ODT_LISTVIEW) qvui::DrawStateListViewItem(d);
      else if (d->CtlID == static_cast<UINT>(ChartTypeId())) DrawChartEntry(page, d);
      return TRUE;
    }
    case QVUI_COMBO_ICON_QUERY: {
      // The chart-type entries show the icon of their own position.
      auto* query = reinterpret_cast<ComboIconQuery*>(lParam);
      if (query && query->icon) *query->icon = query->item;
      return TRUE;
    }
    case WM_NOTIFY:
      // A dialog procedure hands a notification's result back through this slot; its own return
      // value only says the message was handled. Without it the refusal from OnSpin would not
      // reach the up-down.
      SetWindowLongPtrA(page, DWLP_MSGRESULT, OnNotify(page, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case WM_COMMAND:
      OnCommand(page, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace qvmod
