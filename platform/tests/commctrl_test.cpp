// The common controls: a dialog with a list view driven to completion, list view states,
// sorting, searching and callbacks, header tracking, tab and up-down notifications, image lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvwin/commctrl.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/gdi.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"
#include "qvwin/resource.h"
#include "qvwin/strings.h"
#include "qvwin/testapi.h"
#include "qvwin/thread.h"
#include "test_support.h"

namespace {

// One WM_NOTIFY as ParentProc recorded it. The item and sub fields hold -2 when the notification
// carried no item that was read, which keeps that case apart from the list view's own -1 for "no
// item".
struct Note {
  UINT code;
  UINT_PTR id;
  int item;
  int sub;
  UINT newState;
  UINT oldState;
};

// Everything the parent window hears, plus the answers a test wants it to give. Tests clear
// `notes` or `scrolls` just before the action they examine, so that setup messages don't count.
struct Parent {
  std::vector<Note> notes;
  std::vector<std::pair<int, int>> scrolls;  // WM_VSCROLL: code, position
  UINT refuse = 0;                           // a notification code answered with TRUE
  int deltaSeen = 0, posSeen = 0;
  std::string dispText = "callback";
  int measured = 0;
  std::vector<int> drawn;
};
// The window procedure is a plain function and reaches the fixture's state through this pointer.
// It dereferences it on each message, so the pointer must be set before the parent window is
// created and stay set until that window is gone.
Parent* g_parent = nullptr;

// Stands in for a program's main window: it records notifications, supplies callback text, fixes
// the owner-drawn row height and can refuse one notification code chosen by the test.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Parent& p = *g_parent;
  switch (m) {
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(l);
      Note n{hdr->code, hdr->idFrom, -2, -2, 0, 0};
      // Only these codes are read as NMLISTVIEW. The structure behind lParam depends on the code,
      // so reading it for others could run into unrelated memory.
      if (hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_ITEMCHANGING || hdr->code == LVN_COLUMNCLICK ||
          hdr->code == LVN_DELETEITEM || hdr->code == LVN_INSERTITEM) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
        n.item = nm->iItem;
        n.sub = nm->iSubItem;
        n.newState = nm->uNewState;
        n.oldState = nm->uOldState;
      }
      char cls[32] = {};
      GetClassNameA(hdr->hwndFrom, cls, sizeof cls);
      // Other controls send NM_CLICK too, with a shorter structure. The class name is therefore
      // checked before the item index is read.
      if ((hdr->code == NM_CLICK || hdr->code == NM_DBLCLK) && std::string(cls) == WC_LISTVIEWA) {
        n.item = reinterpret_cast<NMITEMACTIVATE*>(l)->iItem;
      }
      if (hdr->code == UDN_DELTAPOS) {
        auto* ud = reinterpret_cast<NMUPDOWN*>(l);
        p.posSeen = ud->iPos;
        p.deltaSeen = ud->iDelta;
      }
      if (hdr->code == LVN_GETDISPINFOA) {
        auto* di = reinterpret_cast<NMLVDISPINFOA*>(l);
        // The text goes into the buffer the control supplied, and snprintf cuts it to cchTextMax
        // with its NUL.
        if (di->item.mask & LVIF_TEXT) std::snprintf(di->item.pszText, size_t(di->item.cchTextMax), "%s", p.dispText.c_str());
      }
      // Recorded before the answer is given, so a refused notification still shows up in the list.
      p.notes.push_back(n);
      return hdr->code == p.refuse ? TRUE : FALSE;
    }
    case WM_VSCROLL:
      // The position is the high word as a signed 16-bit value; without the cast, -1 would be
      // recorded as 65535.
      p.scrolls.emplace_back(LOWORD(w), static_cast<int16_t>(HIWORD(w)));
      return 0;
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = 24;
      ++p.measured;
      return TRUE;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      // Records the row's item data rather than its index, so a test can tell which rows were
      // painted and in what order.
      if (dis->CtlType == ODT_LISTVIEW) p.drawn.push_back(static_cast<int>(dis->itemData));
      return TRUE;
    }
    default:
      return DefWindowProcA(h, m, w, l);
  }
}

// Returns TRUE so that the enumeration goes on to the next top-level window.
BOOL CALLBACK DestroyOne(HWND h, LPARAM) {
  DestroyWindow(h);
  return TRUE;
}

// Gives each test a fresh recording state and a visible parent window. Controls made with Make are
// its children and vanish with it unless the test destroys them earlier.
class CommonControls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to precede CreateWindowExA, which already sends messages to ParentProc.
    g_parent = &state;
    InitCommonControls();
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "QvCcParent";
    ASSERT_NE(RegisterClassA(&wc), 0);
    parent = CreateWindowExA(0, "QvCcParent", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    qvtest::ClearDialogScripts();
    // Windows go first, while g_parent is still set, because their destruction sends messages
    // through ParentProc. Then the queue is drained, and only after that are the class and the
    // pointer given up.
    EnumThreadWindows(GetCurrentThreadId(), DestroyOne, 0);
    qvtest::PumpUntilIdle();
    UnregisterClassA("QvCcParent", nullptr);
    g_parent = nullptr;
  }
  // For a child window the menu argument carries the control id, which comes back as idFrom in
  // notifications and lets the script helpers find the control.
  HWND Make(const char* cls, int id, DWORD style, int x = 10, int y = 10, int cx = 300, int cy = 200) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // Filters the recorded codes but keeps their order of arrival, so a test can check a sequence
  // such as "asks, then tells". A zero for `b` or `c` means that slot is unused.
  std::vector<UINT> Codes(UINT a, UINT b = 0, UINT c = 0) const {
    std::vector<UINT> out;
    for (const Note& n : state.notes) {
      if (n.code == a || (b && n.code == b) || (c && n.code == c)) out.push_back(n.code);
    }
    return out;
  }
  Parent state;
  HWND parent = nullptr;
};

void AddColumn(HWND lv, int at, const char* title, int cx) {
  LVCOLUMNA c{};
  c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
  c.fmt = LVCFMT_LEFT;
  c.pszText = const_cast<char*>(title);
  c.cx = cx;
  c.iSubItem = at;
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but carries on.
  ASSERT_EQ(ListView_InsertColumn(lv, at, &c), at);
}

int AddRow(HWND lv, const char* label, LPARAM param, const char* sub1 = nullptr) {
  LVITEMA it{};
  it.mask = LVIF_TEXT | LVIF_PARAM;
  // Asks for the place behind the last row. A sorted list may choose another one, so the sub-item
  // text is set at the returned index and not at the requested one.
  it.iItem = ListView_GetItemCount(lv);
  it.pszText = const_cast<char*>(label);
  it.lParam = param;
  int at = ListView_InsertItem(lv, &it);
  if (sub1) ListView_SetItemText(lv, at, 1, const_cast<char*>(sub1));
  return at;
}

// The buffer starts zeroed and holds 63 characters and the NUL, so longer text would come back
// cut.
std::string Text(HWND lv, int i, int sub = 0) {
  char buf[64] = {};
  ListView_GetItemText(lv, i, sub, buf, sizeof buf);
  return buf;
}

std::vector<std::string> Labels(HWND lv) {
  std::vector<std::string> out;
  for (int i = 0; i < ListView_GetItemCount(lv); ++i) out.push_back(Text(lv, i));
  return out;
}

// ---- A modal dialog from a template with the common controls in it ----

constexpr int kName = 101, kVerbose = 102, kKind = 103, kFiles = 104;

// What the dialog procedure saw and read, kept outside the dialog so that it can be checked after
// the dialog has closed.
struct DialogResult {
  std::string name, kind, file, size;
  UINT verbose = 0;
  int selectionChanges = 0, clicks = 0, columnClicks = 0;
};
DialogResult g_result;

// The row parameter is the size, so 4000 against 120 gives -3880 and the larger file comes first.
// The subtraction suits the small numbers used here.
int CALLBACK BySizeDescending(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); }

INT_PTR CALLBACK FilesDlg(HWND dlg, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_INITDIALOG: {
      HWND lv = GetDlgItem(dlg, kFiles);
      AddColumn(lv, 0, "File", 110);
      AddColumn(lv, 1, "Size", 60);
      // The parameter repeats the number shown in the second column, since sorting sees only
      // parameters and not the text.
      AddRow(lv, "access.log", 120, "120 K");
      AddRow(lv, "beta.log", 4000, "4000 K");
      AddRow(lv, "cache.log", 35, "35 K");
      ListView_SetExtendedListViewStyle(lv, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
      for (const char* k : {"Daily", "Weekly"}) SendDlgItemMessageA(dlg, kKind, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(k));
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(l);
      if (hdr->idFrom != kFiles) return FALSE;
      if (hdr->code == LVN_ITEMCHANGED) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
        // Counts only the step from not selected to selected. Focus changes, deselection and
        // repeated reports of a selected row add nothing.
        if ((nm->uNewState & LVIS_SELECTED) && !(nm->uOldState & LVIS_SELECTED)) ++g_result.selectionChanges;
      } else if (hdr->code == NM_CLICK) {
        ++g_result.clicks;
      } else if (hdr->code == LVN_COLUMNCLICK) {
        ++g_result.columnClicks;
        // Sorts while the column click is still being handled, as a program would; the script then
        // finds the rows already in their new order.
        ListView_SortItems(hdr->hwndFrom, BySizeDescending, 0);
      }
      // In a dialog procedure TRUE only says that the message was handled. The answer to the
      // notification is the separate message result, which is not set here, so selection changes
      // are not refused.
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) {
        char buf[64];
        // The controls are read before EndDialog, while they still exist and hold the user's
        // input.
        GetDlgItemTextA(dlg, kName, buf, sizeof buf);
        g_result.name = buf;
        g_result.verbose = IsDlgButtonChecked(dlg, kVerbose);
        GetDlgItemTextA(dlg, kKind, buf, sizeof buf);
        g_result.kind = buf;
        HWND lv = GetDlgItem(dlg, kFiles);
        // Gives -1 when no row is selected, and the two texts are then left empty instead of being
        // read from a row that doesn't exist.
        int sel = ListView_GetNextItem(lv, -1, LVNI_SELECTED);
        g_result.file = sel >= 0 ? Text(lv, sel) : "";
        g_result.size = sel >= 0 ? Text(lv, sel, 1) : "";
        EndDialog(dlg, IDOK);
      } else if (LOWORD(w) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// Adds the two styles all of the dialog's controls need, so the callers list only what differs.
// Position and size are in dialog units, not pixels.
qvp::DialogItem Item(qvp::NameOrOrdinal cls, WORD id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy,
                     DWORD style) {
  qvp::DialogItem it;
  it.cls = std::move(cls);
  it.id = id;
  it.text = qvp::NameOrOrdinal::Name(text);
  it.x = x;
  it.y = y;
  it.cx = cx;
  it.cy = cy;
  it.style = WS_CHILD | WS_VISIBLE | style;
  return it;
}

TEST_F(CommonControls, ModalDialogWithListViewIsDrivenToCompletion) {
  using N = qvp::NameOrOrdinal;
  qvp::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.font_size = 8;
  t.font_face = "MS Sans Serif";
  t.cx = 250;
  t.cy = 150;
  t.title = "Log files";
  t.items = {Item(N::Ordinal(QV_ATOM_EDIT), kName, "", 6, 6, 120, 12, WS_BORDER | WS_TABSTOP),
             Item(N::Ordinal(QV_ATOM_BUTTON), kVerbose, "&Verbose", 134, 6, 60, 12, WS_TABSTOP | BS_AUTOCHECKBOX),
             Item(N::Ordinal(QV_ATOM_COMBOBOX), kKind, "", 6, 22, 120, 60, WS_TABSTOP | CBS_DROPDOWNLIST),
             Item(N::Name("SysListView32"), kFiles, "", 6, 40, 180, 100,
                  WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS),
             Item(N::Ordinal(QV_ATOM_BUTTON), IDOK, "OK", 194, 40, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
             Item(N::Ordinal(QV_ATOM_BUTTON), IDCANCEL, "Cancel", 194, 58, 50, 14, WS_TABSTOP)};
  std::string bytes = qvp::EncodeDialogTemplate(t).value();
  // Points into `bytes`, so that string must stay alive and unchanged until the dialog has closed.
  auto* tmpl = reinterpret_cast<const DLGTEMPLATE*>(bytes.data());
  // The tag gives the in-memory template the id 7101, under which the script below is registered.
  // It is taken off again after the dialog closes, before the buffer goes away.
  qvp::TagDialogTemplate(tmpl, 7101);
  g_result = {};
  const char* dir = std::getenv("QV_PROGRAM_DIR");
  std::string png = std::string(dir ? dir : ".") + "/../commctrl_sample.png";
  bool scripted = false;
  // Must be registered before the dialog opens: DialogBoxIndirectParamA returns only when the
  // dialog ends, and it is the script's PressOk that ends it.
  qvtest::OnDialog(7101, [&](HWND dlg) {
    scripted = true;
    EXPECT_TRUE(qvtest::SetText(dlg, kName, "Weekly logs"));
    EXPECT_TRUE(qvtest::Check(dlg, kVerbose, BST_CHECKED));
    // The item is "Weekly" and the row below is "beta.log"; both choices are written in another
    // case to show that the helpers ignore case.
    EXPECT_TRUE(qvtest::ChooseComboItem(dlg, kKind, "weekly"));
    EXPECT_TRUE(qvtest::ChooseListViewItem(dlg, kFiles, "BETA.LOG"));
    // An unknown label must fail without touching the current choice, which the single selection
    // change counted at the end confirms.
    EXPECT_FALSE(qvtest::ChooseListViewItem(dlg, kFiles, "missing.log"));
    // The dialog sorts by size on a column click; the choice stays with its row.
    EXPECT_TRUE(qvtest::ClickListViewColumn(dlg, kFiles, 1));
    HWND lv = GetDlgItem(dlg, kFiles);
    EXPECT_EQ(Labels(lv), (std::vector<std::string>{"beta.log", "access.log", "cache.log"}));
    // The chosen row was at index 1 and moved to 0 when sorted by 4000, 120, 35. It must still be
    // both selected and focused there.
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED | LVNI_FOCUSED), 0);
    EXPECT_TRUE(qvtest::SavePng(dlg, png.c_str()));
    EXPECT_TRUE(qvtest::PressOk(dlg));
  });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, tmpl, parent, FilesDlg, 0), IDOK);
  qvp::TagDialogTemplate(tmpl, 0);
  // Without this, a dialog that closed by itself would be reported only through confusing
  // differences in the results.
  ASSERT_TRUE(scripted);
  EXPECT_EQ(g_result.name, "Weekly logs");
  EXPECT_EQ(g_result.verbose, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(g_result.kind, "Weekly");
  EXPECT_EQ(g_result.file, "beta.log");
  EXPECT_EQ(g_result.size, "4000 K");
  // One each: neither the failed choice nor the sort may count as another selection or click.
  EXPECT_EQ(g_result.selectionChanges, 1);
  EXPECT_EQ(g_result.clicks, 1);
  EXPECT_EQ(g_result.columnClicks, 1);
  FILE* f = std::fopen(png.c_str(), "rb");
  EXPECT_NE(f, nullptr) << png;
  if (f) std::fclose(f);
}

// ---- List view ----

int CALLBACK Ascending(LPARAM a, LPARAM b, LPARAM) { return a < b ? -1 : a > b ? 1 : 0; }
// Answers only "greater" (1) or not (0), as some callers' comparisons do.
int CALLBACK GreaterOnly(LPARAM a, LPARAM b, LPARAM) { return a > b ? 1 : 0; }
// Compares tens only, so items of one ten are equal and must keep their order.
int CALLBACK ByTens(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(a / 10 - b / 10); }
// Any nonzero `data` reverses the order, which shows whether the value given to the sort call
// arrives here.
int CALLBACK ByData(LPARAM a, LPARAM b, LPARAM data) { return data ? static_cast<int>(b - a) : static_cast<int>(a - b); }

// Looks both items up in the list (by parameter) and compares their labels.
int CALLBACK ByLabel(LPARAM a, LPARAM b, LPARAM list) {
  // The list's own handle comes in as the caller's value. Rows are found by parameter, so the
  // parameters have to be unique for the right labels to be compared.
  auto lv = reinterpret_cast<HWND>(list);
  LVFINDINFOA fa{}, fb{};
  fa.flags = fb.flags = LVFI_PARAM;
  fa.lParam = a;
  fb.lParam = b;
  std::string ta = Text(lv, ListView_FindItem(lv, -1, &fa)), tb = Text(lv, ListView_FindItem(lv, -1, &fb));
  return lstrcmpiA(ta.c_str(), tb.c_str());
}

TEST_F(CommonControls, SortItemsOrdersByCallbackAndKeepsStates) {
  struct Case {
    PFNLVCOMPARE cmp;
    LPARAM data;
    std::vector<std::string> want;
  };
  // The second case answers 0 for "less" as well as for "equal", so the sort may not take a 0 as
  // proof that two rows are equal. In the third, 11 and 10 both fall in ten 1, and b11 was
  // inserted before a10, so it stays in front.
  const Case cases[] = {
      {Ascending, 0, {"a10", "b11", "c20", "d25", "e31"}},
      {GreaterOnly, 0, {"a10", "b11", "c20", "d25", "e31"}},
      {ByTens, 0, {"b11", "a10", "d25", "c20", "e31"}},  // equal tens keep insertion order
      {ByData, 1, {"e31", "d25", "c20", "b11", "a10"}},  // the caller's value reaches the callback
  };
  for (const Case& c : cases) {
    HWND lv = Make(WC_LISTVIEWA, 1, LVS_REPORT);
    AddColumn(lv, 0, "Name", 100);
    // Inserted out of order; the tens pairs (b11, a10) and (d25, c20) are in that order.
    const std::pair<const char*, LPARAM> rows[] = {{"e31", 31}, {"b11", 11}, {"d25", 25}, {"a10", 10}, {"c20", 20}};
    for (auto& r : rows) AddRow(lv, r.first, r.second);
    ListView_SetItemState(lv, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);  // b11
    EXPECT_TRUE(ListView_SortItems(lv, c.cmp, c.data));
    EXPECT_EQ(Labels(lv), c.want);
    // The selection has to travel with the row. With Ascending, b11 happens to stay at index 1;
    // with ByData it ends up at 3, so the label is checked and not a fixed index.
    int sel = ListView_GetNextItem(lv, -1, LVNI_SELECTED);
    ASSERT_GE(sel, 0);
    EXPECT_EQ(Text(lv, sel), "b11");
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED), sel);
    DestroyWindow(lv);
  }
  // The callback may read the list while it sorts.
  HWND lv = Make(WC_LISTVIEWA, 2, LVS_REPORT);
  // The parameters 1 to 3 are distinct because ByLabel uses them to find the rows while the sort
  // is running.
  AddRow(lv, "delta", 1);
  AddRow(lv, "Alpha", 2);
  AddRow(lv, "charlie", 3);
  EXPECT_TRUE(ListView_SortItems(lv, ByLabel, reinterpret_cast<LPARAM>(lv)));
  EXPECT_EQ(Labels(lv), (std::vector<std::string>{"Alpha", "charlie", "delta"}));
}

TEST_F(CommonControls, SelectionAndFocusNotifyAndCanBeRefused) {
  HWND lv = Make(WC_LISTVIEWA, 7, LVS_REPORT | LVS_SINGLESEL);
  AddColumn(lv, 0, "Name", 100);
  for (const char* n : {"one", "two", "three"}) AddRow(lv, n, 0);
  // Forgets the notifications from inserting the rows, so that only the state changes below are
  // examined.
  state.notes.clear();

  ListView_SetItemState(lv, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  ListView_SetItemState(lv, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // A single-selection list moves selection and focus: item 0 loses both (in one change)
  // before item 2 gains them.
  std::vector<std::pair<int, UINT>> changed;
  // Keeps just the selection and focus bits of the completed changes; the LVN_ITEMCHANGING
  // questions are recorded too but are left out here.
  for (const Note& n : state.notes) {
    if (n.code == LVN_ITEMCHANGED) changed.emplace_back(n.item, n.newState & (LVIS_SELECTED | LVIS_FOCUSED));
  }
  EXPECT_EQ(changed, (std::vector<std::pair<int, UINT>>{
                         {0, LVIS_SELECTED | LVIS_FOCUSED}, {0, 0}, {2, LVIS_SELECTED | LVIS_FOCUSED}}));
  EXPECT_EQ(state.notes.back().id, 7u);
  EXPECT_EQ(ListView_GetSelectedCount(lv), 1u);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 2);
  // The search begins behind the given row, so starting at the only selected row finds nothing
  // more.
  EXPECT_EQ(ListView_GetNextItem(lv, 2, LVNI_SELECTED), -1);
  EXPECT_EQ(ListView_GetNextItem(lv, 0, LVNI_ALL), 1);
  EXPECT_EQ(ListView_GetNextItem(lv, 2, LVNI_ABOVE), 1);

  // The parent refuses: nothing changes and no LVN_ITEMCHANGED follows.
  state.refuse = LVN_ITEMCHANGING;
  state.notes.clear();
  // The helper must report the refusal. The selection stays on row 2 and the change is never
  // announced.
  EXPECT_FALSE(qvtest::ChooseListViewItem(parent, 7, 1));
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 2);
  EXPECT_TRUE(Codes(LVN_ITEMCHANGED).empty());
  state.refuse = 0;

  // Deleting the selected item; deleting all tells per item unless the parent declines.
  EXPECT_TRUE(ListView_DeleteItem(lv, 2));
  // Deleting the selected row must not pass the selection on to a neighbour.
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), -1);
  state.notes.clear();
  EXPECT_TRUE(ListView_DeleteAllItems(lv));
  // Two rows are left after the deletion above, so one question about deleting everything is
  // followed by two single notices. The parent answers FALSE to the question, which asks for those
  // notices.
  EXPECT_EQ(Codes(LVN_DELETEALLITEMS, LVN_DELETEITEM), (std::vector<UINT>{LVN_DELETEALLITEMS, LVN_DELETEITEM, LVN_DELETEITEM}));
  EXPECT_EQ(ListView_GetItemCount(lv), 0);
}

TEST_F(CommonControls, MultipleSelectionFollowsCtrlAndShiftClicks) {
  HWND lv = Make(WC_LISTVIEWA, 8, LVS_REPORT);
  AddColumn(lv, 0, "Name", 100);
  for (const char* n : {"a", "b", "c", "d", "e"}) AddRow(lv, n, 0);
  // Clicks as the mouse would, with the modifier keys in wParam. The point lies 5 pixels into the
  // label at half the row's height, clear of the row's edges.
  auto click = [&](int i, WPARAM keys) {
    RECT r{};
    r.left = LVIR_LABEL;
    ListView_GetItemRect(lv, i, &r, LVIR_LABEL);
    LPARAM at = MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2);
    SendMessageA(lv, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
    SendMessageA(lv, WM_LBUTTONUP, keys, at);
  };
  // Walks from one selected row to the next, starting at -1 so that row 0 is included, and stops
  // when the list answers -1.
  auto selected = [&] {
    std::vector<int> out;
    for (int i = ListView_GetNextItem(lv, -1, LVNI_SELECTED); i >= 0; i = ListView_GetNextItem(lv, i, LVNI_SELECTED)) {
      out.push_back(i);
    }
    return out;
  };
  click(1, 0);
  // Shift extends from the row of the last plain click, so 1 and 3 select 1, 2 and 3.
  click(3, MK_SHIFT);
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
  // Ctrl switches row 2 off and leaves the others alone, but the focus still moves to it.
  click(2, MK_CONTROL);
  EXPECT_EQ(selected(), (std::vector<int>{1, 3}));
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED), 2);
  click(4, 0);
  EXPECT_EQ(selected(), (std::vector<int>{4}));
  // A chosen and activated item: the click, then the double click and the activation.
  state.notes.clear();
  // "C" finds the row "c" at index 2. The last argument asks for activation, which adds the double
  // click after the ordinary one.
  EXPECT_TRUE(qvtest::ChooseListViewItem(parent, 8, "C", true));
  EXPECT_EQ(selected(), (std::vector<int>{2}));
  EXPECT_EQ(Codes(NM_CLICK, NM_DBLCLK, LVN_ITEMACTIVATE), (std::vector<UINT>{NM_CLICK, NM_DBLCLK, LVN_ITEMACTIVATE}));
  for (const Note& n : state.notes) {
    if (n.code == NM_DBLCLK) {
      EXPECT_EQ(n.item, 2);
    }
  }
}

// Each case puts selection and focus on one row, sends one key and expects both to land on the
// same new row. At the ends they stay: Down on the last row 9 gives 9, and Left on 0 gives 0.
TEST_F(CommonControls, KeysMoveSelectionAndFocusAsTheViewLaysItemsOut) {
  struct Case {
    DWORD view;
    int from;
    UINT key;
    int want;
  };
  // A 300-pixel-wide icon view holds three 76-pixel cells a row.
  const Case cases[] = {
      {LVS_REPORT, 0, VK_DOWN, 1}, {LVS_REPORT, 3, VK_UP, 2},   {LVS_REPORT, 3, VK_END, 9},
      {LVS_REPORT, 5, VK_HOME, 0}, {LVS_REPORT, 9, VK_DOWN, 9}, {LVS_ICON, 0, VK_RIGHT, 1},
      {LVS_ICON, 1, VK_DOWN, 4},   {LVS_ICON, 4, VK_UP, 1},     {LVS_ICON, 0, VK_LEFT, 0},
  };
  // In the icon view a row holds three items, so Down goes from 1 to 1 + 3 = 4 and Up goes back
  // from 4 to 1. In the report view the same keys move by one.
  for (const Case& c : cases) {
    HWND lv = Make(WC_LISTVIEWA, 14, c.view | LVS_SINGLESEL, 0, 0, 300, 200);
    AddColumn(lv, 0, "Name", 100);
    for (int i = 0; i < 10; ++i) AddRow(lv, ("item " + std::to_string(i)).c_str(), i);
    ListView_SetItemState(lv, c.from, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageA(lv, WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), c.want) << c.view << " " << c.from << " " << c.key;
    EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED), c.want);
    DestroyWindow(lv);
  }
}

// "Alpha" and "alpha" tie because case is ignored, and the one inserted first stays first in both
// directions. The descending list is therefore not an exact mirror of the ascending one.
TEST_F(CommonControls, SortedStylesInsertInTextOrder) {
  HWND up = Make(WC_LISTVIEWA, 15, LVS_REPORT | LVS_SORTASCENDING);
  HWND down = Make(WC_LISTVIEWA, 16, LVS_REPORT | LVS_SORTDESCENDING);
  for (const char* t : {"beta", "Alpha", "gamma", "alpha"}) {
    AddRow(up, t, 0);
    AddRow(down, t, 0);
  }
  EXPECT_EQ(Labels(up), (std::vector<std::string>{"Alpha", "alpha", "beta", "gamma"}));
  EXPECT_EQ(Labels(down), (std::vector<std::string>{"gamma", "beta", "Alpha", "alpha"}));
}

TEST_F(CommonControls, FindItemTextCallbacksAndSubItems) {
  HWND lv = Make(WC_LISTVIEWA, 9, LVS_REPORT);
  AddColumn(lv, 0, "Name", 100);
  AddColumn(lv, 1, "Where", 100);
  AddRow(lv, "Alpha", 1, "here");
  AddRow(lv, "alphabet", 2);
  // This row stores no text of its own; the list asks the parent for it, and the parent answers
  // with dispText.
  AddRow(lv, LPSTR_TEXTCALLBACKA, 3);
  AddRow(lv, "Beta", 4);
  struct Case {
    int start;
    UINT flags;
    const char* text;
    LPARAM param;
    int want;
  };
  const Case cases[] = {
      {-1, LVFI_STRING, "ALPHA", 0, 0},              // whole text, ignoring case
      {0, LVFI_STRING, "alpha", 0, -1},              // the search starts after `start`
      {0, LVFI_STRING | LVFI_WRAP, "alpha", 0, 0},   // ... and wraps when asked
      {-1, LVFI_PARTIAL | LVFI_STRING, "alphab", 0, 1},
      {-1, LVFI_STRING, "callback", 0, 2},           // the parent's text of a callback item
      {-1, LVFI_PARAM, nullptr, 4, 3},
      {-1, LVFI_STRING, "gamma", 0, -1},
  };
  // Runs while dispText is still "callback", the text the fifth case looks for; it is changed only
  // afterwards.
  for (const Case& c : cases) {
    LVFINDINFOA fi{};
    fi.flags = c.flags;
    fi.psz = c.text;
    fi.lParam = c.param;
    EXPECT_EQ(ListView_FindItem(lv, c.start, &fi), c.want) << (c.text ? c.text : "param");
  }
  EXPECT_EQ(Text(lv, 0, 1), "here");
  EXPECT_EQ(Text(lv, 1, 1), "");
  state.dispText = "asked";
  // The list must ask again instead of keeping the text it was given during the search.
  EXPECT_EQ(Text(lv, 2), "asked");
  LVITEMA it{};
  it.mask = LVIF_PARAM | LVIF_TEXT;
  it.iItem = 3;
  // Room for two characters and the NUL, so "Beta" has to be cut.
  char buf[3];
  it.pszText = buf;
  it.cchTextMax = sizeof buf;
  ASSERT_TRUE(ListView_GetItem(lv, &it));
  EXPECT_EQ(it.lParam, 4);
  EXPECT_STREQ(buf, "Be");  // cut to the buffer
}

TEST_F(CommonControls, EnsureVisibleScrollsWholeRows) {
  HWND lv = Make(WC_LISTVIEWA, 10, LVS_REPORT, 10, 10, 200, 120);
  AddColumn(lv, 0, "Name", 100);
  for (int i = 0; i < 30; ++i) AddRow(lv, ("row " + std::to_string(i)).c_str(), i);
  int per = ListView_GetCountPerPage(lv);
  // The page must hold more than one row but fewer than 30, or the scrolling below would prove
  // nothing.
  ASSERT_GT(per, 1);
  ASSERT_LT(per, 30);
  EXPECT_EQ(ListView_GetTopIndex(lv), 0);
  EXPECT_TRUE(ListView_EnsureVisible(lv, 20, FALSE));
  // Scrolling down goes only as far as needed, leaving row 20 as the last whole row. With 6 rows a
  // page the top would be 20 - 6 + 1 = 15.
  EXPECT_EQ(ListView_GetTopIndex(lv), 20 - per + 1);
  RECT r{};
  ListView_GetItemRect(lv, 20, &r, LVIR_BOUNDS);
  RECT client;
  GetClientRect(lv, &client);
  EXPECT_LE(r.bottom, client.bottom);
  EXPECT_TRUE(ListView_EnsureVisible(lv, 3, FALSE));
  // Scrolling up likewise stops as soon as the row is in view, which makes row 3 the top one.
  EXPECT_EQ(ListView_GetTopIndex(lv), 3);
  // The scroll bar follows in rows, and moves the list.
  EXPECT_EQ(GetScrollPos(lv, SB_VERT), 3);
  SendMessageA(lv, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(ListView_GetTopIndex(lv), 4);
  SendMessageA(lv, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100), 0);
  EXPECT_EQ(ListView_GetTopIndex(lv), 30 - per);  // no further than the last page
  EXPECT_EQ(GetScrollPos(lv, SB_VERT), 30 - per);
  // The distance is in pixels, far more than the rows above, so the list has to stop at the first
  // row.
  EXPECT_TRUE(ListView_Scroll(lv, 0, -3 * 1000));
  EXPECT_EQ(ListView_GetTopIndex(lv), 0);
  EXPECT_TRUE(ListView_EnsureVisible(lv, 3, FALSE));
  // A click hits the row under it, scrolled or not.
  LVHITTESTINFO hit{};
  ListView_GetItemRect(lv, 5, &r, LVIR_LABEL);
  hit.pt = POINT{r.left + 3, r.top + 2};
  EXPECT_EQ(ListView_HitTest(lv, &hit), 5);
  EXPECT_TRUE(hit.flags & LVHT_ONITEMLABEL);
}

// Columns wider than the list, or more rows than fit, bring the window's scroll bars: the
// client area gives them room, and a click on the bar's arrow scrolls.
TEST_F(CommonControls, ReportViewShowsScrollBarsOnlyWhenNeeded) {
  // Two columns of 90 pixels make 180, which fits a list 200 wide, and a single row fits its
  // height. Neither scroll bar may show yet.
  HWND lv = Make(WC_LISTVIEWA, 10, LVS_REPORT, 10, 10, 200, 120);
  AddColumn(lv, 0, "Name", 90);
  AddColumn(lv, 1, "First Date", 90);
  AddRow(lv, "row", 0);
  auto style = [&] { return static_cast<DWORD>(GetWindowLongPtrA(lv, GWL_STYLE)); };
  EXPECT_FALSE(style() & WS_HSCROLL);
  EXPECT_FALSE(style() & WS_VSCROLL);
  RECT before;
  GetClientRect(lv, &before);

  AddColumn(lv, 2, "Last Date", 90);  // 270 pixels of columns in a list 200 wide
  EXPECT_TRUE(style() & WS_HSCROLL);
  EXPECT_FALSE(style() & WS_VSCROLL);
  RECT after;
  GetClientRect(lv, &after);
  // The horizontal bar takes its strip from the bottom of the client area.
  EXPECT_LT(after.bottom, before.bottom);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  GetScrollInfo(lv, SB_HORZ, &si);
  // The range's upper end is inclusive, so 270 pixels of columns give 0 to 269.
  EXPECT_EQ(si.nMax + 1, 270);
  EXPECT_EQ(static_cast<int>(si.nPage), after.right);

  // A click on the right arrow at the end of the bar scrolls to the right.
  RECT win;
  GetWindowRect(lv, &win);
  POINT client{after.right - 4, after.bottom + 8};  // inside the bar's last arrow box
  ClientToScreen(lv, &client);
  // The hit-test code must be asked for first, because a non-client button message carries it in
  // wParam to say which part of the frame was pressed.
  const LRESULT hit = SendMessageA(lv, WM_NCHITTEST, 0, MAKELPARAM(client.x, client.y));
  SendMessageA(lv, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), MAKELPARAM(client.x, client.y));
  EXPECT_GT(GetScrollPos(lv, SB_HORZ), 0);

  for (int i = 0; i < 30; ++i) AddRow(lv, "more", i + 1);
  EXPECT_TRUE(style() & WS_VSCROLL);
  // Back to 180 pixels of columns and, after the next call, no rows. Both bars must then go away
  // again.
  ListView_DeleteColumn(lv, 2);
  ListView_DeleteAllItems(lv);
  EXPECT_FALSE(style() & WS_HSCROLL);
  EXPECT_FALSE(style() & WS_VSCROLL);
}

TEST_F(CommonControls, CheckBoxesToggleWithStateIconAndSpace) {
  HWND lv = Make(WC_LISTVIEWA, 11, LVS_REPORT | LVS_SINGLESEL);
  AddColumn(lv, 0, "Section", 150);
  AddRow(lv, "Hits", 0);
  // Switched on between the two rows, so that both a row that already existed and one added later
  // must start out unchecked.
  ListView_SetExtendedListViewStyle(lv, LVS_EX_CHECKBOXES);
  AddRow(lv, "Pages", 0);
  EXPECT_EQ(ListView_GetCheckState(lv, 0), 0u);
  EXPECT_EQ(ListView_GetCheckState(lv, 1), 0u);
  ASSERT_NE(ListView_GetImageList(lv, LVSIL_STATE), nullptr);
  RECT r{};
  ListView_GetItemRect(lv, 1, &r, LVIR_BOUNDS);
  // Four pixels in from the row's left edge lies on the check box, not on the label. The click has
  // to toggle the box and also move the focus here, since Space acts on the focused row.
  SendMessageA(lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 4, (r.top + r.bottom) / 2));
  SendMessageA(lv, WM_LBUTTONUP, 0, MAKELPARAM(r.left + 4, (r.top + r.bottom) / 2));
  EXPECT_EQ(ListView_GetCheckState(lv, 1), 1u);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED), 1);
  SendMessageA(lv, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(ListView_GetCheckState(lv, 1), 0u);
  ListView_SetCheckState(lv, 0, TRUE);
  EXPECT_EQ(ListView_GetCheckState(lv, 0), 1u);
  // Keys reach the parent first.
  EXPECT_FALSE(Codes(LVN_KEYDOWN).empty());
}

TEST_F(CommonControls, OwnerDrawnRowsAreMeasuredAndDrawnByTheParent) {
  HWND lv = Make(WC_LISTVIEWA, 12, LVS_REPORT | LVS_OWNERDRAWFIXED);
  // The height is asked for when the control is created, before there are any rows.
  EXPECT_GE(state.measured, 1);
  AddColumn(lv, 0, "Name", 100);
  AddRow(lv, "x", 70);
  AddRow(lv, "y", 71);
  RECT a{}, b{};
  ListView_GetItemRect(lv, 0, &a, LVIR_BOUNDS);
  ListView_GetItemRect(lv, 1, &b, LVIR_BOUNDS);
  EXPECT_EQ(b.top - a.top, 24);
  // Lets pending painting happen first, so that after the clear only the forced redraw is
  // recorded.
  UpdateWindow(parent);
  state.drawn.clear();
  RedrawWindow(lv, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // 70 and 71 are the row parameters, which must reach the parent as item data, once per row and
  // from top to bottom.
  EXPECT_EQ(state.drawn, (std::vector<int>{70, 71}));
}

TEST_F(CommonControls, HeaderDragResizesColumnAndTellsParent) {
  HWND lv = Make(WC_LISTVIEWA, 13, LVS_REPORT);
  AddColumn(lv, 0, "Name", 100);
  AddColumn(lv, 1, "Size", 80);
  HWND header = ListView_GetHeader(lv);
  ASSERT_NE(header, nullptr);
  EXPECT_TRUE(IsWindowVisible(header));
  EXPECT_EQ(Header_GetItemCount(header), 2);
  state.notes.clear();
  // The first column is 100 wide, so x = 100 is the divider between the two columns. It is dragged
  // over 130 and released at 140, and the release point decides the width.
  SendMessageA(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 5));
  SendMessageA(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(130, 5));
  SendMessageA(header, WM_LBUTTONUP, 0, MAKELPARAM(140, 5));
  EXPECT_EQ(ListView_GetColumnWidth(lv, 0), 140);
  EXPECT_EQ(Codes(HDN_BEGINTRACKA, HDN_ENDTRACKA), (std::vector<UINT>{HDN_BEGINTRACKA, HDN_ENDTRACKA}));
  EXPECT_FALSE(Codes(HDN_ITEMCHANGEDA).empty());
  // Widths set through the list view reach the header.
  EXPECT_TRUE(ListView_SetColumnWidth(lv, 1, 55));
  RECT r{};
  Header_GetItemRect(header, 1, &r);
  // The second column starts where the widened first one ends.
  EXPECT_EQ(r.left, 140);
  EXPECT_EQ(r.right - r.left, 55);
  // Other views hide the header; the column widths stay.
  ListView_SetView(lv, LV_VIEW_LIST);
  EXPECT_FALSE(IsWindowVisible(header));
  ListView_SetView(lv, LV_VIEW_DETAILS);
  EXPECT_TRUE(IsWindowVisible(header));
  EXPECT_EQ(ListView_GetColumnWidth(lv, 1), 55);
}

// ---- Tab control ----

TEST_F(CommonControls, TabSelectionAsksThenTells) {
  HWND tab = Make(WC_TABCONTROLA, 20, TCS_MULTILINE);
  // An empty control has no selection, which it reports as -1.
  EXPECT_EQ(TabCtrl_GetCurSel(tab), -1);
  for (const char* name : {"Range", "Format", "Output"}) {
    TCITEMA it{};
    it.mask = TCIF_TEXT | TCIF_PARAM;
    it.pszText = const_cast<char*>(name);
    // The parameter is ten times the index: 0, 10 and 20. That identifies "Format" as 10 further
    // down.
    it.lParam = TabCtrl_GetItemCount(tab) * 10;
    TabCtrl_InsertItem(tab, TabCtrl_GetItemCount(tab), &it);
  }
  EXPECT_EQ(TabCtrl_GetCurSel(tab), 0);  // the first tab is selected when inserted
  state.notes.clear();
  EXPECT_TRUE(qvtest::SelectTab(parent, 20, 2));
  EXPECT_EQ(TabCtrl_GetCurSel(tab), 2);
  // The question must come before the announcement, because the parent can still stop the change
  // at the first one.
  EXPECT_EQ(Codes(TCN_SELCHANGING, TCN_SELCHANGE), (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
  EXPECT_EQ(state.notes.back().id, 20u);

  state.refuse = TCN_SELCHANGING;
  state.notes.clear();
  EXPECT_FALSE(qvtest::SelectTab(parent, 20, 1));
  EXPECT_EQ(TabCtrl_GetCurSel(tab), 2);
  EXPECT_EQ(Codes(TCN_SELCHANGING, TCN_SELCHANGE), (std::vector<UINT>{TCN_SELCHANGING}));
  state.refuse = 0;

  // TCM_SETCURSEL is silent; keys select as clicks do.
  state.notes.clear();
  // Returns the previous selection, here 2, not the new one.
  EXPECT_EQ(TabCtrl_SetCurSel(tab, 0), 2);
  EXPECT_TRUE(Codes(TCN_SELCHANGING, TCN_SELCHANGE).empty());
  // Moves from tab 0 to tab 1. Unlike the call above, a key goes through the question and the
  // announcement, after the key itself has been reported.
  SendMessageA(tab, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(TabCtrl_GetCurSel(tab), 1);
  EXPECT_EQ(Codes(TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE),
            (std::vector<UINT>{TCN_KEYDOWN, TCN_SELCHANGING, TCN_SELCHANGE}));

  TCITEMA got{};
  char buf[16];
  got.mask = TCIF_TEXT | TCIF_PARAM;
  got.pszText = buf;
  got.cchTextMax = sizeof buf;
  ASSERT_TRUE(TabCtrl_GetItem(tab, 1, &got));
  EXPECT_STREQ(buf, "Format");
  EXPECT_EQ(got.lParam, 10);
  // Deleting a tab before the selection keeps the same tab selected.
  EXPECT_TRUE(TabCtrl_DeleteItem(tab, 0));
  // "Format" was at index 1 and moves to 0 when the tab before it goes.
  EXPECT_EQ(TabCtrl_GetCurSel(tab), 0);
}

TEST_F(CommonControls, TabAdjustRectMapsBetweenWindowAndDisplayArea) {
  HWND tab = Make(WC_TABCONTROLA, 21, 0, 5, 5, 300, 200);
  TCITEMA it{};
  it.mask = TCIF_TEXT;
  it.pszText = const_cast<char*>("Page");
  TabCtrl_InsertItem(tab, 0, &it);
  RECT r{0, 0, 300, 200};
  TabCtrl_AdjustRect(tab, FALSE, &r);
  RECT tabRect{};
  TabCtrl_GetItemRect(tab, 0, &tabRect);
  EXPECT_GE(r.top, tabRect.bottom);  // the display area lies below the tabs
  EXPECT_GT(r.left, 0);
  EXPECT_LT(r.right, 300);
  // TRUE converts the other way, from display area to window, and must give back exactly the
  // rectangle that went in.
  TabCtrl_AdjustRect(tab, TRUE, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);
  // Many tabs on a narrow multi-line control take several rows.
  HWND multi = Make(WC_TABCONTROLA, 22, TCS_MULTILINE, 5, 5, 120, 100);
  // The same item is inserted six times; six tabs don't fit side by side in 120 pixels.
  for (int i = 0; i < 6; ++i) TabCtrl_InsertItem(multi, i, &it);
  EXPECT_GT(TabCtrl_GetRowCount(multi), 1);
  EXPECT_EQ(TabCtrl_GetRowCount(tab), 1);
}

// ---- Up-down control ----

TEST_F(CommonControls, UpDownStepsItsBuddyWithinTheRange) {
  // Created just before the up-down control, because UDS_AUTOBUDDY takes the preceding sibling as
  // the buddy.
  HWND edit = Make("Edit", 30, WS_BORDER, 10, 10, 80, 20);
  HWND ud = Make(UPDOWN_CLASSA, 31, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS, 0, 0, 16, 20);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(ud, UDM_GETBUDDY, 0, 0)), edit);
  RECT er, ur;
  GetWindowRect(edit, &er);
  GetWindowRect(ud, &ur);
  EXPECT_EQ(er.right, ur.left);  // placed at the buddy's right edge, the buddy narrowed
  // The edit was 80 wide and gives up the control's 16 pixels.
  EXPECT_EQ(er.right - er.left, 64);
  // The upper limit goes in the low word and the lower limit in the high word, so this means 0 to
  // 5.
  SendMessageA(ud, UDM_SETRANGE, 0, MAKELPARAM(5, 0));
  SendMessageA(ud, UDM_SETPOS, 0, MAKELPARAM(4, 0));
  char text[16];
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "4");

  EXPECT_TRUE(qvtest::ClickUpDown(parent, 31, 1));
  // The notification carries the position before the step and the step itself: 4 and +1 lead to 5.
  EXPECT_EQ(state.posSeen, 4);
  EXPECT_EQ(state.deltaSeen, 1);
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "5");
  EXPECT_EQ(state.scrolls, (std::vector<std::pair<int, int>>{{SB_THUMBPOSITION, 5}, {SB_ENDSCROLL, 5}}));

  // At the top the parent still hears of the step, but the position stays.
  state.scrolls.clear();
  state.deltaSeen = 0;
  qvtest::ClickUpDown(parent, 31, 1);
  EXPECT_EQ(state.deltaSeen, 1);
  EXPECT_TRUE(state.scrolls.empty());
  EXPECT_EQ(LOWORD(SendMessageA(ud, UDM_GETPOS, 0, 0)), 5);

  // A refused step changes nothing.
  state.refuse = UDN_DELTAPOS;
  qvtest::ClickUpDown(parent, 31, -1);
  EXPECT_EQ(LOWORD(SendMessageA(ud, UDM_GETPOS, 0, 0)), 5);
  state.refuse = 0;

  // The position follows what was typed; text that is no number in range is an error.
  SetWindowTextA(edit, "2");
  // The position is read from the buddy's text, so typed input counts without UDM_SETPOS. The high
  // word is 0 when the text is valid.
  EXPECT_EQ(SendMessageA(ud, UDM_GETPOS, 0, 0), 2);
  SendMessageA(edit, WM_KEYDOWN, VK_DOWN, 0);  // the buddy's arrow keys step the control
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "1");
  EXPECT_TRUE(SendMessageA(edit, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS);
  SetWindowTextA(edit, "x9");
  // With UDM_GETPOS an error shows in the high word; the 32-bit message below reports it through
  // the pointer instead. "x9" is no number, and 9 lies above the limit of 5.
  EXPECT_NE(HIWORD(SendMessageA(ud, UDM_GETPOS, 0, 0)), 0);
  SetWindowTextA(edit, "9");
  BOOL error = FALSE;
  SendMessageA(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error));
  EXPECT_TRUE(error);
  // Without the control the buddy's keys are its own again.
  DestroyWindow(ud);
  SetWindowTextA(edit, "3");
  SendMessageA(edit, WM_KEYDOWN, VK_DOWN, 0);
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "3");
}

TEST_F(CommonControls, UpDownRangesAndFormats) {
  HWND edit = Make("Edit", 32, 0, 10, 10, 80, 20);
  // The last three numbers are the upper limit, the lower limit and the starting position.
  HWND ud = CreateUpDownControl(WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_WRAP, 100, 10, 16, 20, parent, 33, nullptr,
                                edit, 5000, 0, 1234);
  ASSERT_NE(ud, nullptr);
  char text[16];
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "1,234");
  EXPECT_EQ(SendMessageA(ud, UDM_GETPOS, 0, 0), 1234);  // separators are read back
  SendMessageA(ud, UDM_SETPOS, 0, MAKELPARAM(5000, 0));
  qvtest::ClickUpDown(parent, 33, 1);  // wraps to the bottom of the range
  EXPECT_EQ(LOWORD(SendMessageA(ud, UDM_GETPOS, 0, 0)), 0);
  SendMessageA(ud, UDM_SETPOS, 0, MAKELPARAM(9000, 0));  // clamped
  EXPECT_EQ(LOWORD(SendMessageA(ud, UDM_GETPOS, 0, 0)), 5000);

  // The default range runs from 100 down to 0 at the up arrow.
  HWND plain = Make(UPDOWN_CLASSA, 34, 0, 200, 10, 16, 20);
  // The low word is the upper limit, here 0, and the high word is the lower limit, 100. The range
  // runs backwards, so an up click takes 50 to 49.
  EXPECT_EQ(SendMessageA(plain, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
  SendMessageA(plain, UDM_SETPOS, 0, MAKELPARAM(50, 0));
  qvtest::ClickUpDown(parent, 34, 1);
  EXPECT_EQ(LOWORD(SendMessageA(plain, UDM_GETPOS, 0, 0)), 49);
  // An unsupported base is refused with 0. The next call returns the previous base, 10, which
  // shows that 7 was not stored.
  EXPECT_EQ(SendMessageA(plain, UDM_SETBASE, 7, 0), 0);
  EXPECT_EQ(SendMessageA(plain, UDM_SETBASE, 16, 0), 10);
}

// ---- Image lists ----

TEST_F(CommonControls, ImageListsKeepMaskedImagesAndDrawThem) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP strip = CreateCompatibleBitmap(screen, 8, 4);  // two 4x4 images
  HBITMAP target = CreateCompatibleBitmap(screen, 10, 10);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(mem, strip);
  const COLORREF key = RGB(255, 0, 255), red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  // The first image gets one column in the key colour and three red ones; the second is blue
  // throughout.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) SetPixelV(mem, x, y, x < 4 ? (x == 0 ? key : red) : blue);
  }
  // The strip is taken out of the device context before the image list uses it, since a bitmap can
  // be selected into only one context at a time.
  SelectObject(mem, old);

  HIMAGELIST il = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2);
  ASSERT_NE(il, nullptr);
  // Returns the index of the first image added. A strip 8 wide is cut into 8 / 4 = 2 images, so
  // the next addition starts at 2.
  EXPECT_EQ(ImageList_AddMasked(il, strip, key), 0);
  EXPECT_EQ(ImageList_GetImageCount(il), 2);
  EXPECT_EQ(ImageList_Add(il, strip, nullptr), 2);
  EXPECT_EQ(ImageList_GetImageCount(il), 4);

  old = SelectObject(mem, target);
  RECT all{0, 0, 10, 10};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Covers the pixels from 2 to 5 in both directions. That makes (5, 5) its last red pixel, while
  // (6, 6) is still the white background.
  EXPECT_TRUE(ImageList_Draw(il, 0, mem, 2, 2, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(mem, 2, 2), RGB(255, 255, 255));  // the masked column shows what was there
  EXPECT_EQ(GetPixel(mem, 3, 2), red);
  EXPECT_EQ(GetPixel(mem, 5, 5), red);
  EXPECT_EQ(GetPixel(mem, 6, 6), RGB(255, 255, 255));
  EXPECT_TRUE(ImageList_Draw(il, 1, mem, 0, 0, ILD_NORMAL));
  EXPECT_EQ(GetPixel(mem, 0, 0), blue);
  // Only indexes 0 to 3 exist at this point.
  EXPECT_FALSE(ImageList_Draw(il, 9, mem, 0, 0, ILD_NORMAL));
  SelectObject(mem, old);

  EXPECT_TRUE(ImageList_Remove(il, 0));
  EXPECT_EQ(ImageList_GetImageCount(il), 3);
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(il, &cx, &cy));
  EXPECT_EQ(cx, 4);
  EXPECT_TRUE(ImageList_Destroy(il));
  EXPECT_FALSE(ImageList_Destroy(il));  // a second destroy finds nothing
  DeleteObject(strip);
  DeleteObject(target);
  DeleteDC(mem);
}

TEST_F(CommonControls, ImageListLoadsABitmapResourceCutIntoImages) {
  qvtest::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/res");
  std::filesystem::copy(std::string(QV_TEST_FIXTURES) + "/res/base.rsl", dir.path() + "/res/base.rsl",
                        std::filesystem::copy_options::recursive);
  // The module is looked up from the program folder. Its file is stored as "base.rsl" but asked
  // for in capitals, so the lookup must also ignore case.
  qvp::SetProgramDir(dir.path());
  HMODULE lib = LoadLibraryA("BASE.RSL");
  ASSERT_NE(lib, nullptr);
  // Bitmap 3201 is 2 x 2: blue and white over red and green.
  const size_t surfaces = qvp::GdiSurfaceBytes();
  // Images one pixel wide cut the bitmap of width 2 into two: blue over red, and white over green.
  HIMAGELIST il = ImageList_LoadBitmap(lib, MAKEINTRESOURCEA(3201), 1, 0, RGB(255, 255, 255));
  ASSERT_NE(il, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(il), 2);
  HIMAGELIST firstColour = ImageList_LoadBitmap(lib, MAKEINTRESOURCEA(3201), 1, 0, CLR_DEFAULT);
  EXPECT_EQ(ImageList_LoadBitmap(lib, MAKEINTRESOURCEA(9999), 1, 0, CLR_NONE), nullptr);
  // Converting needs the display's format, not a screen-sized surface.
  EXPECT_EQ(qvp::GdiSurfaceBytes(), surfaces);

  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP target = CreateCompatibleBitmap(screen, 4, 2);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(mem, target);
  RECT all{0, 0, 4, 2};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The three draws land side by side in columns 0, 1 and 2. The black background shows wherever a
  // pixel was treated as transparent.
  ImageList_Draw(il, 0, mem, 0, 0, ILD_TRANSPARENT);
  ImageList_Draw(il, 1, mem, 1, 0, ILD_TRANSPARENT);
  ImageList_Draw(firstColour, 0, mem, 2, 0, ILD_TRANSPARENT);
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(mem, 0, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(mem, 1, 0), RGB(0, 0, 0));  // white is the transparent colour
  EXPECT_EQ(GetPixel(mem, 1, 1), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(mem, 2, 0), RGB(0, 0, 0));  // CLR_DEFAULT: the top-left colour
  EXPECT_EQ(GetPixel(mem, 2, 1), RGB(255, 0, 0));
  SelectObject(mem, old);
  DeleteObject(target);
  DeleteDC(mem);
  ImageList_Destroy(il);
  ImageList_Destroy(firstColour);
  FreeLibrary(lib);
  // The program folder is global to the process and names a directory that is about to be deleted,
  // so it is reset for the tests that follow.
  qvp::SetProgramDir("");
}

}  // namespace
