// The list view's state and the geometry and painting its message handler uses
// (ctl_listview.cpp: messages, items, notifications; ctl_listview_view.cpp: layout, hit
// tests, painting).
#pragma once

#include <string>
#include <vector>

#include "ctl_base.h"

namespace qvp::ctl::lv {

struct Cell {
  std::string text;
  bool callback = false;  // LPSTR_TEXTCALLBACK: the parent supplies it (LVN_GETDISPINFO)
  int image = -1;         // a label shows image 0 unless given another; sub-items none
};

struct Item {
  std::vector<Cell> cells;  // cells[0] is the label, cells[k] sub-item k
  UINT state = 0;
  LPARAM param = 0;
  int indent = 0;
  bool placed = false;  // an explicit icon-view position (LVM_SETITEMPOSITION) until arranged
  POINT pos{0, 0};
};

struct Column {
  std::string text;
  int fmt = LVCFMT_LEFT;
  int cx = 0;
  int sub = 0;
  int image = -1;
};

struct State : ControlBase {
  std::vector<Item> items;
  std::vector<Column> cols;
  HIMAGELIST lists[3] = {nullptr, nullptr, nullptr};  // LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE
  HIMAGELIST checkList = nullptr;  // the state list made for LVS_EX_CHECKBOXES
  UINT callbackMask = 0;
  DWORD ex = 0;
  COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT, textBk = CLR_DEFAULT;
  int top = 0;      // report view: first row shown; list view: first column shown
  int scrollX = 0;  // report view: pixels scrolled to the right
  int scrollY = 0;  // icon views: pixels scrolled down
  int mark = -1;    // selection mark (start of Shift ranges)
  int ownerRowHeight = 0;  // LVS_OWNERDRAWFIXED: the parent's WM_MEASUREITEM answer
  int listColumnWidth = 0;  // list view: 0 = from the labels
  HWND header = nullptr;
  // Measures kept between layouts: the font's line height (0 = not measured) and the widest
  // label (-1 = not measured); texts and fonts changing forget them.
  mutable int fontHeight = 0;
  mutable int labelWidth = -1;

  int Count() const { return static_cast<int>(items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
};

inline State* Of(HWND h) { return StateOf<State>(h); }
inline UINT View(HWND h) { return StyleOf(h) & LVS_TYPEMASK; }

// ---- ctl_listview.cpp: item data through the parent where it supplies it ----
// The text of a cell, asking the parent for callback texts.
std::string CellText(HWND h, int item, int sub);
// The image of a cell (I_IMAGECALLBACK asks the parent).
int CellImage(HWND h, int item, int sub);
// The item's state bits, the callback-mask bits asked of the parent.
UINT ItemState(HWND h, int item);

// ---- ctl_listview_view.cpp: geometry ----
// The line height of the list's font (kept).
int LineHeight(HWND h, const State* s);
int RowHeight(HWND h, const State* s);
int HeaderHeight(HWND h, const State* s);
// The size of one item's cell in the icon, small-icon and list views.
SIZE CellSize(HWND h, const State* s);
// Items per column (list view) or per row (icon views).
int PerLine(HWND h, const State* s);
// Rows fully visible (report view), or items visible (other views).
int CountPerPage(HWND h, const State* s);
// The item's rectangle for an LVIR_ code, in client coordinates.
RECT ItemRect(HWND h, const State* s, int i, int code);
// A sub-item's rectangle (report view).
RECT SubItemRect(HWND h, const State* s, int i, int sub, int code);
// The item under a client point and what part of it (LVHT_ flags); sub-item in `sub`.
int HitTest(HWND h, const State* s, POINT p, UINT* flags, int* sub);
// Scrolls so item `i` shows; with `partial`, a partly shown item is enough.
void EnsureVisible(HWND h, State* s, int i, bool partial);
// Scrolls by pixels (report view: whole rows).
void Scroll(HWND h, State* s, int dx, int dy);
// The next item from `start` in a LVNI_ direction, or -1.
int Neighbour(HWND h, const State* s, int start, UINT direction);
// Keeps the window's scroll bars (SB_VERT, SB_HORZ) at the view's range, page and position.
void SyncScrollBars(HWND h, const State* s);
// Places or hides the header for the current view.
void Layout(HWND h, State* s);
void Paint(HWND h, State* s, HDC dc);
// A two-image state list (unchecked, checked) for LVS_EX_CHECKBOXES.
HIMAGELIST MakeCheckList();

}  // namespace qvp::ctl::lv
