// SysHeader32: the column titles over a report-view list. Items lie side by side, each as
// wide as its width; a click on a title reports HDN_ITEMCLICK (HDS_BUTTONS), dragging a
// divider resizes the item to its left (HDN_BEGINTRACK / HDN_TRACK / HDN_ENDTRACK), and every
// change of an item is asked and told (HDN_ITEMCHANGING / HDN_ITEMCHANGED).
#include <algorithm>
#include <vector>

#include "ctl_base.h"

namespace qvp::ctl {
namespace {

// Keeps a row of column titles and lets the user click or resize them with the mouse. HeaderProc
// looks up the Header state, lets ControlBasics answer first, and handles the rest; item positions
// are not stored but summed from the widths by ItemRect, on which painting and hit testing both
// rely. A button press sets either tracking or pressed, and the release finishes that action.
// Width changes by dragging and HDM_SETITEMA pass through Change, which asks the parent before it
// stores anything. The parent can run its own code during a notification, so state must be looked
// up again before it is used afterwards.
struct HeaderItem {
  std::string text;
  // May be stored as a negative number by a caller; ItemRect treats that as zero.
  int cxy = 0;
  int fmt = HDF_LEFT | HDF_STRING;
  LPARAM param = 0;
  int image = -1;
  int order = 0;
  HBITMAP bitmap = nullptr;
};

struct Header : ControlBase {
  std::vector<HeaderItem> items;
  HIMAGELIST images = nullptr;
  // At most one of pressed and tracking is set by a button press, and -1 means none.
  int pressed = -1;   // the item whose button is held
  int tracking = -1;  // the item whose right divider is dragged
  // Pointer x and item width when the drag began. Each new width is worked out from these, not
  // from the last move, so rounding up to zero does not shift the divider: from width 80 and x
  // 100, x 130 gives 110 and x 10 gives 0.
  int trackX = 0, trackWidth = 0;

  int Count() const { return static_cast<int>(items.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
};

constexpr int kDividerGrip = 4;  // pixels either side of a divider that grab it

// Adds up the widths of the items before i, which must be a valid index. Widths 50, 0 and 30 put
// item 1 at 50..50 and item 2 at 50..80.
RECT ItemRect(HWND h, const Header* s, int i) {
  RECT c;
  GetClientRect(h, &c);
  int x = 0;
  for (int k = 0; k < i; ++k) x += std::max(0, s->items[static_cast<size_t>(k)].cxy);
  return RECT{x, 0, x + std::max(0, s->items[static_cast<size_t>(i)].cxy), c.bottom};
}

// Returns the item under a client point, or -1, and says in flags which part was hit. Outside the
// client area the flags can combine, such as above and to the left. flags must not be null.
int HeaderHitTest(HWND h, const Header* s, POINT p, UINT* flags) {
  RECT c;
  GetClientRect(h, &c);
  *flags = 0;
  if (p.y < c.top) *flags |= HHT_ABOVE;
  if (p.y >= c.bottom) *flags |= HHT_BELOW;
  if (p.x < c.left) *flags |= HHT_TOLEFT;
  if (p.x >= c.right) *flags |= HHT_TORIGHT;
  if (*flags) return -1;
  // Dividers first, the last one found winning, so a zero-width item can still be widened.
  int found = -1;
  for (int i = 0; i < s->Count(); ++i) {
    RECT r = ItemRect(h, s, i);
    // Items 0 and 1 with widths 50 and 0 both end at 50, so a point at x 48 finds item 1, the
    // hidden one.
    if (p.x >= r.right - kDividerGrip && p.x < r.right + kDividerGrip) found = i;
  }
  if (found >= 0) {
    *flags = HHT_ONDIVIDER;
    return found;
  }
  // Reached when no divider is near, so a title counts as hit just in its middle part. An item of
  // 8 pixels or less has no such part.
  for (int i = 0; i < s->Count(); ++i) {
    RECT r = ItemRect(h, s, i);
    if (p.x >= r.left && p.x < r.right) {
      *flags = HHT_ONHEADER;
      return i;
    }
  }
  *flags = HHT_NOWHERE;
  return -1;
}

// Returns the parent's answer; for the codes that ask, nonzero means no. Without a parent
// SendNotify gives 0, so the change goes ahead. The structure lives on the stack and is valid just
// for the duration of the call.
LRESULT NotifyItem(HWND h, UINT code, int i, HDITEMA* item, int button = 0) {
  NMHEADERA nm{};
  nm.iItem = i;
  nm.iButton = button;
  nm.pitem = item;
  return SendNotify(h, code, &nm.hdr);
}

// Takes over the fields named in the mask and leaves the others. A null text or the text-callback
// marker keeps the old title; other text is copied, so the caller's buffer need not last.
void ApplyHeader(HeaderItem& it, const HDITEMA* in) {
  if (in->mask & HDI_WIDTH) it.cxy = in->cxy;
  if ((in->mask & HDI_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKA) it.text = in->pszText;
  if (in->mask & HDI_FORMAT) it.fmt = in->fmt;
  if (in->mask & HDI_LPARAM) it.param = in->lParam;
  if (in->mask & HDI_IMAGE) it.image = in->iImage;
  if (in->mask & HDI_ORDER) it.order = in->iOrder;
  if (in->mask & HDI_BITMAP) it.bitmap = in->hbm;
}

// A change asked of the parent first; false when refused.
bool Change(HWND h, int i, HDITEMA* in) {
  if (NotifyItem(h, HDN_ITEMCHANGINGA, i, in)) return false;
  // Looked up after the question, because the parent's handler may have destroyed the header or
  // deleted items.
  auto* s = StateOf<Header>(h);
  if (!s || !s->Valid(i)) return false;
  // The parent was given this same structure, so whatever it altered there is what gets stored.
  ApplyHeader(s->items[static_cast<size_t>(i)], in);
  InvalidateRect(h, nullptr, TRUE);
  NotifyItem(h, HDN_ITEMCHANGEDA, i, in);
  return true;
}

// Goes through Change, so the parent can still refuse the width.
bool SetWidth(HWND h, int i, int cxy) {
  HDITEMA it{};
  it.mask = HDI_WIDTH;
  it.cxy = std::max(0, cxy);
  return Change(h, i, &it);
}

void PaintHeader(HWND h, Header* s, HDC dc) {
  RECT c;
  GetClientRect(h, &c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ old = UseFont(dc, s->font);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  int right = 0;
  for (int i = 0; i < s->Count(); ++i) {
    const HeaderItem& it = s->items[static_cast<size_t>(i)];
    RECT r = ItemRect(h, s, i);
    // Recorded before empty items are skipped; after the loop it is where the last item ends,
    // whatever its width.
    right = r.right;
    if (r.right <= r.left) continue;
    if (it.fmt & HDF_OWNERDRAW) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_HEADER;
      dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
      dis.itemID = static_cast<UINT>(i);
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = i == s->pressed ? ODS_SELECTED : 0;
      dis.hwndItem = h;
      dis.hDC = dc;
      dis.rcItem = r;
      dis.itemData = static_cast<ULONG_PTR>(it.param);
      SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      // The parent has drawn this item completely, so no edge, image or text is added.
      continue;
    }
    RECT e = r;
    // BF_ADJUST shrinks the copy to the area inside the edge, from which the text area is taken; r
    // keeps the full item.
    DrawEdge(dc, &e, i == s->pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    RECT tr{e.left + 4, e.top, e.right - 4, e.bottom};
    if (s->images && it.image >= 0 && (it.fmt & HDF_IMAGE)) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(s->images, &cx, &cy);
      ImageList_Draw(s->images, it.image, dc, tr.left, (tr.top + tr.bottom - cy) / 2, ILD_TRANSPARENT);
      tr.left += cx + 2;
    }
    UINT align = (it.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT ? DT_RIGHT : (it.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER : DT_LEFT;
    if (i == s->pressed) OffsetRect(&tr, 1, 1);
    DrawTextA(dc, it.text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | align);
  }
  // The space after the last item is drawn as one blank raised title. With no items that is the
  // whole header.
  if (right < c.right) {
    RECT rest{right, c.top, c.right, c.bottom};
    DrawEdge(dc, &rest, EDGE_RAISED, BF_RECT);
  }
  SelectObject(dc, old);
}

// Fills in just the fields the caller's mask asks for. Text needs a buffer and a positive size and
// is otherwise skipped, yet the call still returns TRUE.
LRESULT GetHeaderItem(const Header* s, int i, HDITEMA* out) {
  if (!s->Valid(i) || !out) return FALSE;
  const HeaderItem& it = s->items[static_cast<size_t>(i)];
  if (out->mask & HDI_WIDTH) out->cxy = it.cxy;
  if ((out->mask & HDI_TEXT) && out->pszText && out->cchTextMax > 0) {
    CopyOut(it.text, static_cast<WPARAM>(out->cchTextMax), reinterpret_cast<LPARAM>(out->pszText));
  }
  if (out->mask & HDI_FORMAT) out->fmt = it.fmt;
  if (out->mask & HDI_LPARAM) out->lParam = it.param;
  if (out->mask & HDI_IMAGE) out->iImage = it.image;
  if (out->mask & HDI_ORDER) out->iOrder = it.order;
  if (out->mask & HDI_BITMAP) out->hbm = it.bitmap;
  return TRUE;
}

// Reads the coordinates as signed: during a captured drag the pointer can leave the window on the
// left, and 0xFFF6 must give -10, not 65526.
POINT PointOf(LPARAM l) { return POINT{static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))}; }

// What a header adds to the shared control handling; it keeps no focus.
struct HeaderHooks {
  HWND h;
  Header* s;
  // PaintHeader begins by filling the whole client area.
  static constexpr bool kPaintsBackground = true;
  void PaintClient(HDC dc) { PaintHeader(h, s, dc); }
};

LRESULT CALLBACK HeaderProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = StateOf<Header>(h);
  if (s) {
    if (const auto answer = ControlBasics(h, msg, w, l, *s, HeaderHooks{h, s})) return *answer;
  }
  // The item index in the HDM_ messages; mouse messages carry key flags in w and do not use it.
  int i = static_cast<int>(w);
  switch (msg) {
    case WM_NCCREATE:
      SetState(h, new Header);
      break;
    case WM_NCDESTROY:
      delete s;
      SetState<Header>(h, nullptr);
      break;
    case WM_LBUTTONDOWN: {
      UINT flags = 0;
      int at = HeaderHitTest(h, s, PointOf(l), &flags);
      if (at < 0) return 0;
      if (flags & HHT_ONDIVIDER) {
        HDITEMA it{};
        it.mask = HDI_WIDTH;
        it.cxy = s->items[static_cast<size_t>(at)].cxy;
        // A nonzero answer forbids the drag, and neither the state nor the capture has been
        // touched yet.
        if (NotifyItem(h, HDN_BEGINTRACKA, at, &it)) return 0;
        // The parent's handler may have destroyed the header, so its state is fetched again before
        // it is written.
        if (!(s = StateOf<Header>(h))) return 0;
        s->tracking = at;
        s->trackX = PointOf(l).x;
        s->trackWidth = it.cxy;
        SetCapture(h);
      } else if (StyleOf(h) & HDS_BUTTONS) {
        s->pressed = at;
        SetCapture(h);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->tracking >= 0 && s->Valid(s->tracking)) {
        HDITEMA it{};
        it.mask = HDI_WIDTH;
        it.cxy = std::max(0, s->trackWidth + PointOf(l).x - s->trackX);
        // Copied before the parent is told; after the notification the code uses just this copy,
        // the window handle and the local structure.
        int at = s->tracking;
        if (NotifyItem(h, HDN_TRACKA, at, &it)) return 0;
        // Without HDS_FULLDRAG the item keeps its width during the drag and changes when the
        // button is released.
        if (StyleOf(h) & HDS_FULLDRAG) SetWidth(h, at, it.cxy);
      }
      return 0;
    case WM_LBUTTONUP: {
      POINT p = PointOf(l);
      if (s->tracking >= 0) {
        int at = s->tracking;
        // Reset before the capture is released and the parent is told, so that a mouse move
        // arriving in between is not taken as part of the drag.
        s->tracking = -1;
        ReleaseCapture();
        // The item may have been deleted while its divider was dragged.
        if (!s->Valid(at)) return 0;
        HDITEMA it{};
        it.mask = HDI_WIDTH;
        it.cxy = std::max(0, s->trackWidth + p.x - s->trackX);
        // The final width comes from the release point. A nonzero answer keeps the present width,
        // and the window is checked because the parent may have destroyed it.
        if (!NotifyItem(h, HDN_ENDTRACKA, at, &it) && IsWindow(h)) SetWidth(h, at, it.cxy);
      } else if (s->pressed >= 0) {
        int at = s->pressed;
        s->pressed = -1;
        ReleaseCapture();
        InvalidateRect(h, nullptr, TRUE);
        UINT flags = 0;
        // It is a click when the button is released on the same title it was pressed on. For an
        // item from 0 to 80 a release at x 77 hits the divider and reports nothing.
        if (HeaderHitTest(h, s, p, &flags) == at && (flags & HHT_ONHEADER)) NotifyItem(h, HDN_ITEMCLICKA, at, nullptr);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      UINT flags = 0;
      int at = HeaderHitTest(h, s, PointOf(l), &flags);
      if (at < 0) return 0;
      NotifyItem(h, (flags & HHT_ONDIVIDER) ? HDN_DIVIDERDBLCLICKA : HDN_ITEMDBLCLICKA, at, nullptr);
      return 0;
    }
    case HDM_GETITEMCOUNT:
      return s->Count();
    case HDM_INSERTITEMA: {
      auto* in = reinterpret_cast<const HDITEMA*>(l);
      if (!in || i < 0) return -1;
      // An index past the end appends, so a caller can pass a large number to add the last column.
      int at = std::min(i, s->Count());
      HeaderItem it;
      // Set before ApplyHeader, so an order given by the caller replaces this default.
      it.order = at;
      ApplyHeader(it, in);
      s->items.insert(s->items.begin() + at, it);
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case HDM_DELETEITEM:
      if (!s->Valid(i)) return FALSE;
      s->items.erase(s->items.begin() + i);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case HDM_GETITEMA:
      return GetHeaderItem(s, i, reinterpret_cast<HDITEMA*>(l));
    case HDM_SETITEMA: {
      auto* in = reinterpret_cast<HDITEMA*>(l);
      if (!s->Valid(i) || !in) return FALSE;
      return Change(h, i, in) ? TRUE : FALSE;
    }
    case HDM_LAYOUT: {
      auto* lay = reinterpret_cast<HDLAYOUT*>(l);
      if (!lay || !lay->prc || !lay->pwpos) return FALSE;
      // The layout moves nothing itself: it fills in the window position for the caller and takes
      // the header's strip off the top of the rectangle. With a font height of 13 the header is 20
      // high, so a rectangle with top 0 gives y 0 and comes back with top 20. A hidden header
      // takes no space.
      int height = (StyleOf(h) & HDS_HIDDEN) ? 0 : FontHeight(h, s->font) + 7;
      WINDOWPOS& wp = *lay->pwpos;
      wp = WINDOWPOS{};
      wp.hwnd = h;
      wp.x = lay->prc->left;
      wp.y = lay->prc->top;
      wp.cx = lay->prc->right - lay->prc->left;
      wp.cy = height;
      wp.flags = SWP_NOZORDER | SWP_NOACTIVATE;
      // Must follow the reading of top for wp.y, or the header would be placed below its own
      // strip.
      lay->prc->top += height;
      return TRUE;
    }
    case HDM_GETITEMRECT: {
      auto* out = reinterpret_cast<RECT*>(l);
      if (!s->Valid(i) || !out) return FALSE;
      *out = ItemRect(h, s, i);
      return TRUE;
    }
    case HDM_HITTEST: {
      auto* info = reinterpret_cast<HDHITTESTINFO*>(l);
      if (!info) return -1;
      info->iItem = HeaderHitTest(h, s, info->pt, &info->flags);
      return info->iItem;
    }
    case HDM_SETIMAGELIST: {
      // The previous list goes back to the caller and is not destroyed here. An item shows an
      // image from the new one when its format has HDF_IMAGE and its index is not negative.
      HIMAGELIST old = s->images;
      s->images = reinterpret_cast<HIMAGELIST>(l);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(s->images);
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterHeader() { RegisterControl(WC_HEADERA, HeaderProc, 0); }

}  // namespace qvp::ctl
