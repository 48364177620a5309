// The main panel's commands: each calls the module function or the helper that serves it.
// Commands of windows this program does not have yet are accepted and do nothing.
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "command_line_jobs.h"
#include "dialog_helpers.h"
#include "event_list.h"
#include "host_state.h"
#include "main_panel.h"
#include "module_chooser.h"
#include "module_host.h"
#include "open_report.h"
#include "options_window.h"
#include "profile_list.h"
#include "progress_display.h"
#include "qvshell/helpers.h"
#include "qvshell/schedlog.h"
#include "qvwin/commctrl.h"
#include "qvwin/ini.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvpath.h"
#include "qvwin/system.h"
#include "qvwin/window.h"
#include "qvwin/winhelp.h"
#include "scheduler.h"
#include "scheduler_dialogs.h"
#include "settings.h"
#include "style_wizard.h"
#include "system_helpers.h"
#include "window_utils.h"

namespace host {
namespace {

// Carries out the panel's commands (RunPanelCommand) and the requests given on a command line
// (RunCommandLineRequest). A profile command looks up a module function by module id and function
// id, passes it the panel, and does without it when the lookup gives null. New, edit and copy get
// a profile pointer back, put it into the shared array under its lock, note its description for
// selection and ask for a list refresh. Leaving takes two steps: ClosePanel either hides the panel
// or posts kCmdExit, and ExitPanel stops the work and ends the dialog.
constexpr UINT kTextRemoveCaption = 9122;
constexpr UINT kTextRemoveQuestion = 9123;

// The cast is unchecked, so F must be the signature that belongs to functionId. A null function
// stays null, which is why callers test the result before calling it.
template <typename F>
F ModuleOp(int moduleId, int functionId) {
  return reinterpret_cast<F>(GetModuleFunction(moduleId, functionId));
}

// The array is changed under its lock because SnapshotProfiles walks it under the same lock.
void AppendProfile(ProfileSummary* profile) {
  qvp::MutexLock g(&Profiles().lock);
  AppendProfilePointer(Profiles().entries, profile);
}

// Notes the description rather than a row number: a refill deletes and re-sorts the rows, and
// FillProfileList finds a row to select by its description.
void SelectAfterRefresh(const ProfileSummary* profile) {
  if (profile) ProfileListData().rowToSelect = profile->Description;
}

// The module of the current tab, or for "All Profiles" the one chosen for `functionId`.
int TabOrChosenModule(HWND panel, int functionId) {
  int current = ProfileListData().currentModule;
  return current != kAllProfiles ? current : ChooseModule(panel, functionId);
}

// The module gets a null profile to edit, which marks the request as a new one. The array is
// touched only if it reports kDone and hands back a profile; the refresh is requested in either
// case.
void NewProfile(HWND panel) {
  int moduleId = TabOrChosenModule(panel, PSL_ID_EditProfile);
  auto edit = ModuleOp<PSL_EditProfileProc>(moduleId, PSL_ID_EditProfile);
  if (!edit) return;
  ProfileSummary* out = nullptr;
  if (edit(panel, nullptr, &out) == PslResult::kDone && out) {
    AppendProfile(out);
    SelectAfterRefresh(out);
  }
  RequestListRefresh(panel, false);
}

void EditProfile(HWND panel, ProfileSummary* profile) {
  auto edit = ModuleOp<PSL_EditProfileProc>(profile->ModuleId, PSL_ID_EditProfile);
  if (!edit) return;
  ProfileSummary* out = nullptr;
  if (edit(panel, profile, &out) == PslResult::kDone && out) {
    // The module may hand back the same record, changed in place, or a different one. In the
    // second case the scheduler's events and the array still hold the old pointer, so both are
    // switched to the new one before the refresh.
    if (out != profile) {
      ReplaceEventProfile(profile, out);
      qvp::MutexLock g(&Profiles().lock);
      for (ProfileSummary*& entry : Profiles().entries) {
        if (entry == profile) entry = out;
      }
    }
    SelectAfterRefresh(out);
  }
  RequestListRefresh(panel, false);
}

void CopyProfile(HWND panel, ProfileSummary* profile) {
  auto copy = ModuleOp<PSL_CopyProfileProc>(profile->ModuleId, PSL_ID_CopyProfile);
  if (!copy) return;
  ProfileSummary* out = nullptr;
  if (copy(panel, profile, &out) == PslResult::kDone && out) {
    AppendProfile(out);
    SelectAfterRefresh(out);
  }
  RequestListRefresh(panel, false);
}

void DeleteProfile(HWND panel, ProfileSummary* profile) {
  // Two buffers, because both texts must exist at the same time during the message box call.
  char caption[256], text[256];
  if (MessageBoxA(panel, LoadLangText(kTextRemoveQuestion, text), LoadLangText(kTextRemoveCaption, caption),
                  MB_YESNO | MB_ICONQUESTION) == IDYES) {
    {
      // The lock covers just the removal of the events and is released at the closing brace, so
      // the module's delete function below runs without it.
      SchedulerLock lock;
      RemoveProfileEvents(panel, profile);
    }
    auto remove = ModuleOp<PSL_DeleteProfileProc>(profile->ModuleId, PSL_ID_DeleteProfile);
    if (remove && remove(panel, profile) == PslResult::kDone) {
      // After kDone the old pointer is compared as an address and not dereferenced, so this works
      // even if the module has freed the record. The loop must stop after the erase, which
      // invalidates the iterator.
      qvp::MutexLock g(&Profiles().lock);
      auto& entries = Profiles().entries;
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (*it == profile) {
          entries.erase(it);
          break;
        }
      }
    }
  }
  // The module may have changed its records even when it refused.
  RequestListRefresh(panel, false);
}

// Asks for a module even when a module's tab is current, unlike TabOrChosenModule.
void RunChosenModule(HWND panel, int functionId) {
  int moduleId = ChooseModule(panel, functionId);
  if (auto run = ModuleOp<PSL_WindowProc>(moduleId, functionId)) run(panel);
}

void SetView(HWND panel, DWORD view) {
  HWND list = GetDlgItem(panel, kProfileListView);
  SendMessageA(list, LVM_SETVIEW, view, 0);
  SendMessageA(list, LVM_ARRANGE, LVA_DEFAULT, 0);
}

// Command 40001: the service's panel and a panel with work left hide; others end the program.
void ClosePanel(HWND panel) {
  PanelState& p = Panel();
  // Records the minimised state before the window disappears, both in the panel's state and
  // through SetPanelMinimised. Shared by the service and the tray branch.
  auto hide = [&] {
    p.minimised = true;
    SetPanelMinimised(true);
    ShowWindow(panel, SW_HIDE);
    ShowCurrentModelessDialog();
  };
  if (State().serviceMode) {
    hide();
    PostMessageA(panel, PANEL_IDLE, 0, 0);
    return;
  }
  if (p.traySupport) {
    char web[32] = "";
    GetPrivateProfileStringA("Defaults", "WebEnable", "FALSE", web, sizeof web, GetSettingsFilePath());
    // Only the first letter counts: "TRUE" and "t" keep the panel alive, "1" does not, and a
    // missing key reads as FALSE. Real-time profiles are looked for only when the web setting has
    // not already decided.
    bool stays = web[0] == 't' || web[0] == 'T' || AnyRealtimeProfile();
    if (!stays) {
      // The next event is read under the scheduler's lock, which is released before any window is
      // hidden. The event counts only while scheduled items are enabled and its Active is exactly
      // 1.
      SchedulerLock lock;
      const ScheduledEvent* next = EventList().nextEvent;
      stays = Scheduler().scheduledItemsEnabled && next && next->Active == 1;
    }
    if (stays) {
      // A panel that is already hidden stays as it is, and the command still ends here without
      // exiting.
      if (IsWindowVisible(panel)) {
        p.trayIcon = true;
        hide();
      }
      return;
    }
  }
  // Posted rather than called, so this handler returns before the exit begins.
  PostMessageA(panel, WM_COMMAND, kCmdExit, 0);
}

void ExitPanel(HWND panel) {
  PanelState& p = Panel();
  // Both exiting flags are set before the stop request, so code that runs during the shutdown
  // below can already see them.
  p.exiting = true;
  Scheduler().exiting = true;
  // A command-line run that is stopped before it finished has failed.
  if (p.commandLine != CommandLineState::kNone) State().exitStatus = CommandLineExitStatus();
  RequestStop(panel, nullptr);
  FreeProfileArray(panel);
  p.trayIcon = false;
  EndDialog(panel, 0);
  // Posted, so the main window handles the close after this function has returned.
  if (HWND main = State().mainWindow) PostMessageA(main, WM_CLOSE, 0, 0);
}

// Why no module took a command-line request. A profile it names may be one of a module that
// runs no command-line reports (the proxy module does not): that is said, rather than that no
// module knew the line.
std::string NotHandledReason(const char* commandLine) {
  // The switch is a word outside the quotes; the profile the first quoted value after it.
  const std::string line = commandLine;
  bool byFile = false, quoted = false;
  size_t open = std::string::npos;
  // Runs one step past the end with a made-up blank, so a switch that is the last word is still
  // completed. For /r "Sales" the blank at 2 ends the token /r, the quote is found at 3 and the
  // name is Sales. Blanks inside quotes do not end a word, so a /r within a quoted name is not
  // taken for the switch.
  for (size_t i = 0, word = 0; i <= line.size() && open == std::string::npos; ++i) {
    const char c = i < line.size() ? line[i] : ' ';
    if (c == '"') quoted = !quoted;
    if (quoted || (c != ' ' && c != '\t')) continue;
    const std::string token = line.substr(word, i - word);
    word = i + 1;
    if (!qvp::EqualNoCase(token, "/r") && !qvp::EqualNoCase(token, "/rf")) continue;
    // Three characters means /rf, whose value is compared with the profile's file; /r compares it
    // with the description.
    byFile = token.size() == 3;
    open = line.find('"', i);
  }
  // A missing opening quote carries npos through to close, so the one test below covers both a
  // missing and an unclosed name.
  const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
  if (close == std::string::npos) return "no module accepted the request";
  const std::string named = line.substr(open + 1, close - open - 1);
  // Works on a snapshot, so the profile array's lock is not held while the libraries are looked
  // up.
  for (const ProfileSnapshotEntry& e : SnapshotProfiles()) {
    if (!qvp::EqualNoCase(byFile ? e.profileFile : e.description, named)) continue;
    const SupportLibraryEntry* module = FindSupportLibrary(e.moduleId);
    if (module && !module->functions[PSL_ID_CommandLineReport]) {
      return "the profile \"" + named + "\" belongs to the " + module->displayName +
             " module, which makes no command-line reports";
    }
  }
  return "no module accepted the request";
}

}  // namespace

// Returns true only when a module queued the request. On failure the reason is written, so it must
// not be null; out may be null. On success the reason is left untouched.
bool RunCommandLineRequest(HWND window, const char* commandLine, std::string* reason, CommandLineResult* out,
                           std::shared_ptr<ForwardedRun> forwarded) {
  // Must come before the request is offered, so that what the modules log during the offer falls
  // after the capture offset used below.
  BeginCommandLineCapture();
  CommandLineResult result = OfferCommandLine(window, commandLine);
  // A report run left modules without command-line reports unloaded (so none of them could take
  // it): loaded now, the reason names the module a profile belongs to, and a module that cannot
  // be loaded is reported, as at start.
  if (result == CommandLineResult::kNotHandled) JoinDeferredModules(window);
  // Ends the capture on success and failure alike. The result is still that of the first offer:
  // modules joined just above help to explain the failure but are not offered the request again.
  EndCommandLineCapture(result == CommandLineResult::kQueued, commandLine, std::move(forwarded));
  if (out) *out = result;
  if (result == CommandLineResult::kQueued) return true;
  if (result == CommandLineResult::kNotHandled) {
    *reason = NotHandledReason(commandLine);
    // No module wrote a line for it: the host records the failure itself.
    char date[64] = "", time[64] = "";
    QVUI_GetDate(date);
    QVUI_GetTime(time);
    const std::string stamp = std::string(date) + " " + time;
    // Should the log not be writable, that is said on stderr as well; the request's own reason is
    // still reported below.
    if (!qvui::WriteSchedulerLogEntry({{stamp, "", "Failed"}, {"", *reason}}, commandLine)) {
      qvp::SayOnStderr("quorvane: the scheduler log cannot be written");
    }
  } else {
    // The module wrote why into the scheduler log; that reason goes to the requester too.
    std::string why = SchedulerLogReasonSince(CommandLineCaptureOffset());
    *reason = "a module refused the request" + (why.empty() ? std::string() : ": " + why);
  }
  qvp::SayOnStderr("quorvane: %s: %s", reason->c_str(), commandLine);
  return false;
}

void RunPanelCommand(HWND panel, int command) {
  // Read once, before the command runs, and null when no row is selected. The commands that work
  // on a profile test it; the scheduler dialog is handed it as it is.
  ProfileSummary* selected = GetSelectedProfile(panel);
  switch (command) {
    case kCmdGenerateReport:
      if (!selected) return;
      if (auto generate = ModuleOp<PSL_GenerateReportProc>(selected->ModuleId, PSL_ID_GenerateReport)) {
        generate(panel, selected, 4);
      }
      // Runs even when the module has no report function, so the command states are refreshed in
      // both cases.
      UpdatePanelCommands(panel, true);
      return;
    case kCmdViewLogFile:
      if (!selected) return;
      if (auto view = ModuleOp<PSL_ViewLogFileProc>(selected->ModuleId, PSL_ID_ViewLogFile)) view(panel, selected);
      UpdatePanelCommands(panel, true);
      return;
    case kCmdSchedule: RunSchedulerDialog(panel, selected); return;
    case kCmdSchedulerLog: ShowSchedulerLog(panel); return;
    case kCmdAbout: ShowAboutBox(panel); return;
    case kCmdHelpContents:
    case kCmdHelpTopic: WinHelpA(panel, State().helpFile.c_str(), HELP_CONTEXT, 1004); return;
    case kCmdHelpFinder: WinHelpA(panel, State().helpFile.c_str(), HELP_FINDER, 0); return;
    case kCmdHelpSearch: WinHelpA(panel, State().helpFile.c_str(), HELP_PARTIALKEY, reinterpret_cast<ULONG_PTR>("")); return;
    case kCmdHelpHowTo: WinHelpA(panel, State().helpFile.c_str(), HELP_HELPONHELP, 0); return;
    case kCmdProductWeb: OpenProductWebPage(panel, 1); return;
    case kCmdQuestions: OpenProductWebPage(panel, 2); return;
    case kCmdFeedback: OpenProductWebPage(panel, 3); return;
    case kCmdMakerWeb: OpenProductWebPage(panel, 4); return;
    case kCmdMailSupport: SendFeedbackMail(panel); return;
    case kCmdOpenReport: OpenReport(panel); return;
    case kCmdNewProfile: NewProfile(panel); return;
    case kCmdEditProfile:
      if (selected) EditProfile(panel, selected);
      return;
    case kCmdCopyProfile:
      if (selected) CopyProfile(panel, selected);
      return;
    case kCmdDeleteProfile:
      if (selected) DeleteProfile(panel, selected);
      return;
    case kCmdIntranetAddresses: RunChosenModule(panel, PSL_ID_ConfigureIntranet); return;
    case kCmdAdViews: RunChosenModule(panel, PSL_ID_ConfigureAdViews); return;
    case kCmdDetectLogFiles:
      RunChosenModule(panel, PSL_ID_AutoDetectLogFiles);
      // Requested whether or not a module was chosen, and with true, where the profile commands
      // above pass false.
      RequestListRefresh(panel, true);
      return;
    case kCmdExit: ExitPanel(panel); return;
    case kCmdClosePanel: ClosePanel(panel); return;
    case kCmdTrendDatabase: {
      // On a module's own tab this runs straight away; under "All Profiles" the user picks the
      // module first.
      int moduleId = TabOrChosenModule(panel, PSL_ID_DatabaseMaintenance);
      if (auto run = ModuleOp<PSL_WindowProc>(moduleId, PSL_ID_DatabaseMaintenance)) run(panel);
      return;
    }
    case kCmdOptions: ShowOptionsWindow(State().programInstance, panel); return;
    case kCmdLargeIcons: SetView(panel, LV_VIEW_ICON); return;
    case kCmdSmallIcons: SetView(panel, LV_VIEW_SMALLICON); return;
    case kCmdDetails: SetView(panel, LV_VIEW_DETAILS); return;
    case kCmdList: SetView(panel, LV_VIEW_LIST); return;
    case kCmdStyleWizard: RunStyleWizard(panel); return;
  }
}

}  // namespace host
