// Small pieces the modules' dialogs share: formatted texts of the language pack, the module's
// help, bold labels and list-view selection.
#pragma once

#include <string>

#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

namespace qvmod {

// The memorized-report combo box `listId` of a dialog: each report's icon is the kind of its
// output file, and its items are measured and drawn by the custom combo. True when `message`
// was one of those (the dialog answers TRUE).
bool MemorizedComboMessage(HWND dialog, int listId, UINT message, LPARAM lParam);

// Text `id` of the language pack with "%d" or "%s" filled.
std::string FormatLangText(unsigned id, const char* arg);
std::string FormatLangText(unsigned id, int arg);
// The same with its first two "%s" filled in order.
std::string FormatLangText(unsigned id, const char* first, const char* second);
// Opens the module's help file at `context`, or the file named `helpFile` in its folder.
void OpenModuleHelp(HWND owner, unsigned context, const char* helpFile = nullptr);
// Puts a bold copy of the dialog's font on the controls (0-terminated list); the font, to be
// deleted with DeleteObject, or null.
HFONT BoldLabels(HWND dialog, const int* ids);
// Selects row `row` of a report list view (and shows it).
void SelectListRow(HWND list, int row);
// The tm_year of a year as a typed date gives it: counted from 1900 (below 70 already moved to
// 2000-2069), or written out in four digits.
inline int TypedYearSince1900(int year) { return year >= 1900 ? year - 1900 : year; }

}  // namespace qvmod
