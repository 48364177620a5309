// The main panel's procedure as far as the program body needs it.
#include "main_panel.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "event_list.h"
#include "host_state.h"
#include "module_host.h"
#include "progress_display.h"
#include "qvshell/helpers.h"
#include "qvshell/schedlog.h"
#include "qvwin/dialog.h"
#include "qvwin/message.h"
#include "qvwin/window.h"
#include "resources.h"
#include "settings.h"
#include "single_instance.h"

namespace host {
namespace {

constexpr UINT kPanelStarted = WM_USER + 100;

std::vector<ScheduledEvent*> EventSnapshot() {
  SchedulerLock lock;
  return EventList().events;
}

// Runs the events that a command-line request queued, at once and in order; true when every
// run succeeded. The program then ends with the outcome.
bool RunQueuedCommandLineEvents(HWND panel, const std::vector<ScheduledEvent*>& before) {
  std::vector<ScheduledEvent*> queued;
  for (ScheduledEvent* event : EventSnapshot())
    if (std::find(before.begin(), before.end(), event) == before.end()) queued.push_back(event);
  bool ok = !queued.empty();
  for (ScheduledEvent* event : queued) {
    auto run = event->Profile ? reinterpret_cast<PSL_StartScheduledEventProc>(
                                    GetModuleFunction(event->Profile->ModuleId, PSL_ID_StartScheduledEvent))
                              : nullptr;
    if (!run || run(panel, event) != PslResult::kDone) ok = false;
  }
  return ok;
}

}  // namespace

INT_PTR RunMainPanel(int showCommand) {
  int32_t start[2] = {0, showCommand};
  return LangDialogBox(100, nullptr, Big_Buttons_Dialog, reinterpret_cast<LPARAM>(start));
}

bool RunCommandLineRequest(HWND window, const char* commandLine, std::string* reason) {
  CommandLineResult result = OfferCommandLine(window, commandLine);
  if (result == CommandLineResult::kQueued) return true;
  *reason = result == CommandLineResult::kRefused ? "a module refused the request" : "no module accepted the request";
  if (result == CommandLineResult::kNotHandled) {
    char date[64] = "", time[64] = "", line[600];
    QVUI_GetDate(date);
    QVUI_GetTime(time);
    std::snprintf(line, sizeof line, "%s %s\t\tFailed", date, time);
    QVUI_WriteSchedulerLogFile(State().programInstance, line, commandLine);
    std::fprintf(stderr, "quorvane: %s: %s\n", reason->c_str(), commandLine);
  }
  return false;
}

INT_PTR CALLBACK Big_Buttons_Dialog(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      ProgramState& s = State();
      s.panel = panel;
      s.panelShownOnce = true;
      const auto* start = reinterpret_cast<const int32_t*>(lParam);
      if (s.serviceMode && s.startHidden) ShowWindow(panel, SW_HIDE);
      else if (start) ShowWindow(panel, start[1]);
      CreatePanelProgressBar();
      PostMessageA(panel, kPanelStarted, 0, 0);
      return TRUE;
    }
    case kPanelStarted: {
      ProgramState& s = State();
      if (s.stopRequested) {
        PostMessageA(panel, WM_COMMAND, kPanelExitCommand, 0);
        return TRUE;
      }
      // The modules' profiles are listed first: a request names one of them.
      EnumerateProfiles(panel);
      if (IsReportRequest(s.commandLine)) {
        std::string reason;
        std::vector<ScheduledEvent*> before = EventSnapshot();
        if (!RunCommandLineRequest(panel, s.commandLine.c_str(), &reason)) {
          s.exitStatus = 1;
          PostMessageA(panel, WM_COMMAND, kPanelExitCommand, 0);
        } else if (!s.serviceMode) {
          // This copy's own request: run it now and end with its outcome.
          s.exitStatus = RunQueuedCommandLineEvents(panel, before) ? 0 : 1;
          PostMessageA(panel, WM_COMMAND, kPanelExitCommand, 0);
        }
        return TRUE;
      }
      if (!s.serviceMode) OfferImport(panel);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kPanelExitCommand || LOWORD(wParam) == IDCANCEL) {
        EndDialog(panel, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      EndDialog(panel, IDCANCEL);
      return TRUE;
    case WM_DESTROY:
      State().panel = nullptr;
      Progress().panelBar = nullptr;
      return FALSE;
  }
  return FALSE;
}

}  // namespace host
