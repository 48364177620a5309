// Window helpers the framework's classes share inside qv_shell (not exported).
#pragma once

#include "qvwin/gdi.h"
#include "qvwin/window.h"

namespace qvui {

// Centres `hwndChild` over `reference` (over the work area when that is not a window), kept
// inside the work area, without resizing or changing the z-order; the move's result, 0 for a
// null window.
int CenterWindowOver(HWND hwndChild, HWND reference);
// The dialog fonts: the stock GUI font at 8 points for the window's DC, normal and bold (with
// the Shift-JIS character set when the program's language is Japanese). 1 when both were
// made; 0 when a pointer is null. The caller deletes them.
int CreateDialogFonts(HWND window, HFONT* normal, HFONT* bold);
// Gives the window's direct children the normal font, except "STATIC" children with the
// style bit 0x80, which get the bold one; a STATIC child's own children get the same
// treatment. Nothing happens when an argument is null. No redrawing.
void SetChildFonts(HWND window, HFONT normal, HFONT bold);
// The platform's message box; a type without an icon gets the exclamation icon when its
// buttons are OK, OK/Cancel, Yes/No/Cancel or Yes/No, and a debugger warning otherwise.
int ShowMessageBox(HWND owner, const char* pszPrompt, const char* caption, UINT type);

}  // namespace qvui
