/*
 * Checks what the library sets up at load, how it recovers from a failed start, and the clickable
 * image map. WithPack writes a small resource library into a temporary program folder and loads
 * it; ImageMap adds a window that owns the map, that window's own parent, and the page array the
 * map steps through. The tests send mouse messages to the map, let the queue drain, and then look
 * at the window, the page fields and the messages that OwnerProc gathered in g_seen. Each fixture
 * undoes its changes, because the library's state is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvshell/library.h"
#include "qvshell/progress.h"
#include "qvshell/rescache.h"
#include "qvshell/winhelpers.h"
#include "qvwin/env.h"
#include "qvwin/gdi.h"
#include "qvwin/module.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/testapi.h"
#include "qvwin/time.h"
#include "test_support.h"

namespace library_start_test {
namespace {

// An 8-bit BMP file: the left half red, the right half blue.
std::string TwoColourBmp(int width, int height) {
  // BMP rows are padded to a multiple of four bytes: a width of 30 gives 33 / 4 * 4 = 32, while 40
  // and 60 stay as they are.
  const int stride = (width + 3) / 4 * 4;
  const uint32_t tableBytes = 256 * 4;
  const uint32_t offset = 14 + 40 + tableBytes;
  std::string out(offset + size_t(stride) * height, '\0');
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&out[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<uint32_t>(out.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 8);
  // The header states the number of colours used, which must match the 256 entries that tableBytes
  // reserves before the pixels.
  put32(14 + 32, 256);
  out[54 + 4 + 2] = static_cast<char>(255);  // entry 1: red (blue, green, red order)
  out[54 + 8 + 0] = static_cast<char>(255);  // entry 2: blue
  // Rows in a BMP file run from the bottom up, but each row here is the same, so the order does
  // not show. With a width of 40, x from 0 to 19 gets entry 1 and x from 20 to 39 gets entry 2.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out[offset + size_t(y) * stride + x] = x < width / 2 ? 1 : 2;
  }
  return out;
}

constexpr char kPack[] = R"(qvr 1
library MAPTEST
language 1033 ENGLISH

strings
  600 "Next page, please"
end

bitmap 500 "first.bmp"
bitmap 501 "second.bmp"
)";

TEST(LibraryStart, ClassesAndDrawingObjectsExistAtLoad) {
  ASSERT_TRUE(qvui::LibraryStarted());
  const char* names[] = {QVUI_CLASS_PROGRESS_BAR, QVUI_CLASS_POPUP, QVUI_CLASS_CLICKABLE, QVUI_CLASS_IEBUTTONS,
                         QVUI_CLASS_SLIDER};
  for (const char* name : names) {
    WNDCLASSA wc{};
    ASSERT_TRUE(GetClassInfoA(qvui::LibraryModule(), name, &wc)) << name;
    EXPECT_EQ(wc.hInstance, qvui::LibraryModule()) << name;
    EXPECT_EQ(wc.style, CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNCLIENT) << name;
    EXPECT_EQ(wc.cbWndExtra, static_cast<int>(sizeof(LONG_PTR))) << name;
    EXPECT_EQ(wc.cbClsExtra, 0) << name;
    EXPECT_EQ(wc.hbrBackground, nullptr) << name;
    EXPECT_EQ(wc.hIcon, nullptr) << name;
    // This compares pointers, which works because name is a copy of the array element itself. The
    // order of the names array therefore matters to this check and to the one for an empty cursor
    // below.
    const bool arrow = name == names[0] || name == names[1];
    EXPECT_EQ(wc.hCursor, arrow ? LoadCursorA(nullptr, IDC_ARROW) : wc.hCursor) << name;
    if (name == names[2] || name == names[3]) {
      EXPECT_EQ(wc.hCursor, nullptr) << name;
    }
  }
  LOGFONTA lf{};
  ASSERT_EQ(GetObjectA(qvui::QuickHelpFont(), sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, 14);
  EXPECT_EQ(lf.lfWeight, FW_NORMAL);
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  EXPECT_EQ(GetObjectType(qvui::PatternBrush()), static_cast<DWORD>(OBJ_BRUSH));
#if __has_include("qvwin/icon.h")
  for (UINT id = 105; id <= 109; ++id) EXPECT_NE(qvui::LibraryIcon(id), nullptr) << id;
#endif
  EXPECT_EQ(qvui::LibraryIcon(110), nullptr);
  EXPECT_TRUE(QVUI_Unregister());
}

// The settings file gives seconds and the library keeps milliseconds in 16 bits, so a delay of 70
// becomes 70000 - 65536 = 4464. A draw value outside the range, such as 5 or -1, reads as 2, while
// 0 is kept for both the draw value and the delay. Missing keys give 2, 1000 and 4000.
TEST(LibraryStart, RepaintSettingsAreLimitedAndKeptIn16BitMilliseconds) {
  qvtest::TempDir dir;
  struct Case {
    const char* ini;
    int draw;
    uint16_t delay, duration;
  } cases[] = {
      {"", 2, 1000, 4000},
      {"DrawSubliminals=0\r\nQuickHelpDelay=0\r\nQuickHelpDuration=10\r\n", 0, 0, 10000},
      {"DrawSubliminals=5\r\nQuickHelpDelay=70\r\n", 2, 4464, 4000},
      {"DrawSubliminals=-1\r\n", 2, 1000, 4000},
  };
  for (const Case& c : cases) {
    std::string path = dir.Write("quorvane.ini", std::string("[RepaintInfoSection]\r\n") + c.ini);
    qvui::RepaintSettings s = qvui::ReadRepaintSettings(path.c_str());
    EXPECT_EQ(s.drawSubliminals, c.draw) << c.ini;
    EXPECT_EQ(s.quickHelpDelay, c.delay) << c.ini;
    EXPECT_EQ(s.quickHelpDuration, c.duration) << c.ini;
  }
}

// A resource library "MAPTEST.DLL" with two pictures and a tip string (and no bitmap 104).
class WithPack : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("res/maptest/ENGLISH.qvr", kPack);
    dir.Write("res/maptest/first.bmp", TwoColourBmp(40, 30));
    dir.Write("res/maptest/second.bmp", TwoColourBmp(60, 20));
    // The load looks for the pack under the program folder, so the files and the folder must be in
    // place first.
    qvp::SetProgramDir(dir.path());
    pack = LoadLibraryA("MAPTEST.DLL");
    ASSERT_NE(pack, nullptr);
  }
  void TearDown() override {
    FreeLibrary(pack);
    qvp::SetProgramDir("");
    qvui::SetResourceLanguage(0);
    // A test may leave the library stopped. Starting it again here, after the language is reset,
    // gives the next test the window classes it expects.
    if (!qvui::LibraryStarted()) qvui::StartLibrary(qvui::LibraryModule());
  }
  qvtest::TempDir dir;
  HMODULE pack = nullptr;
};

TEST_F(WithPack, FailedStartShowsItsBoxAndRegisterStartsAgain) {
  qvui::StopLibrary();
  WNDCLASSA wc{};
  EXPECT_FALSE(GetClassInfoA(qvui::LibraryModule(), QVUI_CLASS_PROGRESS_BAR, &wc)) << "unregistered at unload";
  qvp::MessageBoxRecorder boxes;
  // The pack has no bitmap 104, so the start must fail as a whole: one message box without an
  // owner, and the library still counted as stopped.
  EXPECT_FALSE(qvui::StartLibrary(pack));
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Failed to load a bitmap resource.");
  EXPECT_EQ(boxes.last().caption, "Zovevevuv User Interface DLL");
  EXPECT_EQ(boxes.last().owner, nullptr);
  EXPECT_FALSE(qvui::LibraryStarted());
  // Registering with a language both sets that language and starts a stopped library. TearDown
  // sets the language back to 0.
  EXPECT_TRUE(QVUI_Register(1031));
  EXPECT_TRUE(qvui::LibraryStarted());
  EXPECT_EQ(qvui::ResourceLanguage(), 1031);
  EXPECT_TRUE(GetClassInfoA(qvui::LibraryModule(), QVUI_CLASS_SLIDER, &wc));
}

// ---- The clickable image map ----

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
// Global because a window procedure has no access to the fixture. ImageMap::SetUp empties it, so
// the counts start from zero in each test.
std::vector<Seen> g_seen;

LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == CLICKABLE_COMMAND || m == WM_ENTERMENULOOP || m == WM_EXITMENULOOP) g_seen.push_back({h, m, w, l});
  return DefWindowProcA(h, m, w, l);
}

// The last message `msg` that `h` got.
Seen Last(HWND h, UINT msg) {
  for (auto it = g_seen.rbegin(); it != g_seen.rend(); ++it) {
    if (it->hwnd == h && it->msg == msg) return *it;
  }
  // A zeroed record stands for "not found", so the tests check Count before they trust the fields
  // of Last.
  return {};
}

int Count(HWND h, UINT msg) {
  int n = 0;
  for (const Seen& s : g_seen) n += s.hwnd == h && s.msg == msg;
  return n;
}

// Pages: guard, "First" (40 x 30, four areas), "Second" (60 x 20, no areas), guard. The owner
// is a popup owned by `grand`.
class ImageMap : public WithPack {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    // The base must run first, since the pages below store the pack's module handle.
    WithPack::SetUp();
    g_seen.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "QvMapOwner";
    RegisterClassA(&wc);
    grand = CreateWindowExA(0, "QvMapOwner", "Grand", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                            nullptr, nullptr, nullptr);
    owner = CreateWindowExA(0, "QvMapOwner", "Owner", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, grand, nullptr,
                            nullptr, nullptr);
    // The areas lie in the four corners of the 40 x 30 picture, so the point (20, 15) is in none
    // of them. Area 0 carries its tip as text, while area 1 names string 600, which is looked up
    // in the page's tipModule.
    areas[0] = {0, 0, "Back", CLICKABLE_PREVIOUS, {0, 0, 10, 10}, 0};
    areas[1] = {600, 0, nullptr, CLICKABLE_NEXT, {30, 0, 40, 10}, 0};
    areas[2] = {0, 0, nullptr, 700, {0, 20, 10, 30}, 0};
    areas[3] = {0, 0, nullptr, 701, {30, 20, 40, 30}, CLICKABLE_AREA_CLOSE | CLICKABLE_AREA_TOPARENT};
    // Zeroing makes pages 0 and 3 the guards. The map gets only a pointer to pages[1] and moves to
    // neighbouring array elements, so without a zeroed page at each end it would step into memory
    // that is no page.
    std::memset(pages, 0, sizeof pages);
    std::strcpy(pages[1].title, "First");
    pages[1].hotAreaCount = 4;
    pages[1].hotAreas = areas;
    pages[1].bitmapId = 500;
    pages[1].bitmapModule = pack;
    pages[1].tipModule = pack;
    std::strcpy(pages[2].title, "Second");
    pages[2].bitmapId = 501;
    pages[2].bitmapModule = pack;
  }
  void TearDown() override {
    // A test may already have closed the map. Destroying grand also destroys the owner window, and
    // both must be gone before their class can be unregistered.
    if (IsWindow(map)) DestroyWindow(map);
    DestroyWindow(grand);
    UnregisterClassA("QvMapOwner", nullptr);
    qvtest::PumpUntilIdle();
    WithPack::TearDown();
  }
  void Open() {
    // The count is taken before the map exists, so that ExpectClosed can tell whether all pictures
    // and fonts were given back.
    gdiBefore = qvp::GdiObjectCount();
    map = QVUI_CreateClickableWindow("", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 10, 10, owner, nullptr, nullptr,
                                     &pages[1]);
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(IsWindowEnabled(owner));
    // The map may already be gone when this returns: with a missing picture it closes while the
    // messages are pumped.
    qvtest::PumpUntilIdle();
  }
  void Click(int x, int y) {
    SendMessageA(map, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    // Closing and page changes may finish through posted messages, so the queue is drained before
    // a test looks at the result.
    qvtest::PumpUntilIdle();
  }
  std::string Caption() {
    char text[64] = "";
    GetWindowTextA(map, text, sizeof text);
    return text;
  }
  // The full set of things a closed map must leave behind: an enabled owner, a single exit message
  // however many pages were shown, no mouse capture and no drawing objects.
  void ExpectClosed() {
    EXPECT_FALSE(IsWindow(map));
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(Count(owner, WM_EXITMENULOOP), 1);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(qvp::GdiObjectCount(), gdiBefore) << "pictures and fonts released";
  }

  HWND grand = nullptr, owner = nullptr, map = nullptr;
  size_t gdiBefore = 0;
  ClickableHotArea areas[4];
  ClickablePage pages[4];
};

TEST_F(ImageMap, ShowsEachPageAtItsPicturesSizeAndStepsToTheEnd) {
  Open();
  EXPECT_EQ(Caption(), "First");
  EXPECT_EQ(Count(owner, WM_ENTERMENULOOP), 1);
  // The picture's size, plus the pixel that centring adds each way (the frame's last line).
  RECT r;
  GetClientRect(map, &r);
  EXPECT_EQ(r.right, 41);
  EXPECT_EQ(r.bottom, 31);
  HDC dc = GetDC(map);
  // The colour changes at x = 20, so x = 5 is red and x = 35 is blue. The client area is 41 x 31,
  // which puts the frame's last column at x = 40 and its last row at y = 30.
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 35, 5), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 0, 5), RGB(0, 0, 0)) << "black frame";
  EXPECT_EQ(GetPixel(dc, 40, 5), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 20, 30), RGB(0, 0, 0));
  ReleaseDC(map, dc);

  Click(35, 5);  // next
  EXPECT_EQ(Caption(), "Second");
  GetClientRect(map, &r);
  EXPECT_EQ(r.right, 61);
  EXPECT_EQ(r.bottom, 21);
  // Each page shown sends its own enter message, whereas ExpectClosed wants just one exit message
  // for the window.
  EXPECT_EQ(Count(owner, WM_ENTERMENULOOP), 2);
  Click(5, 5);  // a page without areas: any click goes on, here to the guard
  ExpectClosed();
}

TEST_F(ImageMap, TextLineSitsUnderThePictureOnTheButtonFace) {
  pages[1].flags = CLICKABLE_PAGE_TEXTLINE;
  pages[1].textControlId = 900;
  pages[1].textStringId = 600;
  pages[1].textModule = pack;
  Open();
  HWND line = GetDlgItem(map, 900);
  ASSERT_NE(line, nullptr);
  char text[64];
  GetWindowTextA(line, text, sizeof text);
  EXPECT_STREQ(text, "Next page, please");
  RECT lr, client;
  QVUI_GetChildClientPosition(map, line, &lr);
  // The line is inset by 4 pixels: it starts at y = 30 + 4 = 34 and is 40 - 2 * 4 = 32 wide.
  EXPECT_EQ(lr.left, 4);
  EXPECT_EQ(lr.top, 34);
  EXPECT_EQ(lr.right - lr.left, 32);
  const int lineHeight = lr.bottom - lr.top;  // text height + 4
  GetClientRect(map, &client);
  // With a text height of 16, the line is 20 high and the client area 30 + 16 + 12 + 1 = 59.
  EXPECT_EQ(client.bottom, 30 + (lineHeight - 4) + 12 + 1);
  EXPECT_NE(pages[1].font, nullptr);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(line, WM_GETFONT, 0, 0)), pages[1].font);
  // The test set only the text line flag; the map adds the button face flag to the caller's page
  // by itself.
  EXPECT_TRUE(pages[1].flags & CLICKABLE_PAGE_FACE);
  Click(35, 5);
  EXPECT_EQ(GetDlgItem(map, 900), nullptr) << "the next page has no text line";
  // The font belongs to the shown page: the map creates it with the text line and clears the field
  // when it leaves the page.
  EXPECT_EQ(pages[1].font, nullptr);
}

TEST_F(ImageMap, PreviousOnTheFirstPageCloses) {
  Open();
  Click(5, 5);
  ExpectClosed();
}

TEST_F(ImageMap, CommandsGoToTheOwnerOrItsParent) {
  Open();
  Click(5, 25);
  ASSERT_EQ(Count(owner, CLICKABLE_COMMAND), 1);
  EXPECT_EQ(Last(owner, CLICKABLE_COMMAND).wParam, 700u);
  // The command carries only the low 16 bits of the map's handle, so a receiver cannot use lParam
  // as a window handle.
  EXPECT_EQ(Last(owner, CLICKABLE_COMMAND).lParam, static_cast<LPARAM>(LOWORD(reinterpret_cast<uintptr_t>(map))));
  EXPECT_TRUE(IsWindow(map));
  Click(35, 25);  // flags 3: to the owner's parent, then close
  ASSERT_EQ(Count(grand, CLICKABLE_COMMAND), 1);
  EXPECT_EQ(Last(grand, CLICKABLE_COMMAND).wParam, 701u);
  ExpectClosed();
}

TEST_F(ImageMap, AClickOutsideEveryAreaCloses) {
  Open();
  Click(20, 15);
  ExpectClosed();
  EXPECT_EQ(Count(owner, CLICKABLE_COMMAND), 0);
}

TEST_F(ImageMap, AMissingPictureIsReportedAndCloses) {
  pages[1].bitmapId = 999;
  qvp::MessageBoxRecorder boxes;
  Open();
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Failed to load a bitmap resource.");
  EXPECT_EQ(boxes.last().caption, "Zovevevuv User Interface DLL");
  ExpectClosed();
}

TEST_F(ImageMap, TipAppearsAfterTheDelayAndGoesWhenTheMouseLeaves) {
  // The fake clock must be in place before the map sets its tip timer, so that the test alone
  // decides when the delay ends.
  env_.SetFakeClock(7'000'000);
  Open();
  ASSERT_NE(GetActiveWindow(), nullptr);
  SendMessageA(map, WM_MOUSEMOVE, 0, MAKELPARAM(35, 5));
  EXPECT_EQ(pages[1].currentHotArea, 1);
  EXPECT_NE(pages[1].tipTimer, 0);
  // One step short of the delay there must be no tip, and the very next step must bring it, which
  // pins the limit exactly.
  qvtest::AdvanceClock(qvui::Repaint().quickHelpDelay - 1);
  EXPECT_EQ(pages[1].tipWindow, nullptr);
  qvtest::AdvanceClock(1);
  HWND tip = pages[1].tipWindow;
  ASSERT_NE(tip, nullptr);
  EXPECT_STREQ(pages[1].tipRecord.text, "Next page, please");
  EXPECT_EQ(GetParent(tip), map);
  // Centred on the area's bottom edge.
  RECT area{30, 0, 40, 10}, tr;
  // The area is in client coordinates and the tip's rectangle in screen coordinates, so both
  // corners are converted before they are compared.
  MapWindowPoints(map, nullptr, reinterpret_cast<LPPOINT>(&area), 2);
  GetWindowRect(tip, &tr);
  EXPECT_EQ(tr.top, area.bottom);
  // Halving an odd width drops half a pixel, hence the tolerance of one.
  EXPECT_LE(std::abs((tr.left + tr.right) / 2 - (area.left + area.right) / 2), 1);

  SendMessageA(map, WM_MOUSEMOVE, 0, MAKELPARAM(20, 15));
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(pages[1].currentHotArea, -1);
  EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
}  // namespace library_start_test
