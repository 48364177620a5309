// LISTBOX, and the item list it shares with the combo box, plus the helpers every control uses.
#include <cstring>

#include "ctl_base.h"
#include "qvwin/strings.h"

namespace qvp::ctl {

// Registers the control classes, keeps the item list behind list boxes and combo boxes, and runs
// the list box window. A message enters ListBoxProc, which offers it to ControlBasics first, then
// handles mouse, keys and lifetime itself, and passes the LB_ messages to ListModel::Handle.
// Clicks and the keys that choose an item go through UserSelectListBox, which updates the model,
// asks for a repaint and then tells the parent. The model never repaints or notifies, so its
// callers must do both. The per-window ListBox is created in WM_NCCREATE and freed in
// WM_NCDESTROY, and the code between relies on it being there.
void RegisterControl(const char* name, WNDPROC proc, UINT classStyle) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  // CS_DBLCLKS is what makes the system send WM_LBUTTONDBLCLK; without it the double click
  // branches of the controls would never run.
  wc.style = classStyle | CS_DBLCLKS | CS_PARENTDC;
  wc.lpfnWndProc = proc;
  // Room for exactly the one pointer that StateOf and SetState keep at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterSystemClass(wc);
}

// The control's id travels in the low word of WPARAM and `code` in the high word, with the window
// itself in LPARAM. A control without a parent stays silent.
void Notify(HWND ctl, int code) {
  HWND parent = GetParent(ctl);
  if (!parent) return;
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ctl), code), reinterpret_cast<LPARAM>(ctl));
}

UINT StyleOf(HWND h) { return static_cast<UINT>(GetWindowLongA(h, GWL_STYLE)); }

LRESULT CopyOut(const std::string& text, WPARAM cap, LPARAM buf) {
  char* out = reinterpret_cast<char*>(buf);
  if (!out || cap == 0) return 0;
  // One byte is kept back for the terminator: "abcdef" with a cap of 5 copies "abcd" plus the zero
  // and returns 4.
  size_t n = std::min<size_t>(text.size(), cap - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

// The caller must select the returned object back into `dc` when it has finished drawing, as
// PaintClient does.
HGDIOBJ UseFont(HDC dc, HFONT font) {
  SetBkMode(dc, TRANSPARENT);
  return SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
}

void Frame3D(HDC dc, RECT& r, bool sunken) {
  // BF_ADJUST makes DrawEdge shrink `r` to the area inside the edge, so the caller can go on
  // drawing into it.
  DrawEdge(dc, &r, sunken ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
}

// ---- ListModel ----

namespace {

// A null pointer counts as empty text, so adding or searching with a null LPARAM does not read
// through it.
std::string TextOf(LPARAM v) { return v ? std::string(reinterpret_cast<const char*>(v)) : std::string(); }

// Without strings the raw value is compared and `exact` plays no part. With strings a prefix
// search cuts the item's text to the wanted length first: for "ab", "Abc" becomes "Ab" and
// matches. An empty wanted text is therefore a prefix of every item.
bool Matches(const ListModel& m, const ListItem& it, LPARAM value, bool exact) {
  if (!m.hasStrings) return it.data == static_cast<ULONG_PTR>(value);
  std::string want = TextOf(value);
  if (exact) return lstrcmpiA(it.text.c_str(), want.c_str()) == 0;
  if (it.text.size() < want.size()) return false;
  return lstrcmpiA(it.text.substr(0, want.size()).c_str(), want.c_str()) == 0;
}

// With strings `value` points to text, which is copied, and the item's data stays 0 until
// LB_SETITEMDATA. Without strings `value` itself becomes the data and the text stays empty.
ListItem MakeItem(const ListModel& m, LPARAM value) {
  ListItem it;
  if (m.hasStrings) {
    it.text = TextOf(value);
  } else {
    it.data = static_cast<ULONG_PTR>(value);
  }
  return it;
}

}  // namespace

int ListModel::Insert(int at, LPARAM value) {
  if (at == -1) at = Count();
  if (at < 0 || at > Count()) return LB_ERR;
  items.insert(items.begin() + at, MakeItem(*this, value));
  // Keeps `cur` on the same item when something is put at or before it. With no selection `cur` is
  // -1, which is below any valid place, so it stays put.
  if (cur >= at) ++cur;
  return at;
}

// The scan expects the existing items to be in order already. Adding "Apple" to "apple", "pear"
// passes the equal "apple", stops at "pear" and inserts at 1. A list without strings has no text
// to order by, so it appends.
int ListModel::Add(LPARAM value) {
  if (!sorted || !hasStrings) return Insert(-1, value);
  std::string text = TextOf(value);
  int at = 0;
  while (at < Count() && lstrcmpiA(items[at].text.c_str(), text.c_str()) <= 0) ++at;
  return Insert(at, value);
}

int ListModel::Delete(int at) {
  if (!Valid(at)) return LB_ERR;
  items.erase(items.begin() + at);
  if (cur == at) {
    // A multi-selection list keeps a caret: deleting the last of five items moves it from 4 to 3.
    // A single-selection list loses its selection instead of passing it to a neighbour.
    cur = multi && Count() ? std::min(at, Count() - 1) : -1;
  } else if (cur > at) {
    --cur;
  }
  // Keeps the first visible item inside the shortened list, or at 0 when the list is empty.
  if (top >= Count()) top = std::max(0, Count() - 1);
  return Count();
}

int ListModel::Find(int start, LPARAM value, bool exact) const {
  int n = Count();
  if (n == 0) return LB_ERR;
  // The search begins after `start` and reaches `start` itself last. With five items and `start` 2
  // the order is 3, 4, 0, 1, 2; with `start` 4, `first` is 5 and the modulo below brings it back
  // to 0.
  int first = (start < 0 || start >= n) ? 0 : start + 1;
  for (int k = 0; k < n; ++k) {
    int i = (first + k) % n;
    if (Matches(*this, items[i], value, exact)) return i;
  }
  return LB_ERR;
}

LRESULT ListModel::Handle(UINT msg, WPARAM w, LPARAM l, bool& handled) {
  // Assumed handled until the default case says otherwise, so a new case needs no extra line for
  // it.
  handled = true;
  // The cast turns a WPARAM of -1 back into -1, which LB_INSERTSTRING reads as append and the
  // searches as start from the top.
  int i = static_cast<int>(w);
  switch (msg) {
    case LB_ADDSTRING:
      return Add(l);
    case LB_INSERTSTRING:
      return Insert(i, l);
    case LB_DELETESTRING:
      return Delete(i);
    case LB_RESETCONTENT:
      items.clear();
      cur = -1;
      top = 0;
      return 0;
    case LB_GETCOUNT:
      return Count();
    case LB_GETTEXT:
      if (!Valid(i)) return LB_ERR;
      if (!hasStrings) {
        std::memcpy(reinterpret_cast<void*>(l), &items[i].data, sizeof(ULONG_PTR));
        return sizeof(ULONG_PTR);
      }
      if (l) std::memcpy(reinterpret_cast<char*>(l), items[i].text.c_str(), items[i].text.size() + 1);
      return static_cast<LRESULT>(items[i].text.size());
    case LB_GETTEXTLEN:
      if (!Valid(i)) return LB_ERR;
      return hasStrings ? static_cast<LRESULT>(items[i].text.size()) : sizeof(ULONG_PTR);
    case LB_GETCURSEL:
      // A multi-selection list answers with its caret, or 0 when it has none, whereas a
      // single-selection list answers -1 for no selection.
      return multi ? (Valid(cur) ? cur : 0) : cur;
    case LB_SETCURSEL:
      if (multi) return LB_ERR;
      // An index outside the list clears the selection and still returns LB_ERR, so passing -1 to
      // deselect yields LB_ERR by design of the message.
      cur = Valid(i) ? i : -1;
      if (Valid(cur) && cur < top) top = cur;
      return Valid(i) ? i : LB_ERR;
    case LB_GETSEL:
      return Valid(i) ? (Selected(i) ? 1 : 0) : LB_ERR;
    case LB_SETSEL: {
      if (!multi) return LB_ERR;
      int at = static_cast<int>(l);
      // Here the index is in LPARAM and the on or off flag in WPARAM. Index -1 applies the flag to
      // all items and leaves the caret where it was.
      if (at == -1) {
        for (auto& it : items) it.sel = w != 0;
        return LB_OKAY;
      }
      if (!Valid(at)) return LB_ERR;
      items[at].sel = w != 0;
      cur = at;
      return LB_OKAY;
    }
    case LB_SELITEMRANGE: {
      if (!multi) return LB_ERR;
      int a = LOWORD(l), b = HIWORD(l);
      // The ends may come in either order, and the loop stops at the last item, so a range of 8 to
      // 3 in a list of six touches 3, 4 and 5.
      if (a > b) std::swap(a, b);
      for (int k = std::max(a, 0); k <= b && k < Count(); ++k) items[k].sel = w != 0;
      return LB_OKAY;
    }
    case LB_GETSELCOUNT: {
      if (!multi) return LB_ERR;
      int n = 0;
      for (auto& it : items) n += it.sel ? 1 : 0;
      return n;
    }
    case LB_GETSELITEMS: {
      if (!multi) return LB_ERR;
      int* out = reinterpret_cast<int*>(l);
      int n = 0;
      // `i` is the capacity of the caller's array in entries, so the copy stops there even when
      // more items are selected.
      for (int k = 0; k < Count() && n < i; ++k) {
        if (items[k].sel) out[n++] = k;
      }
      return n;
    }
    case LB_GETITEMDATA:
      return Valid(i) ? static_cast<LRESULT>(items[i].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!Valid(i)) return LB_ERR;
      items[i].data = static_cast<ULONG_PTR>(l);
      return LB_OKAY;
    case LB_FINDSTRING:
      return Find(i, l, false);
    case LB_FINDSTRINGEXACT:
      return Find(i, l, true);
    case LB_SELECTSTRING: {
      int at = Find(i, l, false);
      if (at == LB_ERR) return LB_ERR;
      if (multi) {
        items[at].sel = true;
      }
      cur = at;
      return at;
    }
    case LB_GETTOPINDEX:
      return top;
    case LB_SETTOPINDEX:
      if (!Valid(i) && !(i == 0 && Count() == 0)) return LB_ERR;
      top = i;
      return LB_OKAY;
    case LB_GETCARETINDEX:
      return cur;
    case LB_SETCARETINDEX:
      if (!Valid(i)) return LB_ERR;
      cur = i;
      return LB_OKAY;
    case LB_GETITEMHEIGHT:
      return itemHeight;
    case LB_SETITEMHEIGHT:
      // Zero must be refused because ListBoxProc divides by the item height to find the clicked
      // item.
      if (LOWORD(l) == 0 || LOWORD(l) > 255) return LB_ERR;
      itemHeight = LOWORD(l);
      return LB_OKAY;
    default:
      handled = false;
      return 0;
  }
}

void PaintItems(HWND h, HDC dc, const ListModel& m, RECT r, bool ownerDraw, UINT ctlType, bool focused) {
  bool enabled = IsWindowEnabled(h);
  for (int i = m.top; i < m.Count(); ++i) {
    // Rows are placed relative to `top`: with `top` 3 and a height of 16, item 5 covers 32 to 48
    // below `r.top`. Painting ends at the first row that starts at or below the bottom, so a
    // partly visible last row is still drawn.
    RECT ir{r.left, r.top + (i - m.top) * m.itemHeight, r.right, r.top + (i - m.top + 1) * m.itemHeight};
    if (ir.top >= r.bottom) break;
    bool sel = m.Selected(i);
    if (ownerDraw) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ctlType;
      dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
      dis.itemID = static_cast<UINT>(i);
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (sel ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) | (focused && i == m.cur ? ODS_FOCUS : 0);
      dis.hwndItem = h;
      dis.hDC = dc;
      dis.rcItem = ir;
      dis.itemData = m.items[i].data;
      SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    FillRect(dc, &ir, GetSysColorBrush(sel ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT tr = ir;
    tr.left += 2;
    DrawTextA(dc, m.items[i].text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (focused && i == m.cur) DrawFocusRect(dc, &ir);
  }
}

int MeasureItems(HWND h, UINT ctlType) {
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ctlType;
  mis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
  // The default of 16 is set before asking, so it holds when the parent ignores the message; a
  // zero answer falls back to it too.
  mis.itemHeight = 16;
  RECT rc{};
  GetClientRect(h, &rc);
  mis.itemWidth = static_cast<UINT>(rc.right);
  SendMessageA(GetParent(h), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  return mis.itemHeight ? static_cast<int>(mis.itemHeight) : 16;
}

// ---- The list box window ----

namespace {

struct ListBox : ControlBase {
  ListModel m;
};

bool NotifyStyle(HWND h) { return (StyleOf(h) & LBS_NOTIFY) != 0; }

// Choosing the current item of a single-selection list again ends early, without a repaint or
// LBN_SELCHANGE. `toggle` matters in multi-selection lists alone. The notification comes last
// because it runs the parent's code, and `s` is not used after it.
void UserSelectListBox(HWND h, ListBox* s, int i, bool toggle) {
  if (!s->m.Valid(i)) return;
  if (s->m.multi) {
    if (toggle) s->m.items[i].sel = !s->m.items[i].sel;
    s->m.cur = i;
  } else {
    if (s->m.cur == i) return;
    s->m.cur = i;
  }
  if (i < s->m.top) s->m.top = i;
  InvalidateRect(h, nullptr, TRUE);
  if (NotifyStyle(h)) Notify(h, LBN_SELCHANGE);
}

// What a list box adds to the shared control handling.
struct ListBoxHooks {
  HWND h;
  ListBox* s;
  void FocusChanged() {
    if (NotifyStyle(h)) Notify(h, s->focused ? LBN_SETFOCUS : LBN_KILLFOCUS);
  }
  void PaintClient(HDC dc) {
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    if (StyleOf(h) & WS_BORDER) FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ old = UseFont(dc, s->font);
    // Items without strings can only be drawn by the parent, so they take the owner-draw path as
    // well.
    PaintItems(h, dc, s->m, r, !s->m.hasStrings || (StyleOf(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)),
               ODT_LISTBOX, s->focused);
    SelectObject(dc, old);
  }
};

LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = StateOf<ListBox>(h);
  if (s) {
    if (const auto answer = ControlBasics(h, msg, w, l, *s, ListBoxHooks{h, s})) return *answer;
  }
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(l);
      auto* st = new ListBox;
      UINT style = static_cast<UINT>(cs->style);
      st->m.sorted = style & LBS_SORT;
      st->m.multi = style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
      // An owner-drawn list keeps texts only if it asks for them with LBS_HASSTRINGS; any other
      // list has them.
      st->m.hasStrings = !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
      SetState(h, st);
      break;
    }
    case WM_CREATE:
      if (StyleOf(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) s->m.itemHeight = MeasureItems(h, ODT_LISTBOX);
      return 0;
    case WM_NCDESTROY:
      delete s;
      // Clearing the pointer makes StateOf return null, so a message arriving later skips the
      // freed state.
      SetState<ListBox>(h, nullptr);
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(h);
      // With `top` 3, a click at y 40 and a height of 16 gives 3 + 2 = item 5.
      int i = s->m.top + static_cast<int16_t>(HIWORD(l)) / s->m.itemHeight;
      if (!s->m.Valid(i)) return 0;
      // The second press of a double click arrives as WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN,
      // so it reports LBN_DBLCLK without toggling the item again.
      if (msg == WM_LBUTTONDOWN) {
        UserSelectListBox(h, s, i, true);
      } else if (NotifyStyle(h)) {
        Notify(h, LBN_DBLCLK);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      int n = s->m.Count();
      if (!n) return 0;
      int i = s->m.cur;
      switch (w) {
        case VK_UP: i = std::max(0, i - 1); break;
        case VK_DOWN: i = std::min(n - 1, i + 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = n - 1; break;
        case VK_SPACE:
          if (s->m.multi) UserSelectListBox(h, s, std::max(0, i), true);
          return 0;
        default: return 0;
      }
      // In a multi-selection list the arrows move just the caret and change no selection; Space
      // toggles the item under it. In a single-selection list moving is choosing, so it goes
      // through the notifying path.
      if (s->m.multi) {
        s->m.cur = i;
        InvalidateRect(h, nullptr, TRUE);
      } else {
        UserSelectListBox(h, s, i, false);
      }
      return 0;
    }
    default:
      if (s && msg >= LB_ADDSTRING && msg <= LB_FINDSTRINGEXACT) {
        bool handled = false;
        LRESULT r = s->m.Handle(msg, w, l, handled);
        if (handled) {
          // Skipping the repaint for queries keeps a parent that polls the list from making it
          // redraw each time.
          if (!IsListQuery(msg)) InvalidateRect(h, nullptr, TRUE);
          return r;
        }
      }
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterListBox() { RegisterControl("ListBox", ListBoxProc, 0); }

}  // namespace qvp::ctl

namespace qvp {

// Must run before a window of these classes is created. The header, list view, tab and up-down
// classes have registration functions of their own, which are not called here.
void RegisterControlClasses() {
  ctl::RegisterButton();
  ctl::RegisterStatic();
  ctl::RegisterEdit();
  ctl::RegisterListBox();
  ctl::RegisterComboBox();
  ctl::RegisterScrollBar();
  ctl::RegisterTreeView();
}

}  // namespace qvp
