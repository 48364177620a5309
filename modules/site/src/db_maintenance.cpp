/*
 * Ties the general trend-maintenance dialog to the file databases of web-log profiles. The shared
 * template drives the dialog and reaches the profiles, their days and the deletions through a
 * small set of static functions, which pass the work on to the engine. The dialog procedure and
 * the template refer to each other.
 */
#include "db_maintenance.h"

#include <algorithm>

#include "hitcore/realtime.h"
#include "hitcore/report.h"
#include "profile_ops.h"

namespace site {
namespace {

constexpr int kMaxDays = 20000;

// The engine lists and clears the days of a web-log profile's file database itself.
struct SiteMaintenance {
  using Profile = CorvexEntry;
  static const std::vector<CorvexEntry*>& Profiles() { return ProfileArray(); }
  static bool HasDatabase(const CorvexEntry& p) { return p.SpindrelFlag != 0; }
  static std::vector<DWORD> ListDays(CorvexEntry* profile) {
    std::vector<DWORD> days(kMaxDays);
    int count = CVX_ListRealtimeDays(profile, days.data(), kMaxDays);
    // A negative count becomes 0 and gives an empty list; a count above the buffer's 20000 entries
    // is cut to that size.
    days.resize(static_cast<size_t>(std::clamp(count, 0, kMaxDays)));
    return days;
  }
  static bool DeleteDays(CorvexEntry* profile, DWORD first, DWORD second, int kind, std::string* reason) {
    // A negative result is a failure, and the engine's message is then fetched for the user.
    if (CVX_DeleteRealtimeDays(profile, first, second, kind) >= 0) return true;
    char text[SUMMARY_ERROR_SIZE] = "";
    CVX_GetSummaryErrMsg(text);
    *reason = text;
    return false;
  }
  static void DeleteDatabase(CorvexEntry* profile) { CVX_DeleteRealtimeDatabase(profile); }
  static INT_PTR CALLBACK MaintenanceDialog(HWND d, UINT m, WPARAM w, LPARAM l) { return DBMaintDlg(d, m, w, l); }
};
using Maintenance = TrendMaintenance<SiteMaintenance>;

}  // namespace

INT_PTR CALLBACK DBMaintDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Maintenance::Dialog(dialog, message, wParam, lParam);
}

int LogDatabaseMaintenance(HWND owner) { return Maintenance::Run(owner); }

}  // namespace site
