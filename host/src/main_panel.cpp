// The main panel's dialog procedure: initialisation, timers, notifications, close and the
// tray's hidden state, exit, layout and destruction. The commands are in panel_commands.cpp.
#include "main_panel.h"

#include <cstdio>
#include <cstring>

#include "command_line_jobs.h"
#include "dialog_helpers.h"
#include "event_list.h"
#include "host_state.h"
#include "general_pages.h"
#include "remote_server.h"
#include "module_chooser.h"
#include "module_host.h"
#include "profile_list.h"
#include "progress_display.h"
#include "qvshell/dates.h"
#include "qvshell/listview.h"
#include "qvshell/schedlog.h"
#include "qvwin/gdi.h"
#include "qvwin/commctrl.h"
#include "qvwin/controls.h"
#include "qvwin/icon.h"
#include "qvwin/ini.h"
#include "qvwin/menu.h"
#include "qvwin/msgbox.h"
#include "qvwin/system.h"
#include "qvwin/window.h"
#include "realtime_loop.h"
#include "resources.h"
#include "scheduler.h"
#include "scheduler_dialogs.h"
#include "settings.h"
#include "single_instance.h"
#include "window_utils.h"

namespace host {

const AnchoredControl kAnchoredControls[11] = {
    {kSizeGripId, kMoveRight | kMoveDown},
    {kPanelHeaderFrame, kGrowWidth},
    {kPanelHeaderLine, kGrowWidth},
    {kPanelInfoArea, kMoveDown | kGrowWidth},
    {kProfileListView, kGrowWidth | kGrowHeight},
    {kStatusLine1, kMoveDown},
    {kStatusLine2, kMoveDown},
    {kStatusLine3, kMoveDown},
    {kProgressFrame, kMoveDown},
    {kPanelTabs, kGrowWidth | kGrowHeight},
    {kPanelTabFrame, kGrowWidth | kGrowHeight},
};

namespace {

constexpr UINT kTextDetectCaption = 9411;
constexpr UINT kTextDetectQuestion = 9410;
constexpr UINT kTextProxyCaption = 32034;
constexpr UINT kTextProxyTaken = 32033;
constexpr UINT kTextDisplayChanged = 11075;
constexpr int kLanguageIcon = 1;
constexpr int kSmallIconsBitmap = 3201;
constexpr int kLargeIconsBitmap = 122;
constexpr COLORREF kIconMask = 0xFF00FF;
constexpr UINT kRetryMs = 200;

// The anchored controls' rectangles at initialisation (client coordinates), by table row.
RECT g_anchored[11];
bool g_anchoredExists[11];
// Commands that came while the panel was busy, posted again by the retry timer.
struct RetriedCommand {
  UINT message;
  WPARAM w;
  LPARAM l;
};
std::vector<RetriedCommand> g_retries;

std::string LangText(UINT id) {
  char buffer[256];
  return LoadLangText(id, buffer);
}


int ReadDefaultInt(const char* key, int fallback) {
  return static_cast<int>(GetPrivateProfileIntA("Defaults", key, fallback, GetSettingsFilePath()));
}

void WriteDefault(const char* key, int value) {
  StoreSetting("Defaults", key, std::to_string(value).c_str());
}

HWND List(HWND panel) { return GetDlgItem(panel, kProfileListView); }

// The list view mode of [Defaults] ListView: 0 details, 1 large icons, 2 small icons, 3 list.
DWORD ViewOfSetting(int setting) {
  switch (setting) {
    case 1: return LV_VIEW_ICON;
    case 2: return LV_VIEW_SMALLICON;
    case 3: return LV_VIEW_LIST;
  }
  return LV_VIEW_DETAILS;
}

int SettingOfView(DWORD view) {
  switch (view) {
    case LV_VIEW_ICON: return 1;
    case LV_VIEW_SMALLICON: return 2;
    case LV_VIEW_LIST: return 3;
  }
  return 0;
}

void SetTitle(HWND panel) {
  char title[100] = "";
  if (State().prd.GetTitleAndVersion) State().prd.GetTitleAndVersion(title, nullptr);
  std::string text = title;
  if (State().serviceMode) text += " Service";
  SetWindowTextA(panel, text.c_str());
}

void LoadImageLists(HWND panel) {
  PanelState& p = Panel();
  HINSTANCE res = State().resourceInstance;
  p.smallIcons = ImageList_LoadImageA(res, MAKEINTRESOURCEA(kSmallIconsBitmap), 16, 0, kIconMask, IMAGE_BITMAP, 0);
  p.largeIcons = ImageList_LoadImageA(res, MAKEINTRESOURCEA(kLargeIconsBitmap), 32, 0, kIconMask, IMAGE_BITMAP, 0);
  HWND list = List(panel);
  if (p.smallIcons) SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(p.smallIcons));
  if (p.largeIcons) SendMessageA(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(p.largeIcons));
}

void AddModuleTabs(HWND panel) {
  HWND tabs = GetDlgItem(panel, kPanelTabs);
  if (!tabs) return;
  int modules = 0;
  for (SupportLibraryEntry* m = FirstSupportLibrary(); m; m = m->next) ++modules;
  int at = 0;
  auto add = [&](const char* name, int moduleId) {
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<char*>(name);
    item.lParam = moduleId;
    SendMessageA(tabs, TCM_INSERTITEMA, static_cast<WPARAM>(at++), reinterpret_cast<LPARAM>(&item));
  };
  if (modules != 1) add("All Profiles", kAllProfiles);
  for (SupportLibraryEntry* m = FirstSupportLibrary(); m; m = m->next) add(m->displayName, m->moduleId);
  SendMessageA(tabs, TCM_SETCURSEL, 0, 0);
}

// The first question of a fresh installation (the platform reports Windows NT): look for the
// logs of this machine's web servers. Unattended starts leave it for the next desktop start.
void OfferLogDetection(HWND panel) {
  if (ReadDefaultInt("AutoDetectLogFiles", 0) != 0) return;
  if (State().serviceMode || !State().commandLine.empty()) return;
  HideSplashForQuestion();
  if (MessageBoxA(panel, LangText(kTextDetectQuestion).c_str(), LangText(kTextDetectCaption).c_str(),
                  MB_YESNO | MB_ICONQUESTION) == IDYES) {
    for (SupportLibraryEntry* m = FirstSupportLibrary(); m; m = m->next) {
      if (auto detect = reinterpret_cast<PSL_WindowProc>(m->functions[PSL_ID_AutoDetectLogFiles])) detect(panel);
    }
  }
  StoreSetting("Defaults", "AutoDetectLogFiles", "1");
}

// Offers the program's command line to the modules; sets the run flags.
void OfferOwnCommandLine(HWND panel) {
  PanelState& p = Panel();
  const std::string& line = State().commandLine;
  if (line.empty()) return;
  std::string reason;
  CommandLineResult result = CommandLineResult::kNotHandled;
  if (RunCommandLineRequest(panel, line.c_str(), &reason, &result)) {
    p.commandLine = CommandLineState::kQueued;
    p.commandLineRun = true;
    return;
  }
  p.commandLine = result == CommandLineResult::kNotHandled ? CommandLineState::kNotHandled : CommandLineState::kRefused;
  p.runDone = true;
}

void RecordLayout(HWND panel) {
  PanelState& p = Panel();
  GetWindowRect(panel, &p.templateRect);
  p.lastWidth = p.templateRect.right - p.templateRect.left;
  p.lastHeight = p.templateRect.bottom - p.templateRect.top;
  for (size_t i = 0; i < std::size(kAnchoredControls); ++i) {
    HWND control = GetDlgItem(panel, kAnchoredControls[i].id);
    g_anchoredExists[i] = control != nullptr;
    if (control) GetChildClientPosition(panel, control, &g_anchored[i]);
  }
  p.layoutReady = true;
}

void ReplaceSizeGrip(HWND panel) {
  HWND placeholder = GetDlgItem(panel, kSizeGripId);
  if (!placeholder) return;
  RECT r;
  GetChildClientPosition(panel, placeholder, &r);
  DestroyWindow(placeholder);
  HWND grip = CreateWindowExA(0, "SCROLLBAR", "", WS_CHILD | WS_VISIBLE | SBS_SIZEBOX | SBS_SIZEBOXBOTTOMRIGHTALIGN,
                              r.left, r.top, r.right - r.left, r.bottom - r.top, panel,
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(kSizeGripId)), State().programInstance,
                              nullptr);
  if (grip) SubclassControl(grip, kSubclassSizeGrip);
}

// Position and size from the settings: the saved size in dialog units, maximised for 0 x 0.
void PlaceFromSettings(HWND panel) {
  RECT current;
  GetWindowRect(panel, &current);
  RECT units{0, 0, current.right - current.left, current.bottom - current.top};
  PixelsToDialogUnits(&units);
  int x = ReadWindowCoordinate("MainPanelX", current.left);
  int y = ReadWindowCoordinate("MainPanelY", current.top);
  int w = ReadWindowCoordinate("MainPanelWidthDlgUnits", units.right);
  int h = ReadWindowCoordinate("MainPanelHeightDlgUnits", units.bottom);
  if (w == 0 && h == 0) {
    ShowWindow(panel, SW_SHOWMAXIMIZED);
    return;
  }
  RECT size{0, 0, w, h};
  DialogUnitsToPixels(&size);
  const PanelState& p = Panel();
  RECT r = PlacePanel(x, y, size.right, size.bottom, p.templateRect.right - p.templateRect.left,
                      p.templateRect.bottom - p.templateRect.top, GetSystemMetrics(SM_CXSCREEN),
                      GetSystemMetrics(SM_CYSCREEN));
  SetWindowPos(panel, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// One tab per module (with "All Profiles" first when there are several, or none), the current
// module, and the profile list (`statistics`: with the profiles' log statistics).
void ListModules(HWND panel, bool statistics) {
  if (HWND tabs = GetDlgItem(panel, kPanelTabs)) SendMessageA(tabs, TCM_DELETEALLITEMS, 0, 0);
  AddModuleTabs(panel);
  ProfileListData().currentModule = GetCurrentTabModule(panel);
  ProfileListData().columnModule = ProfileListData().currentModule;
  SetPanelCurrentModule(ProfileListData().currentModule);
  FillProfileList(panel, &ProfileListData().rowToSelect, Panel().font, true, statistics);
}

}  // namespace

bool JoinDeferredModules(HWND panel) {
  if (!LoadDeferredModules()) return false;
  if (panel && IsWindow(panel)) {
    ListModules(panel, false);
    // Only the joined modules' events: the others were handed out once and stay listed, with the
    // command-line and real-time events added since.
    AddJoinedModuleEvents(panel);
  }
  return true;
}

namespace {

// The remote server started, the modules a report run left unloaded joining first when it is on.
void StartRemoteServerWithEveryModule(HWND panel) {
  if (RemoteServerEnabled()) JoinDeferredModules(panel);
  StartRemoteServer();
}

void InitPanel(HWND panel, LPARAM) {
  ProgramState& s = State();
  Panel() = PanelState{};
  PanelState& p = Panel();
  ResetProfileList();
  g_retries.clear();
  // A stop that came before the panel lets nothing start.
  Scheduler().exiting = s.stopRequested;
  Scheduler().handlingCommand = false;
  s.panel = panel;
  s.panelShownOnce = true;
  p.window = panel;
  // 1. The offer to import an older installation (nobody answers it in unattended starts).
  if (!s.serviceMode && s.commandLine.empty()) OfferImport(panel);
  // 2. The bold font and the class icon.
  p.font = PrepWindowFonts(panel);
  if (HICON icon = LoadIconA(s.resourceInstance, MAKEINTRESOURCEA(kLanguageIcon))) {
    SetClassLongPtrA(panel, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
  }
  // 3. The tray (a hidden state here) needs Windows 4.
  p.traySupport = LOBYTE(LOWORD(GetVersion())) == 4;
  // 4. Log detection at the first desktop start.
  OfferLogDetection(panel);
  // 5. The scheduler log.
  if (!QVUI_CreateSchedulerLogFile(s.resourceInstance)) {
    qvp::SayOnStderr("quorvane: the scheduler log cannot be written");
  }
  // 6. The menu bar.
  if (s.productLibrary && s.prd.GetResourceID) {
    if (HMENU menu = LoadMenuA(s.productLibrary, MAKEINTRESOURCEA(s.prd.GetResourceID(kPrdMenuBar)))) {
      // The template's controls fill its whole client area: the window grows by the menu bar
      // rather than losing its bottom row under it.
      RECT before{}, after{}, window{};
      GetClientRect(panel, &before);
      SetMenu(panel, menu);
      GetClientRect(panel, &after);
      GetWindowRect(panel, &window);
      if (int lost = before.bottom - after.bottom; lost > 0) {
        SetWindowPos(panel, nullptr, 0, 0, window.right - window.left, window.bottom - window.top + lost,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  }
  // 7, 8. The list's pictures and view mode.
  LoadImageLists(panel);
  SendMessageA(List(panel), LVM_SETVIEW, ViewOfSetting(ReadDefaultInt("ListView", 0)), 0);
  // 9. The progress bar (whose analysis progress animates the rows' icons) and the timers.
  CreatePanelProgressBar();
  SetRowIconHook([](int index, bool animate) { SetProfileRowIcon(State().panel, index, animate); });
  SetTimerEx(panel, kTickTimer, 2000, nullptr);
  if (int rate = ReadListRefreshRateSetting(); rate > 0) SetTimerEx(panel, kRefreshTimer, static_cast<UINT>(rate) * 1000, nullptr);
  // The exit check only has work after a command-line run or a stop request; an idle panel is
  // never woken for it.
  if (!s.commandLine.empty() || s.stopRequested) StartExitCheck(panel);
  // 10. The title.
  SetTitle(panel);
  // 11. One tab per module, with "All Profiles" first when there are several (or none). A panel
  // someone can see lists every module: those a report run left unloaded are loaded now. Unseen,
  // a module is loaded when the start has work for it (scheduled or real-time report events),
  // so that its start does what a full start does.
  LoadDeferredModules(GetSystemMetrics(SM_CMONITORS) > 0 ? DeferredModules::kAll : DeferredModules::kWithStartWork);
  // 13 (its settings first). The switch is read before the events: the first tick below may run
  // one; the count-down before unattended runs refreshes the modules' panels when resized.
  SetCountDownProc(&CountDownBeforeRun);
  SetModulePanelRefresh(&UpdateModulePanels);
  Scheduler().scheduledItemsEnabled = ReadDefaultInt("DisableScheduledItems", 0) == 0;
  // 12, 13. The list and the scheduled events. A report request reads only its own profile's log
  // and trend database: the others' statistics (which open every profile's trend store, an ODBC
  // server among them) wait for the list's next refresh.
  ListModules(panel, !IsReportRequest(s.commandLine));
  LoadScheduledEvents(panel);
  // 14. The splash screen goes.
  if (s.splashWindow && s.prd.DestroySplash) s.prd.DestroySplash(s.splashWindow);
  s.splashWindow = nullptr;
  // 15. The program's own command line.
  OfferOwnCommandLine(panel);
  // 16. A first tick, the scheduled items' switch and the next-event line.
  RequestListRefresh(panel, false);
  SendMessageA(panel, WM_TIMER, 0, 0);
  ShowNextEventStatus(panel);
  // Real-time analysis also starts in a panel nobody touches (the service, a terminal run):
  // its count-down runs from the start, not only after the first command.
  StartRealtimeCountdown();
  // 17. The list position.
  int start = 0, offset = 0;
  ReadListPosition(&start, &offset);
  HWND list = List(panel);
  SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(start), FALSE);
  if (offset >= 0 && offset < SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) {
    LVITEMA it{};
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&it));
    it.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(offset), reinterpret_cast<LPARAM>(&it));
  }
  // 18. An accepted command line runs at the next tick, without the count-down.
  if (p.commandLineRun) PostMessageA(panel, WM_TIMER, kTickTimer, 0);
  // 19. The toolbar; without it the panel closes at once.
  HWND toolbar = s.prd.CreateBigBtnToolbar ? s.prd.CreateBigBtnToolbar(panel, kToolbarId) : nullptr;
  if (!toolbar) {
    PostMessageA(panel, WM_COMMAND, kCmdClosePanel, 0);
    return;
  }
  // 20. Frames, status lines, centring, command states.
  for (int id : {kStatusLine2, kStatusLine3, kProgressFrame, kStatusLine1}) PrepEtchedFrame(panel, id);
  ClearStatusLines(panel);
  CenterDialog(panel);
  UpdatePanelCommands(panel, true);
  // 21. The size grip and the layout's starting point.
  ReplaceSizeGrip(panel);
  RecordLayout(panel);
  // 22. The saved position and size.
  PlaceFromSettings(panel);
  // 23. Started.
  PostMessageA(panel, PANEL_STARTED, 0, 0);
  // Remote users reach every module: those a report run left unloaded join before the server
  // listens. Options applied in the options window take effect on a server started again.
  StartRemoteServerWithEveryModule(panel);
  SetRemoteServerRestart([] { StartRemoteServerWithEveryModule(State().panel); });
  if (ProxySettingsChanged()) {
    MessageBoxA(panel, LangText(kTextProxyTaken).c_str(), LangText(kTextProxyCaption).c_str(), MB_OK | MB_ICONINFORMATION);
  }
}

// ---- commands, menus and the pending command ----

void StartIdle(HWND panel) {
  Panel().busy = false;
  Scheduler().handlingCommand = false;
  StartRealtimeCountdown();
  PostMessageA(panel, WM_TIMER, 0, 0);
}

// Called by a module once its real-time analysis has stopped.
void StopCompleted() {
  PanelState& p = Panel();
  p.busy = false;
  p.tick = false;
  Scheduler().handlingCommand = false;
  if (p.pendingHeld && !p.exiting && p.window && IsWindow(p.window)) {
    PostMessageA(p.window, p.pendingMessage, p.pendingW, p.pendingL);
  }
  p.pendingHeld = false;
}

void OnCommandMessage(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  PanelState& p = Panel();
  if (p.busy) {
    g_retries.push_back({message, wParam, lParam});
    SetTimerEx(panel, kRetryTimer, kRetryMs, nullptr);
    return;
  }
  p.busy = true;
  Scheduler().handlingCommand = true;
  RequestStop(panel, &StopCompleted);
  if (p.realtimeRunning) {
    p.pendingHeld = true;
    p.pendingMessage = message;
    p.pendingW = wParam;
    p.pendingL = lParam;
    return;
  }
  RunPanelCommand(panel, LOWORD(wParam));
  if (Panel().exiting) return;
  StartIdle(panel);
}

void OnRetryTimer(HWND panel) {
  KillTimerEx(panel, kRetryTimer);
  std::vector<RetriedCommand> retries;
  retries.swap(g_retries);
  for (const RetriedCommand& r : retries) PostMessageA(panel, r.message, r.w, r.l);
}

// Shows a context menu of menu 20 at the cursor.
void ShowContextMenu(HWND panel, int subMenu, const std::function<void(HMENU)>& prepare) {
  ProgramState& s = State();
  if (!s.productLibrary || !s.prd.GetResourceID) return;
  HMENU menus = LoadMenuA(s.productLibrary, MAKEINTRESOURCEA(s.prd.GetResourceID(kPrdContextMenus)));
  if (!menus) return;
  if (HMENU popup = GetSubMenu(menus, subMenu)) {
    if (prepare) prepare(popup);
    POINT at{};
    GetCursorPos(&at);
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, panel, nullptr);
  }
  DestroyMenu(menus);
}

// ---- timers and the tick ----

void Tick(HWND panel) {
  PanelState& p = Panel();
  ShowNextEventStatus(panel);
  if (p.exiting || p.busy || p.tick) return;
  p.tick = true;
  if (p.refreshPending) {
    p.refreshPending = false;
    FillProfileList(panel, &ProfileListData().rowToSelect, p.font, p.refreshEnumerate, p.refreshStatistics);
  }
  bool realtime = AnyRealtimeProfile();
  const ProgressState& countdown = Progress();
  if (realtime && countdown.countdownActive && countdown.countdownSeconds == 0 && RealtimeCountdownTick(panel) == 1) {
    p.realtimeRunning = true;
    RunRealtimeLoop(panel);
    p.realtimeRunning = false;
    // A command held during the pass goes on now even when no module reported its stop.
    if (p.pendingHeld) StopCompleted();
  } else {
    SchedulerTick(panel, false);
    // The count-down steps after the scheduler's status line, so its seconds stay readable.
    if (realtime) RealtimeCountdownTick(panel);
  }
  p.tick = false;
  // A finished command-line run ends the program now rather than at the next exit check.
  if (p.commandLineRun && !p.runDone && OwnCommandLine().finished) PostMessageA(panel, WM_TIMER, kExitCheckTimer, 0);
}

// A visible window owned by `owner` (the topmost), or null.
HWND OwnedPopup(HWND owner) {
  struct Search {
    HWND owner;
    HWND found;
  } search{owner, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetWindow(window, GW_OWNER) != s->owner || !IsWindowVisible(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The panel's last active popup: the end of the chain of visible owned windows (a dialog over
// a dialog over the panel), else the panel.
HWND LastActivePopup(HWND panel) {
  HWND popup = panel;
  for (int depth = 0; depth < 16; ++depth) {
    HWND next = OwnedPopup(popup);
    if (!next) break;
    popup = next;
  }
  return popup;
}

// The program ends after its command-line run, or after a stop request once the work under way
// has returned: the timer also fires inside a run's message pumping, so a run or a real-time
// pass (a tick) still on the stack makes it wait.
void ExitCheck(HWND panel) {
  PanelState& p = Panel();
  if (p.commandLineRun && OwnCommandLine().finished) p.runDone = true;
  if (State().stopRequested) p.runDone = true;
  if (Scheduler().eventRunning || p.tick || !p.runDone) return;
  HWND popup = LastActivePopup(panel);
  if (popup != panel) {
    PostMessageA(popup, WM_COMMAND, IDCANCEL, 0);
    PumpWaitingMessages();
    return;
  }
  if (p.busy) return;  // a command still on the stack returns first
  State().exitStatus = CommandLineExitStatus();
  RunPanelCommand(panel, kCmdExit);
}

}  // namespace

void StartExitCheck(HWND panel) {
  PanelState& p = Panel();
  if (p.exitCheck || !panel || !IsWindow(panel)) return;
  p.exitCheck = SetTimerEx(panel, kExitCheckTimer, 250, nullptr) != 0;
}

namespace {

void OnTimer(HWND panel, UINT_PTR id) {
  PanelState& p = Panel();
  if (id == kRelayoutTimer) {
    PostMessageA(panel, PANEL_RELAYOUT, 0, 0);
    return;
  }
  if (id == kRetryTimer) {
    OnRetryTimer(panel);
    return;
  }
  if (p.exiting) return;
  // Open dialogs of a busy panel close one per check once the program is to end.
  if (id == kExitCheckTimer) {
    ExitCheck(panel);
    return;
  }
  if (p.busy) return;
  switch (id) {
    case kRefreshTimer:
      p.refreshPending = true;
      p.refreshEnumerate = false;
      p.refreshStatistics = true;
      break;
    case 0:
    case kTickTimer: Tick(panel); break;
  }
}

// ---- list and tab notifications ----

void OnListKey(HWND panel, WORD key) {
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  int command = 0;
  if (key == VK_INSERT) command = kCmdNewProfile;
  else if (key == VK_DELETE) command = kCmdDeleteProfile;
  else if (ctrl && key == 'C') command = kCmdCopyProfile;
  else if (ctrl && key == 'M') command = kCmdTrendDatabase;
  if (command) PostMessageA(panel, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

void OnListRightClick(HWND panel, const NMHDR* header) {
  const auto* item = reinterpret_cast<const NMITEMACTIVATE*>(header);
  HWND list = List(panel);
  DWORD view = static_cast<DWORD>(SendMessageA(list, LVM_GETVIEW, 0, 0));
  int checked = view == LV_VIEW_ICON        ? kCmdLargeIcons
                : view == LV_VIEW_SMALLICON ? kCmdSmallIcons
                : view == LV_VIEW_LIST      ? kCmdList
                                            : kCmdDetails;
  bool viewLogEnabled = true;
  if (HWND bar = GetDlgItem(panel, kToolbarId)) viewLogEnabled = SendMessageA(bar, kToolbarIsEnabled, 0, kCmdViewLogFile) != 0;
  ShowContextMenu(panel, item->iItem < 0 ? kContextListBackground : kContextProfileRow, [&](HMENU menu) {
    CheckMenuItem(menu, static_cast<UINT>(checked), MF_BYCOMMAND | MF_CHECKED);
    if (!viewLogEnabled) EnableMenuItem(menu, kCmdViewLogFile, MF_BYCOMMAND | MF_GRAYED);
  });
}

void OnTabChange(HWND panel) {
  if (RequestStop(panel, &StopCompleted) == 1 || Panel().realtimeRunning) return;
  Panel().busy = true;
  ProfileListState& list = ProfileListData();
  list.currentModule = GetCurrentTabModule(panel);
  list.sortColumn = 0;
  SetPanelCurrentModule(list.currentModule);
  RequestListRefresh(panel, false);
  StartIdle(panel);
}

LRESULT OnNotify(HWND panel, const NMHDR* header) {
  PanelState& p = Panel();
  if (p.busy || p.tick) return 0;
  if (header->idFrom == kPanelTabs) {
    if (header->code == TCN_SELCHANGE) OnTabChange(panel);
    return 0;
  }
  if (header->idFrom != kProfileListView) return 0;
  switch (header->code) {
    case LVN_KEYDOWN: OnListKey(panel, reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey); break;
    case LVN_ITEMCHANGED:
      if (reinterpret_cast<const NMLISTVIEW*>(header)->uChanged & LVIF_STATE) UpdatePanelCommands(panel, true);
      break;
    case NM_DBLCLK:
      if (RequestStop(panel, &StopCompleted) == 1 || p.realtimeRunning) break;
      p.busy = true;
      Scheduler().handlingCommand = true;
      if (ProfileSummary* profile = GetSelectedProfile(panel)) {
        if (auto generate = reinterpret_cast<PSL_GenerateReportProc>(
                GetModuleFunction(profile->ModuleId, PSL_ID_GenerateReport))) {
          generate(panel, profile, 1);
        }
      }
      StartIdle(panel);
      break;
    case NM_RCLICK: OnListRightClick(panel, header); break;
    case LVN_COLUMNCLICK:
      ProfileListData().sortColumn = reinterpret_cast<const NMLISTVIEW*>(header)->iSubItem;
      SortProfileRows(panel);
      break;
  }
  return 0;
}

// ---- close, tray and size ----

void OnTrayNotify(HWND panel, WPARAM id, LPARAM mouse) {
  PanelState& p = Panel();
  if (id != static_cast<WPARAM>(kTrayIconId)) return;
  if (mouse == WM_LBUTTONDBLCLK) {
    RestorePanelFromTray(panel);
  } else if (mouse == WM_RBUTTONUP && !p.busy && !p.tick) {
    p.busy = true;
    SetForegroundWindow(panel);
    ShowContextMenu(panel, kContextTray, nullptr);
    PostMessageA(panel, WM_USER, 0, 0);
    StartIdle(panel);
  }
}

void OnSize(HWND panel, WPARAM type) {
  if (type == SIZE_MINIMIZED) {
    Panel().minimised = true;
    SetPanelMinimised(true);
    ShowCurrentModelessDialog();
  } else if (type == SIZE_MAXIMIZED) {
    if (HWND grip = GetDlgItem(panel, kSizeGripId)) ShowWindow(grip, SW_HIDE);
  } else if (type == SIZE_RESTORED) {
    Panel().minimised = false;
    SetPanelMinimised(false);
    RestoreCurrentModelessDialog();
  }
  InvalidateRect(panel, nullptr, TRUE);
}

// ---- layout ----

void OnWindowPosChanging(HWND panel, WINDOWPOS* pos) {
  PanelState& p = Panel();
  if (State().serviceMode && State().startHidden) {
    pos->flags &= ~SWP_SHOWWINDOW;
    pos->flags |= SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
    return;
  }
  if (p.relayoutPending) return;
  p.resizing = true;
  p.relayoutPending = true;
  if (HWND grip = GetDlgItem(panel, kSizeGripId); grip && IsWindowVisible(grip)) ShowWindow(grip, SW_HIDE);
  PostMessageA(panel, PANEL_RELAYOUT, 0, 0);
}

void Relayout(HWND panel) {
  PanelState& p = Panel();
  p.relayoutPending = false;
  if (!p.layoutReady) return;
  if (GetAsyncKeyState(VK_LBUTTON) < 0) {
    if (!p.relayoutTimer) p.relayoutTimer = SetTimerEx(panel, kRelayoutTimer, 150, nullptr) != 0;
    return;
  }
  p.resizing = false;
  if (p.relayoutTimer) KillTimerEx(panel, kRelayoutTimer);
  p.relayoutTimer = false;
  HWND grip = GetDlgItem(panel, kSizeGripId);
  if (grip && !IsZoomed(panel)) ShowWindow(grip, SW_SHOWNA);
  RECT now;
  GetWindowRect(panel, &now);
  int width = now.right - now.left, height = now.bottom - now.top;
  if (width == p.lastWidth && height == p.lastHeight) return;
  p.lastWidth = width;
  p.lastHeight = height;
  int dx = width - (p.templateRect.right - p.templateRect.left);
  int dy = height - (p.templateRect.bottom - p.templateRect.top);
  for (size_t i = 0; i < std::size(kAnchoredControls); ++i) {
    HWND control = g_anchoredExists[i] ? GetDlgItem(panel, kAnchoredControls[i].id) : nullptr;
    if (!control) continue;
    RECT r = AnchorRect(g_anchored[i], kAnchoredControls[i].flags, dx, dy);
    SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(panel, nullptr, TRUE);
  SendMessageA(List(panel), LVM_ARRANGE, LVA_DEFAULT, 0);
}

// ---- destruction ----

void SaveAndRelease(HWND panel) {
  PanelState& p = Panel();
  HWND list = List(panel);
  if (list) {
    WriteListPosition(static_cast<int>(SendMessageA(list, LVM_GETTOPINDEX, 0, 0)), GetSelectedProfileIndex(list));
    WriteDefault("ListView", SettingOfView(static_cast<DWORD>(SendMessageA(list, LVM_GETVIEW, 0, 0))));
  }
  if (p.font && p.font != reinterpret_cast<HFONT>(SendMessageA(panel, WM_GETFONT, 0, 0))) DeleteObject(p.font);
  p.font = nullptr;
  for (UINT_PTR id : {kTickTimer, kRefreshTimer, kExitCheckTimer, kRetryTimer, kRelayoutTimer}) KillTimerEx(panel, id);
  p.exitCheck = false;
  ClearEventList();
  RECT r;
  GetWindowRect(panel, &r);
  WriteDefault("MainPanelX", r.left);
  WriteDefault("MainPanelY", r.top);
  RECT size{0, 0, r.right - r.left, r.bottom - r.top};
  if (IsZoomed(panel)) {
    size = RECT{};
  } else {
    PixelsToDialogUnits(&size);
  }
  WriteDefault("MainPanelWidthDlgUnits", size.right);
  WriteDefault("MainPanelHeightDlgUnits", size.bottom);
  if (HMENU menu = GetMenu(panel)) {
    SetMenu(panel, nullptr);
    DestroyMenu(menu);
  }
  if (list) {
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_NORMAL, 0);
  }
  if (p.smallIcons) ImageList_Destroy(p.smallIcons);
  if (p.largeIcons) ImageList_Destroy(p.largeIcons);
  p.smallIcons = p.largeIcons = nullptr;
  SetRowIconHook(nullptr);
  SetCountDownProc(nullptr);
  SetModulePanelRefresh(nullptr);
  State().panel = nullptr;
  Progress().panelBar = nullptr;
  p.window = nullptr;
}

}  // namespace

PanelState& Panel() {
  static PanelState state;
  return state;
}

RECT AnchorRect(RECT r, unsigned flags, int dx, int dy) {
  if (flags & kMoveRight) {
    r.left += dx;
    r.right += dx;
  }
  if (flags & kMoveDown) {
    r.top += dy;
    r.bottom += dy;
  }
  if (flags & kGrowWidth) r.right += dx;
  if (flags & kGrowHeight) r.bottom += dy;
  return r;
}

RECT PlacePanel(int x, int y, int width, int height, int templateWidth, int templateHeight, int screenWidth,
                int screenHeight) {
  // Every figure within the coordinate range first: the sums below cannot overflow then.
  for (int* v : {&x, &y, &width, &height, &templateWidth, &templateHeight, &screenWidth, &screenHeight}) {
    *v = ClampWindowCoordinate(*v);
  }
  if (width > screenWidth || width < templateWidth) width = templateWidth;
  if (height > screenHeight || height < templateHeight) height = templateHeight;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x + width > screenWidth) x = screenWidth - width;
  if (y + height > screenHeight) y = screenHeight - height;
  return RECT{x, y, x + width, y + height};
}

INT_PTR RunMainPanel(int showCommand) {
  int32_t start[2] = {0, showCommand};
  return LangDialogBox(kPanelTemplate, nullptr, Big_Buttons_Dialog, reinterpret_cast<LPARAM>(start));
}

bool AnyRealtimeProfile() {
  for (const ProfileSummary* p : Profiles().OnUiThread()) {
    if (p->RealtimeAnalysis) return true;
  }
  return false;
}

void RequestListRefresh(HWND panel, bool enumerate) {
  PanelState& p = Panel();
  p.refreshPending = true;
  p.refreshEnumerate = enumerate;
  p.refreshStatistics = enumerate;
  PostMessageA(panel, PANEL_TICKNOW, 0, 0);
}

void RestorePanelFromTray(HWND panel) {
  PanelState& p = Panel();
  p.trayIcon = false;
  p.minimised = false;
  SetPanelMinimised(false);
  if (panel && IsWindow(panel)) ShowWindow(panel, SW_SHOWNORMAL);
  RestoreCurrentModelessDialog();
}

int CommandLineExitStatus() {
  switch (Panel().commandLine) {
    case CommandLineState::kNone: return State().exitStatus;
    case CommandLineState::kQueued: {
      OwnCommandLineOutcome own = OwnCommandLine();
      return own.finished && own.succeeded ? 0 : 1;
    }
    default: return 1;
  }
}

INT_PTR CALLBACK Big_Buttons_Dialog(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  PanelState& p = Panel();
  switch (message) {
    case WM_INITDIALOG:
      InitPanel(panel, lParam);
      return TRUE;
    case WM_COMMAND:
      OnCommandMessage(panel, message, wParam, lParam);
      return TRUE;
    case CLICKABLE_COMMAND:
      RunPanelCommand(panel, LOWORD(wParam));
      return TRUE;
    case WM_INITMENU:
      // A menu opens: the real-time pass stops first, as for a command.
      if (!p.busy) {
        RequestStop(panel, &StopCompleted);
        p.busy = true;
      }
      return TRUE;
    case WM_EXITMENULOOP:
      PostMessageA(panel, PANEL_IDLE, 0, 0);
      return TRUE;
    case WM_TIMER:
      OnTimer(panel, wParam);
      return TRUE;
    case WM_NOTIFY:
      SetWindowLongPtrA(panel, DWLP_MSGRESULT, OnNotify(panel, reinterpret_cast<const NMHDR*>(lParam)));
      return TRUE;
    case WM_CLOSE:
      PostMessageA(panel, WM_COMMAND, kCmdClosePanel, 0);
      return TRUE;
    case WM_SIZE:
      OnSize(panel, wParam);
      return FALSE;
    case WM_WINDOWPOSCHANGING:
      OnWindowPosChanging(panel, reinterpret_cast<WINDOWPOS*>(lParam));
      return FALSE;
    case WM_GETMINMAXINFO:
      if (p.layoutReady) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = p.templateRect.right - p.templateRect.left;
        info->ptMinTrackSize.y = p.templateRect.bottom - p.templateRect.top;
      }
      return TRUE;
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (item->CtlID != static_cast<UINT>(kProfileListView)) return FALSE;
      TEXTMETRICA tm{};
      HDC dc = GetDC(panel);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(panel, WM_GETFONT, 0, 0)));
      GetTextMetricsA(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(panel, dc);
      item->itemHeight = tm.tmHeight >= 18 ? static_cast<UINT>(tm.tmHeight - 2) : 16;
      return TRUE;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID != static_cast<UINT>(kProfileListView)) return FALSE;
      return qvui::DrawListViewItem(item);
    }
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
      if (HWND bar = GetDlgItem(panel, kToolbarId)) InvalidateRect(bar, nullptr, TRUE);
      return FALSE;
    case WM_DISPLAYCHANGE:
      if (static_cast<WORD>(wParam) != State().colorDepth) {
        State().colorDepth = static_cast<WORD>(wParam);
        MessageBoxA(panel, LangText(kTextDisplayChanged).c_str(), "Zovevevuv", MB_OK | MB_ICONINFORMATION);
      }
      return TRUE;
    case WM_DESTROY:
      SaveAndRelease(panel);
      return FALSE;
    case PANEL_GETPROFILES: {
      auto* out = reinterpret_cast<PanelProfiles*>(lParam);
      if (out) {
        qvp::MutexLock g(&Profiles().lock);
        out->count = static_cast<uint32_t>(Profiles().entries.size());
        out->array = Profiles().entries.data();
      }
      SetWindowLongPtrA(panel, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    case PANEL_REFRESHPROFILES:
      RequestListRefresh(panel, true);
      return TRUE;
    case PANEL_SETTITLE:
      SetTitle(panel);
      return TRUE;
    case PANEL_STARTED: {
      char version[100] = "";
      if (State().prd.GetTitleAndVersion) State().prd.GetTitleAndVersion(nullptr, version);
      char title[200];
      GetWindowTextA(panel, title, sizeof title);
      SetWindowTextA(panel, (std::string(title) + " " + version).c_str());
      return TRUE;
    }
    case PANEL_RELAYOUT:
      Relayout(panel);
      return TRUE;
    case PANEL_TRAYNOTIFY:
      OnTrayNotify(panel, wParam, lParam);
      return TRUE;
    case PANEL_TICKNOW:
      SendMessageA(panel, WM_TIMER, 0, 0);
      UpdatePanelCommands(panel, !p.tick);
      return TRUE;
    case PANEL_IDLE:
      StartIdle(panel);
      return TRUE;
  }
  return FALSE;
}

}  // namespace host
