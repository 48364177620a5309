// The process-wide picture cache: bitmap resources turned once into device bitmaps with their
// palettes and shared by every window that shows them; and drawing a bitmap through a DC.
#pragma once

#include <vector>

#include "qvshell/export.h"
#include "qvwin/gdi.h"
#include "qvwin/types.h"
#include "qvwin/window.h"

extern "C" {

// The device bitmap of bitmap resource `id` of `module`, its palette (null above 8 bits) in
// `*palette`. A picture exists once, whoever asks; it belongs to the first owner. Null when
// the resource is missing or malformed or the cache (100 pictures) or resource table is full.
// The caller does not delete the handles.
QVUI_API HBITMAP QVUI_GetBitmapHandleFromCache(HWND owner, WORD id, HMODULE module, HPALETTE* palette);
// Deletes the picture of exactly this owner, id and module and frees its entry.
QVUI_API void QVUI_DestroyDlgBmp(HWND owner, WORD id, HMODULE module);
// Transfers the width x height section at (sx, sy) of `bitmap` to (x, y) of `dc` with `rop`;
// positions are taken as unsigned 16-bit values.
QVUI_API BOOL QVUI_DrawBitmap(HDC dc, int x, int y, int width, int height, int sx, int sy, HBITMAP bitmap, DWORD rop);

}  // extern "C"

namespace qvui {

// A device bitmap made from the DIB bytes of a bitmap resource (header, colour table, pixels;
// checked against `size`), with a palette of its colour table in `*palette` when that is
// asked for and it has one. Null when the bytes do not hold a whole bitmap.
QVUI_API HBITMAP BitmapFromDib(const void* dib, size_t size, HPALETTE* palette);
// An 8-bit DIB (header, colour table, pixels) reduced to the 16 standard colours with the
// error carried from pixel to pixel: a 40-byte header (4 bits, 16 colours used and important),
// the 16-colour table and the packed pixels. Empty when the DIB is not 8-bit, is smaller than
// 3 x 3 or does not fit in `size`.
QVUI_API std::vector<unsigned char> ReduceDibTo16Colours(const void* dib, size_t size);
// Bitmap resource `id` of `module` as a device bitmap (no palette), or null.
QVUI_API HBITMAP LoadBitmapResource(HMODULE module, UINT id);

}  // namespace qvui
