// Small pieces the modules' dialogs share: formatted texts of the language pack, the module's
// help, bold labels and list-view selection.
#pragma once

#include <string>

#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

namespace qvmod {

// Text `id` of the language pack with "%d" or "%s" filled.
std::string FormatLangText(unsigned id, const char* arg);
std::string FormatLangText(unsigned id, int arg);
// Opens the module's help file at `context`, or the file named `helpFile` in its folder.
void OpenModuleHelp(HWND owner, unsigned context, const char* helpFile = nullptr);
// Puts a bold copy of the dialog's font on the controls (0-terminated list); the font, to be
// deleted with DeleteObject, or null.
HFONT BoldLabels(HWND dialog, const int* ids);
// Selects row `row` of a report list view (and shows it).
void SelectListRow(HWND list, int row);

}  // namespace qvmod
