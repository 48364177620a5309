// The proxy report's header counters and the texts of its HeaderAverage and SummaryByDay
// variables (GetTemplateVariable and ComputeHeaderCounters are in relay_report.h).
#pragma once

#include <cstdint>

#include "relay_context.h"
#include "report_writer.h"  // hitcore::MarkerText

namespace relay {

// The header counters: engine-wide, cleared by every analysis set-up and filled by
// ComputeHeaderCounters at the start of every report.
struct HeaderCounters {
  DWORD surfSessions;
  DWORD uniqueUsers;
  DWORD sitesVisited;
  DWORD hits;
  double bytes;
  DWORD avgSurfSessions;
  DWORD avgUniqueUsers;
  DWORD avgSitesVisited;
  DWORD avgHits;
  double avgBytes;
};
const HeaderCounters& CurrentHeaderCounters();
void ResetHeaderCounters();

// Where the header counters and variables read "now" (engine time); null: the engine's clock.
using HeaderClock = uint32_t (*)();
void SetHeaderClock(HeaderClock clock);

// The HeaderAverage variable `name` with the sums over `intervalCount` intervals (any other name
// beginning with HeaderAverage: empty). The per-day averages keep their day count in the
// TemplateTable's daysCounted.
void FormatHeaderAverage(AnalysisContext* context, const char* name, hitcore::MarkerText& out, DWORD intervalCount);
// The SummaryByDay variable `name` (any other name beginning with SummaryByDay: empty).
void FormatSummaryByDay(AnalysisContext* context, const char* name, hitcore::MarkerText& out);

}  // namespace relay
