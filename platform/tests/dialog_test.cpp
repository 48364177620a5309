// Dialogs: creation from templates, modal loops and their time-out, the dialog manager's
// keyboard interface, the item helpers and the test driver.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "qvwin/dlgtemplate.h"
#include "qvwin/error.h"
#include "qvwin/module.h"
#include "qvwin/qvpath.h"
#include "test_support.h"
#include "win_test_support.h"

using namespace wintest;

namespace {

// Positions and sizes are in dialog units, not pixels. Every item gets WS_CHILD and WS_VISIBLE
// here, so callers pass only the styles that differ, such as WS_TABSTOP, WS_GROUP or a button
// type.
qvp::DialogItem Item(WORD atom, WORD id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy,
                     DWORD style) {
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

// Encodes the items in the order given, which the tests rely on as the tab order. The place and
// size are fixed at 200 x 100 units at (10,10), which the pixel checks below are worked out from.
std::string Bytes(DWORD style, std::vector<qvp::DialogItem> items, const char* title = "Dialog") {
  qvp::DialogTemplate t;
  t.style = style;
  t.x = 10;
  t.y = 10;
  t.cx = 200;
  t.cy = 100;
  t.title = title;
  t.items = std::move(items);
  return qvp::EncodeDialogTemplate(t).value();
}

// The result points into the string's own buffer, so the string must outlive the call that reads
// the template. The tests therefore keep the bytes in a local variable.
const DLGTEMPLATE* Tmpl(const std::string& bytes) { return reinterpret_cast<const DLGTEMPLATE*>(bytes.data()); }

// What the dialog procedure of the tests saw.
struct DlgRecord {
  // Control ids in order of arrival. The notification code in the high word of wParam is dropped.
  std::vector<int> commands;
  HWND initFocus = nullptr;
  LPARAM initParam = 0;
  // Set by a test before it creates a dialog and returned from WM_INITDIALOG: TRUE lets the dialog
  // manager place the focus, FALSE makes the procedure place it on control 104.
  INT_PTR initResult = TRUE;
  std::string okText;
};
// A dialog procedure is a plain function without a pointer to the test, so it reports through this
// global. Dialogs open at the same time share it: a second WM_INITDIALOG overwrites what the first
// one recorded.
DlgRecord g_dlg;

// Records what arrives and answers as the running test needs. TRUE means handled; anything it does
// not know returns FALSE and is left to the default dialog handling.
INT_PTR CALLBACK TestDlgProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_INITDIALOG:
      g_dlg.initFocus = reinterpret_cast<HWND>(w);
      g_dlg.initParam = l;
      if (!g_dlg.initResult) SetFocus(GetDlgItem(dlg, 104));
      return g_dlg.initResult;
    case WM_COMMAND:
      g_dlg.commands.push_back(LOWORD(w));
      if (LOWORD(w) == IDOK) {
        char text[64];
        // Read before EndDialog, because a modal dialog and its controls are gone once the call
        // that ran it returns. The buffer cuts the text at 63 characters.
        GetDlgItemTextA(dlg, 101, text, sizeof text);
        g_dlg.okText = text;
        // 7 is neither IDOK (1) nor IDCANCEL (2), so a caller that gets 7 knows the result came
        // from this EndDialog and not from the button's id.
        EndDialog(dlg, 7);
      } else if (LOWORD(w) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
      }
      return TRUE;
    case WM_NOTIFY:
      // The return value of a dialog procedure only says whether the message was handled, so the
      // result for the sender goes through DWLP_MSGRESULT. Other values of w leave it unset on
      // purpose, for the test of the default result.
      if (w == 1) SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 2);
      return TRUE;
    default: return FALSE;
  }
}

class Dialogs : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    // A fresh record also puts initResult back to TRUE, so a test that set it to FALSE does not
    // affect the next one.
    g_dlg = DlgRecord{};
  }
  // An edit, a disabled button, a label, another edit, an automatic radio group, OK (default)
  // and Cancel.
  std::string Form(DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME) {
    // The WS_GROUP on 105 opens the radio group and the one on OK closes it after 107. Only 105 of
    // the three radio buttons is a tab stop, so Tab enters the group once and the arrows do the
    // rest. The default style has no WS_VISIBLE; tests of modeless dialogs that need a visible one
    // pass it themselves.
    return Bytes(style, {
                            Item(QV_ATOM_EDIT, 101, "", 4, 4, 60, 12, WS_TABSTOP),
                            Item(QV_ATOM_BUTTON, 102, "Off", 70, 4, 40, 14, WS_TABSTOP | WS_DISABLED),
                            Item(QV_ATOM_STATIC, 103, "&Name:", 4, 20, 30, 8, 0),
                            Item(QV_ATOM_EDIT, 104, "", 40, 20, 60, 12, WS_TABSTOP),
                            Item(QV_ATOM_BUTTON, 105, "One", 4, 40, 40, 10, WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON),
                            Item(QV_ATOM_BUTTON, 106, "Two", 4, 52, 40, 10, BS_AUTORADIOBUTTON),
                            Item(QV_ATOM_BUTTON, 107, "Three", 4, 64, 40, 10, BS_AUTORADIOBUTTON),
                            Item(QV_ATOM_BUTTON, IDOK, "OK", 100, 80, 40, 14, WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON),
                            Item(QV_ATOM_BUTTON, IDCANCEL, "Cancel", 150, 80, 40, 14, WS_TABSTOP),
                        });
  }
};

TEST_F(Dialogs, ModelessDialogFromATemplate) {
  std::string t = Form(WS_POPUP | WS_CAPTION | WS_VISIBLE);
  HWND owner = Top("owner", WS_POPUP | WS_VISIBLE);
  HWND dlg = CreateDialogIndirectParamA(nullptr, Tmpl(t), owner, TestDlgProc, 55);
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(IsWindowVisible(dlg));
  EXPECT_EQ(GetParent(dlg), owner);
  char cls[16];
  GetClassNameA(dlg, cls, sizeof cls);
  EXPECT_STREQ(cls, "#32770");
  char title[16];
  GetWindowTextA(dlg, title, sizeof title);
  EXPECT_STREQ(title, "Dialog");

  // Dialog units: 6 x 13 base units, x/4 and y/8. The client area is 200 x 100 units.
  RECT c;
  GetClientRect(dlg, &c);
  // 200 * 6 / 4 = 300, and 100 * 13 / 8 = 162.5, which rounds up to 163.
  EXPECT_EQ(c.right, 300);
  EXPECT_EQ(c.bottom, 163);
  RECT r;
  GetWindowRect(GetDlgItem(dlg, 104), &r);
  POINT at{r.left, r.top};
  // GetWindowRect gives screen coordinates, while the template places controls relative to the
  // dialog's client area. Control 104 at (40,20) units becomes x = 40 * 6 / 4 = 60 and y = 20 * 13
  // / 8 = 32.5, rounded to 33.
  ScreenToClient(dlg, &at);
  EXPECT_EQ(at.x, 60);
  EXPECT_EQ(at.y, 33);
  EXPECT_EQ(r.right - r.left, 90);
  EXPECT_EQ(r.bottom - r.top, 19);  // 33 to 52: MulDiv rounds each edge
  RECT units{4, 8, 44, 22};
  MapDialogRect(dlg, &units);
  // 4 * 6 / 4 = 6 for the left edge, and 22 * 13 / 8 = 35.75, rounded to 36, for the bottom.
  EXPECT_EQ(units.left, 6);
  EXPECT_EQ(units.bottom, 36);
  // The system-wide base units are 8 x 16 and differ from this dialog's own 6 x 13, so they cannot
  // be used to convert its coordinates.
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));

  // WM_INITDIALOG got the first tab stop and the parameter; the focus went there.
  EXPECT_EQ(g_dlg.initFocus, GetDlgItem(dlg, 101));
  EXPECT_EQ(g_dlg.initParam, 55);
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 101));
  EXPECT_EQ(GetPropA(GetDlgItem(dlg, 101), "selall"), reinterpret_cast<HANDLE>(1));
  char controlClass[16];
  GetClassNameA(GetDlgItem(dlg, 105), controlClass, sizeof controlClass);
  EXPECT_STREQ(controlClass, "Button");

  // A procedure returning FALSE from WM_INITDIALOG places the focus itself, and it stays.
  g_dlg.initResult = FALSE;
  // Takes the focus out of the first dialog, so that where it ends up is the work of the second
  // dialog's creation.
  SetFocus(owner);
  HWND second = CreateDialogIndirectParamA(nullptr, Tmpl(t), owner, TestDlgProc, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetFocus(), GetDlgItem(second, 104));
  DestroyWindow(second);
  DestroyWindow(dlg);
}

TEST_F(Dialogs, AControlThatCannotBeMadeFailsTheDialog) {
  qvp::DialogItem odd;
  odd.cls = qvp::NameOrOrdinal::Name("NoSuchClass");
  odd.style = WS_CHILD;
  std::string t = Bytes(WS_POPUP, {odd});
  EXPECT_EQ(CreateDialogIndirectParamA(nullptr, Tmpl(t), nullptr, TestDlgProc, 0), nullptr);
  // With DS_NOFAILCREATE the same bad item is skipped: the dialog is made, and GW_CHILD below
  // shows that it has no control at all.
  std::string tolerant = Bytes(WS_POPUP | DS_NOFAILCREATE, {odd});
  HWND dlg = CreateDialogIndirectParamA(nullptr, Tmpl(tolerant), nullptr, TestDlgProc, 0);
  EXPECT_NE(dlg, nullptr);
  EXPECT_EQ(GetWindow(dlg, GW_CHILD), nullptr);
}

TEST_F(Dialogs, AModalDialogIsDrivenByAScriptForItsTemplateId) {
  std::string t = Form();
  // A dialog made from bytes in memory has no resource id, so the template is tagged with one by
  // which OnDialog and FindDialog can name it.
  qvp::TagDialogTemplate(t.data(), 640);
  HWND owner = Top("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  bool ownerDisabled = false;
  HWND seen = nullptr;
  // The script runs inside the DialogBoxIndirectParamA call below, so capturing the locals by
  // reference is sound. What is true only while the dialog is up is noted here and checked after
  // the call returns.
  qvtest::OnDialog(640, [&](HWND dlg) {
    seen = dlg;
    // The owner is disabled only for as long as the modal loop runs and is enabled again on
    // return, so this cannot be observed afterwards.
    ownerDisabled = !IsWindowEnabled(owner);
    EXPECT_EQ(qvtest::FindDialog(640), dlg);
    EXPECT_EQ(GetActiveWindow(), dlg);
    EXPECT_TRUE(qvtest::SetText(dlg, 101, "typed"));
    EXPECT_FALSE(qvtest::Click(dlg, 102));  // disabled
    // Sends IDOK to TestDlgProc, which copies the text of 101 into okText and ends the dialog with
    // 7.
    EXPECT_TRUE(qvtest::PressOk(dlg));
  });
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, Tmpl(t), owner, TestDlgProc, 0), 7);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_EQ(g_dlg.okText, "typed");
  EXPECT_EQ(GetActiveWindow(), owner);
  // The script ran once: the next dialog is not driven and times out.
  qvp::SetModalTimeoutMs(20);
  // The time-out reports the dialog on stderr, so capturing has to start before the dialog runs.
  testing::internal::CaptureStderr();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, Tmpl(t), owner, TestDlgProc, 0), IDCANCEL);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("dialog 640 \"Dialog\" ended with IDCANCEL"), std::string::npos) << err;
  qvp::TagDialogTemplate(t.data(), 0);
  // An owner handle that names no window gives 0, unlike the -1 for a template that cannot be
  // found in the resource test below.
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, Tmpl(t), reinterpret_cast<HWND>(0x7777), TestDlgProc, 0), 0);
}

// The modal time-out is real time, so this one test waits for it: a few times over, short.
constexpr std::chrono::milliseconds kBusyTimeout{100};

// Stays busy for three time-outs, then ends itself. The 5 ms timer keeps handled messages coming
// well inside the 100 ms limit; the first WM_TIMER after 300 ms ends the dialog with 9. Were the
// dialog's age counted instead, it would end with IDCANCEL at about 100 ms.
INT_PTR CALLBACK BusyDlgProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
  // Static because the procedure is entered anew for each message; WM_INITDIALOG sets it again for
  // each dialog.
  static std::chrono::steady_clock::time_point start;
  if (msg == WM_INITDIALOG) {
    start = std::chrono::steady_clock::now();
    SetTimer(dlg, 1, 5, nullptr);
    return TRUE;
  }
  if (msg == WM_TIMER && std::chrono::steady_clock::now() - start > 3 * kBusyTimeout) {
    EndDialog(dlg, 9);
  }
  return FALSE;
}

TEST_F(Dialogs, ADialogThatKeepsWorkingIsNotTimedOut) {
  // The time-out counts real time without any handled message, not the dialog's age.
  qvp::SetModalTimeoutMs(static_cast<uint32_t>(kBusyTimeout.count()));
  std::string t = Form();
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, Tmpl(t), nullptr, BusyDlgProc, 0), 9);
}

TEST_F(Dialogs, TheKeyboardInterface) {
  std::string t = Form(WS_POPUP | WS_CAPTION | WS_VISIBLE);
  HWND dlg = CreateDialogIndirectParamA(nullptr, Tmpl(t), nullptr, TestDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  auto item = [dlg](int id) { return GetDlgItem(dlg, id); };
  // PressKey only queues the key. The focus moves when the queue is pumped, so it is read after
  // that.
  auto tab = [](bool shift = false) {
    qvtest::PressKey(VK_TAB, shift);
    qvtest::PumpUntilIdle();
    return GetFocus();
  };
  EXPECT_EQ(GetFocus(), item(101));
  // Tab skips the disabled button and the label; Shift+Tab goes back; both wrap.
  EXPECT_EQ(tab(), item(104));
  EXPECT_EQ(tab(), item(105));
  // 106 and 107 have no WS_TABSTOP, so one Tab leaves the radio group from 105 to OK.
  EXPECT_EQ(tab(), item(IDOK));
  EXPECT_EQ(tab(), item(IDCANCEL));
  EXPECT_EQ(tab(), item(101));
  EXPECT_EQ(tab(true), item(IDCANCEL));

  // Arrows move within the radio group, wrapping, and check automatic radio buttons.
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(105)), TRUE);
  qvtest::PressKey(VK_DOWN);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), item(106));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 106), static_cast<UINT>(BST_CHECKED));
  // From 106 the first Up goes to 105 and the second wraps to 107, the last button before the next
  // WS_GROUP.
  qvtest::PressKey(VK_UP);
  qvtest::PressKey(VK_UP);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), item(107));

  // Enter: a focused push button, else the default button; Escape: IDCANCEL.
  g_dlg.commands.clear();
  // Keys go to the focus of the moment they are handled, so each is pumped at once.
  qvtest::Focus(dlg, 104);
  qvtest::PressKey(VK_RETURN);
  qvtest::PumpUntilIdle();
  qvtest::Focus(dlg, IDCANCEL);
  qvtest::PressKey(VK_RETURN);
  qvtest::PressKey(VK_ESCAPE);
  qvtest::PumpUntilIdle();
  // In order: Enter in edit 104 presses the default OK, Enter on the focused Cancel presses
  // Cancel, and Escape sends IDCANCEL.
  EXPECT_EQ(g_dlg.commands, (std::vector<int>{IDOK, IDCANCEL, IDCANCEL}));
  EXPECT_EQ(SendMessageA(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  // Moving the default also restyles both buttons: the old one becomes an ordinary push button and
  // the new one takes BS_DEFPUSHBUTTON.
  SendMessageA(dlg, DM_SETDEFID, IDCANCEL, 0);
  EXPECT_EQ(GetWindowLongA(item(IDOK), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_PUSHBUTTON));
  EXPECT_EQ(GetWindowLongA(item(IDCANCEL), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
  g_dlg.commands.clear();
  // The focus has to leave the Cancel button first. Enter there would give IDCANCEL whatever the
  // default is, while from an edit it shows that the new default is used.
  qvtest::Focus(dlg, 101);
  qvtest::PressKey(VK_RETURN);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(g_dlg.commands, (std::vector<int>{IDCANCEL}));

  // Characters reach the focused edit; Alt + a label's mnemonic focuses the next control.
  qvtest::TypeText("Hi 5!");
  qvtest::PumpUntilIdle();
  EXPECT_EQ(qvtest::GetText(dlg, 101), "Hi 5!");
  // The last argument holds Alt down. N belongs to label 103, "&Name:", which takes no focus
  // itself, so the edit after it gets it.
  qvtest::PressKey('N', false, false, true);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(GetFocus(), item(104));
  DestroyWindow(dlg);
}

// Only labels and buttons have access keys: an "&" in an edit's text or in a label drawn
// without prefixes (a path, a sample) reaches nothing.
TEST_F(Dialogs, AccessKeysComeFromLabelsAndButtonsOnly) {
  // Each letter has a decoy: the edit "R&D" for D and the unprefixed path for B. Going round from
  // the focused 301, a search meets 302 before 301 and 303 before 305, so a wrongly accepted decoy
  // would leave its button's id out of the commands.
  std::string t = Bytes(WS_POPUP | WS_CAPTION | WS_VISIBLE,
                        {
                            Item(QV_ATOM_BUTTON, 301, "&Done", 4, 4, 40, 14, WS_TABSTOP),
                            Item(QV_ATOM_EDIT, 302, "R&D", 50, 4, 60, 12, WS_TABSTOP),
                            Item(QV_ATOM_STATIC, 303, "/srv/&Backup", 4, 20, 60, 8, SS_NOPREFIX),
                            Item(QV_ATOM_EDIT, 304, "", 70, 20, 60, 12, WS_TABSTOP),
                            Item(QV_ATOM_BUTTON, 305, "&Bye", 4, 40, 40, 14, WS_TABSTOP),
                        });
  HWND dlg = CreateDialogIndirectParamA(nullptr, Tmpl(t), nullptr, TestDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  qvtest::Focus(dlg, 301);
  g_dlg.commands.clear();
  qvtest::PressKey('D', false, false, true);
  qvtest::PumpUntilIdle();
  qvtest::PressKey('B', false, false, true);
  qvtest::PumpUntilIdle();
  EXPECT_EQ(g_dlg.commands, (std::vector<int>{301, 305}));
  DestroyWindow(dlg);
}

TEST_F(Dialogs, TabbingRunsThroughControlParentPages) {
  std::string outer = Bytes(WS_POPUP | WS_VISIBLE, {
                                                       Item(QV_ATOM_EDIT, 10, "", 0, 0, 10, 10, WS_TABSTOP),
                                                       Item(QV_ATOM_BUTTON, IDOK, "OK", 0, 50, 10, 10, WS_TABSTOP),
                                                   });
  // DS_CONTROL marks the dialog as a page inside another one. It gets WS_EX_CONTROLPARENT, which
  // makes the tab search go into its children instead of stopping at the page itself.
  std::string page = Bytes(WS_CHILD | WS_VISIBLE | DS_CONTROL, {
                                                                   Item(QV_ATOM_EDIT, 11, "", 0, 0, 10, 10, WS_TABSTOP),
                                                                   Item(QV_ATOM_EDIT, 12, "", 0, 20, 10, 10, WS_TABSTOP),
                                                               });
  HWND dlg = CreateDialogIndirectParamA(nullptr, Tmpl(outer), nullptr, TestDlgProc, 0);
  HWND pg = CreateDialogIndirectParamA(nullptr, Tmpl(page), dlg, TestDlgProc, 0);
  ASSERT_TRUE(dlg && pg);
  EXPECT_TRUE(GetWindowLongA(pg, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // The page was made last, so it comes after OK in z-order.
  HWND order[] = {GetDlgItem(dlg, IDOK), GetDlgItem(pg, 11), GetDlgItem(pg, 12), GetDlgItem(dlg, 10)};
  SetFocus(GetDlgItem(dlg, 10));
  for (HWND want : order) {
    qvtest::PressKey(VK_TAB);
    qvtest::PumpUntilIdle();
    EXPECT_EQ(GetFocus(), want);
  }
  // Without a starting control, the search backwards gives the last tab stop, which lies inside
  // the page.
  EXPECT_EQ(GetNextDlgTabItem(dlg, nullptr, TRUE), GetDlgItem(pg, 12));
}

TEST_F(Dialogs, ItemHelpers) {
  std::string t = Form();
  HWND dlg = CreateDialogIndirectParamA(nullptr, Tmpl(t), nullptr, TestDlgProc, 0);
  // The cases sit on the limits of 32 bits. Unsigned, 4294967295 fits and one more fails; signed,
  // -2147483648 fits and 2147483648 fails. Spaces around the number are accepted, trailing letters
  // are not, and a failure gives the value 0.
  struct Case {
    const char* text;
    BOOL isSigned;
    bool ok;
    UINT value;
  } cases[] = {
      {"42", FALSE, true, 42},
      {"  -17 ", TRUE, true, static_cast<UINT>(-17)},
      {"-17", FALSE, false, 0},
      {"+8", TRUE, true, 8},
      {"12a", TRUE, false, 0},
      {"", TRUE, false, 0},
      {"4294967295", FALSE, true, 4294967295u},
      {"4294967296", FALSE, false, 0},
      {"-2147483648", TRUE, true, 0x80000000u},
      {"2147483648", TRUE, false, 0},
  };
  for (const Case& c : cases) {
    SetDlgItemTextA(dlg, 101, c.text);
    // Neither TRUE nor FALSE, so a failing case where the flag is never written does not pass as a
    // reported failure.
    BOOL ok = -1;
    EXPECT_EQ(GetDlgItemInt(dlg, 101, &ok, c.isSigned), c.value) << c.text;
    EXPECT_EQ(ok != FALSE, c.ok) << c.text;
  }
  SetDlgItemInt(dlg, 101, static_cast<UINT>(-5), TRUE);
  EXPECT_EQ(qvtest::GetText(dlg, 101), "-5");
  SetDlgItemInt(dlg, 101, static_cast<UINT>(-5), FALSE);
  // The same 32 bits read without a sign: 4294967296 - 5 = 4294967291.
  EXPECT_EQ(qvtest::GetText(dlg, 101), "4294967291");

  EXPECT_TRUE(CheckRadioButton(dlg, 105, 107, 106));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 105), 0u);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 106), 1u);
  CheckRadioButton(dlg, 0, 0x7FFFFFFF, 107);  // any range: only the dialog's controls count
  EXPECT_EQ(IsDlgButtonChecked(dlg, 106), 0u);
  CheckDlgButton(dlg, 105, BST_INDETERMINATE);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 105), static_cast<UINT>(BST_INDETERMINATE));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 999), 0u);
  EXPECT_EQ(SendDlgItemMessageA(dlg, 106, BM_GETCHECK, 0, 0), 0);
  // Starts non-empty, so the check below proves that a missing control still leaves an empty
  // string in the buffer.
  char buf[4] = "x";
  EXPECT_EQ(GetDlgItemTextA(dlg, 999, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
}

TEST_F(Dialogs, DefDlgProcResultsAndDefaults) {
  std::string t = Form();
  HWND dlg = CreateDialogIndirectParamA(nullptr, Tmpl(t), nullptr, TestDlgProc, 0);
  // Handled with a result in DWLP_MSGRESULT; handled without one gives 0.
  EXPECT_EQ(SendMessageA(dlg, WM_NOTIFY, 1, 0), 2);
  // Sent after the message that set 2, so this also shows that an earlier result does not linger
  // into the next message.
  EXPECT_EQ(SendMessageA(dlg, WM_NOTIFY, 0, 0), 0);
  EXPECT_EQ(GetWindowLongPtrA(dlg, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(TestDlgProc));
  EXPECT_EQ(GetWindowLongA(dlg, DWLP_USER), 0);
  SetWindowLongA(dlg, DWLP_USER, -3);
  // Written as a 32-bit value and read at pointer width: the sign is kept.
  EXPECT_EQ(GetWindowLongPtrA(dlg, DWLP_USER), -3);
  // WM_CLOSE becomes a posted IDCANCEL command.
  g_dlg.commands.clear();
  SendMessageA(dlg, WM_CLOSE, 0, 0);
  // Still empty when SendMessageA returns, because the command is only posted; it arrives once the
  // queue is pumped.
  EXPECT_TRUE(g_dlg.commands.empty());
  qvtest::PumpUntilIdle();
  EXPECT_EQ(g_dlg.commands, (std::vector<int>{IDCANCEL}));
  EXPECT_TRUE(IsWindow(dlg));  // a modeless dialog outlives EndDialog
  SendMessageA(dlg, WM_SETFONT, 0x4321, FALSE);
  EXPECT_EQ(SendMessageA(dlg, WM_GETFONT, 0, 0), 0x4321);
}

TEST_F(Dialogs, TheWindowTreeDump) {
  std::string t = Bytes(WS_POPUP | WS_CAPTION | WS_VISIBLE, {
                                                                Item(QV_ATOM_STATIC, 1, "Say \"hi\"", 0, 0, 40, 8, 0),
                                                                Item(QV_ATOM_BUTTON, IDOK, "OK", 0, 16, 40, 14,
                                                                     WS_TABSTOP | BS_DEFPUSHBUTTON | WS_DISABLED),
                                                            },
                        "Dump");
  HWND dlg = CreateDialogIndirectParamA(nullptr, Tmpl(t), nullptr, TestDlgProc, 0);
  ASSERT_NE(dlg, nullptr);
  // Sizes are in pixels: the button spans 16 to 30 units, so 26 to 49 pixels, which makes it 23
  // high. The dialog's 306 x 188 is its 300 x 163 client area plus frame and caption. Style bits
  // without a name in the dump, here BS_DEFPUSHBUTTON, appear as a hexadecimal rest, and quotes in
  // a title are escaped.
  EXPECT_EQ(qvtest::DumpWindowTree(dlg),
            "#32770 id=0 \"Dump\" WS_POPUP|WS_VISIBLE|WS_BORDER|WS_DLGFRAME (15,16 306x188) visible enabled\n"
            "  Static id=1 \"Say \\\"hi\\\"\" WS_CHILD|WS_VISIBLE ex=0x00000004 (0,0 60x13) visible enabled\n"
            "  Button id=1 \"OK\" WS_CHILD|WS_VISIBLE|WS_DISABLED|WS_TABSTOP|0x0001 ex=0x00000004 (0,26 60x23) "
            "visible disabled\n");
}

class ResourceDialogs : public Dialogs {
 protected:
  void SetUp() override {
    Dialogs::SetUp();
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::copy(std::string(QV_TEST_FIXTURES) + "/res/base.rsl", dir_ / "res/base.rsl",
                          std::filesystem::copy_options::recursive);
    // Has to come before LoadLibraryA, which is given a bare name and finds the copy through the
    // program folder, whatever the case of its letters.
    qvp::SetProgramDir(dir_.path());
    lib_ = LoadLibraryA("BASE.RSL");
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override {
    Dialogs::TearDown();
    // The assertion in SetUp can fail with no module loaded, and TearDown runs even then, hence
    // the test for null.
    if (lib_) FreeLibrary(lib_);
    qvp::SetProgramDir("");
  }
  qvtest::TempDir dir_;
  HMODULE lib_ = nullptr;
};

// Ends with the id of whichever control sent the command, so the result tells which one it was.
// TRUE only for WM_INITDIALOG leaves the first focus to the dialog manager.
INT_PTR CALLBACK EndWithCommand(HWND dlg, UINT msg, WPARAM w, LPARAM) {
  if (msg == WM_COMMAND) EndDialog(dlg, LOWORD(w));
  return msg == WM_INITDIALOG;
}

TEST_F(ResourceDialogs, ModalDialogByResourceIdEndsWithEnterOnTheDefaultButton) {
  std::string dump;
  qvtest::OnDialog(600, [&](HWND dlg) {
    EXPECT_EQ(qvp::DialogTemplateId(dlg), 600);
    qvtest::TypeText("memo");
    qvtest::PumpUntilIdle();
    // Taken inside the script, after the typed text was pumped through, because the window no
    // longer exists when DialogBoxParamA returns.
    dump = qvtest::DumpWindowTree(dlg);
    // Not pumped here: the modal loop handles the key after the script returns. The focus is still
    // in the edit, so Enter goes to the default button, 8333.
    qvtest::PressKey(VK_RETURN);
  });
  EXPECT_EQ(DialogBoxParamA(lib_, MAKEINTRESOURCEA(600), nullptr, EndWithCommand, 0), 8333);
  EXPECT_NE(dump.find("#32770 id=0 \"Remember report...\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("  Edit id=8332 \"memo\""), std::string::npos) << dump;
  EXPECT_EQ(DialogBoxParamA(lib_, MAKEINTRESOURCEA(601), nullptr, EndWithCommand, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // The script for 600 was used up by the modal run, so this dialog stays open and FindDialog can
  // find it by its resource id.
  HWND modeless = CreateDialogParamA(lib_, MAKEINTRESOURCEA(600), nullptr, EndWithCommand, 0);
  ASSERT_NE(modeless, nullptr);
  EXPECT_EQ(qvtest::FindDialog(600), modeless);
}

}  // namespace
