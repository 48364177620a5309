// The module's tab in the options window: General Options (crawler threads and time-outs),
// Netiquette (user agent and request delay) and File Types (the extension lists) over a
// module-wide analysis record; the first two are saved to ZIROVEDA.INI when the options
// window closes with OK, File Types writes its lists at each apply.
#pragma once

#include <string>

#include "qvwin/dialog.h"
#include "qvwin/gdi.h"

constexpr int kGeneralOptionsPage = 120;
constexpr int kNetiquettePage = 124;
constexpr int kFileTypesPage = 15999;
constexpr int kOptionsTabPicture = 122;

// General Options.
constexpr int kThreadsEdit = 1030, kThreadsSpin = 1031, kThreadsRange = 1095;
constexpr int kConnectEdit = 1032, kConnectSpin = 1033, kConnectRange = 1094;
constexpr int kXmitEdit = 1034, kXmitSpin = 1035, kXmitRange = 1093;
// Netiquette.
constexpr int kAgentCombo = 1051, kDelayEdit = 1054, kDelaySpin = 1055, kDelayRange = 1092;
// File Types.
constexpr int kFileTypeCombo = 1108, kExtensionEdit = 16100, kExtensionList = 16103;
constexpr int kAddExtension = 1056, kRemoveExtensions = 1058, kSelectAll = 16101, kUnselectAll = 16102;
constexpr int kApplyExtensions = 1;
constexpr int kMaxExtensions = 100;

// The fifty built-in user agents, the first being the default.
extern const char* const kBuiltInUserAgents[50];

INT_PTR CALLBACK GeneralOptionsPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK NetiquettePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FileTypesPageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

namespace graph {
// Function id 22: the picture, tab text and title of the module's tab, and its sheet (a child
// of `parent`); null when the sheet cannot be made.
HWND OnCreateOptionDialog(HWND parent, HBITMAP* picture, int rect[4], char tab[100], char title[100]);
// Function id 23: with `ok` 1 the module settings are saved. The sheet's save flag.
int OnCloseOptionDialog(int ok);
}  // namespace graph
