// Internals of the window framework shared by its sources (not exported).
#pragma once

#include "qvshell/window.h"

namespace qvui {

// The framework object bound to `window`: its user data when that is a live framework
// object; null for no window, zero user data or any other value.
CWindow* LiveWindowObject(HWND window);

// Registers a framework window class under CWindow::hInstance with the framework's window
// procedure, CS_HREDRAW | CS_VREDRAW and the arrow cursor; the atom, 0 on failure. A class
// still registered from an earlier life gives its existing atom.
ATOM RegisterWindowClass(const char* name, WNDPROC proc, int windowExtra, HBRUSH background);
// Unregisters by atom when it is not 0 and resets it.
void UnregisterWindowClass(ATOM* atom);

}  // namespace qvui
