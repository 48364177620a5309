// Bitmap and frame drawing helpers that qv_shell exports for the modules' dialogs.
#pragma once

#include "qvshell/export.h"
#include "qvwin/gdi.h"
#include "qvwin/types.h"

extern "C" {

// Width and height of a bitmap object (0 and 0 when it is none).
QVUI_API void QVUI_GetBitmapSize(HBITMAP bitmap, int* width, int* height);
// A bitmap compatible with `reference` (width and height taken as 16-bit values) selected into
// `memory`, the object it replaced in `previous`; null on failure.
QVUI_API HBITMAP QVUI_GetCompatibleBitmap(HDC reference, HDC memory, int width, int height, HGDIOBJ* previous);
// A device-dependent bitmap (monochrome with 1 plane and 1 bit per pixel) selected into `dc`,
// the object it replaced in `previous`; null on failure.
QVUI_API HBITMAP QVUI_GetStraightBitmap(HDC dc, int width, int height, UINT planes, UINT bitsPerPixel,
                                        HGDIOBJ* previous);
// Draws the width x height section of `bitmap` at (sx, sy) onto `dc` at (x, y), leaving the
// target's pixels wherever the bitmap has colour `transparent`; the bitmap is not changed.
// Non-zero on success.
QVUI_API BOOL QVUI_DrawTransparentBitmap(HDC dc, HBITMAP bitmap, HPALETTE palette, int x, int y, int sx, int sy,
                                         int width, int height, COLORREF transparent);
// The rectangle's outline with a one-pixel solid black pen and a hollow brush; the inside is
// not painted and the DC's pen and brush are put back.
QVUI_API void QVUI_DrawBlackFrame(HDC dc, const RECT* rect);
// Colour-table entries of a DIB: 2, 16 or 256 for 1, 4 or 8 bits per pixel, reduced to a
// smaller non-zero colours-used value (a larger colours-used or -important value is
// cleared); 0 above 8 bits.
QVUI_API int GetDibPaletteSize(int bitsPerPixel, DWORD* colorsUsed, DWORD* colorsImportant);
// Colour-table entries of a DIB header: a Windows header of 40 bytes or more gives kind 3 and
// its colours-used value when set, else 2^bits for up to 8 bits; a 12-byte OS/2 header kind 2
// and 2^bits; any other header kind 0 and 0.
QVUI_API int GetDibColorTableSize(const void* header, int* kind);

}  // extern "C"
