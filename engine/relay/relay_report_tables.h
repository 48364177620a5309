// The user-on-site detail columns of the proxy report tables: for row n of a table and place k
// of that row's list (0 = the longest time on site), the record's counts. Each builds the
// list's time index when it is missing; a row or place that does not exist gives 0.
#pragma once

#include "relay_context.h"

namespace relay {

// The users of a site (TopVisitedSites row n).
DWORD GetSiteUserHits(SummaryTable* table, DWORD n, DWORD k);
DWORD GetSiteUserVisits(SummaryTable* table, DWORD n, DWORD k);
double GetSiteUserBytes(SummaryTable* table, DWORD n, DWORD k);
DWORD GetSiteUserTime(SummaryTable* table, DWORD n, DWORD k);
// The authenticated users of a site.
DWORD GetSiteAuthUserHits(SummaryTable* table, DWORD n, DWORD k);
DWORD GetSiteAuthUserVisits(SummaryTable* table, DWORD n, DWORD k);
double GetSiteAuthUserBytes(SummaryTable* table, DWORD n, DWORD k);
DWORD GetSiteAuthUserTime(SummaryTable* table, DWORD n, DWORD k);
// The sites of a user or authenticated user (TopUsers or TopAuthUsers row n).
DWORD GetUserSiteHits(SummaryTable* table, DWORD n, DWORD k);
DWORD GetUserSiteVisits(SummaryTable* table, DWORD n, DWORD k);
double GetUserSiteBytes(SummaryTable* table, DWORD n, DWORD k);
DWORD GetUserSiteTime(SummaryTable* table, DWORD n, DWORD k);

}  // namespace relay
