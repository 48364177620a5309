// A read-only text window for report and log files (template 320): the file's text, its line
// count and a Close button.
#pragma once

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/types.h"

namespace host {

// Dialog procedure of template 320; the start parameter is a TextViewerRequest.
INT_PTR CALLBACK MegaViewDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
struct TextViewerRequest {
  const char* path;     // the file shown
  const char* caption;  // the window title; empty or null shows the path
};
// Shows the file modally over `owner`; the dialog's result, or -1 when it could not be made.
INT_PTR ViewTextFile(HWND owner, const char* path, const char* caption);

}  // namespace host
