// The template variables both engines' reports give alike: set-up texts, the weekday and hour
// sums, the day summary, the header averages, run time, table-size figures, style values and
// column switches. They read only what every engine's context and vocabulary hold, and the
// figures the engine passes, so each engine's GetTemplateVariable calls them for those names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hitcore/client.h"  // UpdateStatusProc
#include "hitcore/name_tables.h"
#include "hitcore/report_context.h"
#include "hitcore/vocabulary.h"
#include "qvwin/types.h"

namespace hitcore {

struct MarkerText;

// `a` as a percentage of `b`, truncated to hundredths: "0%" for b = 0, else "66.66%", "12.5%",
// "25%". Ratios beyond the 32-bit range of hundredths are clamped to it.
std::string FormatPercent(DWORD a, DWORD b);
// Seconds as "hh:mm:ss" (the hours not limited to two digits).
std::string FormatDuration(DWORD seconds);

// Whether the rest of two names may be compared: both have a first letter and it is the same
// but for case. Setting the 0x20 bit makes the two cases of a letter one byte and leaves other
// bytes as different as they were.
inline bool FirstLettersMatch(std::string_view name, std::string_view other) {
  return !name.empty() && !other.empty() && (name[0] | 0x20) == (other[0] | 0x20);
}
bool VariableRestStartsWith(std::string_view name, std::string_view prefix);
bool VariableRestIs(std::string_view name, std::string_view other);

// Case-insensitive comparisons of a variable name, quick to refuse: a name is compared with a
// hundred entries or so before it is known, most differing in length or first letter (told here,
// inline).
inline bool VariableStartsWith(std::string_view name, std::string_view prefix) {
  return prefix.empty() || (name.size() >= prefix.size() && FirstLettersMatch(name, prefix) &&
                            VariableRestStartsWith(name, prefix));
}
inline bool VariableIs(std::string_view name, std::string_view other) {
  return name.size() == other.size() &&
         (name.empty() || (FirstLettersMatch(name, other) && VariableRestIs(name, other)));
}

// A count in decimal, with no separators.
std::string NumberText(uint64_t value);
// FormatPercent over sums that may exceed 32 bits (their ratio is what counts).
std::string PercentOfSums(uint64_t a, uint64_t b);
// Intervals the header sums run over: those of the context's interval scale (the built-in
// scale when there is no vocabulary).
DWORD SummedIntervals(const ReportContextCommon& context, const VocabularyWords* words);
// An interval row summed over SummedIntervals.
uint64_t IntervalSum(const ReportContextCommon& context, const VocabularyWords* words, const DWORD* row);
// Days of the report range up to `now`; a part of a day counts as a day; 0 when the range has
// not begun.
DWORD DaysOfReport(DWORD reportStart, DWORD reportEnd, DWORD now);
// The name of the row with the most (fewest) hits, the first of equal rows; empty without rows.
std::string ExtremeRowName(const SummaryTable* table, bool most);

// The report header's set-up texts in the context: the generated-on text (now, in the
// vocabulary's [intl] generated-on format) and the range text ("%D %T - %D %T").
void SetGeneratedOnText(ReportContextCommon& context, const VocabularyWords* words);
void SetReportRangeText(ReportContextCommon& context, const VocabularyWords* words);

// ZovevevuvPath, ZovevevuvINIFile, MSWordAutoExitOrNot, MSWordAutoPrintOrNot,
// MSWordProgressWindow, TitleLogDescription and HeaderGeneratedOn; false for any other name.
bool SetupTextVariable(std::string_view name, const ReportContextCommon& context, UpdateStatusProc status,
                       MarkerText& out);

// Hits or users of the TopHours rows of the [intl] WorkHours (or AfterHours) hours.
DWORD SumHourRows(const VocabularyWords* words, const SummaryTable* hours, bool afterHours, bool users);
// TopWeekdaysWeekday/Weekend Hits, AsPercent and Users, TopHoursWorkHours/AfterHours Hits,
// AsPercent and Users (exact names); false for any other name.
bool WeekdayHourVariable(std::string_view name, const VocabularyWords* words, const SummaryTable* weekdays,
                         const SummaryTable* hours, MarkerText& out);

// What the header averages read.
struct HeaderAverageFigures {
  uint64_t successfulHits = 0;  // counted hits less failed ones, over the summed intervals
  uint64_t visits = 0;          // over the summed intervals
  DWORD documentHits = 0;       // page impressions
  DWORD sessionTime = 0;
  DWORD sessionCount = 0;
  DWORD days = 0;  // DaysOfReport
};
// HeaderAverageHitsPerDay, HeaderAveragePageImprPerDay, HeaderAverageUsersPerDay and
// HeaderAverageUsersTime (exact names); false for any other name.
bool HeaderAverageText(std::string_view name, const HeaderAverageFigures& figures, MarkerText& out);

// What the day summary reads.
struct DaySummaryFigures {
  DWORD weekdayHits = 0, weekdayUsers = 0, weekdayDays = 0;
  DWORD weekendHits = 0, weekendUsers = 0, weekendDays = 0;
  const DayRecord* busiest = nullptr;   // busiest day by hits
  const DayRecord* quietest = nullptr;  // quietest day by hits
};
template <class Summary>
DaySummaryFigures DayFiguresOf(const Summary& s) {
  return {s.weekdayHits, s.weekdayUsers, s.weekdayDays, s.weekendHits, s.weekendUsers, s.weekendDays,
          &s.busiestDayByHits, &s.quietestDayByHits};
}
// The SummaryByDay variable `name` (exact names; any other leaves `out` empty).
void SummaryByDayText(std::string_view name, const DaySummaryFigures& figures, const SummaryTable* weekdays,
                      MarkerText& out);

// The tables the table-size figures run over.
struct TableTotalsInput {
  const SummaryTable* tables = nullptr;
  DWORD tableCount = 0;
  const SummaryTable* visitors = nullptr;  // the session summary table, may be null
  DWORD itemSize = 0;                      // bytes a row takes
};
// An EndColumn_ switch the engine adds to the three of the style (Hits, PercentOfTotal,
// UserSessions).
struct ColumnSwitch {
  std::string_view name;
  bool kept;
};
// ReportProcessTime (from the context's set-up time to what `now` answers), TopTotalsDebugElemCount /
// NameSize / Size, Style_..., Begin/End Short/Long Description, BeginColumn_, EndColumn_,
// ColumnCount_ and ReportHeader: 1; 0 for any other name (or an unknown style name). The clock
// is read only for ReportProcessTime: thousands of markers pass through here in a report, and
// each reading of the local time checks the system's zone file.
int ReportTailVariable(const char* name, const ReportContextCommon& context, const TableTotalsInput& totals,
                       std::span<const ColumnSwitch> moreColumns, DWORD (*now)(), MarkerText& out);

}  // namespace hitcore
