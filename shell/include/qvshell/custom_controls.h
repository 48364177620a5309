// Custom controls of the modules' dialogs: the percentage slider "Zovevevuv Slider" (a
// labelled track with a thumb the user drags; the owner reads the value when it needs it, the
// slider sends nothing) and owner-drawn buttons with a 32 x 32 icon above their text.
#pragma once

#include "qvshell/export.h"
#include "qvwin/controls.h"
#include "qvwin/icon.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

// wParam the percent (16-bit); redraws; 0.
#define SLIDER_SETPOS 2024
// The percent.
#define SLIDER_GETPOS 2025

extern "C" {

// A visible slider child of `parent` showing `label` centred in its track (position and size
// taken as 16-bit values); null when it cannot be made.
QVUI_API HWND QVUI_CreateSliderControl(HWND parent, int x, int y, int width, int height, LPCSTR label);

// One of 50 custom-button slots; a slot is free when its window no longer exists.
struct CustomButtonInfo {
  HWND window;
  HICON icon;
};
// Registers owner-drawn `button` with icon `iconId` of `module` in the first free slot; the icon
// (null when it is missing). Nothing is registered when every slot holds a live button.
QVUI_API HICON QVUI_CreateCustomButton(HWND button, UINT iconId, HMODULE module);
// Destroys the button's icon and frees its slot.
QVUI_API void QVUI_DestroyCustomButton(HWND button);
// The button's slot, or null when it is not registered.
QVUI_API CustomButtonInfo* QVUI_GetButtonInfoPtr(HWND button);
// Draws a registered button from its owner's WM_DRAWITEM (whole, selection or focus): face,
// icon centred above the word-wrapped text, frame and bevel (sunken while selected or when
// `pressed` is this button), focus rectangle, a grey look when disabled. Nothing for other
// buttons.
QVUI_API void QVUI_DrawCustomButton(const DRAWITEMSTRUCT* item, HWND pressed);

}  // extern "C"
