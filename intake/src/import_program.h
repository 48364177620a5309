// The import program: finds the older installation, lets the user choose what to take over,
// runs the steps in their fixed order and marks the old installation as handled.
#pragma once

#include <string>

#include "import_context.h"
#include "qvwin.h"

namespace intake {

// The whole run for a command line (the old folder, optionally in double quotes, or empty);
// 0 when the run ended normally (chooser closed), 1 when it ended at a start-up failure.
int ImportWinMain(HINSTANCE instance, const std::string& commandLine);

// The old folder the run uses: the command line's, else QV_PREV.INI's InstallPath, or its
// InstallPath2 when InstallPath is the program folder. Empty with `*sameAsProgram` set when the
// folder found is the program (or data) folder.
std::string FindOldFolder(const std::string& commandLine, bool* sameAsProgram);
// True when QV_PREV.INI's Version is "Other" (any case): the newer layout.
bool IsNewerLayout();

// The steps for the checked items, in their fixed order; `status` shows each step's text.
struct ImportChoice;
void RunImportSteps(ImportContext& ctx, const ImportChoice& choice, const std::function<void(const char*)>& status);

// The please-wait dialog (102) owned by `owner`, disabled while shown when `modal`; its window or null.
HWND DisplayPleaseWait(HWND owner, DLGPROC procedure, LPARAM unused, BOOL modal);
// Handles every waiting message of the thread (the please-wait window repaints).
void PumpWaitingMessages();
// Sets the please-wait dialog's main text.
void SetImportStatus(const char* text);

}  // namespace intake
