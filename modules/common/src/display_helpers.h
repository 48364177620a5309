// The module's display, bitmap and drawing helpers: the screen's colour depth, memory
// bitmaps and their release, a bitmap placed in a control, the size grip, the drawing settings
// of the main settings file and the registered owner and organisation.
#pragma once

#include <cstdint>
#include <string>

#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

namespace qvmod {

// [RepaintInfoSection] of the main settings file, as ReadInfoPanelSettings keeps it.
struct InfoPanelSettings {
  uint16_t drawSubliminals = 2;  // at most 2
  uint16_t drawBitmaps = 1;      // at most 1
  uint16_t quickHelpDelay = 1000;     // milliseconds
  uint16_t quickHelpDuration = 4000;  // milliseconds
  bool force16Color = false;
};
const InfoPanelSettings& InfoSettings();
// Reads the section into InfoSettings(); returns "Force16Color".
int ReadInfoPanelSettings();

// Colours of the screen: 16 when Force16Color is set (outputs untouched); else from the bits
// per pixel times planes of the screen (written to `bits`): 2, 16, 256, 65536, 262144,
// 16777216 or 4294967295, 0 for other depths; the palette size (2, 16, 256 up to 8 bits, else
// 0) into `paletteSize`.
uint32_t GetDisplayColorCount(uint16_t* bits, uint16_t* paletteSize);
// The same for a screen of that many bits per pixel (what the function above reads).
uint32_t ColorCountForBits(int bits, uint16_t* paletteSize);

// Selects the previous object back (when stored), deletes the bitmap (when stored) and the
// device, clearing each variable; nothing when the device variable is empty.
void DeleteBitmapAndHDC(HDC* dc, HBITMAP* bitmap, HGDIOBJ* previous);
// Moves and sizes the control so the bitmap sits centred in it with a one-pixel border, never
// larger than the control's inside; nothing without a bitmap.
void CenterBitmapInControl(HWND dialog, int controlId, HBITMAP bitmap);
// Paints a size grip over the whole client area: max(width, height) / 6 ridges.
void PaintGrowBox(HWND window, HDC dc);
int GrowBoxRidges(int width, int height);
// Shows or hides the grip control and repaints around it; 0 when there is no such control.
BOOL ShowGrowBox(HWND dialog, int controlId, int show);
// [Main] Author and Company of the module settings file; an empty one is filled once from the
// registry store's RegisteredOwner / RegisteredOrganization and written back.
void GetRegisteredOwner(char* author, int authorSize, char* company, int companySize);

}  // namespace qvmod
