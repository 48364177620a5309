/*
 * Tests the library's dialog helpers through real windows, files and processes. The drawing tests
 * render into memory bitmaps and compare pixels with a picture they draw themselves. The file
 * dialog is answered by a script that also records what it was asked. The launching tests run a
 * small shell script in place of a browser, wait for the file it writes and read its arguments
 * from there. Program directory, PATH and QV_XDG_ROOT belong to the whole process, so the fixtures
 * and tests that change them also put them back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qvshell/bitmap_cache.h"
#include "qvshell/browsers.h"
#include "qvshell/dialog_ui.h"
#include "qvwin/commdlg.h"
#include "qvwin/controls.h"
#include "qvwin/gdi.h"
#include "qvwin/icon.h"
#include "qvwin/message.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/styles.h"
#include "qvwin/testapi.h"
#include "qvwin/winhelp.h"
#include "test_support.h"

namespace {

// ---- Owner-drawn combo entries ----

// The icon index each entry's dialog answers, and the entries asked about.
std::map<int, int> g_iconOfItem;
// Filled by the dialog procedure; a test clears it just before the drawing it wants to observe.
std::vector<int> g_asked;
// Must be set before the dialog's combo is created, because the combo asks for its item height
// during creation and the answer uses this font.
HFONT g_font = nullptr;

// Plays the dialog's part for an owner-drawn combo. Drawing an entry makes the library send
// QVUI_COMBO_ICON_QUERY back to this window, which records the item and writes the icon's index
// through the pointer in the query.
LRESULT CALLBACK ComboDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case QVUI_COMBO_ICON_QUERY: {
      auto* q = reinterpret_cast<ComboIconQuery*>(l);
      g_asked.push_back(q->item);
      *q->icon = g_iconOfItem[q->item];
      return 0;
    }
    case WM_MEASUREITEM:
      // Looks the combo up by its id, since this message arrives before CreateWindowExA has
      // returned the handle to the fixture.
      QVUI_MeasureCustomComboBox(GetDlgItem(h, static_cast<int>(w)), 0, reinterpret_cast<MEASUREITEMSTRUCT*>(l), g_font);
      return TRUE;
    case WM_DRAWITEM:
      QVUI_DrawCustomComboBox(h, static_cast<int>(w), reinterpret_cast<const DRAWITEMSTRUCT*>(l), g_font);
      return TRUE;
  }
  return DefWindowProcA(h, m, w, l);
}

// A memory DC of w x h filled with one colour.
struct Canvas {
  // The bitmap is made to match the screen, not the new memory DC: such a DC starts with a
  // monochrome bitmap, and a match for it would have no colours. The DC and the bitmap belong to
  // this object, so it must not be copied.
  Canvas(int w, int h, COLORREF fill) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
    RECT r{0, 0, w, h};
    HBRUSH b = CreateSolidBrush(fill);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    // The former bitmap goes back first, because a selected bitmap cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

// Fills the canvas around an entry, so that a pixel of another colour there shows drawing beyond
// the entry's edges.
constexpr COLORREF kOutside = RGB(1, 2, 3);

// Sets up a dialog with an owner-drawn combo of two entries. Most checks skip the window's own
// painting and call the drawing function on a canvas through Draw, which makes every pixel of the
// entry predictable.
class ComboDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ComboDialogProc;
    wc.lpszClassName = "QvComboDialog";
    RegisterClassA(&wc);
    g_iconOfItem.clear();
    g_asked.clear();
    g_font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    dialog = CreateWindowExA(0, "QvComboDialog", "Dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                             nullptr, nullptr, nullptr);
    combo = CreateWindowExA(0, "COMBOBOX", "",
                            WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 10, 10, 250,
                            200, dialog, reinterpret_cast<HMENU>(9933), nullptr, nullptr);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Weekly summary"));
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Daily hits"));
  }
  void TearDown() override {
    // The dialog goes before the font that its entries are drawn with.
    DestroyWindow(dialog);
    DeleteObject(g_font);
  }

  // Draws entry `item` into a 200 x 40 area at (10, 5) of a canvas filled with kOutside.
  void Draw(Canvas& c, int item, UINT state) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = 9933;
    dis.itemID = static_cast<UINT>(item);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hwndItem = combo;
    dis.hDC = c.dc;
    // An origin other than (0, 0) shows whether the drawing keeps to the entry's rectangle.
    dis.rcItem = {10, 5, 210, 45};
    QVUI_DrawCustomComboBox(dialog, 9933, &dis, g_font);
  }

  HWND dialog = nullptr, combo = nullptr;
};

// Pixels of `colour` in the rectangle of the canvas.
int CountColour(HDC dc, RECT r, COLORREF colour) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) n += GetPixel(dc, x, y) == colour;
  }
  return n;
}

// Squared distance between two colours; the root is not needed, since the results are only
// compared with each other.
int Distance(COLORREF a, COLORREF b) {
  auto d = [](int x, int y) { return (x - y) * (x - y); };
  return d(GetRValue(a), GetRValue(b)) + d(GetGValue(a), GetGValue(b)) + d(GetBValue(a), GetBValue(b));
}

// Pixels of the rectangle nearer to `colour` than to `other`.
int CountNearer(HDC dc, RECT r, COLORREF colour, COLORREF other) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const COLORREF p = GetPixel(dc, x, y);
      n += Distance(p, colour) < Distance(p, other);
    }
  }
  return n;
}

TEST_F(ComboDrawing, EntryShowsTheIconTheDialogNamesTextAndSelectionColours) {
  g_iconOfItem[0] = QVUI_COMBO_ICON_HTML;
  g_iconOfItem[1] = QVUI_COMBO_ICON_COMMA;
  struct Case {
    int item;
    UINT state;
    int background, text;
  } cases[] = {
      {0, 0, COLOR_BTNFACE, COLOR_WINDOWTEXT},
      {1, ODS_SELECTED, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // Cleared for each case, so the check below proves exactly one query per drawing, and for the
    // right item.
    g_asked.clear();
    Canvas canvas(220, 50, kOutside);
    Draw(canvas, c.item, c.state);
    EXPECT_EQ(g_asked, std::vector<int>{c.item});
    const COLORREF background = GetSysColor(c.background);
    // The entry covers x from 10 to 209 and y from 5 to 44, so this is its last pixel.
    EXPECT_EQ(GetPixel(canvas.dc, 209, 44), background);
    EXPECT_EQ(GetPixel(canvas.dc, 10, 5), background) << "no focus rectangle without focus";
    EXPECT_EQ(CountColour(canvas.dc, {0, 0, 220, 5}, kOutside), 220 * 5) << "nothing drawn outside the entry";
    EXPECT_EQ(GetPixel(canvas.dc, 5, 20), kOutside);

    // The icon at (2, 2) of the entry, as the icon draws itself on that background.
    Canvas expected(32, 32, background);
    // Sizes of 0 without DI_DEFAULTSIZE draw the icon in its own size. In the canvas it starts at
    // (12, 7), the entry's corner plus (2, 2).
    DrawIconEx(expected.dc, 0, 0, QVUI_GetComboIcon(g_iconOfItem[c.item]), 0, 0, 0, nullptr, DI_NORMAL);
    int differing = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) differing += GetPixel(canvas.dc, 12 + x, 7 + y) != GetPixel(expected.dc, x, y);
    }
    EXPECT_EQ(differing, 0);
    // The text from x = 36, within the entry's height, in the state's text colour.
    // (Text is smoothed, so its pixels count by which colour they are nearer.)
    EXPECT_GT(CountNearer(canvas.dc, {46, 5, 210, 45}, GetSysColor(c.text), background), 40);
    // The text area is 210 - 46 = 164 pixels wide. The top 9 and the bottom 9 of its 40 rows must
    // be pure background, which leaves the text the 22 rows in the middle.
    EXPECT_EQ(CountColour(canvas.dc, {46, 5, 210, 14}, background), 164 * 9) << "centred vertically";
    EXPECT_EQ(CountColour(canvas.dc, {46, 36, 210, 45}, background), 164 * 9);
  }
  // The two icons differ, so the comparison above shows which icon was drawn.
  Canvas a(32, 32, 0), b(32, 32, 0);
  DrawIconEx(a.dc, 0, 0, QVUI_GetComboIcon(QVUI_COMBO_ICON_HTML), 0, 0, 0, nullptr, DI_NORMAL);
  DrawIconEx(b.dc, 0, 0, QVUI_GetComboIcon(QVUI_COMBO_ICON_COMMA), 0, 0, 0, nullptr, DI_NORMAL);
  EXPECT_NE(CountColour(a.dc, {0, 0, 32, 32}, 0), CountColour(b.dc, {0, 0, 32, 32}, 0));
}

TEST_F(ComboDrawing, FocusRectangleAndEmptyList) {
  Canvas focused(220, 50, kOutside);
  Draw(focused, 0, ODS_SELECTED | ODS_FOCUS);
  EXPECT_NE(GetPixel(focused.dc, 10, 5), GetSysColor(COLOR_HIGHLIGHT)) << "dotted frame on the entry's corner";

  // Item -1: the background only, and the dialog is not asked for an icon.
  g_asked.clear();
  Canvas empty(220, 50, kOutside);
  // As an unsigned itemID, -1 is the value that stands for no entry. The whole 200 x 40 area must
  // have the highlight colour, so the focus frame is left out too, although ODS_FOCUS is set.
  Draw(empty, -1, ODS_SELECTED | ODS_FOCUS);
  EXPECT_TRUE(g_asked.empty());
  EXPECT_EQ(CountColour(empty.dc, {10, 5, 210, 45}, GetSysColor(COLOR_HIGHLIGHT)), 200 * 40);
}

TEST(ComboIcons, TableHoldsOneIconPerFormatAndNothingBeyond) {
  for (int i = 0; i < QVUI_COMBO_ICON_COUNT; ++i) {
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(QVUI_GetComboIcon(i), &info)) << i;
    BITMAP bm{};
    GetObjectA(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32) << i;
    // GetIconInfo creates both bitmaps for its caller, who has to delete them; the icon itself
    // stays with the library.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  // An index just outside either end of the table answers null instead of an icon.
  EXPECT_EQ(QVUI_GetComboIcon(-1), nullptr);
  EXPECT_EQ(QVUI_GetComboIcon(QVUI_COMBO_ICON_COUNT), nullptr);
}

TEST_F(ComboDrawing, MeasureTakesTheFontHeightButAtLeast36) {
  // A negative height asks for a character height of 48, so the item must be at least that tall;
  // the 12-pixel font falls under the minimum and gets 36.
  HFONT big = CreateFontA(-48, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  struct Case {
    HFONT font;
    bool atLeast36;
  } cases[] = {{g_font, true}, {big, false}};
  for (const Case& c : cases) {
    MEASUREITEMSTRUCT mis{ODT_COMBOBOX, 9933, 0, 0, 0, 0};
    QVUI_MeasureCustomComboBox(combo, 0, &mis, c.font);
    EXPECT_EQ(mis.itemWidth, 1024u);
    if (c.atLeast36) {
      EXPECT_EQ(mis.itemHeight, 36u);
    } else {
      EXPECT_GE(mis.itemHeight, 48u);
    }
  }
  DeleteObject(big);
}

TEST_F(ComboDrawing, OwnerDrawnComboInAWindowDrawsThroughItsDialog) {
  g_iconOfItem[0] = QVUI_COMBO_ICON_WORD;
  g_iconOfItem[1] = QVUI_COMBO_ICON_SPREADSHEET;
  EXPECT_EQ(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0), 36) << "measured at creation";
  SendMessageA(combo, CB_SETCURSEL, 1, 0);
  // Forgets the queries made so far, so the ones checked below come from painting the dialog into
  // the picture.
  g_asked.clear();
  qvtest::TempDir dir;
  const std::string png = dir / "combo.png";
  ASSERT_TRUE(qvtest::SavePng(dialog, png.c_str()));
  EXPECT_FALSE(qvtest::ReadAll(png).empty());
  ASSERT_FALSE(g_asked.empty());
  // The closed combo shows the selected entry, so that is the last one asked about.
  EXPECT_EQ(g_asked.back(), 1);
}

// ---- Dialog pictures ----

TEST(DialogPictures, NumbersMapToTheLibrarysPicturesOfTheirSizes) {
  // Pairs each picture number with its resource and its size in pixels; the sizes show that the
  // resource really is the expected picture.
  struct Case {
    int number;
    WORD resource;
    int width, height;
  } cases[] = {
      {1, 1169, 144, 40},  {2, 1153, 150, 205},  {3, 1154, 150, 118},  {4, 1152, 150, 191},  {5, 1162, 150, 227},
      {6, 1157, 150, 191}, {7, 1160, 222, 380},  {8, 1163, 150, 227},  {9, 1156, 150, 191},  {10, 1159, 150, 191},
      {11, 1167, 148, 250}, {12, 1166, 126, 480}, {13, 1150, 150, 191}, {14, 1168, 193, 235}, {15, 1165, 100, 43},
      {16, 1161, 150, 227}, {17, 1164, 150, 191}, {18, 1151, 150, 191}, {19, 1155, 148, 249}, {20, 1158, 150, 191},
      {21, 1170, 238, 361},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(QVUI_GetBitmapResource(c.number), c.resource) << c.number;
    HBITMAP bitmap = qvui::LoadBitmapResource(QVUI_GetBitmapInstance(), c.resource);
    ASSERT_NE(bitmap, nullptr) << c.number;
    BITMAP bm{};
    GetObjectA(bitmap, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, c.width) << c.number;
    EXPECT_EQ(bm.bmHeight, c.height) << c.number;
    DeleteObject(bitmap);
  }
  // Numbers outside 1 to 21 give resource 0.
  for (int other : {0, 22, -1}) EXPECT_EQ(QVUI_GetBitmapResource(other), 0) << other;
}

// A top-level window with picture controls (statics) of 75 x 95, half the size of picture 13.
class FancyBitmap : public ::testing::Test {
 protected:
  void SetUp() override {
    host = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
    // The test's own copy of the picture, used to draw what a control should show.
    picture = qvui::LoadBitmapResource(QVUI_GetBitmapInstance(), QVUI_GetBitmapResource(13));
  }
  void TearDown() override {
    DestroyWindow(host);
    DeleteObject(picture);
  }
  // Places the controls ten to a row in steps of 78 x 98, a little more than their size, so they
  // do not cover each other: number 20 lands at (0, 196).
  HWND Control(int i) {
    return CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, (i % 10) * 78, (i / 10) * 98, 75, 95, host,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(1100 + i)), nullptr, nullptr);
  }
  // Whether the control shows picture 13 stretched over it (sampled at a few points).
  bool ShowsPicture(HWND control) {
    // Pending paints of the parent and then of the control must be finished before pixels are read
    // from the screen.
    UpdateWindow(host);
    UpdateWindow(control);
    Canvas expected(75, 95, 0);
    HDC memory = CreateCompatibleDC(expected.dc);
    HGDIOBJ old = SelectObject(memory, picture);
    // The picture is shrunk by leaving out rows and columns, without mixing colours, so the
    // samples can be compared exactly.
    SetStretchBltMode(expected.dc, COLORONCOLOR);
    StretchBlt(expected.dc, 0, 0, 75, 95, memory, 0, 0, 150, 191, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    HDC dc = GetDC(control);
    bool same = true;
    for (POINT p : {POINT{2, 2}, POINT{37, 20}, POINT{70, 90}, POINT{40, 80}}) {
      same = same && GetPixel(dc, p.x, p.y) == GetPixel(expected.dc, p.x, p.y);
    }
    ReleaseDC(control, dc);
    return same;
  }
  HWND host = nullptr;
  HBITMAP picture = nullptr;
};

TEST_F(FancyBitmap, PictureIsStretchedOverTheControlUntilUnsubclassed) {
  ASSERT_NE(picture, nullptr);
  HWND control = Control(0);
  // Kept to show that unsubclassing puts back this very procedure.
  const auto own = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC));
  // Makes sure the control does not look like the picture beforehand, or the later check would
  // prove nothing.
  EXPECT_FALSE(ShowsPicture(control));
  ASSERT_TRUE(QVUI_SubclassFancyBitmap(control, QVUI_GetBitmapResource(13), QVUI_GetBitmapInstance()));
  EXPECT_EQ(QVUI_GetSubclassedWndProc(control), own);
  InvalidateRect(control, nullptr, TRUE);
  EXPECT_TRUE(ShowsPicture(control));
  // The control's own palette change is swallowed; others repaint it.
  EXPECT_EQ(SendMessageA(control, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(control), 0), 0);

  EXPECT_TRUE(QVUI_UnsubclassWindow(control));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(control, GWLP_WNDPROC)), own);
  EXPECT_EQ(QVUI_GetSubclassedWndProc(control), nullptr);
  // The slot is already empty after the first call, so a second one reports failure.
  EXPECT_FALSE(QVUI_UnsubclassWindow(control));
  InvalidateRect(control, nullptr, TRUE);
  EXPECT_FALSE(ShowsPicture(control));
}

// Subclassed controls share a table of 20 slots. The 21st control is refused and goes on painting
// as before, until the destruction of another control frees a slot without an unsubclass call.
TEST_F(FancyBitmap, TwentySlotsAndADestroyedControlGivesItsSlotBack) {
  std::vector<HWND> controls;
  for (int i = 0; i < 20; ++i) {
    controls.push_back(Control(i));
    ASSERT_TRUE(QVUI_SubclassFancyBitmap(controls.back(), QVUI_GetBitmapResource(13), QVUI_GetBitmapInstance())) << i;
  }
  HWND extra = Control(20);
  EXPECT_FALSE(QVUI_SubclassFancyBitmap(extra, QVUI_GetBitmapResource(13), QVUI_GetBitmapInstance()));
  InvalidateRect(extra, nullptr, TRUE);
  EXPECT_FALSE(ShowsPicture(extra)) << "paints as usual";
  EXPECT_TRUE(ShowsPicture(controls[19]));

  DestroyWindow(controls[3]);
  EXPECT_TRUE(QVUI_SubclassFancyBitmap(extra, QVUI_GetBitmapResource(13), QVUI_GetBitmapInstance()));
  InvalidateRect(extra, nullptr, TRUE);
  EXPECT_TRUE(ShowsPicture(extra));
  // Subclassing a control twice keeps one slot (and no loop through its own procedure).
  EXPECT_TRUE(QVUI_SubclassFancyBitmap(extra, QVUI_GetBitmapResource(13), QVUI_GetBitmapInstance()));
  EXPECT_TRUE(ShowsPicture(extra));
  // Empties the table for later tests; controls[3] is in the list although its window no longer
  // exists.
  for (HWND c : controls) QVUI_UnsubclassWindow(c);
  QVUI_UnsubclassWindow(extra);
}

// Leaves WM_PAINT entirely to the library and does not pass it on to the default procedure, which
// would paint a second time.
LRESULT CALLBACK PictureHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    QVUI_DisplayDlgBmp(h, QVUI_GetBitmapResource(13), QVUI_GetBitmapInstance());
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

TEST_F(FancyBitmap, DisplayDlgBmpPaintsThePictureOnItsWindowsPaint) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PictureHostProc;
  wc.lpszClassName = "QvPictureHost";
  RegisterClassA(&wc);
  HWND control = CreateWindowExA(0, "QvPictureHost", "", WS_CHILD | WS_VISIBLE, 0, 0, 75, 95, host, nullptr, nullptr,
                                 nullptr);
  InvalidateRect(control, nullptr, TRUE);
  EXPECT_TRUE(ShowsPicture(control));
  HPALETTE palette = nullptr;
  // Asks for the picture again after it has been painted; the palette comes back through the last
  // argument.
  EXPECT_NE(QVUI_GetBitmapHandleFromCache(nullptr, QVUI_GetBitmapResource(13), QVUI_GetBitmapInstance(), &palette),
            nullptr);
  EXPECT_NE(palette, nullptr) << "an 8-bit picture brings its palette";
  DestroyWindow(control);
}

}  // namespace

// ---- The modules' file dialog ----

class GetFilename : public ::testing::Test {
 protected:
  // Dialog scripts are not tied to a test object, so they are cleared before and after each test.
  void SetUp() override {
    qvtest::ClearFileDialogScripts();
    dir.Write("Reports/Weekly.htm", "<html>");
    dir.Write("Logs/access.log", "x");
  }
  void TearDown() override { qvtest::ClearFileDialogScripts(); }

  // Runs QVUI_GetFilename with `path`; the dialog sees `seen` and answers `answer`.
  BOOL Run(char* path, const char* defaultName, const char* filter, BOOL open, std::optional<std::string> answer) {
    // The script keeps a pointer to this fixture, which is why TearDown has to remove it. It
    // copies the answer; an empty one means that the user cancels.
    qvtest::OnFileDialog([this, answer](const qvtest::FileDialogRequest& r) {
      seen.push_back(r);
      return answer;
    });
    const std::string logs = dir / "Logs";
    return QVUI_GetFilename(nullptr, nullptr, path, logs.c_str(), defaultName, filter, "Log File Path...", open);
  }

  qvtest::TempDir dir;
  std::vector<qvtest::FileDialogRequest> seen;
};

TEST_F(GetFilename, StartsInTheFolderOfAnExistingFileElseWithTheDefaultNameInTheFolder) {
  char path[MAX_PATH];
  // The path differs from the file in letter case. The dialog must still be given the spelling on
  // disk, and the answer WEEKLY.htm must come back in that spelling too.
  std::snprintf(path, sizeof path, "%s", (dir / "REPORTS/weekly.HTM").c_str());
  EXPECT_TRUE(Run(path, "new.log", "Logs|*.log|", TRUE, "WEEKLY.htm"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].initialDir, dir / "Reports");
  EXPECT_EQ(seen[0].initialFile, dir / "Reports/Weekly.htm");
  EXPECT_FALSE(seen[0].save);
  EXPECT_EQ(seen[0].title, "Log File Path...");
  EXPECT_EQ(std::string(path), dir / "Reports/Weekly.htm") << "relative answers are taken in the starting folder";

  seen.clear();
  // This file does not exist, so its folder is ignored: the dialog starts in the given folder with
  // the default name. FALSE as the last-but-one argument asks for a save dialog.
  std::snprintf(path, sizeof path, "%s", (dir / "Reports/gone.htm").c_str());
  EXPECT_TRUE(Run(path, "new.log", "Logs|*.log|", FALSE, "new.log"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].initialDir, dir / "Logs");
  EXPECT_EQ(seen[0].initialFile, dir / "Logs/new.log");
  EXPECT_TRUE(seen[0].save);
  EXPECT_EQ(std::string(path), dir / "Logs/new.log");
}

TEST_F(GetFilename, FilterTextsOfEveryFormAndCancel) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const Pairs expected{{"Hyper Text Markup", "*.HTM"}, {"All Files", "*.*"}};
  // The literal ends with a zero and the language adds another, which gives the double zero that
  // closes such a list. The four forms must yield the same pairs, including the one without a
  // closing bar.
  const char zeros[] = "Hyper Text Markup\0*.HTM\0All Files\0*.*\0";
  for (const char* filter : {"Hyper Text Markup|*.HTM|All Files|*.*|", "Hyper Text Markup\1*.HTM\1All Files\1*.*\1\1",
                             "Hyper Text Markup|*.HTM|All Files|*.*", zeros}) {
    seen.clear();
    char path[MAX_PATH] = "unchanged";
    EXPECT_FALSE(Run(path, "", filter, FALSE, std::nullopt));
    EXPECT_STREQ(path, "unchanged") << "a cancel leaves the path";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].filters, expected);
  }
}

TEST_F(GetFilename, ADefaultNameTheDialogRefusesStartsAgainEmpty) {
  char path[MAX_PATH] = "";
  // A pattern such as *.log is no usable file name. The refused attempt does not reach the script,
  // so only the second one is recorded, without a folder or a name.
  EXPECT_TRUE(Run(path, "*.log", "Logs|*.log|", FALSE, dir / "Logs/chosen.log"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].initialFile, "");
  EXPECT_EQ(seen[0].initialDir, "");
  EXPECT_EQ(std::string(path), dir / "Logs/chosen.log");
}

// ---- Opening documents and starting programs ----

// Waits (bounded) for a file the started program writes; the bound only keeps a broken
// build from hanging.
bool AppearsInTime(const std::string& path) { return qvtest::WaitForFile(path); }

// A program folder with quorvane.ini and a browser script that writes its argument count and
// arguments, one per line, to args.txt beside itself.
class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script writes to a temporary name and renames it when done, so the waiting test cannot
    // read a half-written file. The blank in the script's own name checks that the path is not
    // split.
    script = dir.Write("bin/fake browser", "#!/bin/sh\nout=\"$(dirname \"$0\")/args.txt\"\n"
                                           "printf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    qvp::SetProgramDir(dir.path());
  }
  void TearDown() override { qvp::SetProgramDir(""); }
  // Deleting args.txt matters as much as the setting: a file from an earlier launch would end the
  // wait at once with old arguments.
  void SetBrowser(const std::string& path) {
    dir.Write("quorvane.ini", "[Browser]\r\nPath=" + path + "\r\n");
    std::filesystem::remove(dir / "bin/args.txt");
  }
  // Gives an empty text if the file does not appear in time, so the comparison fails instead of
  // the test hanging.
  std::string Arguments() { return AppearsInTime(dir / "bin/args.txt") ? qvtest::ReadAll(dir / "bin/args.txt") : ""; }

  qvtest::TempDir dir;
  std::string script;
};

TEST_F(Browser, DocumentGoesToTheConfiguredBrowserAsOneArgument) {
  // Quotes, blanks, $( ) and ; must arrive as plain characters in one argument, which shows that
  // no shell reads the address. The name with a leading dash gets ./ in front.
  struct Case {
    const char* address;
    const char* argument;
  } cases[] = {
      {"/reports/My Report \"Q1\" $(id);rm -rf x.htm", "/reports/My Report \"Q1\" $(id);rm -rf x.htm"},
      {"http://example.com/a b?x='1'&y=2", "http://example.com/a b?x='1'&y=2"},
      {"-report.htm", "./-report.htm"},  // not an option of the browser
  };
  for (const Case& c : cases) {
    SetBrowser(script);
    qvp::MessageBoxRecorder boxes;
    EXPECT_TRUE(QVUI_ShowHTMDocument(nullptr, c.address));
    // The first line is the number of arguments, so an address split at its blanks would show as
    // more than 1.
    EXPECT_EQ(Arguments(), std::string("1\n") + c.argument + "\n");
    EXPECT_EQ(boxes.count(), 0u);
  }
}

TEST_F(Browser, WithoutASettingTheDesktopOpenerOpensIt) {
  // A stand-in "xdg-open" first in PATH.
  std::filesystem::copy_file(script, dir / "bin/xdg-open");
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // The old folders stay behind the new one, because the script itself needs dirname and mv from
  // them.
  setenv("PATH", (dir / "bin:" + oldPath).c_str(), 1);
  SetBrowser("");
  EXPECT_TRUE(QVUI_ShowHTMDocument(nullptr, "/r/index.htm"));
  EXPECT_EQ(Arguments(), "1\n/r/index.htm\n");
  setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(Browser, ABrowserThatCannotStartShowsTheBox) {
  SetBrowser(dir / "bin/no-such-browser");  // used as it is, although it does not exist
  HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // Catches the message boxes opened from here to the end of the test, so that their number, text
  // and owner can be checked.
  qvp::MessageBoxRecorder boxes;
  EXPECT_FALSE(QVUI_ShowHTMDocument(owner, "/r/index.htm"));
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Unable to launch your browser.");
  EXPECT_EQ(boxes.last().caption, "Zovevevuv User Interface DLL");
  EXPECT_EQ(boxes.last().owner, owner);
  DestroyWindow(owner);
}

TEST_F(Browser, HelpPagesOpenInTheChosenBrowser) {
  const std::string page = dir.Write("HELP/english/PRODUCT/1032.html", "");
  SetBrowser(script);
  qvp::MessageBoxRecorder boxes;
  // The context number picks the page in the folder named like the help file: PRODUCT.HLP with
  // 1032 opens PRODUCT/1032.html. The help file itself is not created here.
  EXPECT_TRUE(WinHelpA(nullptr, (dir / "HELP/english/PRODUCT.HLP").c_str(), HELP_CONTEXT, 1032));
  EXPECT_EQ(Arguments(), "1\n" + page + "\n");
  EXPECT_EQ(boxes.count(), 0u);
}

TEST_F(Browser, StartProgramPassesItsArgumentWhole) {
  std::filesystem::remove(dir / "bin/args.txt");
  EXPECT_TRUE(QVUI_StartProgram(script.c_str(), "C:/log files/access \"1\".log"));
  EXPECT_EQ(Arguments(), "1\nC:/log files/access \"1\".log\n");
  std::filesystem::remove(dir / "bin/args.txt");
  // A null argument starts the program with no argument at all, not with an empty one, so the
  // count is 0.
  EXPECT_TRUE(QVUI_StartProgram(script.c_str(), nullptr));
  EXPECT_EQ(Arguments(), "0\n");
  // A program that does not exist is reported by the result.
  EXPECT_FALSE(QVUI_StartProgram((dir / "bin/missing").c_str(), "x"));
}

namespace {

TEST_F(Browser, DetectionFindsTheSettingElseTheDesktopOpener) {
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  char path[MAX_PATH], name[MAX_PATH];
  SetBrowser(dir / "bin/no-such-browser");  // the user's choice is taken as it is
  EXPECT_EQ(QVUI_DetectBrowser(nullptr, path, name), 1);
  EXPECT_EQ(std::string(path), dir / "bin/no-such-browser");
  EXPECT_EQ(std::string(name), "User-selected browser");

  SetBrowser("");
  std::filesystem::copy_file(script, dir / "bin/xdg-open");
  // The former folders can be left out here, since detection only searches for the opener and runs
  // nothing.
  setenv("PATH", (dir / "bin").c_str(), 1);
  EXPECT_EQ(QVUI_DetectBrowser(nullptr, path, nullptr), 1);
  EXPECT_EQ(std::string(path), dir / "bin/xdg-open");

  setenv("PATH", (dir / "empty").c_str(), 1);
  qvp::MessageBoxRecorder boxes;
  EXPECT_EQ(QVUI_DetectBrowser(nullptr, path, name), 0);
  // Restored before the next ASSERT, which would leave the test at once and let later tests run
  // with an empty search path.
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().text, "Unable to detect your browser.");
}

TEST_F(Browser, OpenUrlStartsTheChosenBrowserWithAnAddress) {
  SetBrowser(script);
  EXPECT_EQ(OpenURLInBrowser("\\r\\a b.htm"), 1);
  EXPECT_EQ(Arguments(), "1\nfile:///r/a b.htm\n");
  SetBrowser(script);
  EXPECT_EQ(OpenURLInBrowser("https://example.com/r/"), 1);
  EXPECT_EQ(Arguments(), "1\nhttps://example.com/r/\n");
  // The user's browser cannot start and the desktop offers none: no box, only the result.
  SetBrowser(dir / "bin/no-such-browser");
  const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (dir / "empty").c_str(), 1);
  // Keeps the browsers installed on the test machine out of the search, so the failure below does
  // not depend on where the test runs.
  setenv("QV_XDG_ROOT", (dir / "empty").c_str(), 1);
  qvp::MessageBoxRecorder boxes;
  EXPECT_EQ(OpenURLInBrowser("/r/index.htm"), 0);
  // The desktop's opener stands in when the user's browser fails.
  std::filesystem::copy_file(script, dir / "bin/xdg-open");
  // With an opener in PATH again, the call succeeds although the configured browser still cannot
  // start.
  setenv("PATH", (dir / "bin:" + oldPath).c_str(), 1);
  EXPECT_EQ(OpenURLInBrowser("/r/index.htm"), 1);
  EXPECT_EQ(Arguments(), "1\nfile:///r/index.htm\n");
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("QV_XDG_ROOT");
  EXPECT_EQ(boxes.count(), 0u);  // failures are told by the result only
  EXPECT_EQ(ActivateNetscape(), 0);
}

// A known scheme is recognised in upper case too and the address stays as typed. Other text is
// taken as a path: backslashes turn into slashes, and a relative path is completed with the
// current folder.
TEST(DocumentAddresses, UrlsStayAndEverythingElseIsALocalFile) {
  const std::string here = std::filesystem::current_path().generic_string();
  struct Case {
    const char* text;
    std::string address;
  } cases[] = {
      {"HTTP://EXAMPLE.COM/a", "HTTP://EXAMPLE.COM/a"},
      {"https://example.com/", "https://example.com/"},
      {"ftp://host/file.log", "ftp://host/file.log"},
      {"/r/a b.htm", "file:///r/a b.htm"},
      {"\\r\\a.htm", "file:///r/a.htm"},
      {"www.example.com", "file://" + here + "/www.example.com"},  // a bare host name is a file
  };
  for (const Case& c : cases) EXPECT_EQ(qvui::DocumentAddress(c.text), c.address) << c.text;
}

// Desktop entries under a test root: which are browsers, which is the default, what they run.
class InstalledBrowsers : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QV_XDG_ROOT", root.path().c_str(), 1); }
  void TearDown() override { unsetenv("QV_XDG_ROOT"); }
  // Writes the entry below a [Desktop Entry] header. A subfolder becomes part of the desktop id
  // with a dash, so vendor/chrome.desktop is known as vendor-chrome.desktop.
  void Entry(const std::string& id, const std::string& body) {
    root.Write("data/applications/" + id, "[Desktop Entry]\nType=Application\n" + body);
  }
  qvtest::TempDir root;
};

TEST_F(InstalledBrowsers, FindsBrowsersAndTheDefaultOne) {
  // The first entry counts as a browser by its category, the second by the http scheme it handles.
  // The editor has neither, the next one is hidden, and the last has its keys in another group.
  Entry("firefox.desktop", "Name=Firefox\nExec=/opt/firefox/firefox %u\nCategories=Network;WebBrowser;\n");
  Entry("vendor/chrome.desktop",
        "Name=Chrome\nExec=\"/opt/my chrome/chrome\" --new-window %U\nMimeType=text/html;x-scheme-handler/http;\n");
  Entry("editor.desktop", "Name=Editor\nExec=/usr/bin/editor %f\nCategories=Utility;\nMimeType=text/plain;\n");
  Entry("gone.desktop", "Name=Gone\nExec=/opt/gone\nCategories=WebBrowser;\nHidden=true\n");
  Entry("[other].desktop", "[Other Group]\nName=Other\nExec=/opt/other\nCategories=WebBrowser;\n");

  char path[MAX_PATH] = "", name[MAX_PATH] = "";
  ASSERT_EQ(DetectBrowser(path, name), 1);
  EXPECT_STREQ(path, "/opt/firefox/firefox");  // no default: the first by desktop id
  EXPECT_STREQ(name, "Firefox");

  // The default is the first id under [Default Applications]; the added association for the other
  // browser must not override it.
  root.Write("config/mimeapps.list", "[Added Associations]\nx-scheme-handler/http=firefox.desktop;\n"
                                     "[Default Applications]\nx-scheme-handler/http=vendor-chrome.desktop;firefox.desktop\n");
  ASSERT_EQ(DetectBrowser(path, name), 1);
  // The quotes around the command are removed, the blank in the path is kept, and the options
  // after it are not part of the path.
  EXPECT_STREQ(path, "/opt/my chrome/chrome");
  EXPECT_STREQ(name, "Default Browser");

  std::vector<std::string> ids;
  for (const auto& b : qvui::FindInstalledBrowsers()) ids.push_back(b.id + (b.isDefault ? "*" : ""));
  // The default browser is listed first, although its id sorts after the other one.
  EXPECT_EQ(ids, (std::vector<std::string>{"vendor-chrome.desktop*", "firefox.desktop"}));
}

TEST_F(InstalledBrowsers, NoneOffered) {
  Entry("editor.desktop", "Name=Editor\nExec=/usr/bin/editor %f\n");
  char path[MAX_PATH] = "x";
  // The name buffer may be null when only the path is wanted.
  EXPECT_EQ(DetectBrowser(path, nullptr), 0);
}

TEST_F(Browser, WebPagesTakeTheLowerCaseLanguage) {
  dir.Write("quorvane.ini", "[Language]\r\nProgram=GERMAN\r\n");
  char out[MAX_PATH] = "x";
  EXPECT_EQ(QVUI_GetWebPage(nullptr, 2, out), 1);
  // The language is set in capitals but goes into the address in lower case.
  EXPECT_NE(std::string(out).find("/german/"), std::string::npos) << out;
  EXPECT_EQ(std::string(out).find("%s"), std::string::npos) << out;
  // These links give an https address and the result 1; link 5 gives 0 and empties the buffer, so
  // no address from an earlier call is left in it.
  for (int link : {1, 3, 4, 6}) {
    EXPECT_EQ(QVUI_GetWebPage(nullptr, link, out), 1) << link;
    EXPECT_EQ(std::string(out).rfind("https://", 0), 0u) << link;
  }
  EXPECT_EQ(QVUI_GetWebPage(nullptr, 5, out), 0);
  EXPECT_STREQ(out, "");
}

}  // namespace
