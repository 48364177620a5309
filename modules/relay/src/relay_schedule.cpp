// Scheduled proxy reports: the trunk's scheduling over proxy profiles and the proxy event
// record, whose output target is one link text and which always runs the summary report.
#include "relay_schedule.h"

#include <string>

#include "memorized.h"
#include "qvshell/dialog_ui.h"
#include "relay_engine.h"
#include "relay_report.h"
#include "report_paths.h"

namespace proxy {

namespace {

constexpr const char* kReportFolderName = "Proxy Analysis";
constexpr UINT kTextFilter = 9260, kTextBrowseTitle = 9261;

// Passed as a type to the macro below, which builds the scheduling functions from it. Its
// functions and constants are all static, so no object of it is needed.
struct RelaySchedule {
  using Profile = ProxyProfile;
  using Record = EventFileRecord;
  static constexpr unsigned kHelpContext = 5084;
  static constexpr const char* kReportFolder = kReportFolderName;
  static const std::vector<ProxyProfile*>& Profiles() { return Store().profiles; }
  // A reference to the pointer itself, so the caller can put a new event into the profile as well
  // as read the old one.
  static void*& RealtimeSlot(ProxyProfile& p) { return p.ScheduledEvent; }
  static char* Target(EventFileRecord& r) { return r.SaveAs; }
  static size_t TargetSize() { return sizeof(EventFileRecord::SaveAs); }
  static void Prepare(EventFileRecord&) {}
  static bool Editable(const EventFileRecord&) { return true; }
  static int MemorizedKind(const EventFileRecord&) { return kMemorizedSummary; }
  static DWORD LocalTime(struct tm* fields) { return Y2K_mktime(fields); }
  static int BrowseReportFile(HWND owner, char* path) {
    const std::string folder = ReportFolder(kReportFolderName);
    return QVUI_GetFilename(owner, Module().language, path, folder.c_str(), "report.htm",
                            LangText(kTextFilter).c_str(), LangText(kTextBrowseTitle).c_str(), FALSE);
  }
  // A new memorized report comes from the Create Report dialog in memorize-only mode.
  static bool NewMemorized(HWND owner, size_t index, char* name, size_t size) {
    // The index must be below the number of stored profiles, as it is not checked here. A null
    // hook gives false, as if no report had been memorized.
    return g_newMemorized && g_newMemorized(owner, Store().profiles[index], name, size);
  }
  static INT_PTR CALLBACK SchedulerDialog(HWND d, UINT m, WPARAM w, LPARAM l) {
    return SchedulerEditSummaryDlg(d, m, w, l);
  }
};

// The record SchedulerAddDlg fills, borrowed from whoever opened the dialog and held from
// WM_INITDIALOG until OK or Cancel. There is one slot, so only one such dialog can be open at a
// time.
EventFileRecord* g_addRecord = nullptr;

}  // namespace

NewMemorizedHook g_newMemorized = &MemorizeForProfile;

QV_EVENT_SCHEDULE_OPERATIONS(RelaySchedule)

INT_PTR CALLBACK SchedulerAddDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_addRecord = reinterpret_cast<EventFileRecord*>(lParam);
      ListMemorizedReports(GetDlgItem(dialog, ScheduleId::kMemorizedList), kListCombo, kMemorizedSummary,
                           g_addRecord ? g_addRecord->Memorized : "");
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK && g_addRecord) {
        EventFileRecord& r = *g_addRecord;
        r.Version = 256;
        r.Active = 1;
        r.Time = static_cast<uint32_t>(qvp::UnixNow());
        HWND combo = GetDlgItem(dialog, ScheduleId::kMemorizedList);
        LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
        char name[260] = "";
        // The length excludes the terminator, so a name of 259 characters still fits the 260
        // bytes, while one of 260 is left out and the name stays empty. It also stays empty when
        // nothing is selected, and OK then clears the record's memorized name.
        if (at != CB_ERR && SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) < LRESULT{sizeof name})
          SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(name));
        CopyText(r.Memorized, sizeof r.Memorized, name);
        r.Server[0] = '\0';
        // Dropped before the dialog ends, so no later message can write to a record its owner may
        // have released.
        g_addRecord = nullptr;
        EndDialog(dialog, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        g_addRecord = nullptr;
        EndDialog(dialog, IDCANCEL);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace proxy
