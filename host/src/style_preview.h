// Drawing the style wizard's owner-drawn controls from the style model: the preview of a
// report page, the colour buttons and the logo picture. Colour areas are filled from a strip
// of the thirteen style colours, rebuilt when the model says it is out of date.
#pragma once

#include "qvwin/controls.h"
#include "qvwin/gdi_types.h"
#include "qvwin/types.h"

namespace host {

// Paints the preview control (20100) of a wizard page.
void DrawStylePreview(HWND page, const DRAWITEMSTRUCT* item);
// Paints colour button 20101-20113 of the colours page.
void DrawColorSwatch(HWND page, const DRAWITEMSTRUCT* item);
// Paints the logo picture control (20160).
void DrawLogoPicture(HWND page, const DRAWITEMSTRUCT* item);
// The placeholder control's rectangle relative to the preview's top left corner.
BOOL GetPreviewItemRect(HWND page, int controlId, RECT* out);
// The style colour index a colour button shows.
int SwatchColorIndex(int buttonId);

// Drawing parts, also used by the tests.
// A bevel of `width` along the inside of the rectangle; raised paints left and top in the
// highlight colour, sunken in the shadow colour.
void DrawBevel(HDC dc, const RECT& rect, bool raised, int width, COLORREF shadow, COLORREF highlight);
// A two-pixel frame: outer left/top light, inner left/top dark, inner right/bottom light, outer
// right/bottom dark, the right and bottom edges on the rectangle's right and bottom.
void DrawEtchedFrame(HDC dc, const RECT& rect, COLORREF dark, COLORREF light);
// The outline with a pen of that width and colour; nothing for width 0.
void DrawFrameRect(HDC dc, const RECT& rect, int width, COLORREF colour);
// The picture unscaled from the rectangle's top left: tiled over it, or one block.
BOOL DrawStyleBitmap(HDC dc, HBITMAP bitmap, int pictureWidth, int pictureHeight, HPALETTE palette, const RECT& rect,
                     bool tile);
// Frees the colour strip (at program end).
void FreeColorStrip();

}  // namespace host
