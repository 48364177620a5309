// A property sheet that lives as a child window inside a window of the caller: a tab strip
// with one tab per page (the pages are child dialogs) and the buttons OK, Cancel and Help.
// The caller runs its own message loop, offers each message to IsPropertySheetMessage first,
// and hears OK and Cancel as WM_COMMAND IDOK / IDCANCEL (lParam 0) sent to the header's parent
// window. The sheet never closes itself: the owner destroys the returned window, which frees
// the pages, the controls and everything the sheet allocated.
//
// Use:
//   PROPSHEETPAGEA pages[2] = {...};        // hInstance + pszTemplate (or PSP_DLGINDIRECT and
//                                            // pResource) and pfnDlgProc; nothing else is read
//   PROPSHEETHEADERA h{}; h.hwndParent = owner; h.nPages = 2; h.ppsp = pages;
//   h.nStartPage = 1;                        // or PSH_USEPSTARTPAGE with pStartPage = "General"
//   HWND sheet = QVUI_PropertySheet(&h);
//   MoveWindow(sheet, ...);                  // placing it shows the start page
//   loop: if (!IsPropertySheetMessage(sheet, &msg)) { TranslateMessage; DispatchMessage; }
//   on WM_COMMAND IDOK / IDCANCEL from the sheet: DestroyWindow(sheet).
// Pages hear PSN_SETACTIVE, PSN_APPLY (refuse with PSNRET_INVALID_NOCHANGEPAGE in
// DWLP_MSGRESULT), PSN_RESET and PSN_HELP; the sheet answers PSM_SETCURSEL and
// PSM_CANCELTOCLOSE. Several sheets may be open at once; each keeps its own state.
#pragma once

#include "qvshell/export.h"
#include "qvwin/message.h"
#include "qvwin/propsheet.h"
#include "qvwin/types.h"

// The Help command a sheet understands besides IDOK and IDCANCEL.
#define QVUI_SHEET_HELP 9

extern "C" {

// Builds the sheet under header->hwndParent (its size fits the largest page; the position is
// the caller's) and returns its window; null when it cannot be made. Only PSH_USEPSTARTPAGE of
// the header's flags and PSP_DLGINDIRECT of the pages' flags are read. Each page procedure gets
// the address of its page record as the WM_INITDIALOG parameter.
QVUI_API HWND QVUI_PropertySheet(const PROPSHEETHEADERA* header);
// Offers a message of the caller's loop to the sheet: Tab and Shift+Tab cycle through the tab
// strip, the page's controls and the three buttons; everything else goes to the shown page's
// dialog manager. Nonzero when the sheet handled it (do not translate and dispatch it then).
QVUI_API int IsPropertySheetMessage(void* sheet, MSG* message);

}  // extern "C"
