// What the window core and GDI know of each other. Every top-level window owns one drawing
// surface of its window size; a child draws into its top-level window's surface at its offset,
// clipped to its visible part, as on Windows without layered windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvwin/types.h"

namespace qvp {

// Implemented by GDI; exported so tests can draw on surfaces without windows.
// A DC that draws on the surface of top-level window `top`, with its origin at `origin`
// (surface coordinates of the drawing window's client or window area) and clipped to `clip`
// (surface coordinates) less the `excludeCount` rectangles of `exclude` (surface coordinates:
// the children a WS_CLIPCHILDREN window draws around). Released with ReleaseDC / EndPaint,
// which call GdiReleaseWindowDC.
QVPLAT_API HDC GdiCreateWindowDC(HWND top, POINT origin, RECT clip, const RECT* exclude = nullptr,
                                 size_t excludeCount = 0);
QVPLAT_API void GdiReleaseWindowDC(HDC dc);
// (Re)creates the surface of a top-level window at a new size, keeping what fits.
QVPLAT_API void GdiResizeSurface(HWND top, int width, int height);
// Drops the surface of a destroyed top-level window.
QVPLAT_API void GdiDropSurface(HWND top);
// Writes the surface of a top-level window to a PNG file; false when it has none or the write fails.
[[nodiscard]] QVPLAT_API bool GdiSaveSurfacePng(HWND top, const char* path);
// Counts the DCs of a top-level window's surface released so far: a change means it was drawn on.
QVPLAT_API uint64_t GdiSurfaceSerial(HWND top);
// Calls fn with the window's surface (a cairo RGB24 image surface) and its size under the GDI
// lock, so no drawing runs meanwhile; false when the window has no surface.
QVPLAT_API bool GdiWithSurface(HWND top, void (*fn)(void* cairoSurface, int width, int height, void* ctx), void* ctx);

}  // namespace qvp
