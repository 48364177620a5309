// The progress-bar control "Zovevevuv Progress Bar", the ready-made modeless progress dialog
// with its Cancel button, opening and closing any modeless dialog, and the quick-help tip
// window "Zovevevuv Popup". Everything runs on the thread that owns the windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvshell/export.h"
#include "qvwin/dialog.h"
#include "qvwin/gdi.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

// Messages of a progress bar (each returns 0). 2026 is answered only by the main program's bar.
// Constants rather than macros, so a program with a bar of its own may declare the same names.
inline constexpr UINT PBAR_SETPOS = 2024;     // wParam: new position; 0 resets, else taken only when above
inline constexpr UINT PBAR_SETRANGE = 2025;   // wParam: the value that means full
inline constexpr UINT PBAR_SETFORMAT = 2026;
inline constexpr UINT PBAR_SETFONT = 2027;    // lParam: HFONT
inline constexpr UINT PBAR_SETSTYLE = 2028;   // wParam: style bits (low 16)
inline constexpr UINT PBAR_SETTEXT = 2029;    // lParam: text format, "%d" standing for the percent
// wParam percent, lParam a text format or null: range 100, the text, the position, then the
// thread's waiting messages are handled so the screen follows long work.
#ifndef PDM_SETSTATUSPERCENT
#define PDM_SETSTATUSPERCENT 2123
#endif

// Style bit: the bar owns its font and deletes it when it is destroyed.
inline constexpr WORD PBAR_STYLE_OWNFONT = 0x0002;

// Ids of the progress dialog's template in the library's resources.
#define QVUI_IDD_PROGRESS 1000
#define QVUI_IDC_PROGRESS_FRAME 1001
#define QVUI_IDC_PROGRESS_MESSAGE 1002

// Timer ids of quick help: the owner's pending-tip delay and the tip's own duration.
#define QVUI_TIMER_PENDING_TIP 10000
#define QVUI_TIMER_TIP_DURATION 10001

// Flags of QVUI_CreatePopupWindow.
#define QVUI_POPUP_CENTER_X 0x0001
#define QVUI_POPUP_CENTER_Y 0x0002
#define QVUI_POPUP_CLAMP 0x0004

// What a quick-help tip draws; the caller provides it and keeps it alive as long as the tip.
struct PopupInfo {
  char text[256];      // NUL-terminated
  HFONT font;          // the library's quick-help font
  HBRUSH background;   // the library's pattern brush
  uint16_t timer;      // non-zero while the tip's self-closing timer runs
};

extern "C" {

// A visible bar inside control `item` of the dialog (1 pixel in on every side), made with the
// library's module; it is sent `format` and `font`. Null when it cannot be created.
QVUI_API HWND QVUI_CreateProgressBar(HWND dialog, int item, HFONT font, LPCSTR format);
// Opens the library's progress dialog (modeless, parent disabled) with the caption, message
// and bar format; `*cancelled` is set to 0 now and to 1 when the user cancels. One progress
// dialog at a time: a second one takes over the hand-over record. The dialog, or null.
QVUI_API HWND QVUI_OpenProgressBar(HWND parent, LPCSTR caption, LPCSTR message, LPCSTR format, int showCommand,
                                   int* cancelled);
// Creates dialog `templateId` (low 16 bits) of `module` in the library's language, owned by
// the parent only when `disableParent` (which disables the parent meanwhile), shows it with
// `showCommand`. Without `runLoop` returns the dialog; with it handles the thread's messages
// until the dialog is gone, enables the parent again and returns null. Null on failure, with
// the parent enabled again.
QVUI_API HWND QVUI_CreateModeless(HWND parent, DLGPROC proc, UINT templateId, HMODULE module, LPARAM initParam,
                                  int showCommand, BOOL runLoop, BOOL disableParent);
// Enables the parent, destroys `*dialog` when it is a window (clearing the handle), gives the
// parent the focus and updates it; returns the update's result.
QVUI_API BOOL QVUI_DestroyModeless(HWND parent, HWND* dialog);
// A quick-help tip of `text` owned by `owner` at (x, y), sized to the word-wrapped text plus
// 5 pixels; flags centre it on x and/or y and keep it from negative coordinates; it is moved
// back onto the screen. `info` is filled and must outlive the tip. The tip, or null.
QVUI_API HWND QVUI_CreatePopupWindow(HWND owner, void* unused, LPCSTR text, int x, int y, UINT flags,
                                     PopupInfo* info);
// Stops the owner's pending-tip timer when `*timer` is set (clearing it), destroys the tip
// (clearing its handle), updates the window and then its parent; the last update's result.
QVUI_API BOOL QVUI_DestroyPopup(HWND window, HWND* tip, uint16_t* timer);

}  // extern "C"

namespace qvui {

// A bar text: `format` with "%d" replaced by the percent and "%%" by "%"; every other byte,
// another "%" sequence included, is copied as it is.
QVUI_API std::string FormatBarText(std::string_view format, int percent);

// Where a bar is split: the filled width of a client `width` at `position` of `range`,
// limited to 0..width; 0 when position or range is 0.
QVUI_API int BarSplit(int32_t position, int32_t range, int width);

// The percent a bar shows: position / range x 100 truncated, not limited to 100; 0 when
// position or range is 0.
QVUI_API int BarPercent(int32_t position, int32_t range);

// What a bar made by this library holds.
struct BarSettings {
  int32_t range = 0;
  int32_t position = 0;
  std::string format;
  HFONT font = nullptr;
  uint16_t style = 0;
};
// The settings of `bar`; false when it is not a live bar of this library.
QVUI_API bool ReadBarSettings(HWND bar, BarSettings* out);

}  // namespace qvui
