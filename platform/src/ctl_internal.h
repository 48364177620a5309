// Shared pieces of the standard controls: per-window state, parent notifications, painting
// helpers and the item list that list boxes and combo boxes share.
#pragma once

#include <string>
#include <vector>

#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/gdi.h"

// The window property with which a control that is drawn taller than it takes clicks (a
// drop-down combo box, whose window holds its dropped list) tells hit testing its clickable
// height from the top; the display backend honours it.
#define QV_HIT_HEIGHT_PROP "QvHitHeight"

namespace qvp::ctl {

// The control's state object lives behind the first pointer of the window extra bytes.
template <class T>
T* StateOf(HWND h) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(h, 0));
}
template <class T>
void SetState(HWND h, T* s) {
  SetWindowLongPtrA(h, 0, reinterpret_cast<LONG_PTR>(s));
}

// Registers a control class whose extra bytes hold one state pointer.
void RegisterControl(const char* name, WNDPROC proc, UINT classStyle);

// WM_COMMAND with `code` to the control's parent.
void Notify(HWND ctl, int code);
UINT StyleOf(HWND h);
// Copies `text` into a WM_GETTEXT-style buffer of `cap` bytes; returns the bytes copied.
LRESULT CopyOut(const std::string& text, WPARAM cap, LPARAM buf);
// Selects the control's font (or the default GUI font) and transparent text; returns the old font.
HGDIOBJ UseFont(HDC dc, HFONT font);
// Draws a 3-D frame, raised or sunken, inside `r` and shrinks `r` past it.
void Frame3D(HDC dc, RECT& r, bool sunken);

// Hit-test codes of a window's scroll bars.
#ifndef HTHSCROLL
#define HTHSCROLL 6
#define HTVSCROLL 7
#endif

// The standard scroll bars of a window with WS_HSCROLL or WS_VSCROLL, drawn in its non-client
// area beside `client` (window coordinates) from the values SetScrollInfo keeps.
void PaintWindowScrollBars(HWND h, HDC dc, const RECT& client);
// The scroll request (SB_LINEUP, SB_PAGEUP, SB_PAGEDOWN, SB_LINEDOWN) of a click at `at` (window
// coordinates) on bar `bar` (SB_HORZ or SB_VERT) beside `client`, or -1 (the thumb, or outside).
int WindowScrollBarRequest(HWND h, int bar, const RECT& client, POINT at);

// Answers WM_PAINT: runs `paint(dc)` between BeginPaint and EndPaint when there is a DC.
template <class F>
LRESULT PaintWith(HWND h, F&& paint) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (dc) paint(dc);
  EndPaint(h, &ps);
  return 0;
}

// WM_NOTIFY to the control's parent: fills `hdr` with the control, its id and `code` and
// returns the parent's answer (0 without a parent).
LRESULT SendNotify(HWND ctl, UINT code, NMHDR* hdr);
// The text width of `text` in the control's font (or the default GUI font).
int TextWidth(HWND h, HFONT font, const std::string& text);
// The line height of the control's font (or the default GUI font).
int FontHeight(HWND h, HFONT font);

// The common controls' classes (ctl_header, ctl_listview, ctl_tab, ctl_updown).
void RegisterHeader();
void RegisterListView();
void RegisterTab();
void RegisterUpDown();

struct ListItem {
  std::string text;
  ULONG_PTR data = 0;
  bool sel = false;
};

// The items, current selection and multi-selection of a list box or a combo box's list.
struct ListModel {
  std::vector<ListItem> items;
  int cur = -1;    // single selection, or the caret of a multi-selection list
  int top = 0;     // first visible item
  int itemHeight = 16;
  bool sorted = false;
  bool multi = false;
  bool hasStrings = true;

  int Count() const { return static_cast<int>(items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  bool Selected(int i) const { return multi ? items[i].sel : i == cur; }
  // Adds at the sorted place (after equal texts, lstrcmpiA) or at the end.
  int Add(LPARAM value);
  // Inserts before `at`; -1 appends. LB_ERR for a position past the end.
  int Insert(int at, LPARAM value);
  // Deletes an item; the remaining count, or LB_ERR.
  int Delete(int at);
  // First item after `start` (wrapping; -1 from the top) whose text starts with `text`
  // (or equals it when `exact`), ignoring case; LB_ERR when none.
  int Find(int start, LPARAM value, bool exact) const;
  // Answers the LB_ list messages the model alone can; `handled` false for others.
  LRESULT Handle(UINT msg, WPARAM w, LPARAM l, bool& handled);
};

// Paints the items of `m` into `r`, or asks the owner to (WM_DRAWITEM with `ctlType`).
void PaintItems(HWND h, HDC dc, const ListModel& m, RECT r, bool ownerDraw, UINT ctlType, bool focused);
// Asks the parent for the item height of an owner-drawn fixed list (WM_MEASUREITEM).
int MeasureItems(HWND h, UINT ctlType);

// Class procedures (one per file) and the registration of their classes.
void RegisterButton();
void RegisterStatic();
void RegisterEdit();
void RegisterListBox();
void RegisterComboBox();
void RegisterScrollBar();
void RegisterTreeView();

// A list box message that only reads: nothing to repaint after it.
inline bool IsListQuery(UINT lb) {
  switch (lb) {
    case LB_GETSEL:
    case LB_GETCURSEL:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_GETCOUNT:
    case LB_GETTOPINDEX:
    case LB_FINDSTRING:
    case LB_GETSELCOUNT:
    case LB_GETSELITEMS:
    case LB_GETITEMRECT:
    case LB_GETITEMDATA:
    case LB_GETCARETINDEX:
    case LB_GETITEMHEIGHT:
    case LB_FINDSTRINGEXACT:
      return true;
    default:
      return false;
  }
}

}  // namespace qvp::ctl
