#include "schedule_events.h"

#include <string>

#include "create_report_dialog.h"
#include "event_list.h"
#include "hitcore/settings.h"
#include "profile_ops.h"
#include "report_file_dialogs.h"

namespace site {

namespace {

// This module's records for the trunk's scheduling: its events carry an activity type (3 runs
// the summary report, the only kind the dialog edits) and a link text as their target.
struct SiteSchedule {
  using Profile = CorvexEntry;
  using Record = EventFileRecord;
  static constexpr unsigned kHelpContext = 4113;
  static constexpr const char* kReportFolder = "Web Analysis";
  static const std::vector<CorvexEntry*>& Profiles() { return ProfileArray(); }
  static void*& RealtimeSlot(CorvexEntry& p) { return p.ListValue; }
  static char* Target(EventFileRecord& r) { return r.SaveAsFilename; }
  static size_t TargetSize() { return sizeof(EventFileRecord::SaveAsFilename); }
  static void Prepare(EventFileRecord& r) { r.ActivityType = 3; }
  static bool Editable(const EventFileRecord& r) { return r.ActivityType == 3; }
  static int MemorizedKind(const EventFileRecord& r) { return r.ActivityType; }
  static DWORD LocalTime(struct tm* fields) { return Y2K_mktime(fields); }
  static int BrowseReportFile(HWND owner, char* path) { return BrowseReportFileName(owner, path, true, false); }
  // The Create Report dialog memorize-only on a copy of the profile.
  static bool NewMemorized(HWND owner, size_t index, char* name, size_t size) {
    CorvexEntry* copy = CopyProfileRecord(ProfileArray()[index]);
    if (!copy) return false;
    ReportJob job{nullptr, copy, nullptr, nullptr, JobMode::kGenerate};
    const bool made = MemorizeNewReport(owner, &job, name, size);
    FreeProfileRecord(copy);
    return made;
  }
  static INT_PTR CALLBACK SchedulerDialog(HWND d, UINT m, WPARAM w, LPARAM l) { return SchedulerEditSummaryDlg(d, m, w, l); }
};
using Schedule = EventSchedule<SiteSchedule>;

}  // namespace

int FindProfileByDescription(const char* description) { return Schedule::FindProfileByDescription(description); }

QV_EVENT_SCHEDULE_OPERATIONS(SiteSchedule)

}  // namespace site
