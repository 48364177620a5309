// PRODUCT.RSL: its entry points as the program uses them, and the splash-text callback.
#include <gtest/gtest.h>

#include <cstring>

#include "common/product.h"
#include "common/resource_ids.h"
#include "host_callbacks.h"
#include "host_state.h"
#include "qvwin/gdi.h"
#include "qvwin/message.h"
#include "qvwin/module.h"
#include "qvwin/resource.h"
#include "qvwin/window.h"

namespace product_test {
namespace {

// Loads PRODUCT.RSL for each test and calls it through a table of function pointers looked up by
// name, so a missing entry fails in SetUp under its own name.
class Product : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryA("PRODUCT.RSL");
    ASSERT_NE(library_, nullptr);
    for (int i = 0; i < 11; ++i) {
      procs_[i] = reinterpret_cast<void*>(GetProcAddress(library_, kProductEntryNames[i]));
      ASSERT_NE(procs_[i], nullptr) << kProductEntryNames[i];
    }
    // Copies the pointers as raw memory, so kProductEntryNames must list the names in the order of
    // the fields of ProductEntryPoints.
    std::memcpy(&prd_, procs_, sizeof prd_);
    prd_.Register(1033);
  }
  void TearDown() override {
    // The second call checks that unregistering again does no harm. Both must come before
    // FreeLibrary, which may unload the code they run.
    prd_.Unregister();
    prd_.Unregister();
    FreeLibrary(library_);
  }
  HMODULE library_ = nullptr;
  void* procs_[11] = {};
  ProductEntryPoints prd_{};
};

TEST_F(Product, SplashTextGoesToItsLineUntilTheSplashIsGone) {
  HWND main = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  HWND splash = prd_.CreateSplash(main);
  ASSERT_TRUE(IsWindow(splash));
  // SplashTextCallback takes no window, so the splash and the entry points have to be in the host
  // state before it is called.
  host::State().splashWindow = splash;
  host::State().prd = prd_;
  EXPECT_EQ(host::SplashTextCallback("Loading Web Log Analysis..."), 1);
  char text[100] = "";
  GetWindowTextA(prd_.GetSplashTextWnd(splash), text, sizeof text);
  EXPECT_STREQ(text, "Loading Web Log Analysis...");
  prd_.DestroySplash(splash);
  EXPECT_FALSE(IsWindow(splash));
  // The state still holds the destroyed window's handle here; the callback must cope with that and
  // answer 1 as before.
  EXPECT_EQ(host::SplashTextCallback("later"), 1);  // nothing to write into any more
  host::State().splashWindow = nullptr;
  // These pointers lead into the library, which TearDown frees, so they must not stay in the
  // shared state.
  host::State().prd = {};
  DestroyWindow(main);
}

TEST_F(Product, ToolbarButtonsAnswerTheirState) {
  HWND panel = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  HWND bar = prd_.CreateBigBtnToolbar(panel, host::kToolbarId);
  ASSERT_TRUE(IsWindow(bar));
  EXPECT_EQ(GetDlgCtrlID(bar), host::kToolbarId);
  EXPECT_EQ(SendMessageA(bar, kToolbarIsEnabled, 0, host::kCmdGenerateReport), 1);
  // The command goes in lParam and the new state in wParam, so 0 disables the button.
  SendMessageA(bar, kToolbarEnableButton, 0, host::kCmdGenerateReport);
  EXPECT_EQ(SendMessageA(bar, kToolbarIsEnabled, 0, host::kCmdGenerateReport), 0);
  EXPECT_EQ(SendMessageA(bar, kToolbarIsEnabled, 0, 1234), 0);  // no such button
  // Every caption keeps a margin inside its button.
  HDC dc = GetDC(bar);
  for (HWND b = GetWindow(bar, GW_CHILD); b; b = GetWindow(b, GW_HWNDNEXT)) {
    char text[32] = "";
    GetWindowTextA(b, text, sizeof text);
    // The text is measured in the button's own font, as the device context's default would give
    // another width. The old font is selected back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(b, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &extent);
    if (old) SelectObject(dc, old);
    RECT r;
    GetWindowRect(b, &r);
    // The 12 pixels are for both sides together: a caption 50 wide needs a button of at least 62.
    EXPECT_GE(r.right - r.left, extent.cx + 12) << text;
  }
  ReleaseDC(bar, dc);
  prd_.DestroyBigBtnToolbar(bar);
  EXPECT_FALSE(IsWindow(bar));
  DestroyWindow(panel);
}

TEST_F(Product, TitleResourceIdsAndWebPages) {
  char title[100], version[100];
  prd_.GetTitleAndVersion(title, version);
  EXPECT_STREQ(title, "Zovevevuv");
  EXPECT_STREQ(version, "4.0");
  // A caller that wants only the version may pass null for the title.
  prd_.GetTitleAndVersion(nullptr, version);
  EXPECT_EQ(prd_.GetResourceID(kPrdMenuBar), 10u);
  EXPECT_EQ(prd_.GetResourceID(kPrdContextMenus), 20u);
  char page[260] = "";
  EXPECT_TRUE(prd_.GetWebPage("ENGLISH", 1, 2, page));
  EXPECT_STREQ(page, "https://www.zovevevuv.example/english/faq.htm");
  // Numbers without a page answer false, whether the second or the first of the pair is out of
  // range.
  EXPECT_FALSE(prd_.GetWebPage("ENGLISH", 1, 5, page));
  EXPECT_FALSE(prd_.GetWebPage("ENGLISH", 2, 1, page));
  // Its menus are in its resource pack.
  EXPECT_NE(FindResourceA(library_, MAKEINTRESOURCEA(10), RT_MENU), nullptr);
  // 10 and 20 are the ids GetResourceID gave above, so each must name a menu that exists in this
  // library.
  EXPECT_NE(FindResourceA(library_, MAKEINTRESOURCEA(20), RT_MENU), nullptr);
}

}  // namespace
}  // namespace product_test
