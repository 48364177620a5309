// BUTTON: push, default push, check boxes (2- and 3-state, auto), radio buttons (auto groups),
// group boxes and owner-drawn buttons.
#include <cstring>

#include "ctl_base.h"

namespace qvp::ctl {
namespace {

// Runs the button window class: ButtonProc offers each message to ControlBasics, which handles
// font, focus and painting through ButtonHooks, and then handles the rest itself. Mouse and space
// key presses set the pushed flag, and their release leads to Click, which BM_CLICK also reaches.
// Click changes the check state by sending BM_SETCHECK to the window and then notifies the parent.
// The state is allocated in WM_NCCREATE and freed in WM_NCDESTROY, and painting reads it together
// with the window's style bits.
struct Button : ControlBase {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  HANDLE image = nullptr;
};

UINT Type(HWND h) { return StyleOf(h) & BS_TYPEMASK; }
bool IsRadio(UINT t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsCheck(UINT t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE; }

// Unchecks the other auto radio buttons of h's group (siblings between WS_GROUP marks).
void ClearRadioGroup(HWND h) {
  HWND first = h;
  while (!(StyleOf(first) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
    // The first window is exempt because its own mark opens the group and would end the loop at
    // once.
    if (c != first && (StyleOf(c) & WS_GROUP)) break;
    if (c != h && (StyleOf(c) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void Click(HWND h, Button* s) {
  switch (Type(h)) {
    case BS_AUTOCHECKBOX:
      SendMessageA(h, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      // Cycles 0, 1, 2, 0: unchecked, checked, indeterminate.
      SendMessageA(h, BM_SETCHECK, (s->check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
      ClearRadioGroup(h);
      break;
    default:
      break;
  }
  // Sent after the state change, so a parent that answers by asking BM_GETCHECK gets the new
  // value.
  Notify(h, BN_CLICKED);
}

void PaintMark(HDC dc, const RECT& box, UINT t, UINT check) {
  RECT b = box;
  if (IsRadio(t)) {
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Ellipse(dc, b.left, b.top, b.right, b.bottom);
    if (check) {
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
      Ellipse(dc, b.left + 4, b.top + 4, b.right - 4, b.bottom - 4);
    }
    return;
  }
  Frame3D(dc, b, true);
  FillRect(dc, &b, GetSysColorBrush(check == BST_INDETERMINATE ? COLOR_BTNFACE : COLOR_WINDOW));
  // An indeterminate box gets the tick too, on the grey face filled in above.
  if (check) {
    // A tick: two strokes from the left middle down and up to the right top.
    MoveToEx(dc, b.left + 1, b.top + 4, nullptr);
    LineTo(dc, b.left + 3, b.top + 6);
    LineTo(dc, b.right - 1, b.top);
    // The same strokes one pixel lower make the tick two pixels thick.
    MoveToEx(dc, b.left + 1, b.top + 5, nullptr);
    LineTo(dc, b.left + 3, b.top + 7);
    LineTo(dc, b.right - 1, b.top + 1);
  }
}

void PaintButton(HWND h, Button* s, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  UINT t = Type(h);
  bool enabled = IsWindowEnabled(h);
  if (t == BS_OWNERDRAW) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = r;
    // The parent draws the whole button, background included, since WM_ERASEBKGND is answered
    // without erasing. It must finish within this call, as dis lives on this stack frame.
    SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  char text[256] = {};
  DefWindowProcA(h, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  HGDIOBJ oldFont = UseFont(dc, s->font);
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (t == BS_GROUPBOX) {
    RECT f{r.left, r.top + 6, r.right, r.bottom};
    DrawEdge(dc, &f, EDGE_ETCHED, BF_RECT);
    SIZE sz{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(strlen(text)), &sz);
    // Blanks the etched line behind the caption with two pixels to spare on each side. With r.left
    // 0 and a text 40 wide, the patch runs from 8 to 52 and the text from 10 to 50.
    RECT tr{r.left + 8, r.top, r.left + 12 + sz.cx, r.top + 14};
    FillRect(dc, &tr, GetSysColorBrush(COLOR_BTNFACE));
    tr.left += 2;
    DrawTextA(dc, text, -1, &tr, DT_SINGLELINE | DT_LEFT);
  } else if (IsCheck(t) || IsRadio(t)) {
    int mid = (r.top + r.bottom) / 2;
    bool left = StyleOf(h) & BS_LEFTTEXT;
    // The mark is 13 pixels square and centred: in a client area 20 high, mid is 10 and the box
    // runs from 4 to 17. The text keeps 4 more pixels away from it.
    RECT box{left ? r.right - 13 : r.left, mid - 6, left ? r.right : r.left + 13, mid + 7};
    PaintMark(dc, box, t, s->check);
    RECT tr{left ? r.left : r.left + 17, r.top, left ? r.right - 17 : r.right, r.bottom};
    DrawTextA(dc, text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (s->focused) DrawFocusRect(dc, &tr);
  } else {
    RECT b = r;
    if (t == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &b, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      InflateRect(&b, -1, -1);
    }
    Frame3D(dc, b, s->pushed);
    if (s->pushed) OffsetRect(&b, 1, 1);
    DrawTextA(dc, text, -1, &b, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    if (s->focused) {
      InflateRect(&b, -1, -1);
      DrawFocusRect(dc, &b);
    }
  }
  SelectObject(dc, oldFont);
}

// What a button adds to the shared control handling.
struct ButtonHooks {
  HWND h;
  Button* s;
  static constexpr bool kPaintsBackground = true;
  void FocusChanged() {
    // Losing the focus drops a press in progress, so the release that follows no longer clicks.
    // The redraw requested before this hook only invalidates, so the later paint sees the cleared
    // flag.
    if (!s->focused) s->pushed = false;
    if (StyleOf(h) & BS_NOTIFY) Notify(h, s->focused ? BN_SETFOCUS : BN_KILLFOCUS);
  }
  void PaintClient(HDC dc) { PaintButton(h, s, dc); }
};

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = StateOf<Button>(h);
  // There is no state before WM_NCCREATE or after WM_NCDESTROY, and messages can arrive then.
  if (s) {
    if (const auto answer = ControlBasics(h, msg, w, l, *s, ButtonHooks{h, s})) return *answer;
  }
  switch (msg) {
    case WM_NCCREATE:
      SetState(h, new Button);
      break;
    case WM_NCDESTROY:
      delete s;
      SetState<Button>(h, nullptr);
      break;
    case WM_GETDLGCODE: {
      UINT t = Type(h);
      if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (t == BS_PUSHBUTTON || t == BS_OWNERDRAW || t == BS_PUSHBOX) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(t)) return DLGC_RADIOBUTTON | DLGC_BUTTON;
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case BM_CLICK:
      if (IsWindowEnabled(h) && Type(h) != BS_GROUPBOX) Click(h, s);
      return 0;
    case BM_GETCHECK:
      return IsCheck(Type(h)) || IsRadio(Type(h)) ? s->check : BST_UNCHECKED;
    case BM_SETCHECK: {
      UINT t = Type(h);
      if (!IsCheck(t) && !IsRadio(t)) return 0;
      UINT v = static_cast<UINT>(w);
      // Two-state boxes and radio buttons store 2 as checked, and the next line does the same for
      // values above 2. This keeps check within 0 to 2, which the cycle in Click relies on.
      if (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE) v = BST_CHECKED;
      if (v > BST_INDETERMINATE) v = BST_CHECKED;
      if (IsRadio(t)) {
        // A checked radio button becomes a tab stop, an unchecked one stops being one.
        LONG st = GetWindowLongA(h, GWL_STYLE);
        SetWindowLongA(h, GWL_STYLE, v ? (st | static_cast<LONG>(WS_TABSTOP)) : (st & ~static_cast<LONG>(WS_TABSTOP)));
      }
      if (v != s->check) {
        s->check = v;
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
    case BM_GETSTATE:
      return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      s->pushed = w != 0;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case BM_SETSTYLE: {
      LONG st = GetWindowLongA(h, GWL_STYLE);
      // Replaces just the type bits; the other style bits and the stored check state stay.
      SetWindowLongA(h, GWL_STYLE, (st & ~static_cast<LONG>(BS_TYPEMASK)) | static_cast<LONG>(w & BS_TYPEMASK));
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_SETIMAGE: {
      HANDLE old = s->image;
      s->image = reinterpret_cast<HANDLE>(l);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(s->image);
    case WM_SETTEXT: {
      // The default procedure keeps the caption, which PaintButton later fetches from it.
      LRESULT r = DefWindowProcA(h, msg, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case WM_LBUTTONDOWN:
    // A quick second press arrives as a double click and must count as a press, or every other
    // fast click would be lost.
    case WM_LBUTTONDBLCLK:
      if (Type(h) == BS_GROUPBOX) return 0;
      SetFocus(h);
      // With the capture, the release arrives here even when the pointer has left the button, so
      // pushed does not stay set.
      SetCapture(h);
      s->pushed = true;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_LBUTTONUP: {
      if (!s->pushed) return 0;
      s->pushed = false;
      ReleaseCapture();
      InvalidateRect(h, nullptr, TRUE);
      RECT r;
      GetClientRect(h, &r);
      // Under capture the coordinates can be negative: -5 arrives as 0xFFFB and without the signed
      // cast would read as 65531. A release outside the client area ends the press without a
      // click.
      POINT p{static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))};
      if (PtInRect(&r, p)) Click(h, s);
      return 0;
    }
    case WM_KEYDOWN:
      if (w == VK_SPACE && Type(h) != BS_GROUPBOX) {
        // Key repeat just sets the flag again; the click waits for the key's release.
        s->pushed = true;
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_KEYUP:
      if (w == VK_SPACE && s->pushed) {
        s->pushed = false;
        InvalidateRect(h, nullptr, TRUE);
        Click(h, s);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterButton() { RegisterControl("Button", ButtonProc, 0); }

}  // namespace qvp::ctl
