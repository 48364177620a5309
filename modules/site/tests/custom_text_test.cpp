// The label window that replaces a placeholder: its place, the largest font that fits the
// placeholder's height, and the blinking text.
#include <gtest/gtest.h>

#include "custom_text.h"
#include "qvwin.h"
#include "qvwin/gdi.h"
#include "qvwin/testapi.h"
#include "qvwin/env.h"
#include "qvwin/time.h"

namespace custom_text_test {
namespace {

using namespace qvmod;

// The height of `text` drawn word-wrapped in a 1000-pixel box with an Arial font of `height`.
int TextHeight(HWND window, const char* text, int height) {
  HFONT font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                           PROOF_QUALITY, VARIABLE_PITCH, "Arial");
  HDC dc = GetDC(window);
  // The DC keeps its former font here, because a font still selected into a DC must not be
  // deleted: line order below is select back, release, delete.
  HGDIOBJ old = SelectObject(dc, font);
  // With DT_CALCRECT nothing is drawn; DrawTextA resizes this box to the wrapped text, so bottom
  // minus top is the measured height.
  RECT box{0, 0, 1000, 1000};
  DrawTextA(dc, text, -1, &box, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  DeleteObject(font);
  return box.bottom - box.top;
}

class CustomTextTest : public ::testing::Test {
 protected:
  // Declared first so it ends last, after the windows that read its clock.
  qvp::InstalledEnv env_;
  void SetUp() override {
    // The clock is fixed before any window exists, so the blinking test decides when half a second
    // has passed.
    env_.SetFakeClock(1'700'000'000'000ull);
    instance_ = GetModuleHandleA(nullptr);
    ASSERT_TRUE(RegisterCustomTextClass(instance_));
    parent_ = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Destroying the parent also destroys its remaining children, such as the blinking test's
    // placeholder. This comes first because a window class cannot be unregistered while windows of
    // it exist.
    DestroyWindow(parent_);
    UnregisterCustomTextClass(instance_);
  }
  // For a child window the menu argument carries the control id, which the tests repeat in
  // `placeholderId`.
  HWND Placeholder(int id, int height, const char* text) {
    return CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 30, 300, height, parent_,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }

  HINSTANCE instance_ = nullptr;
  HWND parent_ = nullptr;
};

TEST_F(CustomTextTest, TakesThePlaceholdersPlaceAtTheLargestHeightThatFits) {
  // At 20 pixels some font fits; at 1 pixel none does, which exercises the lower limit.
  for (int placeholderHeight : {20, 1}) {
    SCOPED_TRACE(placeholderHeight);
    HWND placeholder = Placeholder(9914, placeholderHeight, "Daily counts kept");
    CustomTextParams params{};
    params.placeholderId = 9914;
    HWND label = CreateCustomText(parent_, instance_, &params);
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(IsWindowVisible(placeholder));
    RECT r{};
    GetWindowRect(label, &r);
    // GetWindowRect answers in screen coordinates; mapping both corners to the parent makes them
    // comparable with the 10, 30 and 300 given to the placeholder.
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(params.placeholderStyle & SS_CENTER, static_cast<LONG>(SS_CENTER));
    if (placeholderHeight == 1) {
      EXPECT_EQ(params.height, 1);  // nothing fits: the smallest height
    } else {
      // The two checks together pin the maximum: the chosen height fits and one more pixel does
      // not.
      EXPECT_LE(TextHeight(label, "Daily counts kept", params.height), placeholderHeight);
      EXPECT_GT(TextHeight(label, "Daily counts kept", params.height + 1), placeholderHeight);
    }
    DestroyWindow(label);
    // The next round reuses id 9914, so this placeholder must be gone by then.
    DestroyWindow(placeholder);
  }
}

TEST_F(CustomTextTest, BlinkingTextHidesAndReturnsEveryHalfSecond) {
  Placeholder(9914, 20, "Note");
  // The label keeps writing its state here after creation, both the hidden flag and the font, so
  // the struct must outlive the window.
  CustomTextParams params{};
  params.placeholderId = 9914;
  params.height = 12;
  params.flags = kCustomTextBlink;
  HWND label = CreateCustomText(parent_, instance_, &params);
  ASSERT_NE(label, nullptr);
  qvtest::PumpUntilIdle();
  EXPECT_FALSE(params.flags & kCustomTextHidden);
  // Text starts shown, is hidden at 500 ms and shown again at 1000 ms.
  qvtest::AdvanceClock(500);
  EXPECT_TRUE(params.flags & kCustomTextHidden);
  qvtest::AdvanceClock(500);
  EXPECT_FALSE(params.flags & kCustomTextHidden);
  DestroyWindow(label);
  EXPECT_EQ(params.font, nullptr);  // deleted with the window
}

}  // namespace
}  // namespace custom_text_test
