// The dialog manager: DefDlgProc, the keyboard interface of IsDialogMessage, and tab and
// group navigation. Controls are reached only through messages (WM_GETDLGCODE, BM_CLICK,
// BM_SETSTYLE, EM_SETSEL, DM_GETDEFID, WM_COMMAND), so any control class can take part.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwin/gdi.h"
#include "win_dialog.h"
#include "win_internal.h"

namespace qvp::win {
namespace {

// Gives dialogs their keyboard interface and default behaviour. DialogMessage sees a message
// before it is dispatched, asks the control through WM_GETDLGCODE which keys it keeps, and turns
// the others into focus moves, clicks or WM_COMMAND. DefDlgProcA handles what reaches the dialog
// window itself, offering it to the dialog procedure first. Both rely on the flat list from
// DialogControls and on the saved focus and default id in DialogInfo. Window pointers are handled
// under a Guard, while messages go out after its release, with handles carried across.
bool Usable(const Window* w, const Window* dlg) {
  for (const Window* x = w; x && x != dlg; x = x->parent) {
    if (!(x->style & WS_VISIBLE) || (x->style & WS_DISABLED)) return false;
  }
  return true;
}

// A visible, enabled container with WS_EX_CONTROLPARENT is replaced by its own children. A hidden
// or disabled one stays as a single entry, which Usable then rejects, so nothing inside it can be
// reached. The caller must hold the Guard for as long as it uses the pointers.
void Collect(Window* parent, std::vector<Window*>& out) {
  for (Window* c : parent->children) {
    if (c->dead) continue;
    if ((c->exStyle & WS_EX_CONTROLPARENT) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED)) {
      Collect(c, out);
    } else {
      out.push_back(c);
    }
  }
}

// The entry of the control list that stands for `h` (itself or the ancestor in the list).
long IndexOf(const std::vector<Window*>& list, Window* w) {
  // Climbing the parents covers focus inside a compound control: an edit within a combo box is
  // found as the combo box.
  for (Window* x = w; x; x = x->parent) {
    auto it = std::find(list.begin(), list.end(), x);
    if (it != list.end()) return it - list.begin();
  }
  return -1;
}

LONG_PTR ReadLong(HWND h, int index) { return GetWindowLongPtrA(h, index); }

// With a message, the control can answer for that very key; without one, it is asked about its
// kind in general.
UINT DlgCode(HWND h, const MSG* m = nullptr) {
  return static_cast<UINT>(SendMessageA(h, WM_GETDLGCODE, m ? m->wParam : 0, reinterpret_cast<LPARAM>(m)));
}

bool IsDialogControl(HWND dlg, HWND h) {
  Guard g;
  Window* d = Find(dlg);
  Window* w = Find(h);
  return d && w && (d == w || IsDescendant(d, w));
}

// The button of the current default id, else a button calling itself the default one.
HWND DefaultButton(HWND dlg) {
  // Asked by message, so a dialog procedure can supply its own answer. The high word tells a real
  // id from no default at all.
  LRESULT def = SendMessageA(dlg, DM_GETDEFID, 0, 0);
  if (HIWORD(def) == DC_HASDEFID) return GetDlgItem(dlg, LOWORD(def));
  return nullptr;
}

void ClickCommand(HWND dlg, int id, HWND button) {
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// A focused push button takes Enter ahead of the default button. With no default id, IDOK is sent
// even when the dialog has no such control, and button is then null. The result is true on both
// paths, so the key goes no further.
bool EnterKey(HWND dlg, HWND focus, UINT focusCode) {
  HWND button = nullptr;
  int id = IDOK;
  if (focus && (focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    button = focus;
    id = GetDlgCtrlID(focus);
  } else {
    LRESULT def = SendMessageA(dlg, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
    button = GetDlgItem(dlg, id);
  }
  // A disabled default button does nothing (Windows beeps).
  if (button && !IsWindowEnabled(button)) return true;
  ClickCommand(dlg, id, button);
  return true;
}

bool ArrowKey(HWND dlg, HWND focus, bool previous) {
  HWND next = GetNextDlgGroupItem(dlg, focus, previous);
  if (!next || next == focus) return true;
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
  UINT code = DlgCode(next);
  // The button type is a number within the masked bits, not a flag, hence the comparison. Only
  // automatic radio buttons are clicked; others just receive the focus.
  if ((code & DLGC_RADIOBUTTON) && (GetWindowLongA(next, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
    SendMessageA(next, BM_CLICK, 0, 0);
  return true;
}

// "&x" in a text, "&&" being a literal ampersand.
bool HasMnemonic(const char* text, char ch) {
  for (const char* p = text; *p; ++p) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    // The first single "&" decides: "A&b&c" answers to b and not to c, and a trailing "&" gives no
    // key. The casts keep bytes above 127 valid for tolower.
    return p[1] && std::tolower(static_cast<unsigned char>(p[1])) == std::tolower(static_cast<unsigned char>(ch));
  }
  return false;
}

bool Mnemonic(HWND dlg, HWND focus, char ch) {
  std::vector<HWND> controls;
  {
    Guard g;
    Window* d = Find(dlg);
    if (!d) return false;
    long start = -1;
    auto list = DialogControls(d);
    if (Window* f = Find(focus)) start = IndexOf(list, f);
    // Starts after the focused control and takes that one last, so repeated presses cycle through
    // controls that share a letter. With three controls and focus at index 1 the order is 2, 0, 1;
    // without focus, start is -1 and the order is 0, 1, 2.
    for (size_t i = 1; i <= list.size(); ++i) {
      Window* c = list[(static_cast<size_t>(start + static_cast<long>(i)) + list.size()) % list.size()];
      if (Usable(c, d)) controls.push_back(c->handle);
    }
  }
  for (HWND c : controls) {
    // Only labels and buttons carry access keys; an edit's or list's text is data, and a
    // label drawn without prefixes shows its "&" as it is.
    UINT code = DlgCode(c);
    if (!(code & (DLGC_STATIC | DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON))) continue;
    // The class is checked as well because a group box also reports DLGC_STATIC, and in a button's
    // style the same bit has another meaning.
    if ((code & DLGC_STATIC) && (GetWindowLongA(c, GWL_STYLE) & SS_NOPREFIX)) {
      char cls[16] = "";
      GetClassNameA(c, cls, sizeof cls);
      if (std::strcmp(cls, "Static") == 0) continue;
    }
    char text[256];
    GetWindowTextA(c, text, sizeof text);
    if (!HasMnemonic(text, ch)) continue;
    if (code & DLGC_STATIC) {
      // A label hands the focus to the next control that takes it.
      HWND next = GetNextDlgTabItem(dlg, c, FALSE);
      if (next) SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    } else if (code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON)) {
      // Push buttons are clicked without a focus move here; other buttons get the focus first.
      if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
        SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
      SendMessageA(c, BM_CLICK, 0, 0);
    } else {
      SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
    }
    return true;
  }
  return false;
}

void NextControl(HWND dlg, WPARAM wParam, LPARAM lParam) {
  // The low word of lParam selects the meaning of wParam: nonzero makes it the target's handle,
  // zero makes it a direction, where nonzero means backwards.
  HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dlg, GetFocus(), wParam != 0);
  if (!target || !IsDialogControl(dlg, target)) return;
  SetFocus(target);
  if (DlgCode(target) & DLGC_HASSETSEL) SendMessageA(target, EM_SETSEL, 0, -1);
}

// The stored handle is looked up afresh, since the control may have been destroyed or moved out of
// the dialog since it was saved.
HWND SavedFocus(HWND dlg) {
  Guard g;
  Window* d = Find(dlg);
  if (!d) return nullptr;
  Window* f = Find(DialogOf(d)->savedFocus);
  return f && IsDescendant(d, f) ? f->handle : nullptr;
}

void SaveFocus(HWND dlg) {
  HWND f = GetFocus();
  Guard g;
  Window* d = Find(dlg);
  Window* w = Find(f);
  // When the focus is outside the dialog, the earlier saved control is kept.
  if (d && w && IsDescendant(d, w)) DialogOf(d)->savedFocus = w->handle;
}

void SetDefaultId(HWND dlg, WORD id) {
  // Must come before the new id is stored, because DefaultButton would otherwise find the new
  // button and the old one would keep its default look.
  HWND old = DefaultButton(dlg);
  {
    Guard g;
    Window* d = Find(dlg);
    if (!d) return;
    DialogOf(d)->defId = id;
    DialogOf(d)->hasDefId = true;
  }
  HWND now = GetDlgItem(dlg, id);
  if (old && old != now && (DlgCode(old) & DLGC_DEFPUSHBUTTON)) SendMessageA(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  // Restyled only if the control calls itself a push button, so any other control may hold the
  // default id.
  if (now && (DlgCode(now) & DLGC_UNDEFPUSHBUTTON)) SendMessageA(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

LRESULT DefaultId(HWND dlg) {
  std::vector<HWND> kids;
  {
    Guard g;
    Window* d = Find(dlg);
    if (!d) return 0;
    DialogInfo* info = DialogOf(d);
    // An id set through DM_SETDEFID wins. Otherwise the first control reporting itself as default
    // is used, and that result is not stored, so it follows later style changes.
    if (info->hasDefId) return MAKELONG(info->defId, DC_HASDEFID);
    for (Window* c : DialogControls(d)) kids.push_back(c->handle);
  }
  for (HWND c : kids) {
    if (DlgCode(c) & DLGC_DEFPUSHBUTTON) return MAKELONG(GetDlgCtrlID(c), DC_HASDEFID);
  }
  return 0;
}

// Messages whose dialog-procedure result is returned as it is, not through DWLP_MSGRESULT.
bool DirectResult(UINT msg) {
  return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM || msg == WM_VKEYTOITEM ||
         msg == WM_CHARTOITEM || msg == WM_QUERYDRAGICON || msg == WM_INITDIALOG;
}

}  // namespace

// Creates the dialog state on first use and enlarges the extra bytes if they are too short,
// keeping their contents. The window owns the result, and callers hold the Guard.
DialogInfo* DialogOf(Window* w) {
  if (!w->dlg) w->dlg = std::make_unique<DialogInfo>();
  if (w->extra.size() < static_cast<size_t>(DLGWINDOWEXTRA)) w->extra.resize(DLGWINDOWEXTRA, 0);
  return w->dlg.get();
}

bool IsDialogWindow(const Window* w) { return w && w->dlg != nullptr; }

std::vector<Window*> DialogControls(Window* dlg) {
  std::vector<Window*> out;
  Collect(dlg, out);
  return out;
}

// TRUE means the message was consumed or has been dispatched here, so the caller must not dispatch
// it again. FALSE means it does not belong to this dialog, or an argument was null.
BOOL DialogMessage(HWND dlg, LPMSG msg, bool callFilter) {
  if (!dlg || !msg || !IsDialogControl(dlg, msg->hwnd)) return FALSE;
  if (callFilter && CallMsgFilterA(msg, MSGF_DIALOGBOX)) return TRUE;
  switch (msg->message) {
    case WM_KEYDOWN: {
      UINT code = DlgCode(msg->hwnd, msg);
      // Leaves the switch for the normal translate and dispatch below, as the other breaks in this
      // function do in the end.
      if (code & DLGC_WANTMESSAGE) break;
      HWND focus = GetFocus();
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          SendMessageA(dlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          if (code & DLGC_WANTARROWS) break;
          return ArrowKey(dlg, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP) ? TRUE : FALSE;
        // The code at hand belongs to the window the message was sent to; if the focus is
        // elsewhere, that control is asked separately.
        case VK_RETURN: return EnterKey(dlg, focus, focus == msg->hwnd ? code : DlgCode(focus)) ? TRUE : FALSE;
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(dlg, IDCANCEL);
          // Without a cancel button the command is still sent; a disabled one swallows the key.
          if (!cancel || IsWindowEnabled(cancel)) ClickCommand(dlg, IDCANCEL, cancel);
          return TRUE;
        }
        default: break;
      }
      break;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      UINT code = DlgCode(msg->hwnd, msg);
      // Applies to WM_CHAR only: with Alt held, a letter arrives as WM_SYSCHAR and is tried as an
      // access key even when the control wants characters.
      if (msg->message == WM_CHAR && (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE))) break;
      // Characters of keys the dialog handled itself are not typed into controls.
      if (msg->message == WM_CHAR && (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 0x1B)) return TRUE;
      if (Mnemonic(dlg, GetFocus(), static_cast<char>(msg->wParam))) return TRUE;
      break;
    }
    default: break;
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg) { return DialogMessage(hDlg, lpMsg, true); }

HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  Guard g;
  Window* d = Get(hDlg);
  if (!d) return nullptr;
  auto list = DialogControls(d);
  if (list.empty()) return nullptr;
  long n = static_cast<long>(list.size());
  Window* ctl = hCtl ? Find(hCtl) : nullptr;
  long at = ctl ? IndexOf(list, ctl) : -1;
  // Without a starting control the search starts beside the list's end, so it finds the
  // first (or with bPrevious the last) tab stop.
  if (at < 0) at = bPrevious ? 0 : n - 1;
  // The last step returns to the starting control, so a lone tab stop finds itself.
  for (long i = 1; i <= n; ++i) {
    // Adding n corrects the negative remainder: with n = 4, at = 0 and a backward step, -1 becomes
    // 3.
    long k = ((at + (bPrevious ? -i : i)) % n + n) % n;
    Window* c = list[static_cast<size_t>(k)];
    if ((c->style & WS_TABSTOP) && Usable(c, d)) return c->handle;
  }
  // No usable tab stop: the starting control is handed back, or null if there was none.
  return ctl ? ctl->handle : nullptr;
}

HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  Guard g;
  Window* d = Get(hDlg);
  if (!d) return nullptr;
  auto list = DialogControls(d);
  if (list.empty()) return nullptr;
  Window* ctl = hCtl ? Find(hCtl) : nullptr;
  long at = ctl ? IndexOf(list, ctl) : 0;
  if (at < 0) at = 0;
  // The group runs from a control with WS_GROUP up to the next one with it.
  long first = at;
  while (first > 0 && !(list[static_cast<size_t>(first)]->style & WS_GROUP)) --first;
  long last = at;
  while (last + 1 < static_cast<long>(list.size()) && !(list[static_cast<size_t>(last + 1)]->style & WS_GROUP)) ++last;
  long size = last - first + 1;
  for (long i = 1; i <= size; ++i) {
    // Wraps within the group: with first = 2, size = 3 and at = 4, one step forward gives 2 + 3 %
    // 3 = 2.
    long k = first + (((at - first) + (bPrevious ? -i : i)) % size + size) % size;
    Window* c = list[static_cast<size_t>(k)];
    if (Usable(c, d)) return c->handle;
  }
  return list[static_cast<size_t>(at)]->handle;
}

LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // The dialog procedure and the messages sent below may call back into the window code, so the
  // lock must not be held here.
  AssertUnlocked("DefDlgProc");
  {
    Guard g;
    Window* w = Find(hDlg);
    if (!w) return 0;
    // Called for its effect: it makes sure the extra bytes hold the DWLP_ slots before they are
    // read.
    DialogOf(w);
  }
  auto proc = reinterpret_cast<DLGPROC>(ReadLong(hDlg, DWLP_DLGPROC));
  if (proc) {
    // A procedure that handles a message without setting a result leaves 0.
    SetWindowLongPtrA(hDlg, DWLP_MSGRESULT, 0);
    INT_PTR r = proc(hDlg, Msg, wParam, lParam);
    // A nonzero r means the procedure handled the message. It may also have destroyed the dialog,
    // so the result slot is read only if the window still exists.
    if (r) return DirectResult(Msg) ? r : (IsWindow(hDlg) ? ReadLong(hDlg, DWLP_MSGRESULT) : 0);
  }
  if (!IsWindow(hDlg)) return 0;
  switch (Msg) {
    case WM_ERASEBKGND: {
      // Sent to the dialog itself, so its procedure can choose the background brush.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageA(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
      RECT rc;
      GetClientRect(hDlg, &rc);
      if (brush && wParam) FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
      return 1;
    }
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hDlg, IDCANCEL);
      // The command is posted, so WM_CLOSE returns before the cancel is handled. Nothing is
      // destroyed here; closing is left to whoever handles IDCANCEL.
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID: return DefaultId(hDlg);
    case DM_SETDEFID: SetDefaultId(hDlg, static_cast<WORD>(wParam)); return TRUE;
    case DM_REPOSITION: return 0;
    case WM_NEXTDLGCTL: NextControl(hDlg, wParam, lParam); return 0;
    case WM_SETFOCUS: {
      // The dialog passes the focus on to the control that last had it, else to the first tab
      // stop.
      HWND f = SavedFocus(hDlg);
      if (!f) f = GetNextDlgTabItem(hDlg, nullptr, FALSE);
      if (f) SetFocus(f);
      return 0;
    }
    case WM_ACTIVATE:
      // Deactivation records the focused control, and the next activation puts the focus back on
      // it.
      if (LOWORD(wParam) == WA_INACTIVE) {
        SaveFocus(hDlg);
        return 0;
      }
      if (HWND f = SavedFocus(hDlg)) {
        SetFocus(f);
        return 0;
      }
      return DefWindowProcA(hDlg, Msg, wParam, lParam);
    case WM_KILLFOCUS: return 0;
    default: return DefWindowProcA(hDlg, Msg, wParam, lParam);
  }
}

}  // extern "C"
