#include "scheduled_run.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "dialog_helpers.h"
#include "error_sink.h"
#include "module_events.h"
#include "module_state.h"
#include "module_texts.h"
#include "profile_store.h"
#include "progress_window.h"

namespace qvmod {

int RunScheduledEvent(HWND window, ScheduledEvent* event, const ScheduledRunCalls& calls) {
  void* stored = event ? event->ModuleEvent : nullptr;
  if (!stored) return PslResult::kFailed;
  LogSchedulerEntry({{"", "", "", calls.memorizedName(stored)}}, nullptr);
  CallStatusLine1(LangText(kTextBuilding).c_str());
  PumpMessages();
  ClearLastErrorText();
  const bool ok = calls.runActivity(window, event, stored);
  const std::string reason = !ok && !LastErrorText().empty() ? LastErrorText() : LangText(kTextSummaryFailed);
  char line[600];
  std::snprintf(line, sizeof line, "(%s)", LangText(ok ? kTextSuccess : kTextFailed).c_str());
  CallStatusLine1(line);
  if (ok) {
    LogSchedulerEntry(LangText(kTextSuccess).c_str(), nullptr);
  } else {
    CallStatusLine1(FormatLangText(kTextReason, reason.c_str()).c_str());
    // The failure is never lost: the scheduler log has it too.
    LogSchedulerEntry(LangText(kTextFailed).c_str(), reason.c_str());
  }
  if (event->RunOnce) {
    calls.deleteRunOnceReport(stored);
    // Taken out and freed under the module lock: a connection thread may be reading the list.
    std::lock_guard g(ProfileArrayLock());
    RemoveEventRecord(stored);
    std::free(stored);
    event->ModuleEvent = nullptr;
  }
  // A failed run is never reported as done (a command-line run exits non-zero on it).
  return ok ? PslResult::kDone : PslResult::kFailed;
}

}  // namespace qvmod
