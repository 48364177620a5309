// The operations of qvm_relay that it also exports by name (the trunk's plug-in entry points are
// linked beside them).
#include "relay_maintenance.h"
#include "relay_module.h"
#include "relay_schedule.h"

PSL_MODULE_API int LogFindProfile(HWND window, ProfileSummary* previous, ProfileSummary* existing,
                                  ProfileSummary** out) {
  return proxy::LogFindProfile(window, previous, existing, out);
}

PSL_MODULE_API int LogRefreshProfile(HWND window, ProfileSummary* summary) {
  return proxy::LogRefreshProfile(window, summary);
}

PSL_MODULE_API const char* ProxGetProfileHelp(int functionId, int reserved) {
  return qvmod::ModuleProfileHelp(functionId, reserved);
}

PSL_MODULE_API int LogFindScheduleEvent(HWND window, ScheduledEvent* previous, ScheduledEvent** out) {
  return proxy::LogFindScheduleEvent(window, previous, out);
}

PSL_MODULE_API INT_PTR CALLBACK SchedulerEditSummaryDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return proxy::SchedulerEditSummaryDlg(dialog, message, wParam, lParam);
}

PSL_MODULE_API INT_PTR CALLBACK SchedulerAddDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return proxy::SchedulerAddDlg(dialog, message, wParam, lParam);
}

PSL_MODULE_API INT_PTR CALLBACK DBMaintDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return proxy::DBMaintDlg(dialog, message, wParam, lParam);
}
