// The real-time pass.
#include "realtime_loop.h"

#include "dialog_helpers.h"
#include "module_host.h"
#include "progress_display.h"

namespace host {

bool RunRealtimeLoop(HWND panel) {
  ProgressState& progress = Progress();
  progress.stopRequested = false;
  progress.paused = false;  // a stop during an earlier scheduled run is not this pass's
  progress.activityState = kActivityRunning;
  bool stopped = false;
  bool moreWork = true;
  while (moreWork && !stopped) {
    moreWork = false;
    // The array may change while modules pump messages: its size is read for every profile.
    for (size_t i = 0; !stopped; ++i) {
      ProfileSummary* profile = nullptr;
      {
        const auto& entries = Profiles().OnUiThread();
        if (i >= entries.size()) break;
        profile = entries[i];
      }
      if (!profile->RealtimeAnalysis) continue;
      auto update = reinterpret_cast<PSL_UpdateRealtimeProc>(GetModuleFunction(profile->ModuleId, PSL_ID_UpdateRealtime));
      if (!update) continue;
      int result = update(panel, profile);
      if (result == PslResult::kStopAll) stopped = true;
      else if (result == PslResult::kDone) moreWork = true;
      // A stop request seen by no progress callback still ends the pass.
      if (progress.stopRequested || progress.paused) stopped = true;
    }
  }
  ClearStatusLines(panel);
  char text[256];
  SetStatusLine1(LoadLangText(stopped ? kTextRealtimePaused : kTextRealtimeComplete, text));
  progress.stopRequested = false;
  progress.paused = false;
  progress.activityState = kActivityPassEnded;
  return stopped;
}

}  // namespace host
