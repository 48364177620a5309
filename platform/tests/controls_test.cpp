// The standard controls: a dialog driven to completion, list and combo rules, edit limits,
// radio groups, owner drawing and notifications.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvwin/controls.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/gdi.h"
#include "qvwin/testapi.h"
#include "qvwin/thread.h"

namespace controls_test {
namespace {

// One message seen by the parent window. For WM_COMMAND the code is the notification, for
// WM_DRAWITEM it is the item's index, and for WM_MEASUREITEM it is 0.
struct Note {
  UINT msg;
  int id;
  int code;
};

// Shared by the window procedure, which is a plain function, and the fixture's Count. It outlives
// each test, so SetUp has to empty it.
std::vector<Note>& Notes() {
  static std::vector<Note> notes;
  return notes;
}
// The answer to WM_MEASUREITEM. Controls ask while they are being created, so a test must set this
// before it makes the control.
UINT g_itemHeight = 20;

// The parent of the controls: records commands and answers owner-draw queries.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
      // A control's WM_COMMAND carries its id in the low word and the notification code in the
      // high word.
      Notes().push_back({m, LOWORD(w), HIWORD(w)});
      return 0;
    case WM_MEASUREITEM:
      // The control reads the height back from this structure once the message returns.
      reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = g_itemHeight;
      Notes().push_back({m, static_cast<int>(w), 0});
      return TRUE;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      Notes().push_back({m, static_cast<int>(dis->CtlID), static_cast<int>(dis->itemID)});
      return TRUE;
    }
    default:
      return DefWindowProcA(h, m, w, l);
  }
}

// TRUE keeps the enumeration going to the next window.
BOOL CALLBACK DestroyOne(HWND h, LPARAM) {
  DestroyWindow(h);
  return TRUE;
}

// Gives each test a fresh parent window whose procedure logs what the controls report. Tests
// create controls with Make, send them messages and then ask Count what reached the parent.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    Notes().clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "QvCtlParent";
    ASSERT_NE(RegisterClassA(&wc), 0);
    // Created without WS_VISIBLE, so nothing in it is painted until a test shows it. The tests
    // that look at drawing or click with the mouse do so themselves.
    parent = CreateWindowExA(0, "QvCtlParent", "parent", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    qvtest::ClearDialogScripts();
    // Takes down all top-level windows of the thread, including dialogs a failed test left open;
    // child controls go with their parents. This has to come before the class is unregistered,
    // which fails while a window of the class exists.
    EnumThreadWindows(GetCurrentThreadId(), DestroyOne, 0);
    qvtest::PumpUntilIdle();
    UnregisterClassA("QvCtlParent", nullptr);
  }
  // All controls sit at the same place, which is fine for tests that only send messages. For a
  // combo box `cy` includes the dropped list, hence the larger heights passed for them.
  HWND Make(const char* cls, int id, DWORD style, const char* text = "", int cy = 20) {
    return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, 150, cy, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // A note matches only when message, id and code all agree; each match adds 1.
  int Count(UINT msg, int id, int code) const {
    int n = 0;
    for (const Note& x : Notes()) n += x.msg == msg && x.id == id && x.code == code;
    return n;
  }
  HWND parent = nullptr;
};

// Builds one control for an in-memory template. Position and size are in dialog units, not pixels,
// and the child and visible styles are added here so that callers pass only what differs.
qvp::DialogItem Item(WORD atom, WORD id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy, DWORD style) {
  qvp::DialogItem it;
  it.cls = qvp::NameOrOrdinal::Ordinal(atom);
  it.id = id;
  it.text = qvp::NameOrOrdinal::Name(text);
  it.x = x;
  it.y = y;
  it.cx = cx;
  it.cy = cy;
  it.style = WS_CHILD | WS_VISIBLE | style;
  return it;
}

// ---- A modal dialog driven headlessly ----

enum { kName = 100, kVerbose = 101, kKind = 102, kFiles = 103, kLabel = 104 };

// What SampleProc read from the controls on OK, along with how many change notifications it got.
// The file stays -1 until OK stores the list's selection.
struct Result {
  std::string name;
  UINT verbose = 0;
  std::string kind;
  int file = -1;
  int comboChanges = 0, listChanges = 0, editChanges = 0;
};
// Global because the dialog procedure has no object to write to. A test that reads it must reset
// it before running the dialog.
Result g_result;

// Fills the controls at the start, counts their notifications, and on OK copies their state to
// g_result before it ends the dialog. The controls are read first because they go away with the
// dialog.
INT_PTR CALLBACK SampleProc(HWND dlg, UINT m, WPARAM w, LPARAM) {
  switch (m) {
    case WM_INITDIALOG:
      for (const char* k : {"gamma", "Alpha", "beta"}) SendDlgItemMessageA(dlg, kKind, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(k));
      for (const char* f : {"access.log", "proxy.log", "error.log"}) SendDlgItemMessageA(dlg, kFiles, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f));
      // The combo sorts, so entry 0 is "Alpha" although "gamma" was added first. A selection set
      // by message sends no CBN_SELCHANGE and leaves the counter at 0.
      SendDlgItemMessageA(dlg, kKind, CB_SETCURSEL, 0, 0);
      SendDlgItemMessageA(dlg, kName, EM_LIMITTEXT, 10, 0);
      // TRUE leaves it to the dialog manager to put the focus on the first control.
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(w) == kKind && HIWORD(w) == CBN_SELCHANGE) ++g_result.comboChanges;
      if (LOWORD(w) == kFiles && HIWORD(w) == LBN_SELCHANGE) ++g_result.listChanges;
      if (LOWORD(w) == kName && HIWORD(w) == EN_CHANGE) ++g_result.editChanges;
      if (LOWORD(w) == IDOK) {
        char buf[64];
        GetDlgItemTextA(dlg, kName, buf, sizeof buf);
        // Copied out at once, since the same buffer takes the combo's text next.
        g_result.name = buf;
        g_result.verbose = IsDlgButtonChecked(dlg, kVerbose);
        LRESULT i = SendDlgItemMessageA(dlg, kKind, CB_GETCURSEL, 0, 0);
        SendDlgItemMessageA(dlg, kKind, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        g_result.kind = buf;
        g_result.file = static_cast<int>(SendDlgItemMessageA(dlg, kFiles, LB_GETCURSEL, 0, 0));
        // This value becomes the result of the modal call.
        EndDialog(dlg, IDOK);
      } else if (LOWORD(w) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

TEST_F(Controls, ModalDialogWithEditCheckBoxComboAndListRunsToCompletion) {
  qvp::DialogTemplate t;
  // DS_SETFONT says that the template carries a font; the size and face below belong to it.
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.font_size = 8;
  t.font_face = "MS Sans Serif";
  t.cx = 220;
  t.cy = 130;
  t.title = "Report settings";
  // The label stands just before the edit field, so its mnemonic, Alt+N, leads to that field.
  t.items = {Item(QV_ATOM_STATIC, kLabel, "&Name:", 6, 8, 40, 10, SS_LEFT),
             Item(QV_ATOM_EDIT, kName, "", 50, 6, 100, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL),
             Item(QV_ATOM_BUTTON, kVerbose, "&Verbose", 50, 22, 80, 10, WS_TABSTOP | BS_AUTOCHECKBOX),
             Item(QV_ATOM_COMBOBOX, kKind, "", 50, 36, 100, 60, WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT),
             Item(QV_ATOM_LISTBOX, kFiles, "", 50, 54, 100, 40, WS_TABSTOP | WS_BORDER | LBS_NOTIFY),
             Item(QV_ATOM_BUTTON, IDOK, "OK", 160, 6, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON),
             Item(QV_ATOM_BUTTON, IDCANCEL, "Cancel", 160, 24, 50, 14, WS_TABSTOP)};
  // The template pointer refers into this string, so the string must live until the dialog has
  // been run.
  std::string bytes = qvp::EncodeDialogTemplate(t).value();
  auto* tmpl = reinterpret_cast<const DLGTEMPLATE*>(bytes.data());
  // A template in memory has no resource id. The tag gives it one, by which the script registered
  // under 7001 finds the dialog.
  qvp::TagDialogTemplate(tmpl, 7001);
  g_result = {};
  const char* dir = std::getenv("QV_PROGRAM_DIR");
  // The picture goes one level above the program folder, or above the current folder when the
  // variable is unset. The null check is needed because a std::string cannot be built from a null
  // pointer.
  std::string png = std::string(dir ? dir : ".") + "/../controls_sample.png";
  bool scripted = false;
  qvtest::OnDialog(7001, [&](HWND dlg) {
    scripted = true;
    EXPECT_TRUE(qvtest::SetText(dlg, kName, "Weekly"));
    EXPECT_TRUE(qvtest::Check(dlg, kVerbose, BST_CHECKED));
    // The entry is found without regard to case, so "BETA" chooses "beta".
    EXPECT_TRUE(qvtest::ChooseComboItem(dlg, kKind, "BETA"));
    // An entry that does not exist is reported as false and leaves the choice alone, as the single
    // combo change counted below confirms.
    EXPECT_FALSE(qvtest::ChooseComboItem(dlg, kKind, "delta"));
    // This list has no sort style, so index 2 is the third one added, "error.log".
    EXPECT_TRUE(qvtest::ChooseListItem(dlg, kFiles, 2));
    EXPECT_EQ(qvtest::GetText(dlg, kKind), "beta");
    EXPECT_TRUE(qvtest::SavePng(dlg, png.c_str()));
    EXPECT_TRUE(qvtest::PressOk(dlg));
  });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, tmpl, parent, SampleProc, 0), IDOK);
  qvp::TagDialogTemplate(tmpl, 0);
  // Without this check a script that was not run would show up only as wrong results below.
  ASSERT_TRUE(scripted);
  EXPECT_EQ(g_result.name, "Weekly");
  EXPECT_EQ(g_result.verbose, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(g_result.kind, "beta");
  EXPECT_EQ(g_result.file, 2);
  // Just the script's own choice: neither the selection made at the start nor the failed "delta"
  // sent a notification.
  EXPECT_EQ(g_result.comboChanges, 1);
  EXPECT_EQ(g_result.listChanges, 1);
  EXPECT_EQ(g_result.editChanges, 1);
}

// ---- List and combo rules ----

struct FindCase {
  // One search: the entry to start after, with -1 for the top, and the index expected, with -1 for
  // no match.
  bool exact;
  int start;
  const char* text;
  int want;
};

TEST_F(Controls, ListAndComboFindPrefixOrExactIgnoringCaseFromAfterTheStartWrapping) {
  // The entries are apple, Banana, band and cherry. "ban" after 1 begins at index 2 and finds
  // band; after 2 it passes cherry, wraps past apple and finds Banana at 1. An empty prefix
  // matches the first entry, and an exact search does not accept "ban" for either longer word.
  const FindCase cases[] = {
      {false, -1, "ban", 1}, {false, 1, "ban", 2},  {false, 2, "BAN", 1},  {false, -1, "", 0},
      {false, -1, "x", -1},  {true, -1, "BANANA", 1}, {true, -1, "ban", -1}, {true, 3, "apple", 0},
  };
  HWND list = Make("LISTBOX", 1, 0, "", 100);
  HWND combo = Make("COMBOBOX", 2, CBS_DROPDOWNLIST, "", 100);
  for (const char* s : {"apple", "Banana", "band", "cherry"}) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  for (const FindCase& c : cases) {
    LPARAM text = reinterpret_cast<LPARAM>(c.text);
    EXPECT_EQ(SendMessageA(list, c.exact ? LB_FINDSTRINGEXACT : LB_FINDSTRING, static_cast<WPARAM>(c.start), text), c.want)
        << c.text << " from " << c.start;
    EXPECT_EQ(SendMessageA(combo, c.exact ? CB_FINDSTRINGEXACT : CB_FINDSTRING, static_cast<WPARAM>(c.start), text), c.want)
        << c.text << " from " << c.start;
  }
  // Finds by prefix like CB_FINDSTRING, but also selects the entry, so the field's text becomes
  // "cherry".
  EXPECT_EQ(SendMessageA(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("CH")), 3);
  char buf[32];
  GetWindowTextA(combo, buf, sizeof buf);
  EXPECT_STREQ(buf, "cherry");
}

TEST_F(Controls, SortedListsInsertByWordSortWithoutCaseAndInsertStringKeepsThePosition) {
  // The same steps run on both kinds of control, which differ only in styles and message numbers.
  for (auto [cls, style, add, insert, get] : {std::tuple{"LISTBOX", LBS_SORT, LB_ADDSTRING, LB_INSERTSTRING, LB_GETTEXT},
                                              std::tuple{"COMBOBOX", CBS_SORT | CBS_DROPDOWNLIST, CB_ADDSTRING, CB_INSERTSTRING,
                                                         CB_GETLBTEXT}}) {
    HWND h = Make(cls, 5, style, "", 100);
    std::vector<LRESULT> at;
    for (const char* s : {"delta", "Bravo", "a-c", "alpha", "ab"}) at.push_back(SendMessageA(h, add, 0, reinterpret_cast<LPARAM>(s)));
    // Each value is where the string landed at that moment: "delta", "Bravo" and "a-c" each go to
    // the front, "alpha" goes after "a-c" at 1, and "ab" goes to the front again.
    EXPECT_EQ(at, (std::vector<LRESULT>{0, 0, 0, 1, 0})) << cls;
    // An explicit insert ignores the sort style, so "zulu" stays at index 1 between smaller words.
    SendMessageA(h, insert, 1, reinterpret_cast<LPARAM>("zulu"));
    std::vector<std::string> got;
    char buf[32];
    for (int i = 0; i < 6; ++i) {
      SendMessageA(h, get, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      got.emplace_back(buf);
    }
    // Word sort ignores the hyphen ("ab" before "a-c") and case ("alpha" before "Bravo").
    EXPECT_EQ(got, (std::vector<std::string>{"ab", "zulu", "a-c", "alpha", "Bravo", "delta"})) << cls;
    DestroyWindow(h);
  }
}

// Reading a list (as drawing it or describing it to a test does) asks for no paint; changing
// it does. A read that repainted would make every look at the list a new reason to look again.
TEST_F(Controls, ListQueriesLeaveNothingToRepaint) {
  HWND list = Make("LISTBOX", 1, LBS_MULTIPLESEL, "", 100);
  for (const char* s : {"a", "b"}) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // Adding the strings marked the list for repainting. That is cleared so that later marks come
  // from the messages under test.
  ValidateRect(list, nullptr);
  char text[8] = "";
  RECT r{};
  int items[2] = {};
  const std::vector<std::pair<UINT, LPARAM>> queries = {
      {LB_GETCOUNT, 0},        {LB_GETCURSEL, 0},   {LB_GETTEXTLEN, 0},
      {LB_GETTEXT, reinterpret_cast<LPARAM>(text)}, {LB_GETITEMRECT, reinterpret_cast<LPARAM>(&r)},
      {LB_GETSEL, 0},          {LB_GETSELCOUNT, 0}, {LB_GETSELITEMS, reinterpret_cast<LPARAM>(items)},
      {LB_GETTOPINDEX, 0},     {LB_GETITEMDATA, 0}, {LB_GETCARETINDEX, 0},
      {LB_GETITEMHEIGHT, 0},   {LB_FINDSTRING, reinterpret_cast<LPARAM>("b")},
      {LB_FINDSTRINGEXACT, reinterpret_cast<LPARAM>("b")}};
  for (auto [msg, l] : queries) {
    ValidateRect(list, nullptr);
    // LB_GETSELITEMS takes the size of the array here, 2. For the others 0 is an index, a start or
    // unused; a search for "b" that starts after 0 looks at index 1 first.
    SendMessageA(list, msg, msg == LB_GETSELITEMS ? 2 : 0, l);
    EXPECT_FALSE(GetUpdateRect(list, nullptr, FALSE)) << "message 0x" << std::hex << msg;
  }
  // The counter-check: a real change does mark the list, so the silence above means something.
  SendMessageA(list, LB_SETSEL, TRUE, 1);
  EXPECT_TRUE(GetUpdateRect(list, nullptr, FALSE));
}

TEST_F(Controls, MultiSelectionListKeepsSelectionsAndSingleSelectionRefusesThem) {
  HWND multi = Make("LISTBOX", 1, LBS_MULTIPLESEL, "", 100);
  HWND single = Make("LISTBOX", 2, 0, "", 100);
  for (const char* s : {"a", "b", "c", "d"}) {
    SendMessageA(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageA(single, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  SendMessageA(multi, LB_SETSEL, TRUE, 1);
  SendMessageA(multi, LB_SETSEL, TRUE, 3);
  EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 2);
  int items[4] = {};
  // The first argument is the room in the array. The result is how many indexes were written, in
  // ascending order.
  EXPECT_EQ(SendMessageA(multi, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 3);
  // Removes the selected "b", which leaves "d" as the one selected item, now at index 2 instead of
  // 3.
  SendMessageA(multi, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_GT(SendMessageA(multi, LB_GETSEL, 2, 0), 0);  // "d" moved up
  // An index of -1 addresses all items, so the three that are left become selected.
  SendMessageA(multi, LB_SETSEL, TRUE, -1);
  EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 3);

  // LB_SETSEL and LB_GETSELCOUNT belong to multiple selection; a single-selection list answers
  // LB_ERR.
  EXPECT_EQ(SendMessageA(single, LB_SETSEL, TRUE, 1), LB_ERR);
  EXPECT_EQ(SendMessageA(single, LB_GETSELCOUNT, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(single, LB_SETCURSEL, 2, 0), 2);
  SendMessageA(single, LB_SETITEMDATA, 2, 77);
  // Inserting at the front moves the selected item from 2 to 3, and its data has to move with it.
  SendMessageA(single, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("first"));
  EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), 3);  // the selection follows its item
  EXPECT_EQ(SendMessageA(single, LB_GETITEMDATA, 3, 0), 77);
  // An index past the end fails and also clears the selection, which the next check relies on.
  EXPECT_EQ(SendMessageA(single, LB_SETCURSEL, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(single, LB_DELETESTRING, 9, 0), LB_ERR);
  // The length of "first", without its NUL.
  EXPECT_EQ(SendMessageA(single, LB_GETTEXTLEN, 0, 0), 5);
  SendMessageA(single, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageA(single, LB_GETCOUNT, 0, 0), 0);
}

// ---- Edit fields ----

struct LimitCase {
  // An edit field with a text and a limit, the string inserted at its end, and what should result.
  // The last member tells whether EN_MAXTEXT is expected.
  int limit;
  const char* before;
  const char* insert;
  const char* after;
  bool maxText;
};

TEST_F(Controls, EditReplaceSelCutsAtTheLimitAndReportsMaxText) {
  // With a limit of 5, "abc" has room for two more: "defgh" is cut to "de" and reported, while
  // "de" fits exactly and is not.
  const LimitCase cases[] = {
      {5, "abc", "defgh", "abcde", true},
      {5, "abc", "de", "abcde", false},
      {3, "abcdef", "x", "abcdef", true},  // a longer text set earlier stays
      {0, "abc", "def", "abcdef", false},  // 0 lifts the limit
  };
  HWND e = Make("EDIT", 9, WS_BORDER);
  for (const LimitCase& c : cases) {
    // The limit of the round before still applies here. In the third round "abcdef" goes in whole
    // under a limit of 5, because the limit holds for inserted text and not for text set this way.
    SetWindowTextA(e, c.before);
    SendMessageA(e, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
    SendMessageA(e, EM_SETSEL, static_cast<WPARAM>(-1), 0);
    // Positions past the end are pulled back to it, so the insertion appends to the text.
    SendMessageA(e, EM_SETSEL, 100, 100);
    // Drops the notes from setting the text, so the count covers the insertion alone.
    Notes().clear();
    SendMessageA(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(c.insert));
    char buf[32];
    GetWindowTextA(e, buf, sizeof buf);
    EXPECT_STREQ(buf, c.after) << c.limit << " " << c.insert;
    EXPECT_EQ(Count(WM_COMMAND, 9, EN_MAXTEXT), c.maxText ? 1 : 0) << c.limit << " " << c.insert;
  }
}

TEST_F(Controls, EditSelectionLinesAndNotifications) {
  HWND e = Make("EDIT", 9, WS_BORDER);
  HWND m = Make("EDIT", 10, ES_MULTILINE | ES_WANTRETURN, "", 60);
  SetWindowTextA(e, "hello");
  // A one-line field reports the change even when a program sets the text.
  EXPECT_EQ(Count(WM_COMMAND, 9, EN_CHANGE), 1);
  SetWindowTextA(m, "one\r\ntwo\r\nthree");
  EXPECT_EQ(Count(WM_COMMAND, 10, EN_CHANGE), 0);  // multi-line fields stay quiet on WM_SETTEXT
  EXPECT_EQ(SendMessageA(m, EM_GETLINECOUNT, 0, 0), 3);
  // The line index counts CR and LF as characters: "one" and "two" take 5 each with their line
  // ends, so the third line starts at 10.
  EXPECT_EQ(SendMessageA(m, EM_LINEINDEX, 2, 0), 10);
  EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 1);

  // From 0 to -1 selects the whole text.
  SendMessageA(e, EM_SETSEL, 0, -1);
  // Set to 9 so that a value the message failed to write would show.
  DWORD a = 9, b = 9;
  EXPECT_EQ(SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b)), MAKELONG(0, 5));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 5u);
  // Covers positions 1 to 4, the "ell" of "hello". Replacing it with "ipp" gives "hippo".
  SendMessageA(e, EM_SETSEL, 4, 1);  // reversed ends are ordered
  SendMessageA(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("ipp"));
  char buf[32];
  GetWindowTextA(e, buf, sizeof buf);
  EXPECT_STREQ(buf, "hippo");

  EXPECT_EQ(SendMessageA(e, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
  // The extra flag makes the dialog manager hand over Enter too, instead of pressing the default
  // button.
  EXPECT_EQ(SendMessageA(m, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | DLGC_WANTALLKEYS);

  SetFocus(e);
  // Moving the focus makes the first field report its loss and the second its gain, straight away
  // and without pumping messages.
  SetFocus(m);
  EXPECT_EQ(Count(WM_COMMAND, 9, EN_SETFOCUS), 1);
  EXPECT_EQ(Count(WM_COMMAND, 9, EN_KILLFOCUS), 1);
  EXPECT_EQ(Count(WM_COMMAND, 10, EN_SETFOCUS), 1);
}

TEST_F(Controls, TypingHonoursNumberPasswordAndMultiLineEnter) {
  HWND num = Make("EDIT", 1, ES_NUMBER);
  HWND pw = Make("EDIT", 2, ES_PASSWORD);
  HWND m = Make("EDIT", 3, ES_MULTILINE | ES_WANTRETURN, "", 60);
  // "4" goes in, "a" is refused, "2" makes "42", backspace leaves "4" and "7" makes "47". The cast
  // keeps a char above 127 from turning into a huge value.
  for (char c : std::string("4a2\b7")) SendMessageA(num, WM_CHAR, static_cast<unsigned char>(c), 0);
  // The backspace takes away the "e", which leaves "s" followed by "cret".
  for (char c : std::string("se\bcret")) SendMessageA(pw, WM_CHAR, static_cast<unsigned char>(c), 0);
  for (char c : std::string("ab\rcd")) SendMessageA(m, WM_CHAR, static_cast<unsigned char>(c), 0);
  char buf[32];
  GetWindowTextA(num, buf, sizeof buf);
  EXPECT_STREQ(buf, "47");
  GetWindowTextA(pw, buf, sizeof buf);
  EXPECT_STREQ(buf, "scret");
  // The stars are only for display: the text read above is the real one.
  EXPECT_EQ(SendMessageA(pw, EM_GETPASSWORDCHAR, 0, 0), '*');
  GetWindowTextA(m, buf, sizeof buf);
  // Enter arrives as a single CR and is stored as CR LF.
  EXPECT_STREQ(buf, "ab\r\ncd");
  EXPECT_EQ(SendMessageA(m, EM_GETLINECOUNT, 0, 0), 2);
  // Three digits and the backspace make four changes.
  EXPECT_EQ(Count(WM_COMMAND, 1, EN_CHANGE), 4);  // the rejected letter changes nothing
}

TEST_F(Controls, KeysTypedIntoADialogReachTheFocusedEditAndEnterStaysInAMultiLineField) {
  qvp::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
  t.cx = 150;
  t.cy = 80;
  t.items = {Item(QV_ATOM_EDIT, 1, "", 4, 4, 100, 12, WS_TABSTOP | ES_NUMBER),
             Item(QV_ATOM_EDIT, 2, "", 4, 20, 100, 30, WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN),
             Item(QV_ATOM_BUTTON, IDOK, "OK", 110, 4, 30, 14, WS_TABSTOP | BS_DEFPUSHBUTTON)};
  std::string bytes = qvp::EncodeDialogTemplate(t).value();
  // Created modeless, so the call returns and the test can type and pump messages itself. The
  // template bytes stay alive in the string above.
  HWND dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), parent,
                                        SampleProc, 0);
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(qvtest::Focus(dlg, 1));
  // The field takes digits only, so the "x" is dropped.
  qvtest::TypeText("4x2");
  qvtest::PressKey(VK_TAB);
  qvtest::TypeText("a");
  // Has to end up as a line break in the field, although the dialog has a default button that
  // Enter would otherwise press.
  qvtest::PressKey(VK_RETURN);
  qvtest::TypeText("b");
  // The keys typed so far are worked through here, before the fields are read.
  qvtest::PumpUntilIdle();
  EXPECT_EQ(qvtest::GetText(dlg, 1), "42");
  EXPECT_EQ(qvtest::GetText(dlg, 2), "a\r\nb");
  EXPECT_TRUE(IsWindow(dlg));
  DestroyWindow(dlg);
}

TEST_F(Controls, EditCopyCutAndPasteKeepLineEndsAndHonourPasswordReadOnlyAndOneLineFields) {
  HWND m = Make("EDIT", 1, ES_MULTILINE, "one\r\ntwo", 60);
  HWND line = Make("EDIT", 2, WS_BORDER, "keep");
  HWND pw = Make("EDIT", 3, ES_PASSWORD, "secret");
  HWND ro = Make("EDIT", 4, ES_READONLY, "fixed");
  SendMessageA(m, EM_SETSEL, 0, -1);
  SendMessageA(m, WM_COPY, 0, 0);
  // A one-line field takes the clipboard's first line, in place of its selection.
  SendMessageA(line, EM_SETSEL, 0, 4);
  SendMessageA(line, WM_PASTE, 0, 0);
  // The clipboard holds "one", CR LF, "two". The one-line field stops at the line end and keeps
  // nothing of the rest.
  EXPECT_EQ(qvtest::GetText(parent, 2), "one");
  // A multi-line field takes it all, CR LF as it was.
  SendMessageA(m, EM_SETSEL, 3, 3);
  SendMessageA(m, WM_PASTE, 0, 0);
  // The insertion point was after the first "one", so the pasted text stands between it and the
  // old line end.
  EXPECT_EQ(qvtest::GetText(parent, 1), "oneone\r\ntwo\r\ntwo");

  // A password field gives nothing away; a read-only field cuts and takes nothing, yet copies.
  SendMessageA(pw, EM_SETSEL, 0, -1);
  SendMessageA(pw, WM_CUT, 0, 0);
  SendMessageA(pw, WM_COPY, 0, 0);
  SendMessageA(ro, EM_SETSEL, 0, -1);
  SendMessageA(ro, WM_CUT, 0, 0);
  SendMessageA(ro, WM_PASTE, 0, 0);
  EXPECT_EQ(qvtest::GetText(parent, 3), "secret");
  EXPECT_EQ(qvtest::GetText(parent, 4), "fixed");
  SendMessageA(line, EM_SETSEL, 0, -1);
  SendMessageA(line, WM_PASTE, 0, 0);
  // Still "one": the cut and copy on the password field and the cut on the read-only field left
  // the clipboard as it was.
  EXPECT_EQ(qvtest::GetText(parent, 2), "one");
  SendMessageA(ro, WM_COPY, 0, 0);
  SendMessageA(line, EM_SETSEL, 0, -1);
  SendMessageA(line, WM_PASTE, 0, 0);
  EXPECT_EQ(qvtest::GetText(parent, 2), "fixed");

  // The keys: Ctrl+X cuts, Ctrl+V and Shift+Insert paste, Shift+Delete cuts, Ctrl+Insert copies.
  SetFocus(line);
  SetWindowTextA(line, "abc");
  SendMessageA(line, EM_SETSEL, 0, 2);
  // Takes the key, then Shift, then Ctrl. Pumping afterwards lets the key take effect before the
  // text is read.
  const auto press = [](UINT vk, bool shift, bool ctrl) {
    qvtest::PressKey(vk, shift, ctrl);
    qvtest::PumpUntilIdle();
  };
  // Cuts the selected "ab" to the clipboard and leaves the caret in front of "c".
  press('X', false, true);
  EXPECT_EQ(qvtest::GetText(parent, 2), "c");
  press('V', false, true);
  press(VK_INSERT, true, false);
  // Two pastes of "ab" in front of the "c", which leaves the caret at 4.
  EXPECT_EQ(qvtest::GetText(parent, 2), "ababc");
  press(VK_LEFT, true, false);  // selects the "b" before the caret: the middle button's text
  press(VK_DELETE, true, false);
  // Removes the "b" at position 3 and puts it on the clipboard.
  EXPECT_EQ(qvtest::GetText(parent, 2), "abac");
  SendMessageA(line, EM_SETSEL, 0, 1);
  press(VK_INSERT, false, true);
  press(VK_END, false, false);
  press('V', false, true);
  // Ctrl+Insert copied the first "a" without removing it, and End moved the caret so that it is
  // pasted last.
  EXPECT_EQ(qvtest::GetText(parent, 2), "abaca");
  // The middle button puts the last selected text where it is pressed.
  SendMessageA(line, WM_MBUTTONDOWN, 0, MAKELPARAM(0, 5));
  // A "b" appears at the left edge, the letter picked with Shift+Left. The "a" selected later by
  // EM_SETSEL did not take its place, so a selection made by message does not count for the middle
  // button.
  EXPECT_EQ(qvtest::GetText(parent, 2), "babaca");
}

// ---- Buttons ----

TEST_F(Controls, AutoRadioButtonsClearTheirGroupOnlyAndCheckBoxesCycle) {
  // WS_GROUP begins a group that runs, in creation order, up to the next control with that style.
  // So r1, r2 and r3 belong together and s1 starts another.
  HWND r1 = Make("BUTTON", 11, BS_AUTORADIOBUTTON | WS_GROUP);
  HWND r2 = Make("BUTTON", 12, BS_AUTORADIOBUTTON);
  HWND r3 = Make("BUTTON", 13, BS_AUTORADIOBUTTON);
  HWND s1 = Make("BUTTON", 21, BS_AUTORADIOBUTTON | WS_GROUP);
  HWND tri = Make("BUTTON", 31, BS_AUTO3STATE | WS_GROUP);
  HWND manual = Make("BUTTON", 32, BS_CHECKBOX);
  SendMessageA(r1, BM_CLICK, 0, 0);
  SendMessageA(s1, BM_CLICK, 0, 0);
  // Clears r1, which was checked first, but must leave s1 alone because it is in the next group.
  SendMessageA(r3, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(r2, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(r3, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(s1, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Count(WM_COMMAND, 13, BN_CLICKED), 1);
  EXPECT_EQ(SendMessageA(r3, WM_GETDLGCODE, 0, 0), DLGC_RADIOBUTTON | DLGC_BUTTON);

  std::vector<LRESULT> states;
  for (int i = 0; i < 3; ++i) {
    SendMessageA(tri, BM_CLICK, 0, 0);
    states.push_back(SendMessageA(tri, BM_GETCHECK, 0, 0));
  }
  // Three clicks go once round the cycle and end where it began.
  EXPECT_EQ(states, (std::vector<LRESULT>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));
  SendMessageA(manual, BM_CLICK, 0, 0);
  // BS_CHECKBOX has no automatic state: the click is reported, and the mark changes only if the
  // owner sets it.
  EXPECT_EQ(SendMessageA(manual, BM_GETCHECK, 0, 0), BST_UNCHECKED);  // the owner decides
  EXPECT_EQ(Count(WM_COMMAND, 32, BN_CLICKED), 1);
  EnableWindow(manual, FALSE);
  SendMessageA(manual, BM_CLICK, 0, 0);
  // The count stays at 1, since a disabled button ignores the click.
  EXPECT_EQ(Count(WM_COMMAND, 32, BN_CLICKED), 1);
}

TEST_F(Controls, PushButtonDialogCodesFollowTheDefaultStyle) {
  HWND b = Make("BUTTON", 1, BS_PUSHBUTTON | BS_MULTILINE);
  EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
  SendMessageA(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  // BM_SETSTYLE swaps the button's type but must keep the other style bits, such as multi-line
  // text.
  EXPECT_TRUE(GetWindowLongA(b, GWL_STYLE) & BS_MULTILINE);
  HWND g = Make("BUTTON", 2, BS_GROUPBOX);
  // A group box is only a frame, so it answers like a static text and does not take part as a
  // button.
  EXPECT_EQ(SendMessageA(g, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  EXPECT_EQ(SendMessageA(Make("STATIC", 3, SS_LEFT), WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

// ---- Owner drawing, combos and pictures ----

TEST_F(Controls, OwnerDrawnComboAndButtonAskTheParentToMeasureAndDraw) {
  // Set before the combo is created, because the question for the height comes during creation.
  g_itemHeight = 24;
  HWND combo = Make("COMBOBOX", 40, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, "", 100);
  HWND button = Make("BUTTON", 41, BS_OWNERDRAW);
  // With a fixed item height the question is put once, not for each item.
  EXPECT_EQ(Count(WM_MEASUREITEM, 40, 0), 1);
  EXPECT_EQ(SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0), 24);
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("icon"));
  // The field of a closed combo draws the selected item, so without a selection there would be no
  // draw request for item 0.
  SendMessageA(combo, CB_SETCURSEL, 0, 0);
  Notes().clear();
  ShowWindow(parent, SW_SHOW);
  qvtest::PumpUntilIdle();
  // At least one, because the number of paints is not fixed.
  EXPECT_GE(Count(WM_DRAWITEM, 40, 0), 1);
  EXPECT_GE(Count(WM_DRAWITEM, 41, 0), 1);
  EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
  // Reading an entry (as its drawing does) asks for no new paint; changing one does.
  char text[8] = "";
  SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
  SendMessageA(combo, CB_GETCOUNT, 0, 0);
  // Pumping has already painted the combo, so an area still marked here could come only from the
  // two reads.
  EXPECT_FALSE(GetUpdateRect(combo, nullptr, FALSE));
  SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("more"));
  EXPECT_TRUE(GetUpdateRect(combo, nullptr, FALSE));
}

TEST_F(Controls, ComboDropDownNotifiesAndEditableComboReportsTyping) {
  HWND list = Make("COMBOBOX", 50, CBS_DROPDOWNLIST, "", 100);
  HWND edit = Make("COMBOBOX", 51, CBS_DROPDOWN, "", 100);
  SendMessageA(list, CB_SHOWDROPDOWN, TRUE, 0);
  // The list is already down, so this repeat sends no second CBN_DROPDOWN.
  SendMessageA(list, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  SendMessageA(list, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_EQ(Count(WM_COMMAND, 50, CBN_DROPDOWN), 1);
  EXPECT_EQ(Count(WM_COMMAND, 50, CBN_CLOSEUP), 1);
  // A drop-down list shows one of its entries and refuses free text.
  EXPECT_EQ(SendMessageA(list, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), CB_ERR);
  // A click on the field drops the list; a click on its second row chooses that item.
  for (const char* s : {"one", "two"}) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  ShowWindow(parent, SW_SHOW);
  qvtest::ClickAt(list, 5, 5);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  qvtest::ClickAt(list, 5, 22 + 16 + 8);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
  // Choosing an item also closes the list.
  EXPECT_EQ(SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0), FALSE);
  EXPECT_EQ(Count(WM_COMMAND, 50, CBN_SELCHANGE), 1);

  SendMessageA(edit, CB_LIMITTEXT, 2, 0);
  for (char c : std::string("abc")) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
  char buf[16];
  GetWindowTextA(edit, buf, sizeof buf);
  EXPECT_STREQ(buf, "ab");
  // The limit of 2 refuses the "c", and refused typing is not reported.
  EXPECT_EQ(Count(WM_COMMAND, 51, CBN_EDITCHANGE), 2);
  // Typed text is not a choice from the list, even while the field shows it.
  EXPECT_EQ(SendMessageA(edit, CB_GETCURSEL, 0, 0), CB_ERR);
}

// A closed drop-down combo box is as tall as its list but shows only its field: the control
// under the rest stays visible, also after the list was dropped and closed again.
TEST_F(Controls, ClosedDropDownComboLeavesTheControlUnderItsListVisible) {
  // Reaches from y 10 to y 130 in the parent, while its field takes only the top of that.
  HWND combo = Make("COMBOBOX", 60, CBS_DROPDOWNLIST, "", 120);
  for (const char* s : {"one", "two", "three"}) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // Lies from y 80 to y 104, inside the combo's full height, so a combo that painted or clipped
  // its whole rectangle would hide it.
  HWND under = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 80, 150, 24, parent,
                               reinterpret_cast<HMENU>(61), nullptr, nullptr);
  ASSERT_TRUE(under);
  ShowWindow(parent, SW_SHOW);
  qvtest::PumpUntilIdle();
  // The edit's middle, as the parent's surface holds it.
  auto pixel = [&] {
    HDC dc = GetDC(parent);
    // The edit's origin of (10, 80) plus half its size of 150 by 24.
    COLORREF c = GetPixel(dc, 85, 92);
    ReleaseDC(parent, dc);
    return c;
  };
  EXPECT_EQ(pixel(), RGB(255, 255, 255));  // the edit's white field
  SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
  qvtest::PumpUntilIdle();
  SendMessageA(combo, CB_SHOWDROPDOWN, FALSE, 0);
  // Closing the list uncovers the edit, which gets its repaint while messages are pumped. The
  // pixel is read only after that.
  qvtest::PumpUntilIdle();
  EXPECT_EQ(pixel(), RGB(255, 255, 255));
}

TEST_F(Controls, StaticKeepsItsImageAndScrollBarsClampTheirPosition) {
  HWND pic = Make("STATIC", 60, SS_BITMAP);
  // An arbitrary value is enough, as the control is not painted here and the handle is only stored
  // and compared.
  HANDLE img = reinterpret_cast<HANDLE>(0x1234);
  // Returns the image held before, which is none.
  EXPECT_EQ(SendMessageA(pic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(img)), 0);
  EXPECT_EQ(SendMessageA(pic, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(img));
  // The control holds a bitmap, so a request for an icon yields nothing.
  EXPECT_EQ(SendMessageA(pic, STM_GETIMAGE, IMAGE_ICON, 0), 0);

  HWND bar = Make("SCROLLBAR", 61, SBS_HORZ);
  EXPECT_TRUE(SetScrollRange(bar, SB_CTL, 10, 20, FALSE));
  // The result is the former position. The new range had already lifted it from 0 to the minimum
  // of 10, and the 50 asked for is cut to the maximum of 20.
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 50, FALSE), 10);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 20);
  SetScrollRange(parent, SB_VERT, 0, 100, FALSE);
  SetScrollPos(parent, SB_VERT, 40, FALSE);
  EXPECT_EQ(GetScrollPos(parent, SB_VERT), 40);
  // A window's two bars keep separate positions, so setting the vertical one leaves this at 0.
  EXPECT_EQ(GetScrollPos(parent, SB_HORZ), 0);
  // Only the page size of 10 is applied, because the mask names nothing else; the zeros for range
  // and position are ignored.
  SCROLLINFO si{sizeof si, SIF_PAGE, 0, 0, 10, 0, 0};
  SetScrollInfo(parent, SB_VERT, &si, FALSE);
  EXPECT_EQ(SetScrollPos(parent, SB_VERT, 100, FALSE), 40);
  // The page has to fit inside the range, so the last position is 100 - 10 + 1 = 91.
  EXPECT_EQ(GetScrollPos(parent, SB_VERT), 91);  // max less the page plus one
}

}  // namespace
}  // namespace controls_test
