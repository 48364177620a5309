// Bitmaps, icons and cursors loaded from a resource pack and files, and drawn through their masks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "qvwin/controls.h"
#include "qvwin/dialog.h"
#include "qvwin/error.h"
#include "qvwin/gdi.h"
#include "qvwin/icon.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"
#include "qvwin/system.h"
#include "qvwin/window.h"
#include "test_support.h"

namespace icon_test {
namespace {

// Loads bitmaps, icons and cursors by resource id and by file name, then judges them by reading
// single pixels, sizes, hot spots and error codes. The fixture copies a resource pack into a
// temporary program directory, loads it and notes how many icon and GDI objects exist; the tests
// load from it and draw on a shared canvas. After each test the counts must be back where they
// were, so a test has to free what it loads. Colours are COLORREFs with red in the low byte, which
// makes 0x00FFFF yellow.
constexpr COLORREF kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0;
constexpr COLORREF kYellow = 0x00FFFF;

// Holds the loaded pack, the object counts and a canvas made on demand. The counts cover the whole
// test body, so a handle that a test forgets shows up as a failure in TearDown.
class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::copy(std::string(QV_TEST_FIXTURES) + "/res/icons.rsl", dir_ / "res/icons.rsl",
                          std::filesystem::copy_options::recursive);
    // Has to come before LoadLibraryA, which gets a bare upper-case name and must find
    // res/icons.rsl below this directory.
    qvp::SetProgramDir(dir_.path());
    lib_ = LoadLibraryA("ICONS.RSL");
    ASSERT_NE(lib_, nullptr) << GetLastError();
    // Taken once the library is loaded, so whatever loading it creates is part of the baseline and
    // not reported as a leak.
    icons_ = qvp::IconObjectCount();
    gdi_ = qvp::GdiObjectCount();
  }
  void TearDown() override {
    // The canvas is made after the baseline, so it has to go before the counts are compared. The
    // bitmap is deselected first because a bitmap still selected into a DC should not be deleted.
    if (canvas_) {
      SelectObject(dc_, old_);
      DeleteObject(canvas_);
      DeleteDC(dc_);
    }
    EXPECT_EQ(qvp::IconObjectCount(), icons_) << "icons left behind";
    EXPECT_EQ(qvp::GdiObjectCount(), gdi_) << "GDI objects left behind";
    // Freed only after the comparison, as the baseline was also taken with the library loaded. The
    // check covers a SetUp that stopped early, since TearDown still runs then.
    if (lib_) FreeLibrary(lib_);
    qvp::SetProgramDir("");
  }

  // A 40 x 40 colour canvas filled with `fill`, for drawing icons on.
  HDC Canvas(COLORREF fill) {
    // Made on the first call and reused. Later calls return the same DC and only repaint it, so
    // every call wipes what was drawn before.
    if (!canvas_) {
      dc_ = CreateCompatibleDC(nullptr);
      canvas_ = CreateBitmap(40, 40, 1, 32, nullptr);
      old_ = SelectObject(dc_, canvas_);
    }
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, 40, 40};
    FillRect(dc_, &r, b);
    DeleteObject(b);
    return dc_;
  }

  // Reads through a temporary DC, so `bm` must not be selected into another one. Putting the old
  // bitmap back before DeleteDC leaves `bm` free for the caller to delete.
  static COLORREF PixelOf(HBITMAP bm, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return c;
  }

  qvtest::TempDir dir_;
  HMODULE lib_ = nullptr;
  size_t icons_ = 0, gdi_ = 0;
  HDC dc_ = nullptr;
  HBITMAP canvas_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(Images, BitmapsKeepTheirPixelsAndDepth) {
  HBITMAP pal = LoadBitmapA(lib_, MAKEINTRESOURCEA(10));
  HBITMAP mono = LoadBitmapA(lib_, MAKEINTRESOURCEA(11));
  ASSERT_TRUE(pal && mono) << GetLastError();
  BITMAP bm{};
  ASSERT_TRUE(GetObjectA(pal, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  ASSERT_TRUE(GetObjectA(mono, sizeof bm, &bm));
  EXPECT_EQ(bm.bmBitsPixel, 1) << "a 1-bit picture stays monochrome";

  // Coordinates count from the top left, whatever the storage order: (3, 1) is the right end of
  // the bottom row, which the file stores first.
  struct Case {
    HBITMAP bm;
    int x, y;
    COLORREF want;
  } cases[] = {
      {pal, 0, 0, kRed},  {pal, 1, 0, kGreen}, {pal, 2, 0, kBlue},  {pal, 3, 0, kWhite},  // the top row
      {pal, 0, 1, kWhite}, {pal, 3, 1, kRed},                                            // bottom-up storage
      {mono, 0, 0, kWhite}, {mono, 1, 0, kBlack}, {mono, 3, 1, kWhite}, {mono, 4, 1, kBlack},
  };
  for (const Case& c : cases) EXPECT_EQ(PixelOf(c.bm, c.x, c.y), c.want) << c.x << "," << c.y;

  // A DIB section keeps the resource's own rows and colour table.
  auto section = static_cast<HBITMAP>(LoadImageA(lib_, MAKEINTRESOURCEA(10), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(section, nullptr);
  DIBSECTION ds{};
  // GetObject fills a whole DIBSECTION only for a DIB section; for a plain bitmap it returns the
  // smaller size of BITMAP, so the returned size tells the two apart.
  ASSERT_EQ(GetObjectA(section, sizeof ds, &ds), int(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biBitCount, 8);
  const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  ASSERT_NE(bits, nullptr);
  // The first stored byte is the palette index of pixel (0, 1), which the table above expects to
  // be white.
  EXPECT_EQ(bits[0], 3) << "bottom row first, as stored";
  EXPECT_EQ(PixelOf(section, 2, 0), kBlue);

  // The same picture from its file; "\" and the case of the name do not matter.
  std::string file = dir_.path() + "\\RES\\icons.rsl\\Pictures\\PAL8.BMP";
  auto fromFile = static_cast<HBITMAP>(LoadImageA(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(fromFile, nullptr) << GetLastError();
  EXPECT_EQ(PixelOf(fromFile, 1, 0), kGreen);

  for (HBITMAP b : {pal, mono, section, fromFile}) EXPECT_TRUE(DeleteObject(b));
}

TEST_F(Images, MissingPicturesSetTheError) {
  std::string missing = dir_.path() + "/nothing.ico";
  std::string notIcon = dir_.path() + "/res/icons.rsl/pictures/pal8.bmp";
  // Each load is wrapped in a function so that it runs inside the loop, right after the error is
  // reset. Run while the table is built, the loads would overwrite each other's error code.
  struct Case {
    const char* what;
    std::function<HANDLE()> load;
    DWORD error;
  } cases[] = {
      {"unknown bitmap id", [&] { return HANDLE(LoadBitmapA(lib_, MAKEINTRESOURCEA(99))); },
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"icon id that only a cursor has", [&] { return HANDLE(LoadIconA(lib_, MAKEINTRESOURCEA(30))); },
       ERROR_RESOURCE_NAME_NOT_FOUND},
      {"missing file", [&] { return LoadImageA(nullptr, missing.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE); },
       ERROR_FILE_NOT_FOUND},
      {"a bitmap file read as an icon",
       [&] { return LoadImageA(nullptr, notIcon.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE); }, ERROR_INVALID_DATA},
      {"unknown system icon", [&] { return HANDLE(LoadIconA(nullptr, MAKEINTRESOURCEA(1))); },
       ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const Case& c : cases) {
    // Cleared so that a code left by the previous case cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(c.load(), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // A made-up handle must be refused, not followed as a pointer.
  EXPECT_FALSE(DestroyIcon(reinterpret_cast<HICON>(0x1234)));
}

TEST_F(Images, IconsPickTheirSizeAndDrawThroughTheMask) {
  // LoadIcon takes the 32-pixel image: blue with a clear 8 x 8 corner.
  HICON big = LoadIconA(lib_, MAKEINTRESOURCEA(20));
  ASSERT_NE(big, nullptr) << GetLastError();
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(big, &ii));
  EXPECT_TRUE(ii.fIcon);
  // An icon's hot spot is its centre: 32 / 2 = 16.
  EXPECT_EQ(ii.xHotspot, 16u);
  BITMAP bm{};
  GetObjectA(ii.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  GetObjectA(ii.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(PixelOf(ii.hbmMask, 0, 0), kWhite) << "mask set where the background shows";
  EXPECT_EQ(PixelOf(ii.hbmMask, 20, 20), kBlack);
  // GetIconInfo hands out new bitmaps that the caller owns; left alone, they would fail the GDI
  // count.
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);

  HDC dc = Canvas(kYellow);
  ASSERT_TRUE(DrawIcon(dc, 4, 4, big));
  // The icon starts at (4, 4), so canvas (6, 6) is icon pixel (2, 2), inside the clear 8 x 8
  // corner, and (20, 20) is icon pixel (16, 16).
  EXPECT_EQ(GetPixel(dc, 6, 6), kYellow) << "clear corner";
  EXPECT_EQ(GetPixel(dc, 20, 20), kBlue);
  EXPECT_EQ(GetPixel(dc, 2, 2), kYellow) << "outside the icon";

  // Asked at 16 pixels, the 16-pixel image: red with a clear left half.
  auto small = static_cast<HICON>(LoadImageA(lib_, MAKEINTRESOURCEA(20), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(small, nullptr);
  dc = Canvas(kYellow);
  // Width and height 0 without DI_DEFAULTSIZE mean the icon's own size.
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, small, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 3, 3), kYellow);
  EXPECT_EQ(GetPixel(dc, 12, 3), kRed);
  EXPECT_EQ(GetPixel(dc, 20, 3), kYellow) << "drawn at its own 16 pixels";
  // Stretched to 32, the clear half widens with it; a brush fills behind a flicker-free draw.
  HBRUSH white = CreateSolidBrush(kWhite);
  dc = Canvas(kYellow);
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, small, 32, 32, 0, white, DI_NORMAL));
  // At double size the clear half covers x 0 to 15: x = 14 shows the brush, x = 20 comes from
  // source column 10, and x = 35 lies past the 32 pixels.
  EXPECT_EQ(GetPixel(dc, 14, 14), kWhite);
  EXPECT_EQ(GetPixel(dc, 20, 14), kRed);
  EXPECT_EQ(GetPixel(dc, 35, 14), kYellow);
  DeleteObject(white);
  // The image alone is copied, clear pixels and all.
  dc = Canvas(kYellow);
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, small, 0, 0, 0, nullptr, DI_IMAGE));
  // Without the mask the colour image's own black in the clear area covers the yellow.
  EXPECT_EQ(GetPixel(dc, 3, 3), kBlack);

  // A 32-bit icon takes its mask from the alpha channel.
  auto alpha = static_cast<HICON>(LoadImageA(lib_, MAKEINTRESOURCEA(21), IMAGE_ICON, 0, 0, 0));
  ASSERT_NE(alpha, nullptr);
  dc = Canvas(kYellow);
  DrawIconEx(dc, 0, 0, alpha, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(GetPixel(dc, 1, 1), kGreen);
  EXPECT_EQ(GetPixel(dc, 6, 1), kYellow);

  HICON copy = CopyIcon(big);
  ASSERT_NE(copy, nullptr);
  for (HICON i : {big, small, alpha, copy}) EXPECT_TRUE(DestroyIcon(i));
  // The handle value is used after its destruction on purpose: drawing must report failure.
  EXPECT_FALSE(DrawIcon(dc, 0, 0, big)) << "a destroyed icon is gone";
}

TEST_F(Images, CursorsKeepTheirHotSpotAndAreRemembered) {
  // LoadCursor stretches the 8-pixel picture to the system size, hot spot with it.
  HCURSOR sized = LoadCursorA(lib_, MAKEINTRESOURCEA(30));
  ASSERT_NE(sized, nullptr) << GetLastError();
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(sized, &ii));
  EXPECT_FALSE(ii.fIcon);
  // Stretching from 8 to 32 pixels multiplies by 4, so the stored hot spot (3, 5) becomes (12,
  // 20).
  EXPECT_EQ(ii.xHotspot, 12u);
  EXPECT_EQ(ii.yHotspot, 20u);
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);
  EXPECT_TRUE(DestroyCursor(sized));
  // LoadImage with size 0 and no LR_DEFAULTSIZE keeps the stored 8 pixels, and so the unscaled hot
  // spot.
  auto cur = static_cast<HCURSOR>(LoadImageA(lib_, MAKEINTRESOURCEA(30), IMAGE_CURSOR, 0, 0, 0));
  ASSERT_NE(cur, nullptr);
  ASSERT_TRUE(GetIconInfo(cur, &ii));
  EXPECT_EQ(ii.xHotspot, 3u);
  EXPECT_EQ(ii.yHotspot, 5u);
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);

  HCURSOR before = SetCursor(cur);
  EXPECT_EQ(GetCursor(), cur);
  // Restores the earlier cursor, so `cur` is no longer the current one when it is destroyed below.
  EXPECT_EQ(SetCursor(before), cur);

  // An 8-pixel cursor drawn at its own size: black with a clear bottom-right quarter.
  HDC dc = Canvas(kWhite);
  DrawIconEx(dc, 0, 0, cur, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(GetPixel(dc, 1, 1), kBlack);
  EXPECT_EQ(GetPixel(dc, 6, 6), kWhite);
  EXPECT_TRUE(DestroyCursor(cur));
}

TEST_F(Images, SystemIconsAndCursorsAreSharedAndDrawn) {
  HICON err = LoadIconA(nullptr, IDI_ERROR);
  ASSERT_NE(err, nullptr);
  // IDI_HAND and IDI_ERROR name the same icon, and a shared load returns the same handle each
  // time.
  EXPECT_EQ(LoadIconA(nullptr, IDI_HAND), err);
  EXPECT_NE(LoadIconA(nullptr, IDI_WARNING), err);
  EXPECT_TRUE(DestroyIcon(err));
  HDC dc = Canvas(kWhite);
  ASSERT_TRUE(DrawIcon(dc, 0, 0, err)) << "a shared icon outlives DestroyIcon";
  COLORREF disc = GetPixel(dc, 16, 4);
  // Only a strong red without green is asked for, so the exact shade of the disc may change.
  EXPECT_GT(GetRValue(disc), 150);
  EXPECT_EQ(GetGValue(disc), 0);
  EXPECT_EQ(GetPixel(dc, 0, 0), kWhite) << "outside the disc";

  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_TRUE(arrow && wait);
  EXPECT_NE(arrow, wait);
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(wait, &ii));
  EXPECT_EQ(ii.xHotspot, 16u);
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);
  EXPECT_NE(LoadImageA(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, LR_SHARED), nullptr);
}

TEST_F(Images, IconsFromBitmapsRoundTrip) {
  // Colour icon: a green 4 x 4 image whose mask clears the left column.
  HBITMAP color = CreateBitmap(4, 4, 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(4, 4, 1, 1, nullptr);
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, color);
  RECT all{0, 0, 4, 4}, left{0, 0, 1, 4};
  HBRUSH green = CreateSolidBrush(kGreen);
  FillRect(mdc, &all, green);
  // Clear pixels must be black in the colour image: drawing keeps the background where the mask is
  // set and then XORs the colour in, and XOR with black changes nothing.
  FillRect(mdc, &left, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // Selecting the mask also releases `color` from the DC. A white mask pixel is a set bit and
  // means clear, so only the left column is white.
  SelectObject(mdc, mask);
  FillRect(mdc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  FillRect(mdc, &left, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(green);
  // FALSE makes it a cursor, so the hot spot (2, 1) is kept instead of being moved to the centre.
  ICONINFO in{FALSE, 2, 1, mask, color};
  HICON made = CreateIconIndirect(&in);
  ASSERT_NE(made, nullptr);
  // The new icon has its own copies, so both source bitmaps can go at once.
  DeleteObject(color);
  DeleteObject(mask);
  ICONINFO out{};
  ASSERT_TRUE(GetIconInfo(made, &out));
  EXPECT_FALSE(out.fIcon);
  EXPECT_EQ(out.xHotspot, 2u);
  EXPECT_EQ(out.yHotspot, 1u);
  EXPECT_EQ(PixelOf(out.hbmColor, 2, 2), kGreen);
  EXPECT_EQ(PixelOf(out.hbmMask, 0, 2), kWhite);
  DeleteObject(out.hbmMask);
  DeleteObject(out.hbmColor);
  HDC dc = Canvas(kBlue);
  DrawIconEx(dc, 0, 0, made, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(GetPixel(dc, 0, 0), kBlue);
  EXPECT_EQ(GetPixel(dc, 3, 3), kGreen);
  EXPECT_TRUE(DestroyIcon(made));

  // A monochrome icon: AND half over XOR half. AND 0 / XOR 1 is white; AND 1 / XOR 1 inverts.
  const uint8_t rows[8] = {0x00, 0, 0x80, 0, 0x80, 0, 0x80, 0};  // AND 0, 1 over XOR 1, 1; word-aligned rows
  // Four rows make an icon 1 wide and 2 high: rows 0 and 1 are the AND mask, rows 2 and 3 the XOR
  // mask. The null colour bitmap below is what marks this layout.
  HBITMAP both = CreateBitmap(1, 4, 1, 1, rows);
  ICONINFO mono{TRUE, 0, 0, both, nullptr};
  HICON m = CreateIconIndirect(&mono);
  DeleteObject(both);
  ASSERT_NE(m, nullptr);
  dc = Canvas(kBlue);
  DrawIconEx(dc, 0, 0, m, 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
  // AND 1 keeps the blue and XOR 1 flips it: 0xFF0000 ^ 0xFFFFFF = 0x00FFFF.
  EXPECT_EQ(GetPixel(dc, 0, 1), 0x00FFFF) << "blue inverted";
  EXPECT_TRUE(DestroyIcon(m));
}

TEST_F(Images, PictureControlsOfATemplateLoadTheirPictures) {
  HWND dlg = CreateDialogParamA(lib_, MAKEINTRESOURCEA(720), nullptr,
                                [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
  ASSERT_NE(dlg, nullptr) << GetLastError();
  // Just one control of the template may load an icon. Destroying the dialog has to release it, or
  // the count in TearDown fails.
  EXPECT_EQ(qvp::IconObjectCount(), icons_ + 1);
  auto size = [&](int id) {
    RECT r;
    GetClientRect(GetDlgItem(dlg, id), &r);
    return std::to_string(r.right) + "x" + std::to_string(r.bottom);
  };
  HWND icon = GetDlgItem(dlg, 721), bitmap = GetDlgItem(dlg, 722);
  EXPECT_NE(SendMessageA(icon, STM_GETICON, 0, 0), 0);
  EXPECT_EQ(size(721), "32x32") << "an icon static takes the icon's size";
  EXPECT_EQ(size(722), "4x2") << "a bitmap static takes the bitmap's size";
  // A picture that cannot be found leaves the control empty; the dialog is still created.
  EXPECT_EQ(SendMessageA(GetDlgItem(dlg, 723), STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << "no bitmap 99";

  // A picture handed back by STM_SETIMAGE belongs to the caller from then on.
  auto old = reinterpret_cast<HBITMAP>(SendMessageA(bitmap, STM_SETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(PixelOf(old, 1, 0), kGreen);
  // Destroyed while the test holds `old`: the dialog must not free a bitmap it has given back,
  // which the DeleteObject below proves.
  DestroyWindow(dlg);
  EXPECT_TRUE(DeleteObject(old));
}

TEST_F(Images, MalformedIconFilesAreRefused) {
  std::string good;
  {
    std::FILE* f = std::fopen((std::string(QV_TEST_FIXTURES) + "/res/icons.rsl/pictures/arrow.cur").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    good.assign(buf, std::fread(buf, 1, sizeof buf, f));
    std::fclose(f);
  }
  // Each case is written to a file and loaded from it.
  auto load = [&](const std::string& bytes, UINT type) {
    std::string path = dir_.path() + "/case.cur";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    SetLastError(0);
    return LoadImageA(nullptr, path.c_str(), type, 0, 0, LR_LOADFROMFILE);
  };
  // The untouched file must load first, so that the refusals below can be put down to the changed
  // bytes.
  HANDLE ok = load(good, IMAGE_CURSOR);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(DestroyCursor(static_cast<HCURSOR>(ok)));
  // Overwrites bytes of a copy from offset `at` on. It does not grow the string, so the patch must
  // fit inside `good`.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::string b = good;
    for (uint8_t v : bytes) b[at++] = char(v);
    return b;
  };
  // Offsets follow the file layout: a 6-byte header with the image count at 4, a 16-byte directory
  // entry at 6 with data size at +8 and data offset at +12, then the bitmap header at 6 + 16 = 22.
  // In that header width is at +4, height at +8 and depth at +14. The bytes F8 FF FF FF are the
  // width -8. The last case sets depth 32 with compression 3, then keeps 4 of the 12 mask bytes
  // after the 40-byte header.
  struct Case {
    const char* what;
    std::string bytes;
    UINT type;
  } cases[] = {
      {"empty", "", IMAGE_CURSOR},
      {"a cursor read as an icon", good, IMAGE_ICON},
      {"no images", with(4, {0, 0}), IMAGE_CURSOR},
      {"directory past the end", with(4, {200, 0}), IMAGE_CURSOR},
      {"image past the end", with(6 + 8, {0xFF, 0xFF, 0, 0}), IMAGE_CURSOR},
      {"image offset past the end", with(6 + 12, {0xFF, 0xFF, 0xFF, 0x7F}), IMAGE_CURSOR},
      {"header size too large", with(22, {0xFF, 0, 0, 0}), IMAGE_CURSOR},
      {"odd height", with(22 + 8, {15, 0, 0, 0}), IMAGE_CURSOR},
      {"height beyond the image data", with(22 + 8, {0x00, 0x10, 0, 0}), IMAGE_CURSOR},
      {"negative width", with(22 + 4, {0xF8, 0xFF, 0xFF, 0xFF}), IMAGE_CURSOR},
      {"unknown depth", with(22 + 14, {7, 0}), IMAGE_CURSOR},
      {"truncated after the header", good.substr(0, 22 + 40), IMAGE_CURSOR},
      {"bit fields cut short", with(22 + 14, {32, 0, 3, 0}).substr(0, 22 + 44), IMAGE_CURSOR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(load(c.bytes, c.type), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA)) << c.what;
  }
}

}  // namespace
}  // namespace icon_test
