// The Create Report dialog's Content page on the shipped report template: which sections it
// lists and how, the check images and context menu, the chart and element controls with their
// caps, the column widths kept between openings, and a template that cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "content_page.h"
#include "content_sections.h"
#include "hitcore/settings.h"
#include "hitcore/templates.h"
#include "module_resources.h"
#include "qvshell/listview.h"
#include "qvwin/commctrl.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/icon.h"
#include "qvwin/menu.h"
#include "qvwin/testapi.h"
#include "site_settings.h"
#include "site_test_support.h"

namespace content_page_test {
namespace {

using namespace site;

// Drives the page's real window with simulated clicks, typed text and menu commands, then compares
// three views of a section: its record in the global memory block behind Content(), its list row,
// and the edit and button controls. A test finds a section by kind and marker name, maps its index
// to a row through Content().rows, chooses that row so the controls act on it, and reads the
// record back. Open must run before the helpers that read the page or the block. When a test ends,
// the fixture expects the block to be gone and the icon count back at its starting value. The last
// test needs no window and checks an array search alone.
constexpr int kHostTab = 100;

// Returning FALSE for every message leaves them all to the default dialog handling.
INT_PTR CALLBACK HostProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class ContentPageTest : public ::testing::Test {
 protected:
  // The count is taken before a window exists and used as a baseline, so icons that already live
  // in the process do not fail the check in TearDown.
  void SetUp() override { icons_ = qvp::IconObjectCount(); }
  // The order matters: the windows are destroyed first and pending messages run, and only then are
  // the block and the icons checked.
  void TearDown() override {
    qvtest::ClearPopupMenuScripts();
    // Destroying the host destroys the tab control and the page below it too, so a test may end
    // with its page open.
    if (host_) DestroyWindow(host_);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(Content().block, nullptr);
    EXPECT_EQ(qvp::IconObjectCount(), icons_);
  }

  // A small dialog holding a tab control, with the page created on it as the Create Report
  // dialog creates its pages.
  void Open() {
    qvp::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    t.cx = 300;
    t.cy = 180;
    t.title = "Create Report";
    t.font_size = 8;
    t.font_face = "MS Sans Serif";
    qvp::DialogItem tab;
    tab.style = WS_CHILD | WS_VISIBLE;
    tab.x = 4;
    tab.y = 4;
    tab.cx = 292;
    tab.cy = 172;
    tab.id = kHostTab;
    tab.cls = qvp::NameOrOrdinal::Name(WC_TABCONTROLA);
    t.items.push_back(tab);
    hostTemplate_ = *qvp::EncodeDialogTemplate(t);
    // The template has no WS_VISIBLE, so the host stays hidden until the page is in place and
    // ShowWindow is called.
    host_ = CreateDialogIndirectParamA(module_.pack(), reinterpret_cast<LPCDLGTEMPLATEA>(hostTemplate_.data()), nullptr,
                                       HostProc, 0);
    ASSERT_NE(host_, nullptr);
    HWND tabs = GetDlgItem(host_, kHostTab);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    // TCITEMA takes a non-const pointer because the same structure also serves to read text;
    // inserting an item does not write through it.
    item.pszText = const_cast<char*>("Content");
    SendMessageA(tabs, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // The tab has to be inserted first, because OpenPage asks the tab control how much room its
    // tabs leave.
    OpenPage();
    ShowWindow(host_, SW_SHOW);
    qvtest::PumpUntilIdle();
  }
  // Separate from Open so that a test can close the page and create it again on the same host. It
  // returns void because the ASSERT macros need a void function.
  void OpenPage() {
    HWND tabs = GetDlgItem(host_, kHostTab);
    // The page is created with the tab control as its parent, and the job's address reaches its
    // dialog procedure as the WM_INITDIALOG parameter. job_ is a fixture member, so it outlives
    // the page.
    page_ = CreateDialogIndirectParamA(module_.pack(),
                                       static_cast<LPCDLGTEMPLATEA>(ModuleDialogTemplate(kContentPageTemplate)), tabs,
                                       ReportContentDlg, reinterpret_cast<LPARAM>(&job_));
    ASSERT_NE(page_, nullptr);
    RECT area{};
    GetClientRect(tabs, &area);
    // With FALSE the message turns the control's whole rectangle into the display area, the part
    // not taken by the tabs.
    SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    MoveWindow(page_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    ShowWindow(page_, SW_SHOW);
  }
  // DestroyWindow delivers WM_DESTROY before it returns, so a test can read what the page stored
  // on closing without pumping messages.
  void ClosePage() {
    DestroyWindow(page_);
    page_ = nullptr;
  }

  HWND List() const { return GetDlgItem(page_, kContentList); }
  // The section of a kind and marker name, -1 when the template has none.
  int Section(WORD kind, const char* marker) const {
    // The pointer is valid only while the block is locked, so each helper locks, reads and
    // unlocks. Kind and marker are both compared because a marker can occur twice:
    // TopHoursBeginSection exists as kind 1 and as kind 2.
    const auto* list = static_cast<const TemplateSectionInfo*>(GlobalLock(Content().block));
    int found = -1;
    for (int i = 0; i < Content().count && found < 0; ++i)
      if (list[i].Kind == kind && std::strcmp(list[i].MarkerName, marker) == 0) found = i;
    GlobalUnlock(Content().block);
    return found;
  }
  // Returns a copy, so nothing points into the block after the unlock. The copy does not follow
  // later changes; call this again after each action. `section` must be from 0 to count - 1.
  TemplateSectionInfo Info(int section) const {
    const auto* list = static_cast<const TemplateSectionInfo*>(GlobalLock(Content().block));
    TemplateSectionInfo copy = list[section];
    GlobalUnlock(Content().block);
    return copy;
  }
  // Sections that the list does not offer have row -1.
  int Row(int section) const { return Content().rows[section]; }
  // The buffer starts empty, so a cell without text gives an empty string; text past 255
  // characters is cut.
  std::string Cell(int row, int column) const {
    char text[256] = "";
    ListView_GetItemText(List(), row, column, text, sizeof text);
    return text;
  }
  // The state image index sits in bits 12 to 15 of the item state: a masked value of 0x2000
  // shifted right by 12 gives image 2.
  int CheckState(int row) const { return static_cast<int>(ListView_GetItemState(List(), row, LVIS_STATEIMAGEMASK) >> 12); }
  bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(page_, id)); }
  // The controls act on the selected section, so this comes before typing or clicking in them. The
  // section must have a row.
  void Choose(int section) { ASSERT_TRUE(qvtest::ChooseListViewItem(page_, kContentList, Row(section))); }
  // A left click at a point of a row, `x` pixels from its left edge.
  void ClickRow(int row, int x) {
    RECT bounds{};
    ListView_GetItemRect(List(), row, &bounds, LVIR_BOUNDS);
    // The click lands at half the row's height, in the list's client coordinates, and the pump
    // lets posted follow-up messages run before the caller checks.
    qvtest::ClickAt(List(), bounds.left + x, (bounds.top + bounds.bottom) / 2);
    qvtest::PumpUntilIdle();
  }
  void ContextCommand(UINT command) {
    // The script is set before the click because the menu opens while the click is being handled.
    // It stands in for the user's choice; 0 means the menu was dismissed.
    qvtest::OnPopupMenu([command](HMENU, POINT) { return command; });
    RECT bounds{};
    ListView_GetItemRect(List(), 0, &bounds, LVIR_BOUNDS);
    SendMessageA(List(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(bounds.left + 60, bounds.top + 2));
    qvtest::PumpUntilIdle();
  }

  // Members are built in this order and destroyed in reverse, so the program folder exists before
  // the module and outlives it.
  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  ReportJob job_{};
  std::string hostTemplate_;
  HWND host_ = nullptr;
  HWND page_ = nullptr;
  size_t icons_ = 0;
};

TEST_F(ContentPageTest, ListsEditableSectionsWithEnglishTitles) {
  Open();
  ASSERT_GT(Content().count, 0);
  int listed = 0;
  for (int i = 0; i < Content().count; ++i) {
    TemplateSectionInfo s = Info(i);
    EXPECT_EQ(s.Selected, 1) << s.MarkerName;  // everything goes into the report at first
    // Kind 1 is shown as a graph and kind 2 as a table; a section of another kind must have no
    // row.
    if (s.Kind == 1 || s.Kind == 2) {
      ++listed;
      ASSERT_GE(Row(i), 0) << s.MarkerName;
      EXPECT_EQ(CheckState(Row(i)), s.Kind == 1 ? kStateGraphOn : kStateTableOn);
      EXPECT_EQ(Cell(Row(i), 1), std::to_string(s.Count));
    } else {
      EXPECT_EQ(Row(i), -1) << s.MarkerName;
    }
  }
  EXPECT_EQ(ListView_GetItemCount(List()), listed);
  EXPECT_LT(listed, Content().count);  // the template's overview tables are not offered

  int weekdays = Section(1, "TopWeekdaysBeginSection");
  // Fatal on failure, because the checks below read row 0 as the weekday graph.
  ASSERT_EQ(Row(weekdays), 0);
  EXPECT_EQ(Cell(0, 0), "Hits by day of the week");
  int general = Section(4, "GeneralStatsBeginSection");
  // The section must be found before Row is asked, since Row uses the value as an array index.
  ASSERT_GE(general, 0);
  EXPECT_EQ(Row(general), -1);
  int keywords = Section(2, "TopSearchEnginesKeywordDetailBeginSection");
  ASSERT_GE(keywords, 0);
  EXPECT_EQ(Cell(Row(keywords), 2), std::to_string(Info(keywords).Columns));
  EXPECT_EQ(Cell(Row(Section(2, "TopWeekdaysBeginSection")), 2), "");  // no sub-items

  // Row 0 is selected and shown: a selected graph with its chart type, 3D flag and elements.
  EXPECT_EQ(qvui::GetListViewSelection(List()), 0);
  EXPECT_TRUE(Enabled(kContentChartType));
  EXPECT_TRUE(Enabled(kContentElements));
  EXPECT_FALSE(Enabled(kContentSubItems));
  // The combo position is the stored ChartType itself, without a mapping; the eight entries are
  // positions 0 to 7.
  EXPECT_EQ(SendDlgItemMessageA(page_, kContentChartType, CB_GETCURSEL, 0, 0), Info(weekdays).ChartType);
  EXPECT_EQ(IsDlgButtonChecked(page_, Info(weekdays).ThreeD == 1 ? kContent3D : kContent2D), BST_CHECKED);
  EXPECT_EQ(qvtest::GetText(page_, kContentElements), std::to_string(Info(weekdays).Count));
  EXPECT_EQ(SendDlgItemMessageA(page_, kContentChartType, CB_GETCOUNT, 0, 0), 8);

  // A table with sub-items offers them; the graph controls stay off.
  Choose(keywords);
  EXPECT_FALSE(Enabled(kContentChartType));
  EXPECT_FALSE(Enabled(kContent3D));
  EXPECT_TRUE(Enabled(kContentElements));
  EXPECT_TRUE(Enabled(kContentSubItems));
  EXPECT_TRUE(Enabled(kContentSubItemsSpin));
  EXPECT_EQ(qvtest::GetText(page_, kContentSubItems), std::to_string(Info(keywords).Columns));

  std::string png = (std::filesystem::temp_directory_path() / "content_page.png").string();
  EXPECT_TRUE(qvtest::SavePng(host_, png.c_str()));
}

TEST_F(ContentPageTest, ElementsAreCappedByTheSectionKind) {
  Open();
  struct Case {
    WORD kind;
    const char* marker;
    const char* typed;
    const char* shown;
  };
  // Graphs by hour stop at 24 and tables at 5000, so 30 becomes 24 in the graph but stays 30 in
  // the table of the same marker. Text that is no number counts as 0.
  const Case cases[] = {
      {1, "TopHoursBeginSection", "30", "24"},
      {1, "TopHoursBeginSection", "12", "12"},
      {2, "TopHoursBeginSection", "30", "30"},
      {2, "TopHoursBeginSection", "7000", "5000"},
      {2, "TopHoursBeginSection", "x", "0"},
  };
  for (const Case& c : cases) {
    int section = Section(c.kind, c.marker);
    Choose(section);
    qvtest::SetText(page_, kContentElements, c.typed);
    EXPECT_EQ(Cell(Row(section), 1), c.shown) << c.kind << " " << c.typed;
    EXPECT_EQ(std::to_string(Info(section).Count), c.shown) << c.kind << " " << c.typed;
    // The edit box is compared only where a number was capped, as when 30 must be replaced by 24.
    // For "x" only the record and the cell are checked.
    if (std::strcmp(c.typed, c.shown) != 0 && c.typed[0] != 'x') {
      EXPECT_EQ(qvtest::GetText(page_, kContentElements), c.shown);
    }
  }
}

TEST_F(ContentPageTest, UpDownsStayWithinTheirRanges) {
  Open();
  int table = Section(2, "TopDocumentsBeginSection");
  Choose(table);
  qvtest::SetText(page_, kContentElements, "5000");
  // Already at the upper end, so the step must change nothing.
  qvtest::ClickUpDown(page_, kContentElementsSpin, 1);
  EXPECT_EQ(Info(table).Count, 5000);
  EXPECT_EQ(Cell(Row(table), 1), "5000");
  // Two steps down from 5000 give 4998, and the record, the cell and the edit box must all agree.
  qvtest::ClickUpDown(page_, kContentElementsSpin, -2);
  EXPECT_EQ(Info(table).Count, 4998);
  EXPECT_EQ(Cell(Row(table), 1), "4998");
  EXPECT_EQ(qvtest::GetText(page_, kContentElements), "4998");

  // A graph steps within the table range but keeps its own cap.
  int graph = Section(1, "TopDocumentsBeginSection");
  Choose(graph);
  qvtest::SetText(page_, kContentElements, "24");
  // The step to 25 is within the spin control's range, so it is the graph's cap that brings the
  // value back to 24.
  qvtest::ClickUpDown(page_, kContentElementsSpin, 1);
  EXPECT_EQ(Info(graph).Count, 24);
  EXPECT_EQ(qvtest::GetText(page_, kContentElements), "24");

  // Sub-items: 1 to 99.
  int detail = Section(2, "TopSearchEnginesKeywordDetailBeginSection");
  Choose(detail);
  // Both ends are tried: 1 - 1 stays 1, 99 + 1 stays 99, and a step down from there gives 98.
  qvtest::SetText(page_, kContentSubItems, "1");
  qvtest::ClickUpDown(page_, kContentSubItemsSpin, -1);
  EXPECT_EQ(Info(detail).Columns, 1);
  qvtest::SetText(page_, kContentSubItems, "99");
  qvtest::ClickUpDown(page_, kContentSubItemsSpin, 1);
  EXPECT_EQ(Info(detail).Columns, 99);
  qvtest::ClickUpDown(page_, kContentSubItemsSpin, -1);
  EXPECT_EQ(Info(detail).Columns, 98);
  EXPECT_EQ(Cell(Row(detail), 2), "98");
}

TEST_F(ContentPageTest, TypingNoSubItemsGivesOne) {
  Open();
  int detail = Section(2, "TopSearchEnginesKeywordDetailBeginSection");
  Choose(detail);
  // Unlike the element count, which accepts 0, this value has a minimum of 1, and the correction
  // is written back into the edit box.
  qvtest::SetText(page_, kContentSubItems, "0");
  EXPECT_EQ(qvtest::GetText(page_, kContentSubItems), "1");
  EXPECT_EQ(Info(detail).Columns, 1);
  EXPECT_EQ(Cell(Row(detail), 2), "1");
  qvtest::SetText(page_, kContentSubItems, "7");
  EXPECT_EQ(Info(detail).Columns, 7);
}

TEST_F(ContentPageTest, GraphControlsSetChartTypeAndDepth) {
  Open();
  int graph = Section(1, "TopHoursBeginSection");
  Choose(graph);
  ASSERT_TRUE(qvtest::ChooseComboItem(page_, kContentChartType, 3));
  EXPECT_EQ(Info(graph).ChartType, 3);
  // Both buttons are tried in turn, so at least one of them must change the flag, whatever value
  // the template holds.
  ASSERT_TRUE(qvtest::Check(page_, kContent3D, BST_CHECKED));
  EXPECT_EQ(Info(graph).ThreeD, 1);
  ASSERT_TRUE(qvtest::Check(page_, kContent2D, BST_CHECKED));
  EXPECT_EQ(Info(graph).ThreeD, 0);
  // Showing another section and coming back shows the stored settings.
  Choose(Section(1, "TopWeekdaysBeginSection"));
  Choose(graph);
  EXPECT_EQ(SendDlgItemMessageA(page_, kContentChartType, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(IsDlgButtonChecked(page_, kContent2D), BST_CHECKED);
}

TEST_F(ContentPageTest, ClickingTheCheckImageFlipsTheSection) {
  Open();
  int graph = Section(1, "TopHoursBeginSection");
  int row = Row(graph);
  // The check image is 32 pixels wide, so the check zone ends at 32 / 2 + 2 = 18 pixels; 5 is
  // inside it and the 60 used below is outside.
  ClickRow(row, 5);
  EXPECT_EQ(qvui::GetListViewSelection(List()), row);
  EXPECT_EQ(CheckState(row), kStateGraphOff);
  EXPECT_EQ(Info(graph).Selected, 0);
  // A section left out of the report has nothing to set, so its controls go off until it is
  // selected again.
  EXPECT_FALSE(Enabled(kContentChartType));
  EXPECT_FALSE(Enabled(kContentElements));
  ClickRow(row, 5);
  EXPECT_EQ(CheckState(row), kStateGraphOn);
  EXPECT_EQ(Info(graph).Selected, 1);
  EXPECT_TRUE(Enabled(kContentChartType));

  int table = Section(2, "TopHoursBeginSection");
  ClickRow(Row(table), 60);  // on the title: selects, leaves the check alone
  EXPECT_EQ(qvui::GetListViewSelection(List()), Row(table));
  EXPECT_EQ(CheckState(Row(table)), kStateTableOn);
  ClickRow(Row(table), 18);  // the edge of the check zone (half the image width + 2)
  EXPECT_EQ(CheckState(Row(table)), kStateTableOff);
  EXPECT_EQ(Info(table).Selected, 0);
  EXPECT_FALSE(Enabled(kContentElements));

  // Beside the cells no item is hit: the row at that height is selected all the same.
  ListView_SetColumnWidth(List(), 0, 60);
  ListView_SetColumnWidth(List(), 1, 20);
  ListView_SetColumnWidth(List(), 2, 20);
  ClickRow(2, 150);
  EXPECT_EQ(qvui::GetListViewSelection(List()), 2);
}

TEST_F(ContentPageTest, ContextMenuCommandsChangeEveryListedRow) {
  Open();
  int graph = Section(1, "TopHoursBeginSection"), table = Section(2, "TopDocumentsBeginSection");
  int overview = Section(4, "GeneralStatsBeginSection");
  // One graph and one table are cleared first, so the commands start from a mixed list and
  // reversing has to work in both directions.
  ClickRow(Row(graph), 5);
  ClickRow(Row(table), 5);
  // One digit per row, the state image's number. The searches below take 2 and 4 as selected and 1
  // and 3 as cleared.
  auto checks = [&] {
    std::string out;
    for (int i = 0; i < ListView_GetItemCount(List()); ++i) out += static_cast<char>('0' + CheckState(i));
    return out;
  };
  const std::string start = checks();

  ContextCommand(kContentReverseAll);
  EXPECT_EQ(CheckState(Row(graph)), kStateGraphOn);
  EXPECT_EQ(Info(graph).Selected, 1);
  EXPECT_EQ(CheckState(0), kStateGraphOff);
  EXPECT_EQ(Info(Section(1, "TopWeekdaysBeginSection")).Selected, 0);
  // Reversing twice must restore the mixed start exactly, in the rows as well as in the records.
  ContextCommand(kContentReverseAll);
  EXPECT_EQ(checks(), start);
  EXPECT_EQ(Info(graph).Selected, 0);
  EXPECT_EQ(Info(table).Selected, 0);

  ContextCommand(kContentUnselectAll);
  EXPECT_EQ(checks().find_first_of("24"), std::string::npos);
  for (int i = 0; i < Content().count; ++i)
    if (Row(i) >= 0) {
      EXPECT_EQ(Info(i).Selected, 0);
    }
  EXPECT_EQ(Info(overview).Selected, 1);  // never listed, always in the report

  ContextCommand(kContentSelectAll);
  EXPECT_EQ(checks().find_first_of("13"), std::string::npos);
  EXPECT_EQ(Info(graph).Selected, 1);

  // Everything is selected at this point, so a command wrongly carried out would show as a 1 or a
  // 3.
  ContextCommand(0);  // dismissed: nothing changes
  EXPECT_EQ(checks().find_first_of("13"), std::string::npos);
}

// Without stored widths every title and every section name shows whole: the first column
// gives up for the others' titles only what its names do not need.
TEST_F(ContentPageTest, ColumnsFitTheirTitlesAndTheSectionNamesWithoutStoredWidths) {
  Open();
  // Makes sure the loop over the rows below has names to measure.
  ASSERT_GT(ListView_GetItemCount(List()), 10);
  HDC dc = GetDC(List());
  // Text is measured in the list's own font; the device context's default font would give other
  // widths.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(List(), WM_GETFONT, 0, 0)));
  auto width = [&](const std::string& text) {
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    return static_cast<int>(extent.cx);
  };
  int total = 0;
  const char* const titles[] = {"Available Items", "Elements", "Sub-Elements"};
  for (int column = 0; column < 3; ++column) {
    EXPECT_GE(ListView_GetColumnWidth(List(), column), width(titles[column]) + 8) << titles[column];
    total += ListView_GetColumnWidth(List(), column);
  }
  EXPECT_GE(total, 165 + 40 + 40);
  // A row draws its name after the 32-pixel check image and its gap, and keeps a pixel free
  // on each side of the text.
  int checkWidth = 0, checkHeight = 0;
  ASSERT_TRUE(ImageList_GetIconSize(ListView_GetImageList(List(), LVSIL_STATE), &checkWidth, &checkHeight));
  EXPECT_EQ(checkWidth, 32);
  // A name needs its own width plus 32 + 4 + 2 = 38 pixels, so one of 100 pixels needs a column of
  // at least 138.
  for (int row = 0; row < ListView_GetItemCount(List()); ++row)
    EXPECT_LE(width(Cell(row, 0)) + checkWidth + 4 + 2, ListView_GetColumnWidth(List(), 0)) << Cell(row, 0);
  // The earlier font is selected back before the device context is released.
  SelectObject(dc, old);
  ReleaseDC(List(), dc);
}

TEST_F(ContentPageTest, ColumnWidthsAreKeptWithAMinimumOfTen) {
  Open();
  ListView_SetColumnWidth(List(), 0, 200);
  ListView_SetColumnWidth(List(), 1, 50);
  ListView_SetColumnWidth(List(), 2, 50);
  // Closing the page is what stores the widths, so the setting is read only after this.
  ClosePage();
  char stored[101] = "";
  GetContentColumnPosSetting(stored, sizeof stored);
  EXPECT_STREQ(stored, "200,50,50");
  EXPECT_EQ(Content().count, 0);

  OpenPage();
  EXPECT_EQ(ListView_GetColumnWidth(List(), 0), 200);
  EXPECT_EQ(ListView_GetColumnWidth(List(), 1), 50);
  ClosePage();

  // Stored while no page is open, since a page writes its own widths over the setting when it
  // closes. The 5 is raised to 10, the 60 is kept, and the missing third width falls back to its
  // default.
  ASSERT_TRUE(SaveContentColumnPosSetting("5,60"));
  OpenPage();
  EXPECT_EQ(ListView_GetColumnWidth(List(), 0), 10);
  EXPECT_EQ(ListView_GetColumnWidth(List(), 1), 60);
  EXPECT_EQ(ListView_GetColumnWidth(List(), 2), 40);  // from the titles
}

TEST_F(ContentPageTest, AnUnreadableTemplateLeavesTheListEmpty) {
  // Removed before Open, because the page reads the template while it is being created.
  std::filesystem::remove(folder_.Path("qvm_site/Template/template.var"));
  Open();
  EXPECT_EQ(ListView_GetItemCount(List()), 0);
  EXPECT_EQ(Content().count, 0);
  EXPECT_EQ(Content().block, nullptr);
  for (int id : {kContentChartType, kContent3D, kContent2D, kContentElements, kContentSubItems})
    EXPECT_FALSE(Enabled(id)) << id;
  MemorizedReport report{};
  // Collecting must also cope with a page that has no block, and add no sections.
  CollectSelectedSections(&report);
  EXPECT_EQ(report.ContentCount, 0);
}

// The last argument limits the search: 7 sits at index 2, so it is found among 4 values but not
// among the first 2. Of the two -1 entries, at 1 and 3, the first is returned, and a null array
// gives -1.
TEST(FindIntIndex, FirstMatchOrNone) {
  const int values[] = {4, -1, 7, -1};
  EXPECT_EQ(FindIntIndex(values, -1, 4), 1);
  EXPECT_EQ(FindIntIndex(values, 7, 4), 2);
  EXPECT_EQ(FindIntIndex(values, 7, 2), -1);
  EXPECT_EQ(FindIntIndex(nullptr, 7, 3), -1);
}

}  // namespace
}  // namespace content_page_test
