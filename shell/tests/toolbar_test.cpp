// Tool bars: coolbar and band layout figures, grip dragging, the bitmap button's hover, tip and
// click, and what the band and the button draw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvshell/toolbar.h"
#include "qvwin/env.h"
#include "qvwin/testapi.h"
#include "qvwin/time.h"

namespace {

// GetWindowRect answers in screen coordinates. A RECT is laid out as two POINTs, so mapping 2
// points converts both corners into the parent's client coordinates.
RECT InParent(HWND h) {
  RECT rc;
  GetWindowRect(h, &rc);
  MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

class Toolbars : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  // The count is static, so an object left by an earlier test would upset the class registration
  // and the counts checked here.
  void SetUp() override { ASSERT_EQ(CWindow::m_UsageCount, 0); }
  void TearDown() override {
    qvtest::PumpUntilIdle();
    // fText is static and the drawing test clears it; without this a failed or finished test would
    // leave captions off for the next one.
    CBitmapButton::fText = 1;
  }
};

TEST_F(Toolbars, CoolbarPlacesBandsByTheirDropPositions) {
  struct Case {
    const char* what;
    int width;
    std::vector<int> drops;
    std::vector<int> widths;
  };
  // A drop position is an x inside the coolbar, and each band keeps at least its 15 pixel grip.
  // With width 300 and drops 100 and 180 the bands get 100, 180 - 100 = 80 and 300 - 180 = 120. A
  // drop at 500 is cut to 300 - 2 * 15 = 270 to leave room for two grips. A drop at 50, left of
  // the band's start at 100, gives 15, and the last band takes 300 - 115 = 185.
  const Case cases[] = {
      {"never dragged: grips and the rest", 300, {-1, -1, -1}, {15, 15, 270}},
      {"dropped beyond the right edge", 300, {500, -1, -1}, {270, 15, 15}},
      {"dropped inside", 300, {100, 180, -1}, {100, 80, 120}},
      {"dropped left of where it starts", 300, {100, 50, -1}, {100, 15, 185}},
      {"one band takes all", 250, {40}, {250}},
  };
  for (const Case& c : cases) {
    CWindow top;
    MoveWindow(top.GetHwnd(), 0, 0, 600, 400, FALSE);
    CCoolbar coolbar(&top);
    MoveWindow(coolbar.GetHwnd(), 10, 20, c.width, 40, FALSE);
    std::vector<std::unique_ptr<CToolbar>> bands;
    for (int drop : c.drops) {
      bands.push_back(std::make_unique<CToolbar>(&top, &coolbar));
      bands.back()->m_dropX = drop;
      coolbar.AddBand(bands.back().get(), const_cast<char*>("band"));
    }
    coolbar.Layout();
    // The bands' parent window is the top window, not the coolbar, so their positions include the
    // coolbar's offset of 10, 20. Each band must start where the one before it ended.
    int x = 10;
    for (size_t i = 0; i < bands.size(); ++i) {
      RECT rc = InParent(bands[i]->GetHwnd());
      EXPECT_EQ(rc.left, x) << c.what << " band " << i;
      EXPECT_EQ(rc.right - rc.left, c.widths[i]) << c.what << " band " << i;
      EXPECT_EQ(rc.top, 20) << c.what;
      EXPECT_EQ(rc.bottom, 60) << c.what;
      x = rc.right;
    }
    // The bands go while the coolbar they were added to and their parent window still exist.
    bands.clear();
  }
}

TEST_F(Toolbars, BandPlacesItsButtonsAsSquares) {
  struct Case {
    bool vertical;
    int cx, cy;
    std::vector<POINT> at;
    int side;
  };
  // The side is the band's thickness less 2 pixels at both edges: 40 - 4 = 36. Horizontally the
  // first button starts after the 15 pixel grip plus 2, at 17, and the next follows 36 + 4 = 40
  // further on. The vertical band starts at 2, with no room kept for a grip along its length.
  const Case cases[] = {
      {false, 200, 40, {{17, 2}, {57, 2}, {97, 2}}, 36},
      {true, 40, 200, {{2, 2}, {2, 42}, {2, 82}}, 36},
  };
  for (const Case& c : cases) {
    CWindow top;
    CToolbar band(&top, nullptr);
    // WS_THICKFRAME is in the mask to prove that it is absent; the other two bits must be set.
    EXPECT_EQ(GetWindowLongA(band.GetHwnd(), GWL_STYLE) & (WS_THICKFRAME | WS_CHILD | WS_VISIBLE),
              static_cast<LONG>(WS_CHILD | WS_VISIBLE));
    band.m_bVertical = c.vertical;
    MoveWindow(band.GetHwnd(), 0, 0, c.cx, c.cy, FALSE);
    CBitmapButton a(&band), b(&band), d(&band);
    band.Layout();
    CBitmapButton* buttons[] = {&a, &b, &d};
    for (int i = 0; i < 3; ++i) {
      RECT rc = InParent(buttons[i]->GetHwnd());
      EXPECT_EQ(rc.left, c.at[size_t(i)].x) << c.vertical << " " << i;
      EXPECT_EQ(rc.top, c.at[size_t(i)].y) << c.vertical << " " << i;
      EXPECT_EQ(rc.right - rc.left, c.side);
      EXPECT_EQ(rc.bottom - rc.top, c.side);
    }
  }
}

TEST_F(Toolbars, DraggingTheGripOfAResizableBandMovesItsEdge) {
  CWindow top;
  MoveWindow(top.GetHwnd(), 0, 0, 600, 400, FALSE);
  CCoolbar coolbar(&top);
  MoveWindow(coolbar.GetHwnd(), 10, 20, 300, 40, FALSE);
  CToolbar first(&top, &coolbar), second(&top, &coolbar);
  coolbar.AddBand(&first, const_cast<char*>("first"));
  coolbar.AddBand(&second, const_cast<char*>("second"));
  coolbar.Layout();
  // The grip is no window of its own but the left 15 pixels of the band, so the mouse messages go
  // to the band itself.
  HWND grip = first.GetHwnd();

  // Not resizable: the grip ignores the mouse.
  SendMessageA(grip, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 10));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(first.m_bDragging, 0);

  first.m_bResizable = 1;
  // A press right of the grip does nothing either.
  SendMessageA(grip, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, 10));
  // x = 16 lies just outside the 15 pixel grip.
  EXPECT_EQ(first.m_bDragging, 0);
  SendMessageA(grip, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 10));
  EXPECT_EQ(GetCapture(), grip);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZEWE));
  SendMessageA(grip, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(90, 12));
  // The drag marker is a bar 3 pixels wide and as high as the band, with its left side at the
  // mouse.
  EXPECT_EQ(first.m_rcDrag.left, 90);
  EXPECT_EQ(first.m_rcDrag.right - first.m_rcDrag.left, 3);
  EXPECT_EQ(first.m_rcDrag.bottom - first.m_rcDrag.top, 40);
  SendMessageA(grip, WM_LBUTTONUP, 0, MAKELPARAM(120, 12));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(first.m_bDragging, 0);
  // The release point, not the last move at 90, becomes the drop position.
  EXPECT_EQ(first.m_dropX, 120);
  EXPECT_EQ(first.m_dropY, 12);
  // The release has already laid out the coolbar again, with no call from here: the first band is
  // now 120 wide instead of its 15 pixel grip, and the second begins where it ends. The 10 is the
  // coolbar's left side in the top window.
  EXPECT_EQ(InParent(first.GetHwnd()).right, 10 + 120);
  EXPECT_EQ(InParent(second.GetHwnd()).left, 10 + 120);
}

// A button that counts its commands.
class CountingButton : public CBitmapButton {
 public:
  explicit CountingButton(CWindow* parent) : CBitmapButton(parent) {}
  // Replaces the base handler, so a click ends here and is counted instead of travelling on.
  LRESULT OnCommand(WPARAM, LPARAM) override {
    ++commands;
    return 0;
  }
  int commands = 0;
};

// A button in a band in a top window, under a clock that moves only when the test advances it. The
// band sits at 30, 40 so that a tip placed in the wrong window's coordinates is noticed.
class ButtonHover : public Toolbars {
 protected:
  void SetUp() override {
    Toolbars::SetUp();
    // The fake clock has to run before the first mouse move, as the tip's delay is counted on it.
    env_.SetFakeClock(1'000'000);
    top = std::make_unique<CWindow>();
    MoveWindow(top->GetHwnd(), 0, 0, 400, 300, FALSE);
    band = std::make_unique<CToolbar>(top.get(), nullptr);
    MoveWindow(band->GetHwnd(), 30, 40, 200, 50, FALSE);
    button = std::make_unique<CountingButton>(band.get());
    band->Layout();
    std::strcpy(button->m_szTip, "Open the options");
  }
  // Children go before their parents, and the base class pumps the remaining messages last, when
  // no object is left to receive them.
  void TearDown() override {
    button.reset();
    band.reset();
    top.reset();
    Toolbars::TearDown();
  }
  // The coordinates are relative to the button. MAKELPARAM keeps 16 bits of each, and the button
  // reads them as signed, so -3 means left of it.
  LRESULT Send(UINT message, int x, int y) {
    return SendMessageA(button->GetHwnd(), message, 0, MAKELPARAM(x, y));
  }
  std::unique_ptr<CWindow> top;
  std::unique_ptr<CToolbar> band;
  std::unique_ptr<CountingButton> button;
};

TEST_F(ButtonHover, HoverShowsTheTipAndAClickCommands) {
  EXPECT_EQ(Send(WM_MOUSEMOVE, 5, 5), 1);
  EXPECT_EQ(button->m_bHot, 1);
  // The capture brings mouse moves outside the button to it as well, which is how it learns that
  // the mouse has left.
  EXPECT_EQ(GetCapture(), button->GetHwnd());
  // The two steps pin the delay at exactly 500 ms: nothing after 499, the tip one millisecond
  // later.
  qvtest::AdvanceClock(499);
  EXPECT_EQ(button->m_pTip, nullptr);
  qvtest::AdvanceClock(1);
  ASSERT_NE(button->m_pTip, nullptr);
  HWND tip = button->m_pTip->GetHwnd();
  // In the grandparent's window, under the button's bottom-left corner.
  EXPECT_EQ(GetParent(tip), top->GetHwnd());
  RECT b = InParent(button->GetHwnd()), t = InParent(tip);
  // The button's position is relative to the band, so the band's 30, 40 is added to reach the top
  // window. The tip hangs 4 pixels below the button.
  EXPECT_EQ(t.left, 30 + b.left);
  EXPECT_EQ(t.top, 40 + b.bottom + 4);
  char text[64];
  GetWindowTextA(tip, text, sizeof(text));
  // The window's own title stays fixed; the text to draw is kept in m_szText.
  EXPECT_STREQ(text, "CPopup");
  EXPECT_STREQ(button->m_pTip->m_szText, "Open the options");
  // Moving within the button (edges included) changes nothing.
  RECT client;
  GetClientRect(button->GetHwnd(), &client);
  // right and bottom are one past the last pixel, yet still count as inside.
  Send(WM_MOUSEMOVE, client.right, client.bottom);
  EXPECT_EQ(button->m_bHot, 1);

  Send(WM_LBUTTONDOWN, 5, 5);
  EXPECT_EQ(button->m_bPressed, 1);
  // The press only marks the button; the command comes with the release.
  EXPECT_EQ(button->commands, 0);
  Send(WM_LBUTTONUP, 5, 5);
  EXPECT_EQ(button->commands, 1);
  EXPECT_EQ(button->m_pTip, nullptr);
  // The pointer being null is not enough, so the window handle saved earlier proves that the tip
  // was really destroyed.
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(button->m_bHot, 0);
  EXPECT_EQ(button->m_bPressed, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ButtonHover, LeavingAPressedButtonCancelsTheClick) {
  Send(WM_MOUSEMOVE, 5, 5);
  Send(WM_LBUTTONDOWN, 5, 5);
  Send(WM_MOUSEMOVE, -3, 5);
  EXPECT_EQ(button->m_bHot, 0);
  EXPECT_EQ(button->m_bPressed, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  // The release finds neither the hot nor the pressed state, so no command follows.
  Send(WM_LBUTTONUP, -3, 5);
  EXPECT_EQ(button->commands, 0);
  // The hover timer went with the hover.
  qvtest::AdvanceClock(1000);
  EXPECT_EQ(button->m_pTip, nullptr);
}

TEST_F(ButtonHover, NoTipWithoutTextOrWithTipsOff) {
  for (int variant = 0; variant < 2; ++variant) {
    if (variant == 0) button->m_szTip[0] = '\0';
    if (variant == 1) {
      // The text is put back first, so that in this round the switch alone can hold the tip back.
      std::strcpy(button->m_szTip, "tip");
      button->m_bTipsOn = 0;
    }
    Send(WM_MOUSEMOVE, 5, 5);
    qvtest::AdvanceClock(600);
    EXPECT_EQ(button->m_pTip, nullptr) << variant;
    // Leaving ends the hover, so the next round starts a fresh one with its own delay.
    Send(WM_MOUSEMOVE, -50, -50);
  }
}

TEST_F(ButtonHover, DestroyingAHotButtonReleasesTheMouseAndTheTip) {
  Send(WM_MOUSEMOVE, 5, 5);
  qvtest::AdvanceClock(500);
  ASSERT_NE(button->m_pTip, nullptr);
  HWND tip = button->m_pTip->GetHwnd();
  button.reset();
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(GetCapture(), nullptr);
  // The fixture's button was the only one, so the class's count is back at zero.
  EXPECT_EQ(CBitmapButton::nUsageCount, 0);
}

// ---- Drawing ----

// A memory DC of the given size filled with one colour.
struct Canvas {
  Canvas(int cx, int cy, COLORREF fill) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // Made from the screen DC on purpose: a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would have no colours.
    bitmap = CreateCompatibleBitmap(screen, cx, cy);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    RECT rc{0, 0, cx, cy};
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Counts the pixels in the area that differ from the colour; right and bottom are exclusive.
  int CountNot(COLORREF colour, RECT area) const {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) n += GetPixel(dc, x, y) != colour;
    return n;
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

TEST_F(Toolbars, ButtonDrawsPictureAndCaptionOverWhatIsBehind) {
  CWindow top;
  CBitmapButton button(&top);
  MoveWindow(button.GetHwnd(), 0, 0, 60, 56, FALSE);
  std::strcpy(button.m_szCaption, "Mail");
  const COLORREF behind = RGB(0, 128, 0);

  // A 2 x 1 picture: red, then magenta (transparent), stretched over the 32 x 32 square.
  Canvas picture(2, 1, RGB(255, 0, 0));
  SetPixel(picture.dc, 1, 0, RGB(255, 0, 255));
  // A bitmap can be selected into only one DC at a time, so the canvas gives it up before the
  // button draws from it.
  SelectObject(picture.dc, picture.old);
  button.SetBitmap(picture.bitmap, 0, 0, 2, 1);

  const RECT captionArea{2, 36, 58, 52};
  CBitmapButton::fText = 0;
  {
    Canvas c(60, 56, behind);
    button.Draw(c.dc);
    // This is 13 + 2 = 15. The red half covers x 15 to 30 and the magenta half 31 to 46, so the
    // probes at 19 and 43 lie well inside each.
    const int left = (60 - 34) / 2 + 2;
    EXPECT_EQ(GetPixel(c.dc, left + 4, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, left + 28, 10), behind);  // magenta shows what is behind
    EXPECT_EQ(GetPixel(c.dc, 1, 1), behind);
    EXPECT_EQ(c.CountNot(behind, captionArea), 0);      // no caption
  }
  CBitmapButton::fText = 1;
  {
    Canvas c(60, 56, behind);
    button.Draw(c.dc);
    // How many pixels the letters cover depends on the font, so the check asks only for some.
    EXPECT_GT(c.CountNot(behind, captionArea), 0);
  }
  // Hot: the edge, and the face colour OR-ed into what shows through.
  button.m_bHot = 1;
  {
    Canvas c(60, 56, behind);
    button.Draw(c.dc);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // x = 5 is between the edge and the picture at 15, while x = 0 in the next check is on the
    // edge itself.
    EXPECT_EQ(GetPixel(c.dc, 5, 20), face | behind);
    EXPECT_NE(GetPixel(c.dc, 0, 20), face | behind);
  }
}

TEST_F(Toolbars, BandBackgroundIsComposedOncePerSize) {
  CWindow top;
  CToolbar band(&top, nullptr);
  MoveWindow(band.GetHwnd(), 0, 0, 115, 30, FALSE);
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  {
    Canvas c(115, 30, RGB(0, 0, 0));
    band.Draw(c.dc);
    // Without a picture the middle of the band is plain: face colour when horizontal, shadow
    // colour when vertical.
    EXPECT_EQ(GetPixel(c.dc, 60, 15), face);
    band.m_bVertical = 1;
    band.Draw(c.dc);
    EXPECT_EQ(GetPixel(c.dc, 60, 15), shadow);
    band.m_bVertical = 0;
  }
  // Picture: black left half, white right half, stretched from x 15 to the right edge.
  Canvas picture(2, 1, RGB(255, 255, 255));
  SetPixel(picture.dc, 0, 0, RGB(0, 0, 0));
  SelectObject(picture.dc, picture.old);
  band.m_hBackground = picture.bitmap;
  // Each channel is raised by 20 and wraps at 256: 192 becomes 212, but 240 would become 4.
  const COLORREF light = RGB((GetRValue(face) + 20) & 0xFF, (GetGValue(face) + 20) & 0xFF,
                             (GetBValue(face) + 20) & 0xFF);
  {
    Canvas c(115, 30, RGB(0, 0, 0));
    band.Draw(c.dc);
    // The picture spans x 15 to 115, so its black half ends at 65; x = 40 is in the black half and
    // x = 90 in the white one.
    EXPECT_EQ(GetPixel(c.dc, 40, 15), face & light);  // under the picture
    EXPECT_EQ(GetPixel(c.dc, 90, 15), light);         // where the picture is white
    ASSERT_NE(band.m_hCachedBackground, nullptr);
    EXPECT_EQ(band.m_cachedWidth, 115);
    EXPECT_EQ(band.m_cachedHeight, 30);
  }
  // The same size reuses the cache; a new size composes anew.
  HBITMAP cached = band.m_hCachedBackground;
  {
    Canvas c(115, 30, RGB(0, 0, 0));
    band.Draw(c.dc);
    EXPECT_EQ(band.m_hCachedBackground, cached);
    EXPECT_EQ(GetPixel(c.dc, 40, 15), face & light);
  }
  MoveWindow(band.GetHwnd(), 0, 0, 120, 30, FALSE);
  {
    Canvas c(120, 30, RGB(0, 0, 0));
    band.Draw(c.dc);
    EXPECT_EQ(band.m_cachedWidth, 120);
  }
  // The bitmap belongs to the canvas, so the band lets go of it before either is destroyed.
  band.m_hBackground = nullptr;
}

TEST_F(Toolbars, TipIsSizedToItsText) {
  CWindow top;
  char text[] = "Quick help";
  CPopup tip(&top, 12, 34, text);
  HDC dc = GetDC(top.GetHwnd());
  SIZE size;
  // Measured in the parent's DC with the font it holds, so the expected size follows the machine's
  // fonts: 4 pixels wider than the text and just as high.
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
  ReleaseDC(top.GetHwnd(), dc);
  RECT rc = InParent(tip.GetHwnd());
  EXPECT_EQ(rc.left, 12);
  EXPECT_EQ(rc.top, 34);
  EXPECT_EQ(rc.right - rc.left, size.cx + 4);
  EXPECT_EQ(rc.bottom - rc.top, size.cy);
  EXPECT_TRUE(GetWindowLongA(tip.GetHwnd(), GWL_STYLE) & WS_BORDER);
  EXPECT_EQ(GetDlgCtrlID(tip.GetHwnd()), 0);

  std::string long_text(150, 'x');
  CPopup cut(&top, 0, 0, long_text.data());
  // The tip keeps 99 characters and the closing zero; the rest of the 150 is cut.
  EXPECT_EQ(std::strlen(cut.m_szText), 99u);
}

}  // namespace

namespace {

// A picture for people to look at: a coolbar with a band of picture buttons, one of them hot,
// and a tip, written next to the program folder.
TEST_F(Toolbars, SamplePicture) {
  CWindow top;
  MoveWindow(top.GetHwnd(), 0, 0, 420, 160, FALSE);
  CCoolbar coolbar(&top);
  MoveWindow(coolbar.GetHwnd(), 0, 0, 404, 64, FALSE);
  CToolbar tools(&top, &coolbar), rest(&top, &coolbar);
  // The first band gets 260 of the 404 pixels and the second the remaining 144.
  tools.m_dropX = 260;
  tools.m_bResizable = 1;
  coolbar.AddBand(&tools, const_cast<char*>("tools"));
  coolbar.AddBand(&rest, const_cast<char*>("rest"));
  coolbar.Layout();

  // Three 32 x 32 pictures side by side on magenta.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP strip = CreateCompatibleBitmap(screen, 96, 32);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, strip);
  RECT all{0, 0, 96, 32};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
  FillRect(dc, &all, magenta);
  DeleteObject(magenta);
  const COLORREF colours[3] = {RGB(200, 30, 30), RGB(30, 140, 30), RGB(30, 60, 200)};
  for (int i = 0; i < 3; ++i) {
    HBRUSH b = CreateSolidBrush(colours[i]);
    HGDIOBJ ob = SelectObject(dc, b);
    Ellipse(dc, i * 32 + 4, 4, i * 32 + 28, 28);
    SelectObject(dc, ob);
    DeleteObject(b);
  }
  // Taken out of this DC so that the buttons can select the strip when they draw.
  SelectObject(dc, old);
  DeleteDC(dc);

  const char* captions[3] = {"Mail", "Sites", "Ports"};
  std::vector<std::unique_ptr<CBitmapButton>> buttons;
  for (int i = 0; i < 3; ++i) {
    buttons.push_back(std::make_unique<CBitmapButton>(&tools));
    // The buttons share one bitmap and differ in the x offset: 0, 32 and 64.
    buttons.back()->SetBitmap(strip, i * 32, 0, 32, 32);
    std::strcpy(buttons.back()->m_szCaption, captions[i]);
    std::strcpy(buttons.back()->m_szTip, "Mail settings");
  }
  tools.Layout();
  env_.SetFakeClock(5'000'000);
  SendMessageA(buttons[0]->GetHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(4, 4));
  qvtest::AdvanceClock(500);
  EXPECT_NE(buttons[0]->m_pTip, nullptr);

  const char* dir = std::getenv("QV_PROGRAM_DIR");
  std::string png = std::string(dir ? dir : ".") + "/../toolbar_sample.png";
  EXPECT_TRUE(qvtest::SavePng(top.GetHwnd(), png.c_str()));
  // The buttons go before the strip they were given is deleted.
  buttons.clear();
  DeleteObject(strip);
}

}  // namespace
