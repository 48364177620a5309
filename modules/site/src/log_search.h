// Finding logs without typing their location: the detection of this machine's Apache and nginx
// access logs, and the remote search through the log finder library on a hosting provider's
// FTP server while a profile is added.
#pragma once

#include <string>
#include <vector>

#include "common/plugin.h"
#include "hitcore/profile.h"
#include "qvwin.h"
#include "server_config.h"
#include "sourcescout/log_finder.h"
#include "site_module.h"

namespace site {

constexpr int kSearchStatusDialog = 331;
namespace SearchId {
constexpr int kStatus = 8260, kFrame = 8261;
}  // namespace SearchId

// The configuration folder's root: [Defaults] DetectRoot of the module settings, else the
// environment's QV_DETECT_ROOT, else "/"; always ending in "/".
std::string DetectRoot();
// Creates one profile per log not yet profiled: 1 when a server was found, 2 when none was;
// always ends with a message box.
int LogAutoDetectLogFiles(HWND owner);

// The remote search: 0 no search or nothing usable, 1 logs found (in the request), 2 cancelled.
int SearchRemoteLogFiles(HWND owner, LogFinderRequest* request);
// Fills `profile` from found source `n` of the request.
void FillProfileFromFoundServer(HWND owner, CorvexEntry* profile, const LogFinderRequest& request, int n);
// The finder's status callback: 1 to stop, 0 to go on.
int RemoteLogFileCallback(HWND owner, const char* text);
void OpenSearchStatusDialog(HWND owner);
void SetSearchStatusText(const char* text);
void CloseSearchStatusDialog();

}  // namespace site

PSL_MODULE_API INT_PTR CALLBACK FindRemoteStatusDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
