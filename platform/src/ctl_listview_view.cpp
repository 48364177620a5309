// The list view's four views: where items lie (report rows under the header, icon and
// small-icon grids in rows, list columns top to bottom), hit tests, scrolling and painting.
#include <algorithm>

#include "ctl_listview.h"

namespace qvp::ctl::lv {
namespace {

// A null image list counts as 0 by 0, so layout sums treat a list that was not set as taking no
// room.
SIZE IconSize(HIMAGELIST il) {
  int cx = 0, cy = 0;
  if (il) ImageList_GetIconSize(il, &cx, &cy);
  return SIZE{cx, cy};
}

int TotalColumnWidth(const State* s) {
  int w = 0;
  // Negative widths count as zero here, in SubItemRect, in HitTest and in the grid lines, so
  // column edges agree wherever they are worked out.
  for (const Column& c : s->cols) w += std::max(0, c.cx);
  return w;
}

RECT Client(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  return r;
}

// The widest label, for the small-icon and list views' cells.
int LabelWidth(HWND h, const State* s) {
  if (s->labelWidth >= 0) return s->labelWidth;
  int w = 0;
  // The first measure reads the label of each item through CellText, which may ask the parent for
  // callback texts; after that the kept width answers until it is set back to -1.
  for (int i = 0; i < s->Count(); ++i) w = std::max(w, TextWidth(h, s->font, CellText(h, i, 0)));
  s->labelWidth = w;
  return w;
}

// The cell of item `i` in the icon, small-icon and list views, before scrolling.
POINT CellOrigin(HWND h, const State* s, int i) {
  const Item& it = s->items[static_cast<size_t>(i)];
  // An explicit position is returned as it is, still before scrolling. The list view ignores it
  // and keeps its strict column order.
  if (it.placed && View(h) != LVS_LIST) return it.pos;
  SIZE cell = CellSize(h, s);
  int per = PerLine(h, s);
  // With 4 items per line, item 9 lies in column 2, row 1 of the list view, but in column 1, row 2
  // of the icon views: the same quotient and remainder with the axes swapped.
  if (View(h) == LVS_LIST) return POINT{(i / per) * cell.cx, (i % per) * cell.cy};
  return POINT{(i % per) * cell.cx, (i / per) * cell.cy};
}

// Splits a row-like rectangle (report row, small-icon and list cells) into state icon, icon
// and label parts.
void SplitRow(const State* s, const Item& it, RECT bounds, int firstWidth, RECT* stateR, RECT* iconR, RECT* labelR) {
  SIZE st = IconSize(s->lists[LVSIL_STATE]);
  SIZE sm = IconSize(s->lists[LVSIL_SMALL]);
  // Indent is counted in small-icon widths. With 16-pixel state and small icons, indent 1, left
  // edge 0 and a first width of 100, the state icon spans 16 to 32, the icon 32 to 48 and the
  // label 48 to 100. The first width runs from the left edge of the bounds, not from the label's
  // start, and the max keeps the label from ending before it begins.
  int x = bounds.left + it.indent * sm.cx;
  *stateR = RECT{x, bounds.top, x + st.cx, bounds.bottom};
  x += st.cx;
  *iconR = RECT{x, bounds.top, x + sm.cx, bounds.bottom};
  x += sm.cx;
  *labelR = RECT{x, bounds.top, std::max(x, static_cast<int>(bounds.left) + firstWidth), bounds.bottom};
}

COLORREF Resolve(COLORREF c, int sysColor) { return c == CLR_DEFAULT ? GetSysColor(sysColor) : c; }

// One line of a cell's text, cut with "..." to fit; `top` keeps it at the top (icon labels).
void DrawText1(HDC dc, const std::string& text, RECT r, int fmt, int pad, bool top = false) {
  r.left += pad;
  r.right -= pad;
  // A cell no wider than its padding gets no text at all, not even the dots.
  if (r.right <= r.left) return;
  UINT align = (fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT ? DT_RIGHT
               : (fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? DT_CENTER
                                                              : DT_LEFT;
  // DT_NOPREFIX keeps an ampersand in the text as a plain character instead of an underline mark.
  DrawTextA(dc, text.c_str(), -1, &r,
            DT_SINGLELINE | (top ? DT_TOP : DT_VCENTER) | DT_END_ELLIPSIS | DT_NOPREFIX | align);
}

void DrawStateAndIcon(HDC dc, const State* s, HWND h, int i, UINT state, const RECT& stateR, const RECT& iconR,
                      HIMAGELIST iconList, bool selected) {
  // The state image number sits in bits 12 to 15 and counts from 1, with 0 meaning none. State
  // 0x2000 gives 2, which draws image 1 of the list: the checked box when the list is the one from
  // MakeCheckList.
  int stateImage = static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12);
  if (s->lists[LVSIL_STATE] && stateImage > 0) {
    SIZE st = IconSize(s->lists[LVSIL_STATE]);
    ImageList_Draw(s->lists[LVSIL_STATE], stateImage - 1, dc, stateR.left, (stateR.top + stateR.bottom - st.cy) / 2,
                   ILD_TRANSPARENT);
  }
  if (iconList) {
    SIZE ic = IconSize(iconList);
    int img = CellImage(h, i, 0);
    if (img >= 0) {
      // The icon is centred in its rectangle both ways, so the rectangle may be taller than the
      // icon, as it is in rows raised by a larger font.
      ImageList_Draw(iconList, img, dc, iconR.left + (iconR.right - iconR.left - ic.cx) / 2,
                     (iconR.top + iconR.bottom - ic.cy) / 2, ILD_TRANSPARENT | (selected ? ILD_SELECTED : 0));
    }
  }
}

// Hands one row to the parent to draw. The message is sent, not posted, so the structure on the
// stack and the device context are still valid while the parent uses them. Selection is reported
// whether or not the list has the focus; focus is reported only when it has.
void PaintOwnerRow(HWND h, const State* s, HDC dc, int i, RECT bounds, UINT state) {
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_LISTVIEW;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
  dis.itemID = static_cast<UINT>(i);
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = ((state & LVIS_SELECTED) ? ODS_SELECTED : 0) | (s->focused && (state & LVIS_FOCUSED) ? ODS_FOCUS : 0) |
                  (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
  dis.hwndItem = h;
  dis.hDC = dc;
  dis.rcItem = bounds;
  dis.itemData = static_cast<ULONG_PTR>(s->items[static_cast<size_t>(i)].param);
  SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

void PaintReport(HWND h, State* s, HDC dc, const RECT& client) {
  int rowH = RowHeight(h, s);
  int headerH = HeaderHeight(h, s);
  bool owner = StyleOf(h) & LVS_OWNERDRAWFIXED;
  // Without the focus the selection is hidden unless LVS_SHOWSELALWAYS is set; then it shows in
  // the button-face colour with normal text.
  bool showSel = s->focused || (StyleOf(h) & LVS_SHOWSELALWAYS);
  for (int i = std::max(0, s->top); i < s->Count(); ++i) {
    RECT bounds = ItemRect(h, s, i, LVIR_BOUNDS);
    // Rows go down in item order, so the first one that starts below the client area ends the
    // loop.
    if (bounds.top >= client.bottom) break;
    UINT state = ItemState(h, i);
    if (owner) {
      PaintOwnerRow(h, s, dc, i, bounds, state);
      // The parent draws the whole row, so the selection fill, the cells and the focus rectangle
      // below are skipped. Grid lines are still drawn afterwards.
      continue;
    }
    bool sel = (state & LVIS_SELECTED) && showSel;
    RECT selR = ItemRect(h, s, i, LVIR_SELECTBOUNDS);
    // The fill has to come before the cells, or it would cover their icons and text.
    if (sel) FillRect(dc, &selR, GetSysColorBrush(s->focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    for (size_t c = 0; c < s->cols.size(); ++c) {
      // The rectangle goes by the column's position c, while text and image go by the sub-item
      // number stored in the column. The two may differ, so they must not be swapped.
      RECT cell = SubItemRect(h, s, i, static_cast<int>(c), LVIR_BOUNDS);
      int sub = s->cols[c].sub;
      bool inSel = sel && ((s->ex & LVS_EX_FULLROWSELECT) || c == 0);
      SetTextColor(dc, inSel && s->focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : Resolve(s->text, COLOR_WINDOWTEXT));
      if (c == 0) {
        RECT stR, icR, lbR;
        SplitRow(s, s->items[static_cast<size_t>(i)], cell, s->cols[0].cx, &stR, &icR, &lbR);
        DrawStateAndIcon(dc, s, h, i, state, stR, icR, s->lists[LVSIL_SMALL], sel);
        // The first column is drawn left-aligned whatever its format says; the other columns use
        // their own alignment.
        DrawText1(dc, CellText(h, i, sub), lbR, LVCFMT_LEFT, 2);
      } else {
        if ((s->ex & LVS_EX_SUBITEMIMAGES) && s->lists[LVSIL_SMALL]) {
          int img = CellImage(h, i, sub);
          SIZE sm = IconSize(s->lists[LVSIL_SMALL]);
          if (img >= 0) ImageList_Draw(s->lists[LVSIL_SMALL], img, dc, cell.left + 2, (cell.top + cell.bottom - sm.cy) / 2, ILD_TRANSPARENT);
          // The text moves right only if an image was drawn. A 16-pixel image shifts it by 18, and
          // a sub-item without an image keeps its text at the cell's normal edge.
          if (img >= 0) cell.left += sm.cx + 2;
        }
        DrawText1(dc, CellText(h, i, sub), cell, s->cols[c].fmt, 6);
      }
    }
    // The focus rectangle goes on last, so that the cells do not paint over it.
    if (s->focused && (state & LVIS_FOCUSED)) DrawFocusRect(dc, &selR);
  }
  if (s->ex & LVS_EX_GRIDLINES) {
    HBRUSH line = GetSysColorBrush(COLOR_BTNFACE);
    int x = -s->scrollX;
    for (const Column& c : s->cols) {
      x += std::max(0, c.cx);
      // The line takes the last pixel inside the column, so a column ending at x 100 has its line
      // at 99.
      RECT v{x - 1, headerH, x, client.bottom};
      FillRect(dc, &v, line);
    }
    // Lines sit on the bottom pixel of each row: with a header of 20 and rows of 17 they fall at y
    // 36, 53, 70 and on. They continue past the last item down to the bottom of the client area.
    for (int y = headerH + rowH - 1; y < client.bottom; y += rowH) {
      RECT hl{client.left, y, client.right, y + 1};
      FillRect(dc, &hl, line);
    }
  }
}

void PaintCells(HWND h, State* s, HDC dc, const RECT& client) {
  bool icon = View(h) == LVS_ICON;
  bool showSel = s->focused || (StyleOf(h) & LVS_SHOWSELALWAYS);
  for (int i = 0; i < s->Count(); ++i) {
    RECT bounds = ItemRect(h, s, i, LVIR_BOUNDS);
    RECT visible;
    // Items with an explicit position can lie anywhere, so an item outside the client area is
    // skipped but does not end the loop, as it does in the report view.
    if (!IntersectRect(&visible, &bounds, &client)) continue;
    UINT state = ItemState(h, i);
    bool sel = (state & LVIS_SELECTED) && showSel;
    RECT iconR = ItemRect(h, s, i, LVIR_ICON);
    RECT labelR = ItemRect(h, s, i, LVIR_LABEL);
    if (icon) {
      // In the icon view the state icon stands directly left of the large icon, sharing its top
      // and bottom.
      RECT stR{iconR.left - IconSize(s->lists[LVSIL_STATE]).cx, iconR.top, iconR.left, iconR.bottom};
      DrawStateAndIcon(dc, s, h, i, state, stR, iconR, s->lists[LVSIL_NORMAL], sel);
    } else {
      RECT stR, icR, lbR;
      // A first width of 0 leaves the label part empty, which does no harm because the label's
      // rectangle comes from ItemRect above.
      SplitRow(s, s->items[static_cast<size_t>(i)], bounds, 0, &stR, &icR, &lbR);
      DrawStateAndIcon(dc, s, h, i, state, stR, icR, s->lists[LVSIL_SMALL], sel);
    }
    // Here the selection fills the label alone; the icon shows it through the ILD_SELECTED blend
    // instead.
    if (sel) FillRect(dc, &labelR, GetSysColorBrush(s->focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    SetTextColor(dc, sel && s->focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : Resolve(s->text, COLOR_WINDOWTEXT));
    DrawText1(dc, CellText(h, i, 0), labelR, icon ? LVCFMT_CENTER : LVCFMT_LEFT, 2, icon);
    if (s->focused && (state & LVIS_FOCUSED)) DrawFocusRect(dc, &labelR);
  }
}

}  // namespace

int LineHeight(HWND h, const State* s) {
  // The height is measured on first use and kept even through a const state. Whoever changes the
  // font must set it back to 0, or rows keep their old height.
  if (s->fontHeight <= 0) s->fontHeight = FontHeight(h, s->font);
  return s->fontHeight;
}

int RowHeight(HWND h, const State* s) {
  // The parent's measured height counts in the report view alone and overrides the font and icon
  // heights.
  if (s->ownerRowHeight > 0 && View(h) == LVS_REPORT) return s->ownerRowHeight;
  int rh = LineHeight(h, s) + 3;
  // The tallest of text and icons wins. A line height of 13 gives 16, then a 16-pixel small icon
  // raises the row to 17.
  rh = std::max(rh, static_cast<int>(IconSize(s->lists[LVSIL_SMALL]).cy) + 1);
  rh = std::max(rh, static_cast<int>(IconSize(s->lists[LVSIL_STATE]).cy) + 1);
  return rh;
}

int HeaderHeight(HWND h, const State* s) {
  // A hidden header takes no room. IsWindowVisible also looks at the parent windows, so the height
  // is 0 while the list itself is hidden.
  if (View(h) != LVS_REPORT || !s->header || !IsWindowVisible(s->header)) return 0;
  RECT r;
  GetWindowRect(s->header, &r);
  return r.bottom - r.top;
}

SIZE CellSize(HWND h, const State* s) {
  int fh = LineHeight(h, s);
  if (View(h) == LVS_ICON) {
    SIZE big = IconSize(s->lists[LVSIL_NORMAL]);
    int icx = big.cx ? big.cx : 32, icy = big.cy ? big.cy : 32;
    // Room for the icon, two text lines and margins, at least 76 wide. A 32-pixel icon with a line
    // height of 13 gives a cell of 76 by 68.
    return SIZE{std::max(icx + 12, 76), icy + 2 * fh + 10};
  }
  int iconW = IconSize(s->lists[LVSIL_STATE]).cx + IconSize(s->lists[LVSIL_SMALL]).cx;
  // A column width set explicitly is used as it is, which also avoids measuring the labels.
  if (View(h) == LVS_LIST && s->listColumnWidth > 0) return SIZE{s->listColumnWidth, RowHeight(h, s)};
  // One very long label must not stretch all the cells, so the width is capped at 300 in the list
  // view and 200 otherwise; longer labels are cut with dots when drawn.
  int label = std::min(View(h) == LVS_LIST ? 300 : 200, LabelWidth(h, s));
  return SIZE{iconW + label + 12, RowHeight(h, s)};
}

int PerLine(HWND h, const State* s) {
  RECT c = Client(h);
  SIZE cell = CellSize(h, s);
  // Only whole cells count: 200 pixels of height with rows of 17 give 11 per column. The result is
  // at least 1 even in an empty client area, because callers divide by it.
  if (View(h) == LVS_LIST) return std::max(1, static_cast<int>(c.bottom) / std::max(1, static_cast<int>(cell.cy)));
  return std::max(1, static_cast<int>(c.right) / std::max(1, static_cast<int>(cell.cx)));
}

int CountPerPage(HWND h, const State* s) {
  RECT c = Client(h);
  switch (View(h)) {
    case LVS_REPORT:
      // This can be 0 when the header leaves less than one row of space; EnsureVisible raises it
      // to 1 for itself.
      return std::max(0, (static_cast<int>(c.bottom) - HeaderHeight(h, s)) / std::max(1, RowHeight(h, s)));
    case LVS_LIST: {
      SIZE cell = CellSize(h, s);
      return PerLine(h, s) * std::max(1, static_cast<int>(c.right) / std::max(1, static_cast<int>(cell.cx)));
    }
    default:
      return s->Count();
  }
}

// The index must be valid, as it is not checked here. Items scrolled out of view still get a
// rectangle, which then lies outside the client area.
RECT ItemRect(HWND h, const State* s, int i, int code) {
  const Item& it = s->items[static_cast<size_t>(i)];
  if (View(h) == LVS_REPORT) {
    int rowH = RowHeight(h, s);
    // With a header of 20, rows of 17 and row 5 at the top, item 7 starts at 20 + 2 * 17 = 54.
    int top = HeaderHeight(h, s) + (i - s->top) * rowH;
    int left = -s->scrollX;
    RECT bounds{left, top, left + TotalColumnWidth(s), top + rowH};
    if (code == LVIR_BOUNDS) return bounds;
    RECT stR, icR, lbR;
    SplitRow(s, it, bounds, s->cols.empty() ? 0 : s->cols[0].cx, &stR, &icR, &lbR);
    if (code == LVIR_ICON) return icR;
    if (code == LVIR_LABEL) return lbR;
    // The selection starts at the icon, so the state icon stays out of it. It ends at the last
    // column for full-row or owner-drawn lists, otherwise at the end of the first column.
    if (s->ex & LVS_EX_FULLROWSELECT || (StyleOf(h) & LVS_OWNERDRAWFIXED)) return RECT{icR.left, top, bounds.right, top + rowH};
    return RECT{icR.left, top, lbR.right, top + rowH};
  }
  SIZE cell = CellSize(h, s);
  POINT o = CellOrigin(h, s, i);
  // The list view scrolls in whole columns, so its offset is the first column shown times the cell
  // width. The icon views keep pixel offsets.
  int x = o.x - (View(h) == LVS_LIST ? s->top * cell.cx : s->scrollX);
  int y = o.y - (View(h) == LVS_LIST ? 0 : s->scrollY);
  RECT bounds{x, y, x + cell.cx, y + cell.cy};
  if (code == LVIR_BOUNDS) return bounds;
  if (View(h) == LVS_ICON) {
    SIZE big = IconSize(s->lists[LVSIL_NORMAL]);
    int icx = big.cx ? big.cx : 32, icy = big.cy ? big.cy : 32;
    RECT icR{x + (cell.cx - icx) / 2, y + 2, x + (cell.cx + icx) / 2, y + 2 + icy};
    int lineH = LineHeight(h, s) + 4;
    // The label is one line high plus 4 pixels, and is cut off at the bottom of the cell.
    RECT lbR{x, icR.bottom + 2, x + cell.cx, std::min(static_cast<int>(y + cell.cy), static_cast<int>(icR.bottom) + 2 + lineH)};
    if (code == LVIR_ICON) return icR;
    if (code == LVIR_LABEL) return lbR;
    return RECT{x, y, x + cell.cx, y + cell.cy};
  }
  RECT stR, icR, lbR;
  SplitRow(s, it, bounds, cell.cx, &stR, &icR, &lbR);
  // A deep indent can push the label's start past the cell's right edge, and SplitRow then moves
  // the right side along with it. Setting it back keeps the label from running into the next cell.
  lbR.right = bounds.right;
  if (code == LVIR_ICON) return icR;
  if (code == LVIR_LABEL) return lbR;
  return RECT{icR.left, y, lbR.right, y + cell.cy};
}

RECT SubItemRect(HWND h, const State* s, int i, int sub, int code) {
  RECT bounds = ItemRect(h, s, i, LVIR_BOUNDS);
  if (sub <= 0 || View(h) != LVS_REPORT) {
    // For sub-item 0 the bounds mean the first column, not the whole row that ItemRect returns.
    if (sub == 0 && code == LVIR_BOUNDS && !s->cols.empty()) bounds.right = bounds.left + s->cols[0].cx;
    return sub == 0 && code != LVIR_BOUNDS ? ItemRect(h, s, i, code) : bounds;
  }
  // The sub-item is taken as a column position. With widths 100, 60 and 40 and 10 pixels scrolled,
  // column 2 spans 150 to 190. A position past the last column gives an empty rectangle at the
  // right end, and the LVIR_ code makes no difference here.
  int x = bounds.left;
  for (int c = 0; c < sub && c < static_cast<int>(s->cols.size()); ++c) x += std::max(0, s->cols[static_cast<size_t>(c)].cx);
  int w = sub < static_cast<int>(s->cols.size()) ? std::max(0, s->cols[static_cast<size_t>(sub)].cx) : 0;
  return RECT{x, bounds.top, x + w, bounds.bottom};
}

int HitTest(HWND h, const State* s, POINT p, UINT* flags, int* sub) {
  RECT c = Client(h);
  *flags = 0;
  if (sub) *sub = 0;
  // Outside the client area the flags can combine: a point beyond a corner gets one vertical and
  // one horizontal flag, and no item is looked for.
  if (p.y < c.top) *flags |= LVHT_ABOVE;
  if (p.y >= c.bottom) *flags |= LVHT_BELOW;
  if (p.x < c.left) *flags |= LVHT_TOLEFT;
  if (p.x >= c.right) *flags |= LVHT_TORIGHT;
  if (*flags) return -1;
  int found = -1;
  if (View(h) == LVS_REPORT) {
    int headerH = HeaderHeight(h, s);
    if (p.y >= headerH) {
      // This inverts the row formula in ItemRect: with a header of 20, rows of 17 and row 5 at the
      // top, y 60 gives 5 + 40 / 17 = 7.
      int i = s->top + (p.y - headerH) / std::max(1, RowHeight(h, s));
      RECT b = s->Valid(i) ? ItemRect(h, s, i, LVIR_BOUNDS) : RECT{};
      // A point to the right of the last column hits no item, even level with a row.
      if (s->Valid(i) && p.x >= b.left && p.x < b.right) found = i;
    }
  } else {
    // Items are painted in rising order, so where placed ones overlap the later item is on top.
    // Searching backwards finds the one the user sees.
    for (int i = s->Count() - 1; i >= 0 && found < 0; --i) {
      RECT b = ItemRect(h, s, i, LVIR_BOUNDS);
      if (PtInRect(&b, p)) found = i;
    }
  }
  if (found < 0) {
    *flags = LVHT_NOWHERE;
    return -1;
  }
  RECT stR, icR, lbR;
  RECT bounds = ItemRect(h, s, found, LVIR_BOUNDS);
  SplitRow(s, s->items[static_cast<size_t>(found)], bounds, 0, &stR, &icR, &lbR);
  RECT iconHit = ItemRect(h, s, found, LVIR_ICON);
  if (View(h) != LVS_ICON && s->lists[LVSIL_STATE] && PtInRect(&stR, p)) {
    *flags = LVHT_ONITEMSTATEICON;
  } else if (PtInRect(&iconHit, p)) {
    *flags = LVHT_ONITEMICON;
  } else {
    *flags = LVHT_ONITEMLABEL;
  }
  if (sub && View(h) == LVS_REPORT) {
    int x = bounds.left;
    for (size_t k = 0; k < s->cols.size(); ++k) {
      int w = std::max(0, s->cols[k].cx);
      // The caller gets the column's position, not the sub-item number stored in the column.
      // Zero-width columns can never match.
      if (p.x >= x && p.x < x + w) *sub = static_cast<int>(k);
      x += w;
    }
  }
  return found;
}

void EnsureVisible(HWND h, State* s, int i, bool partial) {
  if (!s->Valid(i)) return;
  RECT c = Client(h);
  switch (View(h)) {
    case LVS_REPORT: {
      int per = std::max(1, CountPerPage(h, s));
      // The row just after the last full one may already be partly in view. With row 5 at the top
      // and 10 full rows, that is item 15; if it starts above the client's bottom edge, nothing
      // needs to move.
      if (partial && i == s->top + per) {
        RECT b = ItemRect(h, s, i, LVIR_BOUNDS);
        if (b.top < c.bottom) break;
      }
      if (i < s->top) s->top = i;
      // Scrolling down goes just far enough to make the item the last full row: item 20 with 10
      // rows per page puts row 11 at the top.
      if (i >= s->top + per) s->top = i - per + 1;
      break;
    }
    case LVS_LIST: {
      int col = i / PerLine(h, s);
      int shown = std::max(1, static_cast<int>(c.right) / std::max(1, static_cast<int>(CellSize(h, s).cx)));
      if (col < s->top) s->top = col;
      if (col >= s->top + shown) s->top = col - shown + 1;
      break;
    }
    default: {
      POINT o = CellOrigin(h, s, i);
      SIZE cell = CellSize(h, s);
      if (o.y < s->scrollY) s->scrollY = o.y;
      // A cell spanning 300 to 368 in a client area 200 high moves the offset to 168, so its
      // bottom edge lines up with the window's.
      if (o.y + cell.cy > s->scrollY + c.bottom) s->scrollY = std::max(0, static_cast<int>(o.y + cell.cy - c.bottom));
      break;
    }
  }
  InvalidateRect(h, nullptr, TRUE);
  SyncScrollBars(h, s);
}

void Scroll(HWND h, State* s, int dx, int dy) {
  if (View(h) == LVS_REPORT) {
    int rowH = std::max(1, RowHeight(h, s));
    int rows = dy / rowH;
    // Division drops the remainder, so a movement smaller than a row would do nothing. With rows
    // of 17, 40 pixels move two rows and 5 pixels still move one.
    if (rows == 0 && dy != 0) rows = dy > 0 ? 1 : -1;
    // The last page stays full: 100 items with 12 per page allow row 88 at the top at most.
    int maxTop = std::max(0, s->Count() - CountPerPage(h, s));
    s->top = std::clamp(s->top + rows, 0, maxTop);
    s->scrollX = std::max(0, s->scrollX + dx);
    // The header is a separate window and must be moved along, or its columns would no longer
    // stand over the cells.
    Layout(h, s);
  } else if (View(h) == LVS_LIST) {
    int cw = std::max(1, static_cast<int>(CellSize(h, s).cx));
    int cols = dx / cw;
    if (cols == 0 && dx != 0) cols = dx > 0 ? 1 : -1;
    // With 25 items and 10 per column the last column is 2, and that one may become the leftmost.
    int lastCol = s->Count() ? (s->Count() - 1) / PerLine(h, s) : 0;
    s->top = std::clamp(s->top + cols, 0, lastCol);
  } else {
    s->scrollX = std::max(0, s->scrollX + dx);
    s->scrollY = std::max(0, s->scrollY + dy);
  }
  InvalidateRect(h, nullptr, TRUE);
  SyncScrollBars(h, s);
}

int Neighbour(HWND h, const State* s, int start, UINT direction) {
  int step = 0;
  int per = PerLine(h, s);
  switch (View(h)) {
    case LVS_REPORT:
      // Directions are compared whole, so a value with several direction bits set matches none and
      // gives -1.
      step = direction == LVNI_BELOW ? 1 : direction == LVNI_ABOVE ? -1 : 0;
      break;
    case LVS_LIST:
      step = direction == LVNI_BELOW ? 1 : direction == LVNI_ABOVE ? -1 : direction == LVNI_TORIGHT ? per
             : direction == LVNI_TOLEFT ? -per : 0;
      break;
    default:
      step = direction == LVNI_TORIGHT ? 1 : direction == LVNI_TOLEFT ? -1 : direction == LVNI_BELOW ? per
             : direction == LVNI_ABOVE ? -per : 0;
      break;
  }
  int next = start + step;
  // There is no wrapping around: a step past either end gives -1. In the icon views with 4 per
  // row, below item 5 is item 9.
  return step != 0 && s->Valid(next) ? next : -1;
}

namespace {

// Sets both scroll bars' values for the present client area; which of them the view needs.
std::pair<bool, bool> SetScrollValues(HWND h, const State* s) {
  RECT c = Client(h);
  bool need[2] = {false, false};  // SB_HORZ, SB_VERT
  auto set = [&](int bar, int max, int page, int pos) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = std::max(0, max);
    si.nPage = static_cast<UINT>(std::max(0, page));
    si.nPos = pos;
    SetScrollInfo(h, bar, &si, FALSE);
    // The maximum is the last position, so the content's length is one more. 100 rows with 12 per
    // page need a bar, 12 rows do not, and a maximum of -1 stands for no content.
    need[bar == SB_HORZ ? 0 : 1] = max >= 0 && max + 1 > std::max(0, page);
  };
  switch (View(h)) {
    case LVS_REPORT:
      set(SB_VERT, s->Count() - 1, CountPerPage(h, s), s->top);
      set(SB_HORZ, TotalColumnWidth(s) - 1, c.right, s->scrollX);
      break;
    case LVS_LIST: {
      int cw = std::max(1, static_cast<int>(CellSize(h, s).cx));
      int columns = s->Count() ? (s->Count() - 1) / PerLine(h, s) + 1 : 0;
      set(SB_VERT, 0, 0, 0);
      set(SB_HORZ, columns - 1, static_cast<int>(c.right) / cw, s->top);
      break;
    }
    default: {
      RECT all{0, 0, 0, 0};
      // The extent covers each cell, not just the last one, because an explicitly placed item can
      // reach further than the grid does.
      for (int i = 0; i < s->Count(); ++i) {
        POINT o = CellOrigin(h, s, i);
        SIZE cell = CellSize(h, s);
        all.right = std::max(all.right, static_cast<LONG>(o.x + cell.cx));
        all.bottom = std::max(all.bottom, static_cast<LONG>(o.y + cell.cy));
      }
      set(SB_VERT, all.bottom - 1, c.bottom, s->scrollY);
      set(SB_HORZ, all.right - 1, c.right, s->scrollX);
      break;
    }
  }
  return {need[0], need[1]};
}

}  // namespace

void SyncScrollBars(HWND h, const State* s) {
  // Showing or hiding a bar changes the client area, which may change what the other bar
  // needs; the style change relays the view out, which comes back here.
  static thread_local bool busy = false;
  // A nested call only refreshes the values and leaves the styles to the outer loop, which
  // measures again on its next pass.
  if (busy) {
    SetScrollValues(h, s);
    return;
  }
  busy = true;
  // One bar's appearance can make the other necessary, so the check repeats until the style stays
  // the same. The limit of three passes stops bars that would keep switching each other on and
  // off.
  for (int pass = 0; pass < 3; ++pass) {
    auto [horz, vert] = SetScrollValues(h, s);
    if (StyleOf(h) & LVS_NOSCROLL) horz = vert = false;
    const DWORD style = StyleOf(h);
    DWORD wanted = (style & ~(WS_HSCROLL | WS_VSCROLL)) | (horz ? WS_HSCROLL : 0) | (vert ? WS_VSCROLL : 0);
    if (wanted == style) break;
    SetWindowLongPtrA(h, GWL_STYLE, static_cast<LONG_PTR>(wanted));
    // A changed style bit alone does not resize the client area; SWP_FRAMECHANGED makes Windows
    // work out the frame again.
    SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  busy = false;
}

void Layout(HWND h, State* s) {
  if (!s->header) return;
  bool show = View(h) == LVS_REPORT && !(StyleOf(h) & LVS_NOCOLUMNHEADER);
  if (!show) {
    if (IsWindowVisible(s->header)) ShowWindow(s->header, SW_HIDE);
    return;
  }
  RECT rc = Client(h);
  WINDOWPOS wp{};
  HDLAYOUT lay{&rc, &wp};
  // The header fills in the window position from the rectangle it is given, so its height follows
  // its own font and style.
  SendMessageA(s->header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&lay));
  // The header moves left by the scrolled amount and grows by the same amount, so its right edge
  // stays put: in a client area 200 wide, scrolled by 30, it runs from -30 with a width of 230.
  SetWindowPos(s->header, nullptr, wp.x - s->scrollX, wp.y, wp.cx + s->scrollX, wp.cy,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void Paint(HWND h, State* s, HDC dc) {
  RECT c = Client(h);
  COLORREF bk = s->bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->bk;
  // CLR_NONE leaves whatever is already in the device context showing behind the items.
  if (bk != CLR_NONE) {
    HBRUSH b = CreateSolidBrush(bk);
    FillRect(dc, &c, b);
    DeleteObject(b);
  }
  HGDIOBJ old = UseFont(dc, s->font);
  if (View(h) == LVS_REPORT) {
    PaintReport(h, s, dc, c);
  } else {
    PaintCells(h, s, dc, c);
  }
  // The previous font goes back in, so the caller's device context does not keep hold of the
  // list's font.
  SelectObject(dc, old);
}

HIMAGELIST MakeCheckList() {
  constexpr int kSize = 16;
  // Pixels of exactly this colour become transparent in the image list, so neither the box nor the
  // tick may use it.
  const COLORREF key = RGB(255, 0, 255);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // The bitmap is made to match the screen, because a new memory context holds a monochrome bitmap
  // and would yield a monochrome result.
  HBITMAP bm = CreateCompatibleBitmap(screen, 2 * kSize, kSize);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBm = SelectObject(mem, bm);
  HBRUSH keyBrush = CreateSolidBrush(key);
  RECT all{0, 0, 2 * kSize, kSize};
  FillRect(mem, &all, keyBrush);
  DeleteObject(keyBrush);
  for (int k = 0; k < 2; ++k) {
    // The box is 13 pixels square, from 2 to 15 in the first image and from 18 to 31 in the
    // second.
    RECT box{k * kSize + 2, 2, k * kSize + 15, 15};
    FillRect(mem, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FrameRect(mem, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (k == 1) {
      // A tick in two strokes, two pixels thick.
      for (int d = 0; d < 2; ++d) {
        MoveToEx(mem, kSize + 4, 7 + d, nullptr);
        LineTo(mem, kSize + 6, 9 + d);
        LineTo(mem, kSize + 12, 3 + d);
      }
    }
  }
  // The bitmap must be out of the memory context before the image list reads it and before it is
  // deleted.
  SelectObject(mem, oldBm);
  DeleteDC(mem);
  HIMAGELIST il = ImageList_Create(kSize, kSize, ILC_COLOR32 | ILC_MASK, 2, 0);
  ImageList_AddMasked(il, bm, key);
  // The image list holds its own copy of the pixels, so the bitmap can go. The list itself is left
  // for the caller to destroy.
  DeleteObject(bm);
  return il;
}

}  // namespace qvp::ctl::lv
