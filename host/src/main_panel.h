// The seam between the program body and the main panel: the hidden main window runs template
// 100 with Big_Buttons_Dialog as a modal dialog. The panel's own behaviour (profile list, tabs,
// toolbar, timers, commands) belongs to the panel; what the program body relies on is here.
#pragma once

#include <string>

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/types.h"

namespace host {

// Runs the panel modally (no owner) with the start parameter {0, show command}; returns when it ends.
INT_PTR RunMainPanel(int showCommand);
// The panel's dialog procedure.
INT_PTR CALLBACK Big_Buttons_Dialog(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
// Hands a command line to the modules (id 20 in module order) for the panel; false with a
// reason when no module queued it, after writing the failure to the scheduler log and stderr.
bool RunCommandLineRequest(HWND window, const char* commandLine, std::string* reason);

}  // namespace host
