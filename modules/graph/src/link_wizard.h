// The link profile wizard (a new profile) and edit sheet: set-up choice, starting URL,
// verification and exclude filters over the profile's analysis record, the Edit URL Exclude
// Filter and Web Server Login dialogs, and the entry point that runs a sheet and saves it.
#pragma once

#include <cstdint>

#include "link_types.h"
#include "qvwin/dialog.h"

constexpr int kSetupChoicePage = 127;
constexpr int kStartingUrlPage = 3000;
constexpr int kVerificationPage = 6000;
constexpr int kFiltersPage = 123;
constexpr int kUploadPathPage = 140;
constexpr int kEditFilterDialog = 132;
constexpr int kServerLoginDialog = 136;
// Sent or posted by a page to itself to bring its controls' state up to date.
constexpr UINT LAM_REFRESHPAGE = 9024;

// The record the Web Server Login dialog edits (and the FTP browser reads): 384 bytes.
#pragma pack(push, 1)
struct ServerLoginRecord {
  int16_t kind;  // 0 file, 1 FTP, 2 HTTP
  char user[41];
  char password[41];
  char path[300];
};
#pragma pack(pop)
static_assert(sizeof(ServerLoginRecord) == 384);

// Runs the profile wizard (`newFlag` 1) or edit sheet over `record` for `profilePath` and
// saves the profile on Finish or OK. 1 saved, 0 cancelled (or not written).
int QVLA_DoLinkAnalysisWizard(HWND parent, LinkAnalysisDataStruct* record, int newFlag, const char* profilePath,
                              int kind, int uploadPage);

INT_PTR CALLBACK SetupChoicePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK StartingUrlPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK VerificationPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FiltersPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UploadPathPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK EditExcludeFilterDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK WebServerLoginDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
