// The dialog that lets the user choose which module serves a command several modules offer.
#pragma once

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/types.h"

namespace host {

// The module id of the panel's current tab (-1 "All Profiles"); the panel keeps it up to date.
void SetPanelCurrentModule(int moduleId);
int PanelCurrentModule();
// The module chosen last time (-1 none).
int LastChosenModule();

// The module that is to serve `functionId`: none -1, one offering module its id, several the
// user's choice in template 31002 (-1 when cancelled).
int ChooseModule(HWND window, int functionId);
INT_PTR CALLBACK ModuleChooserDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace host
