// Start-up and shutdown of qv_shell: the drawing objects its controls share, its five window
// classes, the repaint settings, the language of its resource look-ups, and the clickable
// image map "Zovevevuv Clickable" (a modal window showing pictures with hot areas).
//
// The library starts when it is loaded (a constructor of qv_shell.so) and again, if that
// failed, from QVUI_Register; it releases everything when it is unloaded.
#pragma once

#include <cstdint>

#include "qvshell/export.h"
#include "qvshell/progress.h"
#include "qvwin/gdi.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

#define QVUI_CLASS_PROGRESS_BAR "Zovevevuv Progress Bar"
#define QVUI_CLASS_POPUP "Zovevevuv Popup"
#define QVUI_CLASS_CLICKABLE "Zovevevuv Clickable"
#define QVUI_CLASS_IEBUTTONS "Zovevevuv IEButtons"
#define QVUI_CLASS_SLIDER "Zovevevuv Slider"

// Image map: private messages and the command it sends its owner (wParam the command id,
// lParam the image map's handle reduced to 16 bits), handled like WM_COMMAND from a control.
#define CLICKABLE_SHOWPAGE 2024
#define CLICKABLE_FINISHPAGE 3027
#define CLICKABLE_RELEASEPAGE 3030
#define CLICKABLE_COMMAND 3032
// Reserved hot-area commands.
#define CLICKABLE_PREVIOUS 5100
#define CLICKABLE_CLOSE 5101
#define CLICKABLE_NEXT 5102
// Hot-area flags.
#define CLICKABLE_AREA_CLOSE 0x0001      // close the window after sending the command
#define CLICKABLE_AREA_TOPARENT 0x0002   // send to the owner's parent
// Page flags.
#define CLICKABLE_PAGE_SETUP 0x0001      // set-up under way (window)
#define CLICKABLE_PAGE_FACE 0x0002       // paint the background in the button-face colour (window)
#define CLICKABLE_PAGE_CYCLE 0x0004      // paint-cycle bit (window)
#define CLICKABLE_PAGE_TEXTLINE 0x0008   // show a text line under the picture (caller)

// One hot area of a page; rectangles in client coordinates of the picture.
struct ClickableHotArea {
  uint16_t tipStringId;   // 0: use tipText
  uint32_t reserved;      // not read
  LPCSTR tipText;         // used when tipStringId is 0; both 0: no tip
  uint16_t command;
  RECT hot;
  uint16_t flags;         // CLICKABLE_AREA_*
};

// One page; the caller passes an array of pages with a guard element of empty title before
// the first and after the last. Fields marked (window) belong to the image map.
struct ClickablePage {
  char title[256];                 // caption; empty: no page here (the chain ends)
  uint16_t hotAreaCount;           // 0: the whole picture is one area with CLICKABLE_NEXT
  ClickableHotArea* hotAreas;
  uint16_t bitmapId;
  HMODULE bitmapModule;
  HBITMAP bitmap;                  // (window) from the bitmap cache
  HPALETTE palette;                // (window)
  HWND tipWindow;                  // (window)
  HCURSOR handCursor;              // (window)
  int16_t currentHotArea;          // (window) -1: none
  uint32_t flags;                  // CLICKABLE_PAGE_*
  uint16_t textControlId;
  uint16_t textStringId;           // 0: no text
  HMODULE textModule;
  HFONT font;                      // (window) font of the text line
  uint16_t tipTimer;               // (window) non-zero while the tip delay runs
  uint16_t tipStringId;            // (window) 0: the tip is tipText
  HMODULE tipModule;               // module of the hot areas' tip strings
  LPCSTR tipText;                  // (window)
  POINT tipPoint;                  // (window) client, then screen coordinates
  PopupInfo tipRecord;             // (window)
};

extern "C" {

// Sets the language of the library's resource look-ups (0: the plain look-up) and makes sure
// the library has started; 1, or 0 when start-up failed (the failure box was shown).
QVUI_API BOOL QVUI_Register(LANGID language);
// Does nothing; 1.
QVUI_API BOOL QVUI_Unregister(void);
// Creates a "Zovevevuv Clickable" window showing `firstPage` (an element of a guarded page
// array); it sizes and centres itself and disables its parent until it is destroyed. The
// window, or null.
QVUI_API HWND QVUI_CreateClickableWindow(LPCSTR name, DWORD style, int x, int y, int width, int height,
                                         HWND parent, HMENU menu, void* unused, ClickablePage* firstPage);

}  // extern "C"

namespace qvui {

// Settings of [RepaintInfoSection] of the main settings file.
struct RepaintSettings {
  int drawSubliminals = 2;             // 0-2; anything else is taken as 2
  uint16_t quickHelpDelay = 1000;      // milliseconds (seconds x 1000 in 16 bits); 0: no tips
  uint16_t quickHelpDuration = 4000;   // milliseconds (seconds x 1000 in 16 bits)
};

// The repaint settings of `iniPath`, with the defaults and limits above.
QVUI_API RepaintSettings ReadRepaintSettings(const char* iniPath);
// The settings read at start-up.
QVUI_API const RepaintSettings& Repaint();

// Starts the library with the resources of `module` (bitmap 104 and the classes' module);
// idempotent while started. False after showing the failure box.
QVUI_API bool StartLibrary(HMODULE module);
// Releases what start-up made (icons, resource cache, classes, brush, font); the library can
// be started again.
QVUI_API void StopLibrary();
// True while started.
QVUI_API bool LibraryStarted();

// qv_shell's own module handle (its resources, its classes).
QVUI_API HMODULE LibraryModule();
// The quick-help font (Arial, 14 pixels) and the pattern brush of bitmap 104; null before start.
QVUI_API HFONT QuickHelpFont();
QVUI_API HBRUSH PatternBrush();
// Icon `id` (105-109) of the library, or null when it is missing (or the platform has no icons).
QVUI_API HICON LibraryIcon(UINT id);

}  // namespace qvui
