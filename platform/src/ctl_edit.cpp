// EDIT: single- and multi-line text fields with selection, limits, password and number
// styles, and EN_ notifications to the parent.
#include <algorithm>
#include <cctype>

#include "clipboard.h"
#include "ctl_base.h"

namespace qvp::ctl {
namespace {

// Keeps the text of an edit field as one byte string and turns window messages into changes of
// that string and of a selection. EditProc looks up the Edit state, lets ControlBasics answer
// first, and handles the rest in its switch. Typing, pasting, clearing and EM_REPLACESEL meet in
// Replace, which applies the length limit, and are followed by Changed, which repaints and tells
// the parent. WM_SETTEXT goes its own way and swaps the whole text. Mouse positions become text
// offsets through CharAt, which has to measure the text just as PaintEdit draws it.
constexpr size_t kDefaultLimit = 0x7FFE;
// The limit that EM_LIMITTEXT sets when it is given 0.
constexpr size_t kMaxLimit = 0x7FFFFFFE;

struct Edit : ControlBase {
  std::string text;
  // Byte offsets into text. selStart is the fixed end of the selection and selEnd the moving end,
  // where the caret is, so selStart may be the larger after selecting backwards; code that needs a
  // range takes the min and max first. Equal values mean no selection.
  size_t selStart = 0, selEnd = 0;
  // Counted in bytes and enforced in Replace alone, so WM_SETTEXT can store a longer text.
  size_t limit = kDefaultLimit;
  bool modified = false;
  // The character drawn in place of each byte, or 0 to show the text itself. A nonzero value also
  // stops copying, cutting and the primary selection.
  char password = 0;
  bool dragging = false;  // the left button is selecting text
};

bool Multi(HWND h) { return StyleOf(h) & ES_MULTILINE; }

// Call this after Replace, which alters the text without repainting or sending these two codes.
// EN_UPDATE goes out before EN_CHANGE.
void Changed(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
  Notify(h, EN_UPDATE);
  Notify(h, EN_CHANGE);
}

// Replaces the selection with `in`, cut to the limit; false (and EN_MAXTEXT) when cut.
bool Replace(HWND h, Edit* s, std::string in) {
  // The selected bytes will go, so the limit is checked against what stays plus what comes in.
  // With limit 5, text "abcd" and "b" selected, 3 bytes stay; "xyz" is cut to "xy", the text
  // becomes "axycd" and the caret lands at 3.
  size_t a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
  size_t keep = s->text.size() - (b - a);
  bool cut = false;
  if (keep + in.size() > s->limit) {
    // The text kept may already exceed a limit that was lowered later; the test avoids an unsigned
    // wrap and inserts nothing then.
    in.resize(s->limit > keep ? s->limit - keep : 0);
    cut = true;
  }
  s->text.replace(a, b - a, in);
  s->selStart = s->selEnd = a + in.size();
  s->modified = true;
  // Passes the new text to the default handler directly. Sending WM_SETTEXT to the window instead
  // would run the case in EditProc, which resets the selection and clears modified.
  DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s->text.c_str()));
  if (cut) Notify(h, EN_MAXTEXT);
  return !cut;
}

int LineCount(const std::string& t) { return 1 + static_cast<int>(std::count(t.begin(), t.end(), '\n')); }

size_t LineStart(const std::string& t, int line) {
  size_t pos = 0;
  for (int i = 0; i < line; ++i) {
    size_t nl = t.find('\n', pos);
    if (nl == std::string::npos) return std::string::npos;
    pos = nl + 1;
  }
  return pos;
}

// Length without the line break, whether that is "\n" or "\r\n": for "ab\r\ncd" and start 0 the
// newline is at 3, the "\r" before it is dropped, and the result is 2.
size_t LineLength(const std::string& t, size_t start) {
  size_t end = t.find('\n', start);
  if (end == std::string::npos) end = t.size();
  if (end > start && t[end - 1] == '\r') --end;
  return end - start;
}

// Counts the newlines before the offset, so the line found always exists and LineStart on it
// cannot give npos. Offsets past the end count as the end.
int LineOf(const std::string& t, size_t at) {
  return static_cast<int>(std::count(t.begin(), t.begin() + static_cast<long>(std::min(at, t.size())), '\n'));
}

// The selected text; nothing of a password field leaves it.
std::string Selected(const Edit* s) {
  if (s->password) return {};
  size_t a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
  return s->text.substr(a, b - a);
}

// Selected text becomes the primary selection, as a person selecting with mouse or keys expects.
void OfferSelected(const Edit* s) {
  std::string sel = Selected(s);
  if (!sel.empty()) clip::Offer(true, sel);
}

// Moves one character back, taking "\r\n" as one and skipping UTF-8 continuation bytes (those of
// the form 10xxxxxx). From the end of a two-byte character at offset 2 it passes the continuation
// byte at 1 and stops at 0.
size_t StepLeft(const std::string& t, size_t at) {
  if (at == 0) return 0;
  if (at >= 2 && t.compare(at - 2, 2, "\r\n") == 0) return at - 2;
  do --at;
  while (at > 0 && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80);
  return at;
}

// The mirror of StepLeft: it moves past the lead byte and its continuation bytes, or past a whole
// "\r\n", and stays at the end once there.
size_t StepRight(const std::string& t, size_t at) {
  if (at >= t.size()) return t.size();
  if (t.compare(at, 2, "\r\n") == 0) return at + 2;
  do ++at;
  while (at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80);
  return at;
}

// Where the text is drawn: inside the frame, after a small margin.
RECT TextArea(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  r.left += 2;
  return r;
}

// The character boundary nearest a client point (lines are the text's own line breaks).
size_t CharAt(HWND h, const Edit* s, POINT p) {
  // One mask character stands for each byte, so offsets in the masked string are also valid in the
  // real text.
  const std::string shown = s->password ? std::string(s->text.size(), s->password) : s->text;
  RECT r = TextArea(h);
  size_t start = 0;
  if (Multi(h)) {
    int line = std::max(0, static_cast<int>(p.y - r.top)) / std::max(1, FontHeight(h, s->font));
    // A point below the last line counts as on the last line, which also ensures that LineStart
    // finds it.
    line = std::min(line, LineCount(shown) - 1);
    start = LineStart(shown, line);
  }
  size_t end = start + LineLength(shown, start);
  const int x = p.x - r.left;
  int lastWidth = 0;
  for (size_t at = start; at < end;) {
    size_t next = StepRight(shown, at);
    // Measures the whole run from the line start rather than adding up single characters, so the
    // positions follow the width of the text as drawn.
    int width = TextWidth(h, s->font, shown.substr(start, next - start));
    // The boundary changes at the middle of a character. If the first two characters end at 8 and
    // 16 pixels, x below 4 gives the line start, x from 4 to 11 the place after the first
    // character, and x from 12 on goes further.
    if (x < (lastWidth + width) / 2) return at;
    lastWidth = width;
    at = next;
  }
  return end;
}

void TypeChar(HWND h, Edit* s, char c) {
  UINT st = StyleOf(h);
  if (st & ES_READONLY) return;
  if (c == '\b') {
    if (s->selStart == s->selEnd) {
      if (s->selStart == 0) return;
      s->selStart -= (s->selStart >= 2 && s->text.compare(s->selStart - 2, 2, "\r\n") == 0) ? 2 : 1;
    }
    Replace(h, s, "");
    Changed(h);
    return;
  }
  std::string in;
  if (c == '\r') {
    if (!Multi(h)) return;
    in = "\r\n";
  } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
    // Control characters other than tab are dropped; backspace and return were dealt with above.
    return;
  } else {
    if ((st & ES_NUMBER) && !std::isdigit(static_cast<unsigned char>(c))) return;
    if (st & ES_UPPERCASE) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (st & ES_LOWERCASE) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    in.assign(1, c);
  }
  if (Replace(h, s, in)) Changed(h);
}

// Puts clipboard or primary text in place of the selection; a one-line field takes the first line.
void Paste(HWND h, Edit* s, bool primary) {
  if (StyleOf(h) & ES_READONLY) return;
  std::optional<std::string> in = clip::Take(primary);
  if (!in) return;
  // Without a line break find_first_of gives npos, the largest size_t, and min keeps the full
  // size. "ab\r\ncd" is cut to "ab".
  if (!Multi(h)) in->resize(std::min(in->size(), in->find_first_of("\r\n")));
  if (in->empty() && s->selStart == s->selEnd) return;
  Replace(h, s, *in);
  Changed(h);
}

void PaintEdit(HWND h, Edit* s, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  // A read-only field gets the grey background of a disabled one, but keeps the normal text
  // colour, which depends on IsWindowEnabled alone.
  bool enabled = IsWindowEnabled(h) && !(StyleOf(h) & ES_READONLY);
  FillRect(dc, &r, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  if (StyleOf(h) & WS_BORDER) Frame3D(dc, r, true);
  HGDIOBJ old = UseFont(dc, s->font);
  SetTextColor(dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  std::string shown = s->password ? std::string(s->text.size(), s->password) : s->text;
  RECT tr = r;
  tr.left += 2;
  UINT fmt = DT_NOPREFIX | DT_EXPANDTABS | (Multi(h) ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
  DrawTextA(dc, shown.c_str(), -1, &tr, fmt);
  size_t a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
  if (s->focused && a < b && !Multi(h)) {
    // The selected part of a one-line field stands out in the highlight colours.
    RECT hr = tr;
    hr.left += TextWidth(h, s->font, shown.substr(0, a));
    hr.right = std::min<LONG>(tr.right, tr.left + TextWidth(h, s->font, shown.substr(0, b)));
    if (hr.left < hr.right) {
      FillRect(dc, &hr, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      SetBkMode(dc, TRANSPARENT);
      std::string part = shown.substr(a, b - a);
      DrawTextA(dc, part.c_str(), -1, &hr, fmt);
    }
  }
  SelectObject(dc, old);
}

// What an edit control adds to the shared control handling.
struct EditHooks {
  HWND h;
  Edit* s;
  // Picks the code from s->focused, so the flag must already hold the new state when this is
  // called.
  void FocusChanged() { Notify(h, s->focused ? EN_SETFOCUS : EN_KILLFOCUS); }
  void PaintClient(HDC dc) { PaintEdit(h, s, dc); }
};

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = StateOf<Edit>(h);
  if (s) {
    // An answer from the shared handling ends the message here; the switch sees just what it left
    // open.
    if (const auto answer = ControlBasics(h, msg, w, l, *s, EditHooks{h, s})) return *answer;
  }
  switch (msg) {
    case WM_NCCREATE: {
      auto* st = new Edit;
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
      // The initial style and text come from the creation data. The case then breaks so that
      // DefWindowProcA also handles the message and its result decides whether creation goes on.
      if (cs->style & ES_PASSWORD) st->password = '*';
      if (cs->lpszName) st->text = cs->lpszName;
      SetState(h, st);
      break;
    }
    case WM_NCDESTROY:
      delete s;
      // Clears the window's pointer so that a later message does not find the deleted state.
      SetState<Edit>(h, nullptr);
      break;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if (Multi(h) && (StyleOf(h) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETTEXT:
      s->text = l ? reinterpret_cast<const char*>(l) : "";
      s->selStart = s->selEnd = 0;
      s->modified = false;
      DefWindowProcA(h, msg, w, l);
      InvalidateRect(h, nullptr, TRUE);
      // A multi-line field sends no notifications when its text is set as a whole.
      if (!Multi(h)) {
        Notify(h, EN_UPDATE);
        Notify(h, EN_CHANGE);
      }
      return TRUE;
    case WM_GETTEXT:
      return CopyOut(s->text, w, l);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s->text.size());
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      // The coordinates are signed 16-bit values: while the mouse is captured it can be left of or
      // above the window, and 0xFFFB must then read as -5.
      size_t at = CharAt(h, s, POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))});
      s->selEnd = at;
      // With Shift held the old fixed end stays, so the click extends the selection.
      if (!(w & MK_SHIFT)) s->selStart = at;
      s->dragging = true;
      SetCapture(h);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->dragging && (w & MK_LBUTTON)) {
        size_t at = CharAt(h, s, POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))});
        if (at != s->selEnd) {
          s->selEnd = at;
          InvalidateRect(h, nullptr, TRUE);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->dragging) {
        // Cleared before the capture is released, since ReleaseCapture brings WM_CAPTURECHANGED
        // back to this window.
        s->dragging = false;
        if (GetCapture() == h) ReleaseCapture();
        OfferSelected(s);
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Ends the drag when another window takes the capture, without offering the selection.
      s->dragging = false;
      return 0;
    case WM_MBUTTONDOWN:
      // X programs paste the primary selection where the middle button is pressed.
      if (StyleOf(h) & ES_READONLY) return 0;
      // The caret moves to the pointer and any selection is dropped first, so the paste inserts
      // there and replaces nothing.
      s->selStart = s->selEnd = CharAt(h, s, POINT{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))});
      Paste(h, s, true);
      return 0;
    case WM_COPY:
      if (std::string sel = Selected(s); !sel.empty()) clip::Offer(false, sel);
      return 0;
    case WM_CUT:
    case WM_CLEAR:
      if ((StyleOf(h) & ES_READONLY) || s->selStart == s->selEnd) return 0;
      if (msg == WM_CUT) {
        // A password may be cleared but not cut, since cutting would put it on the clipboard.
        if (s->password) return 0;
        clip::Offer(false, Selected(s));
      }
      Replace(h, s, "");
      Changed(h);
      return 0;
    case WM_PASTE:
      Paste(h, s, false);
      return 0;
    case WM_CHAR:
      TypeChar(h, s, static_cast<char>(w));
      return 0;
    case WM_KEYDOWN: {
      bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
      size_t caret = s->selEnd;
      // The clipboard keys: Ctrl+C/X/V, and Ctrl+Insert, Shift+Delete, Shift+Insert.
      UINT edit = 0;
      if (ctrl && !shift) edit = w == 'C' || w == VK_INSERT ? WM_COPY : w == 'X' ? WM_CUT : w == 'V' ? WM_PASTE : 0;
      if (shift && !ctrl) edit = w == VK_DELETE ? WM_CUT : w == VK_INSERT ? WM_PASTE : 0;
      if (edit) {
        // Sent as a message rather than called, so that it passes through the window's current
        // procedure, including a subclass.
        SendMessageA(h, edit, 0, 0);
        return 0;
      }
      switch (w) {
        case VK_LEFT: caret = StepLeft(s->text, caret); break;
        case VK_RIGHT: caret = StepRight(s->text, caret); break;
        case VK_HOME: caret = Multi(h) ? LineStart(s->text, LineOf(s->text, caret)) : 0; break;
        case VK_END:
          // The caret goes before the line break: in "ab\r\ncd" with the caret at 1, the line
          // starts at 0 and is 2 long, so End gives 2.
          caret = Multi(h) ? LineStart(s->text, LineOf(s->text, caret)) + LineLength(s->text, LineStart(s->text, LineOf(s->text, caret)))
                           : s->text.size();
          break;
        case VK_DELETE:
          if (StyleOf(h) & ES_READONLY) return 0;
          if (s->selStart == s->selEnd) {
            if (s->selEnd >= s->text.size()) return 0;
            s->selEnd += s->text.compare(s->selEnd, 2, "\r\n") == 0 ? 2 : 1;
          }
          Replace(h, s, "");
          Changed(h);
          return 0;
        default: return 0;
      }
      s->selEnd = caret;
      // Without Shift the fixed end follows the caret, which drops the selection.
      if (!shift) s->selStart = caret;
      if (shift) OfferSelected(s);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_GETSEL: {
      DWORD a = static_cast<DWORD>(std::min(s->selStart, s->selEnd)), b = static_cast<DWORD>(std::max(s->selStart, s->selEnd));
      if (w) *reinterpret_cast<DWORD*>(w) = a;
      if (l) *reinterpret_cast<DWORD*>(l) = b;
      // The packed result has 16 bits for each end, so larger offsets read as 0xFFFF; the two
      // optional pointers receive the full values.
      return MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
    }
    case EM_SETSEL: {
      int a = static_cast<int>(w), b = static_cast<int>(l);
      size_t n = s->text.size();
      if (a < 0) {
        s->selStart = s->selEnd;  // -1 start removes the selection
      } else {
        s->selStart = std::min<size_t>(static_cast<size_t>(a), n);
        // A negative end means the end of the text, so 0 and -1 select everything. Both ends are
        // held within the text, as Replace and Selected index with them.
        s->selEnd = b < 0 ? n : std::min<size_t>(static_cast<size_t>(b), n);
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL:
      Replace(h, s, l ? reinterpret_cast<const char*>(l) : "");
      Changed(h);
      return 0;
    case EM_LIMITTEXT:
      // Text already longer than the new limit is not shortened; the limit acts on the next
      // insertion.
      s->limit = w ? static_cast<size_t>(w) : kMaxLimit;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(s->limit);
    case EM_GETLINECOUNT:
      return Multi(h) ? LineCount(s->text) : 1;
    case EM_LINEINDEX: {
      int line = static_cast<int>(w) < 0 ? LineOf(s->text, s->selEnd) : static_cast<int>(w);
      size_t at = LineStart(s->text, line);
      return at == std::string::npos ? -1 : static_cast<LRESULT>(at);
    }
    case EM_LINEFROMCHAR:
      return LineOf(s->text, static_cast<int>(w) < 0 ? s->selEnd : static_cast<size_t>(w));
    case EM_LINELENGTH: {
      size_t at = static_cast<int>(w) < 0 ? s->selEnd : static_cast<size_t>(w);
      return static_cast<LRESULT>(LineLength(s->text, LineStart(s->text, LineOf(s->text, at))));
    }
    case EM_GETLINE: {
      size_t at = LineStart(s->text, static_cast<int>(w));
      if (at == std::string::npos || !l) return 0;
      // The caller puts the buffer size in its first two bytes; it must be read before the copy
      // overwrites it. The copy adds no terminating null.
      WORD cap = *reinterpret_cast<WORD*>(l);
      size_t n = std::min<size_t>(LineLength(s->text, at), cap);
      s->text.copy(reinterpret_cast<char*>(l), n, at);
      return static_cast<LRESULT>(n);
    }
    case EM_GETMODIFY:
      return s->modified;
    case EM_SETMODIFY:
      s->modified = w != 0;
      return 0;
    case EM_SETREADONLY: {
      LONG st = GetWindowLongA(h, GWL_STYLE);
      // The style bit is the sole record of the read-only state, and typing, pasting and painting
      // read it afresh.
      SetWindowLongA(h, GWL_STYLE, w ? (st | static_cast<LONG>(ES_READONLY)) : (st & ~static_cast<LONG>(ES_READONLY)));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR:
      s->password = static_cast<char>(w);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return static_cast<unsigned char>(s->password);
    case EM_CANUNDO:
      return FALSE;
    case EM_EMPTYUNDOBUFFER:
    case EM_SCROLLCARET:
      return 0;
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterEdit() { RegisterControl("Edit", EditProc, 0); }

}  // namespace qvp::ctl
