// The trend-database maintenance dialog (module function 21): days with data of each profile's
// trend database, and deleting the whole database, one day, or the days before, after or
// between typed dates.
#pragma once

#include "qvwin/types.h"
#include "site_module.h"

namespace site {

constexpr int kDbMaintenanceDialog = 106;
namespace DbMaintId {
constexpr int kProfiles = 1083, kDays = 1084, kDeleteAll = 1085, kDeleteDay = 1086, kDeleteBefore = 1087,
              kDeleteAfter = 1088, kDeleteBetween = 1089, kClose = 1090, kBeforeDate = 1091, kAfterDate = 1092,
              kFromDate = 1093, kToDate = 1094;
}  // namespace DbMaintId

int LogDatabaseMaintenance(HWND owner);
// The zone-free midnight of a date typed in the regional format (two-digit years below 70 are
// 20xx): the StartTime of that day's trend-database entry.
DWORD DateTextToDayStart(const char* dateText);

}  // namespace site
