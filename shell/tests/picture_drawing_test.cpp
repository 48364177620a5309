// Picture drawing primitives: bevels, one-colour stamps, fitted text and .BMP files, the
// malformed ones refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gdi_test_support.h"
#include "qvshell/bitmap_cache.h"
#include "qvshell/picture_drawing.h"
#include "test_support.h"

namespace {

using Canvas = qvtest::GdiCanvas;

TEST_F(Canvas, KarstBevelPaintsTopLeftAndBottomRightInItsColours) {
  const COLORREF one = RGB(255, 0, 0), two = RGB(0, 0, 255);
  // Right and bottom lie outside a RECT, so the last painted column is 11 and the last row is 9.
  // With a width of 2 the bottom edge takes rows 8 and 9. The loops start at 4 to stay clear of
  // the corners, where the two colours meet.
  RECT r{2, 2, 12, 10};
  QVUI_DrawKarstPolygons(dc_, &r, 0, 2, one, two);
  // Sunken: the outer rows and columns at the top and left in colour 1, bottom and right in 2.
  for (int x = 4; x < 10; ++x) {
    EXPECT_EQ(Px(x, 2), one) << x;
    EXPECT_EQ(Px(x, 3), one) << x;
    EXPECT_EQ(Px(x, 9), two) << x;
    EXPECT_EQ(Px(x, 8), two) << x;
  }
  for (int y = 4; y < 8; ++y) {
    EXPECT_EQ(Px(2, y), one) << y;
    EXPECT_EQ(Px(11, y), two) << y;
  }
  EXPECT_EQ(Px(6, 5), RGB(255, 255, 255));  // the inside is left alone
  EXPECT_EQ(Px(0, 0), RGB(255, 255, 255));

  QVUI_DrawKarstPolygons(dc_, &r, 1, 2, one, two);  // raised: the other way round
  EXPECT_EQ(Px(6, 2), two);
  EXPECT_EQ(Px(6, 9), one);
}

TEST_F(Canvas, SubliminalStampsOnlyTheWhitePixels) {
  // A 4 x 2 section: white, black, white, grey / black, white, black, white.
  HBITMAP shape = CreateCompatibleBitmap(dc_, 4, 2);
  HDC m = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(m, shape);
  const COLORREF pattern[2][4] = {{RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255), RGB(128, 128, 128)},
                                  {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(m, x, y, pattern[y][x]);
  // A bitmap can be selected into only one device context at a time, so it has to be released here
  // before the stamp call can use it.
  SelectObject(m, old);
  DeleteDC(m);
  RECT all{0, 0, kW, kH};
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  FillRect(dc_, &all, green);
  HBRUSH ink = CreateSolidBrush(RGB(200, 0, 0));
  // The stamp lands at (3, 4) on the green ground. Black and grey pixels of the shape must leave
  // the green showing, so grey counts as not white rather than as half covered.
  QVUI_DrawSubliminal(dc_, dc_, 0, 0, 3, 4, 4, 2, shape, nullptr, ink);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(Px(3 + x, 4 + y), pattern[y][x] == RGB(255, 255, 255) ? RGB(200, 0, 0) : RGB(0, 200, 0)) << x << "," << y;
  DeleteObject(ink);
  DeleteObject(green);
  DeleteObject(shape);
}

TEST_F(Canvas, FloatingTextWithoutRoomDrawsNothing) {
  const auto before = Snapshot();
  RECT tiny{0, 0, 3, 1};
  EXPECT_EQ(QVUI_FloatingText(nullptr, dc_, &tiny, "Report", QVUI_FT_ARIAL, RGB(0, 0, 0), 0), nullptr);
  EXPECT_EQ(Snapshot(), before);
  // With room it makes a font that fits, draws, and hands the font over (or deletes it).
  RECT room{0, 0, kW, kH};
  HFONT font = QVUI_FloatingText(nullptr, dc_, &room, "ab", QVUI_FT_ARIAL, RGB(0, 0, 0), 0);
  ASSERT_NE(font, nullptr);
  EXPECT_NE(Snapshot(), before);
  // Without QVUI_FT_DELETE the font belongs to the caller, who has to delete it.
  DeleteObject(font);
  // With QVUI_FT_DELETE the result is null even when there is room, so null alone does not tell a
  // caller that the text failed to fit.
  EXPECT_EQ(QVUI_FloatingText(nullptr, dc_, &room, "ab", QVUI_FT_DELETE, RGB(0, 0, 0), 0), nullptr);
}

// A bitmap file: 14-byte file header, 40-byte info header, colour table, rows bottom-up.
std::string BmpFile(int width, int height, int bits, int tableEntries, uint32_t offsetDelta = 0,
                    int32_t claimedHeight = 0) {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // Rows are padded to whole 32-bit units: 5 pixels of 8 bits give (40 + 31) / 32 * 4 = 8 bytes.
  const int stride = (width * bits + 31) / 32 * 4;
  std::string table;
  // Table entries are stored as blue, green, red and a spare byte. Entry 1 is blue 40 and red 215,
  // entry 2 is blue 80 and red 175, which the palette and pixel checks rely on.
  for (int i = 0; i < tableEntries; ++i) table += std::string{char(i * 40), char(0), char(255 - i * 40), char(0)};
  std::string rows(static_cast<size_t>(stride * height), '\0');
  // Only 8-bit pictures get a pattern, and they need at least one table entry because of the
  // remainder; at other depths the rows stay zero.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width && bits == 8; ++x) rows[static_cast<size_t>(y * stride + x)] = char((x + y) % tableEntries);
  // offsetDelta moves only the stated start of the pixels and claimedHeight only the stated row
  // count. The bytes really written stay the same, which is how a header that contradicts its file
  // is made.
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(table.size()) + offsetDelta;
  std::string info = le32(40) + le32(static_cast<uint32_t>(width)) + le32(static_cast<uint32_t>(claimedHeight ? claimedHeight : height)) +
                     le16(1) + le16(static_cast<uint16_t>(bits)) + le32(0) + le32(static_cast<uint32_t>(rows.size())) +
                     le32(2835) + le32(2835) + le32(static_cast<uint32_t>(tableEntries)) + le32(0);
  std::string file = "BM" + le32(offset + static_cast<uint32_t>(rows.size())) + le32(0) + le32(offset);
  return file + info + table + rows;
}

TEST(BitmapFiles, AWholeFileLoadsWithItsPalette) {
  qvtest::TempDir dir;
  const std::string path = dir.Write("pic.bmp", BmpFile(5, 3, 8, 4));
  HPALETTE palette = nullptr;
  HBITMAP bitmap = QVUI_Load256ColorBitmap(path.c_str(), &palette);
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  GetObjectA(bitmap, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 5);
  EXPECT_EQ(bm.bmHeight, 3);
  ASSERT_NE(palette, nullptr);
  PALETTEENTRY entries[8]{};
  // Eight entries are asked for but only four exist, so the count returned follows the colour
  // count in the file's header.
  EXPECT_EQ(GetPaletteEntries(palette, 0, 8, entries), 4u);
  EXPECT_EQ(entries[1].peRed, 215);
  EXPECT_EQ(entries[1].peBlue, 40);
  // The top left pixel is the last row of the file: index (0 + 2) % 4.
  HDC m = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(m, bitmap);
  EXPECT_EQ(GetPixel(m, 0, 0), RGB(255 - 80, 0, 80));
  SelectObject(m, old);
  DeleteDC(m);
  DeleteObject(bitmap);
  DeleteObject(palette);
}

// Converting pictures (the library's own at start-up, and files) needs no screen-sized surface:
// loading one adds no window pixels to what the process already holds.
TEST(BitmapFiles, LoadingMakesNoScreenSurface) {
  const auto held = qvp::GdiSurfaceBytes();
  qvtest::TempDir dir;
  const std::string path = dir.Write("pic.bmp", BmpFile(5, 3, 8, 4));
  HPALETTE palette = nullptr;
  HBITMAP bitmap = QVUI_Load256ColorBitmap(path.c_str(), &palette);
  ASSERT_NE(bitmap, nullptr);
  // The bitmap is still alive at this point, so the loaded picture itself must not count as a
  // surface either.
  EXPECT_EQ(qvp::GdiSurfaceBytes(), held);
  DeleteObject(bitmap);
  DeleteObject(palette);
}

TEST(BitmapFiles, HeadersThatDoNotFitTheFileAreRefused) {
  qvtest::TempDir dir;
  std::string good = BmpFile(5, 3, 8, 4);
  // The good file is 14 + 40 + 16 + 24 = 94 bytes long. The cases bend one thing each: a pixel
  // start of 70 + 4000, 3000 rows of 8 bytes where 24 bytes exist, or a table cut after two of its
  // four entries. Byte 14 is the low byte of the info header's size and byte 28 the low byte of
  // its bits per pixel.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"pixels said to start beyond the end", BmpFile(5, 3, 8, 4, 4000)},
      {"more rows than the file holds", BmpFile(5, 3, 8, 4, 0, 3000)},
      {"cut inside the colour table", good.substr(0, 14 + 40 + 8)},
      {"cut inside the pixels", good.substr(0, good.size() - 4)},
      {"a header size of 20", [&] { std::string b = good; b[14] = 20; return b; }()},
      {"12 bits per pixel", [&] { std::string b = good; b[28] = 12; return b; }()},
      {"no BM mark", "XX" + good.substr(2)},
      {"empty", ""},
  };
  const size_t baseline = qvp::GdiObjectCount();
  for (const Case& c : cases) {
    const std::string path = dir.Write("bad.bmp", c.bytes);
    // A handle that is not null goes in, so the check below proves that a refused file sets the
    // palette to null instead of leaving it alone.
    HPALETTE palette = reinterpret_cast<HPALETTE>(1);
    EXPECT_EQ(QVUI_Load256ColorBitmap(path.c_str(), &palette), nullptr) << c.what;
    EXPECT_EQ(palette, nullptr) << c.what;
  }
  EXPECT_EQ(QVUI_Load256ColorBitmap((dir / "missing.bmp").c_str(), nullptr), nullptr);
  // None of the refusals, wherever in the file they happen, may leave a bitmap or palette behind.
  // The missing file is covered too, with a null palette pointer.
  EXPECT_EQ(qvp::GdiObjectCount(), baseline);
}

}  // namespace

namespace {

// An 8-bit DIB in memory (header, 256-entry table, rows) whose pixels all use table entry 0,
// set to (r, g, b).
std::vector<unsigned char> Flat8Bit(int width, int height, BYTE r, BYTE g, BYTE b) {
  // Rounds the row up to a multiple of 4 bytes, so a width of 21 takes 24.
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  // The zero fill does the drawing: every pixel byte is index 0, so setting the first table entry
  // colours the whole picture.
  std::vector<unsigned char> dib(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + stride * static_cast<size_t>(height), 0);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 8;
  std::memcpy(dib.data(), &h, sizeof h);
  RGBQUAD first{b, g, r, 0};
  std::memcpy(dib.data() + sizeof h, &first, sizeof first);
  return dib;
}

// The reduced picture's pixels as colours, row by row as stored.
std::vector<RGBQUAD> ReducedColours(const std::vector<unsigned char>& out, int width, int height) {
  const auto* table = reinterpret_cast<const RGBQUAD*>(out.data() + sizeof(BITMAPINFOHEADER));
  // The reduced picture is one block: the header, 16 table entries, then the packed rows.
  const unsigned char* px = out.data() + sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD);
  const size_t stride = (static_cast<size_t>(width) * 4 + 31) / 32 * 4;
  std::vector<RGBQUAD> colours;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char cell = px[static_cast<size_t>(y) * stride + static_cast<size_t>(x) / 2];
      // Two pixels share a byte, with the left one in the high half. In a row of 21 the last byte
      // holds pixel 20 in its high half and its low half is unused.
      colours.push_back(table[x % 2 ? cell & 0x0F : cell >> 4]);
    }
  return colours;
}

TEST(ColourReduction, StandardColoursStayAndOtherAreasKeepTheirTone) {
  struct Case {
    BYTE r, g, b;
  } cases[] = {{192, 192, 192}, {255, 0, 0}, {128, 0, 128}, {100, 100, 100}, {30, 160, 220}};
  // An odd width makes the rows end in a half-used byte followed by padding, so a wrong stride or
  // a swapped half would show.
  const int w = 21, h = 9;
  for (const Case& c : cases) {
    const auto dib = Flat8Bit(w, h, c.r, c.g, c.b);
    const auto out = qvui::ReduceDibTo16Colours(dib.data(), dib.size());
    ASSERT_FALSE(out.empty());
    BITMAPINFOHEADER o;
    std::memcpy(&o, out.data(), sizeof o);
    EXPECT_EQ(o.biBitCount, 4);
    EXPECT_EQ(o.biClrUsed, 16u);
    EXPECT_EQ(o.biClrImportant, 16u);
    EXPECT_EQ(o.biSizeImage, 12u * h);  // 21 pixels of 4 bits, padded to 12 bytes
    ASSERT_EQ(out.size(), sizeof o + 16 * sizeof(RGBQUAD) + o.biSizeImage);
    long sum[3] = {0, 0, 0};
    for (const RGBQUAD& q : ReducedColours(out, w, h)) {
      sum[0] += q.rgbRed;
      sum[1] += q.rgbGreen;
      sum[2] += q.rgbBlue;
    }
    const BYTE wanted[3] = {c.r, c.g, c.b};
    // A colour outside the 16 can only be imitated by mixing, so single pixels may be far off. The
    // average of the 189 pixels has to come within 12 of the wanted value in each channel.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(sum[ch] / (w * h), wanted[ch], 12) << int(c.r) << " channel " << ch;
  }
  // A colour of the 16 is kept exactly, everywhere.
  const auto light = Flat8Bit(w, h, 192, 192, 192);
  const auto grey = qvui::ReduceDibTo16Colours(light.data(), light.size());
  // Among the 16 standard colours only light grey adds up to 576, so the sum is enough to identify
  // it.
  for (const RGBQUAD& q : ReducedColours(grey, w, h)) ASSERT_EQ(q.rgbRed + q.rgbGreen + q.rgbBlue, 3 * 192);
}

TEST(ColourReduction, OnlyWholeEightBitPicturesOfThreeByThree) {
  // Two columns are one too few. Refusal is reported as an empty vector, here and in the next two
  // cases.
  auto small = Flat8Bit(2, 5, 1, 2, 3);
  EXPECT_TRUE(qvui::ReduceDibTo16Colours(small.data(), small.size()).empty());
  auto cut = Flat8Bit(8, 8, 1, 2, 3);
  // The picture is complete, but the size passed is one byte short, so the length has to be
  // checked against what the header asks for.
  EXPECT_TRUE(qvui::ReduceDibTo16Colours(cut.data(), cut.size() - 1).empty());
  auto deep = Flat8Bit(8, 8, 1, 2, 3);
  // Only the depth in the header changes, and the buffer keeps its 8-bit layout.
  reinterpret_cast<BITMAPINFOHEADER*>(deep.data())->biBitCount = 24;
  EXPECT_TRUE(qvui::ReduceDibTo16Colours(deep.data(), deep.size()).empty());
}

}  // namespace
