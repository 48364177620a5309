// Modal property sheets and wizards driven headlessly: the notifications pages see, in order,
// refusals that keep a page, Apply, OK, Cancel, start pages, and the wizard's buttons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qvwin/controls.h"
#include "qvwin/dlgtemplate.h"
#include "qvwin/module.h"
#include "qvwin/propsheet.h"
#include "qvwin/qvpath.h"
#include "qvwin/testapi.h"
#include "qvwin/thread.h"
#include "qvwin/treeview.h"
#include "test_support.h"

namespace {

constexpr UINT kInit = WM_INITDIALOG;

// One entry of the log. lParam is kept for PSN_APPLY alone, where TRUE means OK and FALSE means
// Apply; other codes log 0.
struct Seen {
  int page;
  UINT code;  // WM_INITDIALOG or a PSN_ code
  LPARAM lParam;
  bool operator==(const Seen& o) const { return page == o.page && code == o.code && lParam == o.lParam; }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  // The PSN_ codes are unsigned values just below zero, so the cast to int prints them as the
  // familiar small negative numbers.
  return os << "{" << s.page << "," << int(s.code) << "," << long(s.lParam) << "}";
}

// What the pages do, keyed by their template id.
struct Pages {
  std::vector<Seen> log;
  // Answers by page id. A page without an entry reads as 0, which accepts; scripts change these
  // while the sheet is running to make a page refuse and then give in.
  std::map<int, LRESULT> killActive, apply, wizNext, setActive, queryCancel;
  // Looked up with count first, so a page without an entry leaves the wizard's buttons as they
  // are.
  std::map<int, DWORD> wizButtons;
};
// Global because a dialog procedure has no way to reach the fixture. SetUp resets it, so one
// test's answers do not leak into the next.
Pages g;

// Shared by all pages. It learns its page id at WM_INITDIALOG, then logs each notification from
// the sheet before answering it from the tables in `g`, so refused steps show up in the log too.
INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM, LPARAM l) {
  if (m == WM_INITDIALOG) {
    auto* psp = reinterpret_cast<PROPSHEETPAGEA*>(l);
    // Only WM_INITDIALOG carries the page structure, so the id is stored in the window for the
    // notifications that follow.
    SetWindowLongPtrA(h, DWLP_USER, psp->lParam);
    g.log.push_back({int(psp->lParam), kInit, 0});
    return TRUE;
  }
  if (m != WM_NOTIFY) return FALSE;
  int id = int(GetWindowLongPtrA(h, DWLP_USER));
  auto* n = reinterpret_cast<PSHNOTIFY*>(l);
  if (n->hdr.hwndFrom != GetParent(h)) return FALSE;  // the page's own controls
  bool apply = n->hdr.code == PSN_APPLY;
  g.log.push_back({id, n->hdr.code, apply ? n->lParam : 0});
  LRESULT r = 0;
  switch (n->hdr.code) {
    case PSN_SETACTIVE:
      // Set on each activation, so a page reached again by Back gets its own buttons again.
      if (g.wizButtons.count(id)) PropSheet_SetWizButtons(GetParent(h), g.wizButtons[id]);
      r = g.setActive[id];
      break;
    case PSN_KILLACTIVE: r = g.killActive[id]; break;
    case PSN_APPLY: r = g.apply[id]; break;
    case PSN_WIZNEXT: r = g.wizNext[id]; break;
    case PSN_QUERYCANCEL: r = g.queryCancel[id]; break;
    default: break;
  }
  // The return value of a dialog procedure only says that the message was handled; the page's real
  // answer travels in DWLP_MSGRESULT.
  SetWindowLongPtrA(h, DWLP_MSGRESULT, r);
  return TRUE;
}

// The same number serves as template id and as lParam, which is how PageProc knows which page it
// is. Passing `flags` replaces the default, so such a page has no Help unless it asks for it.
PROPSHEETPAGEA PageOf(HINSTANCE inst, int id, DWORD flags = PSP_HASHELP) {
  PROPSHEETPAGEA p{};
  p.dwSize = sizeof p;
  p.dwFlags = flags;
  p.hInstance = inst;
  p.pszTemplate = MAKEINTRESOURCEA(id);
  p.pfnDlgProc = PageProc;
  p.lParam = id;
  return p;
}

// The header only points at `pages`, so the array must live until PropertySheetA returns.
// PSH_PROPSHEETPAGE makes the sheet read ppsp, an array of structures, and not phpage, an array of
// handles.
PROPSHEETHEADERA HeaderOf(PROPSHEETPAGEA* pages, UINT n, DWORD flags, HWND parent, HINSTANCE inst) {
  PROPSHEETHEADERA h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | flags;
  h.hwndParent = parent;
  h.hInstance = inst;
  h.pszCaption = "Settings";
  h.nPages = n;
  h.ppsp = pages;
  return h;
}

bool Enabled(HWND sheet, int id) { return IsWindowEnabled(GetDlgItem(sheet, id)); }
bool Shown(HWND sheet, int id) { return IsWindowVisible(GetDlgItem(sheet, id)); }

BOOL CALLBACK DestroyOne(HWND h, LPARAM) {
  // Returning TRUE below keeps the enumeration going to the next window.
  DestroyWindow(h);
  return TRUE;
}

// Gives each test a fresh program directory with the resource library that holds pages 700 and
// 710, and a visible owner window for the sheets. Pages 801 to 803 are built in memory instead.
class Sheets : public ::testing::Test {
 protected:
  void SetUp() override {
    g = Pages{};
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::copy(std::string(QV_TEST_FIXTURES) + "/res/icons.rsl", dir_ / "res/icons.rsl",
                          std::filesystem::copy_options::recursive);
    // Has to come before the load: the library is named without a path, and in upper case although
    // the file is lower case.
    qvp::SetProgramDir(dir_.path());
    lib_ = LoadLibraryA("ICONS.RSL");
    ASSERT_NE(lib_, nullptr);
    owner_ = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr,
                             nullptr, nullptr, nullptr);
  }
  // Scripts go first so none can fire during cleanup, then the windows, then the template tags,
  // and the library last because pages may have been made from its resources.
  void TearDown() override {
    qvtest::ClearDialogScripts();
    EnumThreadWindows(GetCurrentThreadId(), DestroyOne, 0);
    qvtest::PumpUntilIdle();
    // The tags refer to templates by address, so they are reset while templates_ still owns that
    // memory.
    for (auto& t : templates_) qvp::TagDialogTemplate(t.data(), 0);
    if (lib_) FreeLibrary(lib_);
    qvp::SetProgramDir("");
  }

  // An in-memory page template tagged with its id, so scripts find it.
  const DLGTEMPLATE* Template(int id, const char* title) {
    qvp::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    t.cx = 150;
    t.cy = 60;
    t.title = title;
    t.font_size = 8;
    t.font_face = "MS Sans Serif";
    qvp::DialogItem edit;
    edit.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER;
    edit.x = 10, edit.y = 10, edit.cx = 100, edit.cy = 12;
    // Page 801 gets edit control 8011, the id a test below looks up to check the focus.
    edit.id = WORD(id * 10 + 1);
    edit.cls = qvp::NameOrOrdinal::Ordinal(QV_ATOM_EDIT);
    t.items.push_back(edit);
    // The caller gets a pointer into this string. It stays valid when the vector grows, because
    // moving a string this long hands over its heap buffer without copying it.
    templates_.push_back(qvp::EncodeDialogTemplate(t).value());
    auto* p = reinterpret_cast<const DLGTEMPLATE*>(templates_.back().data());
    qvp::TagDialogTemplate(p, id);
    return p;
  }
  // With PSP_DLGINDIRECT the page reads its template from pResource, so no module is needed and
  // the resource id set by PageOf goes unused.
  PROPSHEETPAGEA WizardPage(int id, const char* title) {
    PROPSHEETPAGEA p = PageOf(nullptr, id, PSP_DLGINDIRECT);
    p.pResource = Template(id, title);
    return p;
  }

  qvtest::TempDir dir_;
  HMODULE lib_ = nullptr;
  HWND owner_ = nullptr;
  // Owns the bytes that the in-memory pages point to, so entries must not be removed while a sheet
  // is running.
  std::vector<std::string> templates_;
};

// The script runs inside PropertySheetA, once page 700 is up, and drives the sheet to its end; the
// log is compared only after the call returns.
TEST_F(Sheets, TabbedSheetAppliesAndKeepsARefusingPage) {
  PROPSHEETPAGEA pages[] = {PageOf(lib_, 700), PageOf(lib_, 710)};
  PROPSHEETHEADERA h = HeaderOf(pages, 2, 0, owner_, lib_);
  const char* dir = std::getenv("QV_PROGRAM_DIR");
  // Written next to the program directory and not into the temporary one, so the picture is still
  // there after the test.
  std::string png = std::string(dir ? dir : ".") + "/../propsheet_sample.png";
  // Set by the script, so a sheet that closed without ever running it fails the test.
  bool ran = false;
  qvtest::OnDialog(700, [&](HWND page) {
    ran = true;
    HWND sheet = qvtest::SheetOf(page);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(qvtest::SheetOf(sheet), sheet);
    char caption[64];
    GetWindowTextA(sheet, caption, sizeof caption);
    EXPECT_STREQ(caption, "Settings");
    EXPECT_FALSE(GetWindowLongA(page, GWL_STYLE) & WS_CAPTION) << "a page is a child without its frame";
    EXPECT_TRUE(IsWindowVisible(page));
    EXPECT_FALSE(Enabled(sheet, QV_PSH_APPLY_ID)) << "nothing changed yet";
    EXPECT_TRUE(qvtest::SetText(page, 702, "Weekly"));
    PropSheet_Changed(sheet, page);
    EXPECT_TRUE(Enabled(sheet, QV_PSH_APPLY_ID));

    // The shown page refuses to be left: it stays.
    g.killActive[700] = TRUE;
    EXPECT_FALSE(qvtest::ChooseSheetPage(page, 1));
    EXPECT_EQ(qvtest::SheetPage(sheet), page);
    g.killActive[700] = FALSE;
    ASSERT_TRUE(qvtest::ChooseSheetPage(page, 1));
    HWND sites = qvtest::SheetPage(sheet);
    ASSERT_NE(sites, page);
    // Page 700 is hidden but still exists, which is why it takes part in Apply and OK later.
    EXPECT_FALSE(IsWindowVisible(page));
    EXPECT_EQ(PropSheet_HwndToIndex(sheet, sites), 1);
    EXPECT_EQ(PropSheet_IdToIndex(sheet, 710), 1);

    // Apply: the shown page lets go, then every created page applies; the sheet stays.
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_APPLYNOW));
    EXPECT_FALSE(Enabled(sheet, QV_PSH_APPLY_ID));
    EXPECT_FALSE(qvtest::PressSheetButton(sheet, PSBTN_APPLYNOW)) << "disabled until the next change";

    // A page that refuses OK keeps the sheet open.
    g.apply[710] = PSNRET_INVALID_NOCHANGEPAGE;
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_OK));
    EXPECT_TRUE(IsWindowVisible(sheet));
    g.apply[710] = PSNRET_NOERROR;

    HWND tree = GetDlgItem(sites, 712);
    ASSERT_NE(tree, nullptr);
    TVINSERTSTRUCTA is{};
    is.hParent = TVI_ROOT;
    is.hInsertAfter = TVI_LAST;
    is.item.mask = TVIF_TEXT;
    const char* names[] = {"www.example.com", "shop.example.com", "intranet"};
    HTREEITEM first = nullptr;
    // Each site gets one child, so the tree in the picture has something to expand.
    for (const char* n : names) {
      is.item.pszText = const_cast<LPSTR>(n);
      HTREEITEM it = TreeView_InsertItem(tree, &is);
      if (!first) first = it;
      // Copied after the insert so only the parent and the text differ; `is` itself keeps TVI_ROOT
      // for the next site.
      TVINSERTSTRUCTA kid = is;
      kid.hParent = it;
      kid.item.pszText = const_cast<LPSTR>("/index.html");
      TreeView_InsertItem(tree, &kid);
    }
    TreeView_Expand(tree, first, TVE_EXPAND);
    TreeView_SelectItem(tree, first);
    // Must come before OK, which destroys the sheet.
    EXPECT_TRUE(qvtest::SavePng(sheet, png.c_str()));
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(PropertySheetA(&h), 1);
  ASSERT_TRUE(ran);
  // A leaving page is asked before anything is applied, and then the pages apply in sheet order.
  // Neither Apply nor a refusal sends a new PSN_SETACTIVE, as the shown page does not change.
  std::vector<Seen> want = {
      {700, kInit, 0},          {700, PSN_SETACTIVE, 0},  {700, PSN_KILLACTIVE, 0}, {700, PSN_KILLACTIVE, 0},
      {710, kInit, 0},          {710, PSN_SETACTIVE, 0},                                                // page 2
      {710, PSN_KILLACTIVE, 0}, {700, PSN_APPLY, FALSE},  {710, PSN_APPLY, FALSE},                      // Apply
      {710, PSN_KILLACTIVE, 0}, {700, PSN_APPLY, TRUE},   {710, PSN_APPLY, TRUE},                       // refused
      {710, PSN_KILLACTIVE, 0}, {700, PSN_APPLY, TRUE},   {710, PSN_APPLY, TRUE},                       // OK
  };
  EXPECT_EQ(g.log, want);
  EXPECT_TRUE(std::filesystem::exists(png));
}

TEST_F(Sheets, StartPageCancelAndCancelToClose) {
  PROPSHEETPAGEA pages[] = {PageOf(lib_, 700), PageOf(lib_, 710)};
  // The start page named by its caption, without case; only shown pages are created.
  PROPSHEETHEADERA h = HeaderOf(pages, 2, PSH_USEPSTARTPAGE | PSH_NOAPPLYNOW, owner_, lib_);
  h.pStartPage = "SITES";
  // The only script is for 710. Page 700 is never shown, so it is never created and has no entry
  // in the log.
  qvtest::OnDialog(710, [&](HWND page) {
    HWND sheet = qvtest::SheetOf(page);
    EXPECT_EQ(GetDlgItem(sheet, QV_PSH_APPLY_ID), nullptr) << "no Apply button";
    // Help is there because PageOf sets PSP_HASHELP by default.
    EXPECT_TRUE(Shown(sheet, IDHELP));
    EXPECT_FALSE(IsWindowEnabled(owner_)) << "modal: the owner waits";
    // TRUE from PSN_QUERYCANCEL refuses the cancel, so no PSN_RESET follows the first press.
    g.queryCancel[710] = TRUE;
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_CANCEL));
    EXPECT_TRUE(IsWindowVisible(sheet)) << "the page kept the sheet open";
    g.queryCancel[710] = FALSE;
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_HELP));
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_CANCEL));
  });
  EXPECT_EQ(PropertySheetA(&h), 0);
  EXPECT_TRUE(IsWindowEnabled(owner_));
  std::vector<Seen> want = {{710, kInit, 0},          {710, PSN_SETACTIVE, 0}, {710, PSN_QUERYCANCEL, 0},
                            {710, PSN_HELP, 0},       {710, PSN_QUERYCANCEL, 0}, {710, PSN_RESET, 0}};
  EXPECT_EQ(g.log, want);

  // After "cancel to close" OK reads Close and Cancel is gone; the sheet still applies.
  g = Pages{};
  // Replaces all flags, so pStartPage is ignored, the sheet opens on page 700 and the Apply button
  // is back.
  h.dwFlags = PSH_PROPSHEETPAGE;
  qvtest::OnDialog(700, [&](HWND page) {
    HWND sheet = qvtest::SheetOf(page);
    SendMessageA(sheet, PSM_CANCELTOCLOSE, 0, 0);
    EXPECT_EQ(qvtest::GetText(sheet, IDOK), "Close");
    EXPECT_FALSE(qvtest::PressSheetButton(sheet, PSBTN_CANCEL));
    // PSH_PROPTITLE is what puts "Properties for" in front of the given title.
    PropSheet_SetTitle(sheet, PSH_PROPTITLE, "Sites");
    char caption[64];
    GetWindowTextA(sheet, caption, sizeof caption);
    EXPECT_STREQ(caption, "Properties for Sites");
    // Moves on to the second page, whose creation sets off the script for 710 below.
    qvtest::PressKey(VK_TAB, false, true);  // Ctrl+Tab, through the sheet's loop
  });
  qvtest::OnDialog(710, [&](HWND page) {
    HWND sheet = qvtest::SheetOf(page);
    EXPECT_EQ(qvtest::SheetPage(sheet), page);
    // The keys as the loop's message filter sees them: Ctrl+Page Up back, Ctrl+Shift+Tab
    // wraps around, and without Ctrl a Tab is the dialog's own.
    MSG m{page, WM_KEYDOWN, VK_PRIOR, 0, 0, {0, 0}};
    // The message carries only the key itself; the filter has to read Ctrl and Shift from the key
    // state.
    qvtest::SetKeyState(VK_CONTROL, true);
    EXPECT_TRUE(CallMsgFilterA(&m, MSGF_DIALOGBOX));
    EXPECT_EQ(PropSheet_HwndToIndex(sheet, qvtest::SheetPage(sheet)), 0);
    // Ctrl is still down. Going back from index 0 wraps to index 1, the last page, which is `page`
    // again.
    qvtest::SetKeyState(VK_SHIFT, true);
    m.wParam = VK_TAB;
    EXPECT_TRUE(CallMsgFilterA(&m, MSGF_DIALOGBOX));
    EXPECT_EQ(qvtest::SheetPage(sheet), page);
    qvtest::SetKeyState(VK_SHIFT, false);
    qvtest::SetKeyState(VK_CONTROL, false);
    // With both keys released the filter must leave the message alone, or Tab could no longer move
    // between the controls of a page.
    EXPECT_FALSE(CallMsgFilterA(&m, MSGF_DIALOGBOX));
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(PropertySheetA(&h), 1);
}

TEST_F(Sheets, WizardStepsThroughItsPages) {
  PROPSHEETPAGEA pages[] = {WizardPage(801, "Welcome"), WizardPage(802, "Details"), WizardPage(803, "Done")};
  PROPSHEETHEADERA h = HeaderOf(pages, 3, PSH_WIZARD, owner_, nullptr);
  // Each page asks for its buttons when it becomes active; the last one trades Next for Finish.
  g.wizButtons = {{801, PSWIZB_NEXT}, {802, PSWIZB_BACK | PSWIZB_NEXT}, {803, PSWIZB_BACK | PSWIZB_FINISH}};
  qvtest::OnDialog(801, [&](HWND page) {
    HWND sheet = qvtest::SheetOf(page);
    EXPECT_EQ(GetDlgItem(sheet, QV_PSH_TAB_ID), nullptr) << "a wizard has no tabs";
    EXPECT_FALSE(qvtest::PressSheetButton(sheet, PSBTN_BACK)) << "Back is off on the first page";
    EXPECT_FALSE(Shown(sheet, QV_PSH_FINISH_ID));
    EXPECT_FALSE(qvtest::ChooseSheetPage(page, 2)) << "a wizard is not chosen by tabs";
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_NEXT));
  });
  qvtest::OnDialog(802, [&](HWND page) {
    HWND sheet = qvtest::SheetOf(page);
    EXPECT_TRUE(Enabled(sheet, QV_PSH_BACK_ID));
    // -1 from PSN_WIZNEXT stops the step before PSN_KILLACTIVE is sent, while a refusal in
    // PSN_KILLACTIVE comes after both. The log tells the two apart.
    g.wizNext[802] = -1;  // the page keeps the wizard here
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_NEXT));
    g.wizNext[802] = 0;
    g.killActive[802] = TRUE;  // and now it refuses to be left
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_NEXT));
    EXPECT_EQ(qvtest::SheetPage(sheet), page);
    g.killActive[802] = FALSE;
    // Page 801 already exists, so going back does not run its script again. This script therefore
    // presses Next twice itself: once from 801 and once from 802.
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_BACK));
    EXPECT_NE(qvtest::SheetPage(sheet), page);
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_NEXT));
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_NEXT));
  });
  qvtest::OnDialog(803, [&](HWND page) {
    HWND sheet = qvtest::SheetOf(page);
    EXPECT_FALSE(Shown(sheet, QV_PSH_NEXT_ID)) << "Finish takes Next's place";
    EXPECT_TRUE(Shown(sheet, QV_PSH_FINISH_ID));
    // The low word holds the id of the default button and the high word says there is one, so
    // Enter now finishes the wizard.
    EXPECT_EQ(SendMessageA(sheet, DM_GETDEFID, 0, 0), MAKELRESULT(QV_PSH_FINISH_ID, DC_HASDEFID));
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_FINISH));
  });
  EXPECT_EQ(PropertySheetA(&h), 1);
  // Pages are created once, on the first visit, so kInit appears a single time for each. Finish
  // sends PSN_WIZFINISH to the shown page without PSN_KILLACTIVE or PSN_APPLY.
  std::vector<Seen> want = {
      {801, kInit, 0},          {801, PSN_SETACTIVE, 0},                               // start
      {801, PSN_WIZNEXT, 0},    {801, PSN_KILLACTIVE, 0},  {802, kInit, 0},  {802, PSN_SETACTIVE, 0},
      {802, PSN_WIZNEXT, 0},                                                           // kept by WIZNEXT
      {802, PSN_WIZNEXT, 0},    {802, PSN_KILLACTIVE, 0},                              // kept by KILLACTIVE
      {802, PSN_WIZBACK, 0},    {802, PSN_KILLACTIVE, 0},  {801, PSN_SETACTIVE, 0},    // Back
      {801, PSN_WIZNEXT, 0},    {801, PSN_KILLACTIVE, 0},  {802, PSN_SETACTIVE, 0},    // Next again
      {802, PSN_WIZNEXT, 0},    {802, PSN_KILLACTIVE, 0},  {803, kInit, 0},  {803, PSN_SETACTIVE, 0},
      {803, PSN_WIZFINISH, 0},
  };
  EXPECT_EQ(g.log, want);
}

TEST_F(Sheets, WizardJumpsAndSkipsWithoutCreatingPassedPages) {
  PROPSHEETPAGEA pages[] = {WizardPage(801, "Welcome"), WizardPage(802, "Details"), WizardPage(803, "Done")};
  PROPSHEETHEADERA h = HeaderOf(pages, 3, PSH_WIZARD, owner_, nullptr);
  // An answer that is neither 0 nor -1 is the template id of the page to go to, not an index.
  g.wizNext[801] = 803;  // Next on the first page goes straight to the last
  g.wizButtons[803] = PSWIZB_BACK | PSWIZB_NEXT;
  qvtest::OnDialog(801, [&](HWND page) {
    // Enter in the page's edit presses the wizard's default button, Next.
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 8011));
    qvtest::PressKey(VK_RETURN);
    qvtest::PumpUntilIdle();
  });
  qvtest::OnDialog(803, [&](HWND page) {
    // Back from the last page: the middle page asks to be skipped, so the first shows again.
    g.setActive[802] = -1;
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_BACK));
    EXPECT_EQ(PropSheet_HwndToIndex(qvtest::SheetOf(page), qvtest::SheetPage(page)), 0);
    EXPECT_TRUE(qvtest::PressSheetButton(page, PSBTN_CANCEL));
  });
  EXPECT_EQ(PropertySheetA(&h), 0);
  // The jump forward leaves 802 uncreated, but Back has to create it to ask whether it wants to
  // show. So it gets PSN_RESET too, although it was never seen. Only the shown page is asked
  // PSN_QUERYCANCEL; the reset then reaches the created pages in sheet order.
  std::vector<Seen> want = {
      {801, kInit, 0},          {801, PSN_SETACTIVE, 0},  {801, PSN_WIZNEXT, 0},  {801, PSN_KILLACTIVE, 0},
      {803, kInit, 0},          {803, PSN_SETACTIVE, 0},  {803, PSN_WIZBACK, 0},  {803, PSN_KILLACTIVE, 0},
      {802, kInit, 0},          {802, PSN_SETACTIVE, 0},  {801, PSN_SETACTIVE, 0},  // skipped
      {801, PSN_QUERYCANCEL, 0}, {801, PSN_RESET, 0},     {802, PSN_RESET, 0},    {803, PSN_RESET, 0},
  };
  EXPECT_EQ(g.log, want);
}

TEST_F(Sheets, PageHandlesAndBadHeaders) {
  UINT refs = 0;
  // PSP_USEREFPARENT has the page count itself in `refs` while its handle exists: 1 after
  // creation, 0 once the sheet has ended.
  PROPSHEETPAGEA p = PageOf(lib_, 700, PSP_USEREFPARENT | PSP_USETITLE);
  p.pcRefParent = &refs;
  p.pszTitle = "Own title";
  HPROPSHEETPAGE handles[] = {CreatePropertySheetPageA(&p), nullptr};
  // No template has the id 999. Creating the handle still succeeds; the lack is noticed only when
  // the sheet is built.
  PROPSHEETPAGEA missing = PageOf(lib_, 999);
  handles[1] = CreatePropertySheetPageA(&missing);
  ASSERT_TRUE(handles[0] && handles[1]);
  EXPECT_EQ(refs, 1u);
  PROPSHEETHEADERA h{};
  h.dwSize = sizeof h;
  h.hInstance = lib_;
  h.nPages = 2;
  // Without PSH_PROPSHEETPAGE in the flags the sheet takes its pages from these handles.
  h.phpage = handles;
  qvtest::OnDialog(700, [&](HWND page) {
    HWND sheet = qvtest::SheetOf(page);
    EXPECT_EQ(PropSheet_IndexToHwnd(sheet, 1), nullptr) << "a page without a template is left out";
    EXPECT_TRUE(qvtest::PressSheetButton(sheet, PSBTN_OK));
  });
  EXPECT_EQ(PropertySheetA(&h), 1);
  EXPECT_EQ(refs, 0u) << "the sheet destroys the pages it was given";

  // Has no pages at all, which is an error (-1) and not a cancelled sheet (0).
  PROPSHEETHEADERA bad{};
  bad.dwSize = sizeof bad;
  EXPECT_EQ(PropertySheetA(&bad), -1);
  EXPECT_EQ(PropertySheetA(nullptr), -1);
  PROPSHEETPAGEA none = PageOf(lib_, 999);
  // With its only page left out, nothing remains to show, so this fails like the empty header.
  PROPSHEETHEADERA allMissing = HeaderOf(&none, 1, 0, nullptr, lib_);
  EXPECT_EQ(PropertySheetA(&allMissing), -1);
}

// No script is registered, so only the modal timeout can end the loop.
TEST_F(Sheets, AnUndrivenSheetEndsAsCancelled) {
  PROPSHEETPAGEA pages[] = {PageOf(lib_, 700)};
  PROPSHEETHEADERA h = HeaderOf(pages, 1, 0, owner_, lib_);
  uint32_t before = qvp::ModalTimeoutMs();
  qvp::SetModalTimeoutMs(20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(PropertySheetA(&h), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // The timeout applies to later sheets as well, so the old value goes back as soon as the call is
  // done.
  qvp::SetModalTimeoutMs(before);
  EXPECT_NE(err.find("ended with IDCANCEL"), std::string::npos) << err;
  // PSN_RESET comes without PSN_QUERYCANCEL: a page gets no chance to refuse when the timeout ends
  // the sheet.
  std::vector<Seen> want = {{700, kInit, 0}, {700, PSN_SETACTIVE, 0}, {700, PSN_RESET, 0}};
  EXPECT_EQ(g.log, want);
}

}  // namespace
