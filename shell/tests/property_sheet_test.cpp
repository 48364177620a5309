// The child-window property sheet: OK, Cancel and Help reaching the pages and the owner, the
// start page, the buttons' place, Tab through the sheet, two sheets side by side, its picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvshell/property_sheet.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/gdi.h"
#include "qvwin/dialog.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/testapi.h"
#include "snapshot_support.h"

namespace property_sheet_test {
namespace {

// One notification as a page received it: which page, which code, and which window claimed to be
// the sender. The list keeps them in order of arrival, and the page count helper filters it.
struct Heard {
  HWND page;
  UINT code;
  HWND from;
};
std::vector<Heard> g_heard;
std::vector<WPARAM> g_ownerCommands;
// The page that turns down PSN_APPLY, or null when all pages accept.
HWND g_refusing = nullptr;

INT_PTR CALLBACK PageProc(HWND dlg, UINT msg, WPARAM, LPARAM l) {
  if (msg != WM_NOTIFY) return FALSE;
  const auto* n = reinterpret_cast<const NMHDR*>(l);
  g_heard.push_back({dlg, n->code, n->hwndFrom});
  // A dialog procedure cannot simply return this answer. It goes into DWLP_MSGRESULT and counts
  // only because TRUE is returned afterwards.
  if (n->code == PSN_APPLY && dlg == g_refusing) SetWindowLongPtrA(dlg, DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
  return TRUE;
}

LRESULT CALLBACK OwnerProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  // Keeps the whole wParam, so a comparison with IDOK also requires the notification code in the
  // high word to be 0.
  if (msg == WM_COMMAND) g_ownerCommands.push_back(w);
  return DefWindowProcA(h, msg, w, l);
}

class Sheet : public ::testing::Test {
 protected:
  void SetUp() override {
    g_heard.clear();
    g_ownerCommands.clear();
    g_refusing = nullptr;
    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "SheetTestOwner";
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassA(&wc);
    owner_ = CreateWindowExA(0, "SheetTestOwner", "Options", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 520, 400,
                             nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Destroying the owner takes its child sheets along, so a sheet left over from a failed test
    // disappears too. The class can be unregistered only after that.
    if (IsWindow(owner_)) DestroyWindow(owner_);
    qvtest::PumpUntilIdle();
    UnregisterClassA("SheetTestOwner", nullptr);
    // The Tab test may end early with Shift still down, which would change the keys of later
    // tests.
    qvtest::SetKeyState(VK_SHIFT, false);
  }

  // A page template with a caption and two edit fields (ids base + 1, base + 2).
  PROPSHEETPAGEA Page(const char* caption, WORD base, int16_t cx = 160, int16_t cy = 80) {
    qvp::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = cx;
    t.cy = cy;
    t.title = caption;
    for (WORD k = 1; k <= 2; ++k) {
      qvp::DialogItem edit;
      edit.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER;
      edit.x = 10;
      // The two fields sit at y = 10 and y = 30, so their order in the template is also the order
      // from top to bottom that Tab follows.
      edit.y = static_cast<int16_t>(10 + 20 * (k - 1));
      edit.cx = 100;
      edit.cy = 12;
      edit.id = static_cast<WORD>(base + k);
      edit.cls = qvp::NameOrOrdinal::Ordinal(QV_ATOM_EDIT);
      t.items.push_back(edit);
    }
    templates_.push_back(qvp::EncodeDialogTemplate(t).value());
    PROPSHEETPAGEA p{};
    p.dwSize = sizeof p;
    p.dwFlags = PSP_DLGINDIRECT;
    // The page points into the string held by templates_, so that string has to stay in place for
    // as long as sheets are built from the page. Tests with several pages reserve room first,
    // because a growing vector moves its strings.
    p.pResource = reinterpret_cast<LPCDLGTEMPLATEA>(templates_.back().data());
    p.pfnDlgProc = PageProc;
    return p;
  }

  // Builds a child sheet in the owner. A caption, when given, selects the start page by name and
  // the index is then not used.
  HWND Build(PROPSHEETPAGEA* pages, UINT count, UINT start = 0, const char* startCaption = nullptr) {
    PROPSHEETHEADERA h{};
    h.dwSize = sizeof h;
    h.hwndParent = owner_;
    h.nPages = count;
    h.ppsp = pages;
    if (startCaption) {
      h.dwFlags = PSH_USEPSTARTPAGE;
      h.pStartPage = startCaption;
    } else {
      h.nStartPage = start;
    }
    HWND sheet = QVUI_PropertySheet(&h);
    MoveWindow(sheet, 0, 0, 500, 340, TRUE);  // placing the sheet shows its start page
    qvtest::PumpUntilIdle();
    return sheet;
  }

  // Buttons are found by their text, so a renamed button must be looked up under its new name.
  HWND Button(HWND sheet, const char* text) { return FindWindowExA(sheet, nullptr, "BUTTON", text); }
  HWND Tab(HWND sheet) { return FindWindowExA(sheet, nullptr, WC_TABCONTROLA, nullptr); }
  int Count(HWND page, UINT code) {
    int n = 0;
    for (const Heard& h : g_heard) n += h.page == page && h.code == code;
    return n;
  }
  // Pages are direct children of the sheet and are found by their window caption, so captions have
  // to be unique within a sheet.
  HWND PageOf(HWND sheet, const char* caption) { return FindWindowExA(sheet, nullptr, nullptr, caption); }

  HWND owner_ = nullptr;
  std::vector<std::string> templates_;
};

TEST_F(Sheet, OkAppliesEveryPageAndARefusalKeepsTheOwnerWaiting) {
  templates_.reserve(4);
  PROPSHEETPAGEA pages[] = {Page("General", 100), Page("Browser", 200)};
  HWND sheet = Build(pages, 2);
  HWND general = PageOf(sheet, "General"), browser = PageOf(sheet, "Browser");
  ASSERT_TRUE(general && browser);

  // Browser is the second page, so General has no objection and the refusal of one page alone must
  // hold back the owner's IDOK.
  g_refusing = browser;
  ASSERT_TRUE(qvtest::Click(sheet, GetDlgCtrlID(Button(sheet, "OK"))));
  EXPECT_TRUE(g_ownerCommands.empty());
  EXPECT_TRUE(IsWindow(sheet));

  g_refusing = nullptr;
  // The refused attempt already left apply notifications in the list; without clearing it the
  // counts of 1 below would be wrong.
  g_heard.clear();
  ASSERT_TRUE(qvtest::Click(sheet, GetDlgCtrlID(Button(sheet, "OK"))));
  EXPECT_EQ(g_ownerCommands, std::vector<WPARAM>{IDOK});
  EXPECT_EQ(Count(general, PSN_APPLY), 1);
  EXPECT_EQ(Count(browser, PSN_APPLY), 1);

  g_ownerCommands.clear();
  ASSERT_TRUE(qvtest::Click(sheet, GetDlgCtrlID(Button(sheet, "Cancel"))));
  EXPECT_EQ(g_ownerCommands, std::vector<WPARAM>{IDCANCEL});
  EXPECT_EQ(Count(general, PSN_RESET), 1);
  EXPECT_EQ(Count(browser, PSN_RESET), 1);

  // Help goes to the page shown only; the sheet never closes itself.
  ASSERT_TRUE(qvtest::Click(sheet, GetDlgCtrlID(Button(sheet, "Help"))));
  EXPECT_EQ(Count(general, PSN_HELP), 1);
  EXPECT_EQ(Count(browser, PSN_HELP), 0);
  EXPECT_TRUE(IsWindow(sheet));
  DestroyWindow(sheet);
  // The pages are children of the sheet and go with it.
  EXPECT_FALSE(IsWindow(general));
}

TEST_F(Sheet, StartPageByIndexOrByCaptionWithoutCase) {
  templates_.reserve(6);
  PROPSHEETPAGEA pages[] = {Page("Languages", 100), Page("General", 200), Page("Mail", 300)};
  // The last case names a caption that no page has, and the sheet falls back to its first page.
  struct Case {
    UINT index;
    const char* caption;
    const char* shown;
  } cases[] = {{2, nullptr, "Mail"}, {0, "general", "General"}, {0, "no such page", "Languages"}};
  for (const Case& c : cases) {
    g_heard.clear();
    HWND sheet = Build(pages, 3, c.index, c.caption);
    HWND page = PageOf(sheet, c.shown);
    EXPECT_TRUE(IsWindowVisible(page)) << c.shown;
    // At least one, not exactly one: the number of activations while the sheet is built and placed
    // is left open.
    EXPECT_GE(Count(page, PSN_SETACTIVE), 1) << c.shown;
    // Counts the pages in view to prove that the start page is not merely shown on top of another
    // one.
    int visible = 0;
    for (const char* name : {"Languages", "General", "Mail"}) visible += IsWindowVisible(PageOf(sheet, name));
    EXPECT_EQ(visible, 1) << c.shown;
    DestroyWindow(sheet);
  }
}

TEST_F(Sheet, CancelToCloseRenamesOkAndDisablesCancel) {
  PROPSHEETPAGEA pages[] = {Page("General", 100)};
  HWND sheet = Build(pages, 1);
  SendMessageA(sheet, PSM_CANCELTOCLOSE, 0, 0);
  HWND ok = Button(sheet, "Close");
  ASSERT_NE(ok, nullptr);
  EXPECT_FALSE(IsWindowEnabled(Button(sheet, "Cancel")));
  // Only the text changed: the button still reports IDOK to the owner.
  ASSERT_TRUE(qvtest::Click(sheet, GetDlgCtrlID(ok)));
  EXPECT_EQ(g_ownerCommands, std::vector<WPARAM>{IDOK});
  DestroyWindow(sheet);
}

TEST_F(Sheet, ButtonsKeepTheirSizeInTheBottomRightCorner) {
  PROPSHEETPAGEA pages[] = {Page("General", 100)};
  HWND sheet = Build(pages, 1);
  const LONG units = GetDialogBaseUnits();
  // Dialog units to pixels: a quarter of the average character width across and an eighth of its
  // height down. With base units of 8 x 16, 40 x 12 units become 80 x 24 pixels.
  const int bw = LOWORD(units) * 40 / 4, bh = HIWORD(units) * 12 / 8;
  for (SIZE size : {SIZE{500, 340}, SIZE{380, 260}}) {
    MoveWindow(sheet, 0, 0, size.cx, size.cy, TRUE);
    RECT client;
    GetClientRect(sheet, &client);
    // Walks from right to left. Each button must end 5 pixels before the left side of the one just
    // checked, and the first 5 pixels before the sheet's edge.
    int right = client.right - 5;
    for (const char* name : {"Help", "Cancel", "OK"}) {
      RECT r;
      GetWindowRect(Button(sheet, name), &r);
      // GetWindowRect answers in screen coordinates; the rectangle is converted to the sheet's own
      // as two corner points.
      MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT*>(&r), 2);
      EXPECT_EQ(r.right, right) << name;
      EXPECT_EQ(r.right - r.left, bw) << name;
      EXPECT_EQ(r.bottom, client.bottom - 5) << name;
      EXPECT_EQ(r.bottom - r.top, bh) << name;
      right = r.left - 5;
    }
  }
  DestroyWindow(sheet);
}

TEST_F(Sheet, TabCyclesThroughTabStripPageAndButtons) {
  PROPSHEETPAGEA pages[] = {Page("General", 100)};
  HWND sheet = Build(pages, 1);
  HWND page = PageOf(sheet, "General");
  HWND tab = Tab(sheet), ok = Button(sheet, "OK"), cancel = Button(sheet, "Cancel"), help = Button(sheet, "Help");
  HWND first = GetDlgItem(page, 101), last = GetDlgItem(page, 102);
  // Plays one turn of a message loop: the sheet sees the key first, and only a message it does not
  // take is translated and dispatched. The focus afterwards is the result.
  auto press = [&](bool shift) {
    // A key message does not carry the state of Shift, so it has to be set separately, and for
    // each press, to undo the previous one.
    qvtest::SetKeyState(VK_SHIFT, shift);
    MSG m{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    if (!IsPropertySheetMessage(sheet, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    return GetFocus();
  };
  SetFocus(tab);
  // Going backwards from the tab strip wraps round to the last button, and going forwards from
  // there returns to the strip.
  EXPECT_EQ(press(true), help);
  EXPECT_EQ(press(false), tab);
  EXPECT_EQ(press(false), first);
  EXPECT_EQ(press(false), last);
  EXPECT_EQ(press(false), ok);
  EXPECT_EQ(press(false), cancel);
  EXPECT_EQ(press(true), ok);
  EXPECT_EQ(press(true), last);
  SetFocus(first);
  EXPECT_EQ(press(true), tab);
  DestroyWindow(sheet);
}

// Each sheet keeps its own shown page and names itself as the sender of its notifications.
TEST_F(Sheet, TwoSheetsLeaveEachOthersPagesAlone) {
  templates_.reserve(4);
  PROPSHEETPAGEA a[] = {Page("A1", 100), Page("A2", 200)};
  PROPSHEETPAGEA b[] = {Page("B1", 300), Page("B2", 400)};
  HWND first = Build(a, 2);
  HWND second = Build(b, 2);
  // Building the sheets already activated their start pages; clearing the list leaves only what
  // the tab change causes.
  g_heard.clear();
  ASSERT_TRUE(qvtest::SelectTab(first, GetDlgCtrlID(Tab(first)), 1));
  EXPECT_TRUE(IsWindowVisible(PageOf(first, "A2")));
  EXPECT_FALSE(IsWindowVisible(PageOf(first, "A1")));
  EXPECT_TRUE(IsWindowVisible(PageOf(second, "B1")));
  // Besides checking the count, this makes sure the list is not empty, since the loop below would
  // pass without looking at anything.
  ASSERT_EQ(Count(PageOf(first, "A2"), PSN_SETACTIVE), 1);
  for (const Heard& h : g_heard) EXPECT_EQ(h.from, first);

  g_heard.clear();
  ASSERT_TRUE(qvtest::Click(first, GetDlgCtrlID(Button(first, "Help"))));
  ASSERT_EQ(g_heard.size(), 1u);
  // Help follows the page now shown in this sheet, so it reaches A2, although the second sheet was
  // the last one built.
  EXPECT_EQ(g_heard[0].page, PageOf(first, "A2"));
  EXPECT_EQ(g_heard[0].from, first);
  DestroyWindow(first);
  DestroyWindow(second);
}

TEST_F(Sheet, LooksAsReviewed) {
  templates_.reserve(4);
  PROPSHEETPAGEA pages[] = {Page("General", 100), Page("Browser", 200)};
  HWND sheet = Build(pages, 2);
  SetDlgItemTextA(PageOf(sheet, "General"), 101, "first field");
  // An empty result means that the picture matches the stored one; otherwise the text appears in
  // the failure message.
  EXPECT_EQ(qvtest::CompareWithGolden(owner_, "property_sheet"), "");
  DestroyWindow(sheet);
}

}  // namespace
}  // namespace property_sheet_test
