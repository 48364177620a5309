// Picture drawing primitives qv_shell offers its controls and the modules' dialogs: colour
// depth of the screen, stretching, bevels, stamping a bitmap's shape in one colour, text that
// fits a rectangle, and .BMP files read into device bitmaps.
#pragma once

#include <cstdint>

#include "qvshell/export.h"
#include "qvwin/gdi.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

// Flags of QVUI_FloatingText.
#define QVUI_FT_WRAP 1     // word-wrapped and centred horizontally (else one line centred both ways)
#define QVUI_FT_ARIAL 2    // a made font is Arial (else Times New Roman)
#define QVUI_FT_BOLD 4     // a made font is bold
#define QVUI_FT_SHADOW 8   // the text in the shadow colour one pixel right and down first
#define QVUI_FT_DELETE 16  // the font is deleted afterwards (the result is then null)

extern "C" {

// Colours the screen shows: 2, 16, 256, 65536, 262144, 16777216 or 0xFFFFFFFF for 1, 4, 8, 16,
// 18, 24 and 32 bits per pixel, else 0. `bits` gets the bits per pixel, `paletteSize` the
// entries of a palette device (2, 16, 256) or 0; both may be null.
QVUI_API DWORD QVUI_GetNumSysColors(uint16_t* bits, uint16_t* paletteSize);
// The whole bitmap stretched into the rectangle (COLORONCOLOR); position and size taken as
// unsigned 16-bit values.
QVUI_API BOOL QVUI_StretchBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, DWORD rop);
// A section of `bitmap` stretched into the rectangle through a memory context with `palette`
// (may be null) selected and realised there.
QVUI_API BOOL QVUI_Stretch256ColorBitmapWithOffsets(HDC dc, int x, int y, int width, int height, int sx, int sy,
                                                    int sourceWidth, int sourceHeight, HBITMAP bitmap,
                                                    HPALETTE palette, DWORD rop);
// When `*dc` is set: selects `*previous` back, deletes the bitmap and the context; clears all three.
QVUI_API void QVUI_DeleteBitmapAndHDC(HDC* dc, HBITMAP* bitmap, HGDIOBJ* previous);
// Fits frame control `item` of `dialog` to the bitmap: its size plus 2 (no larger than the
// item's rectangle less 2 each way), centred in that room. 0 without a bitmap or item.
QVUI_API BOOL QVUI_PrepareKarst(HWND dialog, int item, HBITMAP bitmap);
// A bevel of `width` pixels inside `rect` as four filled quadrilaterals: mode 0 (sunken) paints
// left and top in `colour1` and right and bottom in `colour2`, mode 1 (raised) the other way.
QVUI_API void QVUI_DrawKarstPolygons(HDC dc, const RECT* rect, int mode, int width, COLORREF colour1,
                                     COLORREF colour2);
// Stamps the white pixels of the width x height section at (sx, sy) of `bitmap` onto `target`
// at (tx, ty) in the brush's colour; every other target pixel stays. `reference` and
// `palette` may be null.
QVUI_API void QVUI_DrawSubliminal(HDC reference, HDC target, int sx, int sy, int tx, int ty, int width, int height,
                                  HBITMAP bitmap, HPALETTE palette, HBRUSH brush);
// Draws `text` transparently in `rect` (flags QVUI_FT_*). Without a font it makes the largest
// one from 36 down to 2 pixels (steps of 2) whose text fits; null and nothing drawn when none
// does. Returns the font used (the caller's or the made one, which the caller then deletes),
// or null with QVUI_FT_DELETE.
QVUI_API HFONT QVUI_FloatingText(HFONT font, HDC dc, const RECT* rect, LPCSTR text, UINT flags, COLORREF colour,
                                 COLORREF shadow);
// A .BMP file as a device bitmap of its size, with a palette of its colour table in `*palette`
// when asked for (a halftone palette for a table-less picture on a palette screen). Null (and
// `*palette` null) when the file is missing or its headers, table or pixels do not fit in it.
QVUI_API HBITMAP QVUI_Load256ColorBitmap(LPCSTR path, HPALETTE* palette);

}  // extern "C"
