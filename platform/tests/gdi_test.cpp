// Drawing, objects and blits on memory DCs.
#include "qvwin/gdi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "gdi_test_support.h"
#include "qvwin/error.h"
#include "qvwin/icon.h"

namespace {

using qvtest::GdiCanvas;

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255), kBlack = 0;

// ---- Pixel edges ----

using GdiShapes = GdiCanvas;

TEST_F(GdiShapes, FillRectExcludesRightAndBottom) {
  HBRUSH red = CreateSolidBrush(kRed);
  RECT r{1, 1, 4, 3};
  FillRect(dc_, &r, red);
  EXPECT_EQ(Picture(kRed, 6, 4),
            "......\n"
            ".###..\n"
            ".###..\n"
            "......\n");
  DeleteObject(red);
}

TEST_F(GdiShapes, RectangleFramesWithPenAndFillsWithBrush) {
  HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
  HBRUSH brush = CreateSolidBrush(kRed);
  HGDIOBJ op = SelectObject(dc_, pen), ob = SelectObject(dc_, brush);
  Rectangle(dc_, 1, 1, 6, 5);
  EXPECT_EQ(Picture(kBlue, 7, 6),
            ".......\n"
            ".#####.\n"
            ".#...#.\n"
            ".#...#.\n"
            ".#####.\n"
            ".......\n");
  EXPECT_EQ(Picture(kRed, 7, 6),
            ".......\n"
            ".......\n"
            "..###..\n"
            "..###..\n"
            ".......\n"
            ".......\n");
  // Without a pen the filled area loses a pixel to the right and bottom, as on Windows.
  SelectObject(dc_, GetStockObject(NULL_PEN));
  RECT all{0, 0, kW, kH};
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Rectangle(dc_, 1, 1, 4, 3);
  EXPECT_EQ(Picture(kRed, 5, 4),
            ".....\n"
            ".##..\n"
            ".....\n"
            ".....\n");
  SelectObject(dc_, op);
  SelectObject(dc_, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST_F(GdiShapes, LinesLeaveOutTheirEndPixel) {
  MoveToEx(dc_, 1, 1, nullptr);
  LineTo(dc_, 5, 1);
  LineTo(dc_, 5, 4);
  POINT cp;
  GetCurrentPositionEx(dc_, &cp);
  EXPECT_EQ(cp.x, 5);
  EXPECT_EQ(cp.y, 4);
  POINT diag[] = {{0, 5}, {3, 8}};
  Polyline(dc_, diag, 2);
  EXPECT_EQ(Picture(kBlack, 7, 9),
            ".......\n"
            ".#####.\n"
            ".....#.\n"
            ".....#.\n"
            ".......\n"
            "#......\n"
            ".#.....\n"
            "..#....\n"
            ".......\n");
}

TEST_F(GdiShapes, EllipseAndPolygonStayInsideTheirBounds) {
  HBRUSH red = CreateSolidBrush(kRed);
  HGDIOBJ ob = SelectObject(dc_, red);
  Ellipse(dc_, 2, 2, 12, 10);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (x < 2 || x >= 12 || y < 2 || y >= 10) {
        ASSERT_EQ(Px(x, y), kWhite) << x << "," << y;
      }
  EXPECT_EQ(Px(7, 6), kRed);    // the centre is brushed
  EXPECT_EQ(Px(2, 6), kBlack);  // the pen touches the left edge of the box
  EXPECT_EQ(Px(2, 2), kWhite);  // not the corner

  RECT all{0, 0, kW, kH};
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc_, GetStockObject(NULL_PEN));
  POINT tri[] = {{0, 0}, {8, 0}, {0, 8}};
  Polygon(dc_, tri, 3);
  EXPECT_EQ(Px(1, 1), kRed);
  EXPECT_EQ(Px(7, 7), kWhite);
  SelectObject(dc_, ob);
  DeleteObject(red);
}

TEST_F(GdiShapes, XorPenDrawnTwiceRestoresAndFocusRectToggles) {
  RECT r{2, 2, 9, 7};
  FillRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  SetROP2(dc_, R2_XORPEN);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x0F, 0xF0, 0x33));
  HGDIOBJ op = SelectObject(dc_, pen);
  MoveToEx(dc_, 0, 3, nullptr);
  LineTo(dc_, 12, 3);
  EXPECT_EQ(Px(3, 3), RGB(0x80 ^ 0x0F, 0x80 ^ 0xF0, 0x80 ^ 0x33));
  MoveToEx(dc_, 0, 3, nullptr);
  LineTo(dc_, 12, 3);
  EXPECT_EQ(Px(3, 3), RGB(128, 128, 128));
  EXPECT_EQ(Px(10, 3), kWhite);
  SetROP2(dc_, R2_COPYPEN);
  SelectObject(dc_, op);
  DeleteObject(pen);

  std::vector<COLORREF> before = Snapshot();
  DrawFocusRect(dc_, &r);
  EXPECT_NE(Snapshot(), before);
  EXPECT_EQ(Px(2, 2), RGB(127, 127, 127));  // inverted
  EXPECT_EQ(Px(3, 2), RGB(128, 128, 128));  // every other pixel
  DrawFocusRect(dc_, &r);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(GdiShapes, RaisedEdgeUsesTheButtonColours) {
  RECT r{1, 1, 7, 6};
  DrawEdge(dc_, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
  EXPECT_EQ(Px(1, 1), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(Px(2, 2), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(Px(6, 5), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(Px(6, 1), GetSysColor(COLOR_3DDKSHADOW));  // the right side owns the corner
  EXPECT_EQ(Px(5, 4), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(Px(3, 3), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.bottom, 4);
}

TEST_F(GdiShapes, ClippingAndSavedStates) {
  int saved = SaveDC(dc_);
  EXPECT_EQ(IntersectClipRect(dc_, 2, 2, 5, 4), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetClipBox(dc_, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.bottom, 4);
  ExcludeClipRect(dc_, 3, 2, 4, 4);
  RECT all{0, 0, kW, kH};
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(Picture(kBlack, 6, 5),
            "......\n"
            "......\n"
            "..#.#.\n"
            "..#.#.\n"
            "......\n");
  SetViewportOrgEx(dc_, 4, 4, nullptr);
  EXPECT_TRUE(RestoreDC(dc_, saved));
  POINT org;
  GetViewportOrgEx(dc_, &org);
  EXPECT_EQ(org.x, 0);
  EXPECT_EQ(GetClipBox(dc_, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, kW);
  EXPECT_FALSE(RestoreDC(dc_, saved));  // already popped

  HRGN rgn = CreateRectRgn(0, 0, 2, 2);
  SelectClipRgn(dc_, rgn);
  EXPECT_TRUE(DeleteObject(rgn));  // the DC keeps its own copy
  FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(Px(1, 1), kWhite);
  EXPECT_EQ(Px(2, 2), CLR_INVALID);  // outside the clip region, as on Windows
  SelectClipRgn(dc_, nullptr);
  EXPECT_EQ(Px(2, 2), kBlack);
}

TEST_F(GdiShapes, ViewportOriginMovesDrawing) {
  SetViewportOrgEx(dc_, 3, 2, nullptr);
  SetPixel(dc_, 0, 0, kRed);
  SetViewportOrgEx(dc_, 0, 0, nullptr);
  EXPECT_EQ(Px(3, 2), kRed);
  SetWindowOrgEx(dc_, -3, -2, nullptr);
  EXPECT_EQ(Px(0, 0), kRed);
  EXPECT_EQ(Px(-4, 0), CLR_INVALID);  // left of the bitmap
}

// ---- Objects ----

TEST(GdiObjects, SelectedObjectsCannotBeDeleted) {
  size_t base = qvp::GdiObjectCount();
  HDC dc = CreateCompatibleDC(nullptr);
  HPEN pen = CreatePen(PS_DASH, 1, kRed);
  HGDIOBJ old = SelectObject(dc, pen);
  EXPECT_EQ(old, GetStockObject(BLACK_PEN));
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_EQ(SelectObject(dc, old), pen);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(pen));  // a stale handle is refused, never followed
  EXPECT_EQ(GetObjectType(pen), 0u);

  // Stock objects survive deletion.
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  EXPECT_TRUE(DeleteObject(white));
  LOGBRUSH lb{};
  EXPECT_EQ(GetObjectA(white, sizeof lb, &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbColor, kWhite);

  // A bitmap sits in one DC at a time.
  HBITMAP bm = CreateBitmap(4, 4, 1, 1, nullptr);
  HDC other = CreateCompatibleDC(nullptr);
  HGDIOBJ stock = SelectObject(dc, bm);
  EXPECT_EQ(GetObjectType(stock), DWORD(OBJ_BITMAP));
  EXPECT_EQ(SelectObject(other, bm), nullptr);
  EXPECT_FALSE(DeleteObject(bm));
  DeleteDC(dc);  // releases what it held
  EXPECT_NE(SelectObject(other, bm), nullptr);
  DeleteDC(other);
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_EQ(qvp::GdiObjectCount(), base);
}

TEST(GdiObjects, DescribesObjects) {
  HDC dc = CreateCompatibleDC(nullptr);
  // A fresh memory DC holds a 1x1 monochrome bitmap, so "compatible" bitmaps are monochrome.
  HBITMAP mono = CreateCompatibleBitmap(dc, 10, 3);
  BITMAP b{};
  ASSERT_EQ(GetObjectA(mono, sizeof b, &b), int(sizeof b));
  EXPECT_EQ(b.bmBitsPixel, 1);
  EXPECT_EQ(b.bmWidthBytes, 2);
  HBITMAP colour = CreateCompatibleBitmap(nullptr, 10, 3);
  GetObjectA(colour, sizeof b, &b);
  EXPECT_EQ(b.bmBitsPixel, 32);
  EXPECT_EQ(b.bmHeight, 3);

  HPEN pen = CreatePen(PS_DOT, 3, kBlue);
  LOGPEN lp{};
  GetObjectA(pen, sizeof lp, &lp);
  EXPECT_EQ(lp.lopnStyle, UINT(PS_DOT));
  EXPECT_EQ(lp.lopnWidth.x, 3);
  EXPECT_EQ(lp.lopnColor, kBlue);
  EXPECT_EQ(GetObjectA(pen, 0, nullptr), int(sizeof(LOGPEN)));

  PALETTEENTRY e[3] = {{1, 2, 3, 0}, {200, 0, 0, 0}, {0, 0, 250, 0}};
  std::vector<uint8_t> buf(sizeof(LOGPALETTE) + sizeof e);
  auto* lpal = reinterpret_cast<LOGPALETTE*>(buf.data());
  lpal->palVersion = 0x300;
  lpal->palNumEntries = 3;
  std::memcpy(lpal->palPalEntry, e, sizeof e);
  HPALETTE pal = CreatePalette(lpal);
  WORD n = 0;
  GetObjectA(pal, sizeof n, &n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(190, 10, 10)), 1u);
  EXPECT_EQ(SelectPalette(dc, pal, FALSE), GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(dc), 0u);
  HGDIOBJ oldBm = SelectObject(dc, colour);
  EXPECT_EQ(GetNearestColor(dc, PALETTEINDEX(2)), RGB(0, 0, 250));
  SelectObject(dc, oldBm);
  SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);

  for (HGDIOBJ o : {HGDIOBJ(mono), HGDIOBJ(colour), HGDIOBJ(pen), HGDIOBJ(pal)}) EXPECT_TRUE(DeleteObject(o));
  DeleteDC(dc);
}

TEST(GdiObjects, DeviceCapsOfScreenAndPrinter) {
  HDC screen = CreateCompatibleDC(nullptr);
  HDC printer = CreateICA("WINSPOOL", "Office Printer", nullptr, nullptr);
  struct Case {
    int index, screen, printer;
  } cases[] = {{LOGPIXELSX, 96, 300},
               {LOGPIXELSY, 96, 300},
               {HORZRES, qvp::kScreenWidth, qvp::kPrinterPageWidth},
               {VERTRES, qvp::kScreenHeight, qvp::kPrinterPageHeight},
               {BITSPIXEL, 32, 24},
               {PLANES, 1, 1},
               {NUMCOLORS, -1, -1},
               {SIZEPALETTE, 0, 0},
               {TECHNOLOGY, DT_RASDISPLAY, DT_RASPRINTER}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetDeviceCaps(screen, c.index), c.screen) << c.index;
    EXPECT_EQ(GetDeviceCaps(printer, c.index), c.printer) << c.index;
  }
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_STRETCHDIB, RC_STRETCHDIB);
  RECT r{0, 0, 5, 5};
  EXPECT_EQ(FillRect(printer, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);  // nothing to draw on
  DeleteDC(screen);
  DeleteDC(printer);
}

// ---- Raster operations ----

class GdiRop : public GdiCanvas {
 protected:
  // One pixel: D on the canvas, S in a source bitmap, P the selected brush.
  COLORREF Blit(DWORD rop, COLORREF p, COLORREF s, COLORREF d) {
    SetPixel(dc_, 0, 0, d);
    HDC src = CreateCompatibleDC(dc_);
    HBITMAP sb = CreateCompatibleBitmap(dc_, 1, 1);
    HGDIOBJ os = SelectObject(src, sb);
    SetPixel(src, 0, 0, s);
    HBRUSH brush = CreateSolidBrush(p);
    HGDIOBJ ob = SelectObject(dc_, brush);
    EXPECT_TRUE(BitBlt(dc_, 0, 0, 1, 1, src, 0, 0, rop));
    SelectObject(dc_, ob);
    DeleteObject(brush);
    SelectObject(src, os);
    DeleteObject(sb);
    DeleteDC(src);
    return Px(0, 0);
  }
};

TEST_F(GdiRop, TernaryCodesCombinePatternSourceAndDestination) {
  // Each channel of P, S and D carries a different bit pattern, so every minterm shows.
  const DWORD P = 0xF0F0F0, S = 0xCCCCCC, D = 0xAAAAAA;
  struct Case {
    DWORD rop;
    DWORD expect;
  } cases[] = {
      {SRCCOPY, S},
      {0x00CC0000, S},  // only bits 16-23 count, as in a mask blit's background code
      {SRCPAINT, S | D},
      {SRCAND, S & D},
      {SRCINVERT, S ^ D},
      {SRCERASE, S & ~D & 0xFFFFFF},
      {NOTSRCCOPY, ~S & 0xFFFFFF},
      {NOTSRCERASE, ~(S | D) & 0xFFFFFF},
      {MERGECOPY, P & S},
      {MERGEPAINT, (~S | D) & 0xFFFFFF},
      {PATCOPY, P},
      {PATPAINT, (P | ~S | D) & 0xFFFFFF},
      {PATINVERT, P ^ D},
      {DSTINVERT, ~D & 0xFFFFFF},
      {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
      {0xCCEE0086, S | D},  // a four-operand code: the low 24 bits are the operation
      {0xCC8800C6, S & D},
      {0x00B8074A, (P & ~S) | (D & S)},  // PSDPxax: pattern where S is 0, destination where 1
  };
  for (const Case& c : cases) {
    // Channels differ only by value here; the patterns are the same on red, green and blue.
    COLORREF got = Blit(c.rop, P, S, D);
    EXPECT_EQ(got, c.expect) << std::hex << c.rop;
  }
}

TEST_F(GdiRop, PatBltInvertsAndRefusesSourceCodes) {
  HBRUSH red = CreateSolidBrush(kRed);
  HGDIOBJ ob = SelectObject(dc_, red);
  EXPECT_TRUE(PatBlt(dc_, 1, 1, 2, 2, PATCOPY));
  EXPECT_EQ(Px(1, 1), kRed);
  EXPECT_EQ(Px(3, 1), kWhite);
  EXPECT_TRUE(PatBlt(dc_, 1, 1, 1, 1, DSTINVERT));
  EXPECT_EQ(Px(1, 1), RGB(0, 255, 255));
  EXPECT_FALSE(PatBlt(dc_, 0, 0, 1, 1, SRCCOPY));
  RECT r{2, 2, 3, 3};
  InvertRect(dc_, &r);
  EXPECT_EQ(Px(2, 2), RGB(0, 255, 255));
  SelectObject(dc_, ob);
  DeleteObject(red);
}

// The transparent-picture steps the suite's own MaskBlt emulation relies on: colour to
// monochrome by the source's background colour, monochrome to colour by text/background.
TEST_F(GdiRop, MaskThroughMonochromeBitmap) {
  const COLORREF magenta = RGB(255, 0, 255), green = RGB(0, 128, 0), bg = RGB(10, 20, 30);
  // A picture: green with a magenta left half; the canvas is the background.
  HDC pic = CreateCompatibleDC(dc_);
  HBITMAP pb = CreateCompatibleBitmap(dc_, 4, 2);
  HGDIOBJ opb = SelectObject(pic, pb);
  HBRUSH gb = CreateSolidBrush(green), mb = CreateSolidBrush(magenta), bgb = CreateSolidBrush(bg);
  RECT all{0, 0, 4, 2}, left{0, 0, 2, 2};
  FillRect(pic, &all, gb);
  FillRect(pic, &left, mb);
  FillRect(dc_, &all, bgb);

  // Mask: 1 where the picture is magenta.
  HDC mask = CreateCompatibleDC(dc_);
  HBITMAP mbm = CreateBitmap(4, 2, 1, 1, nullptr);
  HGDIOBJ omb = SelectObject(mask, mbm);
  SetBkColor(pic, magenta);
  BitBlt(mask, 0, 0, 4, 2, pic, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mask, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(mask, 3, 1), kBlack);

  // Turn the magenta part of the picture black: picture AND NOT mask (mask expands 1 -> white).
  SetBkColor(pic, kWhite);
  SetTextColor(pic, kBlack);
  BitBlt(pic, 0, 0, 4, 2, mask, 0, 0, 0x00220326);  // DSna
  EXPECT_EQ(GetPixel(pic, 0, 0), kBlack);
  EXPECT_EQ(GetPixel(pic, 3, 0), green);
  // Background AND mask keeps it where the mask is 1, then OR the picture in.
  SetBkColor(dc_, kWhite);
  SetTextColor(dc_, kBlack);
  BitBlt(dc_, 0, 0, 4, 2, mask, 0, 0, SRCAND);
  BitBlt(dc_, 0, 0, 4, 2, pic, 0, 0, SRCPAINT);
  EXPECT_EQ(Px(0, 0), bg);
  EXPECT_EQ(Px(1, 1), bg);
  EXPECT_EQ(Px(2, 0), green);
  EXPECT_EQ(Px(3, 1), green);

  // Monochrome to colour takes the destination's text colour for 0 and background for 1.
  SetTextColor(dc_, kRed);
  SetBkColor(dc_, kBlue);
  BitBlt(dc_, 0, 0, 4, 2, mask, 0, 0, SRCCOPY);
  EXPECT_EQ(Px(0, 0), kBlue);
  EXPECT_EQ(Px(3, 0), kRed);

  SelectObject(mask, omb);
  SelectObject(pic, opb);
  for (HGDIOBJ o : {HGDIOBJ(mbm), HGDIOBJ(pb), HGDIOBJ(gb), HGDIOBJ(mb), HGDIOBJ(bgb)}) DeleteObject(o);
  DeleteDC(mask);
  DeleteDC(pic);
}

TEST_F(GdiRop, StretchModesAndMirroring) {
  // Source 4x1: black, white, white, white.
  HDC src = CreateCompatibleDC(dc_);
  HBITMAP sb = CreateCompatibleBitmap(dc_, 4, 1);
  HGDIOBJ os = SelectObject(src, sb);
  RECT all{0, 0, 4, 1};
  FillRect(src, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetPixel(src, 0, 0, kBlack);
  // Halving: BLACKONWHITE keeps the black pixel, COLORONCOLOR may drop the other.
  SetStretchBltMode(dc_, BLACKONWHITE);
  StretchBlt(dc_, 0, 0, 2, 1, src, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(Px(0, 0), kBlack);
  EXPECT_EQ(Px(1, 0), kWhite);
  SetStretchBltMode(dc_, WHITEONBLACK);
  StretchBlt(dc_, 0, 0, 2, 1, src, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(Px(0, 0), kWhite);
  // Doubling and mirroring.
  SetStretchBltMode(dc_, COLORONCOLOR);
  StretchBlt(dc_, 0, 1, 8, 1, src, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(Picture(kBlack, 8, 2).substr(9), "##......\n");
  StretchBlt(dc_, 7, 2, -4, 1, src, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(Px(6, 2), kBlack);
  EXPECT_EQ(Px(3, 2), kWhite);
  SelectObject(src, os);
  DeleteObject(sb);
  DeleteDC(src);
}

TEST_F(GdiRop, PatternAndHatchBrushes) {
  // A 2x2 monochrome checker: 0 bits take the text colour, 1 bits the background colour.
  const uint8_t bits[] = {0x40, 0, 0x80, 0};  // rows word-aligned: .# / #.
  HBITMAP chk = CreateBitmap(2, 2, 1, 1, bits);
  HBRUSH pat = CreatePatternBrush(chk);
  DeleteObject(chk);  // the brush keeps its own copy
  SetTextColor(dc_, kRed);
  SetBkColor(dc_, kBlue);
  RECT r{0, 0, 4, 2};
  FillRect(dc_, &r, pat);
  EXPECT_EQ(Px(0, 0), kRed);
  EXPECT_EQ(Px(1, 0), kBlue);
  EXPECT_EQ(Px(2, 0), kRed);
  EXPECT_EQ(Px(0, 1), kBlue);
  DeleteObject(pat);

  HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, kRed);
  SetBkMode(dc_, TRANSPARENT);
  RECT tall{0, 2, 1, 12};
  FillRect(dc_, &tall, hatch);
  EXPECT_EQ(Px(0, 7), kRed);    // the hatch line of the 8-pixel cell
  EXPECT_EQ(Px(0, 8), kWhite);  // transparent between lines
  DeleteObject(hatch);
}

// ---- Device-independent bitmaps ----

struct Dib {
  std::vector<uint8_t> bytes;
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(bytes.data()); }
  Dib(int w, int h, int bpp, std::vector<RGBQUAD> table) {
    bytes.resize(sizeof(BITMAPINFOHEADER) + table.size() * sizeof(RGBQUAD));
    BITMAPINFOHEADER& hd = info()->bmiHeader;
    hd.biSize = sizeof(BITMAPINFOHEADER);
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = WORD(bpp);
    hd.biClrUsed = DWORD(table.size());
    if (!table.empty()) std::memcpy(info()->bmiColors, table.data(), table.size() * sizeof(RGBQUAD));
  }
};

TEST_F(GdiCanvas, DibRoundTripOf8BitsWithPaletteAndBottomUpRows) {
  // 3x2, 8 bpp, rows of 4 bytes, bottom row first.
  std::vector<RGBQUAD> table = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 0, 0, 0}, {0, 200, 0, 0}};
  Dib dib(3, 2, 8, table);
  const uint8_t bits[8] = {1, 2, 3, 0, /* top row: */ 3, 0, 1, 0};
  HBITMAP bm = CreateDIBitmap(dc_, &dib.info()->bmiHeader, CBM_INIT, bits, dib.info(), DIB_RGB_COLORS);
  ASSERT_NE(bm, nullptr);
  HDC mem = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(mem, bm);
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 200, 0));
  EXPECT_EQ(GetPixel(mem, 2, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(mem, 0, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(mem, 1, 1), RGB(0, 0, 255));
  SelectObject(mem, old);

  // Back to 8 bpp with the same palette selected: the same indices and table.
  std::vector<uint8_t> lp(sizeof(LOGPALETTE) + 4 * sizeof(PALETTEENTRY));
  auto* logpal = reinterpret_cast<LOGPALETTE*>(lp.data());
  logpal->palVersion = 0x300;
  logpal->palNumEntries = 4;
  for (int i = 0; i < 4; ++i)
    logpal->palPalEntry[i] =
        PALETTEENTRY{table[size_t(i)].rgbRed, table[size_t(i)].rgbGreen, table[size_t(i)].rgbBlue, 0};
  HPALETTE pal = CreatePalette(logpal);
  HPALETTE oldPal = SelectPalette(mem, pal, FALSE);
  Dib out(3, 2, 8, std::vector<RGBQUAD>(256));
  out.info()->bmiHeader.biClrUsed = 0;
  uint8_t got[8] = {};
  EXPECT_EQ(GetDIBits(mem, bm, 0, 2, got, out.info(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(bits, bits + 3));
  EXPECT_EQ(std::vector<uint8_t>(got + 4, got + 7), std::vector<uint8_t>(bits + 4, bits + 7));
  EXPECT_EQ(out.info()->bmiColors[2].rgbBlue, 255);
  EXPECT_EQ(out.info()->bmiHeader.biSizeImage, 8u);

  // And as 24 bpp, top-down: blue, green, red bytes.
  Dib rgb(3, -2, 24, {});
  uint8_t px[24] = {};
  EXPECT_EQ(GetDIBits(mem, bm, 0, 2, px, rgb.info(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(px[1], 200);       // top-left green
  EXPECT_EQ(px[12 + 3], 255);  // second row, middle pixel: blue
  SelectPalette(mem, oldPal, FALSE);
  DeleteObject(pal);
  DeleteDC(mem);
  DeleteObject(bm);
}

TEST_F(GdiCanvas, DibDepthsDrawToTheDevice) {
  const RGBQUAD k{0, 0, 0, 0}, w{255, 255, 255, 0}, r{0, 0, 255, 0}, b{255, 0, 0, 0};
  struct Case {
    int bpp;
    std::vector<RGBQUAD> table;
    std::vector<uint8_t> bits;  // 2x2, bottom row first, rows of 4 bytes
    COLORREF topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {
      {1, {k, w}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}, kWhite, kBlack, kBlack, kWhite},
      {4, {k, w, r, b}, {0x21, 0, 0, 0, 0x30, 0, 0, 0}, kBlue, kBlack, kRed, kWhite},
      {8, {k, w, r, b}, {3, 2, 0, 0, 1, 0, 0, 0}, kWhite, kBlack, kBlue, kRed},
      {24, {}, {0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0}, kWhite, kBlack, kRed, kBlue},
      {32, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0}, kWhite, kBlack, kRed, kBlue},
  };
  for (Case& c : cases) {
    Dib dib(2, 2, c.bpp, c.table);
    if (c.bpp == 24) {
      // 24-bit rows are 6 bytes padded to 8.
      c.bits.resize(16);
    }
    EXPECT_EQ(SetDIBitsToDevice(dc_, 1, 1, 2, 2, 0, 0, 0, 2, c.bits.data(), dib.info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(Px(1, 1), c.topLeft) << c.bpp;
    EXPECT_EQ(Px(2, 1), c.topRight) << c.bpp;
    EXPECT_EQ(Px(1, 2), c.bottomLeft) << c.bpp;
    EXPECT_EQ(Px(2, 2), c.bottomRight) << c.bpp;
  }
  // StretchDIBits doubles the 1-bpp picture; its source y counts from the bottom row.
  Dib mono(2, 2, 1, {k, w});
  const uint8_t bits[8] = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
  SetStretchBltMode(dc_, COLORONCOLOR);
  EXPECT_EQ(StretchDIBits(dc_, 4, 4, 4, 2, 0, 1, 2, 1, bits, mono.info(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(Picture(kBlack, 8, 6).substr(4 * 9, 9), "......##\n");  // the top DIB row: white, black
}

TEST_F(GdiCanvas, ThirtyTwoBitRowsKeepTheirColoursWhateverTheTopByte) {
  // Rows of plain 32-bit pixels are copied as words: the unused top byte is ignored on the way
  // in and written as zero on the way out. Other masks go channel by channel.
  Dib dib(3, 2, 32, {});
  const uint32_t in[6] = {0xAA102030, 0x00FFFFFF, 0x7F000001, /* top row: */ 0x01808080, 0xFF0000FF, 0x00C0FFEE};
  HBITMAP bm = CreateDIBitmap(dc_, &dib.info()->bmiHeader, CBM_INIT, in, dib.info(), DIB_RGB_COLORS);
  ASSERT_NE(bm, nullptr);
  HDC mem = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(mem, bm);
  EXPECT_EQ(GetPixel(mem, 0, 1), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(GetPixel(mem, 2, 0), RGB(0xC0, 0xFF, 0xEE));
  uint32_t back[6] = {};
  EXPECT_EQ(GetDIBits(mem, bm, 0, 2, back, dib.info(), DIB_RGB_COLORS), 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], in[i] & 0xFFFFFF) << i;

  // Red in the low byte: red and blue change places.
  Dib swapped(3, 2, 32, {});
  swapped.bytes.resize(sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD));
  swapped.info()->bmiHeader.biCompression = BI_BITFIELDS;
  const DWORD masks[3] = {0xFF, 0xFF00, 0xFF0000};
  std::memcpy(swapped.bytes.data() + sizeof(BITMAPINFOHEADER), masks, sizeof masks);
  EXPECT_EQ(GetDIBits(mem, bm, 0, 2, back, swapped.info(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(back[0], 0x302010u);
  EXPECT_EQ(back[5], 0xEEFFC0u);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bm);
}

TEST_F(GdiCanvas, DibSectionSharesItsBitsBothWays) {
  Dib dib(2, 2, 32, {});
  void* bits = nullptr;
  HBITMAP sec = CreateDIBSection(dc_, dib.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(sec, nullptr);
  auto* px = static_cast<uint32_t*>(bits);
  px[0] = 0x00FF0000;  // bottom-left red
  HDC mem = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(mem, sec);
  EXPECT_EQ(GetPixel(mem, 0, 1), kRed);
  SetPixel(mem, 1, 0, kBlue);  // top-right
  EXPECT_EQ(px[3], 0x000000FFu);
  BitBlt(dc_, 0, 0, 2, 2, mem, 0, 0, SRCCOPY);
  EXPECT_EQ(Px(0, 1), kRed);
  DIBSECTION ds{};
  EXPECT_EQ(GetObjectA(sec, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBmih.biBitCount, 32);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(sec);
}

// The drawing library is opened by the first drawing, not by making, filling, selecting and
// reading bitmaps, DCs and fonts or loading the system icons (all a command-line report's start
// does); the first drawing on a bitmap keeps the pixels it was made with, and a system icon is
// painted when first drawn. Run in a fresh process (the test program draws
// elsewhere): the exit code says which step failed.
int MakeReadThenDraw() {
  auto mapped = [] { return dlopen("libcairo.so.2", RTLD_NOW | RTLD_NOLOAD) != nullptr; };
  if (mapped()) return 10;
  Dib dib(2, 2, 24, {});
  const uint8_t bits[16] = {0, 0, 255, 255, 0, 0, 0, 0, /* top row: */ 255, 255, 255, 0, 0, 0, 0, 0};
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP colour = CreateCompatibleBitmap(nullptr, 1, 1);
  HGDIOBJ oldBm = SelectObject(mem, colour);
  HBITMAP bm = CreateDIBitmap(mem, &dib.info()->bmiHeader, CBM_INIT, bits, dib.info(), DIB_RGB_COLORS);
  HFONT font = CreateFontA(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  SelectObject(mem, bm);
  HGDIOBJ oldFont = SelectObject(mem, font);
  HBRUSH pattern = CreatePatternBrush(bm);
  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  uint8_t back[16] = {};
  if (!bm || !font || !pattern || !icon || GetPixel(mem, 0, 0) != kWhite || GetPixel(mem, 0, 1) != kRed ||
      GetDIBits(mem, bm, 0, 2, back, dib.info(), DIB_RGB_COLORS) != 2 || std::memcmp(back, bits, 16) != 0)
    return 1;
  if (mapped()) return 2;
  RECT r{1, 0, 2, 1};
  HBRUSH blue = CreateSolidBrush(kBlue);
  if (!FillRect(mem, &r, blue) || GetPixel(mem, 1, 0) != kBlue || GetPixel(mem, 0, 0) != kWhite ||
      GetPixel(mem, 0, 1) != kRed || GetPixel(mem, 1, 1) != kBlue)
    return 3;
  if (!mapped()) return 4;
  HBITMAP canvas = CreateCompatibleBitmap(nullptr, 32, 32);
  SelectObject(mem, canvas);
  RECT all{0, 0, 32, 32};
  FillRect(mem, &all, blue);
  if (!DrawIcon(mem, 0, 0, icon) || GetPixel(mem, 0, 0) != kBlue || GetPixel(mem, 16, 16) == kBlue) return 5;
  SelectObject(mem, oldBm);
  SelectObject(mem, oldFont);
  DeleteObject(blue);
  DeleteObject(pattern);
  DeleteObject(font);
  DeleteObject(canvas);
  DeleteObject(bm);
  DeleteObject(colour);
  DeleteDC(mem);
  return 0;
}

TEST(GdiBitmaps, DrawingLibraryOpenedByTheFirstDrawing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(MakeReadThenDraw()), ::testing::ExitedWithCode(0), "");
}

TEST(GdiBitmaps, MonochromeBitsAndMonochromeDrawing) {
  const uint8_t bits[] = {0xA0, 0x00, 0x50, 0x00};  // 4x2: #.#. / .#.#  (1 = white)
  HBITMAP bm = CreateBitmap(4, 2, 1, 1, bits);
  uint8_t back[4] = {};
  EXPECT_EQ(GetBitmapBits(bm, sizeof back, back), 4);
  EXPECT_EQ(back[0], 0xA0);
  EXPECT_EQ(back[2], 0x50);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(dc, 1, 0), kBlack);
  // Colours drawn on a monochrome bitmap become black or white.
  HBRUSH light = CreateSolidBrush(RGB(200, 220, 180));
  RECT r{0, 0, 4, 1};
  FillRect(dc, &r, light);
  EXPECT_EQ(GetPixel(dc, 1, 0), kWhite);
  SelectObject(dc, old);
  DeleteObject(light);
  DeleteDC(dc);
  DeleteObject(bm);
}

}  // namespace
