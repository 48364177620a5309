// SysTabControl32: a row (or rows, TCS_MULTILINE) of tabs over a display area. A user's choice
// asks the parent first (TCN_SELCHANGING, refused by a non-zero answer) and then tells it
// (TCN_SELCHANGE); TCM_SETCURSEL changes the selection silently.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ctl_base.h"

namespace qvp::ctl {
namespace {

// One tab as the parent described it: a negative image draws no icon, and param goes back to the
// parent as its own value, including as itemData when the parent draws the tabs.
struct TabItem {
  std::string text;
  int image = -1;
  LPARAM param = 0;
  DWORD state = 0;
};

struct Tab : ControlBase {
  std::vector<TabItem> items;
  // Index of the selected tab, or -1 when none is selected. Code that inserts or deletes tabs must
  // shift it so that it keeps naming the same tab.
  int cur = -1;
  // Follows cur on a selection; under TCS_BUTTONS, TCM_SETCURFOCUS can move it away from cur.
  int focus = -1;
  HIMAGELIST images = nullptr;
  SIZE itemSize{0, 0};  // TCM_SETITEMSIZE: fixed width (TCS_FIXEDWIDTH, owner-drawn) and height
  SIZE padding{6, 3};
  // Negative means the default minimum, worked out from the padding: 2 * 6 + 12 = 24 pixels with
  // the initial padding.
  int minWidth = -1;
  bool pressed = false;  // a press on a tab waits for its release

  int Count() const { return static_cast<int>(items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
};

constexpr int kFrame = 4;  // the display area's border inside the panel

// A height set by TCM_SETITEMSIZE wins. Otherwise the taller of font and icon decides: a 13-pixel
// font without images and with padding 3 gives 13 + 6 + 2 = 21.
int RowHeight(HWND h, const Tab* s) {
  if (s->itemSize.cy > 0) return s->itemSize.cy;
  int img = 0, dummy = 0;
  if (s->images) ImageList_GetIconSize(s->images, &dummy, &img);
  return std::max(FontHeight(h, s->font), img) + 2 * s->padding.cy + 2;
}

// The set width counts only for fixed-width or owner-drawn tabs. Otherwise text 30 wide, padding 6
// and a 16-pixel icon give 30 + 12 + 19 = 61, raised to the minimum width if smaller.
int TabWidth(HWND h, const Tab* s, const TabItem& it) {
  if (s->itemSize.cx > 0 && (StyleOf(h) & (TCS_FIXEDWIDTH | TCS_OWNERDRAWFIXED))) return s->itemSize.cx;
  int w = TextWidth(h, s->font, it.text) + 2 * s->padding.cx;
  if (s->images && it.image >= 0) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(s->images, &cx, &cy);
    w += cx + 3;
  }
  int minW = s->minWidth >= 0 ? s->minWidth : 2 * s->padding.cx + 12;
  return std::max(w, minW);
}

// Every tab's rectangle in client coordinates and the number of rows.
std::vector<RECT> Layout(HWND h, const Tab* s, int* rows) {
  // Works in two passes: the first gives each tab its x range and a logical row, the second turns
  // rows into y positions, which needs the final row count and the selected tab's row.
  RECT client;
  GetClientRect(h, &client);
  int rowH = RowHeight(h, s);
  bool multi = StyleOf(h) & TCS_MULTILINE;
  std::vector<RECT> out;
  std::vector<int> rowOf;
  int x = 2, row = 0;
  for (const TabItem& it : s->items) {
    int w = TabWidth(h, s, it);
    // The x > 2 test lets a tab wider than the control stay first on its row instead of leaving an
    // empty row before it. With a client width of 100 and three tabs of 40, the third would end at
    // 122, past 98, so it starts row 1.
    if (multi && x > 2 && x + w > client.right - 2) {
      x = 2;
      ++row;
    }
    out.push_back(RECT{x, 0, x + w, 0});
    rowOf.push_back(row);
    x += w;
  }
  int n = s->items.empty() ? 1 : row + 1;
  *rows = n;
  // The rows turn so that the selected tab's row lies next to the display area.
  int selRow = s->Valid(s->cur) ? rowOf[static_cast<size_t>(s->cur)] : n - 1;
  for (size_t k = 0; k < out.size(); ++k) {
    // The selected row lands on n - 1, the lowest. With three rows and row 0 selected, rows 0, 1,
    // 2 move to 2, 0, 1. Adding n - 1 before subtracting keeps the value from going negative.
    int r = (rowOf[k] + n - 1 - selRow) % n;
    out[k].top = 2 + r * rowH;
    out[k].bottom = 2 + (r + 1) * rowH;
  }
  return out;
}

// The y just below the lowest row, which is where the display area starts. An empty control still
// counts one row, so the strip keeps its height before the first tab arrives.
int TabsBottom(HWND h, const Tab* s) {
  int rows = 1;
  Layout(h, s, &rows);
  return 2 + rows * RowHeight(h, s);
}

int TabHitTest(HWND h, const Tab* s, POINT p, UINT* flags) {
  int rows = 0;
  std::vector<RECT> rects = Layout(h, s, &rows);
  for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
    // PtInRect leaves out the right and bottom edges, so a point on the border between two
    // neighbouring tabs belongs to the right one alone.
    if (PtInRect(&rects[static_cast<size_t>(i)], p)) {
      // Icon and padding count as the label too. Callers that need just the index pass null for
      // flags.
      if (flags) *flags = TCHT_ONITEMLABEL;
      return i;
    }
  }
  if (flags) *flags = TCHT_NOWHERE;
  return -1;
}

// A user's choice of tab `i`: false when refused, invalid or already chosen.
bool UserSelectTab(HWND h, Tab* s, int i) {
  if (!s->Valid(i) || i == s->cur) return false;
  NMHDR hdr{};
  // Sent while cur still names the old tab, so the parent can save or check the page it is about
  // to leave.
  if (SendNotify(h, TCN_SELCHANGING, &hdr)) return false;
  s = StateOf<Tab>(h);  // the parent may have destroyed us
  if (!s) return false;
  // Stored before TCN_SELCHANGE, because the parent's handler typically asks for the current
  // selection to show the matching page.
  s->cur = s->focus = i;
  InvalidateRect(h, nullptr, TRUE);
  // The state is not touched after this call, since the parent may destroy the control while
  // handling it.
  SendNotify(h, TCN_SELCHANGE, &hdr);
  return true;
}

// Paints the background and panel first and the tabs over them, in index order. The rectangles
// come from Layout, so drawing and hit testing agree.
void PaintTab(HWND h, Tab* s, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old = UseFont(dc, s->font);
  bool buttons = StyleOf(h) & TCS_BUTTONS;
  int rows = 0;
  std::vector<RECT> rects = Layout(h, s, &rows);
  if (!buttons) {
    // The panel starts one pixel above the strip's bottom so that its top edge meets the lowest
    // row of tabs.
    RECT panel{r.left, TabsBottom(h, s) - 1, r.right, r.bottom};
    DrawEdge(dc, &panel, EDGE_RAISED, BF_RECT);
  }
  bool enabled = IsWindowEnabled(h);
  for (int i = 0; i < s->Count(); ++i) {
    RECT t = rects[static_cast<size_t>(i)];
    const TabItem& it = s->items[static_cast<size_t>(i)];
    bool sel = i == s->cur;
    // The parent draws the whole tab, so the edge, icon, text and focus rectangle below are
    // skipped for it.
    if (StyleOf(h) & TCS_OWNERDRAWFIXED) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_TAB;
      dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
      dis.itemID = static_cast<UINT>(i);
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (sel ? ODS_SELECTED : 0) | (s->focused && i == s->focus ? ODS_FOCUS : 0);
      dis.hwndItem = h;
      dis.hDC = dc;
      dis.rcItem = t;
      dis.itemData = static_cast<ULONG_PTR>(it.param);
      SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    if (buttons) {
      RECT b = t;
      DrawEdge(dc, &b, sel ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    } else {
      if (sel) {
        InflateRect(&t, 2, 0);
        t.top -= 2;
        t.bottom += 1;
      }
      RECT b = t;
      FillRect(dc, &b, GetSysColorBrush(COLOR_BTNFACE));
      // No bottom edge is drawn, so the tab looks open towards the display area.
      DrawEdge(dc, &b, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    }
    RECT tr = t;
    if (s->images && it.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(s->images, &cx, &cy);
      ImageList_Draw(s->images, it.image, dc, tr.left + s->padding.cx, (tr.top + tr.bottom - cy) / 2, ILD_TRANSPARENT);
      // The same icon width plus 3 that TabWidth adds; the text is centred in what remains to the
      // right.
      tr.left += cx + 3;
    }
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextA(dc, it.text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    if (s->focused && i == s->focus) {
      RECT f = t;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
  }
  SelectObject(dc, old);
}

// Fills the fields named in the mask and leaves the others as the caller had them. Text needs both
// a buffer and a positive size.
LRESULT GetTabItem(const Tab* s, int i, TCITEMA* out) {
  if (!s->Valid(i) || !out) return FALSE;
  const TabItem& it = s->items[static_cast<size_t>(i)];
  if ((out->mask & TCIF_TEXT) && out->pszText && out->cchTextMax > 0) {
    CopyOut(it.text, static_cast<WPARAM>(out->cchTextMax), reinterpret_cast<LPARAM>(out->pszText));
  }
  if (out->mask & TCIF_IMAGE) out->iImage = it.image;
  if (out->mask & TCIF_PARAM) out->lParam = it.param;
  if (out->mask & TCIF_STATE) out->dwState = it.state & out->dwStateMask;
  return TRUE;
}

// Fields outside the mask keep their value, so the same code serves a new item with its defaults
// and a change to an existing one.
void SetTabItem(TabItem& it, const TCITEMA* in) {
  if ((in->mask & TCIF_TEXT) && in->pszText) it.text = in->pszText;
  if (in->mask & TCIF_IMAGE) it.image = in->iImage;
  if (in->mask & TCIF_PARAM) it.param = in->lParam;
  // Bits outside dwStateMask survive: state 1 with mask 2 and new bits 2 becomes 3.
  if (in->mask & TCIF_STATE) it.state = (it.state & ~in->dwStateMask) | (in->dwState & in->dwStateMask);
}

// What a tab control adds to the shared control handling: it tells no one of the focus.
struct TabHooks {
  HWND h;
  Tab* s;
  static constexpr bool kPaintsBackground = true;
  void FocusChanged() {}
  void PaintClient(HDC dc) { PaintTab(h, s, dc); }
};

LRESULT CALLBACK TabProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = StateOf<Tab>(h);
  if (s) {
    // The shared handling goes first; a message it answers does not reach the switch below.
    if (const auto answer = ControlBasics(h, msg, w, l, *s, TabHooks{h, s})) return *answer;
  }
  // The tab index for the messages that carry one; other messages read w in their own way.
  int i = static_cast<int>(w);
  switch (msg) {
    case WM_NCCREATE:
      // The state must exist before later messages arrive. The break leads on to DefWindowProcA,
      // whose answer lets the creation continue.
      SetState(h, new Tab);
      break;
    case WM_NCDESTROY:
      delete s;
      // Cleared after the delete so that a later StateOf does not hand out the freed object.
      SetState<Tab>(h, nullptr);
      break;
    case WM_GETDLGCODE:
      // Without this a dialog would use the arrow keys to move between controls, and WM_KEYDOWN
      // would not see them.
      return DLGC_WANTARROWS;
    case WM_NCHITTEST: {
      // Only the tabs are the control's own: its display area lets the pointer through to the
      // page's controls under it.
      POINT p{static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))};
      // The message carries screen coordinates. The signed casts matter on a monitor left of or
      // above the primary one, where 0xFFF6 means -10.
      ScreenToClient(h, &p);
      if (s && TabHitTest(h, s, p, nullptr) < 0) return HTTRANSPARENT;
      break;
    }
    case WM_LBUTTONDOWN: {
      // The choice happens on the press; NM_CLICK follows on the release.
      POINT p{static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))};
      int at = TabHitTest(h, s, p, nullptr);
      if (at < 0) return 0;
      s->pressed = true;
      if (!(StyleOf(h) & TCS_FOCUSNEVER)) SetFocus(h);
      // SetFocus runs other handlers, which may destroy the control, so the window is checked and
      // its state fetched again.
      if (IsWindow(h)) UserSelectTab(h, StateOf<Tab>(h), at);
      return 0;
    }
    case WM_LBUTTONUP:
      if (s->pressed) {
        // Cleared before the notification, after which the state may be gone.
        s->pressed = false;
        NMHDR hdr{};
        SendNotify(h, NM_CLICK, &hdr);
      }
      return 0;
    case WM_KEYDOWN: {
      NMTCKEYDOWN kd{};
      kd.wVKey = static_cast<WORD>(w);
      kd.flags = static_cast<UINT>(HIWORD(l));
      SendNotify(h, TCN_KEYDOWN, &kd.hdr);
      if (!IsWindow(h)) return 0;
      // The parent hears of the key first and may change or destroy the control, so the old
      // pointer is not reused.
      s = StateOf<Tab>(h);
      // There is no wrap-around: a step past either end gives an invalid index, which
      // UserSelectTab refuses. With nothing selected, right or down goes from -1 to tab 0.
      if (w == VK_LEFT || w == VK_UP) UserSelectTab(h, s, s->cur - 1);
      if (w == VK_RIGHT || w == VK_DOWN) UserSelectTab(h, s, s->cur + 1);
      return 0;
    }
    case TCM_GETITEMCOUNT:
      return s->Count();
    case TCM_INSERTITEMA: {
      auto* in = reinterpret_cast<const TCITEMA*>(l);
      if (!in || i < 0) return -1;
      // An index past the end appends: 99 with three tabs inserts at 3.
      int at = std::min(i, s->Count());
      TabItem it;
      SetTabItem(it, in);
      s->items.insert(s->items.begin() + at, it);
      // The first tab becomes the selection; later ones keep the selected tab selected.
      if (s->cur < 0 && s->Count() == 1) {
        s->cur = s->focus = 0;
      } else {
        if (s->cur >= at) ++s->cur;
        if (s->focus >= at) ++s->focus;
      }
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case TCM_SETITEMA: {
      auto* in = reinterpret_cast<const TCITEMA*>(l);
      if (!s->Valid(i) || !in) return FALSE;
      SetTabItem(s->items[static_cast<size_t>(i)], in);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_GETITEMA:
      return GetTabItem(s, i, reinterpret_cast<TCITEMA*>(l));
    case TCM_DELETEITEM:
      if (!s->Valid(i)) return FALSE;
      s->items.erase(s->items.begin() + i);
      // Deleting the selected tab leaves no selection and sends no notification; the parent has to
      // choose another one.
      if (s->cur == i) {
        s->cur = -1;
      } else if (s->cur > i) {
        --s->cur;
      }
      // Runs after cur is corrected, because the focus falls back to it. With cur 2 and focus 0,
      // deleting tab 0 gives 1 for both.
      if (s->focus == i) {
        s->focus = s->cur;
      } else if (s->focus > i) {
        --s->focus;
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_DELETEALLITEMS:
      s->items.clear();
      s->cur = s->focus = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_GETCURSEL:
      return s->cur;
    case TCM_SETCURSEL: {
      // An invalid index, -1 included, leaves the selection as it is.
      if (!s->Valid(i)) return -1;
      int old = s->cur;
      s->cur = s->focus = i;
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_GETCURFOCUS:
      return s->focus;
    case TCM_SETCURFOCUS:
      if (!s->Valid(i)) return 0;
      // Buttons can have the focus without being selected. For plain tabs moving the focus is a
      // selection, with the usual notifications.
      if (StyleOf(h) & TCS_BUTTONS) {
        s->focus = i;
        InvalidateRect(h, nullptr, TRUE);
      } else {
        UserSelectTab(h, s, i);
      }
      return 0;
    case TCM_GETITEMRECT: {
      auto* out = reinterpret_cast<RECT*>(l);
      if (!s->Valid(i) || !out) return FALSE;
      int rows = 0;
      *out = Layout(h, s, &rows)[static_cast<size_t>(i)];
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* info = reinterpret_cast<TCHITTESTINFO*>(l);
      if (!info) return -1;
      return TabHitTest(h, s, info->pt, &info->flags);
    }
    case TCM_GETROWCOUNT: {
      int rows = 0;
      Layout(h, s, &rows);
      return rows;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r) return 0;
      // The panel begins one pixel above TabsBottom, hence kFrame - 1. One row of 21 ends at 23,
      // so the top inset is 26 and a window of 0, 0, 200, 100 has the display area 4, 26, 196, 96.
      int top = TabsBottom(h, s) + ((StyleOf(h) & TCS_BUTTONS) ? 1 : kFrame - 1);
      int side = (StyleOf(h) & TCS_BUTTONS) ? 0 : kFrame;
      int sign = w ? -1 : 1;  // TRUE: the window rectangle for a display rectangle
      r->left += sign * side;
      r->right -= sign * side;
      r->bottom -= sign * side;
      r->top += sign * top;
      return 0;
    }
    case TCM_SETITEMSIZE: {
      LRESULT old = MAKELONG(s->itemSize.cx, s->itemSize.cy);
      s->itemSize = SIZE{static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))};
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_SETPADDING:
      s->padding = SIZE{static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))};
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TCM_SETMINTABWIDTH: {
      // Reports the minimum in effect, computing the default if none was set. A negative new value
      // brings the default back.
      int old = s->minWidth >= 0 ? s->minWidth : 2 * s->padding.cx + 12;
      s->minWidth = static_cast<int>(l);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_SETIMAGELIST: {
      HIMAGELIST old = s->images;
      s->images = reinterpret_cast<HIMAGELIST>(l);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case TCM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(s->images);
    case TCM_REMOVEIMAGE:
      if (s->images) ImageList_Remove(s->images, i);
      for (TabItem& it : s->items) {
        // Removing an image moves the later ones down by one: after removing 3, tabs showing 2, 3
        // and 4 hold 2, -1 and 3.
        if (it.image == i) {
          it.image = -1;
        } else if (it.image > i) {
          --it.image;
        }
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TCM_SETITEMEXTRA:
      // Items carry one LPARAM; the extra-bytes form is accepted before the first item only.
      return s->items.empty() && i >= 0 ? TRUE : FALSE;
    case TCM_DESELECTALL:
      for (TabItem& it : s->items) it.state &= ~TCIS_BUTTONPRESSED;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TCM_GETTOOLTIPS:
    case TCM_SETTOOLTIPS:
      return 0;
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterTab() { RegisterControl(WC_TABCONTROLA, TabProc, 0); }

}  // namespace qvp::ctl
