// The module's report-language editor: the shared editor page (qvshell/language_editor.h) over
// the module's template folder, texts, resources and [Language] Report setting. The module
// options sheet hosts the page through ReportLanguagePage.
#pragma once

#include <string>
#include <vector>

#include "qvshell/language_editor.h"
#include "qvwin/propsheet.h"
#include "qvwin/types.h"
#include "module_state.h"

namespace qvmod {

constexpr int kLanguagePage = 21005;
constexpr int kAddLanguageDialog = 21006;
constexpr int kFindReplaceDialog = 21007;
constexpr int kRestoreDialog = 21008;
namespace LangId {
constexpr int kRestore = 21009;
constexpr int kContent = 21010;
constexpr int kTree = 21011;
constexpr int kAdd = 21012;
constexpr int kRemove = 21013;
constexpr int kLanguages = 21014;
constexpr int kSetDefault = 21015;
constexpr int kCollapseAll = 21017;
constexpr int kExpandAll = 21018;
constexpr int kFind = 21020;
constexpr int kSave = 21029;
// Add dialog.
constexpr int kBaseList = 9530;
constexpr int kNewName = 9531;
// Find/Replace dialog.
constexpr int kFindText = 9540;
constexpr int kReplaceText = 9541;
constexpr int kSearchText = 9542;
constexpr int kSearchTitle = 9543;
constexpr int kMatchCase = 9544;
constexpr int kFindNext = 9545;
constexpr int kReplace = 9546;
constexpr int kReplaceAll = 9547;
// Restore dialog.
constexpr int kRestoreItem = 9550;
constexpr int kRestoreAll = 9551;
}  // namespace LangId

// The tree of LANG.TRE, as the shared editor reads it.
using qvui::LanguageTreeItem;
using qvui::ParseLanguageTree;

// The page's dialog procedure and a page record for the options sheet.
INT_PTR CALLBACK ReportLanguageEditorDlg(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
PROPSHEETPAGEA ReportLanguagePage();
// The page alone in a sheet of its own; returns when it closes.
void RunReportLanguageEditor(HWND owner);

}  // namespace qvmod
