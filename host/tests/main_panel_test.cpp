// The main panel on its real template with recording test modules: the list and its tabs,
// commands and the busy retry, the hidden tray state, layout, saved keys, the command-line
// run and its exit status, and the real-time pass.
#include "main_panel.h"
#include "module_chooser.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/resource_ids.h"
#include "command_line_jobs.h"
#include "event_list.h"
#include "host_test_support.h"
#include "profile_list.h"
#include "progress_display.h"
#include "qvwin/commctrl.h"
#include "qvwin/env.h"
#include "qvwin/ini.h"
#include "qvwin/menu.h"
#include "qvshell/listview.h"
#include "qvwin/msgbox.h"
#include "qvwin/system.h"
#include "qvwin/testapi.h"
#include "qvwin/thread.h"
#include "qvwin/time.h"
#include "qvwin/window.h"
#include "realtime_loop.h"
#include "resources.h"
#include "scheduler.h"
#include "settings.h"
#include "window_utils.h"

using hosttest::ModuleExport;
using hosttest::ProgramFolder;
using host::kProfileListView;
using host::kSizeGripId;
using host::kStatusLine1;

namespace main_panel_test {
namespace {

constexpr uint64_t kStartMs = 1767225600000;  // 2026-01-01 00:00 UTC

// The test module's controls.
struct Module {
  // Fn dereferences this pointer, so LoadModules must have set it before any other method here is
  // used.
  host::SupportLibraryEntry* entry = nullptr;
  // T is the full function pointer type, spelled out by the caller. The cast behind it is
  // unchecked, so the type must match the module's export exactly.
  template <typename T>
  T Fn(const char* name) const {
    return ModuleExport<T>(entry, name);
  }
  // Returns the module's own record, so a test can set fields such as LogSize or RealtimeAnalysis
  // before the panel opens.
  ProfileSummary* Add(const char* description) const {
    return Fn<ProfileSummary* (*)(const char*)>("FixtureAddProfile")(description);
  }
  // The text is copied into a string here, so a log that a test holds keeps its contents after
  // ClearLog.
  std::string Log() const { return Fn<const char* (*)()>("FixtureLog")(); }
  void ClearLog() const { Fn<void (*)()>("FixtureClearLog")(); }
  // Each number answers one real-time update of the named profile, in order. The array lives only
  // until this call returns.
  void Realtime(const char* description, std::vector<int> answers) const {
    Fn<void (*)(const char*, const int*, int)>("FixtureScriptRealtime")(description, answers.data(),
                                                                        static_cast<int>(answers.size()));
  }
  void RealtimeReason(const char* description, const char* reason) const {
    Fn<void (*)(const char*, const char*)>("FixtureRealtimeReason")(description, reason);
  }
  // Takes the export's whole name, such as "FixtureSetRunAnswer". The export must take a single
  // int.
  void Set(const char* name, int value) const { Fn<void (*)(int)>(name)(value); }
  void EditResult(const char* description, bool replaces) const {
    Fn<void (*)(const char*, bool)>("FixtureSetEditResult")(description, replaces);
  }
  // While the module handles call `id`, `command` arrives at the panel and the call takes `ms` of
  // the test's clock. This is how a test gets a command in while the panel is busy.
  void CommandDuring(int id, UINT command, uint32_t ms) const {
    Fn<void (*)(int, UINT, uint32_t)>("FixtureCommandDuring")(id, command, ms);
  }
};

// Builds the host state the panel needs, without the program's own start-up. A test normally calls
// LoadModules, adds profiles, writes settings and then calls Open, because the panel takes its
// profiles, saved layout and command line while it opens. The host's state is global to the
// process, so SetUp and TearDown both reset it and no test sees what another left.
class PanelTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  void SetUp() override {
    // From here time moves only when a test or a module fixture advances it, so timers fire at
    // exact, repeatable moments.
    env_.SetFakeClock(kStartMs);
    // The program folder is a fresh temporary one, so the resources must be copied into it before
    // the libraries below are loaded.
    folder_.AddFromDist("res");
    folder_.AddFromDist("product.rsl.so");
    host::ProgramState& s = host::State();
    s.programInstance = GetModuleHandleA(nullptr);
    s.resourceInstance = LoadLibraryA("BASE.RSL");
    ASSERT_NE(s.resourceInstance, nullptr);
    s.productLibrary = LoadLibraryA("PRODUCT.RSL");
    ASSERT_NE(s.productLibrary, nullptr);
    // The product's function table is filled as one block: its members must be eleven consecutive
    // pointers in the order of kProductEntryNames. Adding or moving an entry means changing the
    // names, the table and the count of 11 together.
    void* procs[11];
    for (int i = 0; i < 11; ++i) procs[i] = reinterpret_cast<void*>(GetProcAddress(s.productLibrary, kProductEntryNames[i]));
    std::memcpy(&s.prd, procs, sizeof procs);
    s.schedulerMutex = CreateMutexA(nullptr, FALSE, host::kSchedulerMutexName);
    s.commandLine.clear();
    s.exitStatus = 0;
    host::RegisterProgressBarClass(s.programInstance);
    host::Progress() = host::ProgressState{};
    host::Scheduler() = host::SchedulerState{};
    host::ResetCommandLineJobs();
    // The log-detection question belongs to the first start only.
    Write("AutoDetectLogFiles", "1");
  }
  void TearDown() override {
    // Some tests destroy the panel themselves and leave the handle set, hence the IsWindow check.
    // The window goes first because its destruction still saves settings and uses the profiles and
    // resources released below.
    if (panel_ && IsWindow(panel_)) DestroyWindow(panel_);
    host::SetPanelCurrentModule(-1);  // the tab of a panel that is gone chooses no module
    qvtest::ClearPopupMenuScripts();
    host::ProgramState& s = host::State();
    // Events point at profile records, so the list is emptied before the profiles are freed.
    host::ClearEventList();
    host::FreeProfileArray(nullptr);
    host::ShutdownSupportLibraries();
    UnregisterClassA(host::kProgressBarClass, s.programInstance);
    CloseHandle(s.schedulerMutex);
    s.schedulerMutex = nullptr;
    FreeLibrary(s.productLibrary);
    FreeLibrary(s.resourceInstance);
    s.productLibrary = nullptr;
    // These pointers lead into the product library that was just released, so they are cleared
    // with it.
    s.prd = {};
    s.resourceInstance = nullptr;
    s.commandLine.clear();
    s.exitStatus = 0;
    host::Progress() = host::ProgressState{};
    host::Scheduler() = host::SchedulerState{};
  }

  // Loads the test modules: the web-log recorder, and the proxy one on request.
  void LoadModules(bool proxy = false) {
    // Modules are copied in before the load, which looks for them in the temporary folder.
    folder_.AddModule("qvm_panel");
    if (proxy) folder_.AddModule("qvm_panel_proxy");
    ASSERT_EQ(host::LoadSupportLibraries(folder_.Folder().c_str()), 1);
    // Module 1 is the web-log recorder and module 3 the proxy one. proxy_ may be used only after
    // LoadModules(true).
    web_.entry = host::FindSupportLibrary(1);
    proxy_.entry = host::FindSupportLibrary(3);
  }
  void Write(const char* key, const char* value) {
    ASSERT_TRUE(WritePrivateProfileStringA("Defaults", key, value, host::GetSettingsFilePath()));
  }
  std::string Read(const char* key) {
    char value[200] = "";
    GetPrivateProfileStringA("Defaults", key, "<none>", value, sizeof value, host::GetSettingsFilePath());
    return value;
  }
  void Open() {
    auto* tmpl = static_cast<LPCDLGTEMPLATEA>(host::LangDialogTemplate(host::kPanelTemplate));
    ASSERT_NE(tmpl, nullptr);
    // A modeless dialog returns at once, so the test pumps the messages itself and can check the
    // panel between steps.
    panel_ = CreateDialogIndirectParamA(host::State().resourceInstance, tmpl, nullptr, host::Big_Buttons_Dialog, 0);
    ASSERT_NE(panel_, nullptr);
    // As the modal loop does: shown unless initialisation showed it.
    if (!IsWindowVisible(panel_)) ShowWindow(panel_, SW_SHOWNORMAL);
    // Runs everything the opening posted while the clock stands still. That includes the run of a
    // command line already in the host state, so such a run can be over when Open returns.
    qvtest::PumpUntilIdle();
  }
  HWND List() const { return GetDlgItem(panel_, kProfileListView); }
  int Rows() const { return static_cast<int>(SendMessageA(List(), LVM_GETITEMCOUNT, 0, 0)); }
  // Column 0 is the description. The buffer starts empty, so a cell that cannot be read gives an
  // empty string.
  std::string Cell(int row, int column) const {
    char text[600] = "";
    LVITEMA it{};
    it.iSubItem = column;
    it.pszText = text;
    it.cchTextMax = sizeof text;
    SendMessageA(List(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    return text;
  }
  int ColumnWidth(int column) const { return static_cast<int>(SendMessageA(List(), LVM_GETCOLUMNWIDTH, column, 0)); }
  std::string Line1() const { return qvtest::GetText(panel_, kStatusLine1); }
  std::string Line2() const { return qvtest::GetText(panel_, host::kStatusLine2); }
  // Posted rather than sent, so it passes through the message queue as a menu choice does, with a
  // zero high word and no control handle. Whatever the command posts in turn is also handled
  // before this returns.
  void Command(int id) {
    PostMessageA(panel_, WM_COMMAND, static_cast<WPARAM>(id), 0);
    qvtest::PumpUntilIdle();
  }
  // In the panel's client coordinates, so the result depends on the layout and not on where the
  // window stands on the screen.
  RECT ChildRect(int id) const {
    RECT r{};
    host::GetChildClientPosition(panel_, GetDlgItem(panel_, id), &r);
    return r;
  }

  // Declared after env_ and so destroyed before it: the folder's own clean-up still runs under the
  // test's clock.
  ProgramFolder folder_;
  Module web_, proxy_;
  // Not reset when a test destroys the window, so it can name a window that is gone.
  HWND panel_ = nullptr;
};

TEST_F(PanelTest, TabsRowsAndColumnWidthsPerTab) {
  LoadModules(true);
  web_.Add("beta");
  web_.Add("Alpha");
  proxy_.Add("gamma");
  // Saved widths are kept per tab, keyed by the module number in hexadecimal. These are the first
  // two columns of module 1's tab.
  Write("ColumnPos_0001", "4,300");
  Open();
  HWND tabs = GetDlgItem(panel_, host::kPanelTabs);
  // One tab for all profiles and one for each of the two modules.
  ASSERT_EQ(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(host::GetCurrentTabModule(panel_), host::kAllProfiles);
  ASSERT_EQ(Rows(), 3);
  // Sorted by description (case-sensitive: upper case first), with each module's name.
  EXPECT_EQ(Cell(0, 0), "Alpha");
  EXPECT_EQ(Cell(2, 0), "gamma");
  EXPECT_EQ(Cell(2, 2), "Proxy Analysis");
  // Changed on the all-profiles tab. Leaving that tab must save the width under its own key, which
  // ends in ffffffff.
  SendMessageA(List(), LVM_SETCOLUMNWIDTH, 0, 222);

  ASSERT_TRUE(qvtest::SelectTab(panel_, host::kPanelTabs, 1));
  qvtest::PumpUntilIdle();
  EXPECT_EQ(host::GetCurrentTabModule(panel_), 1);
  // rfind from position 0 is a starts-with test: only the first column's width matters here.
  EXPECT_EQ(Read("ColumnPos_ffffffff").rfind("222,", 0), 0u) << Read("ColumnPos_ffffffff");
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(ColumnWidth(0), 10);  // saved as 4
  EXPECT_EQ(ColumnWidth(1), 300);
  EXPECT_EQ(Cell(0, 3), "N/A ");  // no log dates
  // In a module's own tab column 2 holds the log size, where the all-profiles tab shows the
  // module's name.
  EXPECT_EQ(Cell(0, 2), "0 K");
}

TEST_F(PanelTest, SizeColumnSortsAscendingHoweverOftenItIsClicked) {
  LoadModules();
  // Sizes 5, 9 and 1 give "cab" in ascending order, while sorting by name gives "abc" and
  // descending size "bac", so the three orders cannot be confused.
  web_.Add("a")->LogSize = 5;
  web_.Add("b")->LogSize = 9;
  web_.Add("c")->LogSize = 1;
  Open();
  for (int click = 0; click < 2; ++click) {
    ASSERT_TRUE(qvtest::ClickListViewColumn(panel_, kProfileListView, 2));
    qvtest::PumpUntilIdle();
    EXPECT_EQ(Cell(0, 0) + Cell(1, 0) + Cell(2, 0), "cab");
  }
}

TEST_F(PanelTest, NewProfileIsSelectedAfterTheRefresh) {
  LoadModules();
  for (const char* d : {"alpha", "beta", "delta"}) web_.Add(d);
  Open();
  // "charlie" sorts between "beta" and "delta", so the new row is neither the first nor the last.
  // The selection has to follow the profile, not a row number.
  web_.EditResult("charlie", false);
  Command(host::kCmdNewProfile);
  ASSERT_EQ(Rows(), 4);
  EXPECT_EQ(host::GetSelectedProfileDescription(panel_), "charlie");
  EXPECT_EQ(Cell(qvui::GetListViewSelection(List()), 0), "charlie");
  // A new profile reaches the module as an edit call without an existing profile.
  EXPECT_NE(web_.Log().find("edit:-"), std::string::npos);
}

TEST_F(PanelTest, EditThatHandsOutANewRecordMovesItsEvents) {
  LoadModules();
  ProfileSummary* old = web_.Add("alpha");
  Open();
  ScheduledEvent event{};
  // The event holds a bare pointer to the record that the edit is about to replace.
  event.Profile = old;
  {
    // The event list is changed under the scheduler lock. The inner block releases it before the
    // edit command runs.
    host::SchedulerLock lock;
    host::AppendEventPointer(&event);
  }
  web_.EditResult("alpha2", true);
  ASSERT_TRUE(qvtest::ChooseListViewItem(panel_, kProfileListView, 0));
  Command(host::kCmdEditProfile);
  ASSERT_EQ(host::Profiles().OnUiThread().size(), 1u);
  EXPECT_NE(host::Profiles().OnUiThread()[0], old);
  EXPECT_EQ(event.Profile, host::Profiles().OnUiThread()[0]);
  EXPECT_EQ(Cell(0, 0), "alpha2");
  // The list holds the address of a local variable, so it must be emptied before this function
  // returns. TearDown would do so too late.
  host::ClearEventList();
}

TEST_F(PanelTest, DeleteAsksAndAlwaysRefreshes) {
  LoadModules();
  web_.Add("alpha");
  web_.Add("beta");
  Open();
  qvp::MessageBoxRecorder boxes;
  // The module refuses: the profile stays.
  web_.Set("FixtureSetDeleteAnswer", PslResult::kFailed);
  ASSERT_TRUE(qvtest::ChooseListViewItem(panel_, kProfileListView, "alpha"));
  Command(host::kCmdDeleteProfile);
  // One box in all: the question. The module's refusal adds no message of its own.
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes.last().caption, "Remove Log File");
  EXPECT_EQ(boxes.last().text, "Are you sure you want to remove this entry?");
  EXPECT_EQ(Rows(), 2);
  // "No" asks the module nothing.
  boxes.Answer(IDNO);
  // The refused attempt above also reached the module, so the log is cleared to make the check
  // below speak of this command alone.
  web_.ClearLog();
  Command(host::kCmdDeleteProfile);
  EXPECT_EQ(web_.Log().find("delete:"), std::string::npos);
  // Accepted: gone from the array and the list.
  web_.Set("FixtureSetDeleteAnswer", PslResult::kDone);
  boxes.Answer(IDYES);
  ASSERT_TRUE(qvtest::ChooseListViewItem(panel_, kProfileListView, "alpha"));
  Command(host::kCmdDeleteProfile);
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, 0), "beta");
  ASSERT_EQ(host::Profiles().OnUiThread().size(), 1u);
}

TEST_F(PanelTest, CommandWhileBusyIsRetriedEvery200MsUntilTheFirstEnds) {
  LoadModules();
  web_.Add("alpha");
  Open();
  ASSERT_TRUE(qvtest::ChooseListViewItem(panel_, kProfileListView, 0));
  web_.ClearLog();
  // The report runs for 450 ms; a "view log" that arrives at its start is tried again 200 ms
  // after each attempt and runs at the first attempt after the report.
  web_.CommandDuring(PSL_ID_GenerateReport, host::kCmdViewLogFile, 450);
  Command(host::kCmdGenerateReport);
  EXPECT_EQ(web_.Log().find("view:"), std::string::npos) << web_.Log();
  // 199 ms and then 1 ms bring the clock to just short of the retry interval and then exactly onto
  // it.
  qvtest::AdvanceClock(199);
  EXPECT_EQ(web_.Log().find("view:"), std::string::npos);
  qvtest::AdvanceClock(1);
  std::string log = web_.Log();
  EXPECT_LT(log.find("generate:alpha:4"), log.find("view:alpha")) << log;
}

TEST_F(PanelTest, OpeningCreatesTheSchedulerLogWithItsDatedHeader) {
  LoadModules();
  Open();
  // The date and time come from the fake clock's start, kStartMs, so the whole file can be
  // compared.
  EXPECT_EQ(qvtest::ReadAll(folder_.Folder() + "SCHEDLOG.TXT"),
            "Scheduler log file created: 01/01/26 00:00:00.\r\n\r\n");
}

TEST_F(PanelTest, FirstUpdateTakesTheSavedListOffset) {
  LoadModules();
  web_.Add("alpha");
  web_.Add("beta");
  // The saved offset names the first information panel; one beyond the profiles names none,
  // and the list's own selection comes next.
  for (const char* offset : {"1", "9"}) {
    SCOPED_TRACE(offset);
    // Written on each round because destroying the panel saves its own ListOffset over it.
    Write("ListOffset", offset);
    web_.ClearLog();
    Open();
    std::string log = web_.Log();
    size_t first = log.find("panel:");
    ASSERT_NE(first, std::string::npos) << log;
    // Cuts the first panel entry at the next space. Sorted rows put alpha at 0 and beta at 1, so
    // offset 1 names beta, while 9 is out of range and falls back to alpha.
    EXPECT_EQ(log.substr(first, log.find(' ', first) - first), offset[0] == '1' ? "panel:beta:-:1" : "panel:alpha:-:1");
    DestroyWindow(panel_);
  }
}

TEST_F(PanelTest, ModulePanelsShowAndHideAcrossModules) {
  LoadModules(true);
  web_.Add("alpha");
  proxy_.Add("gamma");
  Open();
  ASSERT_TRUE(qvtest::ChooseListViewItem(panel_, kProfileListView, "alpha"));
  web_.ClearLog();
  proxy_.ClearLog();
  ASSERT_TRUE(qvtest::ChooseListViewItem(panel_, kProfileListView, "gamma"));
  // An entry reads new profile, previous profile, action: 1 shows the panel and 2 hides it. Both
  // modules hear of the change, gamma's to show its panel and alpha's to hide its own.
  EXPECT_NE(proxy_.Log().find("panel:gamma:alpha:1"), std::string::npos) << proxy_.Log();
  EXPECT_NE(web_.Log().find("panel:gamma:alpha:2"), std::string::npos) << web_.Log();
}

TEST_F(PanelTest, CloseHidesWhileWorkIsLeftAndTheTrayDoubleClickRestores) {
  LoadModules();
  // An enabled web server is the work that keeps the program running after its window is closed.
  Write("WebEnable", "true");
  // A port of its own, so parallel tests never fight over the default one.
  Write("WebAddress", "127.0.0.1:0");
  Open();
  Command(host::kCmdClosePanel);
  EXPECT_FALSE(IsWindowVisible(panel_));
  EXPECT_TRUE(host::Panel().trayIcon);
  EXPECT_FALSE(host::Panel().exiting);
  // Stands in for the shell's call: wParam carries the icon's id and lParam the mouse message.
  SendMessageA(panel_, host::PANEL_TRAYNOTIFY, host::kTrayIconId, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(IsWindowVisible(panel_));
  EXPECT_FALSE(host::Panel().trayIcon);
  // Without a reason to stay, closing ends the program.
  Write("WebEnable", "FALSE");
  Command(host::kCmdClosePanel);
  EXPECT_TRUE(host::Panel().exiting);
  // Only the real exit is checked for this: ending the program also frees the profiles.
  EXPECT_TRUE(host::Profiles().OnUiThread().empty());
}

TEST_F(PanelTest, RightClickMenuChecksTheViewModeAndRunsTheChoice) {
  LoadModules();
  web_.Add("alpha");
  Open();
  UINT checked = 0;
  // The handler runs while the menu is up, the one time its check marks can be read, and its
  // return value is the chosen command. It refers to a local variable, and TearDown removes it.
  qvtest::OnPopupMenu([&](HMENU menu, POINT) {
    checked = GetMenuState(menu, host::kCmdDetails, MF_BYCOMMAND) & MF_CHECKED;
    return 40004u;
  });
  NMITEMACTIVATE click{};
  click.hdr.hwndFrom = List();
  click.hdr.idFrom = kProfileListView;
  click.hdr.code = static_cast<UINT>(NM_RCLICK);
  // -1 means that the click hit no item, so the menu is the one for the list's empty area.
  click.iItem = -1;
  SendMessageA(panel_, WM_NOTIFY, kProfileListView, reinterpret_cast<LPARAM>(&click));
  qvtest::PumpUntilIdle();
  EXPECT_NE(checked, 0u);
  EXPECT_EQ(SendMessageA(List(), LVM_GETVIEW, 0, 0), static_cast<LRESULT>(LV_VIEW_LIST));
}

TEST_F(PanelTest, WiderWindowMovesTheGripAndWidensTheList) {
  LoadModules();
  Open();
  RECT grip = ChildRect(kSizeGripId), list = ChildRect(kProfileListView), line = ChildRect(kStatusLine1);
  RECT window;
  GetWindowRect(panel_, &window);
  // The window grows by 3 across and 5 down. The amounts differ so that a mix-up of width and
  // height would show.
  SetWindowPos(panel_, nullptr, 0, 0, window.right - window.left + 3, window.bottom - window.top + 5,
               SWP_NOMOVE | SWP_NOZORDER);
  qvtest::PumpUntilIdle();
  RECT grip2 = ChildRect(kSizeGripId), list2 = ChildRect(kProfileListView), line2 = ChildRect(kStatusLine1);
  EXPECT_EQ(grip2.left, grip.left + 3);
  EXPECT_EQ(grip2.top, grip.top + 5);
  EXPECT_EQ(list2.left, list.left);
  EXPECT_EQ(list2.right - list2.left, list.right - list.left + 3);
  EXPECT_EQ(list2.bottom - list2.top, list.bottom - list.top + 5);
  EXPECT_EQ(line2.top, line.top + 5);
  // The status line moves down with the bottom edge but keeps its width.
  EXPECT_EQ(line2.right - line2.left, line.right - line.left);
}

TEST_F(PanelTest, SavedSizeZeroOpensMaximisedAndDestroySavesTheKeys) {
  LoadModules();
  web_.Add("alpha");
  web_.Add("beta");
  Write("MainPanelWidthDlgUnits", "0");
  Write("MainPanelHeightDlgUnits", "0");
  Write("ListView", "3");
  Open();
  EXPECT_TRUE(IsZoomed(panel_));
  EXPECT_EQ(SendMessageA(List(), LVM_GETVIEW, 0, 0), static_cast<LRESULT>(LV_VIEW_LIST));
  ASSERT_TRUE(qvtest::ChooseListViewItem(panel_, kProfileListView, "beta"));
  DestroyWindow(panel_);
  // The row of beta, which sorts after alpha.
  EXPECT_EQ(Read("ListOffset"), "1");
  EXPECT_EQ(Read("ListStart"), "0");
  EXPECT_EQ(Read("ListView"), "3");
  // A maximised panel saves zero sizes again, so the next start is maximised too.
  EXPECT_EQ(Read("MainPanelWidthDlgUnits"), "0");
  EXPECT_EQ(Read("MainPanelHeightDlgUnits"), "0");
  // A saved size wider than the screen falls back to the template's width.
  Write("MainPanelWidthDlgUnits", "5000");
  Write("MainPanelHeightDlgUnits", "300");
  Open();
  EXPECT_FALSE(IsZoomed(panel_));
  RECT r;
  GetWindowRect(panel_, &r);
  EXPECT_EQ(r.right - r.left, host::Panel().templateRect.right - host::Panel().templateRect.left);
  // Width and height are judged separately: the unusable width falls back to the template's, while
  // the height of 300 dialog units is still honoured.
  EXPECT_GT(r.bottom - r.top, host::Panel().templateRect.bottom - host::Panel().templateRect.top);
}

// quorvane.ini edited by hand or damaged: positions and sizes at the integer limits open the
// panel on the screen, at least as large as its template.
TEST_F(PanelTest, SavedPlacementAtTheIntegerLimitsStaysOnScreen) {
  LoadModules();
  // Each row gives X, Y, width and height. The last one mixes 4294967295, which is -1 when cut to
  // 32 bits, with a number that needs more than 32 bits and with sizes far too small.
  const char* limits[][4] = {{"-2147483648", "-2147483648", "-2147483648", "-2147483648"},
                             {"2147483647", "2147483647", "2147483647", "2147483647"},
                             {"4294967295", "-1", "99999999999", "1"}};
  for (const auto& values : limits) {
    SCOPED_TRACE(values[0]);
    // All four keys are written on every round, since destroying the previous panel has saved its
    // own placement.
    Write("MainPanelX", values[0]);
    Write("MainPanelY", values[1]);
    Write("MainPanelWidthDlgUnits", values[2]);
    Write("MainPanelHeightDlgUnits", values[3]);
    Open();
    RECT r;
    GetWindowRect(panel_, &r);
    const RECT& t = host::Panel().templateRect;
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LE(r.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_GE(r.right - r.left, t.right - t.left);
    EXPECT_GE(r.bottom - r.top, t.bottom - t.top);
    DestroyWindow(panel_);
  }
}

struct CommandLineCase {
  const char* what;
  // 1 means the module queued the run, 2 that the line is not for it, and 3 that it refused.
  int moduleAnswer;  // id 20
  // 1 means the report was made and 3 that it failed.
  int runAnswer;     // id 11
  bool disabled;     // DisableScheduledItems
  bool forwarded;    // from a later start, not the program's own command line
  bool runs;
  bool exits;
  int status;        // the exit status; for a forwarded line 0 when its requester hears "succeeded"
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes, so it must stay in the struct's namespace.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.what; }

// The count-down hook is a plain function without a context argument, so the count has to be
// global.
int g_countDowns = 0;
bool CountCountDown(HWND, ScheduledEvent*) {
  ++g_countDowns;
  return true;
}

// Adds the parameter to the existing fixture. WithParamInterface is used because PanelTest already
// derives from Test.
class PanelCommandLine : public PanelTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(PanelCommandLine, RunsAtTheFirstTickAndEndsWithItsOutcome) {
  const CommandLineCase& c = GetParam();
  LoadModules();
  web_.Add("alpha");
  web_.Set("FixtureSetCommandAnswer", c.moduleAnswer);
  web_.Set("FixtureSetRunAnswer", c.runAnswer);
  if (c.disabled) Write("DisableScheduledItems", "1");
  const char* line = "/r \"alpha\" \"Weekly\"";
  // The program's own line must be in place before Open, which acts on it. A forwarded line is
  // handed to a panel that is already running.
  if (!c.forwarded) host::State().commandLine = line;
  qvp::MessageBoxRecorder boxes;
  Open();
  // All cases share this counter, so each starts it from zero.
  g_countDowns = 0;
  host::SetCountDownProc(&CountCountDown);
  auto forwarded = std::make_shared<host::ForwardedRun>();
  if (c.forwarded) {
    std::string reason;
    ASSERT_TRUE(host::RunCommandLineRequest(panel_, line, &reason, nullptr, forwarded)) << reason;
  }
  qvtest::AdvanceClock(3000);
  EXPECT_EQ(web_.Log().find("start:alpha") != std::string::npos, c.runs) << web_.Log();
  EXPECT_EQ(g_countDowns, 0);  // a command line's run starts without the ten-second count-down
  // Only the program's own line ends the program. A forwarded run leaves the panel open and
  // reports to its requester.
  EXPECT_EQ(host::Panel().exiting, c.exits);
  if (c.exits) {
    EXPECT_EQ(host::State().exitStatus, c.status);
  }
  if (c.forwarded) {
    bool succeeded = false;
    std::string reason;
    // Must be true by now: the run has finished and its outcome is available to the requester.
    ASSERT_TRUE(forwarded->Finished(&succeeded, &reason));
    EXPECT_EQ(succeeded, c.status == 0) << reason;
    // The run left the list: it does not run again.
    web_.ClearLog();
    // Two more ticks of two seconds, enough to start the run again if it were still queued.
    qvtest::AdvanceClock(4000);
    EXPECT_EQ(web_.Log().find("start:alpha"), std::string::npos) << web_.Log();
  }
  EXPECT_EQ(boxes.count(), 0u);  // an unattended run asks nothing
}

INSTANTIATE_TEST_SUITE_P(
    Panel, PanelCommandLine,
    ::testing::Values(CommandLineCase{"queued and run", 1, 1, false, false, true, true, 0},
                      CommandLineCase{"queued, run failed", 1, 3, false, false, true, true, 1},
                      CommandLineCase{"refused", 3, 1, false, false, false, true, 1},
                      CommandLineCase{"not this module's", 2, 1, false, false, false, true, 1},
                      // A command line must end: its report runs although scheduled items are off.
                      CommandLineCase{"scheduled items disabled", 1, 1, true, false, true, true, 0},
                      CommandLineCase{"forwarded and run", 1, 1, false, true, true, false, 0},
                      CommandLineCase{"forwarded, run failed", 1, 3, false, true, true, false, 1},
                      CommandLineCase{"forwarded, scheduled items disabled", 1, 1, true, true, true, false, 0}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in a name, and names must be
      // unique: "queued, run failed" becomes "queued__run_failed". The cast keeps isalnum from
      // getting a negative value.
      std::string name = info.param.what;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

INT_PTR CALLBACK ClosingDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    // DestroyWindow and not EndDialog, because these dialogs are modeless.
    DestroyWindow(dialog);
    return TRUE;
  }
  return FALSE;
}

TEST_F(PanelTest, AfterACommandLineRunOpenDialogsCloseOneAtATimeThenTheProgramEnds) {
  LoadModules();
  web_.Add("alpha");
  web_.Set("FixtureSetCommandAnswer", 1);
  host::State().commandLine = "/r \"alpha\" \"Weekly\"";
  // Two dialogs are open over the panel when the run's tick comes.
  auto* panelTmpl = static_cast<LPCDLGTEMPLATEA>(host::LangDialogTemplate(host::kPanelTemplate));
  // Open is not used here: it pumps until idle and would finish the run before the two dialogs
  // exist.
  panel_ = CreateDialogIndirectParamA(host::State().resourceInstance, panelTmpl, nullptr, host::Big_Buttons_Dialog, 0);
  ASSERT_NE(panel_, nullptr);
  if (!IsWindowVisible(panel_)) ShowWindow(panel_, SW_SHOWNORMAL);
  auto* tmpl = static_cast<LPCDLGTEMPLATEA>(host::LangDialogTemplate(host::kCountDownDialog));
  // The count-down template only supplies a ready dialog; ClosingDlg is its whole behaviour. The
  // second dialog is owned by the first, which makes it the top one.
  HWND first = CreateDialogIndirectParamA(host::State().resourceInstance, tmpl, panel_, ClosingDlg, 0);
  HWND second = CreateDialogIndirectParamA(host::State().resourceInstance, tmpl, first, ClosingDlg, 0);
  ShowWindow(first, SW_SHOW);
  ShowWindow(second, SW_SHOW);
  EnableWindow(first, FALSE);  // as a modal dialog over it does
  // The run, then the exit check that follows it at once: the top dialog closes.
  qvtest::PumpUntilIdle();
  EXPECT_FALSE(IsWindow(second));
  EXPECT_TRUE(IsWindow(first));
  // Each exit check closes one dialog and the next follows 250 ms later: the second dialog closes
  // at 0 ms, the first at 250 ms, and the program ends at 500 ms.
  qvtest::AdvanceClock(250);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_FALSE(host::Panel().exiting);
  qvtest::AdvanceClock(250);
  EXPECT_TRUE(host::Panel().exiting);
  EXPECT_EQ(host::State().exitStatus, 0);
}

TEST_F(PanelTest, AFinishedCommandLineRunEndsTheProgramWithoutWaitingForTheExitCheck) {
  LoadModules();
  web_.Add("alpha");
  web_.Set("FixtureSetCommandAnswer", 1);
  host::State().commandLine = "/r \"alpha\" \"Weekly\"";
  Open();  // the clock stands still: no exit-check timer fires
  // With no dialog open there is nothing to close first, so the exit needs no further check.
  EXPECT_TRUE(host::Panel().exiting);
  EXPECT_EQ(host::State().exitStatus, 0);
}

// Real-time passes through the panel's tick, the count-down having run out.
class RealtimePass : public PanelTest {
 protected:
  void Profiles(bool second) {
    LoadModules();
    // The flag is set before the panel opens, and only flagged profiles take part in a pass.
    web_.Add("a")->RealtimeAnalysis = 1;
    if (second) web_.Add("b")->RealtimeAnalysis = 1;
    web_.Add("c");  // not a real-time profile: never asked
  }
  void Pass() {
    // Puts the count-down at its end, so the single tick sent below starts the pass without moving
    // the clock.
    host::Progress().countdownActive = true;
    host::Progress().countdownSeconds = 0;
    // Drops what opening the panel logged, so the log afterwards holds this pass alone.
    web_.ClearLog();
    SendMessageA(panel_, WM_TIMER, host::kTickTimer, 0);
    qvtest::PumpUntilIdle();
  }
};

TEST_F(RealtimePass, SweepsWhileAModuleHasWork) {
  Profiles(true);
  // 1 means there is more work and 6 that there is none. Sweeps go on until one brings no 1: a
  // answers 1, 1, 6 over three sweeps, and b is asked in each of them although it has nothing to
  // do.
  web_.Realtime("a", {1, 1, 6});
  web_.Realtime("b", {6, 6, 6});
  Open();
  Pass();
  EXPECT_EQ(web_.Log(), "rt:a rt:b rt:a rt:b rt:a rt:b");
  EXPECT_EQ(Line1(), "Realtime analysis complete");
  EXPECT_EQ(host::Progress().activityState, host::kActivityPassEnded);
}

TEST_F(RealtimePass, AnUntouchedPanelStartsAPassWhenTheCountdownRunsOut) {
  Profiles(false);
  Open();
  web_.ClearLog();
  // Silent ticks first, then "Realtime analysis in %d seconds", then the pass.
  for (int tick = 0; tick < 4; ++tick) qvtest::AdvanceClock(2000);
  EXPECT_EQ(web_.Log().find("rt:a"), std::string::npos);
  bool counted = false;
  // Stops at the first logged update, or after eleven ticks in all if none comes.
  for (int tick = 4; tick < 11 && web_.Log().empty(); ++tick) {
    qvtest::AdvanceClock(2000);
    counted = counted || Line1().rfind("Realtime analysis in ", 0) == 0;
  }
  EXPECT_TRUE(counted);
  EXPECT_EQ(web_.Log(), "rt:a");
}

TEST_F(RealtimePass, StopAllEndsThePassAtOnce) {
  Profiles(true);
  // Answer 4 stops everything: b is not asked and the status reads "paused" instead of "complete".
  web_.Realtime("a", {4});
  Open();
  Pass();
  EXPECT_EQ(web_.Log(), "rt:a");
  EXPECT_EQ(Line1(), "Realtime analysis paused");
}

// A profile whose update failed has the reason its module logged on the status line after the
// pass, also after later passes that fail the same way without logging it again, until an
// update of it no longer fails.
TEST_F(RealtimePass, AFailedUpdateStaysOnTheStatusLineWhileItLasts) {
  Profiles(true);
  const char* reason = "a: The trend database /data/a could not be written: There is not enough space on the disk.";
  // Answer 3 is a failed update. It does not end the pass, so b still gets its turn, and b's
  // success leaves a's reason in place.
  web_.Realtime("a", {3});
  web_.RealtimeReason("a", reason);
  web_.Realtime("b", {6});
  Open();
  Pass();
  EXPECT_EQ(web_.Log(), "rt:a rt:b");
  EXPECT_EQ(Line1(), "Realtime analysis complete");
  EXPECT_EQ(Line2(), reason);
  // Fails again without a new reason, so the text checked below has to be the one remembered from
  // the first pass.
  web_.Realtime("a", {3});
  Pass();
  EXPECT_EQ(Line2(), reason);
  web_.Realtime("a", {6});
  Pass();
  EXPECT_EQ(Line2(), "");
}

TEST_F(RealtimePass, ACommandStopsThePassAndRunsAfterIt) {
  Profiles(false);
  // Answering 1 four times would keep the pass sweeping, so a single update in the log shows that
  // the command ended it.
  web_.Realtime("a", {1, 1, 1, 1});
  Open();
  // The command acts on the selected profile. c takes no part in the pass, so "view:c" can come
  // only from the command.
  ASSERT_TRUE(qvtest::ChooseListViewItem(panel_, kProfileListView, "c"));
  web_.CommandDuring(PSL_ID_UpdateRealtime, host::kCmdViewLogFile, 0);
  Pass();
  // The modules were asked to abort, the pass ended after that one update, and the held
  // command ran once the pass had stopped.
  std::string log = web_.Log();
  EXPECT_EQ(log.rfind("rt:a abort", 0), 0u) << log;
  // The search starts at 1 to step over the entry at the beginning: a second "rt:a" would mean the
  // pass went on.
  EXPECT_EQ(log.find("rt:a", 1), std::string::npos) << log;
  EXPECT_NE(log.find("view:c"), std::string::npos) << log;
  EXPECT_FALSE(host::Panel().busy);
  EXPECT_FALSE(host::Panel().pendingHeld);
}

}  // namespace
}  // namespace main_panel_test
