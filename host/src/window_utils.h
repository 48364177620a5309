// Window utilities the panel, the scheduler and the modules rely on: the program's one current
// modeless dialog, control subclassing (etched frame, size grip), dialog units, small window
// and file utilities, and timers.
#pragma once

#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/types.h"

namespace host {

// Runs dialog `templateId` of the language library modelessly with its owner disabled. Without
// `wait` returns the dialog; with it runs a local loop until the dialog is gone, hands its
// result word to *result and returns null. Null when the dialog cannot be created.
HWND RunModelessDialog(HWND owner, DLGPROC procedure, UINT templateId, LPARAM parameter, int showCommand, BOOL wait,
                       int* result);
// Re-enables the owner, clears the running flag and destroys the dialog in the holder.
void CloseModelessDialog(HWND owner, HWND* holder);
// The current modeless dialog; the result word a waiting caller gets.
HWND CurrentModelessDialogWindow();
void SetModelessResult(int result);
bool ModelessDialogRunning();
// Makes the window the current modeless dialog; returns the panel's minimised flag.
BOOL SetCurrentModelessDialog(HWND window);
BOOL ShowCurrentModelessDialog();
void RestoreCurrentModelessDialog();
// The panel sets this while it is minimised.
void SetPanelMinimised(bool minimised);
// With flag 0, a minimised panel and a modeless dialog running: shows the window and its
// visible ancestors without activating them.
void ShowWindowChainNoActivate(HWND window, int flag);
// Enables, focuses and repaints the window when it exists.
void ReenableOwner(HWND window);

constexpr WORD kSubclassEtchedFrame = 1;
constexpr WORD kSubclassSizeGrip = 2;
// Subclasses the control (etched frame or size grip); its previous procedure. With all 100
// slots taken the control stays as it is.
WNDPROC SubclassControl(HWND control, WORD kind);

// Dialog units to pixels and back, in place, with the dialog base units.
void DialogUnitsToPixels(RECT* rect);
void PixelsToDialogUnits(RECT* rect);
// The same with given base units (pure).
void DialogUnitsToPixelsWith(RECT* rect, int baseWidth, int baseHeight);
void PixelsToDialogUnitsWith(RECT* rect, int baseWidth, int baseHeight);

// The child's window rectangle in the parent's client coordinates.
void GetChildClientPosition(HWND parent, HWND child, RECT* rect);
// The combo's item text (item -1: the selection), cut to size - 1; 0 when none or empty.
int GetSelectedComboText(HWND dialog, int comboId, char* buffer, int size, int item);
// Sends WM_SETFONT (no repaint); 1. Usable as a child enumeration callback.
BOOL CALLBACK SetWindowFont(HWND window, LPARAM font);
// Colours of the display: 2 to the bits per pixel (computed once).
DWORD DisplayColorCount(HWND window);
// Copies in 2048-byte blocks; a short read or write removes the destination. 1 / 0.
[[nodiscard]] int CopyFileInBlocks(const char* source, const char* destination);

// Ordinary system timers (the platform reports Windows NT 4).
UINT_PTR SetTimerEx(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC procedure);
BOOL KillTimerEx(HWND window, UINT_PTR id);

}  // namespace host



