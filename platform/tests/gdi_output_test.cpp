// What leaves GDI: PNG files of bitmaps and window surfaces, and printed PDF pages.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "gdi_bridge.h"
#include "qvwin/env.h"
#include "qvwin/error.h"
#include "qvwin/gdi.h"
#include "qvwin/qvfault.h"
#include "test_support.h"

namespace {

// Width and height from the header of a PNG file, or {0, 0} when it is not one.
SIZE PngSize(const std::string& bytes) {
  static const char sig[] = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 24 || bytes.compare(0, 8, sig, 8) != 0 || bytes.compare(12, 4, "IHDR") != 0) return SIZE{0, 0};
  auto be = [&](size_t at) {
    return LONG((uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) | (uint8_t(bytes[at + 2]) << 8) |
                uint8_t(bytes[at + 3]));
  };
  return SIZE{be(16), be(20)};
}

TEST(GdiOutput, BitmapSavedAsPng) {
  qvp::InstalledEnv env;
  qvtest::TempDir dir;
  HBITMAP bm = CreateCompatibleBitmap(nullptr, 7, 5);
  ASSERT_TRUE(qvp::SaveBitmapPng(bm, (dir / "chart.png").c_str()));
  SIZE s = PngSize(qvtest::ReadAll(dir / "chart.png"));
  EXPECT_EQ(s.cx, 7);
  EXPECT_EQ(s.cy, 5);

  // A failed rename leaves neither the file nor its temporary.
  env.SetFaultHook([](qvp::FaultPoint p, std::string_view) { return p == qvp::FaultPoint::Rename ? ENOSPC : 0; });
  EXPECT_FALSE(qvp::SaveBitmapPng(bm, (dir / "full.png").c_str()));
  env.SetFaultHook(nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  DeleteObject(bm);
}

TEST(GdiOutput, WindowSurfacesThroughTheBridge) {
  qvtest::TempDir dir;
  size_t base = qvp::GdiObjectCount();
  HWND top = reinterpret_cast<HWND>(uintptr_t(0x4242));
  qvp::GdiResizeSurface(top, 20, 10);
  // A child at (5, 2) whose visible part is 10 x 6.
  HDC dc = qvp::GdiCreateWindowDC(top, POINT{5, 2}, RECT{5, 2, 15, 8});
  ASSERT_NE(dc, nullptr);
  RECT all{0, 0, 100, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(dc, 0, 0), 0u);
  EXPECT_EQ(GetPixel(dc, 10, 0), CLR_INVALID);  // clipped away
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(box.bottom, 6);
  qvp::GdiReleaseWindowDC(dc);

  // Growing keeps what was drawn; the whole-window DC sees it at its place.
  qvp::GdiResizeSurface(top, 30, 12);
  HDC whole = qvp::GdiCreateWindowDC(top, POINT{0, 0}, RECT{0, 0, 30, 12});
  EXPECT_EQ(GetPixel(whole, 5, 2), 0u);
  EXPECT_EQ(GetPixel(whole, 4, 2), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(whole, 29, 11), RGB(255, 255, 255));
  EXPECT_TRUE(qvp::SaveDcPng(whole, (dir / "dc.png").c_str()));
  qvp::GdiReleaseWindowDC(whole);
  ASSERT_TRUE(qvp::GdiSaveSurfacePng(top, (dir / "window.png").c_str()));
  SIZE s = PngSize(qvtest::ReadAll(dir / "window.png"));
  EXPECT_EQ(s.cx, 30);
  EXPECT_EQ(s.cy, 12);
  qvp::GdiDropSurface(top);
  EXPECT_FALSE(qvp::GdiSaveSurfacePng(top, (dir / "gone.png").c_str()));
  EXPECT_EQ(qvp::GdiObjectCount(), base);
}

TEST(GdiOutput, AWindowGetsItsPixelsOnlyWhenDrawnOnOrShown) {
  qvtest::TempDir dir;
  const size_t base = qvp::GdiSurfaceBytes();
  HWND drawn = reinterpret_cast<HWND>(uintptr_t(0x4343)), shown = reinterpret_cast<HWND>(uintptr_t(0x4344));
  qvp::GdiResizeSurface(drawn, 400, 300);
  qvp::GdiResizeSurface(drawn, 200, 100);
  qvp::GdiResizeSurface(shown, 64, 32);
  EXPECT_EQ(qvp::GdiSurfaceBytes(), base);
  // Resizing still counts as a change of what the window shows.
  EXPECT_NE(qvp::GdiSurfaceSerial(drawn), 0u);

  // A DC that can draw nothing (a hidden window's, to measure text) makes none either.
  HDC hidden = qvp::GdiCreateWindowDC(drawn, POINT{0, 0}, RECT{0, 0, 0, 0});
  ASSERT_NE(hidden, nullptr);
  SIZE text{};
  EXPECT_TRUE(GetTextExtentPoint32A(hidden, "Wide", 4, &text));
  EXPECT_GT(text.cx, 0);
  RECT all{0, 0, 200, 100};
  FillRect(hidden, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  qvp::GdiReleaseWindowDC(hidden);
  EXPECT_EQ(qvp::GdiSurfaceBytes(), base);

  // The first DC that can draw makes the surface at the last size, white.
  HDC dc = qvp::GdiCreateWindowDC(drawn, POINT{0, 0}, RECT{0, 0, 200, 100});
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetPixel(dc, 199, 99), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 200, 99), CLR_INVALID);
  qvp::GdiReleaseWindowDC(dc);
  EXPECT_GE(qvp::GdiSurfaceBytes(), base + 200u * 100u * 4u);

  // Showing or saving a window nobody drew on gives its white pixels at its size.
  int seen[2] = {0, 0};
  EXPECT_TRUE(qvp::GdiWithSurface(
      shown, [](void*, int w, int h, void* ctx) { static_cast<int*>(ctx)[0] = w, static_cast<int*>(ctx)[1] = h; },
      seen));
  EXPECT_EQ(seen[0], 64);
  EXPECT_EQ(seen[1], 32);
  ASSERT_TRUE(qvp::GdiSaveSurfacePng(shown, (dir / "shown.png").c_str()));
  EXPECT_EQ(PngSize(qvtest::ReadAll(dir / "shown.png")).cx, 64);
  qvp::GdiDropSurface(drawn);
  qvp::GdiDropSurface(shown);
  EXPECT_EQ(qvp::GdiSurfaceBytes(), base);
  // A window that never had a size has nothing to show.
  EXPECT_FALSE(qvp::GdiSaveSurfacePng(reinterpret_cast<HWND>(uintptr_t(0x4345)), (dir / "none.png").c_str()));
}

int MulDivForTest(int a, int b, int c) { return (a * b + c / 2) / c; }

int aborts = 0;
BOOL CALLBACK Cancel(HDC, int) {
  ++aborts;
  return FALSE;
}

TEST(GdiOutput, PrintingWritesPdfPages) {
  qvtest::TempDir dir;
  qvp::SetPrinterOutput(dir / "report.pdf");
  HDC dc = CreateDCA("WINSPOOL", "Office Printer", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
  RECT r{0, 0, 300, 300};
  EXPECT_EQ(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);  // no page yet
  DOCINFOA doc{sizeof(DOCINFOA), "Weekly report", nullptr, nullptr, 0};
  EXPECT_GT(StartDocA(dc, &doc), 0);
  for (int page = 0; page < 2; ++page) {
    EXPECT_GT(StartPage(dc), 0);
    HFONT f = CreateFontA(-MulDivForTest(10, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0,
                          0, 0, "Courier New");
    HGDIOBJ old = SelectObject(dc, f);
    EXPECT_TRUE(TextOutA(dc, 300, 300, "Page", 4));
    EXPECT_EQ(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))), 1);
    SelectObject(dc, old);
    DeleteObject(f);
    EXPECT_GT(EndPage(dc), 0);
  }
  EXPECT_GT(EndDoc(dc), 0);
  std::string pdf = qvtest::ReadAll(dir / "report.pdf");
  EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  EXPECT_NE(pdf.find("/Count 2"), std::string::npos);

  // An abort procedure that says no cancels the job and removes its output.
  qvp::SetPrinterOutput(dir / "cancelled.pdf");
  aborts = 0;
  SetAbortProc(dc, Cancel);
  EXPECT_GT(StartDocA(dc, &doc), 0);
  StartPage(dc);
  EXPECT_EQ(EndPage(dc), SP_APPABORT);
  EXPECT_EQ(aborts, 1);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  EXPECT_FALSE(std::filesystem::exists(dir / "cancelled.pdf"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // Without an output file there is no printer to print on.
  qvp::SetPrinterOutput("");
  EXPECT_EQ(StartDocA(dc, &doc), SP_ERROR);
  DeleteDC(dc);
}

}  // namespace
