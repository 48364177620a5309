// Picture drawing primitives: colour depth, stretching, bevels, one-colour stamps, fitted text
// and .BMP files. Stamps work on 32-bit copies of the pixels, so their result does not depend
// on how the layer converts between colour and monochrome bitmaps.
#include "qvshell/picture_drawing.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "qvwin/controls.h"
#include "qvwin/qvpath.h"

namespace {

// A 32-bit top-down DIB section selected into a memory DC; pixels are 0x00RRGGBB.
struct PixelBuffer {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint32_t* bits = nullptr;
  int width = 0, height = 0;

  PixelBuffer(int w, int h) : width(w), height(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height makes the section top-down, so row 0 is the top line and at() needs no
    // flipping.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    void* raw = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
    bits = static_cast<uint32_t*>(raw);
    // The DC's first bitmap is kept so that the destructor can put it back before deleting ours.
    if (bitmap) previous = SelectObject(dc, bitmap);
  }
  ~PixelBuffer() { QVUI_DeleteBitmapAndHDC(&dc, &bitmap, &previous); }
  // A copy would release the same DC and bitmap a second time.
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;
  bool ok() const { return dc && bitmap && bits; }
  // Rows of 32-bit pixels need no padding, so the width alone is the step from one row to the
  // next.
  uint32_t& at(int x, int y) { return bits[static_cast<size_t>(y) * width + x]; }
};

// A null brush, or a handle that does not yield a LOGBRUSH, counts as black.
COLORREF BrushColour(HBRUSH brush) {
  LOGBRUSH lb{};
  if (brush && GetObjectA(brush, sizeof lb, &lb) == sizeof lb) return lb.lbColor;
  return RGB(0, 0, 0);
}

// Bytes of a file, or empty.
std::vector<unsigned char> ReadFileBytes(const char* path) {
  std::vector<unsigned char> bytes;
  const auto resolved = qvp::ResolveExisting(qvp::NativePath(path));
  if (!resolved) return bytes;
  std::ifstream in(*resolved, std::ios::binary);
  if (!in) return bytes;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return bytes;
}

// Reads little-endian values byte by byte, so p needs no alignment. The top byte is widened to
// unsigned first because shifting it by 24 as an int could reach the sign bit.
uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The halftone palette of table-less pictures on palette screens: the 20 static colours around
// a 6 x 7 x 5 colour cube and 15 greys.
HPALETTE HalftonePalette() {
  static const BYTE statics[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                      {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                      {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                      {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                      {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  std::vector<BYTE> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY), 0);
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  PALETTEENTRY* e = lp->palPalEntry;
  int n = 0;
  for (int i = 0; i < 10; ++i, ++n) e[n] = PALETTEENTRY{statics[i][0], statics[i][1], statics[i][2], 0};
  static const BYTE reds[] = {37, 73, 110, 146, 183, 219}, blues[] = {43, 85, 128, 171, 213};
  // Green changes slowest and blue fastest. Green runs from 32 to 224 in steps of 32, so the cube
  // starts with {37, 32, 43} and fills 7 * 6 * 5 = 210 entries from index 10.
  for (int g = 0; g < 7; ++g)
    for (BYTE r : reds)
      for (BYTE b : blues) e[n++] = PALETTEENTRY{r, static_cast<BYTE>(32 + 32 * g), b, 0};
  for (int i = 1; i <= 15; ++i, ++n) e[n] = PALETTEENTRY{static_cast<BYTE>(16 * i), static_cast<BYTE>(16 * i), static_cast<BYTE>(16 * i), 0};
  for (int i = 10; i < 20; ++i, ++n) e[n] = PALETTEENTRY{statics[i][0], statics[i][1], statics[i][2], 0};
  // PC_NOCOLLAPSE asks for a system palette slot of its own instead of a match with a colour
  // already there. Black entries are left out, as they need no extra slot.
  for (int i = 10; i < 246; ++i)
    if (e[i].peRed || e[i].peGreen || e[i].peBlue) e[i].peFlags = PC_NOCOLLAPSE;
  return CreatePalette(lp);
}

}  // namespace

extern "C" {

// Returns the number of colours, or 0 for a depth the switch does not list. Either pointer may be
// null. The palette size is nonzero only for depths of 1, 4 and 8 bits.
DWORD QVUI_GetNumSysColors(uint16_t* bits, uint16_t* paletteSize) {
  // The display's facts without its pixels: no screen-sized surface for a run without windows.
  HDC screen = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  // Planar displays spread a pixel over several planes, so 1 bit on 4 planes counts as depth 4, or
  // 16 colours.
  const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  if (screen) DeleteDC(screen);
  DWORD colours = 0;
  uint16_t entries = 0;
  switch (depth) {
    case 1: colours = entries = 2; break;
    case 4: colours = entries = 16; break;
    case 8: colours = entries = 256; break;
    case 16: colours = 65536; break;
    case 18: colours = 262144; break;
    case 24: colours = 16777216; break;
    // 2^32 does not fit in a DWORD, so the largest value stands in for it.
    case 32: colours = 0xFFFFFFFFu; break;
    default: break;
  }
  if (bits) *bits = static_cast<uint16_t>(depth);
  if (paletteSize) *paletteSize = entries;
  return colours;
}

// Takes the bitmap's own size as the source rectangle, so the whole picture is stretched, with no
// palette selected.
BOOL QVUI_StretchBitmap(HDC dc, int x, int y, int width, int height, HBITMAP bitmap, DWORD rop) {
  BITMAP bm{};
  if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm)) return FALSE;
  return QVUI_Stretch256ColorBitmapWithOffsets(dc, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                               static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0,
                                               bm.bmWidth, bm.bmHeight, bitmap, nullptr, rop);
}

BOOL QVUI_Stretch256ColorBitmapWithOffsets(HDC dc, int x, int y, int width, int height, int sx, int sy,
                                           int sourceWidth, int sourceHeight, HBITMAP bitmap, HPALETTE palette,
                                           DWORD rop) {
  if (!dc || !bitmap) return FALSE;
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return FALSE;
  HPALETTE oldPalette = palette ? SelectPalette(memory, palette, FALSE) : nullptr;
  // The palette must be realized before the blit for its colours to be used in the transfer.
  if (palette) RealizePalette(memory);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // COLORONCOLOR drops surplus rows and columns when shrinking instead of combining them, which
  // would distort colours. The mode belongs to the caller's DC and is put back afterwards.
  const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  const BOOL done = StretchBlt(dc, x, y, width, height, memory, sx, sy, sourceWidth, sourceHeight, rop);
  SetStretchBltMode(dc, oldMode);
  // A bitmap can be selected into only one memory DC at a time, so it is taken out here to leave
  // it usable for the caller.
  SelectObject(memory, old);
  if (palette) SelectPalette(memory, oldPalette, FALSE);
  DeleteDC(memory);
  return done;
}

// The order matters: the old object goes back first, since a bitmap should not be deleted while
// selected, and the DC goes last. The handles are set to null, so a second call does nothing. A
// null DC ends the call before the bitmap is looked at.
void QVUI_DeleteBitmapAndHDC(HDC* dc, HBITMAP* bitmap, HGDIOBJ* previous) {
  if (!dc || !*dc) return;
  if (previous) {
    if (*previous) SelectObject(*dc, *previous);
    *previous = nullptr;
  }
  if (bitmap) {
    if (*bitmap) DeleteObject(*bitmap);
    *bitmap = nullptr;
  }
  DeleteDC(*dc);
  *dc = nullptr;
}

BOOL QVUI_PrepareKarst(HWND dialog, int item, HBITMAP bitmap) {
  BITMAP bm{};
  HWND control = GetDlgItem(dialog, item);
  if (!bitmap || !control || !GetObjectA(bitmap, sizeof bm, &bm)) return FALSE;
  RECT room;
  GetWindowRect(control, &room);
  // MoveWindow takes a child's position in its parent's client coordinates, so the screen
  // rectangle is converted first.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&room), 2);
  InflateRect(&room, -2, -2);
  const int roomW = room.right - room.left, roomH = room.bottom - room.top;
  // The control gets the picture's size, cut to the room, plus one pixel on each side. A 100 x 80
  // control leaves 96 x 76; a 50 x 40 picture then gives a 52 x 42 control, placed 22 and 17
  // pixels in from the corner of that room.
  const int w = std::min<int>(bm.bmWidth, roomW) + 2, h = std::min<int>(bm.bmHeight, roomH) + 2;
  return MoveWindow(control, room.left + (roomW - w) / 2, room.top + (roomH - h) / 2, w, h, TRUE);
}

// Draws a frame of four trapezoids that meet along the corner diagonals. Mode 0 puts colour1 on
// the left and top and colour2 on the right and bottom, which looks raised when colour1 is the
// lighter; another mode swaps them.
void QVUI_DrawKarstPolygons(HDC dc, const RECT* rect, int mode, int width, COLORREF colour1, COLORREF colour2) {
  if (!dc || !rect || width <= 0) return;
  const LONG l = rect->left, t = rect->top, r = rect->right, b = rect->bottom, w = width;
  const POINT left[] = {{l, t}, {l + w, t + w}, {l + w, b - w}, {l, b}};
  const POINT top[] = {{l, t}, {r, t}, {r - w, t + w}, {l + w, t + w}};
  const POINT right[] = {{r, t}, {r, b}, {r - w, b - w}, {r - w, t + w}};
  const POINT bottom[] = {{l, b}, {r, b}, {r - w, b - w}, {l + w, b - w}};
  HBRUSH lightBrush = CreateSolidBrush(mode == 0 ? colour1 : colour2);
  HBRUSH darkBrush = CreateSolidBrush(mode == 0 ? colour2 : colour1);
  // Without the null pen, Polygon would outline each side in the DC's current pen.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, darkBrush);
  Polygon(dc, right, 4);
  Polygon(dc, bottom, 4);
  SelectObject(dc, lightBrush);
  Polygon(dc, left, 4);
  Polygon(dc, top, 4);
  // The brushes must be out of the DC before they are deleted.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(lightBrush);
  DeleteObject(darkBrush);
}

// Uses the bitmap as a stencil: where it is pure white the target takes the brush's colour, and
// elsewhere the target keeps its pixels. The work is done on copies and written back in one blit.
void QVUI_DrawSubliminal(HDC, HDC target, int sx, int sy, int tx, int ty, int width, int height, HBITMAP bitmap,
                         HPALETTE palette, HBRUSH brush) {
  if (!target || !bitmap || width <= 0 || height <= 0) return;
  PixelBuffer shape(width, height), scene(width, height);
  if (!shape.ok() || !scene.ok()) return;
  HDC source = CreateCompatibleDC(target);
  HPALETTE oldPalette = palette ? SelectPalette(source, palette, FALSE) : nullptr;
  HGDIOBJ old = SelectObject(source, bitmap);
  BitBlt(shape.dc, 0, 0, width, height, source, sx, sy, SRCCOPY);
  SelectObject(source, old);
  if (palette) SelectPalette(source, oldPalette, FALSE);
  DeleteDC(source);
  BitBlt(scene.dc, 0, 0, width, height, target, tx, ty, SRCCOPY);
  const COLORREF c = BrushColour(brush);
  // A COLORREF holds red in its low byte, while the buffer holds blue there. RGB(255, 128, 0) is
  // 0x0080FF as a COLORREF and becomes 0xFF8000 here.
  const uint32_t ink = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  // The mask leaves out the top byte, which carries no colour and may hold anything after a blit.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((shape.at(x, y) & 0xFFFFFFu) == 0xFFFFFFu) scene.at(x, y) = ink;
  BitBlt(target, tx, ty, width, height, scene.dc, 0, 0, SRCCOPY);
}

// Draws the text and returns the font used. When font is null, the largest trial size that fits is
// created and the caller must delete it, unless QVUI_FT_DELETE is set. That flag also deletes a
// font passed in by the caller. Null comes back after such a deletion, for missing arguments, or
// when no size fits.
HFONT QVUI_FloatingText(HFONT font, HDC dc, const RECT* rect, LPCSTR text, UINT flags, COLORREF colour,
                        COLORREF shadow) {
  if (!dc || !rect || !text) return nullptr;
  const UINT format = (flags & QVUI_FT_WRAP) ? DT_WORDBREAK | DT_CENTER : DT_SINGLELINE | DT_CENTER | DT_VCENTER;
  const int roomW = rect->right - rect->left, roomH = rect->bottom - rect->top;
  if (!font) {
    // Tries heights 36, 34 and so on down to 2, and deletes each font that turns out too large.
    for (int height = 36; height >= 2 && !font; height -= 2) {
      HFONT trial = CreateFontA(height, 0, 0, 0, (flags & QVUI_FT_BOLD) ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                VARIABLE_PITCH, (flags & QVUI_FT_ARIAL) ? "Arial" : "Times New Roman");
      if (!trial) continue;
      HGDIOBJ old = SelectObject(dc, trial);
      // DT_CALCRECT only measures. It can widen the rectangle beyond roomW for a single line or an
      // overlong word, so the width is compared as well as the height.
      RECT need{0, 0, roomW, 0};
      DrawTextA(dc, text, -1, &need, format | DT_CALCRECT);
      SelectObject(dc, old);
      if (need.right - need.left <= roomW && need.bottom - need.top <= roomH)
        font = trial;
      else
        DeleteObject(trial);
    }
    if (!font) return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, font);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldColour = GetTextColor(dc);
  RECT box = *rect;
  if (flags & QVUI_FT_WRAP) {
    // Centred vertically too: the wrapped block's height decides where it starts.
    RECT need{0, 0, roomW, 0};
    // DT_VCENTER works only with single lines, hence the measuring. In a room 100 high, a block 40
    // high starts 30 lower.
    DrawTextA(dc, text, -1, &need, format | DT_CALCRECT);
    box.top += (roomH - (need.bottom - need.top)) / 2;
  }
  // The shadow goes first, one pixel right and down, so that the text proper covers it where they
  // overlap.
  if (flags & QVUI_FT_SHADOW) {
    RECT moved = box;
    OffsetRect(&moved, 1, 1);
    SetTextColor(dc, shadow);
    DrawTextA(dc, text, -1, &moved, format);
  }
  SetTextColor(dc, colour);
  DrawTextA(dc, text, -1, &box, format);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  SelectObject(dc, old);
  if (flags & QVUI_FT_DELETE) {
    DeleteObject(font);
    return nullptr;
  }
  return font;
}

// Reads an uncompressed .BMP into a bitmap compatible with the screen. On success the caller owns
// the bitmap and, if asked for, the palette, which may still be null. On failure both are null.
HBITMAP QVUI_Load256ColorBitmap(LPCSTR path, HPALETTE* palette) {
  if (palette) *palette = nullptr;
  if (!path) return nullptr;
  const std::vector<unsigned char> file = ReadFileBytes(path);
  // Every length and offset is checked against the file before a byte of it is read.
  if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return nullptr;
  const unsigned char* info = file.data() + 14;
  const uint32_t headerSize = Le32(info);
  const uint32_t pixelOffset = Le32(file.data() + 10);
  // 12 is the old core header with 16-bit sizes; 40 or more is the Windows header, whose first 40
  // bytes have a fixed layout.
  if (headerSize != 12 && (headerSize < 40 || headerSize > file.size() - 14)) return nullptr;
  int32_t width, height;
  uint16_t bitCount;
  uint32_t compression = BI_RGB, used = 0;
  if (headerSize == 12) {
    width = Le16(info + 4);
    height = Le16(info + 6);
    bitCount = Le16(info + 10);
  } else {
    // Only the low 16 bits are used, read as signed, so a top-down picture keeps its negative
    // height.
    width = static_cast<int16_t>(Le32(info + 4) & 0xFFFF);
    height = static_cast<int16_t>(Le32(info + 8) & 0xFFFF);
    bitCount = Le16(info + 14);
    compression = Le32(info + 16);
    used = Le32(info + 32);
  }
  if (width <= 0 || height == 0 || compression != BI_RGB) return nullptr;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) return nullptr;
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  const uint32_t maxTable = bitCount <= 8 ? (1u << bitCount) : 0;
  // A count of 0 means a full table: 256 entries at 8 bits, 16 at 4 bits. At 24 and 32 bits
  // maxTable is 0, so a stated count is ignored and no table is read.
  const uint32_t tableSize = used && used <= maxTable ? used : maxTable;
  if (used > maxTable && bitCount <= 8) return nullptr;
  const uint32_t entryBytes = headerSize == 12 ? 3 : 4;
  const uint64_t tableEnd = 14ull + headerSize + uint64_t{tableSize} * entryBytes;
  // Rows are padded to 4 bytes. Ten pixels at 24 bits are 240 bits; (240 + 31) / 32 gives 8 words,
  // so 32 bytes.
  const uint64_t stride = ((uint64_t{static_cast<uint32_t>(width)} * bitCount + 31) / 32) * 4;
  // The sums are done in 64 bits, so large header values cannot wrap round and pass the test.
  if (tableEnd > file.size() || pixelOffset < tableEnd || pixelOffset + stride * rows > file.size()) return nullptr;

  // A BITMAPINFO with a Windows header and 4-byte table entries, whatever the file used.
  std::vector<unsigned char> block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  auto* bmi = reinterpret_cast<BITMAPINFO*>(block.data());
  bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi->bmiHeader.biWidth = width;
  bmi->bmiHeader.biHeight = height;
  bmi->bmiHeader.biPlanes = 1;
  bmi->bmiHeader.biBitCount = bitCount;
  bmi->bmiHeader.biCompression = BI_RGB;
  bmi->bmiHeader.biClrUsed = tableSize;
  const unsigned char* table = file.data() + 14 + headerSize;
  for (uint32_t i = 0; i < tableSize; ++i) {
    const unsigned char* e = table + i * entryBytes;
    // File entries are stored blue, green, red, the same order as RGBQUAD; the palette below needs
    // red first.
    bmi->bmiColors[i] = RGBQUAD{e[0], e[1], e[2], 0};
  }
  HPALETTE made = nullptr;
  uint16_t depth = 0;
  QVUI_GetNumSysColors(&depth, nullptr);
  // A picture with a colour table gets a palette made from it. One without a table gets the
  // halftone palette only if the display has 8 bits or fewer; otherwise the palette stays null.
  if (palette) {
    if (tableSize) {
      std::vector<BYTE> lpBlock(sizeof(LOGPALETTE) + tableSize * sizeof(PALETTEENTRY), 0);
      auto* lp = reinterpret_cast<LOGPALETTE*>(lpBlock.data());
      lp->palVersion = 0x300;
      lp->palNumEntries = static_cast<WORD>(tableSize);
      for (uint32_t i = 0; i < tableSize; ++i)
        lp->palPalEntry[i] = PALETTEENTRY{bmi->bmiColors[i].rgbRed, bmi->bmiColors[i].rgbGreen,
                                          bmi->bmiColors[i].rgbBlue, 0};
      made = CreatePalette(lp);
    } else if (depth <= 8) {
      made = HalftonePalette();
    }
  }
  HDC screen = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with that would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, static_cast<int>(rows));
  if (screen) DeleteDC(screen);
  bool done = false;
  if (memory && bitmap) {
    HPALETTE oldPalette = made ? SelectPalette(memory, made, FALSE) : nullptr;
    if (made) RealizePalette(memory);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SetStretchBltMode(memory, COLORONCOLOR);
    // Both rectangles use the positive row count; the sign of the height in the header tells GDI
    // whether the rows run bottom-up or top-down.
    done = StretchDIBits(memory, 0, 0, width, static_cast<int>(rows), 0, 0, width, static_cast<int>(rows),
                         file.data() + pixelOffset, bmi, DIB_RGB_COLORS, SRCCOPY) != 0;
    SelectObject(memory, old);
    if (made) SelectPalette(memory, oldPalette, FALSE);
  }
  if (memory) DeleteDC(memory);
  // Nothing has been handed out yet, so both objects are released here; the palette is passed to
  // the caller only after the pixels are in place.
  if (!done) {
    if (bitmap) DeleteObject(bitmap);
    if (made) DeleteObject(made);
    return nullptr;
  }
  if (palette) *palette = made;
  return bitmap;
}

}  // extern "C"
