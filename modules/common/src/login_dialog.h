// The server login dialog: user name and password for an FTP or HTTP location, with the FTP
// browser for picking the remote file after logging in.
#pragma once

#include <cstdint>

#include "common/plugin.h"
#include "qvwin.h"
#include "module_state.h"

namespace qvmod {

constexpr int kFtpLoginDialog = 810, kHttpLoginDialog = 820;
namespace LoginId {
constexpr int kUser = 8391, kPassword = 8393, kOk = 8397, kCancel = 8398, kHelp = 8399, kBrowse = 8400,
              kPicture = 1145;
}  // namespace LoginId
enum ServerKind : int16_t { kServerFtp = 1, kServerHttp = 2 };

// The dialog's parameter, filled in on IDOK.
struct ServerLoginInfo {
  int16_t kind;         // ServerKind
  char user[41];
  char password[41];
  char location[300];   // the path or URL the login is for
};

// Runs the dialog of the record's kind; IDOK (the record updated) or IDCANCEL (unchanged).
INT_PTR RunServerLogin(HWND owner, ServerLoginInfo* info);

}  // namespace qvmod

PSL_MODULE_API INT_PTR CALLBACK CorvexLoginDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
