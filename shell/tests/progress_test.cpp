/*
 * Exercises the progress bar, the progress dialog, modeless dialogs and quick-help tips through
 * window messages and judges much of the result by the pixels painted. The fixture gives each
 * window test a new host window. A bar is made inside a frame control of that host, messages set
 * its range and position, and a row of pixels read back shows where the highlight ends. The
 * message list, the clock and the library's settings are shared, so they are cleared or put back
 * between tests. Messages must be pumped wherever a posted message or a first paint has to be
 * finished before a check.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qvshell/library.h"
#include "qvshell/progress.h"
#include "qvshell/winhelpers.h"
#include "qvwin/dialog.h"
#include "qvwin/env.h"
#include "qvwin/gdi.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/testapi.h"
#include "qvwin/time.h"
#include "test_support.h"

namespace progress_test {
namespace {

std::vector<UINT> g_messages;

LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Only messages from WM_USER up are kept, so the system's own traffic does not disturb the
  // comparison with the one message a test posts.
  if (m >= WM_USER) g_messages.push_back(m);
  return DefWindowProcA(h, m, w, l);
}

// A top-level host window; what a test makes is destroyed afterwards.
class Progress : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    g_messages.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "QvProgressHost";
    RegisterClassA(&wc);
    host = CreateWindowExA(0, "QvProgressHost", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 50, 50, 500, 300, nullptr,
                           nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    qvtest::PumpUntilIdle();
  }
  void TearDown() override {
    // The window goes first because a class cannot be unregistered while a window of it exists.
    DestroyWindow(host);
    UnregisterClassA("QvProgressHost", nullptr);
    // A dialog script may hold references to local variables of the test that set it, so none may
    // stay for the next test.
    qvtest::ClearDialogScripts();
    qvtest::PumpUntilIdle();
  }

  // A 200 x 20 bar (inside a 202 x 22 frame control of the host).
  HWND MakeBar(const char* format = "%d%%") {
    CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 10, 202, 22, host,
                                 reinterpret_cast<HMENU>(uintptr_t{901}), nullptr, nullptr);
    // The bar finds its place through the frame's control id and keeps 1 pixel clear on each side:
    // 202 x 22 outside leaves 200 x 20.
    HWND bar = QVUI_CreateProgressBar(host, 901, nullptr, format);
    EXPECT_NE(bar, nullptr);
    qvtest::PumpUntilIdle();  // the frame's first paint, which would cover the bar
    return bar;
  }

  HWND host = nullptr;
};

// The colours along the bar's middle row after it repainted.
std::vector<COLORREF> Row(HWND bar, int y) {
  // Forces a waiting repaint to happen now; otherwise the pixels read could still show the state
  // before the last message.
  UpdateWindow(bar);
  RECT r;
  GetClientRect(bar, &r);
  HDC dc = GetDC(bar);
  std::vector<COLORREF> row;
  for (int x = 0; x < r.right; ++x) row.push_back(GetPixel(dc, x, y));
  ReleaseDC(bar, dc);
  return row;
}

// Looks at x from "from" up to but not including "to". The caller keeps "to" within the row's
// width, since the index is not checked.
bool Has(const std::vector<COLORREF>& row, int from, int to, COLORREF c) {
  for (int x = from; x < to; ++x) {
    if (row[x] == c) return true;
  }
  return false;
}

// Where the highlight ends: the first x whose top row pixel is not the highlight colour.
int SplitOf(HWND bar) {
  // Row 0 lies above the letters of the centred text, so the highlight there is an unbroken run
  // starting at x = 0.
  std::vector<COLORREF> top = Row(bar, 0);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  int x = 0;
  while (x < static_cast<int>(top.size()) && top[x] == highlight) ++x;
  return x;
}

TEST(BarText, OnlyThePercentAndDoublePercentAreReplaced) {
  struct Case {
    const char* format;
    int percent;
    const char* text;
  } cases[] = {
      {"%d%%", 50, "50%"},
      {"Reading %s: %d%% done", 7, "Reading %s: 7% done"},
      {"http://host/a%20b %d", 150, "http://host/a%20b 150"},
      {"100%", 3, "100%"},
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(qvui::FormatBarText(c.format, c.percent), c.text) << c.format;
  // The percentage is not capped but the split is: at 150 of 100 the text says 150 while the fill
  // stops at the bar's width of 200.
  EXPECT_EQ(qvui::BarPercent(150, 100), 150);
  EXPECT_EQ(qvui::BarPercent(1, 3), 33);
  // A range of zero gives 0 instead of a division by zero.
  EXPECT_EQ(qvui::BarPercent(5, 0), 0);
  EXPECT_EQ(qvui::BarSplit(150, 100, 200), 200);
  // Both results are rounded down: 200 / 3 gives 66 pixels, as 100 / 3 gives 33 percent above.
  EXPECT_EQ(qvui::BarSplit(1, 3, 200), 66);
}

TEST_F(Progress, BarSplitsAtThePositionAndTheTextChangesColourThere) {
  HWND bar = MakeBar();
  RECT r;
  GetClientRect(bar, &r);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 20);
  SendMessageA(bar, PBAR_SETRANGE, 100, 0);
  SendMessageA(bar, PBAR_SETPOS, 50, 0);
  EXPECT_EQ(SplitOf(bar), 100);
  // "50%" is centred on the split: light letters on the filled side, dark ones on the rest.
  std::vector<COLORREF> middle = Row(bar, 10);
  EXPECT_TRUE(Has(middle, 80, 100, GetSysColor(COLOR_WINDOW)));
  EXPECT_TRUE(Has(middle, 100, 120, GetSysColor(COLOR_WINDOWTEXT)));
  EXPECT_FALSE(Has(middle, 0, 100, GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(middle[199], GetSysColor(COLOR_BTNFACE));
  // QV_PROGRAM_DIR must be set, since a std::string cannot be built from the null pointer that
  // getenv returns for a missing variable. The picture is written to the folder above it.
  std::string png = std::string(std::getenv("QV_PROGRAM_DIR")) + "/../progress_bar.png";
  EXPECT_TRUE(qvtest::SavePng(host, png.c_str()));
}

TEST_F(Progress, PositionNeverMovesBackExceptToZero) {
  HWND bar = MakeBar();
  SendMessageA(bar, PBAR_SETRANGE, 100, 0);
  // Split positions are twice the percentage on this 200 pixel bar. Going from 50 to 40 is ignored
  // and stays at 100; only after a 0 is 40 accepted and shown at 80. The negative value is ignored
  // as well, so the split remains at 80.
  struct Step {
    WPARAM pos;
    int split;
  } steps[] = {{50, 100}, {40, 100}, {0, 0}, {40, 80}, {static_cast<WPARAM>(-5), 80}};
  for (const Step& s : steps) {
    SendMessageA(bar, PBAR_SETPOS, s.pos, 0);
    EXPECT_EQ(SplitOf(bar), s.split) << static_cast<int>(s.pos);
  }
}

TEST_F(Progress, EmptyRangeShowsNothingAndOverflowFillsTheBar) {
  HWND bar = MakeBar();
  SendMessageA(bar, PBAR_SETPOS, 30, 0);
  std::vector<COLORREF> middle = Row(bar, 10);
  for (COLORREF c : middle) ASSERT_EQ(c, GetSysColor(COLOR_BTNFACE)) << "no fill, no text without a range";
  SendMessageA(bar, PBAR_SETRANGE, 100, 0);
  SendMessageA(bar, PBAR_SETPOS, 150, 0);
  EXPECT_EQ(SplitOf(bar), 200);
  middle = Row(bar, 10);
  EXPECT_TRUE(Has(middle, 0, 200, GetSysColor(COLOR_WINDOW))) << "the text 150% is drawn";
  EXPECT_FALSE(Has(middle, 0, 200, GetSysColor(COLOR_BTNFACE)));
}

TEST_F(Progress, StatusPercentSetsRangeAndPositionAndPumps) {
  HWND bar = MakeBar("");
  // A range of 10 would make position 30 fill the whole bar. The split of 60 below shows that the
  // status message sets the range to 100 first: 30 * 200 / 100.
  SendMessageA(bar, PBAR_SETRANGE, 10, 0);
  // Posted, not sent, so it waits in the queue until the status message pumps; nothing else in
  // this test pumps before the check.
  PostMessageA(host, WM_USER + 5, 0, 0);
  SendMessageA(bar, PDM_SETSTATUSPERCENT, 30, 0);
  EXPECT_EQ(SplitOf(bar), 60);
  EXPECT_EQ(g_messages, std::vector<UINT>{WM_USER + 5}) << "waiting messages were handled";
  std::vector<COLORREF> middle = Row(bar, 10);
  EXPECT_FALSE(Has(middle, 0, 60, GetSysColor(COLOR_WINDOW))) << "a null text keeps the empty format";
  SendMessageA(bar, PDM_SETSTATUSPERCENT, 40, reinterpret_cast<LPARAM>("Sending %d%%"));
  EXPECT_EQ(SplitOf(bar), 80);
  EXPECT_TRUE(Has(Row(bar, 10), 0, 200, GetSysColor(COLOR_WINDOW)));
}

TEST_F(Progress, BarWithOwnFontDeletesItWhenDestroyed) {
  HWND bar = MakeBar();
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  SendMessageA(bar, PBAR_SETFONT, 0, reinterpret_cast<LPARAM>(font));
  // This style hands the font to the bar. The object count is taken after the font exists, so
  // destroying the bar must lower it by exactly one.
  SendMessageA(bar, PBAR_SETSTYLE, PBAR_STYLE_OWNFONT, 0);
  size_t before = qvp::GdiObjectCount();
  DestroyWindow(bar);
  EXPECT_EQ(qvp::GdiObjectCount(), before - 1);
  // An object type of 0 means the handle no longer names a GDI object, so it was the font that
  // went and not something else.
  EXPECT_EQ(GetObjectType(font), 0u);
}

TEST_F(Progress, ProgressDialogRunsHeadlesslyAndCancelSetsTheFlag) {
  // Starts at -1 so that both writes can be seen: 0 when the dialog opens and 1 when it is
  // cancelled.
  int cancelled = -1;
  const size_t gdiBefore = qvp::GdiObjectCount();
  HWND dlg = QVUI_OpenProgressBar(host, "Building report", "Reading access.log", "%d%%", SW_SHOW, &cancelled);
  ASSERT_NE(dlg, nullptr);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(cancelled, 0);
  EXPECT_FALSE(IsWindowEnabled(host));
  EXPECT_EQ(qvtest::FindDialog(QVUI_IDD_PROGRESS), dlg);
  char text[64];
  GetWindowTextA(dlg, text, sizeof text);
  EXPECT_STREQ(text, "Building report");
  EXPECT_EQ(qvtest::GetText(dlg, QVUI_IDC_PROGRESS_MESSAGE), "Reading access.log");
  // The bar sits 1 pixel inside the frame control; the dialog is centred.
  HWND frame = GetDlgItem(dlg, QVUI_IDC_PROGRESS_FRAME);
  HWND bar = GetWindow(frame, GW_CHILD);
  ASSERT_NE(bar, nullptr);
  RECT fr, br, dr;
  GetClientRect(frame, &fr);
  GetClientRect(bar, &br);
  EXPECT_EQ(br.right, fr.right - 2);
  EXPECT_EQ(br.bottom, fr.bottom - 2);
  GetWindowRect(dlg, &dr);
  EXPECT_EQ(dr.left, (GetSystemMetrics(SM_CXSCREEN) - (dr.right - dr.left)) / 2);
  // The caller drives the bar through the dialog.
  SendMessageA(dlg, PBAR_SETRANGE, 200, 0);
  SendMessageA(dlg, PBAR_SETPOS, 100, 0);
  // The dialog passes bar messages on to its bar: 100 of 200 puts the split at half the width.
  EXPECT_EQ(SplitOf(bar), br.right / 2);
  std::string png = std::string(std::getenv("QV_PROGRAM_DIR")) + "/../progress_dialog.png";
  EXPECT_TRUE(qvtest::SavePng(dlg, png.c_str()));

  ASSERT_TRUE(qvtest::PressCancel(dlg));
  qvtest::PumpUntilIdle();
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_TRUE(IsWindowEnabled(host));
  EXPECT_EQ(qvp::GdiObjectCount(), gdiBefore) << "the bold font is deleted with the dialog";
}

TEST_F(Progress, ClosingTheProgressDialogCancelsToo) {
  int cancelled = -1;
  HWND dlg = QVUI_OpenProgressBar(host, "Upload", "Sending", "%d%%", SW_SHOW, &cancelled);
  ASSERT_NE(dlg, nullptr);
  PostMessageA(dlg, WM_CLOSE, 0, 0);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(IsWindow(dlg));
  EXPECT_TRUE(IsWindowEnabled(host));
}

INT_PTR CALLBACK PlainDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    // A modeless dialog is ended with DestroyWindow; EndDialog belongs to modal ones.
    DestroyWindow(dlg);
    return TRUE;
  }
  return FALSE;
}

TEST_F(Progress, ModelessLoopRunsUntilTheDialogIsGone) {
  bool scripted = false;
  // The call below runs its own message loop and returns only when the dialog is gone. The script
  // has to be registered beforehand, because without its Cancel the test would never get past that
  // call.
  qvtest::OnDialog(QVUI_IDD_PROGRESS, [&](HWND dlg) {
    scripted = true;
    EXPECT_FALSE(IsWindowEnabled(host));
    EXPECT_EQ(GetParent(dlg), host) << "owned when the parent is disabled";
    qvtest::PressCancel(dlg);
  });
  EXPECT_EQ(QVUI_CreateModeless(host, PlainDlgProc, QVUI_IDD_PROGRESS, qvui::LibraryModule(), 0, SW_SHOW, TRUE, TRUE),
            nullptr);
  EXPECT_TRUE(scripted);
  EXPECT_TRUE(IsWindowEnabled(host));

  HWND free = QVUI_CreateModeless(host, PlainDlgProc, QVUI_IDD_PROGRESS, qvui::LibraryModule(), 0, SW_SHOW, FALSE, FALSE);
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(GetParent(free), nullptr) << "no owner without disabling";
  // Takes the address of the handle so that it can be set to null, which keeps the caller from
  // using a destroyed window.
  EXPECT_TRUE(QVUI_DestroyModeless(host, &free));
  EXPECT_EQ(free, nullptr);

  // A missing template leaves the parent enabled.
  EXPECT_EQ(QVUI_CreateModeless(host, PlainDlgProc, 4242, qvui::LibraryModule(), 0, SW_SHOW, FALSE, TRUE), nullptr);
  EXPECT_TRUE(IsWindowEnabled(host));
}

// ---- Quick-help tips ----

TEST_F(Progress, TipIsPlacedSizedAndKeptOnTheScreen) {
  PopupInfo info;
  HWND tip = QVUI_CreatePopupWindow(host, nullptr, "Next page", -10, 100, QVUI_POPUP_CLAMP, &info);
  ASSERT_NE(tip, nullptr);
  EXPECT_STREQ(info.text, "Next page");
  EXPECT_EQ(info.font, qvui::QuickHelpFont());
  EXPECT_EQ(info.background, qvui::PatternBrush());
  RECT r;
  GetWindowRect(tip, &r);
  // The x asked for was -10; with QVUI_POPUP_CLAMP the tip is moved to the screen's edge, while y
  // is already fine and stays.
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 100);
  // Text extent + 5 each way.
  HDC dc = GetDC(host);
  HGDIOBJ old = SelectObject(dc, qvui::QuickHelpFont());
  SIZE extent;
  GetTextExtentPoint32A(dc, "Next page", 9, &extent);
  SelectObject(dc, old);
  ReleaseDC(host, dc);
  EXPECT_EQ(r.right - r.left, extent.cx + 5);
  EXPECT_EQ(r.bottom - r.top, extent.cy + 5);
  // Painted: black shadow column at the right, the pattern inside.
  UpdateWindow(tip);
  dc = GetDC(tip);
  EXPECT_EQ(GetPixel(dc, r.right - r.left - 1, 5), RGB(0, 0, 0));
  COLORREF face = GetPixel(dc, 1, 1);
  // The pattern brush mixes two colours, so either may fall on this pixel.
  EXPECT_TRUE(face == RGB(255, 255, 225) || face == RGB(236, 232, 190)) << std::hex << face;
  ReleaseDC(tip, dc);
  DestroyWindow(tip);

  PopupInfo other;
  HWND unclamped = QVUI_CreatePopupWindow(host, nullptr, "Tip", -10, 100, 0, &other);
  GetWindowRect(unclamped, &r);
  EXPECT_EQ(r.left, -10);
  DestroyWindow(unclamped);

  // No clamp flag is given here, yet the tip ends exactly at the right and bottom edges: centring
  // keeps it on the screen by itself.
  HWND centred = QVUI_CreatePopupWindow(host, nullptr, "Tip", 1020, 760, QVUI_POPUP_CENTER_X, &other);
  GetWindowRect(centred, &r);
  EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN)) << "moved back left onto the screen";
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
  HWND handle = centred;
  uint16_t timer = 0;
  QVUI_DestroyPopup(host, &handle, &timer);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(IsWindow(centred));
}

TEST_F(Progress, TipClosesItselfAfterTheQuickHelpDuration) {
  // The fake clock is in place before the tip is made, so the tip's timer is measured by it and
  // the test need not wait in real time.
  env_.SetFakeClock(5'000'000);
  ASSERT_EQ(qvui::Repaint().quickHelpDelay, 1000) << "the shipped settings";
  // Must live as long as the tip: its timer field is set to 0 when the tip closes.
  PopupInfo info;
  HWND tip = QVUI_CreatePopupWindow(host, nullptr, "Closes", 100, 100, 0, &info);
  ASSERT_NE(tip, nullptr);
  EXPECT_NE(info.timer, 0);
  // One millisecond before the end the tip is still there, and the next one closes it, which pins
  // the duration exactly.
  qvtest::AdvanceClock(qvui::Repaint().quickHelpDuration - 1);
  EXPECT_TRUE(IsWindow(tip));
  qvtest::AdvanceClock(1);
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(info.timer, 0);
}

TEST_F(Progress, WithTipsSwitchedOffATipStaysUntilItsOwnerClosesIt) {
  qvtest::TempDir dir;
  dir.Write("quorvane.ini", "[RepaintInfoSection]\r\nQuickHelpDelay=0\r\n");
  qvp::SetProgramDir(dir.path());
  // Settings are read when the library starts, so the new ini file counts only after a stop and a
  // start.
  qvui::StopLibrary();
  ASSERT_TRUE(qvui::StartLibrary(qvui::LibraryModule()));
  EXPECT_EQ(qvui::Repaint().quickHelpDelay, 0);
  env_.SetFakeClock(5'000'000);
  PopupInfo info;
  HWND tip = QVUI_CreatePopupWindow(host, nullptr, "Stays", 100, 100, 0, &info);
  // A delay of 0 means no closing timer is made at all, so even a minute on the clock changes
  // nothing.
  EXPECT_EQ(info.timer, 0);
  qvtest::AdvanceClock(60'000);
  EXPECT_TRUE(IsWindow(tip));
  // The owner's pending-tip timer goes with it.
  QVUI_SetTimerEx(host, QVUI_TIMER_PENDING_TIP, 500, nullptr);
  // The pending timer's id is passed by address; closing the popup stops that timer on the host
  // and sets the id to 0.
  uint16_t pending = QVUI_TIMER_PENDING_TIP;
  QVUI_DestroyPopup(host, &tip, &pending);
  EXPECT_EQ(tip, nullptr);
  EXPECT_EQ(pending, 0);
  EXPECT_FALSE(KillTimer(host, QVUI_TIMER_PENDING_TIP)) << "already stopped";

  // Goes back to the usual folder and restarts the library, because other tests expect the shipped
  // delay of 1000.
  qvp::SetProgramDir("");
  qvui::StopLibrary();
  ASSERT_TRUE(qvui::StartLibrary(qvui::LibraryModule()));
}

}  // namespace
}  // namespace progress_test
