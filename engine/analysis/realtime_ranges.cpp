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

namespace {

constexpr DWORD kDay = 86400;
constexpr DWORD kHour = 3600;
constexpr DWORD kWeek = 7 * kDay;

}  // namespace

void GetIntervalMonthName(DWORD slot, const AnalysisContext* context, char* out, size_t size) {
  if (!out || size == 0) return;
  // The modulo folds the second year of a two-year layout onto the same names: slot 13 gives the
  // same name as slot 1.
  const char* name = context && context->vocabulary ? context->vocabulary->shortMonths[slot % 12].c_str() : "";
  std::snprintf(out, size, "%s", name);
}

void ChooseReportIntervals(AnalysisContext* context) {
  DWORD s = context->reportStart;
  DWORD t = context->reportEnd;
  const uint64_t span = uint64_t{t} - s + 1;
  if (t < s) t = s;
  WORD scale = 0;
  DWORD count = 0;
  DWORD seconds = 0;
  IntervalLayout layout = IntervalLayout::ByRange;
  if (span <= kDay) {
    s -= s % kHour;
    // Both ends widen to whole hours, so 24 hours from 10:30:00 to 10:29:59 become 10:00:00 to
    // 10:59:59, which is 25 intervals.
    if (t % kHour != kHour - 1) t += kHour - 1 - t % kHour;
    seconds = kHour;
    scale = 8;
  } else {
    s -= s % kDay;
    if (t % kDay != kDay - 1) t += kDay - 1 - t % kDay;
    // Summed in 64 bits, since a range over all 32-bit times would wrap to 0 seconds.
    const uint64_t whole = uint64_t{t} - s + 1;
    if (whole <= 2 * kWeek) {
      seconds = kDay;
      scale = whole <= kWeek ? 9 : 10;
    } else {
      // The monthly layout counts only beyond two weeks; shorter reports stay ByRange even when a
      // range code switched it on.
      layout = RealtimeMonthlyLayout();
      const ReportVocabulary empty;
      const IntervalChoice choice =
          ChooseIntervalScale(context->vocabulary ? *context->vocabulary : empty, s, t, layout);
      scale = choice.scale;
      count = choice.count;
      seconds = choice.seconds;
    }
  }
  // The hourly and daily branches leave the count at 0, and it follows here from the widened
  // range: seven whole days at 86400 seconds give 7.
  if (count == 0) count = static_cast<DWORD>((uint64_t{t} - s + 1) / seconds);
  SetIntervalLayout(context, scale, count, seconds, s, t);
  // The origin is the rounded start, not the one asked for, so that it matches the first
  // interval's edge.
  context->intervalOrigin = s;
  context->intervalLayout = layout;
}

void FlagReportTables(AnalysisContext* context) {
  trendmerge::SetReportTableFlags(
      hitcore::ThisEngine(), GetBigTableCutoff(context),
      [context](int n) -> ReportTableEntry& { return ReportTableAt(context, n); },
      [context](int n) -> DWORD {
        // A table the context does not have counts as one without rows.
        const SummaryTable* table = ContextTable(context, n);
        return table ? table->qvCount : 0;
      });
}

