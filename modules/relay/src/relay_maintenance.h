// Trend-database maintenance of proxy profiles (module function 21).
#pragma once

#include <string>
#include <vector>

#include "relay_module.h"
#include "trend_maintenance_dialog.h"

namespace proxy {

// The start times of the days in use in the profile's day list, in stored order; none when the
// list is missing or shorter than its header.
std::vector<DWORD> ListDatabasePeriods(const ProxyProfile* profile);
// Frees every day-list entry that a deletion of `kind` (DayDeletion) takes, in use or not, and
// deletes its period file: the number of entries freed (0 without a day list), or -1 with the
// reason in `reason` (may be null) when the list cannot be opened or an entry not rewritten.
int DeleteDatabasePeriods(const ProxyProfile* profile, DWORD first, DWORD second, int kind,
                          std::string* reason = nullptr);

int LogDatabaseMaintenance(HWND owner);
INT_PTR CALLBACK DBMaintDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace proxy
