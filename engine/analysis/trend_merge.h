// Merging a stored day into a report analysis, for the context of whichever engine runs it: the
// report interval of each of the day's 24 hourly slots, a row's counters added through that
// mapping, the rows of a day table added by name, and the busiest and quietest days with the
// weekday and weekend totals of the summary head both engines share.
//
// A context here has intervalLayout, intervalSeconds and intervalCount, and its engine's
// AnalysisIntervalOf(context, time) is found beside it.
#pragma once

#include <algorithm>
#include <cstdio>

#include "engine_description.h"
#include "hitcore/name_tables.h"
#include "progress_plumbing.h"
#include "hitcore/vocabulary.h"  // IntervalLayout
#include "table_support.h"

namespace trendmerge {

constexpr DWORD kHour = 3600;
constexpr DWORD kHoursPerDay = 24;

// The report interval of hour `hourOffset` after the first merged hour of the stored day
// numbered `dayIndex` in the report (startHour: the first hour of the range within its first day).
template <class Context>
DWORD MapMergeInterval(const Context* report, DWORD hoursPerInterval, DWORD dayIndex, DWORD hourOffset,
                       DWORD startHour, DWORD dayStart) {
  // The month of the day in the report's own layout, not in the table of the last range computed.
  if (report->intervalLayout != IntervalLayout::ByRange) return AnalysisIntervalOf(report, dayStart);
  if (report->intervalSeconds == kHour) {
    return dayIndex == 0 ? hourOffset : hourOffset + kHoursPerDay - startHour;
  }
  DWORD days = hoursPerInterval / kHoursPerDay;
  if (days == 0) days = 1;
  return dayIndex / days;
}

// The report's interval in whole hours (its length rounded up to them); the hours.
template <class Context>
DWORD RoundIntervalToHours(Context* report) {
  const DWORD seconds = report->intervalSeconds;
  const DWORD hours = seconds / kHour + (seconds % kHour != 0 ? 1 : 0);
  if (hours * kHour != seconds) report->intervalSeconds = hours * kHour;
  return hours;
}

// Where a stored day goes in the report.
template <class Context>
struct MergePlace {
  const Context* report;
  DWORD hours;      // hours per report interval
  DWORD dayIndex;   // the day's number in the report range
  DWORD s0;         // the day's first merged hour
  DWORD startHour;  // the range's first hour within its first day
  DWORD dayStart;
};

// The report interval of each merged hour s0..23 of the day, in hour order; the walk ends at the
// first interval beyond the report's.
template <class Context, typename Fn>
void ForEachMergedHour(const MergePlace<Context>& at, Fn fn) {
  for (DWORD s = at.s0; s < kHoursPerDay; ++s) {
    const DWORD slot = MapMergeInterval(at.report, at.hours, at.dayIndex, s - at.s0, at.startHour, at.dayStart);
    if (slot >= at.report->intervalCount || slot >= kMaxIntervals) return;
    fn(s, slot);
  }
}

// Adds the stored row's interval counters (mapped) and totals into the report row; false when
// memory runs out.
template <class Context>
[[nodiscard]] bool MergeNameTableItem(const MergePlace<Context>& at, NameTableItem* to, const NameTableItem* from) {
  bool room = true;
  ForEachMergedHour(at, [&](DWORD s, DWORD slot) {
    room = room && AddItemIntervals(to, slot, ItemIntervalHits(from, s), ItemIntervalUsers(from, s));
  });
  if (!room) return false;
  to->qvTotalByHits += from->qvTotalByHits;
  to->qvTotalByUsers += from->qvTotalByUsers;
  to->qvTimeOnPages += from->qvTimeOnPages;
  to->qvTimeOnPagesCount += from->qvTimeOnPagesCount;
  to->qvNonCachedTotalByHits += from->qvNonCachedTotalByHits;
  to->qvTotalBytes += from->qvTotalBytes;
  return true;
}

// Every live, named row of the day table found or added by name in the report table, with its
// counters added; `extra(reportRow, dayRow)` adds what the engine's rows carry beyond them. False
// when memory ran out.
template <class Context, typename Extra>
[[nodiscard]] bool MergeNameTableRows(const MergePlace<Context>& at, SummaryTable* to, const SummaryTable* from,
                                      Extra extra) {
  if (!to || !from || !from->items) return true;
  DWORD live = 0;
  for (DWORD slot = 0; slot < SlotsInUse(from) && live < from->qvCount; ++slot) {
    const NameTableItem* item = from->items[slot];
    if (!item || item->qvDeleted) continue;
    ++live;
    if (!item->qvString) continue;
    const DWORD found = FindOrAddName(to, item->qvString);
    if (!found) return false;
    NameTableItem* target = to->items[found - 1];
    if (!MergeNameTableItem(at, target, item)) return false;
    if (!extra(target, item)) return false;
  }
  return true;
}

// A table that may grow without bound: the day's cached twins are folded into their top rows
// first. The report table gets an "Others" row when the day's has one (`addOthers(table)`), and
// the day's "Others" is added into it, so the table's total stays the day's total.
template <class Context, typename AddOthers>
[[nodiscard]] bool MergeBigNameTable(const MergePlace<Context>& at, SummaryTable* to, SummaryTable* from,
                                     AddOthers addOthers) {
  if (!to || !from || !from->items) return true;
  if (HasOthersItem(from) && !addOthers(to)) return false;
  MergeDuplicateTableItems(from);
  for (DWORD slot = 0; slot < SlotsInUse(from); ++slot) {
    const NameTableItem* item = from->items[slot];
    if (!item || item->qvDeleted || !item->qvString) continue;
    if (slot == 0 && item->qvOverflow && HasOthersItem(to)) {
      if (!MergeNameTableItem(at, to->items[0], item)) return false;
      continue;
    }
    const DWORD found = FindOrAddName(to, item->qvString);
    if (!found) return false;
    if (!MergeNameTableItem(at, to->items[found - 1], item)) return false;
  }
  return true;
}

// The stored day's totals into the report's busiest and quietest days and its weekday and
// weekend totals (the summary head both engines' counters begin with).
template <class Summary>
void MergeSummaryByDay(Summary* report, const Summary& day) {
  const DWORD hits = day.TodaysHits;
  const DWORD users = day.TodaysUsers;
  auto remember = [&day](auto& record, DWORD value) {
    std::snprintf(record.label, sizeof record.label, "%.*s", static_cast<int>(sizeof day.Today), day.Today);
    record.value = value;
  };
  if (hits > report->busiestDayByHits.value) remember(report->busiestDayByHits, hits);
  if (hits != 0 && hits < report->quietestDayByHits.value) remember(report->quietestDayByHits, hits);
  if (users > report->busiestDayByUsers.value) remember(report->busiestDayByUsers, users);
  if (users != 0 && users < report->quietestDayByUsers.value) remember(report->quietestDayByUsers, users);
  if (day.TodayDateTime == 0) return;
  ++report->daysCounted;
  const DWORD weekday = (day.TodayDateTime / 86400 + 4) % 7;  // 1 January 1970 was a Thursday
  if (weekday == 0 || weekday == 6) {
    ++report->weekendDays;
    report->weekendHits += hits;
    report->weekendUsers += users;
  } else {
    ++report->weekdayDays;
    report->weekdayHits += hits;
    report->weekdayUsers += users;
  }
}

// Whether the merge goes on after a table: the continue callback hears the percent.
inline bool ContinueMerge(int percent) {
  return DispatchIdleCallback(0, nullptr, nullptr, 0, percent, 0) != kIdleCancelled;
}

// The report tables of a report of stored days, once every day is merged: each one needed and
// shown, then hidden (not needed, empty) when it has no rows, when it is given up past `cutoff`
// rows or when it is hidden with one row, as its roles say; a statistics section keeps its place.
// `entryOf(n)` is report table n's entry, `rowsOf(n)` the live rows of stored table n.
template <typename EntryOf, typename RowsOf>
void SetReportTableFlags(const hitcore::EngineDescription& engine, DWORD cutoff, EntryOf entryOf, RowsOf rowsOf) {
  for (int n = 0; n < static_cast<int>(engine.tables.size()); ++n) {
    auto& entry = entryOf(n);
    entry.needed = 1;
    entry.empty = 0;
    const uint8_t roles = hitcore::TableRoleFlags(engine, n);
    if (roles & hitcore::kTableSection) continue;
    const DWORD rows = rowsOf(hitcore::TableRowsOf(engine, n));
    const bool big = (roles & hitcore::kTableBounded) != 0;
    const bool single = (roles & hitcore::kTableHiddenWithOneRow) != 0;
    if ((big && rows > cutoff) || (single && rows == 1) || rows == 0) {
      entry.needed = 0;
      entry.empty = 1;
    }
  }
}

}  // namespace trendmerge
