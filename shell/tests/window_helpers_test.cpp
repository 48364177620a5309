/*
 * Checks the QVUI window and drawing helpers and the DIB colour table functions against a test
 * windowing environment. Window tests create real handles of a recording class, trigger a helper,
 * and then ask the shared message log which window got which message. Drawing tests paint on a
 * small green off-screen bitmap and read single pixels back. The DIB tests need no fixture and
 * compare returned counts with tables of expected values. The log is global, so it is cleared
 * before each window test and again wherever an earlier message could satisfy a later check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvshell/drawing.h"
#include "qvshell/winhelpers.h"
#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/env.h"
#include "qvwin/gdi.h"
#include "qvwin/testapi.h"
#include "qvwin/time.h"

namespace window_helpers_test {
namespace {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
};
// Global because a window procedure is a plain callback with no pointer to the running test.
std::vector<Seen> g_seen;

// Logs only timer, key-down and application messages, so creation and painting traffic stays out
// of the log. Each message still goes to DefWindowProcA, which keeps the window's behaviour
// normal.
LRESULT CALLBACK Recorder(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER || m == WM_KEYDOWN || m >= WM_USER) g_seen.push_back({h, m, w});
  return DefWindowProcA(h, m, w, l);
}

// Matches window, message and wParam together; lParam is not recorded, so two messages differing
// only there look the same.
bool Saw(HWND h, UINT msg, WPARAM w) {
  for (const Seen& s : g_seen) {
    if (s.hwnd == h && s.msg == msg && s.wParam == w) return true;
  }
  return false;
}

// A top-level window of a recording class; windows made here go at the end of each test.
class WindowHelpers : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    g_seen.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = Recorder;
    wc.lpszClassName = "QvHelperTest";
    RegisterClassA(&wc);
    top = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300, nullptr);
  }
  // Runs before env_ is destroyed, so the cleanup still uses the test's environment. The tab order
  // is switched off before the hook is released, and the final pump drains what destruction left
  // queued, so the next test starts with an empty queue.
  void TearDown() override {
    QVUI_SetTabOrder(0, nullptr);
    if (hook) QVUI_ReleaseKeyboardHook(hook);
    // Newest first, so children go before their parent. Destroying top first would take its
    // children with it and leave stale handles in the list. The class can be unregistered only
    // once its windows are gone.
    for (auto it = made.rbegin(); it != made.rend(); ++it) DestroyWindow(*it);
    UnregisterClassA("QvHelperTest", nullptr);
    qvtest::PumpUntilIdle();
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns a handle.
  HWND Make(DWORD style, int x, int y, int w, int h, HWND parent, const char* cls = "QvHelperTest") {
    HWND hwnd = CreateWindowExA(0, cls, "", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    made.push_back(hwnd);
    return hwnd;
  }

  HWND top = nullptr;
  // Kept in the fixture so that TearDown releases it even when an ASSERT ends the test early.
  HHOOK hook = nullptr;
  std::vector<HWND> made;
};

// The expected values fit a 1024 by 768 screen. A width of 300 grows to 301, and (1024 - 301) / 2
// gives 361; the height becomes 201, and (768 - 201) / 2 gives 283. A 2001-pixel window would
// start at -488, but its left edge is held at 0, so it runs off the right side instead.
TEST_F(WindowHelpers, CenterDialogGrowsByOnePixelAndCentresOnTheScreen) {
  struct Case {
    int width, height;
    RECT expected;
  } cases[] = {
      {300, 200, {361, 283, 361 + 301, 283 + 201}},
      {1024, 100, {0, 333, 1025, 333 + 101}},
      {2000, 900, {0, 0, 2001, 901}},
  };
  for (const Case& c : cases) {
    SetWindowPos(top, nullptr, 5, 5, c.width, c.height, SWP_NOZORDER);
    QVUI_CenterDialog(top);
    RECT r;
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, c.expected.left) << c.width;
    EXPECT_EQ(r.top, c.expected.top) << c.width;
    EXPECT_EQ(r.right, c.expected.right) << c.width;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.width;
  }
}

TEST_F(WindowHelpers, ChildPositionIsInTheParentsClientCoordinates) {
  HWND child = Make(WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 20, 30, 40, top);
  RECT r;
  // The rectangle covers the whole child, border included: 10 + 30 = 40 and 20 + 40 = 60.
  QVUI_GetChildClientPosition(top, child, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 60);
  int w = 0, h = 0;
  QVUI_GetNonClientSizes(top, &w, &h);
  // The frame counts twice, once for each side, while the caption adds to the height only once.
  EXPECT_EQ(w, 2 * GetSystemMetrics(SM_CXFRAME));
  EXPECT_EQ(h, 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION));
}

TEST_F(WindowHelpers, SelectedComboTextIsCutToTheBuffer) {
  HWND combo = Make(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 100, 80, top, "COMBOBOX");
  // Make passes no menu handle, which is where a child's ID would go, so the ID is set afterwards.
  SetWindowLongA(combo, GWL_ID, 77);
  char buffer[16];
  EXPECT_FALSE(QVUI_GetSelectedComboText(top, 77, buffer, sizeof buffer, -1)) << "no selection yet";
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("alpha"));
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("beta"));
  // The list is unsorted, so insertion order holds: "alpha" is item 0 and "beta" item 1.
  SendMessageA(combo, CB_SETCURSEL, 1, 0);
  ASSERT_TRUE(QVUI_GetSelectedComboText(top, 77, buffer, sizeof buffer, -1));
  EXPECT_STREQ(buffer, "beta");
  // Here the combo itself is passed with ID 0 instead of its parent with 77. Index 0 picks "alpha"
  // whatever the selection, while -1 above means the selected item. Three bytes hold "al" and the
  // terminator.
  ASSERT_TRUE(QVUI_GetSelectedComboText(combo, 0, buffer, 3, 0));
  EXPECT_STREQ(buffer, "al");
  // An index past the last item and an ID no child has both return false.
  EXPECT_FALSE(QVUI_GetSelectedComboText(top, 77, buffer, sizeof buffer, 5));
  EXPECT_FALSE(QVUI_GetSelectedComboText(top, 78, buffer, sizeof buffer, 0));
}

TEST_F(WindowHelpers, TimersRunOnTheFakeClockUntilKilled) {
  // The clock must be faked before the timer is set, so that the 500 ms count from a known time.
  // At 499 nothing has fired; one more millisecond makes it due, without real waiting.
  env_.SetFakeClock(1'000'000);
  EXPECT_EQ(QVUI_SetTimerEx(top, 7, 500, nullptr), 7u);
  qvtest::AdvanceClock(499);
  EXPECT_FALSE(Saw(top, WM_TIMER, 7));
  qvtest::AdvanceClock(1);
  EXPECT_TRUE(Saw(top, WM_TIMER, 7));
  EXPECT_TRUE(QVUI_KillTimerEx(top, 7));
  // Without this the tick already logged would make the check after the kill fail.
  g_seen.clear();
  qvtest::AdvanceClock(2000);
  EXPECT_FALSE(Saw(top, WM_TIMER, 7));
  EXPECT_FALSE(QVUI_KillTimerEx(top, 7));
}

TEST_F(WindowHelpers, MyPeekMessageEmptiesTheQueueQuitIncluded) {
  PostMessageA(top, WM_USER + 1, 0, 0);
  PostMessageA(top, WM_USER + 2, 0, 0);
  // WM_QUIT is delivered only after posted messages, so both user messages are dispatched first.
  // If the quit stayed behind, the PeekMessageA below would return true.
  PostQuitMessage(0);
  QVUI_MyPeekMessage();
  EXPECT_TRUE(Saw(top, WM_USER + 1, 0));
  EXPECT_TRUE(Saw(top, WM_USER + 2, 0));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

// Table a, b (disabled), c (hidden), d; e is outside the table.
TEST_F(WindowHelpers, TabOrderHookMovesFocusAlongTheTable) {
  HWND a = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  HWND b = Make(WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 20, 10, 10, top);
  HWND c = Make(WS_CHILD, 0, 40, 10, 10, top);
  HWND d = Make(WS_CHILD | WS_VISIBLE, 0, 60, 10, 10, top);
  HWND e = Make(WS_CHILD | WS_VISIBLE, 0, 80, 10, 10, top);
  HWND table[] = {a, b, c, d};
  hook = QVUI_SetKeyboardHook(nullptr);
  ASSERT_NE(hook, nullptr);
  QVUI_SetTabOrder(4, table);
  SetActiveWindow(top);

  struct Case {
    HWND from;
    bool shift;
    HWND to;
  } cases[] = {
      {a, false, d},  // skips the disabled and the hidden window
      {d, false, d},  // no wrap at the end
      {d, true, a},
      {a, true, a},   // nor at the start
  };
  for (const Case& k : cases) {
    SetFocus(k.from);
    // Cleared after SetFocus, so the log holds only what the key press causes.
    g_seen.clear();
    qvtest::PressKey(VK_TAB, k.shift);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(GetFocus(), k.to);
    EXPECT_FALSE(Saw(k.from, WM_KEYDOWN, VK_TAB)) << "the key is swallowed";
  }

  // Focus outside the table, or the table off: the key goes on.
  SetFocus(e);
  qvtest::PressKey(VK_TAB);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), e);
  EXPECT_TRUE(Saw(e, WM_KEYDOWN, VK_TAB));
  // A count of 0 switches the table off even though the pointer is valid; Tab then reaches the
  // focused window a as an ordinary key.
  QVUI_SetTabOrder(0, table);
  SetFocus(a);
  g_seen.clear();
  qvtest::PressKey(VK_TAB);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), a);
  EXPECT_TRUE(Saw(a, WM_KEYDOWN, VK_TAB));
}

TEST_F(WindowHelpers, DeleteBitmapObjectDeletesAndClearsEachHandleSet) {
  HGDIOBJ first = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ second = nullptr;
  // Counted after the brush exists, so deleting it must lower the count by exactly one; the null
  // second handle adds nothing.
  const size_t before = qvp::GdiObjectCount();
  QVUI_DeleteBitmapObject(&first, &second);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(qvp::GdiObjectCount(), before - 1);
}

TEST_F(WindowHelpers, DestroyWindowAndHandleLeavesAStaleHandleAlone) {
  // Created without Make, because the test destroys it and TearDown would otherwise destroy it
  // again.
  HWND w = CreateWindowExA(0, "QvHelperTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND copy = w;
  EXPECT_TRUE(QVUI_DestroyWindowAndHandle(&w));
  EXPECT_EQ(w, nullptr);
  // The window is already gone, so the call fails and the variable keeps its old value; only a
  // successful call sets it to null.
  EXPECT_FALSE(QVUI_DestroyWindowAndHandle(&copy));
  EXPECT_NE(copy, nullptr);
}

// ---- Drawing helpers ----

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // The helper also selects the new bitmap into dc and hands back the one it displaced, which
    // TearDown needs.
    bitmap = QVUI_GetCompatibleBitmap(screen, dc, 20, 10, &previous);
    ASSERT_NE(bitmap, nullptr);
    // A solid green ground makes untouched pixels easy to recognise in the tests.
    RECT all{0, 0, 20, 10};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &all, green);
    DeleteObject(green);
  }
  void TearDown() override {
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }
  HDC screen = nullptr, dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
};

TEST_F(Drawing, BlackFrameDrawsOnlyTheOutlineAndRestoresTheDc) {
  HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
  HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH);
  // Right and bottom are exclusive: the frame's last column is 9 and its last row 7, so the pixel
  // at x 10 stays green.
  RECT r{2, 2, 10, 8};
  QVUI_DrawBlackFrame(dc, &r);
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 9, 5), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 5, 7), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 255, 0)) << "inside not painted";
  EXPECT_EQ(GetPixel(dc, 10, 5), RGB(0, 255, 0));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
}

TEST_F(Drawing, TransparentBitmapKeepsTheTargetWhereTheKeyColourIs) {
  const COLORREF magenta = RGB(255, 0, 255);
  HDC src = CreateCompatibleDC(screen);
  HGDIOBJ old = nullptr;
  HBITMAP picture = QVUI_GetCompatibleBitmap(screen, src, 4, 1, &old);
  const COLORREF row[] = {RGB(255, 0, 0), magenta, RGB(0, 0, 255), magenta};
  for (int x = 0; x < 4; ++x) SetPixel(src, x, 0, row[x]);
  // A bitmap can be selected into only one DC at a time, so it is taken out of src before the
  // helper gets it.
  SelectObject(src, old);

  // The four source pixels land on x 3 to 6 of row 4. Red and blue are copied to 3 and 5; the
  // magenta ones leave the green at 4 and 6.
  ASSERT_TRUE(QVUI_DrawTransparentBitmap(dc, picture, nullptr, 3, 4, 0, 0, 4, 1, magenta));
  EXPECT_EQ(GetPixel(dc, 3, 4), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 5, 4), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 6, 4), RGB(0, 255, 0));
  // A section: source x 2, two pixels wide.
  ASSERT_TRUE(QVUI_DrawTransparentBitmap(dc, picture, nullptr, 10, 0, 2, 0, 2, 1, magenta));
  EXPECT_EQ(GetPixel(dc, 10, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 11, 0), RGB(0, 255, 0));

  old = SelectObject(src, picture);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(src, x, 0), row[x]) << "the bitmap is unchanged";
  SelectObject(src, old);
  DeleteDC(src);
  DeleteObject(picture);
}

TEST_F(Drawing, BitmapsAreMadeAndMeasured) {
  int w = 0, h = 0;
  QVUI_GetBitmapSize(bitmap, &w, &h);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);
  HDC mono = CreateCompatibleDC(screen);
  HGDIOBJ old = nullptr;
  HBITMAP straight = QVUI_GetStraightBitmap(mono, 8, 3, 1, 1, &old);
  ASSERT_NE(straight, nullptr);
  EXPECT_NE(old, nullptr);
  BITMAP bm{};
  GetObjectA(straight, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  SelectObject(mono, old);
  DeleteObject(straight);
  // Sizes are 16-bit: 65536 + 5 makes a 5-pixel bitmap.
  HBITMAP wrapped = QVUI_GetCompatibleBitmap(screen, mono, 65536 + 5, 2, &old);
  ASSERT_NE(wrapped, nullptr);
  QVUI_GetBitmapSize(wrapped, &w, &h);
  EXPECT_EQ(w, 5);
  SelectObject(mono, old);
  DeleteObject(wrapped);
  DeleteDC(mono);
}

// With no colours used, the size is 2 to the power of the bits: 2, 16 or 256. A used count that
// fits is kept, as with 100 at 8 bits. 300 exceeds the 16 that 4 bits allow, so the result is 16
// and both counts are reset to 0. At 24 bits there is no palette and the counts stay as they were.
TEST(DibTables, PaletteSizeFollowsBitsAndColoursUsed) {
  struct Case {
    int bits;
    DWORD used, important;
    int entries;
    DWORD usedAfter, importantAfter;
  } cases[] = {
      {1, 0, 0, 2, 0, 0},       {4, 0, 0, 16, 0, 0},       {8, 0, 0, 256, 0, 0},
      {8, 100, 50, 100, 100, 50}, {4, 300, 300, 16, 0, 0}, {24, 5, 5, 0, 5, 5},
  };
  for (const Case& c : cases) {
    // Copies, since the function may rewrite both counts through the pointers.
    DWORD used = c.used, important = c.important;
    EXPECT_EQ(GetDibPaletteSize(c.bits, &used, &important), c.entries) << c.bits << "/" << c.used;
    EXPECT_EQ(used, c.usedAfter) << c.bits << "/" << c.used;
    EXPECT_EQ(important, c.importantAfter) << c.bits << "/" << c.used;
  }
}

TEST(DibTables, ColourTableSizeByHeaderKind) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biBitCount = 8;
  // Starts at a value no header is expected to give, which shows that the call writes it.
  int kind = -1;
  EXPECT_EQ(GetDibColorTableSize(&h, &kind), 256);
  EXPECT_EQ(kind, 3);
  h.biClrUsed = 20;
  EXPECT_EQ(GetDibColorTableSize(&h, &kind), 20);
  h.biClrUsed = 0;
  h.biBitCount = 24;
  EXPECT_EQ(GetDibColorTableSize(&h, &kind), 0);
  const unsigned char os2[12] = {12, 0, 0, 0, 16, 0, 16, 0, 1, 0, 4, 0};
  EXPECT_EQ(GetDibColorTableSize(os2, &kind), 16);
  EXPECT_EQ(kind, 2);
  const unsigned char odd[12] = {7};
  // An unrecognised header gives no entries and also overwrites kind, which still held 2 from the
  // call before.
  EXPECT_EQ(GetDibColorTableSize(odd, &kind), 0);
  EXPECT_EQ(kind, 0);
}

}  // namespace
}  // namespace window_helpers_test
