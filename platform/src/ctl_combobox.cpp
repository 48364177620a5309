// COMBOBOX: a list (shared with the list box) with a selection field that is editable for
// CBS_SIMPLE and CBS_DROPDOWN. Headless, the dropped list lies inside the control's own window,
// which grows to hold it; on a display it is a window of its own above everything, so it may
// reach past the dialog's edge, as a person sees it on Windows.
#include <mutex>
#include <utility>

#include "ctl_base.h"
#include "x_display.h"

namespace qvp::ctl {
namespace {

struct Combo : ControlBase {
  ListModel m;
  std::string text;  // the selection field
  size_t limit = 0x7FFE;
  bool dropped = false;
  HWND popup = nullptr;  // the dropped list on a display
};

constexpr char kListClass[] = "ComboLBox";

UINT Kind(HWND h) { return StyleOf(h) & 3u; }
bool Editable(HWND h) { return Kind(h) != CBS_DROPDOWNLIST; }

// The CB_ message's LB_ twin for the list part, or 0.
UINT ListTwin(UINT msg) {
  switch (msg) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_RESETCONTENT: return LB_RESETCONTENT;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    default: return 0;
  }
}

void SyncText(HWND h, Combo* s) {
  s->text = s->m.Valid(s->m.cur) && s->m.hasStrings ? s->m.items[s->m.cur].text : std::string();
  DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s->text.c_str()));
  InvalidateRect(h, nullptr, TRUE);
}

int DroppedHeight(const Combo* s) { return s->m.itemHeight * std::min(8, std::max(1, s->m.Count())) + 2; }

// What takes clicks: the selection field, and below it the list while it is dropped.
void PublishHitHeight(HWND h, Combo* s) {
  if (Kind(h) == CBS_SIMPLE) return;
  int height = s->m.itemHeight + 8;
  if (s->dropped && !s->popup) height += DroppedHeight(s);
  SetPropA(h, QV_HIT_HEIGHT_PROP, reinterpret_cast<HANDLE>(static_cast<intptr_t>(height)));
}

void OpenListWindow(HWND h, Combo* s);

void ShowDropDown(HWND h, Combo* s, bool show) {
  if (Kind(h) == CBS_SIMPLE || show == s->dropped) return;
  if (qvp::xd::Active()) {
    s->dropped = show;
    if (show) {
      OpenListWindow(h, s);
    } else if (HWND popup = std::exchange(s->popup, nullptr)) {
      DestroyWindow(popup);
    }
    InvalidateRect(h, nullptr, TRUE);
    Notify(h, show ? CBN_DROPDOWN : CBN_CLOSEUP);
    return;
  }
  RECT was{};
  GetWindowRect(h, &was);
  was.bottom = was.top + static_cast<LONG>(reinterpret_cast<intptr_t>(GetPropA(h, QV_HIT_HEIGHT_PROP)));
  s->dropped = show;
  PublishHitHeight(h, s);
  // The closed list uncovers what lies under it: the parent and its other controls repaint there.
  if (!show && GetParent(h)) {
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&was), 2);
    RedrawWindow(GetParent(h), &was, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  Notify(h, show ? CBN_DROPDOWN : CBN_CLOSEUP);
}

void UserSelectCombo(HWND h, Combo* s, int i) {
  if (!s->m.Valid(i) || i == s->m.cur) return;
  s->m.cur = i;
  SyncText(h, s);
  Notify(h, CBN_SELCHANGE);
}

void PaintCombo(HWND h, Combo* s, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  // A drop-down combo box's window is as tall as its dropped list; what lies below the field
  // and the list belongs to the controls under it, so only the field (and the list) is painted.
  if (Kind(h) == CBS_SIMPLE) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  RECT field{r.left, r.top, r.right, std::min<LONG>(r.bottom, r.top + s->m.itemHeight + 6)};
  Frame3D(dc, field, true);
  FillRect(dc, &field, GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ old = UseFont(dc, s->font);
  bool ownerDraw = StyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE);
  if (Kind(h) != CBS_SIMPLE) {
    RECT arrow{field.right - 16, field.top, field.right, field.bottom};
    field.right -= 16;
    FillRect(dc, &arrow, GetSysColorBrush(COLOR_BTNFACE));
    Frame3D(dc, arrow, s->dropped);
    POINT tri[3] = {{arrow.left + 3, arrow.top + 4}, {arrow.right - 3, arrow.top + 4},
                    {(arrow.left + arrow.right) / 2, arrow.top + 8}};
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Polygon(dc, tri, 3);
  }
  if (ownerDraw && s->m.Valid(s->m.cur)) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemID = static_cast<UINT>(s->m.cur);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = ODS_COMBOBOXEDIT | (s->focused ? ODS_SELECTED | ODS_FOCUS : 0);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = field;
    dis.itemData = s->m.items[s->m.cur].data;
    SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  } else {
    SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    RECT tr = field;
    tr.left += 2;
    DrawTextA(dc, s->text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (Kind(h) == CBS_SIMPLE || (s->dropped && !s->popup)) {
    RECT list{r.left, field.bottom + 2, r.right, r.bottom};
    if (Kind(h) != CBS_SIMPLE) list.bottom = list.top + s->m.itemHeight * std::min(8, std::max(1, s->m.Count())) + 2;
    FillRect(dc, &list, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(dc, &list, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&list, -1, -1);
    PaintItems(h, dc, s->m, list, ownerDraw, ODT_COMBOBOX, false);
  }
  SelectObject(dc, old);
}

// What a combo box adds to the shared control handling.
struct ComboHooks {
  HWND h;
  Combo* s;
  void FocusChanged() {
    if (!s->focused) ShowDropDown(h, s, false);
    Notify(h, s->focused ? CBN_SETFOCUS : CBN_KILLFOCUS);
  }
  void PaintClient(HDC dc) { PaintCombo(h, s, dc); }
};

LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = StateOf<Combo>(h);
  if (s) {
    if (const auto answer = ControlBasics(h, msg, w, l, *s, ComboHooks{h, s})) return *answer;
  }
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(l);
      UINT style = static_cast<UINT>(cs->style);
      auto* st = new Combo;
      st->m.sorted = style & CBS_SORT;
      st->m.hasStrings = !(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS);
      SetState(h, st);
      break;
    }
    case WM_CREATE:
      if (StyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) s->m.itemHeight = MeasureItems(h, ODT_COMBOBOX);
      PublishHitHeight(h, s);
      return 0;
    case WM_NCDESTROY:
      if (s->popup) DestroyWindow(s->popup);
      delete s;
      SetState<Combo>(h, nullptr);
      break;
    case WM_GETDLGCODE:
      // An open list on screen takes Return and Escape from the dialog, as it does on Windows.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (Editable(h) ? DLGC_HASSETSEL : 0) | (s && s->popup ? DLGC_WANTALLKEYS : 0);
    case WM_SETTEXT:
      if (!Editable(h)) return CB_ERR;
      s->text = l ? reinterpret_cast<const char*>(l) : "";
      DefWindowProcA(h, msg, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case WM_GETTEXT:
      return CopyOut(s->text, w, l);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s->text.size());
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      // Below the selection field lies the list (always for CBS_SIMPLE, else while dropped).
      int y = static_cast<int16_t>(HIWORD(l)) - (s->m.itemHeight + 8);
      if (y >= 0 && (Kind(h) == CBS_SIMPLE || (s->dropped && !s->popup))) {
        UserSelectCombo(h, s, s->m.top + y / s->m.itemHeight);
        if (Kind(h) != CBS_SIMPLE) Notify(h, CBN_SELENDOK);
        ShowDropDown(h, s, false);
      } else {
        ShowDropDown(h, s, !s->dropped);
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_KEYDOWN: {
      int n = s->m.Count();
      if (w == VK_F4) {
        ShowDropDown(h, s, !s->dropped);
      } else if (s->popup && (w == VK_RETURN || w == VK_ESCAPE)) {
        Notify(h, w == VK_RETURN ? CBN_SELENDOK : CBN_SELENDCANCEL);
        ShowDropDown(h, s, false);
      } else if (n && (w == VK_UP || w == VK_DOWN || w == VK_HOME || w == VK_END)) {
        int i = s->m.cur;
        i = w == VK_UP ? std::max(0, i - 1) : w == VK_DOWN ? std::min(n - 1, i + 1) : w == VK_HOME ? 0 : n - 1;
        UserSelectCombo(h, s, i);
      }
      return 0;
    }
    case WM_CHAR: {
      char c = static_cast<char>(w);
      if (!Editable(h)) {
        // A drop-down list selects the next item starting with the typed character.
        char key[2] = {c, 0};
        int i = s->m.Find(s->m.cur, reinterpret_cast<LPARAM>(key), false);
        if (i != CB_ERR) UserSelectCombo(h, s, i);
        return 0;
      }
      if (c == '\b') {
        if (s->text.empty()) return 0;
        s->text.pop_back();
      } else if (static_cast<unsigned char>(c) >= 0x20) {
        if (s->text.size() >= s->limit) return 0;
        s->text += c;
      } else {
        return 0;
      }
      DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s->text.c_str()));
      InvalidateRect(h, nullptr, TRUE);
      Notify(h, CBN_EDITUPDATE);
      Notify(h, CBN_EDITCHANGE);
      return 0;
    }
    case CB_SETCURSEL:
      s->m.cur = s->m.Valid(static_cast<int>(w)) ? static_cast<int>(w) : -1;
      SyncText(h, s);
      return s->m.cur == -1 ? CB_ERR : s->m.cur;
    case CB_SELECTSTRING: {
      int i = s->m.Find(static_cast<int>(w), l, false);
      if (i == CB_ERR) return CB_ERR;
      s->m.cur = i;
      SyncText(h, s);
      return i;
    }
    case CB_SHOWDROPDOWN:
      ShowDropDown(h, s, w != 0);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s->dropped;
    case CB_LIMITTEXT:
      s->limit = w ? static_cast<size_t>(w) : 0x7FFFFFFE;
      return TRUE;
    case CB_SETITEMHEIGHT:
      if (LOWORD(l) == 0) return CB_ERR;
      s->m.itemHeight = LOWORD(l);
      PublishHitHeight(h, s);
      return 0;
    case CB_GETITEMHEIGHT:
      return s->m.itemHeight;
    default:
      if (UINT lb = s ? ListTwin(msg) : 0) {
        bool handled = false;
        int before = s->m.cur;
        LRESULT r = s->m.Handle(lb, w, l, handled);
        if (lb == LB_RESETCONTENT || (before != s->m.cur && !s->m.Valid(s->m.cur))) SyncText(h, s);
        // Queries change nothing: an owner-drawn entry reads its text while painting.
        if (!IsListQuery(lb)) InvalidateRect(h, nullptr, TRUE);
        return r;
      }
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

// The dropped list's window: it paints the combo box's items and takes the person's click; a
// press beside it (reported here while it holds the pointer) closes it unchanged.
LRESULT CALLBACK ListWindowProc(HWND lw, UINT msg, WPARAM w, LPARAM l) {
  HWND h = reinterpret_cast<HWND>(GetWindowLongPtrA(lw, GWLP_USERDATA));
  Combo* s = h ? StateOf<Combo>(h) : nullptr;
  if (!s || s->popup != lw) return DefWindowProcA(lw, msg, w, l);
  switch (msg) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(lw, &ps);
      RECT r{};
      GetClientRect(lw, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
      HGDIOBJ old = UseFont(dc, s->font);
      PaintItems(h, dc, s->m, r, StyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE), ODT_COMBOBOX, false);
      SelectObject(dc, old);
      EndPaint(lw, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      RECT r{};
      GetClientRect(lw, &r);
      const int x = static_cast<int16_t>(LOWORD(l)), y = static_cast<int16_t>(HIWORD(l));
      const bool inside = x >= 0 && y >= 0 && x < r.right && y < r.bottom;
      if (inside) UserSelectCombo(h, s, s->m.top + y / std::max(1, s->m.itemHeight));
      Notify(h, inside ? CBN_SELENDOK : CBN_SELENDCANCEL);
      ShowDropDown(h, s, false);
      return 0;
    }
    default: return DefWindowProcA(lw, msg, w, l);
  }
}

void OpenListWindow(HWND h, Combo* s) {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = ListWindowProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kListClass;
    RegisterClassA(&wc);
  });
  RECT wr{};
  GetWindowRect(h, &wr);
  const int top = wr.top + s->m.itemHeight + 8;
  const int height = DroppedHeight(s);
  // Below the field when it fits on the screen, else above it.
  const int y = top + height > GetSystemMetrics(SM_CYSCREEN) ? wr.top - height : top;
  s->popup = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kListClass, "", WS_POPUP | WS_BORDER,
                             wr.left, y, wr.right - wr.left, height, GetAncestor(h, GA_ROOT), nullptr, nullptr, nullptr);
  if (!s->popup) return;
  SetWindowLongPtrA(s->popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(h));
  ShowWindow(s->popup, SW_SHOWNOACTIVATE);
}

}  // namespace

void RegisterComboBox() { RegisterControl("ComboBox", ComboProc, 0); }

}  // namespace qvp::ctl
