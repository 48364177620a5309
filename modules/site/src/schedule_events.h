// The module's side of scheduling: handing its stored events and the report events of its
// real-time profiles to the host, adding and editing a scheduled report through the
// "Schedule Report" dialog, and deleting an event with its file.
#pragma once

#include "common/plugin.h"
#include "qvwin.h"
#include "report_job.h"
#include "site_module.h"

namespace site {

// The private message of "Schedule Report" that refills its memorized list.
constexpr UINT kMsgFillMemorized = 5024;

// Function id 9: 1 with the next event in *out, 5 at the end (out null), 3 when memory runs
// out. Stored events come first (those whose profile is gone are skipped), then the real-time
// event of every profile that reports in real time. The list loads at the first call of a run.
int LogFindScheduleEvent(HWND window, ScheduledEvent* previous, ScheduledEvent** out);
// Function id 7: edits `event` (null: a new one) in the dialog; 1 with the saved event in *out
// (the same pointer for an edit), 3 when cancelled, without profiles or out of memory.
int LogEditScheduleEvent(HWND window, ScheduledEvent* event, ScheduledEvent** out);
// Function id 8: an event of the list loses its file, its record and the host record; 1.
int LogDeleteScheduleEvent(HWND window, ScheduledEvent* event);

// Index in the profile array of the first profile with exactly this description; 0 when none.
int FindProfileByDescription(const char* description);

// Dialog procedure of "Schedule Report"; the initialisation parameter is the edit session.
INT_PTR CALLBACK SchedulerEditSummaryDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace site
