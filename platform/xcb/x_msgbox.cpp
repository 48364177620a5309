// Message boxes on screen: a small modal dialog with the text and the box's buttons, built in
// memory, so a person at the display answers the question the program asks.
#include <algorithm>
#include <string>

#include "qvwin/dialog.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/msgbox.h"
#include "qvwin/styles.h"
#include "qvwin/window.h"
#include "x_display.h"

namespace qvp::xd {
namespace {

// Turns a message box request into an in-memory dialog template and runs it modally, returning the
// id of the button that ended it. ShowMessageBox takes the button set and default from the type
// flags, sizes the dialog from the text, encodes the template and passes its local BoxState as the
// creation parameter. BoxDlg stores that pointer in DWLP_USER during WM_INITDIALOG and checks
// later commands against it.
const char* Label(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    case IDHELP: return "Help";
    case IDTRYAGAIN: return "&Try Again";
    case IDCONTINUE: return "&Continue";
    default: return "";
  }
}

struct BoxState {
  std::vector<int> buttons;
  int defaultButton = 0;
};

INT_PTR CALLBACK BoxDlg(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  auto* box = reinterpret_cast<BoxState*>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dlg, DWLP_USER, l);
      box = reinterpret_cast<BoxState*>(l);
      if (HWND def = GetDlgItem(dlg, box->defaultButton)) SetFocus(def);
      // FALSE keeps the focus set above; TRUE would let the dialog manager move it to the first
      // tab stop.
      return FALSE;
    case WM_COMMAND: {
      int id = LOWORD(w);
      // The pointer is null until WM_INITDIALOG has stored it. Help is swallowed here, so it never
      // closes the box.
      if (!box || id == IDHELP) return TRUE;
      bool known = std::find(box->buttons.begin(), box->buttons.end(), id) != box->buttons.end();
      // Escape and the close box answer Cancel, or OK when that is the only button.
      if (id == IDCANCEL && !known && box->buttons.size() == 1 && box->buttons[0] == IDOK) id = IDOK, known = true;
      // An id without a button is ignored: Escape in a Yes/No box leaves it open.
      if (known) EndDialog(dlg, id);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

// Returns 0 when no box could be run or no button was chosen.
int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  if (!Active()) return 0;
  BoxState box{MessageBoxButtons(type), MessageBoxDefaultButton(type)};
  if (box.buttons.empty()) return 0;
  // Size in dialog units from the text: about 4 units a character, 8 a line.
  int lines = 1, width = 0, column = 0;
  for (char c : text) {
    if (c == '\n') {
      ++lines;
      column = 0;
    } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      width = std::max(width, ++column);
    }
  }
  const int buttonW = 50, gap = 6, n = static_cast<int>(box.buttons.size());
  const int textW = std::clamp(width * 4, 60, 320);
  // A longest line of 100 characters needs 400 units: textW is capped at 320 and one line is
  // added.
  lines += width * 4 / 320;  // long lines wrap
  const int textH = lines * 9;
  const int dlgW = std::max(textW + 2 * 10, n * (buttonW + gap) + 14);
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  t.cx = static_cast<int16_t>(dlgW);
  t.cy = static_cast<int16_t>(textH + 14 + 14 + 10);
  t.title = std::string(caption);
  t.font_size = 8;
  t.font_face = "MS Sans Serif";
  DialogItem label;
  label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | 0x0080u;  // no & prefixes
  label.x = 10;
  label.y = 7;
  label.cx = static_cast<int16_t>(dlgW - 20);
  label.cy = static_cast<int16_t>(textH);
  label.id = 0xFFFF;
  label.cls = NameOrOrdinal::Ordinal(QV_ATOM_STATIC);
  label.text = NameOrOrdinal::Name(std::string(text));
  t.items.push_back(label);
  // Centres the button row: two buttons in a 340-unit dialog start at 117 and 173.
  int x = (dlgW - n * buttonW - (n - 1) * gap) / 2;
  for (int id : box.buttons) {
    DialogItem b;
    b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (id == box.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    b.x = static_cast<int16_t>(x);
    b.y = static_cast<int16_t>(textH + 14);
    b.cx = static_cast<int16_t>(buttonW);
    b.cy = 14;
    b.id = static_cast<WORD>(id);
    b.cls = NameOrOrdinal::Ordinal(QV_ATOM_BUTTON);
    b.text = NameOrOrdinal::Name(Label(id));
    t.items.push_back(b);
    x += buttonW + gap;
  }
  std::optional<std::string> bytes = EncodeDialogTemplate(t);
  if (!bytes) return 0;
  // The call blocks until EndDialog, so the local box and bytes outlive their use by the dialog.
  INT_PTR r = DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bytes->data()), owner, BoxDlg,
                                      reinterpret_cast<LPARAM>(&box));
  return r > 0 ? static_cast<int>(r) : 0;
}

}  // namespace qvp::xd
