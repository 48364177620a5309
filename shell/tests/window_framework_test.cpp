// The window framework: class registration counted over the objects' lives, message dispatch
// to the right object with the right decoding, global child ids, and a CDialog from a
// resource template driven to its end headlessly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvshell/fonts.h"
#include "qvshell/handleobj.h"
#include "qvshell/rescache.h"
#include "qvshell/toolbar.h"
#include "qvshell/waitcursor.h"
#include "qvshell/window.h"
#include "qvwin/commctrl.h"
#include "qvwin/dialog.h"
#if __has_include("qvwin/icon.h")
#include "qvwin/icon.h"
#endif
#include "qvwin/menu.h"
#include "qvwin/module.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/system.h"
#include "qvwin/testapi.h"
#include "test_support.h"
// The framework's window helpers stay unexported; the test compiles its own copy of them.
#include "vornhelper.cpp"  // NOLINT(bugprone-suspicious-include)

namespace window_framework_test {
namespace {

// A framework window that writes down which of its handlers ran, with their arguments.
class Recorder : public CWindow {
 public:
  // Messages sent while the CWindow constructor runs reach CWindow's own handlers, as C++
  // dispatches no virtual call to a part not yet built. So log_ is never used before it is set.
  // The log belongs to the test and must outlive the recorder; several recorders share it, told
  // apart by name.
  Recorder(std::vector<std::string>* log, const char* name) : CWindow(), log_(log), name_(name) {}
  Recorder(std::vector<std::string>* log, const char* name, CWindow* parent)
      : CWindow(parent), log_(log), name_(name) {}
  // Bound to a window made elsewhere.
  Recorder(std::vector<std::string>* log, const char* name, CWindow* parent, HWND window)
      : CWindow(parent, window), log_(log), name_(name) {}

  LRESULT OnCommand(WPARAM w, LPARAM) override { return Note("command " + std::to_string(LOWORD(w))); }
  // The code is unsigned, so negative notification codes appear in the log as large positive
  // numbers.
  LRESULT OnNotify(WORD id, NMHDR* header) override {
    return Note("notify " + std::to_string(id) + " " + std::to_string(header->code));
  }
  LRESULT OnContextMenu(int x, int y) override { return Note("context " + Pair(x, y)); }
  LRESULT OnMouseMove(WORD keys, int x, int y) override {
    return Note("move " + std::to_string(keys) + " " + Pair(x, y));
  }
  // Unlike most handlers here it still lets the base class do its work, and returns that answer
  // instead of Note's 7.
  LRESULT OnSize(WORD type, WORD cx, WORD cy) override {
    Note("size " + std::to_string(type) + " " + Pair(cx, cy));
    return CWindow::OnSize(type, cx, cy);
  }
  LRESULT OnHorzScroll(int code, int position) override { return Note("hscroll " + Pair(code, position)); }
  // Sees messages on their way to the base class. Only those from WM_USER up are logged, which
  // keeps the window's ordinary traffic out of the comparisons. WM_COMMAND and WM_NOTIFY belong to
  // OnCommand and OnNotify; one arriving here would make a "stray message" line and fail the test.
  LRESULT OnMessage(HWND h, UINT m, WPARAM w, LPARAM l) override {
    if (m >= WM_USER) Note("message " + std::to_string(m - WM_USER));
    if (m == WM_COMMAND || m == WM_NOTIFY) Note("stray message");
    return CWindow::OnMessage(h, m, w, l);
  }

 private:
  static std::string Pair(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }
  // Returns 7, a value easy to recognise when a test asks whether a handler's answer comes back
  // through SendMessageA. For TCN_SELCHANGING it also serves as a refusal, since it is not zero.
  LRESULT Note(const std::string& what) {
    log_->push_back(name_ + ": " + what);
    return 7;
  }
  std::vector<std::string>* log_;
  std::string name_;
};

// Guards the static object count on both sides of a test. A test's local objects are gone before
// TearDown runs, so a count other than zero there means that a framework object leaked.
class WindowFramework : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CWindow::m_UsageCount, 0) << "an earlier test left framework objects"; }
  void TearDown() override {
    // Drops dialog scripts that a test registered but did not use, so they cannot answer a later
    // test's dialog.
    qvtest::ClearDialogScripts();
    qvtest::PumpUntilIdle();
    EXPECT_EQ(CWindow::m_UsageCount, 0);
  }
  std::vector<std::string> log;
};

// Asks under the current CWindow::hInstance; a class registered under another module is not looked
// for.
bool ClassRegistered(const char* name) {
  WNDCLASSA wc;
  return GetClassInfoA(CWindow::hInstance, name, &wc) != FALSE;
}

std::string ClassOf(HWND h) {
  char name[64] = "";
  GetClassNameA(h, name, sizeof(name));
  return name;
}

TEST_F(WindowFramework, ClassLivesWhileObjectsDoAndComesBack) {
  // Nothing is registered until the first object is made; the constructor does it.
  EXPECT_EQ(CWindow::atomRegisteredClass, 0);
  auto* top = new CWindow();
  ASSERT_NE(CWindow::atomRegisteredClass, 0);
  EXPECT_TRUE(ClassRegistered("ZarEROCWindow11"));
  ASSERT_TRUE(IsWindow(top->GetHwnd()));
  EXPECT_EQ(ClassOf(top->GetHwnd()), "ZarEROCWindow11");
  EXPECT_TRUE(GetWindowLongA(top->GetHwnd(), GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(GetParent(top->GetHwnd()), nullptr);

  auto* child = new CWindow(top);
  auto* other = new CWindow(top);
  EXPECT_EQ(CWindow::m_UsageCount, 3);
  EXPECT_EQ(GetParent(child->GetHwnd()), top->GetHwnd());
  RECT rc;
  GetWindowRect(child->GetHwnd(), &rc);
  EXPECT_EQ(rc.right - rc.left, 100);
  EXPECT_EQ(rc.bottom - rc.top, 100);
  // The list keeps the order of creation.
  EXPECT_EQ(top->Children(), (std::list<CWindow*>{child, other}));

  HWND childWindow = child->GetHwnd();
  delete child;
  EXPECT_FALSE(IsWindow(childWindow));
  EXPECT_EQ(top->Children(), (std::list<CWindow*>{other}));
  // A child object that outlives its parent object forgets it.
  delete top;
  // Destroying the top window took the child's window with it, but the child object lives on and
  // still counts. That is why the class stays registered until it is deleted too.
  EXPECT_EQ(other->GetParentObject(), nullptr);
  EXPECT_NE(CWindow::atomRegisteredClass, 0);
  delete other;
  EXPECT_EQ(CWindow::m_UsageCount, 0);
  EXPECT_EQ(CWindow::atomRegisteredClass, 0);
  // The atom is only the framework's own note, so the system is asked as well.
  EXPECT_FALSE(ClassRegistered("ZarEROCWindow11"));

  CWindow again;
  EXPECT_NE(CWindow::atomRegisteredClass, 0);
  EXPECT_TRUE(IsWindow(again.GetHwnd()));
}

TEST_F(WindowFramework, MessagesReachTheRightObjectDecoded) {
  Recorder top(&log, "top");
  Recorder control(&log, "control", &top);
  HWND plain = CreateWindowExA(0, "BUTTON", "plain", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top.GetHwnd(),
                               reinterpret_cast<HMENU>(77), nullptr, nullptr);
  // A control whose user data is no framework object is not called through.
  HWND foreign = CreateWindowExA(0, "BUTTON", "foreign", WS_CHILD | WS_VISIBLE, 0, 30, 50, 20, top.GetHwnd(),
                                 reinterpret_cast<HMENU>(78), nullptr, nullptr);
  // The value is neither zero nor an object's address. Using it as a pointer would crash, so the
  // dispatcher has to recognise that it belongs to no framework object.
  SetWindowLongPtrA(foreign, GWLP_USERDATA, 0x12345);
  HWND h = top.GetHwnd();
  // Drops whatever was logged while the windows were made.
  log.clear();

  struct Case {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<std::string> expected;
  };
  NMHDR fromControl{control.GetHwnd(), 5, 42}, fromPlain{plain, 77, 43};
  // Commands and notifications go to the object of the control that sent them, and to the window
  // itself only when no control is named, as with a menu. An empty list means that nobody is
  // called. Context menu coordinates are read unsigned, so -1 arrives as 65535, while mouse moves
  // keep their sign, since a captured mouse can be left of or above the window. In the scroll case
  // the low word 4 is the code and the high word 33 the position.
  const Case cases[] = {
      {"menu command", WM_COMMAND, MAKEWPARAM(100, 0), 0, {"top: command 100"}},
      {"control command", WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), reinterpret_cast<LPARAM>(control.GetHwnd()),
       {"control: command 5"}},
      {"plain control command", WM_COMMAND, MAKEWPARAM(77, BN_CLICKED), reinterpret_cast<LPARAM>(plain), {}},
      {"foreign user data", WM_COMMAND, MAKEWPARAM(78, BN_CLICKED), reinterpret_cast<LPARAM>(foreign), {}},
      {"notify from object", WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&fromControl), {"control: notify 5 42"}},
      {"notify from plain", WM_NOTIFY, 77, reinterpret_cast<LPARAM>(&fromPlain), {}},
      {"keyboard context menu", WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(-1, -1),
       {"top: context 65535,65535"}},
      {"capture outside", WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-5, -7), {"top: move 1 -5,-7"}},
      {"size", WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200), {"top: size 0 300,200"}},
      {"scroll", WM_HSCROLL, MAKEWPARAM(4, 33), 0, {"top: hscroll 4,33"}},
      {"other", WM_USER + 9, 0, 0, {"top: message 9"}},
  };
  for (const Case& c : cases) {
    log.clear();
    SendMessageA(h, c.message, c.wParam, c.lParam);
    EXPECT_EQ(log, c.expected) << c.what;
  }
  // A real click of the plain button reaches nobody's handlers either.
  log.clear();
  // BM_CLICK makes the button itself send WM_COMMAND to its parent, so this takes the real path
  // instead of a made-up message.
  SendMessageA(plain, BM_CLICK, 0, 0);
  qvtest::PumpUntilIdle();
  EXPECT_TRUE(log.empty());
  // The handler's result is the window procedure's.
  EXPECT_EQ(SendMessageA(h, WM_COMMAND, 1, 0), 7);
}

// A tab control bound to an object gets its own notifications; its parent sees none.
TEST_F(WindowFramework, TabControlObjectGetsItsNotifications) {
  Recorder top(&log, "top");
  HWND tab = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, top.GetHwnd(),
                             reinterpret_cast<HMENU>(90), nullptr, nullptr);
  ASSERT_NE(tab, nullptr);
  // Binds an object to the tab control that already exists; from here on its notifications have an
  // object to go to.
  Recorder pages(&log, "tab", &top, tab);
  for (const char* name : {"General", "Mail"}) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(name);
    SendMessageA(tab, TCM_INSERTITEMA, 99, reinterpret_cast<LPARAM>(&item));
  }
  log.clear();
  // The recorder answers 7 to TCN_SELCHANGING, which refuses the change.
  EXPECT_FALSE(qvtest::SelectTab(top.GetHwnd(), 90, 1));
  // The code is negative, so it is cast to UINT to match the unsigned number that the recorder
  // writes.
  const std::string changing = "tab: notify 90 " + std::to_string(static_cast<UINT>(TCN_SELCHANGING));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), changing);
  // rfind with position 0 only tests the start of the line. A line from the parent would begin
  // with "top:" and fail.
  for (const std::string& line : log) EXPECT_EQ(line.rfind("tab: notify 90 ", 0), 0u) << line;
}

TEST_F(WindowFramework, ChildIdsCountUpAcrossClassesAndAreNeverReused) {
  CWindow top;
  // The counter is static and keeps the value earlier tests left, so the expected ids are worked
  // out from here and not written as fixed numbers.
  const int first = CWindow::nGlobalChildId;
  EXPECT_GE(first, 10000);
  auto* button = new CBitmapButton(&top);
  auto* coolbar = new CCoolbar(&top);
  EXPECT_EQ(GetDlgCtrlID(button->GetHwnd()), first);
  EXPECT_EQ(GetDlgCtrlID(coolbar->GetHwnd()), first + 1);
  EXPECT_EQ(ClassOf(button->GetHwnd()), "ZarEROCBitmap");
  EXPECT_EQ(ClassOf(coolbar->GetHwnd()), "ZarEROCCoolbar");
  delete button;
  delete coolbar;
  EXPECT_EQ(CBitmapButton::atomRegisteredClass, 0);
  EXPECT_EQ(CCoolbar::atomRegisteredClass, 0);
  EXPECT_FALSE(ClassRegistered("ZarEROCBitmap"));
  // Both earlier children are deleted, yet this one gets first + 2: ids are not handed back. All
  // three classes draw on the counter in CWindow.
  CBitmapButton next(&top);
  EXPECT_EQ(GetDlgCtrlID(next.GetHwnd()), first + 2);
  EXPECT_EQ(CWindow::nGlobalChildId, first + 3);
}

TEST_F(WindowFramework, SoftEdgeIsAOnePixelRaisedFrame) {
  CWindow top;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 20, 20);
  HGDIOBJ old = SelectObject(dc, bm);
  RECT all{0, 0, 20, 20};
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  // The black ground shows which pixels the frame leaves alone.
  FillRect(dc, &all, black);
  DeleteObject(black);
  RECT rc{2, 5, 6, 15};
  // BF_SOFT decides the look: although EDGE_SUNKEN is passed, the light lies at the top and left.
  // With this rectangle the highlight runs from 5,5 to 2,5 and down to 2,13; the shadow runs from
  // 2,15 to 5,15 and up to 5,7.
  EXPECT_EQ(top.DrawEdge(dc, &rc, EDGE_SUNKEN, BF_RECT | BF_SOFT), 1);
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
  // Each line leaves out its end point.
  EXPECT_EQ(GetPixel(dc, 5, 5), light);           // top right, start of the highlight
  EXPECT_EQ(GetPixel(dc, 2, 5), light);           // top left
  EXPECT_EQ(GetPixel(dc, 2, 13), light);          // down the left side ...
  EXPECT_EQ(GetPixel(dc, 2, 14), RGB(0, 0, 0));   // ... to above bottom - 1
  EXPECT_EQ(GetPixel(dc, 2, 15), shadow);         // the shadow runs along the bottom line
  EXPECT_EQ(GetPixel(dc, 5, 15), shadow);         // and turns up the right side ...
  EXPECT_EQ(GetPixel(dc, 5, 7), shadow);
  EXPECT_EQ(GetPixel(dc, 5, 6), RGB(0, 0, 0));    // ... to below top + 1
  EXPECT_EQ(GetPixel(dc, 3, 8), RGB(0, 0, 0));   // inside untouched
  // The bitmap is taken out of the DC first, as GDI does not delete one that is still selected.
  SelectObject(dc, old);
  DeleteObject(bm);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// Where the mask is 1 the foreground operation, where it is 0 the background one.
TEST_F(WindowFramework, MaskBltCombinesThroughTheMask) {
  CWindow top;
  HDC screen = GetDC(nullptr);
  // Makes a 4 x 1 picture of one colour and leaves it selected in the DC it hands back. The caller
  // frees both, the DC first.
  auto make = [&](COLORREF colour, HDC* dc) {
    *dc = CreateCompatibleDC(screen);
    HBITMAP bm = CreateCompatibleBitmap(screen, 4, 1);
    SelectObject(*dc, bm);
    for (int x = 0; x < 4; ++x) SetPixel(*dc, x, 0, colour);
    return bm;
  };
  HDC dst, src;
  HBITMAP dstBm = make(RGB(0xF0, 0x0F, 0x33), &dst), srcBm = make(RGB(0x3C, 0xFF, 0x11), &src);
  // Bitmap rows are padded to 16 bits, so four mask pixels still take two bytes. 0xA0 is 1010
  // 0000, with the leftmost pixel in the highest bit.
  const unsigned char maskBits[2] = {0xA0, 0};  // 1, 0, 1, 0
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, maskBits);
  struct Case {
    DWORD rop4;
    COLORREF where1, where0;
  };
  // The high byte CC copies the source where the mask is 0; the rest is the operation where it is
  // 1. Channel by channel, AND gives F0 & 3C = 30, 0F & FF = 0F and 33 & 11 = 11, and OR gives FC,
  // FF and 33.
  const Case cases[] = {
      {0xCC8800C6u, RGB(0x30, 0x0F, 0x11), RGB(0x3C, 0xFF, 0x11)},  // AND / copy
      {0xCC000042u, RGB(0, 0, 0), RGB(0x3C, 0xFF, 0x11)},           // black / copy
      {0xCCEE0086u, RGB(0xFC, 0xFF, 0x33), RGB(0x3C, 0xFF, 0x11)},  // OR / copy
  };
  for (const Case& c : cases) {
    // The case before has changed the destination, so it is filled again; AND and OR depend on
    // what is there.
    for (int x = 0; x < 4; ++x) SetPixel(dst, x, 0, RGB(0xF0, 0x0F, 0x33));
    EXPECT_EQ(top.MaskBlt(dst, 0, 0, 4, 1, src, 0, 0, mask, 0, 0, c.rop4), 1);
    EXPECT_EQ(GetPixel(dst, 0, 0), c.where1) << std::hex << c.rop4;
    EXPECT_EQ(GetPixel(dst, 1, 0), c.where0) << std::hex << c.rop4;
    EXPECT_EQ(GetPixel(dst, 2, 0), c.where1) << std::hex << c.rop4;
  }
  // Deleting the DCs first sets their bitmaps free to be deleted.
  DeleteDC(dst);
  DeleteDC(src);
  DeleteObject(dstBm);
  DeleteObject(srcBm);
  DeleteObject(mask);
  ReleaseDC(nullptr, screen);
}

// ---- CDialog ----

constexpr char kPack[] = R"(qvr 1
library FWTEST
language 1033 ENGLISH

dialog 300 "Framework dialog" 0 0 160 80
  control EDIT 101 "" 10 10 80 12
  control EDIT 103 "" 10 26 80 12
  control BUTTON 102 "Apply" 100 10 50 14
  control BUTTON 1 "OK" 100 30 50 14 style BS_DEFPUSHBUTTON|WS_TABSTOP
  control BUTTON 2 "Cancel" 100 50 50 14
end

menu 400
  popup "&File"
    item 10 "&Open"
    separator
    item 11 "E&xit"
  end
  item 12 "&Help"
end
)";

// Adds a module with a dialog and a menu, loaded from a resource text in a temporary program
// folder.
class ResourceFramework : public WindowFramework {
 protected:
  void SetUp() override {
    WindowFramework::SetUp();
    // The folder and the text must be in place before LoadLibraryA, which finds the module's
    // resources through them.
    qvp::SetProgramDir(dir.path());
    dir.Write("res/fwtest/ENGLISH.qvr", kPack);
    module = LoadLibraryA("FWTEST.DLL");
    ASSERT_NE(module, nullptr);
    // Window classes and templates are looked up under this handle, so it is set before a test
    // makes its first object.
    CWindow::hInstance = module;
  }
  void TearDown() override {
    // The base class checks for leaked objects first, while the module they were registered under
    // is still loaded. Only then are the handle, the module and the folder given up.
    WindowFramework::TearDown();
    CWindow::hInstance = nullptr;
    FreeLibrary(module);
    qvp::SetProgramDir("");
  }
  qvtest::TempDir dir;
  HMODULE module = nullptr;
};

// A dialog on template 300 that records what reaches it. What OnInitDialog answers is the test's
// choice, so both ways of placing the focus can be tried.
class EntryDialog : public CDialog {
 public:
  EntryDialog(CWindow* parent, LRESULT initResult) : CDialog(parent, 300), initResult_(initResult) {}

  LRESULT OnInitDialog() override {
    SetDlgItemTextA(m_hWnd, 101, "start");
    // Moves the focus to the second edit field; the dialog manager's own choice would be the
    // first, so the two can be told apart.
    if (!initResult_) SetFocus(GetDlgItem(m_hWnd, 103));
    return initResult_;
  }
  LRESULT OnCommand(WPARAM w, LPARAM l) override {
    // The edit fields send WM_COMMAND too when their text changes; the notification code keeps
    // those out of the list.
    if (HIWORD(w) == BN_CLICKED) commands.push_back(LOWORD(w));
    // The text is read before the base class handles OK, because that ends the dialog and its
    // controls with it.
    if (LOWORD(w) == IDOK) {
      char text[64] = "";
      GetDlgItemTextA(m_hWnd, 101, text, sizeof(text));
      result = text;
    }
    return CDialog::OnCommand(w, l);
  }
  LRESULT OnMouseMove(WORD, int x, int y) override {
    mouse = std::to_string(x) + "," + std::to_string(y);
    return 0;
  }

  std::vector<int> commands;
  std::string result, mouse;

 private:
  LRESULT initResult_;
};

TEST_F(ResourceFramework, DialogRunsFromItsTemplateToTheEnd) {
  CWindow owner;
  EntryDialog dialog(&owner, 0);
  bool ran = false;
  // DoModal does not return before the dialog ends, so what happens inside is registered
  // beforehand and runs once the dialog is up.
  qvtest::OnDialog(300, [&](HWND dlg) {
    ran = true;
    EXPECT_EQ(dialog.GetHwnd(), dlg);
    EXPECT_EQ(qvtest::GetText(dlg, 101), "start");
    // OnInitDialog answered 0: the focus stays where the override put it.
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 103));
    // A modal dialog disables its owner; the check after DoModal sees it enabled again.
    EXPECT_FALSE(IsWindowEnabled(owner.GetHwnd()));
    EXPECT_TRUE(qvtest::SetText(dlg, 101, "typed"));
    EXPECT_TRUE(qvtest::Click(dlg, 102));
    // Dialog mouse coordinates are zero-extended.
    SendMessageA(dlg, WM_MOUSEMOVE, 0, MAKELPARAM(-2, 5));
    EXPECT_TRUE(qvtest::PressOk(dlg));
  });
  EXPECT_EQ(dialog.GetHwnd(), nullptr);
  dialog.DoModal();
  // If the callback had not run, its checks would be skipped without a word, so this comes first.
  ASSERT_TRUE(ran);
  EXPECT_EQ(dialog.commands, (std::vector<int>{102, IDOK}));
  EXPECT_EQ(dialog.result, "typed");
  // -2 is kept as the 16 bits FFFE and read unsigned, which gives 65534. A plain framework window
  // would keep the sign.
  EXPECT_EQ(dialog.mouse, "65534,5");
  EXPECT_EQ(dialog.GetHwnd(), nullptr);
  EXPECT_EQ(qvtest::FindDialog(300), nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner.GetHwnd()));

  // Each run makes a new dialog; a non-zero answer lets the dialog manager place the focus.
  EntryDialog second(&owner, 1);
  qvtest::OnDialog(300, [&](HWND dlg) {
    // Control 101 is the first in the template, and it gets the focus when OnInitDialog answers 1.
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 101));
    EXPECT_TRUE(qvtest::PressCancel(dlg));
  });
  second.DoModal();
  EXPECT_EQ(second.commands, (std::vector<int>{IDCANCEL}));
  EXPECT_EQ(qvtest::FindDialog(300), nullptr);
}

TEST_F(ResourceFramework, ClassGoesFromTheModuleItWasRegisteredUnder) {
  auto* window = new CWindow();
  WNDCLASSA wc;
  ASSERT_TRUE(GetClassInfoA(module, "ZarEROCWindow11", &wc));
  // The handle changes while the object lives. Its destructor must still unregister the class from
  // the module used at registration; going by the current handle would leave the class behind.
  CWindow::hInstance = nullptr;
  delete window;
  EXPECT_FALSE(GetClassInfoA(module, "ZarEROCWindow11", &wc));
  // Put back for the rest of the fixture's life.
  CWindow::hInstance = module;
}

// ---- Small handle owners ----

TEST_F(ResourceFramework, MenuObjectOwnsItsMenu) {
  // Declared outside the block so that the handle can still be tested after the menu object is
  // gone.
  HMENU loaded;
  {
    CMenuObj menu(module, 0x10000 + 400);  // only the low 16 bits name the resource
    // The object converts to void*, so a second cast is needed to reach the handle type.
    loaded = static_cast<HMENU>(static_cast<void*>(menu));
    ASSERT_TRUE(IsMenu(loaded));
    EXPECT_EQ(GetMenuItemCount(loaded), 2);
    HMENU file = menu.GetSubMenu(0);
    ASSERT_NE(file, nullptr);
    // The separator counts as an item, so "E&xit" with id 11 is at position 2.
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetMenuItemID(file, 2), 11u);
    char text[32];
    // A search by command also looks into submenus, so the item is found from the top menu.
    EXPECT_GT(GetMenuStringA(loaded, 11, text, sizeof(text), MF_BYCOMMAND), 0);
    EXPECT_STREQ(text, "E&xit");
    // The second entry is a plain command, not a popup.
    EXPECT_EQ(menu.GetSubMenu(1), nullptr);
  }
  EXPECT_FALSE(IsMenu(loaded));

  HMENU kept;
  {
    CMenuObj popup;
    ASSERT_EQ(popup.CreatePopupMenu(), 1);
    // Detach hands over the handle and the duty to destroy it, which is why the test calls
    // DestroyMenu below.
    kept = static_cast<HMENU>(popup.Detach());
  }
  EXPECT_TRUE(IsMenu(kept));  // detached: not destroyed
  DestroyMenu(kept);

  // A resource that does not exist leaves the object empty.
  CMenuObj missing(module, 999);
  EXPECT_EQ(static_cast<void*>(missing), nullptr);
}

#if __has_include("qvwin/icon.h")
// A 16 x 16 icon file of 32-bit pixels, all one colour, with an empty AND mask.
std::string IconFile() {
  std::string f;
  auto u8 = [&](unsigned v) { f.push_back(static_cast<char>(v & 0xFF)); };
  // Numbers are written low byte first, as icon files need them.
  auto u16 = [&](unsigned v) { u8(v), u8(v >> 8); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  // Each mask row has 16 bits but is padded to 4 bytes, so 16 rows take 64 bytes. The pixels take
  // 1024.
  const unsigned pixels = 16 * 16 * 4, mask = 16 * 4;
  u16(0), u16(1), u16(1);                                         // icon directory, one image
  // The image's size is 40 + 1024 + 64 = 1128 bytes. It begins at 22, after the 6 byte directory
  // head and this 16 byte entry.
  u8(16), u8(16), u8(0), u8(0), u16(1), u16(32), u32(40 + pixels + mask), u32(22);
  // The bitmap header gives the height as 32, twice the real 16, because it counts the colour rows
  // and the mask rows together.
  u32(40), u32(16), u32(32), u16(1), u16(32), u32(0), u32(0), u32(0), u32(0), u32(0), u32(0);
  // In the file the bytes are C0, 40, 20, FF, that is blue, green, red and full opacity.
  for (unsigned i = 0; i < 16 * 16; ++i) u32(0xFF2040C0u);
  for (unsigned i = 0; i < mask; ++i) u8(0);
  return f;
}

TEST_F(WindowFramework, IconObjectOwnsItsIcon) {
  qvtest::TempDir dir;
  qvp::SetProgramDir(dir.path());
  dir.Write("res/icontest/app.ico", IconFile());
  dir.Write("res/icontest/ENGLISH.qvr", "qvr 1\nlibrary ICONTEST\nlanguage 1033 ENGLISH\nicon 500 \"app.ico\"\n");
  HMODULE module = LoadLibraryA("ICONTEST.DLL");
  ASSERT_NE(module, nullptr);
  HICON held;
  {
    CIcon icon(module, 0x10000 + 500);  // only the low 16 bits name the resource
    held = static_cast<HICON>(static_cast<void*>(icon));
    ASSERT_NE(held, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(held, &info));
    // GetIconInfo makes new bitmaps for the caller, who has to delete them.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // Moving empties the source, so the icon is destroyed once, by the new owner at the end of the
    // block.
    CIcon moved(std::move(icon));
    EXPECT_EQ(static_cast<void*>(icon), nullptr);
    EXPECT_EQ(static_cast<void*>(moved), static_cast<void*>(held));
  }
  ICONINFO gone{};
  // The handle no longer names an icon, which shows that the destructor destroyed it.
  EXPECT_FALSE(GetIconInfo(held, &gone));
  CIcon missing(module, 501);
  EXPECT_EQ(static_cast<void*>(missing), nullptr);
  FreeLibrary(module);
  qvp::SetProgramDir("");
}
#endif

TEST_F(WindowFramework, WaitCursorPutsBackWhatItReplaced) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW), wait = LoadCursorA(nullptr, IDC_WAIT);
  SetCursor(arrow);
  {
    CWaitCursor busy;
    EXPECT_EQ(GetCursor(), wait);
    // The object puts the wait cursor back on Restore, but its destructor returns to the arrow it
    // found when it was made.
    SetCursor(arrow);  // a message box changed it
    busy.Restore();
    EXPECT_EQ(GetCursor(), wait);
  }
  EXPECT_EQ(GetCursor(), arrow);
}

// ---- Window helpers ----

TEST_F(WindowFramework, CenterWindowOverStaysInsideTheWorkArea) {
  // The virtual screen's work area is 1024 x 740.
  struct Case {
    const char* what;
    RECT reference;  // empty: no reference window
    int cx, cy;
    POINT expected;
  };
  // The position is the reference's start plus half the difference in size: 100 + (400 - 200) / 2
  // = 200. The third case would give -100 and is moved to 0. The fourth would give 812, 570 and is
  // pulled back to 1024 - 300 = 724 and 740 - 200 = 540. When the window is wider than the work
  // area, the left side wins and x is 0.
  const Case cases[] = {
      {"over a window", {100, 100, 500, 400}, 200, 100, {200, 200}},
      {"over the work area", {0, 0, 0, 0}, 224, 140, {400, 300}},
      {"would start left and above", {0, 0, 100, 100}, 300, 300, {0, 0}},
      {"would end right and below", {900, 600, 1024, 740}, 300, 200, {724, 540}},
      {"wider than the work area", {0, 0, 1024, 740}, 1100, 100, {0, 320}},
  };
  for (const Case& c : cases) {
    HWND reference = nullptr;
    if (c.reference.right)
      reference = CreateWindowExA(0, "STATIC", "ref", WS_POPUP, c.reference.left, c.reference.top,
                                  c.reference.right - c.reference.left, c.reference.bottom - c.reference.top,
                                  nullptr, nullptr, nullptr, nullptr);
    // Starts at 7, 9, which no case expects, so a window that was not moved is noticed.
    HWND w = CreateWindowExA(0, "STATIC", "w", WS_POPUP, 7, 9, c.cx, c.cy, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(qvui::CenterWindowOver(w, reference), 0) << c.what;
    RECT rc;
    GetWindowRect(w, &rc);
    EXPECT_EQ(rc.left, c.expected.x) << c.what;
    EXPECT_EQ(rc.top, c.expected.y) << c.what;
    EXPECT_EQ(rc.right - rc.left, c.cx) << c.what;
    DestroyWindow(w);
    if (reference) DestroyWindow(reference);
  }
  // Catches the failed check's message box, which would otherwise wait for someone to close it.
  qvp::MessageBoxRecorder boxes;
  EXPECT_EQ(qvui::CenterWindowOver(nullptr, nullptr), 0);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_NE(boxes.last().text.find("hwndChild != NULL"), std::string::npos);
}

LOGFONTA Describe(HFONT font) {
  LOGFONTA lf{};
  GetObjectA(font, sizeof(lf), &lf);
  return lf;
}

TEST_F(WindowFramework, DialogFontsAreEightPointNormalAndBold) {
  HWND w = CreateWindowExA(0, "STATIC", "w", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HFONT normal = nullptr, bold = nullptr;
  // Both results are required; with one pointer null the function answers 0.
  EXPECT_EQ(qvui::CreateDialogFonts(w, &normal, nullptr), 0);
  ASSERT_EQ(qvui::CreateDialogFonts(w, &normal, &bold), 1);
  HDC dc = GetDC(w);
  // A negative height means the height of the characters without the extra line space. At 96 dots
  // per inch this is -(8 * 96 / 72), rounded to -11.
  const LONG height = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(w, dc);
  EXPECT_EQ(Describe(normal).lfHeight, height);
  EXPECT_EQ(Describe(normal).lfWeight, FW_NORMAL);
  EXPECT_EQ(Describe(bold).lfWeight, FW_BOLD);
  EXPECT_NE(Describe(normal).lfCharSet, 128);

  // Labels: bold with the style bit 0x80, and their own children alike; others normal.
  HWND boldLabel = CreateWindowExA(0, "STATIC", "a", WS_CHILD | 0x80, 0, 0, 5, 5, w, nullptr, nullptr, nullptr);
  // Window class names ignore case, so this must be taken for a label like the others.
  HWND label = CreateWindowExA(0, "Static", "b", WS_CHILD, 0, 0, 5, 5, w, nullptr, nullptr, nullptr);
  HWND inLabel = CreateWindowExA(0, "STATIC", "c", WS_CHILD | 0x80, 0, 0, 5, 5, label, nullptr, nullptr, nullptr);
  HWND button = CreateWindowExA(0, "BUTTON", "d", WS_CHILD | 0x80, 0, 0, 5, 5, w, nullptr, nullptr, nullptr);
  // A child of a button is not visited, so this one keeps no font, although its class is STATIC.
  HWND inButton = CreateWindowExA(0, "STATIC", "e", WS_CHILD, 0, 0, 5, 5, button, nullptr, nullptr, nullptr);
  qvui::SetChildFonts(w, normal, bold);
  auto fontOf = [](HWND h) { return reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0)); };
  EXPECT_EQ(fontOf(boldLabel), bold);
  EXPECT_EQ(fontOf(label), normal);
  EXPECT_EQ(fontOf(inLabel), bold);
  EXPECT_EQ(fontOf(button), normal);
  EXPECT_EQ(fontOf(inButton), nullptr);

  // The bold twin of a window's font is a new font; without a font there is nothing to copy.
  HFONT twin = QVUI_GetBoldFaceFont(label);
  ASSERT_NE(twin, nullptr);
  EXPECT_NE(twin, normal);
  EXPECT_EQ(Describe(twin).lfWeight, FW_BOLD);
  EXPECT_EQ(Describe(twin).lfHeight, height);
  DeleteObject(twin);
  EXPECT_EQ(QVUI_GetBoldFaceFont(inButton), nullptr);
  // A control does not own the font it was given, so the windows go before the fonts they draw
  // with.
  DestroyWindow(w);
  DeleteObject(normal);
  DeleteObject(bold);

  // The program's language, not the machine's, picks the Japanese character set.
  qvui::SetResourceLanguage(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
  ASSERT_EQ(qvui::CreateDialogFonts(nullptr, &normal, &bold), 1);
  // The language is shared by the whole program, so it is reset at once and later tests get their
  // usual fonts.
  qvui::SetResourceLanguage(0);
  EXPECT_EQ(Describe(normal).lfCharSet, 128);
  EXPECT_EQ(Describe(bold).lfCharSet, 128);
  // The two lowest bits hold the pitch; the bits above them are the font family.
  EXPECT_EQ(Describe(bold).lfPitchAndFamily & 3, VARIABLE_PITCH);
  DeleteObject(normal);
  DeleteObject(bold);
}

TEST_F(WindowFramework, MessageBoxGetsAnIconWhereItHasNone) {
  struct Case {
    UINT type, shown;
  };
  // The exclamation mark is added to the kinds with OK or Yes when no icon is given. Retry and
  // Cancel stays without one, and an icon already chosen is kept.
  const Case cases[] = {
      {MB_OK, MB_OK | MB_ICONEXCLAMATION},
      {MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONEXCLAMATION},
      {MB_YESNO, MB_YESNO | MB_ICONEXCLAMATION},
      {MB_RETRYCANCEL, MB_RETRYCANCEL},
      {MB_OK | MB_ICONINFORMATION, MB_OK | MB_ICONINFORMATION},
  };
  qvp::MessageBoxRecorder boxes;
  for (const Case& c : cases) {
    // The answer is set before the box opens, since the call below returns only with an answer.
    boxes.Answer(IDCANCEL);
    EXPECT_EQ(qvui::ShowMessageBox(nullptr, "Prompt", "Caption", c.type), IDCANCEL);
    EXPECT_EQ(boxes.last().type, c.shown) << c.type;
    EXPECT_EQ(boxes.last().text, "Prompt");
  }
  boxes.Clear();
  qvui::ShowMessageBox(nullptr, "", "Caption", MB_OK);
  // A failed check reports itself but does not stop the call, so the box still follows with its
  // empty prompt.
  ASSERT_EQ(boxes.count(), 2u);  // the failed check, then the box
  EXPECT_NE(boxes.boxes()[0].text.find("( pszPrompt != NULL ) && ( *pszPrompt != EOS )"), std::string::npos);
}

TEST_F(WindowFramework, PeekMessageEmptiesTheQueue) {
  Recorder top(&log, "top");
  for (int i = 1; i <= 3; ++i) PostMessageA(top.GetHwnd(), WM_USER + i, 0, 0);
  // The framework's own member, not the system function: it delivers the waiting messages in the
  // order they were posted and returns when none is left.
  top.PeekMessageA();
  EXPECT_EQ(log, (std::vector<std::string>{"top: message 1", "top: message 2", "top: message 3"}));
  MSG msg;
  // Looks without removing, to confirm that nothing is left for this thread.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

}  // namespace
}  // namespace window_framework_test
