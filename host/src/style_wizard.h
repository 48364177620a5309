// The report style wizard: six pages over the style model, each with the live preview, and
// Finish storing the style in Style.ini.
#pragma once

#include <string>

#include "qvwin/types.h"

namespace host {

// Runs the wizard modally; a finished wizard has written Style.ini.
void RunStyleWizard(HWND owner);
// The rename dialog: true with the new name (at most 64 characters) on OK.
bool RunRenameDialog(HWND owner, std::string& name);
// The colour chooser: true with the chosen colour on OK.
bool RunColourDialog(HWND owner, COLORREF& colour);

}  // namespace host
