// The trend-database maintenance dialog (module function 21) over web-log profiles.
#pragma once

#include "qvwin/types.h"
#include "site_module.h"
#include "trend_maintenance_dialog.h"

namespace site {

using qvmod::kDbMaintenanceDialog;
namespace DbMaintId = ::qvmod::DbMaintId;

int LogDatabaseMaintenance(HWND owner);
INT_PTR CALLBACK DBMaintDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
using qvmod::DateTextToDayStart;

}  // namespace site
