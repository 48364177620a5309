// List-view helpers.
#include "qvshell/listview.h"


#include <cctype>
#include <cstring>
#include <vector>

#include "qvwin/commctrl.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/window.h"

namespace qvui {
namespace {

// Gives at least one field, even for null or empty text, and AddListViewRow relies on that when it
// takes fields[0]. Empty fields are kept: "a", two tabs and "b" give "a", "" and "b".
std::vector<std::string> SplitTabs(const char* text) {
  std::vector<std::string> fields;
  std::string current;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\t') {
      fields.push_back(current);
      current.clear();
    } else {
      current += *p;
    }
  }
  fields.push_back(current);
  return fields;
}

void InsertColumn(HWND list, int at, const std::string& title, int width) {
  LVCOLUMNA col{};
  col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  col.fmt = LVCFMT_LEFT;
  col.cx = width;
  // The structure wants a writable pointer, though the control just reads the title when
  // inserting. SendMessageA returns after the insertion, so the string lives long enough.
  col.pszText = const_cast<char*>(title.c_str());
  col.iSubItem = at;
  SendMessageA(list, LVM_INSERTCOLUMNA, at, reinterpret_cast<LPARAM>(&col));
}

// The focused item counts even when it is not selected, so the selection functions below report it
// too.
bool Chosen(HWND list, int i) {
  return (SendMessageA(list, LVM_GETITEMSTATE, i, LVIS_SELECTED | LVIS_FOCUSED) & (LVIS_SELECTED | LVIS_FOCUSED)) != 0;
}

}  // namespace

// Drops one character at a time from the end and measures again with the dots added. A text that
// fits is returned without dots; if nothing fits, the result is "..." even where that is wider
// than the width.
std::string ShortenToWidth(HDC dc, std::string text, int width) {
  auto fits = [&](const std::string& t) {
    SIZE s{};
    GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &s);
    return s.cx <= width;
  };
  if (fits(text)) return text;
  while (!text.empty()) {
    text.pop_back();
    if (fits(text + "...")) return text + "...";
  }
  return "...";
}

// Each tab-separated field may begin with a width, and the one character after the digits is
// skipped as a separator. "120;Name", a tab and "Size" make a column "Name" 120 wide and a column
// "Size" with the default 100. A field of digits alone gives a column without a title.
void AddListViewColumns(HWND list, const char* header) {
  int at = 0;
  for (const std::string& field : SplitTabs(header)) {
    size_t digits = 0;
    while (digits < field.size() && std::isdigit(static_cast<unsigned char>(field[digits]))) ++digits;
    if (digits > 0) {
      int width = std::atoi(field.substr(0, digits).c_str());
      InsertColumn(list, at++, digits < field.size() ? field.substr(digits + 1) : "", width);
    } else {
      InsertColumn(list, at++, field, 100);
    }
  }
}

// Both arrays must hold count entries; a null title becomes an empty one.
void AddListViewColumnsFromArrays(HWND list, int count, const char* const* titles, const int* widths) {
  for (int i = 0; i < count; ++i) InsertColumn(list, i, titles[i] ? titles[i] : "", widths[i]);
}

int AddListViewRow(HWND list, const char* row) {
  std::vector<std::string> fields = SplitTabs(row);
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  // The item count is the index after the last row, so the row is appended.
  item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = fields[0].data();
  // The control may place the row elsewhere, for example when it sorts, so the other cells are set
  // by the index it returns. A negative index means the insertion failed and is passed on.
  int index = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (index < 0) return index;
  for (size_t sub = 1; sub < fields.size(); ++sub) {
    LVITEMA text{};
    text.iSubItem = static_cast<int>(sub);
    text.pszText = fields[sub].data();
    SendMessageA(list, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&text));
  }
  return index;
}

int GetListViewSelection(HWND list) {
  int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (Chosen(list, i)) return i;
  }
  return -1;
}

// The array must have room for maximum entries. The scan stops once it is full, so a result equal
// to maximum can mean that more rows are chosen.
int GetListViewSelections(HWND list, int maximum, int* indexes) {
  int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  int found = 0;
  for (int i = 0; i < count && found < maximum; ++i) {
    if (Chosen(list, i)) indexes[found++] = i;
  }
  return found;
}

WORD CountListViewSelections(HWND list) {
  int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  WORD found = 0;
  for (int i = 0; i < count; ++i) {
    if (Chosen(list, i)) ++found;
  }
  return found;
}

int EnsureListViewItemVisible(HWND list, int index) {
  // FALSE means that a partly visible row is not enough: the list scrolls until the whole row
  // shows.
  SendMessageA(list, LVM_ENSUREVISIBLE, index, FALSE);
  return 0;
}

namespace {

// Fills the row, draws the image `image` of `images` at its left and the cells from `shift`
// pixels further right in the first column. The program's form draws the image before the
// highlight (a selected row covers it); the modules' check images stay visible over it.
void PaintRow(const DRAWITEMSTRUCT* d, HIMAGELIST images, int image, int shift, bool imageOverHighlight) {
  HWND list = d->hwndItem;
  HDC dc = d->hDC;
  RECT row = d->rcItem;
  int item = static_cast<int>(d->itemID);
  FillRect(dc, &row, GetSysColorBrush(COLOR_WINDOW));
  if (images && image >= 0 && !imageOverHighlight) ImageList_Draw(images, image, dc, row.left + 2, row.top, ILD_TRANSPARENT);
  bool selected = (d->itemState & ODS_SELECTED) != 0;
  if (selected) {
    RECT inner = row;
    // The highlight stays one pixel inside the row, which leaves the edge free for the focus
    // rectangle drawn at the end.
    InflateRect(&inner, -1, -1);
    FillRect(dc, &inner, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  }
  if (images && image >= 0 && imageOverHighlight) ImageList_Draw(images, image, dc, row.left + 2, row.top, ILD_TRANSPARENT);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  int left = row.left;
  // There is no column count: the loop ends when the control has no column at this index.
  for (int column = 0;; ++column) {
    LVCOLUMNA col{};
    col.mask = LVCF_WIDTH;
    if (!SendMessageA(list, LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&col))) break;
    // Cell text beyond 99 characters is cut here, before it is fitted to the column.
    char text[100] = "";
    LVITEMA it{};
    it.iSubItem = column;
    it.pszText = text;
    it.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&it));
    int textLeft = left + (column == 0 ? shift : 0);
    int width = col.cx - (column == 0 ? shift : 0);
    // One pixel is kept free on each side. In a first column 100 wide with a shift of 20 the text
    // is fitted to 78 pixels and drawn in the cell from left + 21 to left + 100.
    std::string shown = ShortenToWidth(dc, text, width - 2);
    RECT cell{textLeft + 1, row.top, left + col.cx, row.bottom};
    DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &cell, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    left += col.cx;
  }
  SetBkMode(dc, oldMode);
  if (d->itemState & ODS_FOCUS) DrawFocusRect(dc, &row);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
}

}  // namespace

// Returns 0 without painting unless the list is in report view and the whole item is to be drawn;
// 1 means the row was painted.
int DrawListViewItem(const DRAWITEMSTRUCT* d) {
  HWND list = d->hwndItem;
  if ((GetWindowLongA(list, GWL_STYLE) & LVS_TYPEMASK) != LVS_REPORT || !(d->itemAction & ODA_DRAWENTIRE)) return 0;
  int shift = 0, image = -1;
  int firstWidth = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0));
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
  if (images) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(images, &cx, &cy);
    // The image is shown only if the first column can hold it with its margins: 16 pixels need a
    // width of 20. In a narrower column image stays -1 and shift 0, so the text gets all the room.
    if (firstWidth >= cx + 4) {
      LVITEMA it{};
      it.mask = LVIF_IMAGE;
      it.iItem = static_cast<int>(d->itemID);
      SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it));
      image = it.iImage;
      // Two pixels on either side of the image, matching the left + 2 at which PaintRow draws it.
      shift = cx + 4;
    }
  }
  PaintRow(d, images, image, shift, false);
  return 1;
}

int DrawStateListViewItem(const DRAWITEMSTRUCT* d) {
  if (!(d->itemAction & ODA_DRAWENTIRE)) return 0;
  HWND list = d->hwndItem;
  int shift = 0, image = -1;
  auto states = reinterpret_cast<HIMAGELIST>(SendMessageA(list, LVM_GETIMAGELIST, LVSIL_STATE, 0));
  if (states) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(states, &cx, &cy);
    // The state image number sits in bits 12 to 15 and counts from one: 0x2000 gives 2, which is
    // image 1 in the list. Number 0 means no image and gives -1; the shift still applies, so the
    // texts of all rows line up.
    UINT number = static_cast<UINT>(SendMessageA(list, LVM_GETITEMSTATE, d->itemID, LVIS_STATEIMAGEMASK)) >> 12;
    image = static_cast<int>(number) - 1;
    shift = cx + 4;
  }
  PaintRow(d, states, image, shift, true);
  return 1;
}

}  // namespace qvui
