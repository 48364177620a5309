// Picture drawing primitives: bevels, one-colour stamps, fitted text and .BMP files, the
// malformed ones refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gdi_test_support.h"
#include "qvshell/picture_drawing.h"
#include "test_support.h"

namespace {

using Canvas = qvtest::GdiCanvas;

TEST_F(Canvas, KarstBevelPaintsTopLeftAndBottomRightInItsColours) {
  const COLORREF one = RGB(255, 0, 0), two = RGB(0, 0, 255);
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
  SelectObject(m, old);
  DeleteDC(m);
  RECT all{0, 0, kW, kH};
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  FillRect(dc_, &all, green);
  HBRUSH ink = CreateSolidBrush(RGB(200, 0, 0));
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
  DeleteObject(font);
  EXPECT_EQ(QVUI_FloatingText(nullptr, dc_, &room, "ab", QVUI_FT_DELETE, RGB(0, 0, 0), 0), nullptr);
}

// A bitmap file: 14-byte file header, 40-byte info header, colour table, rows bottom-up.
std::string BmpFile(int width, int height, int bits, int tableEntries, uint32_t offsetDelta = 0,
                    int32_t claimedHeight = 0) {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  const int stride = (width * bits + 31) / 32 * 4;
  std::string table;
  for (int i = 0; i < tableEntries; ++i) table += std::string{char(i * 40), char(0), char(255 - i * 40), char(0)};
  std::string rows(static_cast<size_t>(stride * height), '\0');
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width && bits == 8; ++x) rows[static_cast<size_t>(y * stride + x)] = char((x + y) % tableEntries);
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

TEST(BitmapFiles, HeadersThatDoNotFitTheFileAreRefused) {
  qvtest::TempDir dir;
  std::string good = BmpFile(5, 3, 8, 4);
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
    HPALETTE palette = reinterpret_cast<HPALETTE>(1);
    EXPECT_EQ(QVUI_Load256ColorBitmap(path.c_str(), &palette), nullptr) << c.what;
    EXPECT_EQ(palette, nullptr) << c.what;
  }
  EXPECT_EQ(QVUI_Load256ColorBitmap((dir / "missing.bmp").c_str(), nullptr), nullptr);
  EXPECT_EQ(qvp::GdiObjectCount(), baseline);
}

}  // namespace
