// The interval layout and shown tables of a web-log report merged from stored days.
#include <algorithm>
#include <cstdio>
#include <string>

#include "analysis_engine.h"
#include "engine_description.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/report_analysis.h"
#include "realtime_steps.h"
#include "report_writer.h"
#include "trend_merge.h"

void GetIntervalMonthName(DWORD slot, const AnalysisContext* context, char* out, size_t size) {
  if (!out || size == 0) return;
  const char* name = context && context->vocabulary ? context->vocabulary->shortMonths[slot % 12].c_str() : "";
  std::snprintf(out, size, "%s", name);
}

void ChooseReportIntervals(AnalysisContext* context) {
  ChooseReportIntervalsOf(context, context->vocabulary, context->reportStart, context->reportEnd, RealtimeMonthlyLayout());
}

void FlagReportTables(AnalysisContext* context) {
  trendmerge::SetReportTableFlags(
      hitcore::ThisEngine(), GetBigTableCutoff(context),
      [context](int n) -> ReportTableEntry& { return ReportTableAt(context, n); },
      [context](int n) -> DWORD {
        const SummaryTable* table = ContextTable(context, n);
        return table ? table->qvCount : 0;
      });
}

