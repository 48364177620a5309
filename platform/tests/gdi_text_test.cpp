// Fonts, measuring and drawing text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gdi_test_support.h"
#include "qvwin/gdi.h"

namespace {

using qvtest::GdiCanvas;

SIZE Extent(HDC dc, const char* text) {
  SIZE s{};
  EXPECT_TRUE(GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &s));
  return s;
}

class GdiText : public GdiCanvas {
 protected:
  HFONT Use(int height, const char* face, int weight = FW_NORMAL) {
    HFONT f = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc_, f);
    if (!oldFont_) oldFont_ = old;
    if (font_) DeleteObject(font_);
    font_ = f;
    return f;
  }
  void TearDown() override {
    if (oldFont_) SelectObject(dc_, oldFont_);
    if (font_) DeleteObject(font_);
    GdiCanvas::TearDown();
  }
  HFONT font_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
};

TEST_F(GdiText, HeightsFollowTheSignConvention) {
  for (const char* face : {"MS Sans Serif", "Times New Roman", "Courier New", "Tahoma", "Small Fonts", "Unknown"}) {
    TEXTMETRICA tm{};
    Use(-20, face);
    ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20) << face;  // negative: the character height
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    Use(20, face);
    GetTextMetricsA(dc_, &tm);
    EXPECT_EQ(tm.tmHeight, 20) << face;  // positive: the cell height
    EXPECT_GT(tm.tmAveCharWidth, 0);
  }
  Use(-12, "Courier New");
  TEXTMETRICA tm{};
  GetTextMetricsA(dc_, &tm);
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // the bit marks variable pitch
  EXPECT_EQ(Extent(dc_, "iiii").cx, Extent(dc_, "WWWW").cx);
  Use(-12, "Arial", FW_BOLD);
  GetTextMetricsA(dc_, &tm);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  EXPECT_NE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
}

TEST_F(GdiText, ExtentsGrowWithTextAndHeight) {
  Use(-11, "MS Sans Serif");
  SIZE a = Extent(dc_, "Hits"), b = Extent(dc_, "Hits per day"), empty = Extent(dc_, "");
  EXPECT_GT(a.cx, 0);
  EXPECT_GT(b.cx, a.cx);
  EXPECT_EQ(empty.cx, 0);
  EXPECT_EQ(empty.cy, a.cy);  // the height is the cell height even for no text
  // Widths add up, so a string measures as its parts do.
  EXPECT_EQ(Extent(dc_, "Hits per day").cx, Extent(dc_, "Hits ").cx + Extent(dc_, "per day").cx);
  Use(-22, "MS Sans Serif");
  SIZE big = Extent(dc_, "Hits per day");
  EXPECT_GT(big.cx, b.cx * 3 / 2);
  EXPECT_GT(big.cy, b.cy * 3 / 2);
  // Bytes that are not UTF-8 are measured, not refused.
  EXPECT_GT(Extent(dc_, "caf\xE9").cx, Extent(dc_, "caf").cx);
  char face[LF_FACESIZE] = {};
  EXPECT_GT(GetTextFaceA(dc_, sizeof face, face), 0);
  EXPECT_STREQ(face, "MS Sans Serif");
  INT w[3];
  ASSERT_TRUE(GetCharWidth32A(dc_, 'a', 'c', w));
  EXPECT_EQ(w[0] + w[1] + w[2], Extent(dc_, "abc").cx);
}

TEST_F(GdiText, TextOutPaintsInsideItsCell) {
  Use(-8, "Arial");
  SetTextColor(dc_, RGB(0, 0, 0));
  SetBkColor(dc_, RGB(255, 0, 0));
  SetBkMode(dc_, OPAQUE);
  EXPECT_TRUE(TextOutA(dc_, 2, 0, "H", 1));
  SIZE s = Extent(dc_, "H");
  ASSERT_LT(s.cy, kH);
  // The opaque cell is exactly the extent: red where no glyph is, nothing outside.
  EXPECT_EQ(Px(2 + s.cx, 0), RGB(255, 255, 255));
  EXPECT_EQ(Px(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(Px(2, s.cy), RGB(255, 255, 255));
  EXPECT_EQ(Px(2 + s.cx - 1, 0), RGB(255, 0, 0));
  int inked = 0;
  for (int y = 0; y < s.cy; ++y)
    for (int x = 2; x < 2 + s.cx; ++x) inked += Px(x, y) != RGB(255, 0, 0);
  EXPECT_GT(inked, 3);

  // Right alignment ends the text at x; TA_UPDATECP moves the current position.
  SetBkMode(dc_, TRANSPARENT);
  SetTextAlign(dc_, TA_UPDATECP);
  MoveToEx(dc_, 0, 0, nullptr);
  TextOutA(dc_, 99, 99, "HH", 2);
  POINT cp;
  GetCurrentPositionEx(dc_, &cp);
  EXPECT_EQ(cp.x, Extent(dc_, "HH").cx);
  SetTextAlign(dc_, TA_LEFT);
}

TEST_F(GdiText, DrawTextMeasuresWrapsAndAligns) {
  Use(-11, "MS Sans Serif");
  TEXTMETRICA tm{};
  GetTextMetricsA(dc_, &tm);
  const int line = tm.tmHeight;

  RECT r{0, 0, 1000, 0};
  EXPECT_EQ(DrawTextA(dc_, "&File", -1, &r, DT_CALCRECT | DT_SINGLELINE), line);
  EXPECT_EQ(r.right, Extent(dc_, "File").cx);  // the prefix is not drawn
  r = RECT{0, 0, 1000, 0};
  DrawTextA(dc_, "A&&B", -1, &r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.right, Extent(dc_, "A&B").cx);
  r = RECT{0, 0, 1000, 0};
  DrawTextA(dc_, "&File", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(r.right, Extent(dc_, "&File").cx);

  // Word breaking in a narrow box: each word on its own line; explicit line ends count too.
  int word = Extent(dc_, "visitors").cx;
  r = RECT{0, 0, word + 2, 0};
  EXPECT_EQ(DrawTextA(dc_, "visitors visitors visitors", -1, &r, DT_CALCRECT | DT_WORDBREAK), 3 * line);
  EXPECT_EQ(r.bottom, 3 * line);
  EXPECT_LE(r.right, word + 2);
  r = RECT{0, 0, 1000, 0};
  EXPECT_EQ(DrawTextA(dc_, "one\r\ntwo\nthree", -1, &r, DT_CALCRECT), 3 * line);
  // A word longer than the box is broken inside.
  r = RECT{0, 0, word / 2, 0};
  EXPECT_GE(DrawTextA(dc_, "visitors", -1, &r, DT_CALCRECT | DT_WORDBREAK), 2 * line);

  // Ellipsis keeps the text inside the box.
  r = RECT{0, 0, word, 0};
  DrawTextA(dc_, "visitors and more visitors", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(r.right, word);
  EXPECT_GT(r.right, 0);

  // Tabs expand to eight average characters.
  r = RECT{0, 0, 1000, 0};
  DrawTextA(dc_, "a\tb", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
  EXPECT_EQ(r.right, 8 * tm.tmAveCharWidth + Extent(dc_, "b").cx);

  // Vertical centring returns the offset to the text's bottom; drawing stays in the box.
  r = RECT{2, 2, 14, 2 + line + 4};
  EXPECT_EQ(DrawTextA(dc_, "WWWWWWWW", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER), 2 + line);
  for (int x = 0; x < kW; ++x) {
    EXPECT_EQ(Px(x, 1), RGB(255, 255, 255));
    if (x < 2 || x >= 14) {
      EXPECT_EQ(Px(x, 5), RGB(255, 255, 255)) << x;  // clipped at the box
    }
  }
}

TEST_F(GdiText, RightAlignedDrawTextEndsAtTheRightEdge) {
  Use(-11, "Arial");
  SetBkMode(dc_, OPAQUE);
  SetBkColor(dc_, RGB(0, 0, 255));
  RECT r{0, 0, kW, kH};
  DrawTextA(dc_, "l", 1, &r, DT_RIGHT | DT_SINGLELINE);
  SIZE s = Extent(dc_, "l");
  EXPECT_EQ(Px(kW - 1, 0), RGB(0, 0, 255));
  EXPECT_EQ(Px(kW - s.cx - 1, 0), RGB(255, 255, 255));
}

}  // namespace
