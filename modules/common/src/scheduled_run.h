// The unattended run of a due scheduled event (operation 11): the scheduler-log lines, the
// status line, the module's activity on a copy of the event and its profile, and the clean-up of
// a run-once job.
#pragma once

#include "common/plugin.h"

namespace qvmod {

struct ScheduledRunCalls {
  // The memorized report the event names.
  const char* (*memorizedName)(const void* record);
  // Runs the event's activity on `record` (a copy of the event's own) and a copy of its
  // profile: true when the report was made. Status lines of the activity are its own.
  bool (*runActivity)(HWND window, ScheduledEvent* event, void* record);
  // A run-once event is done: its memorized report's file goes (the record is taken out of the
  // list and freed after).
  void (*deleteRunOnceReport)(const void* record);
};

// Runs a due event: kDone when its report was made, kFailed otherwise (also for an event without
// a record). The outcome goes to the status line and the scheduler log, a failure with its
// reason.
int RunScheduledEvent(HWND window, ScheduledEvent* event, const ScheduledRunCalls& calls);

}  // namespace qvmod
