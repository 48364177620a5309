// The General group of the options window: six pages over quorvane.ini (languages, browser,
// service, proxy, mail, remote reporting), the close step that installs or removes the service,
// the login dialog for the proxy user and the program browser.
#pragma once

#include <functional>
#include <string>

#include "qvwin/dialog.h"
#include "qvwin/types.h"

namespace host {

// Page templates, in sheet order (the start-page index is the row).
constexpr int kLanguagePage = 850, kBrowserPage = 730, kServicePage = 9600, kProxyPage = 10701, kMailPage = 10801,
              kRemotePage = 31001, kLoginDialog = 820;
namespace GenId {
constexpr int kReportLanguage = 8314, kProgramLanguage = 8312, kCountry = 8316;
constexpr int kBrowserPath = 8411, kBrowse = 8412;
constexpr int kRunAsService = 9601, kServiceUser = 9604, kServicePassword = 9605;
constexpr int kProxyEnable = 10702, kHttpProxy = 10703, kHttpPort = 10704, kProxyLogin = 10705, kFtpProxy = 10706,
              kFtpPort = 10707;
constexpr int kSmtp = 10802, kMapi = 10803, kSubject = 10900, kSmtpServer = 10804, kFrom = 10805, kReplyTo = 10806,
              kMapiProfile = 10807, kMapiPassword = 10808;
constexpr int kWebEnable = 1064, kWebAddress = 1065, kWebPort = 1066, kBindAll = 1072, kKeepDays = 1075,
              kDays = 1070, kKeepReports = 1076, kReports = 1073, kWebLogging = 1083, kAllowReports = 1084,
              kAdministrator = 8102;
constexpr int kLoginUser = 8391, kLoginPassword = 8393, kLoginOk = 8397, kLoginCancel = 8398, kLoginHelp = 8399, kLoginHelpButton = 16200;
}  // namespace GenId

// The group-creation contract of the options window.
HWND CreateGeneralOptionPages(HWND window, HBITMAP* picture, int rect[4], char tab[100], char title[100]);
// The close step: with ok 1 installs or removes the service as asked and restarts the remote
// server; always releases the templates and the font.
void CloseGeneralOptionPages(int ok);

struct LoginInfo {
  int16_t kind;  // 1: help context 1098, else 1097
  char user[41];
  char password[41];
};
INT_PTR CALLBACK CorvexLoginDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// 1 when the user chose a program (path, MAX_PATH, replaced), else 0.
int BrowseForProgram(HWND owner, char* path);

// Seams: whether the remote server may check log-ons here (tests replace it), and what the close
// step calls to restart the remote server (set by the remote server when it runs).
void SetLogonCheck(std::function<bool()> check);
void SetRemoteServerRestart(std::function<void()> restart);

}  // namespace host
