// Host callbacks.
#include "host_callbacks.h"

#include "command_line_jobs.h"

#include <cstring>
#include <mutex>

#include "event_list.h"
#include "host_state.h"
#include "module_host.h"
#include "progress_display.h"
#include "qvwin/window.h"

namespace host {

// Maps callback numbers to the host functions behind them and implements those functions as thin
// adapters over the status lines, the profile list and the event list. HostCallbackById returns
// one common pointer type, so a caller must cast the result back to the function's real signature
// before calling it; an unknown number gives null. The functions answer 1 for success and 3 for a
// clash, a failed addition or nothing found, except that a realtime run can also be told to stop.
// Searches and changes of the shared lists take the matching lock or go through OnUiThread.
HostCallback HostCallbackById(int id) {
  switch (id) {
    case HCB_StatusLine1: return reinterpret_cast<HostCallback>(&StatusLine1Callback);
    case HCB_StatusLine2: return reinterpret_cast<HostCallback>(&StatusLine2Callback);
    case HCB_StatusLine3: return reinterpret_cast<HostCallback>(&StatusLine3Callback);
    case HCB_ProgressPercent: return reinterpret_cast<HostCallback>(&ProgressPercentCallback);
    case HCB_Null: return reinterpret_cast<HostCallback>(&NullHostCallback);
    case HCB_UniqueProfileName: return reinterpret_cast<HostCallback>(&UniqueProfileNameCallback);
    case HCB_SplashText: return reinterpret_cast<HostCallback>(&SplashTextCallback);
    case HCB_FindProfile: return reinterpret_cast<HostCallback>(&FindProfileCallback);
    case HCB_AddScheduledEvent: return reinterpret_cast<HostCallback>(&AddScheduledEventCallback);
    case HCB_RealtimeProgress: return reinterpret_cast<HostCallback>(&RealtimeProgressCallback);
    case HCB_FindScheduledEvent: return reinterpret_cast<HostCallback>(&FindScheduledEventCallback);
    case HCB_DeleteScheduledEvent: return reinterpret_cast<HostCallback>(&DeleteScheduledEventCallback);
    case HCB_AddProfile: return reinterpret_cast<HostCallback>(&AddProfileCallback);
  }
  return nullptr;
}

int StatusLine1Callback(const char* text) {
  SetStatusLine1(text);
  return 1;
}

int StatusLine2Callback(const char* text) {
  SetStatusLine2(text);
  return 1;
}

int StatusLine3Callback(const char* text) {
  SetStatusLine3(text);
  return 1;
}

int ProgressPercentCallback(int16_t percent) {
  PostProgressPercent(percent);
  return 1;
}

int NullHostCallback() { return 1; }

// Answers 3 when another profile already has the candidate's description. The profile passed as
// own is skipped by address, so keeping its own name is no clash; the comparison respects case.
int UniqueProfileNameCallback(ProfileSummary* candidate, ProfileSummary* own) {
  for (ProfileSummary* p : Profiles().OnUiThread()) {
    if (p != own && std::strncmp(p->Description, candidate->Description, sizeof p->Description) == 0) return 3;
  }
  return 1;
}

int SplashTextCallback(const char* text) {
  ProgramState& s = State();
  // The text is dropped when there is no splash window or no function to find its text line, and
  // the answer is still 1.
  if (s.splashWindow && IsWindow(s.splashWindow) && s.prd.GetSplashTextWnd) {
    if (HWND line = s.prd.GetSplashTextWnd(s.splashWindow)) SetWindowTextA(line, text);
  }
  return 1;
}

int FindProfileCallback(void* moduleRecord, ProfileSummary** out) {
  // Held for the whole search, so the list cannot change under the loop for others that take the
  // same lock.
  qvp::MutexLock g(&Profiles().lock);
  for (ProfileSummary* p : Profiles().entries) {
    if (p->ModuleProfile == moduleRecord) {
      *out = p;
      return 1;
    }
  }
  *out = nullptr;
  return 3;
}

int AddScheduledEventCallback(ScheduledEvent* event) {
  SchedulerLock lock;
  // The steps follow in order under one lock: the event must be in the list before it is noted and
  // sorted, and a realtime event needs its next run time before the sort.
  if (!AppendEventPointer(event)) return 3;
  NoteAddedEvent(event);
  if (event->Realtime) ComputeNextRunTime(event, SchedulerNow());
  // While a run is in progress the order is left alone, and the new event stays where it was
  // appended.
  if (!EventList().runInProgress) ReorderScheduledEvents(false);
  return 1;
}

int RealtimeProgressCallback(ProfileSummary* profile, const char* text, int32_t records, int percent, int32_t rate) {
  // Stays -1 when no profile was given or it is not in the list; the progress is passed on all the
  // same.
  int index = -1;
  if (profile) {
    const auto& entries = Profiles().OnUiThread();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i] == profile) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  // A nonzero answer from the display becomes kStop; zero means carry on and becomes 1.
  return RealtimeAnalysisCallback(index, text, records, percent, rate) ? PslResult::kStop : 1;
}

int FindScheduledEventCallback(void* moduleRecord, ScheduledEvent** out) {
  // Covers the search only; the event returned through out is used after the lock is released.
  SchedulerLock lock;
  for (ScheduledEvent* e : EventList().events) {
    if (e->ModuleEvent == moduleRecord) {
      *out = e;
      return 1;
    }
  }
  *out = nullptr;
  return 3;
}

int DeleteScheduledEventCallback(ScheduledEvent* event) {
  SchedulerLock lock;
  // Sorts only if something was removed. An event that is not in the list is no error, and the
  // answer is 1 either way.
  if (RemoveScheduledEvent(event) >= 0) ReorderScheduledEvents(false);
  return 1;
}

int AddProfileCallback(ProfileSummary* profile) {
  qvp::MutexLock g(&Profiles().lock);
  return AppendProfilePointer(Profiles().entries, profile) ? 1 : 3;
}

}  // namespace host
