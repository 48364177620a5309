// The options window: a vertical bar of picture buttons, one per group of option pages (the
// program's General group, then one per module that offers function 22), a title strip, and
// the selected group's property sheet. Modal to the panel; OK in any group applies every
// group's pages, Cancel resets them; the groups' close functions then run.
#pragma once

#include "qvwin/types.h"

namespace host {

// The whole window; returns when it is gone.
void ShowOptionsWindow(HINSTANCE instance, HWND parent);
// The live options window, or null (tests).
HWND OptionsWindow();

}  // namespace host
