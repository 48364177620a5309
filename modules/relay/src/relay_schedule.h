// Scheduled proxy reports: events of the module's profiles, stored one a file ("prx%04d.pas"),
// and the real-time report event of every profile that reports in real time.
#pragma once

#include <cstddef>

#include "event_schedule.h"
#include "relay_module.h"

namespace proxy {

// Memorizes a new report for the profile (the Create Report dialog in memorize-only mode): true
// with its name. Tests may set their own; null: "New" in "Schedule Report" adds nothing.
using NewMemorizedHook = bool (*)(HWND owner, ProxyProfile* profile, char* name, size_t size);
extern NewMemorizedHook g_newMemorized;

// The profile's real-time report event, created or refreshed (kept in the profile); null when
// memory runs out.
ScheduledEvent* UpdateRealtimeEvent(ProxyProfile* profile, ProfileSummary* summary);

// Function ids 9, 7 and 8.
int LogFindScheduleEvent(HWND window, ScheduledEvent* previous, ScheduledEvent** out);
int LogEditScheduleEvent(HWND window, ScheduledEvent* event, ScheduledEvent** out);
int LogDeleteScheduleEvent(HWND window, ScheduledEvent* event);

// "Schedule Report" (template 740); and the older add-event dialog, which takes the memorized
// report chosen in its list into the record given as its parameter.
INT_PTR CALLBACK SchedulerEditSummaryDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SchedulerAddDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace proxy
