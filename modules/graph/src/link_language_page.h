// The Language page of the link module's options: the report-language editor over the .RPL
// files of the module's TEMPLATE folder, with its item tree LANG.TRE, the Add New Report
// Language, Find/Replace and Restore dialogs, and the default language of ZIROVEDA.INI.
#pragma once

#include "qvwin/dialog.h"

constexpr int kLanguagePage = 16005;
constexpr int kAddLanguageDialog = 16006;
constexpr int kFindReplaceDialog = 16007;
constexpr int kRestoreDialog = 16008;

namespace LanguageId {
constexpr int kRestore = 16009, kContent = 16010, kTree = 16011, kAdd = 16012, kRemove = 16013, kLanguages = 16014;
constexpr int kSetDefault = 21015, kCollapseAll = 16017, kExpandAll = 16018, kFind = 16020, kSave = 16029;
// Add New Report Language.
constexpr int kBaseList = 16015, kNewName = 16016;
// Find/Replace.
constexpr int kFindText = 16019, kReplaceText = 16021, kSearchText = 16022, kSearchTitle = 16023;
constexpr int kMatchCase = 16024, kFindNext = 16025, kReplace = 16026, kReplaceAll = 16027;
// Restore.
constexpr int kRestoreItem = 16030, kRestoreAll = 16031;
}  // namespace LanguageId

// The page's dialog procedure: the shared report-language editor over the module's folder.
INT_PTR CALLBACK LinkLanguagePageDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
