// msctls_updown32: a pair of arrows that step a position inside a range, optionally shown in a
// buddy window (UDS_SETBUDDYINT). A step first asks the parent (UDN_DELTAPOS, refused by a
// non-zero answer; the parent may change the record's position or delta), then moves the
// position and tells the parent with WM_VSCROLL (WM_HSCROLL for UDS_HORZ). With UDS_ARROWKEYS
// the Up and Down keys step it, in the buddy too.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ctl_internal.h"

namespace qvp::ctl {
namespace {

struct UpDown {
  int lower = 100;  // the range is upper..lower; the up arrow moves toward `upper`
  int upper = 0;
  int pos = 0;
  int base = 10;
  HWND buddy = nullptr;
  std::vector<UDACCEL> accel{UDACCEL{0, 1}};
  int pressed = 0;  // +1 up arrow, -1 down arrow while the button is held

  int Min() const { return std::min(lower, upper); }
  int Max() const { return std::max(lower, upper); }
  int Clamp(int v) const { return std::clamp(v, Min(), Max()); }
};

// The number a buddy text shows (thousands separators allowed); false when it holds none.
[[nodiscard]] bool ParseNumber(const std::string& text, int base, int* out) {
  std::string digits;
  for (char c : text) {
    if (c == ',' && base == 10) continue;
    if (c == ' ' && digits.empty()) continue;
    digits += c;
  }
  if (digits.empty()) return false;
  const char* p = digits.c_str();
  if (base == 16 && (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)) p += 2;
  char* end = nullptr;
  long long v = std::strtoll(p, &end, base);
  if (end == p || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

std::string FormatNumber(int v, int base, bool thousands) {
  char buf[32];
  if (base == 16) {
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%d", v);
  std::string s = buf;
  if (!thousands) return s;
  size_t start = s[0] == '-' ? 1 : 0;
  for (int k = static_cast<int>(s.size()) - 3; k > static_cast<int>(start); k -= 3) s.insert(static_cast<size_t>(k), 1, ',');
  return s;
}

bool BuddyInt(HWND h, const UpDown* s) { return s->buddy && IsWindow(s->buddy) && (StyleOf(h) & UDS_SETBUDDYINT); }

void ShowInBuddy(HWND h, const UpDown* s) {
  if (!BuddyInt(h, s)) return;
  SetWindowTextA(s->buddy, FormatNumber(s->pos, s->base, !(StyleOf(h) & UDS_NOTHOUSANDS)).c_str());
}

// Takes the position from the buddy's text; false when the text is no number in the range.
[[nodiscard]] bool ReadBuddy(HWND h, UpDown* s) {
  if (!BuddyInt(h, s)) return true;
  char text[64] = {};
  GetWindowTextA(s->buddy, text, sizeof text);
  int v = 0;
  if (!ParseNumber(text, s->base, &v) || v != s->Clamp(v)) return false;
  s->pos = v;
  return true;
}

// Places the control against its buddy's right or left edge, narrowing the buddy.
void AlignToBuddy(HWND h, const UpDown* s) {
  UINT style = StyleOf(h);
  if (!s->buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  HWND parent = GetParent(h);
  RECT b, me;
  GetWindowRect(s->buddy, &b);
  GetWindowRect(h, &me);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
  int w = me.right - me.left > 0 ? me.right - me.left : 16;
  int bw = std::max(0, static_cast<int>(b.right - b.left) - w);
  int bh = b.bottom - b.top;
  if (style & UDS_ALIGNRIGHT) {
    SetWindowPos(s->buddy, nullptr, b.left, b.top, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(h, nullptr, b.left + bw, b.top, w, bh, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(h, nullptr, b.left, b.top, w, bh, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(s->buddy, nullptr, b.left + w, b.top, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Step(HWND h, bool up);

// UDS_ARROWKEYS: the buddy's Up and Down keys step the control. The buddy is subclassed; its
// properties name the control and the procedure it had.
constexpr char kOwnerProp[] = "QvUpDownOwner";
constexpr char kProcProp[] = "QvUpDownProc";

LRESULT CALLBACK BuddyProc(HWND b, UINT msg, WPARAM w, LPARAM l) {
  auto old = reinterpret_cast<WNDPROC>(GetPropA(b, kProcProp));
  auto ud = static_cast<HWND>(GetPropA(b, kOwnerProp));
  auto next = [&] { return old ? CallWindowProcA(old, b, msg, w, l) : DefWindowProcA(b, msg, w, l); };
  switch (msg) {
    case WM_KEYDOWN:
      if ((w == VK_UP || w == VK_DOWN) && ud && IsWindow(ud) && IsWindowEnabled(ud)) {
        Step(ud, w == VK_UP);
        return 0;
      }
      break;
    case WM_GETDLGCODE:
      return next() | DLGC_WANTARROWS;
    case WM_NCDESTROY: {
      LRESULT r = next();
      RemovePropA(b, kOwnerProp);
      RemovePropA(b, kProcProp);
      return r;
    }
    default:
      break;
  }
  return next();
}

void HookBuddy(HWND h, HWND b) {
  if (!b || !IsWindow(b) || !(StyleOf(h) & UDS_ARROWKEYS) || GetPropA(b, kOwnerProp)) return;
  SetPropA(b, kOwnerProp, h);
  LONG_PTR old = SetWindowLongPtrA(b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BuddyProc));
  SetPropA(b, kProcProp, reinterpret_cast<HANDLE>(old));
}

// Gives the buddy its own procedure back unless someone subclassed it after us; then the
// chain stays and only forgets this control.
void UnhookBuddy(HWND h, HWND b) {
  if (!b || !IsWindow(b) || GetPropA(b, kOwnerProp) != h) return;
  if (GetWindowLongPtrA(b, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(BuddyProc)) {
    SetWindowLongPtrA(b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropA(b, kProcProp)));
    RemovePropA(b, kProcProp);
  }
  RemovePropA(b, kOwnerProp);
}

HWND SetBuddy(HWND h, UpDown* s, HWND buddy) {
  HWND old = s->buddy;
  if (old != buddy) UnhookBuddy(h, old);
  s->buddy = buddy;
  HookBuddy(h, buddy);
  AlignToBuddy(h, s);
  ShowInBuddy(h, s);
  return old;
}

// One step as a click on the up (`up` true) or down arrow does it.
void Step(HWND h, bool up) {
  auto* s = StateOf<UpDown>(h);
  // A buddy text that is no number in range leaves the position as it was; the step starts there.
  (void)ReadBuddy(h, s);
  int inc = static_cast<int>(s->accel.empty() ? 1 : s->accel[0].nInc);
  NMUPDOWN nm{};
  nm.iPos = s->pos;
  nm.iDelta = (up == (s->upper >= s->lower)) ? inc : -inc;
  if (SendNotify(h, UDN_DELTAPOS, &nm.hdr)) return;
  s = StateOf<UpDown>(h);
  if (!s) return;
  int next = nm.iPos + nm.iDelta;
  if (next < s->Min() || next > s->Max()) {
    if (!(StyleOf(h) & UDS_WRAP)) {
      next = s->Clamp(next);
    } else {
      next = next < s->Min() ? s->Max() : s->Min();
    }
  }
  if (next == s->pos) return;
  s->pos = next;
  ShowInBuddy(h, s);
  UINT msg = (StyleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  HWND parent = GetParent(h);
  if (!parent) return;
  SendMessageA(parent, msg, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(next)), reinterpret_cast<LPARAM>(h));
  if (IsWindow(h)) SendMessageA(parent, msg, MAKEWPARAM(SB_ENDSCROLL, static_cast<WORD>(next)), reinterpret_cast<LPARAM>(h));
}

void PaintArrow(HDC dc, RECT r, bool up, bool horz, bool enabled) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int n = std::max(2, static_cast<int>(std::min(r.right - r.left, r.bottom - r.top)) / 3);
  POINT pts[3];
  if (horz) {
    int d = up ? n / 2 : -n / 2;
    pts[0] = {cx - d, cy - n};
    pts[1] = {cx - d, cy + n};
    pts[2] = {cx + d, cy};
  } else {
    int d = up ? -n / 2 : n / 2;
    pts[0] = {cx - n, cy - d};
    pts[1] = {cx + n, cy - d};
    pts[2] = {cx, cy + d};
  }
  HGDIOBJ brush = SelectObject(dc, GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, pts, 3);
  SelectObject(dc, brush);
  SelectObject(dc, pen);
}

// The up arrow's half of the client area (the right half for UDS_HORZ) and the down arrow's.
void Halves(HWND h, RECT* upR, RECT* downR) {
  RECT r;
  GetClientRect(h, &r);
  *upR = *downR = r;
  if (StyleOf(h) & UDS_HORZ) {
    upR->left = downR->right = (r.left + r.right) / 2;
  } else {
    upR->bottom = downR->top = (r.top + r.bottom) / 2;
  }
}

void PaintUpDown(HWND h, UpDown* s, HDC dc) {
  RECT up, down;
  Halves(h, &up, &down);
  bool horz = StyleOf(h) & UDS_HORZ;
  bool enabled = IsWindowEnabled(h);
  for (int k = 0; k < 2; ++k) {
    RECT b = k == 0 ? up : down;
    FillRect(dc, &b, GetSysColorBrush(COLOR_BTNFACE));
    RECT e = b;
    DrawEdge(dc, &e, s->pressed == (k == 0 ? 1 : -1) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    PaintArrow(dc, b, k == 0, horz, enabled);
  }
}

LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = StateOf<UpDown>(h);
  switch (msg) {
    case WM_NCCREATE:
      SetState(h, new UpDown);
      break;
    case WM_DESTROY:
      UnhookBuddy(h, s->buddy);
      break;
    case WM_NCDESTROY:
      delete s;
      SetState<UpDown>(h, nullptr);
      break;
    case WM_CREATE:
      if (StyleOf(h) & UDS_AUTOBUDDY) {
        HWND prev = GetWindow(h, GW_HWNDPREV);
        if (prev) SetBuddy(h, s, prev);
      }
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      if (!IsWindowEnabled(h)) return 0;
      RECT up, down;
      Halves(h, &up, &down);
      POINT p{static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))};
      bool isUp = PtInRect(&up, p);
      if (!isUp && !PtInRect(&down, p)) return 0;
      s->pressed = isUp ? 1 : -1;
      InvalidateRect(h, nullptr, TRUE);
      SetCapture(h);
      Step(h, isUp);
      return 0;
    }
    case WM_LBUTTONUP:
      if (s->pressed) {
        s->pressed = 0;
        ReleaseCapture();
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_KEYDOWN:
      if ((StyleOf(h) & UDS_ARROWKEYS) && (w == VK_UP || w == VK_DOWN)) Step(h, w == VK_UP);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      return PaintWith(h, [&](HDC dc) { PaintUpDown(h, s, dc); });
    case UDM_SETRANGE:
      s->upper = static_cast<int16_t>(LOWORD(l));
      s->lower = static_cast<int16_t>(HIWORD(l));
      s->pos = s->Clamp(s->pos);
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
    case UDM_SETRANGE32:
      s->lower = static_cast<int>(w);
      s->upper = static_cast<int>(l);
      s->pos = s->Clamp(s->pos);
      return 0;
    case UDM_GETRANGE32:
      if (w) *reinterpret_cast<int*>(w) = s->lower;
      if (l) *reinterpret_cast<int*>(l) = s->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = s->pos;
      s->pos = s->Clamp(msg == UDM_SETPOS ? static_cast<int16_t>(LOWORD(l)) : static_cast<int>(l));
      ShowInBuddy(h, s);
      return msg == UDM_SETPOS ? static_cast<LRESULT>(static_cast<WORD>(old)) : old;
    }
    case UDM_GETPOS: {
      bool ok = ReadBuddy(h, s);
      return MAKELONG(static_cast<WORD>(s->pos), ok ? 0 : 1);
    }
    case UDM_GETPOS32: {
      bool ok = ReadBuddy(h, s);
      if (l) *reinterpret_cast<BOOL*>(l) = ok ? FALSE : TRUE;
      return s->pos;
    }
    case UDM_SETBUDDY:
      return reinterpret_cast<LRESULT>(SetBuddy(h, s, reinterpret_cast<HWND>(w)));
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(s->buddy);
    case UDM_SETACCEL: {
      auto* in = reinterpret_cast<const UDACCEL*>(l);
      if (!in || w == 0) return FALSE;
      s->accel.assign(in, in + w);
      return TRUE;
    }
    case UDM_GETACCEL: {
      auto* out = reinterpret_cast<UDACCEL*>(l);
      size_t n = std::min<size_t>(w, s->accel.size());
      if (out) std::copy(s->accel.begin(), s->accel.begin() + static_cast<std::ptrdiff_t>(n), out);
      return static_cast<LRESULT>(s->accel.size());
    }
    case UDM_SETBASE: {
      if (w != 10 && w != 16) return 0;
      int old = s->base;
      s->base = static_cast<int>(w);
      ShowInBuddy(h, s);
      return old;
    }
    case UDM_GETBASE:
      return s->base;
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterUpDown() { RegisterControl(UPDOWN_CLASSA, UpDownProc, 0); }

}  // namespace qvp::ctl

extern "C" HWND WINAPI CreateUpDownControl(DWORD style, int x, int y, int cx, int cy, HWND parent, int id,
                                           HINSTANCE inst, HWND buddy, int upper, int lower, int pos) {
  HWND h = CreateWindowExA(0, UPDOWN_CLASSA, "", style, x, y, cx, cy, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), inst, nullptr);
  if (!h) return nullptr;
  SendMessageA(h, UDM_SETRANGE, 0, MAKELPARAM(upper, lower));
  SendMessageA(h, UDM_SETPOS, 0, MAKELPARAM(pos, 0));
  if (buddy) SendMessageA(h, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
  return h;
}
