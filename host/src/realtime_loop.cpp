// The real-time pass.
#include "realtime_loop.h"

#include <map>
#include <string>

#include "command_line_jobs.h"
#include "dialog_helpers.h"
#include "module_host.h"
#include "progress_display.h"

namespace host {

namespace {

// The failure each real-time profile reported last, by description: the module writes it to the
// scheduler log once, the status line shows it after every pass for as long as it lasts.
std::map<std::string, std::string>& Failures() {
  static std::map<std::string, std::string> failures;
  return failures;
}

// Keeps what the profile's update answered: a failure with the reason it logged during the call
// (or the one it logged before), anything else forgets it. The text to show, "" for none.
std::string NoteOutcome(const ProfileSummary& profile, int result, uint64_t logOffset) {
  const std::string name = profile.Description;
  if (result != PslResult::kFailed) {
    Failures().erase(name);
    return "";
  }
  std::string reason = SchedulerLogReasonSince(logOffset);
  if (!reason.empty()) Failures()[name] = reason;
  const auto known = Failures().find(name);
  return known != Failures().end() ? known->second : name + ": Failed";
}

}  // namespace

bool RunRealtimeLoop(HWND panel) {
  ProgressState& progress = Progress();
  progress.stopRequested = false;
  progress.paused = false;  // a stop during an earlier scheduled run is not this pass's
  progress.activityState = kActivityRunning;
  bool stopped = false;
  bool moreWork = true;
  std::string failure;  // the first profile's failure of the pass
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
      const uint64_t logged = SchedulerLogSize();
      int result = update(panel, profile);
      const std::string failed = NoteOutcome(*profile, result, logged);
      if (failure.empty()) failure = failed;
      if (result == PslResult::kStopAll) stopped = true;
      else if (result == PslResult::kDone) moreWork = true;
      // A stop request seen by no progress callback still ends the pass.
      if (progress.stopRequested || progress.paused) stopped = true;
    }
  }
  ClearStatusLines(panel);
  char text[256];
  SetStatusLine1(LoadLangText(stopped ? kTextRealtimePaused : kTextRealtimeComplete, text));
  if (!failure.empty()) SetStatusLine2(failure.c_str());
  progress.stopRequested = false;
  progress.paused = false;
  progress.activityState = kActivityPassEnded;
  return stopped;
}

}  // namespace host
