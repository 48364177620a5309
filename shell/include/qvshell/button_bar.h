// The picture-button bar "Zovevevuv IEButtons": a flat row of equal-width buttons, each a
// picture cut from one bitmap strip above a caption, raised under the mouse, sunk while
// pressed, greyed when disabled, with a quick-help tip; a click posts the button's command to
// the parent. It takes the place of a placeholder control of a dialog.
#pragma once

#include <cstdint>

#include "qvshell/export.h"
#include "qvshell/progress.h"
#include "qvwin/gdi.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

// lParam (low 16 bits) a button's command; wParam 0 disables it, 1 enables it; 0.
#define IEBUTTONS_ENABLEBUTTON 3031
// lParam (low 16 bits) a button's command; 1 enabled, 0 disabled, -1 no such button.
#define IEBUTTONS_ISBUTTONENABLED 3033

// Button states.
#define IEBUTTON_NORMAL 0
#define IEBUTTON_RAISED 1
#define IEBUTTON_SUNK 2
#define IEBUTTON_DISABLED 3

// One button; fields marked (bar) belong to the bar.
struct ButtonBarItem {
  uint32_t command;       // posted to the parent as WM_COMMAND wParam
  uint32_t captionId;     // string resource of the caption
  HMODULE captionModule;
  uint32_t tipId;         // string resource of the quick-help tip
  HMODULE tipModule;
  RECT rect;              // (bar) the button's area in the bar
  uint32_t state;         // (bar) IEBUTTON_*
  uint16_t flags;         // (bar) bit 0: the left button went down on this button
};

// The creation parameter; the caller keeps it alive as long as the bar exists.
struct ButtonBarInfo {
  uint32_t placeholderId;     // control of the parent dialog whose place the bar takes
  uint32_t bitmapId;          // strip for displays of 256 colours or more
  uint32_t lowColourBitmapId; // strip for fewer colours
  HMODULE bitmapModule;
  HBITMAP bitmap;             // (bar) the strip, from the bitmap cache
  HPALETTE palette;           // (bar)
  uint32_t buttonCount;
  uint32_t slots;             // the parent's client width / slots = button width
  ButtonBarItem* items;
  uint32_t buttonWidth;       // (bar)
  uint32_t barHeight;         // (bar) the placeholder's height
  uint32_t imageWidth;        // (bar) strip width / button count
  uint32_t imageHeight;       // (bar) strip height / 3
  uint32_t stripWidth;        // (bar)
  uint32_t stripHeight;       // (bar) a third of the strip after creation
  HCURSOR hoverCursor;        // (bar)
  uint32_t hotItem;           // (bar) 0xFFFF: none
  HWND tip;                   // (bar)
  int16_t imageX, imageY;     // (bar) where the picture starts inside a button
  HFONT font;                 // (bar) caption font
  uint16_t backgroundId;      // picture behind the buttons when "DrawSubliminals" is on
  HMODULE backgroundModule;
  HBITMAP background;         // (bar) stretched to the bar's size
  uint16_t tipTimer;          // (bar) non-zero while the quick-help delay runs
  ButtonBarItem* pendingTip;  // (bar)
  POINT tipPoint;             // (bar)
  PopupInfo tipRecord;        // (bar)
};

extern "C" {

// Creates a bar of class "Zovevevuv IEButtons" with `info` as its creation parameter; the bar
// places itself over the placeholder, whatever x, y, cx and cy say. The bar, or null (after the
// box "Failed to load a bitmap resource." when the strip cannot be loaded).
QVUI_API HWND QVUI_CreateToolbarWindow(LPCSTR name, long style, int x, int y, int cx, int cy, HWND parent,
                                       HMENU menuOrId, void* unused, ButtonBarInfo* info);

}  // extern "C"
