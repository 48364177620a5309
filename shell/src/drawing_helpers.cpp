// Bitmap and frame drawing helpers.
#include <cstring>

#include "qvshell/drawing.h"

namespace {

// Entries of a colour table by bit count: 2, 16 or 256 up to 8 bits, else none.
int EntriesForBits(int bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// A memory DC holding a new bitmap; releases both on destruction.
struct MemoryBitmap {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  // What the DC held before. A non-null value also proves that the bitmap was selected, which ok()
  // relies on.
  HGDIOBJ previous = nullptr;
  HPALETTE oldPalette = nullptr;

  // Takes ownership of `b` even if no DC can be made; the destructor deletes it either way.
  MemoryBitmap(HDC reference, HBITMAP b) : dc(CreateCompatibleDC(reference)), bitmap(b) {
    if (dc && bitmap) previous = SelectObject(dc, bitmap);
  }
  // A copy would release the same handles twice.
  MemoryBitmap(const MemoryBitmap&) = delete;
  MemoryBitmap& operator=(const MemoryBitmap&) = delete;
  ~MemoryBitmap() {
    if (dc) {
      // A bitmap cannot be deleted while selected into a DC, so the old objects go back and the DC
      // goes away before DeleteObject.
      if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
      if (previous) SelectObject(dc, previous);
      DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
  }
  bool ok() const { return dc && bitmap && previous; }
  void UsePalette(HPALETTE palette) {
    if (!palette) return;
    oldPalette = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
  }
};

}  // namespace

extern "C" {

void QVUI_GetBitmapSize(HBITMAP bitmap, int* width, int* height) {
  BITMAP bm{};
  // Clears the record again on failure, so a missing or invalid bitmap reports 0 by 0.
  if (!bitmap || GetObjectA(bitmap, sizeof bm, &bm) == 0) bm = BITMAP{};
  if (width) *width = bm.bmWidth;
  if (height) *height = bm.bmHeight;
}

// On success the new bitmap stays selected in `memory`; the caller owns it and must select
// `*previous` back before deleting it. The colour format comes from `reference`, because a fresh
// memory DC would give a monochrome bitmap.
HBITMAP QVUI_GetCompatibleBitmap(HDC reference, HDC memory, int width, int height, HGDIOBJ* previous) {
  HBITMAP bitmap = CreateCompatibleBitmap(reference, static_cast<WORD>(width), static_cast<WORD>(height));
  if (!bitmap) return nullptr;
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Deleting here means a null result leaves the caller nothing to release.
  if (!old) {
    DeleteObject(bitmap);
    return nullptr;
  }
  if (previous) *previous = old;
  return bitmap;
}

HBITMAP QVUI_GetStraightBitmap(HDC dc, int width, int height, UINT planes, UINT bitsPerPixel, HGDIOBJ* previous) {
  // With no initial bits the pixels are undefined until the caller paints them.
  HBITMAP bitmap = CreateBitmap(width, height, planes, bitsPerPixel, nullptr);
  if (!bitmap) return nullptr;
  HGDIOBJ old = SelectObject(dc, bitmap);
  if (!old) {
    DeleteObject(bitmap);
    return nullptr;
  }
  if (previous) *previous = old;
  return bitmap;
}

// Copies a section of the bitmap but leaves the target unchanged where the source has the
// `transparent` colour. It builds a monochrome mask and a copy with those pixels blackened, then
// combines both with the target by AND and OR.
BOOL QVUI_DrawTransparentBitmap(HDC dc, HBITMAP bitmap, HPALETTE palette, int x, int y, int sx, int sy, int width,
                                int height, COLORREF transparent) {
  if (!dc || !bitmap || width <= 0 || height <= 0) return FALSE;
  // The source DC borrows the caller's bitmap; only the DC is ours.
  HDC source = CreateCompatibleDC(dc);
  if (!source) return FALSE;
  // A bitmap can be selected into only one DC at a time, so this fails while the caller still has
  // it selected elsewhere, and the function returns FALSE.
  HGDIOBJ sourceOld = SelectObject(source, bitmap);
  HPALETTE sourcePalette = palette ? SelectPalette(source, palette, FALSE) : nullptr;
  if (palette) RealizePalette(source);

  MemoryBitmap mask(dc, CreateBitmap(width, height, 1, 1, nullptr));  // 1 where transparent
  MemoryBitmap image(dc, CreateCompatibleBitmap(dc, width, height));  // the section, transparent parts black
  BOOL ok = sourceOld && mask.ok() && image.ok();
  HPALETTE targetPalette = nullptr;
  if (ok) {
    image.UsePalette(palette);
    if (palette) {
      targetPalette = SelectPalette(dc, palette, FALSE);
      RealizePalette(dc);
    }
    // A blit from colour to monochrome sets 1 where the pixel equals the source DC's background
    // colour; that is how the mask arises.
    COLORREF sourceBk = SetBkColor(source, transparent);
    BitBlt(mask.dc, 0, 0, width, height, source, sx, sy, SRCCOPY);
    SetBkColor(source, sourceBk);
    BitBlt(image.dc, 0, 0, width, height, source, sx, sy, SRCCOPY);
    // Mask 1 becomes black in the image (background colour), 0 white (text colour).
    SetBkColor(image.dc, RGB(0, 0, 0));
    SetTextColor(image.dc, RGB(255, 255, 255));
    BitBlt(image.dc, 0, 0, width, height, mask.dc, 0, 0, SRCAND);
    // On the target, mask 1 keeps the pixel (white), 0 clears it (black); then the image is ORed in.
    COLORREF bk = SetBkColor(dc, RGB(255, 255, 255));
    COLORREF fg = SetTextColor(dc, RGB(0, 0, 0));
    // A transparent pixel is ANDed with white and ORed with black, so it stays. Under a red source
    // pixel the target is first cleared to black, then becomes red.
    BitBlt(dc, x, y, width, height, mask.dc, 0, 0, SRCAND);
    BitBlt(dc, x, y, width, height, image.dc, 0, 0, SRCPAINT);
    SetBkColor(dc, bk);
    SetTextColor(dc, fg);
    if (targetPalette) SelectPalette(dc, targetPalette, FALSE);
  }
  if (sourcePalette) SelectPalette(source, sourcePalette, FALSE);
  // Frees the caller's bitmap for use in another DC.
  if (sourceOld) SelectObject(source, sourceOld);
  DeleteDC(source);
  return ok;
}

void QVUI_DrawBlackFrame(HDC dc, const RECT* rect) {
  if (!dc || !rect) return;
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(BLACK_PEN));
  // The hollow brush leaves the inside of the frame unpainted.
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  // The right and bottom edges are exclusive: a rectangle of 0, 0, 10, 10 has its last line at 9.
  Rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  // Only the created pen is deleted; the stock pen used as a fallback is not ours.
  if (pen) DeleteObject(pen);
}

// Gives the real table length and resets counts that do not shorten it. At 8 bits, 16 colours used
// gives 16, while 300 gives 256 and sets the count to 0. Depths without a table return 0 and
// change nothing.
int GetDibPaletteSize(int bitsPerPixel, DWORD* colorsUsed, DWORD* colorsImportant) {
  int entries = EntriesForBits(bitsPerPixel);
  if (!entries) return 0;
  if (colorsUsed && *colorsUsed) {
    if (*colorsUsed < static_cast<DWORD>(entries)) {
      entries = static_cast<int>(*colorsUsed);
    } else {
      *colorsUsed = 0;
    }
  }
  // Compared after `entries` may have shrunk, so the limit is the actual table length.
  if (colorsImportant && *colorsImportant > static_cast<DWORD>(entries)) *colorsImportant = 0;
  return entries;
}

int GetDibColorTableSize(const void* header, int* kind) {
  if (kind) *kind = 0;
  if (!header) return 0;
  const auto* bytes = static_cast<const unsigned char*>(header);
  DWORD size;
  // Copied byte by byte because the header may not be aligned.
  std::memcpy(&size, bytes, sizeof size);
  WORD bits;
  // Later, longer headers begin with the same fields, so they take this path too.
  if (size >= sizeof(BITMAPINFOHEADER)) {
    if (kind) *kind = 3;
    DWORD used;
    std::memcpy(&used, bytes + offsetof(BITMAPINFOHEADER, biClrUsed), sizeof used);
    std::memcpy(&bits, bytes + offsetof(BITMAPINFOHEADER, biBitCount), sizeof bits);
    return used ? static_cast<int>(used) : EntriesForBits(bits);
  }
  if (size == 12) {  // OS/2 core header: DWORD size, WORD width, height, planes, bit count
    if (kind) *kind = 2;
    // The bit count follows 4 bytes of size and three WORDs, so it starts at byte 10.
    std::memcpy(&bits, bytes + 10, sizeof bits);
    return EntriesForBits(bits);
  }
  return 0;
}

}  // extern "C"
