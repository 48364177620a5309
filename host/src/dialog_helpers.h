// Dialog and window helpers the main program's dialogs share: texts of the language library,
// bold label fonts, centring and sizing windows, text extents, and the Tab-order keyboard hook.
#pragma once

#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

namespace host {

// String `id` of the language library (at most 255 characters) into `buffer`, or into static
// buffer 0-4 when `buffer` is one of those small numbers; an empty text when missing.
char* LoadLangText(UINT id, char* buffer);
inline char* LoadLangText(UINT id, int slot) { return LoadLangText(id, reinterpret_cast<char*>(static_cast<intptr_t>(slot))); }
// Sets `font` (null: the dialog's own) on the control when it exists; -1 when a null font was
// passed and the dialog has none, else 0.
int SwitchFontToBold(HWND dialog, int controlId, HFONT font);
// A bold copy of the dialog's font set on the existing controls 30001-30009; the caller
// deletes it. The dialog's own font (or null) when it has none or the copy fails.
HFONT PrepWindowFonts(HWND dialog);
// Etched frames only mattered before Windows 4: returns the major version (4).
int PrepEtchedFrame(HWND dialog, int controlId);
// Takes every waiting message off the queue, translating and dispatching it.
void PumpWaitingMessages();
// Centres the window on the screen, keeping its size; larger than the screen goes to 0.
void CenterDialog(HWND window);
// Destroys the window its handle names and clears the handle.
void DestroyWindowAndHandle(HWND* window);
// Resizes the window so its client area has the model's client size.
void MatchClientSize(HWND window, HWND model, BOOL repaint);
// Centres the window's client size on the desktop work area with the frame the flag asks for.
void CenterWindowOnDesktop(HWND window, BOOL caption);
// Centres the window in the model's client area.
void CenterWindowInWindow(HWND window, HWND model);
// Height or width of the text in the context's font; 0 when the measure fails.
int GetTextHeight(HDC dc, const char* text, int length);
int GetTextWidth(HDC dc, const char* text, int length);

// Keyboard hook that moves the focus along the table of QVUI_SetTabOrder.
int SetTabOrderHook();      // 1 installed now, 0 already installed or failed
int ReleaseTabOrderHook();  // 1 removed, 0 none installed
void SetTabOrder(int count, HWND* windows);  // 0 / null switches the walking off
LRESULT CALLBACK TabOrderHookProc(int code, WPARAM key, LPARAM keyData);

// A question at start-up is asked with the splash screen out of its way: hidden, never over it.
void HideSplashForQuestion();

}  // namespace host
