// The small dialogs of the report set-up: the name under which settings are memorized (dialog
// 600) and the Save As dialog for a report file.
#pragma once

#include "common/plugin.h"
#include "qvwin.h"
#include "module_resource_ids.h"
#include "module_state.h"
#include "module_texts.h"

// The parameter of dialog 600.
struct MemorizeNameRequest {
  HWND Owner;     // the dialog holding the memorized-report list
  int ListId;     // that list, for the duplicate check
  char Name[40];  // in: the name proposed; out: the name chosen
};

// Dialog 600: IDOK with the name written back (not empty, not another entry of the owner's
// list, case-blind), or IDCANCEL.
PSL_MODULE_API INT_PTR CALLBACK GetMemorizeNameDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace qvmod {

// Opens dialog 600 on `request`; its result (-1 when the template is missing).
INT_PTR AskMemorizeName(HWND owner, MemorizeNameRequest* request);

// The file name the Save As dialog proposes for `path`: its last part after "\", "/" or ":",
// "REPORT" when that is empty.
std::string ProposedReportName(const char* path);
// True when the path holds a date macro (%month% %day% %year% %ymonth% %yday% %yyear%, case-blind).
bool HasDateMacro(const char* path);

// The Save As (or, with `open`, Open) dialog for a report file, starting in the module's
// report folder; `path` (MAX_PATH) takes the choice, made ".\..." when inside that folder
// and `makeRelative`. Nonzero when the user chose a file.
int BrowseReportFileName(HWND owner, char* path, bool makeRelative, bool open);

}  // namespace qvmod
