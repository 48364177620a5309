// The module's display helpers: colour counts by screen depth, the drawing settings as kept,
// the size grip's ridges and a bitmap placed in a control.
#include <gtest/gtest.h>

#include "display_helpers.h"
#include "qvwin/gdi.h"
#include "site_test_support.h"

namespace display_helpers_test {
namespace {

using namespace site;

// Up to 8 bits the palette size equals the colour count; the deeper rows expect a palette of 0. At
// 32 bits the full count, 4294967296, does not fit in a uint32_t, so the largest value stands in
// for it.
TEST(DisplayHelpers, ColourCountsFollowTheScreenDepth) {
  const struct {
    int bits;
    uint32_t colours;
    uint16_t palette;
  } cases[] = {{1, 2, 2},           {4, 16, 16}, {8, 256, 256},          {15, 0, 0},
               {16, 65536, 0},      {18, 262144, 0}, {24, 16777216, 0}, {32, 4294967295u, 0}};
  for (const auto& c : cases) {
    // No row expects 99, so a call that leaves the palette unwritten fails, even where 0 is due.
    uint16_t palette = 99;
    EXPECT_EQ(ColorCountForBits(c.bits, &palette), c.colours) << c.bits;
    EXPECT_EQ(palette, c.palette) << c.bits;
  }
}

TEST(DisplayHelpers, DrawingSettingsAreCappedAndForce16ColorWins) {
  sitetest::ProgramFolder folder;
  folder.Write("quorvane.ini",
               "[RepaintInfoSection]\r\nDrawSubliminals=7\r\nDrawBitmaps=3\r\nQuickHelpDelay=3\r\nForce16Color=1\r\n");
  EXPECT_EQ(ReadInfoPanelSettings(), 1);
  EXPECT_EQ(InfoSettings().drawSubliminals, 2);
  EXPECT_EQ(InfoSettings().drawBitmaps, 1);
  // The file gives the delay as 3 and it is kept as 3000. The duration has no key in the file and
  // comes out as 4000.
  EXPECT_EQ(InfoSettings().quickHelpDelay, 3000);
  EXPECT_EQ(InfoSettings().quickHelpDuration, 4000);
  uint16_t bits = 7, palette = 9;
  EXPECT_EQ(GetDisplayColorCount(&bits, &palette), 16u);
  EXPECT_EQ(bits, 7);  // left as they were
  EXPECT_EQ(palette, 9);
  folder.Write("quorvane.ini", "[RepaintInfoSection]\r\n");
  EXPECT_EQ(ReadInfoPanelSettings(), 0);
  EXPECT_EQ(GetDisplayColorCount(&bits, &palette), 16777216u);  // the headless screen
  EXPECT_EQ(bits, 24);
  EXPECT_EQ(palette, 0);
}

TEST(DisplayHelpers, GripRidgesAndABitmapLargerThanItsControl) {
  EXPECT_EQ(GrowBoxRidges(60, 20), 10);
  EXPECT_EQ(GrowBoxRidges(5, 5), 0);

  HWND dialog = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  HWND control = CreateWindowExA(0, "STATIC", "", WS_CHILD, 20, 30, 40, 50, dialog, HMENU(7), nullptr, nullptr);
  HDC screen = GetDC(nullptr);
  HBITMAP big = CreateCompatibleBitmap(screen, 100, 100);
  CenterBitmapInControl(dialog, 7, big);
  RECT r{};
  GetWindowRect(control, &r);
  POINT origin{0, 0};
  // GetWindowRect answers in screen coordinates; subtracting this origin turns them into positions
  // inside the dialog.
  ClientToScreen(dialog, &origin);
  EXPECT_EQ(r.left - origin.x, 19);
  EXPECT_EQ(r.top - origin.y, 29);
  EXPECT_EQ(r.right - r.left, 40);
  EXPECT_EQ(r.bottom - r.top, 50);
  HBITMAP small = CreateCompatibleBitmap(screen, 10, 20);
  CenterBitmapInControl(dialog, 7, small);  // inside 38 x 48: offsets 14 and 14
  GetWindowRect(control, &r);
  // This call starts from the 19, 29 and 40 x 50 that the larger bitmap left, so the order of the
  // two calls matters. (38 - 10) / 2 and (48 - 20) / 2 are both 14, and the bitmap's 10 x 20 grows
  // by 2 to 12 x 22.
  EXPECT_EQ(r.left - origin.x, 19 + 14 - 1);
  EXPECT_EQ(r.top - origin.y, 29 + 14 - 1);
  EXPECT_EQ(r.right - r.left, 12);
  EXPECT_EQ(r.bottom - r.top, 22);
  DeleteObject(big);
  DeleteObject(small);
  ReleaseDC(nullptr, screen);
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace display_helpers_test
