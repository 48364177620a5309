// List-view helpers (where the platform has its common controls).
#include <gtest/gtest.h>

#include "qvshell/listview.h"

#if __has_include("qvwin/commctrl.h")

#include "qvwin/commctrl.h"
#include "qvwin/gdi.h"
#include "qvwin/window.h"

namespace {

class ReportList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list-view class must be registered before a window of it can be created.
    qvp::RegisterControlClasses();
    parent_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 500, 300, nullptr, nullptr, nullptr, nullptr);
    list_ = CreateWindowExA(0, "SysListView32", "", WS_CHILD | LVS_REPORT, 0, 0, 480, 280, parent_, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(list_, nullptr);
  }
  // Destroying the parent takes the child list with it.
  void TearDown() override { DestroyWindow(parent_); }
  std::string Column(int i, int* width) const {
    char title[64] = "";
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = title;
    col.cchTextMax = sizeof title;
    EXPECT_TRUE(SendMessageA(list_, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&col)));
    *width = col.cx;
    return title;
  }
  std::string Cell(int item, int sub) const {
    char text[64] = "";
    LVITEMA it{};
    it.iSubItem = sub;
    it.pszText = text;
    it.cchTextMax = sizeof text;
    // The row goes in wParam and the column in the structure, as this message requires.
    SendMessageA(list_, LVM_GETITEMTEXTA, item, reinterpret_cast<LPARAM>(&it));
    return text;
  }
  void Select(int item, UINT state) const {
    LVITEMA it{};
    // The mask names both bits, so the call also clears the one not passed: Select(1,
    // LVIS_FOCUSED) leaves row 1 focused and not selected.
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    it.state = state;
    SendMessageA(list_, LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&it));
  }
  HWND parent_ = nullptr, list_ = nullptr;
};

TEST_F(ReportList, ColumnsFromHeaderText) {
  // A number before the comma is the column's width. "Size" has none and gets 100.
  qvui::AddListViewColumns(list_, "150,Name\tSize\t70,Date");
  int width = 0;
  EXPECT_EQ(Column(0, &width), "Name");
  EXPECT_EQ(width, 150);
  EXPECT_EQ(Column(1, &width), "Size");
  EXPECT_EQ(width, 100);
  EXPECT_EQ(Column(2, &width), "Date");
  EXPECT_EQ(width, 70);
}

TEST_F(ReportList, RowsAndSelections) {
  qvui::AddListViewColumns(list_, "Name\tSize");
  EXPECT_EQ(qvui::AddListViewRow(list_, "first\t10"), 0);
  // Each call returns the index of its new row. A third field without a column to hold it does no
  // harm, and a row with too few fields is accepted as well.
  EXPECT_EQ(qvui::AddListViewRow(list_, "second\t20\textra"), 1);
  EXPECT_EQ(qvui::AddListViewRow(list_, "third"), 2);
  EXPECT_EQ(Cell(1, 0), "second");
  EXPECT_EQ(Cell(1, 1), "20");
  EXPECT_EQ(qvui::GetListViewSelection(list_), -1);
  // Row 1 is only focused and row 2 only selected, yet both count as selections for the helpers.
  // The single query returns the lower index, 1.
  Select(1, LVIS_FOCUSED);
  Select(2, LVIS_SELECTED);
  EXPECT_EQ(qvui::GetListViewSelection(list_), 1);
  int indexes[4] = {};
  EXPECT_EQ(qvui::GetListViewSelections(list_, 4, indexes), 2);
  EXPECT_EQ(indexes[0], 1);
  EXPECT_EQ(indexes[1], 2);
  // The result is the number of indexes stored, so it is held to the room given: 1 here, although
  // two rows qualify.
  EXPECT_EQ(qvui::GetListViewSelections(list_, 1, indexes), 1);
  EXPECT_EQ(qvui::CountListViewSelections(list_), 2);
}

// The modules' row: state image number n is drawn as image n - 1 at the left, above the
// highlight of a selected row; number 0 draws none.
TEST_F(ReportList, StateRowsDrawTheirCheckImageOverTheHighlight) {
  qvui::AddListViewColumns(list_, "200,Name");
  qvui::AddListViewRow(list_, "row");
  // Images are 32 pixels wide, so the 64 pixel strip is cut into two: index 0 red and index 1
  // blue.
  HIMAGELIST states = ImageList_Create(32, 16, ILC_COLOR24, 2, 0);
  HDC screen = GetDC(nullptr);
  HDC paint = CreateCompatibleDC(screen);
  HBITMAP strip = CreateCompatibleBitmap(screen, 64, 16);
  HGDIOBJ old = SelectObject(paint, strip);
  RECT red{0, 0, 32, 16}, blue{32, 0, 64, 16};
  HBRUSH redBrush = CreateSolidBrush(RGB(255, 0, 0)), blueBrush = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(paint, &red, redBrush);
  FillRect(paint, &blue, blueBrush);
  // The strip must leave the device context before it is added, because a bitmap that is still
  // selected cannot be used by the image list.
  SelectObject(paint, old);
  ASSERT_EQ(ImageList_Add(states, strip, nullptr), 0);
  SendMessageA(list_, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));

  HBITMAP target = CreateCompatibleBitmap(screen, 200, 16);
  old = SelectObject(paint, target);
  // Zeroing leaves itemID at 0, the only row in the list.
  DRAWITEMSTRUCT d{};
  d.CtlType = ODT_LISTVIEW;
  d.itemAction = ODA_DRAWENTIRE;
  d.hwndItem = list_;
  d.hDC = paint;
  d.rcItem = RECT{0, 0, 200, 16};
  struct Case {
    UINT number;
    UINT drawState;
    COLORREF atImage;
  };
  const Case cases[] = {
      {2, ODS_SELECTED, RGB(0, 0, 255)},
      {1, 0, RGB(255, 0, 0)},
      {0, 0, GetSysColor(COLOR_WINDOW)},
  };
  // Number 2 draws index 1, blue, even on a selected row; number 1 draws index 0, red; number 0
  // leaves the window colour. The sample at x = 10 lies inside the 32 pixel image.
  for (const Case& c : cases) {
    ListView_SetItemState(list_, 0, INDEXTOSTATEIMAGEMASK(c.number), LVIS_STATEIMAGEMASK);
    d.itemState = c.drawState;
    EXPECT_EQ(qvui::DrawStateListViewItem(&d), 1);
    EXPECT_EQ(GetPixel(paint, 10, 8), c.atImage) << "state image " << c.number;
  }
  // State number 0 remains from the last case, and x = 190 is far right of the image, so this
  // pixel shows the highlight alone.
  d.itemState = ODS_SELECTED;
  qvui::DrawStateListViewItem(&d);
  EXPECT_EQ(GetPixel(paint, 190, 8), GetSysColor(COLOR_HIGHLIGHT));
  // A pure focus change is not drawn, and the return value of 0 says so.
  d.itemAction = ODA_FOCUS;
  EXPECT_EQ(qvui::DrawStateListViewItem(&d), 0);

  // The first bitmap goes back into the device context before the clean-up, since a selected
  // bitmap cannot be deleted.
  SelectObject(paint, old);
  DeleteObject(target);
  DeleteObject(strip);
  DeleteObject(redBrush);
  DeleteObject(blueBrush);
  DeleteDC(paint);
  ReleaseDC(nullptr, screen);
}

TEST(ShortenText, EndsInDotsWithinTheWidth) {
  HDC dc = CreateCompatibleDC(nullptr);
  SIZE dots{};
  GetTextExtentPoint32A(dc, "...", 3, &dots);
  std::string text = "A description far too long for its column";
  SIZE whole{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &whole);
  // A text exactly as wide as the limit fits and comes back unchanged.
  EXPECT_EQ(qvui::ShortenToWidth(dc, text, whole.cx), text);
  std::string cut = qvui::ShortenToWidth(dc, text, whole.cx / 2);
  ASSERT_GE(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  SIZE shown{};
  GetTextExtentPoint32A(dc, cut.c_str(), static_cast<int>(cut.size()), &shown);
  EXPECT_LE(shown.cx, whole.cx / 2);
  // The dots are the least that is returned, even where they are wider than the limit.
  EXPECT_EQ(qvui::ShortenToWidth(dc, text, 1), "...");
  DeleteDC(dc);
}

}  // namespace

#endif
