// "Zovevevuv Custom Text": a label window that takes the place of a placeholder static control
// of a dialog and draws the placeholder's text in a chosen face, weight, slant and colours,
// optionally at the largest size that fits, optionally blinking.
#pragma once

#include <cstdint>

#include "qvwin.h"

namespace qvmod {

constexpr const char* kCustomTextClass = "Zovevevuv Custom Text";
constexpr UINT_PTR kCustomTextBlinkTimer = 10000;
enum CustomTextFace : WORD { kFaceArial = 0, kFaceTimes = 1, kFaceSystem = 2, kFaceSmallFonts = 3 };
enum CustomTextFlags : WORD { kCustomTextBlink = 1, kCustomTextHidden = 2, kCustomTextTransparent = 4 };

// The window's creation parameter; it must outlive the window, which writes the marked fields.
struct CustomTextParams {
  WORD placeholderId;
  WORD face;             // CustomTextFace
  int32_t height;        // font height; 0 = the largest that fits (stored back)
  int32_t italic;
  int32_t bold;
  COLORREF textColor;    // 0 = the system's window-text colour
  COLORREF background;   // 0 = the system's button-face colour
  HFONT font;            // set by the window
  HWND placeholder;      // set by the window
  LONG placeholderStyle; // set by the window: SS_CENTER / SS_RIGHT choose the alignment
  WORD flags;            // CustomTextFlags
};

// Registers and unregisters the class for `instance`; registration true when it worked.
bool RegisterCustomTextClass(HINSTANCE instance);
void UnregisterCustomTextClass(HINSTANCE instance);
// Creates a label over `params->placeholderId` of `dialog`, or null when it could not be made.
HWND CreateCustomText(HWND dialog, HINSTANCE instance, CustomTextParams* params);

LRESULT CALLBACK CustomTextWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintCustomText(HWND window, HDC dc, CustomTextParams* params);

}  // namespace qvmod
