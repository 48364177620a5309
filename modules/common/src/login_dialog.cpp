/*
 * Asks for a server user name and password in a modal dialog and writes them into the caller's
 * ServerLoginInfo. RunServerLogin picks the template by server kind and passes the record as the
 * dialog parameter; the procedure keeps it in g_login until the window is destroyed. OK copies the
 * two fields back, while a successful browse also sets the location and ends the dialog the same
 * way.
 */
#include "login_dialog.h"

#include "module_resources.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/ftp_browse.h"
#include "dialog_helpers.h"
#include "qvshell/winhelpers.h"
#include "module_state.h"

namespace qvmod {

namespace {

constexpr WORD kLoginPicture = 8;

struct LoginState {
  // Borrowed from the caller and written in place; null while no dialog is open.
  ServerLoginInfo* info = nullptr;
};
LoginState g_login;  // the dialog is modal and never open twice

// Emptied first, so the buffer holds a valid string even if the control cannot be read. `size`
// includes the terminating NUL.
void ReadField(HWND dialog, int id, char* out, int size) {
  out[0] = '\0';
  GetDlgItemTextA(dialog, id, out, size);
}

// Works on local copies, so a browse that returns false leaves the caller's record untouched. Only
// success copies all three values back and ends the dialog with IDOK.
void OnBrowse(HWND dialog) {
  char location[sizeof ServerLoginInfo::location];
  CopyText(location, sizeof location, g_login.info->location);
  FtpBrowseRecord record{};
  record.reserved = kServerFtp;
  ReadField(dialog, LoginId::kUser, record.user, sizeof record.user);
  ReadField(dialog, LoginId::kPassword, record.password, sizeof record.password);
  record.path = location;
  record.pathSize = sizeof location;
  if (!QVUI_FtpBrowse(dialog, &record)) return;  // stays open as typed
  CopyText(g_login.info->user, sizeof g_login.info->user, record.user);
  CopyText(g_login.info->password, sizeof g_login.info->password, record.password);
  CopyText(g_login.info->location, sizeof g_login.info->location, location);
  EndDialog(dialog, IDOK);
}

}  // namespace

// A missing template looks like a cancel to the caller, but Windows returns -1 if it cannot create
// the dialog. Test for IDOK, not for "not IDCANCEL".
INT_PTR RunServerLogin(HWND owner, ServerLoginInfo* info) {
  const int id = info->kind == kServerFtp ? kFtpLoginDialog : kHttpLoginDialog;
  auto tmpl = static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(static_cast<UINT>(id)));
  if (!tmpl) return IDCANCEL;
  return DialogBoxIndirectParamA(Module().language, tmpl, owner, &CorvexLoginDlg, reinterpret_cast<LPARAM>(info));
}

}  // namespace qvmod

using namespace qvmod;

INT_PTR CALLBACK CorvexLoginDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_login.info = reinterpret_cast<ServerLoginInfo*>(lParam);
      QVUI_CenterDialog(dialog);
      SendDlgItemMessageA(dialog, LoginId::kUser, EM_LIMITTEXT, 40, 0);
      SendDlgItemMessageA(dialog, LoginId::kPassword, EM_LIMITTEXT, 40, 0);
      SetDlgItemTextA(dialog, LoginId::kUser, g_login.info->user);
      SetDlgItemTextA(dialog, LoginId::kPassword, g_login.info->password);
      QVUI_SubclassFancyBitmap(GetDlgItem(dialog, LoginId::kPicture), QVUI_GetBitmapResource(kLoginPicture),
                               QVUI_GetBitmapInstance());
      return TRUE;
    // The low four bits of wParam are used by Windows itself and must be masked off: 0xF063
    // becomes 0xF060, SC_CLOSE. Returning TRUE keeps the default handling from closing the window.
    case WM_SYSCOMMAND:
      // Only the buttons (and Enter and Escape) end the dialog.
      if ((wParam & 0xFFF0) == SC_CLOSE) return TRUE;
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case LoginId::kOk:
          // Unlike a successful browse, OK leaves the location as the caller gave it.
          ReadField(dialog, LoginId::kUser, g_login.info->user, sizeof g_login.info->user);
          ReadField(dialog, LoginId::kPassword, g_login.info->password, sizeof g_login.info->password);
          EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
        case LoginId::kCancel: EndDialog(dialog, IDCANCEL); return TRUE;
        case LoginId::kHelp: OpenModuleHelp(dialog, g_login.info->kind == 1 ? 4016 : 4017); return TRUE;
        case LoginId::kBrowse: OnBrowse(dialog); return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      QVUI_UnsubclassWindow(GetDlgItem(dialog, LoginId::kPicture));
      g_login = LoginState();
      return FALSE;
  }
  return FALSE;
}
