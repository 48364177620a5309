// The main program's report viewer (template 320) for report and log files: the text page by
// page with its line and page counts, font, find, save and print.
#pragma once

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/types.h"

namespace host {

// Dialog procedure of template 320; the start parameter is a ViewerRecord (qvshell/viewer.h).
INT_PTR CALLBACK MegaViewDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Shows the file modally over `owner` (caption: the path when empty or null); the dialog's
// result, or -1 when it could not be made; a file that cannot be opened is said in a box.
INT_PTR ViewTextFile(HWND owner, const char* path, const char* caption);

}  // namespace host
