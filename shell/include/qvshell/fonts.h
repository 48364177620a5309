// Font helpers for windows.
#pragma once

#include "qvshell/export.h"
#include "qvwin/gdi.h"
#include "qvwin/window.h"

extern "C" {
// A new bold (700) font like the window's current font (WM_GETFONT), which the caller deletes;
// when the window has no font or its description cannot be read, the window's own font (or
// null) unchanged, which the caller must not delete.
QVUI_API HFONT QVUI_GetBoldFaceFont(HWND window);
}
