// Dialog pieces the program and the modules share from qv_shell: owner-drawn combo entries
// with icons, pictures stretched over dialog controls, the common open/save file dialog, and
// opening documents in the browser or another program.
#pragma once

#include "qvshell/export.h"
#include "qvwin/controls.h"
#include "qvwin/gdi.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

// Private message a custom combo's drawing sends to the combo's dialog: lParam points to a
// ComboIconQuery; the dialog writes the icon index of the entry.
#define QVUI_COMBO_ICON_QUERY 4025
// Entries of the library's icon table: the report formats (QVUI_COMBO_ICON_HTML ... TEXT are
// the output types 0-4), then a plain document for any other file.
#define QVUI_COMBO_ICON_HTML 0
#define QVUI_COMBO_ICON_WORD 1
#define QVUI_COMBO_ICON_SPREADSHEET 2
#define QVUI_COMBO_ICON_COMMA 3
#define QVUI_COMBO_ICON_TEXT 4
#define QVUI_COMBO_ICON_OTHER 5
#define QVUI_COMBO_ICON_COUNT 6
struct ComboIconQuery {
  int item;   // the entry's index
  int* icon;  // out: index into the library's icon table
};

extern "C" {

// Draws one entry of an owner-drawn combo box through a memory bitmap of the entry's size:
// highlight or button-face background, the library icon the dialog names for message 4025 at
// (2, 2), the text from x = 36 in one vertically centred line in `font`, a focus rectangle
// when focused; only the background for item -1.
QVUI_API void QVUI_DrawCustomComboBox(HWND dialog, int controlId, const DRAWITEMSTRUCT* item, HFONT font);
// Entry height = the font's height but at least 36; width 1024.
QVUI_API void QVUI_MeasureCustomComboBox(HWND combo, int unused, MEASUREITEMSTRUCT* item, HFONT font);
// The library's icon table used by the custom combo entries; null for an index out of range.
QVUI_API HICON QVUI_GetComboIcon(int index);
// Draws one entry as QVUI_DrawCustomComboBox does, with `icon` (may be null: no icon) in place
// of the library's: for combos whose dialog keeps icons of its own.
QVUI_API void QVUI_DrawCustomComboEntry(const DRAWITEMSTRUCT* item, HFONT font, HICON icon);

// Subclasses the control so that bitmap `bitmapId` of `module` (cached) is stretched over it
// after its own painting; one of 20 shared slots; 0 when no slot is free.
QVUI_API BOOL QVUI_SubclassFancyBitmap(HWND control, WORD bitmapId, HMODULE module);
// Subclasses a static control (one of the same 20 slots) so that it shows its own bitmap
// (STM_GETIMAGE) over a button-face background with magenta transparent, and posts its mouse
// buttons to its parent as 6024-6029 (left, middle, right down; then up) with wParam the
// control. 0 when no slot is free.
QVUI_API BOOL QVUI_SubclassStaticBitmap(HWND control);
// The control's subclass slot, null when it is not subclassed here.
QVUI_API void* QVUI_GetSubclassDataPtr(HWND control);
// Removes that subclassing (the slot becomes free); 0 when the window was not subclassed.
QVUI_API BOOL QVUI_UnsubclassWindow(HWND control);
// The original window procedure of a control subclassed here, null for any other window.
QVUI_API WNDPROC QVUI_GetSubclassedWndProc(HWND control);
// The bitmap id of the library's own picture `index`, and the module that holds them.
QVUI_API WORD QVUI_GetBitmapResource(int index);
QVUI_API HMODULE QVUI_GetBitmapInstance(void);
// Paints dialog picture `id` of `module` over the picture control (on WM_PAINT of its dialog).
QVUI_API void QVUI_DisplayDlgBmp(HWND control, WORD id, HMODULE module);
// Stretches the cached picture `id` of `module` (owner `window`) over the window's client
// area on `dc`, its palette realised; 0 when the picture cannot be had.
QVUI_API BOOL QVUI_Stretch256ColorBitmap(HWND window, HDC dc, WORD id, HMODULE module);

// The common open (`open` 1) or save (0) dialog: `path` (MAX_PATH, in/out); when it names an
// existing file its folder is the starting folder, else `defaultName` joined to `folder`.
// `filter` is pairs "title" "pattern" separated by '|' or zero bytes. 1 when a file was chosen.
QVUI_API BOOL QVUI_GetFilename(HWND owner, HINSTANCE instance, LPSTR path, LPCSTR folder, LPCSTR defaultName,
                               LPCSTR filter, LPCSTR title, BOOL open);

// The browser a document would go to: [Browser] Path of quorvane.ini as it is ("User-selected
// browser"), else `xdg-open` found in PATH ("Default Browser"). 1 with `path` (MAX_PATH) and
// `name` (MAX_PATH, may be null); 0 after the box "Unable to detect your browser.".
QVUI_API int QVUI_DetectBrowser(HWND window, LPSTR path, LPSTR name);
// The address of the product's web page `link` (1 home, 2 questions and answers, 3 feedback,
// 4 the maker's site, 6 technical notes) into `out` (MAX_PATH), a "%s" in it replaced by the
// lower-case user-interface language. 1; 0 with `out` empty for another number.
QVUI_API int QVUI_GetWebPage(HINSTANCE module, int link, LPSTR out);
// Opens a web address or document: [Browser] Path of quorvane.ini, else `xdg-open`, started
// with the address as its one argument (no shell). 1; 0 after the box "Unable to launch your
// browser." when nothing could be started.
QVUI_API BOOL QVUI_ShowHTMDocument(HWND window, LPCSTR address);
// Starts `program` with `argument` (may be null) as one argument, without a shell and without
// waiting. 1 when it started.
QVUI_API BOOL QVUI_StartProgram(LPCSTR program, LPCSTR argument);

}  // extern "C"
