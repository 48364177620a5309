// The please-wait dialog.
#include "please_wait.h"

#include "dialog_helpers.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"

namespace host {
namespace {

// The bold font made for the dialog shown, deleted with it.
constexpr const char* kFontProp = "QvPleaseWaitFont";

}  // namespace

INT_PTR CALLBACK PleaseWaitDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      PrepEtchedFrame(dialog, kPleaseWaitFrame);
      HFONT own = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
      HFONT bold = PrepWindowFonts(dialog);
      if (bold && bold != own) SetPropA(dialog, kFontProp, bold);
      CenterDialog(dialog);
      return TRUE;
    }
    case WM_SYSCOMMAND:
      // The user cannot close it: the work it waits for ends it.
      if ((wParam & 0xFFF0) == SC_CLOSE) return TRUE;
      return FALSE;
    case WM_DESTROY:
      if (HANDLE bold = RemovePropA(dialog, kFontProp)) DeleteObject(static_cast<HFONT>(bold));
      return FALSE;
  }
  return FALSE;
}

}  // namespace host
