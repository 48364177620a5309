// The please-wait dialog: a bold, centred notice the user cannot close; its owner destroys it
// when the work is done.
#pragma once

#include "qvwin/types.h"
#include "qvwin/window.h"

namespace host {

// The etched frame of the please-wait dialog's template.
constexpr int kPleaseWaitFrame = 8505;

// Dialog procedure of a please-wait dialog (any template with frame 8505 and bold labels
// 30001-30009).
INT_PTR CALLBACK PleaseWaitDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace host
