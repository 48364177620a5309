// The picture-button bar and the percentage slider: placement, clicks, disabled buttons, the
// tip, dragging, and what they look like.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "qvshell/button_bar.h"
#include "qvshell/dialog_ui.h"
#include "qvshell/custom_controls.h"
#include "qvwin/commctrl.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"
#include "qvwin/testapi.h"
#include "qvwin/env.h"
#include "qvwin/time.h"
#include "snapshot_support.h"
#include "test_support.h"

namespace {

// Control id of the static whose place the button bar takes over.
constexpr int kPlaceholder = 50;
constexpr uint32_t kCommands[] = {4001, 4002, 4003, 4004};
// The wParam of each WM_COMMAND the parent receives. It is a global because the window procedure
// has no access to the fixture, and it outlives a test, so SetUp clears it.
std::vector<WPARAM> g_commands;

LRESULT CALLBACK ParentProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_COMMAND) g_commands.push_back(w);
  return DefWindowProcA(h, msg, w, l);
}

// Gives each test a parent window 600 pixels wide, a placeholder static and a loaded resource
// module for captions, tips and pictures. The bar works directly on items_ and info_: the tests
// read button states, rectangles and the tip from them, so both must stay in place as long as the
// bar window exists.
class Controls : public ::testing::Test {
 protected:
  // Declared first so it ends last, after the windows that read its clock.
  qvp::InstalledEnv env_;
  void SetUp() override {
    g_commands.clear();
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::copy(std::string(QV_SHELL_FIXTURES) + "/res/bar.rsl", dir_ / "res/bar.rsl",
                          std::filesystem::copy_options::recursive);
    // Has to come before LoadLibraryA, which finds the module through the program directory, here
    // under res and in another letter case.
    qvp::SetProgramDir(dir_.path());
    module_ = LoadLibraryA("BAR.RSL");
    // A failed assertion here skips the test body, but TearDown still runs, hence its check of
    // module_.
    ASSERT_NE(module_, nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "BarTestParent";
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassA(&wc);
    parent_ = CreateWindowExA(0, "BarTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 600, 160, nullptr, nullptr,
                              nullptr, nullptr);
    // The bar takes its top of 30 and its height of 60 from this control; its left edge and width
    // come from the parent instead.
    CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 30, 100, 60, parent_,
                    reinterpret_cast<HMENU>(static_cast<intptr_t>(kPlaceholder)), nullptr, nullptr);
    SetActiveWindow(parent_);
  }
  void TearDown() override {
    // The windows go first: a class cannot be unregistered while a window of it exists, and the
    // bar uses strings and pictures of the module until it is destroyed.
    DestroyWindow(parent_);
    qvtest::PumpUntilIdle();
    UnregisterClassA("BarTestParent", nullptr);
    if (module_) FreeLibrary(module_);
    qvp::SetProgramDir("");
  }

  // Fills the four items whatever the count is; count says how many become buttons, and slots into
  // how many equal parts the parent's width is divided. The position and size passed at creation
  // give way to those worked out from the placeholder and the slots.
  HWND MakeBar(uint32_t count = 4, uint32_t slots = 6) {
    for (uint32_t i = 0; i < 4; ++i) {
      items_[i] = ButtonBarItem{};
      items_[i].command = kCommands[i];
      // Captions are strings 301 to 304, while the four buttons share tip 311.
      items_[i].captionId = 301 + i;
      items_[i].captionModule = module_;
      items_[i].tipId = 311;
      items_[i].tipModule = module_;
    }
    info_ = ButtonBarInfo{};
    info_.placeholderId = kPlaceholder;
    info_.bitmapId = info_.lowColourBitmapId = 200;
    info_.bitmapModule = module_;
    info_.buttonCount = count;
    info_.slots = slots;
    info_.items = items_;
    HWND bar = QVUI_CreateToolbarWindow("bar", WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, parent_,
                                        reinterpret_cast<HMENU>(static_cast<intptr_t>(60)), nullptr, &info_);
    qvtest::PumpUntilIdle();
    return bar;
  }

  static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

  qvtest::TempDir dir_;
  HMODULE module_ = nullptr;
  HWND parent_ = nullptr;
  ButtonBarItem items_[4];
  ButtonBarInfo info_;
};

TEST_F(Controls, BarTakesThePlaceholdersPlaceWithEqualButtons) {
  HWND bar = MakeBar(4, 6);
  ASSERT_NE(bar, nullptr);
  RECT r;
  GetWindowRect(bar, &r);
  // A RECT is converted as two points, and a null source window stands for screen coordinates.
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
  // 600 pixels over 6 slots: buttons of 100, four of them.
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 60);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(parent_, kPlaceholder)));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(items_[i].rect.left, 100 * i);
    EXPECT_EQ(items_[i].rect.right, 100 * (i + 1));
  }
  // The strip is 96 x 72: four pictures of 24 x 24 in three rows.
  EXPECT_EQ(info_.imageWidth, 24u);
  EXPECT_EQ(info_.imageHeight, 24u);
  // Centred across the button, 38 pixels from its left edge.
  EXPECT_EQ(info_.imageX, (100 - 24) / 2);
}

TEST_F(Controls, AClickPostsTheCommandOnlyWhenPressedAndReleasedOnOneButton) {
  HWND bar = MakeBar();
  // Button 1 covers x from 100 to 199, so 150 presses it, and the release at 160 still lies on it.
  SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, At(150, 20));
  EXPECT_EQ(items_[1].state, static_cast<uint32_t>(IEBUTTON_SUNK));
  SendMessageA(bar, WM_LBUTTONUP, 0, At(160, 25));
  // The command is posted, not sent, so it reaches the parent only when the queue is pumped.
  qvtest::PumpUntilIdle();
  EXPECT_EQ(g_commands, std::vector<WPARAM>{kCommands[1]});

  g_commands.clear();
  SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, At(150, 20));
  // Dragging on to button 2 lets button 1 spring back, and the release there counts as a click on
  // neither.
  SendMessageA(bar, WM_MOUSEMOVE, MK_LBUTTON, At(250, 20));
  SendMessageA(bar, WM_LBUTTONUP, 0, At(250, 20));
  qvtest::PumpUntilIdle();
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(items_[1].state, static_cast<uint32_t>(IEBUTTON_NORMAL));
}

TEST_F(Controls, ADisabledButtonIsNeverHotNorClicked) {
  HWND bar = MakeBar();
  // Buttons are addressed by their command in lParam. The answer is 1 for enabled, 0 for disabled
  // and -1 for a command that no button has.
  EXPECT_EQ(SendMessageA(bar, IEBUTTONS_ISBUTTONENABLED, 0, kCommands[2]), 1);
  SendMessageA(bar, IEBUTTONS_ENABLEBUTTON, 0, kCommands[2]);
  EXPECT_EQ(SendMessageA(bar, IEBUTTONS_ISBUTTONENABLED, 0, kCommands[2]), 0);
  EXPECT_EQ(SendMessageA(bar, IEBUTTONS_ISBUTTONENABLED, 0, 9999), -1);
  // 250 lies on button 2. Neither hovering nor a full click may change its disabled state.
  SendMessageA(bar, WM_MOUSEMOVE, 0, At(250, 20));
  EXPECT_EQ(items_[2].state, static_cast<uint32_t>(IEBUTTON_DISABLED));
  SendMessageA(bar, WM_LBUTTONDOWN, MK_LBUTTON, At(250, 20));
  SendMessageA(bar, WM_LBUTTONUP, 0, At(250, 20));
  qvtest::PumpUntilIdle();
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(items_[2].state, static_cast<uint32_t>(IEBUTTON_DISABLED));
  SendMessageA(bar, IEBUTTONS_ENABLEBUTTON, 1, kCommands[2]);
  EXPECT_EQ(SendMessageA(bar, IEBUTTONS_ISBUTTONENABLED, 0, kCommands[2]), 1);
}

TEST_F(Controls, HoveringRaisesTheButtonAndShowsItsTipAfterTheDelay) {
  // Set before the bar is made, so that the tip's delay runs on the fake clock and the test needs
  // no real waiting.
  env_.SetFakeClock(1000000);
  HWND bar = MakeBar();
  SendMessageA(bar, WM_MOUSEMOVE, 0, At(50, 20));
  EXPECT_EQ(items_[0].state, static_cast<uint32_t>(IEBUTTON_RAISED));
  EXPECT_EQ(info_.tip, nullptr);
  // Moves the clock well past the delay; the tip window exists only from then on.
  qvtest::AdvanceClock(5000);
  ASSERT_NE(info_.tip, nullptr);
  EXPECT_STREQ(info_.tipRecord.text, "Run the report");
  // The four buttons end at x = 400. Leaving them destroys the tip and takes the raised look off
  // button 0.
  SendMessageA(bar, WM_MOUSEMOVE, 0, At(590, 20));  // off the buttons
  EXPECT_EQ(info_.tip, nullptr);
  EXPECT_EQ(items_[0].state, static_cast<uint32_t>(IEBUTTON_NORMAL));
}

TEST_F(Controls, BarLooksAsReviewed) {
  HWND bar = MakeBar();
  // With button 3 disabled and button 1 under the mouse, one picture covers the normal, raised and
  // disabled looks.
  SendMessageA(bar, IEBUTTONS_ENABLEBUTTON, 0, kCommands[3]);
  SendMessageA(bar, WM_MOUSEMOVE, 0, At(150, 20));
  // The comparison answers with an empty text when the pictures match, so a failure prints its
  // reason.
  EXPECT_EQ(qvtest::CompareWithGolden(parent_, "button_bar"), "");
}

// Where the slider's thumb is, read from its picture: the thumb's black frame at the ends.
struct ThumbEnds {
  bool left, right;
};
// Samples one pixel at half height on each edge; black there is the thumb's frame. UpdateWindow
// first carries out the pending paint, or the pixels would still show the former position.
ThumbEnds ThumbAtEnds(HWND slider) {
  RECT r;
  GetClientRect(slider, &r);
  UpdateWindow(slider);
  HDC dc = GetDC(slider);
  const int mid = r.bottom / 2;
  ThumbEnds e{GetPixel(dc, 0, mid) == RGB(0, 0, 0), GetPixel(dc, r.right - 1, mid) == RGB(0, 0, 0)};
  ReleaseDC(slider, dc);
  return e;
}

TEST_F(Controls, SliderPositionsDrawTheThumbAtTheEnds) {
  HWND slider = QVUI_CreateSliderControl(parent_, 20, 100, 210, 30, "Quality");
  ASSERT_NE(slider, nullptr);
  // 1 percent still draws the thumb at the left end, as 0 does, while the position read back
  // remains exactly the one set.
  struct Case {
    WPARAM percent;
    bool left, right;
  } cases[] = {{0, true, false}, {1, true, false}, {50, false, false}, {100, false, true}};
  for (const Case& c : cases) {
    SendMessageA(slider, SLIDER_SETPOS, c.percent, 0);
    EXPECT_EQ(SendMessageA(slider, SLIDER_GETPOS, 0, 0), static_cast<LRESULT>(c.percent));
    ThumbEnds e = ThumbAtEnds(slider);
    EXPECT_EQ(e.left, c.left) << c.percent;
    EXPECT_EQ(e.right, c.right) << c.percent;
  }
}

TEST_F(Controls, DraggingTheSliderGivesOneToOneHundred) {
  // The thumb can travel 210 - 10 = 200 pixels, 2 for each percent. A press at 150 puts its left
  // edge at 145, and 145 * 100 / 200 gives 72 in whole numbers.
  const int width = 210, thumb = 10;
  HWND slider = QVUI_CreateSliderControl(parent_, 20, 100, width, 30, "Quality");
  SendMessageA(slider, SLIDER_SETPOS, 1, 0);
  UpdateWindow(slider);
  // A press on the track away from the thumb moves the thumb there.
  SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 10));
  // The thumb's centre goes under the cursor.
  EXPECT_EQ(SendMessageA(slider, SLIDER_GETPOS, 0, 0), (150 - thumb / 2) * 100 / (width - thumb));
  // The cast keeps just the low 16 bits of -40, as a real mouse message does, so the slider must
  // read x as a signed value. Dragging stops at 1, although SLIDER_SETPOS accepts 0.
  SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-40), 10));
  EXPECT_EQ(SendMessageA(slider, SLIDER_GETPOS, 0, 0), 1);
  SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(width + 40, 10));
  EXPECT_EQ(SendMessageA(slider, SLIDER_GETPOS, 0, 0), 100);
  SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(width + 40, 10));
  // After the release the mouse no longer drags it.
  SendMessageA(slider, WM_MOUSEMOVE, 0, MAKELPARAM(60, 10));
  EXPECT_EQ(SendMessageA(slider, SLIDER_GETPOS, 0, 0), 100);
}

TEST_F(Controls, SliderLooksAsReviewed) {
  HWND slider = QVUI_CreateSliderControl(parent_, 20, 100, 300, 34, "Compression 40%");
  SendMessageA(slider, SLIDER_SETPOS, 40, 0);
  EXPECT_EQ(qvtest::CompareWithGolden(parent_, "slider"), "");
}

}  // namespace

namespace {

// The library's own icon 105 stands in for a module's button icon.
class CustomButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    qvtest::PumpUntilIdle();
  }
  // Makes an owner-drawn button on the parent; the tests then call the drawing function themselves
  // through Drawn.
  HWND Button(const char* text, int w = 80, int h = 70) {
    return CreateWindowExA(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, w, h, parent_, nullptr,
                           nullptr, nullptr);
  }
  // The button drawn by QVUI_DrawCustomButton into a white memory picture of its size.
  std::vector<COLORREF> Drawn(HWND button, int w, int h) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(nullptr, w, h);
    HGDIOBJ old = SelectObject(dc, bm);
    RECT all{0, 0, w, h};
    // White marks pixels that were not drawn on, which is how the unregistered button is
    // recognised.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Filled in as for WM_DRAWITEM; the zeroed itemState means neither pressed, focused nor
    // disabled.
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_BUTTON;
    di.itemAction = ODA_DRAWENTIRE;
    di.hwndItem = button;
    di.hDC = dc;
    di.rcItem = all;
    QVUI_DrawCustomButton(&di, nullptr);
    std::vector<COLORREF> px;
    // Stored row by row, so pixel (x, y) is at index y * w + x.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(GetPixel(dc, x, y));
    // A bitmap cannot be deleted while it is selected into a device context.
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    return px;
  }
  HWND parent_ = nullptr;
};

TEST_F(CustomButtons, AnUnregisteredButtonIsNotDrawn) {
  HWND b = Button("Run");
  const auto px = Drawn(b, 80, 70);
  for (COLORREF c : px) ASSERT_EQ(c, RGB(255, 255, 255));
}

TEST_F(CustomButtons, WithoutTextTheIconSitsInTheMiddle) {
  const int w = 80, h = 70;
  HWND b = Button("", w, h);
  HICON icon = QVUI_CreateCustomButton(b, 105, QVUI_GetBitmapInstance());
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(QVUI_GetButtonInfoPtr(b), nullptr);
  const auto px = Drawn(b, w, h);
  // The same icon drawn by the test on the face colour where the middle is.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(nullptr, 32, 32);
  HGDIOBJ old = SelectObject(dc, bm);
  RECT all{0, 0, 32, 32};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
  // The icon's corner in an 80 x 70 button is (24, 19).
  const int x0 = (w - 32) / 2, y0 = (h - 32) / 2;
  int same = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) same += px[static_cast<size_t>((y0 + y) * w + x0 + x)] == GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  EXPECT_EQ(same, 32 * 32);
  // Only the registration ends here; the window itself stays until TearDown.
  QVUI_DestroyCustomButton(b);
  EXPECT_EQ(QVUI_GetButtonInfoPtr(b), nullptr);
}

// Registrations live in a table of 50 slots. The 51st button is refused with null, and destroying
// a registered window frees its slot without a call to QVUI_DestroyCustomButton.
TEST_F(CustomButtons, FiftySlotsAndDestroyedWindowsGiveTheirsBack) {
  std::vector<HWND> buttons;
  for (int i = 0; i < 50; ++i) {
    buttons.push_back(Button("x"));
    QVUI_CreateCustomButton(buttons.back(), 105, QVUI_GetBitmapInstance());
  }
  HWND late = Button("late");
  EXPECT_EQ(QVUI_CreateCustomButton(late, 105, QVUI_GetBitmapInstance()), nullptr);
  EXPECT_EQ(QVUI_GetButtonInfoPtr(late), nullptr);
  DestroyWindow(buttons[7]);
  EXPECT_NE(QVUI_CreateCustomButton(late, 105, QVUI_GetBitmapInstance()), nullptr);
  EXPECT_NE(QVUI_GetButtonInfoPtr(late), nullptr);
  // Empties the table for the tests that follow in the same process. One of these handles,
  // buttons[7], belongs to a window that is already gone.
  for (HWND b : buttons) QVUI_DestroyCustomButton(b);
  QVUI_DestroyCustomButton(late);
}

TEST_F(CustomButtons, AStaticPictureTellsItsParentAboutClicks) {
  HWND picture = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_BITMAP, 5, 5, 40, 40, parent_, nullptr,
                                 nullptr, nullptr);
  ASSERT_TRUE(QVUI_SubclassStaticBitmap(picture));
  EXPECT_NE(QVUI_GetSubclassDataPtr(picture), nullptr);
  MSG m;
  // Removes messages of this range that are already queued, so that the checks below see just
  // their own clicks.
  while (PeekMessageA(&m, parent_, 6024, 6029, PM_REMOVE)) {
  }
  // Each mouse message sent to the picture must arrive at the parent as its own posted message,
  // with the picture's handle in wParam.
  const UINT pairs[][2] = {{WM_LBUTTONDOWN, 6024}, {WM_RBUTTONUP, 6029}, {WM_MBUTTONDOWN, 6025}};
  for (const auto& p : pairs) {
    SendMessageA(picture, p[0], 0, 0);
    ASSERT_TRUE(PeekMessageA(&m, parent_, 6024, 6029, PM_REMOVE)) << p[0];
    EXPECT_EQ(m.message, p[1]);
    EXPECT_EQ(reinterpret_cast<HWND>(m.wParam), picture);
  }
  EXPECT_TRUE(QVUI_UnsubclassWindow(picture));
  EXPECT_EQ(QVUI_GetSubclassDataPtr(picture), nullptr);
}

}  // namespace

namespace {

// Passes drawing requests of its buttons to the library, so they are drawn through the normal
// paint path here, unlike in the tests above.
LRESULT CALLBACK DrawingParentProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_DRAWITEM) {
    QVUI_DrawCustomButton(reinterpret_cast<const DRAWITEMSTRUCT*>(l), nullptr);
    return TRUE;
  }
  return DefWindowProcA(h, msg, w, l);
}

// An icon button with text, a disabled one, and a report list whose columns need a scroll bar.
TEST(DesktopPictures, IconButtonsAndAScrolledListLookAsReviewed) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DrawingParentProc;
  wc.lpszClassName = "PictureTestParent";
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  RegisterClassA(&wc);
  // Registers the list view class, which must exist before the list is created.
  InitCommonControls();
  HWND top = CreateWindowExA(0, "PictureTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 420, 200, nullptr, nullptr,
                             nullptr, nullptr);
  HWND run = CreateWindowExA(0, "BUTTON", "Run now", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 90, 70, top,
                             reinterpret_cast<HMENU>(1), nullptr, nullptr);
  HWND off = CreateWindowExA(0, "BUTTON", "Later", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, 110, 10, 90,
                             70, top, reinterpret_cast<HMENU>(2), nullptr, nullptr);
  QVUI_CreateCustomButton(run, 105, QVUI_GetBitmapInstance());
  QVUI_CreateCustomButton(off, 106, QVUI_GetBitmapInstance());
  HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, 10, 90, 400, 100,
                              top, reinterpret_cast<HMENU>(3), nullptr, nullptr);
  const char* titles[] = {"Log Location", "Size", "First Date", "Last Date"};
  // The columns add up to 440 pixels in a list 400 wide, which is what brings up the horizontal
  // scroll bar.
  const int widths[] = {200, 60, 90, 90};
  for (int c = 0; c < 4; ++c) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<char*>(titles[c]);
    col.cx = widths[c];
    ListView_InsertColumn(list, c, &col);
  }
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.pszText = const_cast<char*>("/var/log/apache2/access.log");
  ListView_InsertItem(list, &item);
  ListView_SetItemText(list, 0, 1, const_cast<char*>("120 K"));
  ListView_SetItemText(list, 0, 2, const_cast<char*>("01/15/27"));
  EXPECT_TRUE(GetWindowLongPtrA(list, GWL_STYLE) & WS_HSCROLL);
  EXPECT_EQ(qvtest::CompareWithGolden(top, "icon_buttons_and_list"), "");
  // Frees the two button slots while their windows still exist.
  QVUI_DestroyCustomButton(run);
  QVUI_DestroyCustomButton(off);
  DestroyWindow(top);
  UnregisterClassA("PictureTestParent", nullptr);
}

}  // namespace
