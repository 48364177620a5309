// The day totals of an analysis's summary counters, for any engine's summary record: the day
// being counted (TodayDateTime, Today, TodaysHits, TodaysUsers), the days counted, the weekday
// and weekend sums and the busiest and quietest days. Lines stand out of time order, also
// across midnight, so the days left are kept (SummaryDays) until the analysis closes them all.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hitcore/name_tables.h"  // DayRecord, SummaryDays
#include "hitcore/vocabulary.h"
#include "report_dates.h"

namespace day_summary {

inline DWORD DayOf(DWORD t) { return t / 86400; }

inline bool IsWeekend(DWORD t) {
  const DWORD weekday = (t / 86400 + 4) % 7;  // 1 January 1970 was a Thursday
  return weekday == 0 || weekday == 6;
}

inline void RememberDay(DayRecord& day, const char* label, DWORD value) {
  snprintf(day.label, sizeof day.label, "%s", label);
  day.value = value;
}

// The first kept day not before `day`.
inline DWORD FindKeptDay(const SummaryDays& kept, DWORD day) {
  const SummaryDay* found = std::lower_bound(kept.days, kept.days + kept.count, day,
                                             [](const SummaryDay& d, DWORD wanted) { return DayOf(d.firstTime) < wanted; });
  return static_cast<DWORD>(found - kept.days);
}

// Writes the current day's counts back to its kept entry, making the entry when there is none;
// false when memory runs out.
template <class Summary>
bool KeepCurrentDay(SummaryDays& kept, const Summary& summary) {
  const DWORD slot = FindKeptDay(kept, DayOf(summary.TodayDateTime));
  if (slot == kept.count || DayOf(kept.days[slot].firstTime) != DayOf(summary.TodayDateTime)) {
    if (kept.count == kept.capacity) {
      const DWORD capacity = kept.capacity ? kept.capacity * 2 : 8;
      auto* grown = static_cast<SummaryDay*>(realloc(kept.days, sizeof(SummaryDay) * capacity));
      if (!grown) return false;
      kept.days = grown;
      kept.capacity = capacity;
    }
    memmove(kept.days + slot + 1, kept.days + slot, sizeof(SummaryDay) * (kept.count - slot));
    ++kept.count;
  }
  SummaryDay& day = kept.days[slot];
  day.firstTime = summary.TodayDateTime;
  day.hits = summary.TodaysHits;
  day.users = summary.TodaysUsers;
  memcpy(day.label, summary.Today, sizeof day.label);
  return true;
}

// Counts a finished day in the busiest and quietest days and the weekday or weekend sums.
template <class Summary>
void CloseDay(Summary& summary, DWORD firstTime, const char* label, DWORD hits, DWORD users) {
  if (hits > summary.busiestDayByHits.value) RememberDay(summary.busiestDayByHits, label, hits);
  if (hits != 0 && hits < summary.quietestDayByHits.value) RememberDay(summary.quietestDayByHits, label, hits);
  if (users > summary.busiestDayByUsers.value) RememberDay(summary.busiestDayByUsers, label, users);
  if (users != 0 && users < summary.quietestDayByUsers.value) RememberDay(summary.quietestDayByUsers, label, users);
  ++summary.daysCounted;
  if (IsWeekend(firstTime)) {
    ++summary.weekendDays;
    summary.weekendHits += hits;
    summary.weekendUsers += users;
  } else {
    ++summary.weekdayDays;
    summary.weekdayHits += hits;
    summary.weekdayUsers += users;
  }
}

// Closes every day in day order (the first of equal days stands, as in a log read in order) and
// forgets them.
template <class Summary>
void CloseSummaryDays(Summary& summary, SummaryDays& kept) {
  // The current day's counts go back to their entry first; without memory for it the current day
  // is closed on its own, before the others.
  if (summary.TodayDateTime != 0 && !KeepCurrentDay(kept, summary))
    CloseDay(summary, summary.TodayDateTime, summary.Today, summary.TodaysHits, summary.TodaysUsers);
  for (DWORD n = 0; n < kept.count; ++n) {
    const SummaryDay& day = kept.days[n];
    CloseDay(summary, day.firstTime, day.label, day.hits, day.users);
  }
  free(kept.days);
  kept = SummaryDays{};
  summary.Today[0] = 0;
  summary.TodayDateTime = 0;
  summary.TodaysHits = 0;
  summary.TodaysUsers = 0;
}

}  // namespace day_summary

// Whether `t` (not 0) falls in the summary's current day, as most records do: their counting
// leaves the day as it is, without a call.
template <class Summary>
inline bool InCurrentDay(const Summary& summary, DWORD t) {
  return t != 0 && summary.TodayDateTime != 0 && day_summary::DayOf(t) == day_summary::DayOf(summary.TodayDateTime);
}

// Makes the (UTC) day of `t` the summary's current one, whose hits and users the record then
// counts, whatever the order of the records; a day is labelled (the vocabulary's
// ReportActivityTimeFmt) after its first record read. `t` 0 closes every day in day order.
template <class Summary>
void UpdateDaySummary(Summary& summary, SummaryDays& kept, const VocabularyWords* vocabulary, DWORD t) {
  using namespace day_summary;
  // Most records belong to the day of the record before them.
  if (InCurrentDay(summary, t)) return;
  if (t == 0) {
    CloseSummaryDays(summary, kept);
    return;
  }
  // Without memory to keep the day the record is counted in the current one.
  if (summary.TodayDateTime != 0 && !KeepCurrentDay(kept, summary)) return;
  const DWORD slot = FindKeptDay(kept, DayOf(t));
  if (slot < kept.count && DayOf(kept.days[slot].firstTime) == DayOf(t)) {
    const SummaryDay& day = kept.days[slot];
    summary.TodayDateTime = day.firstTime;
    memcpy(summary.Today, day.label, sizeof summary.Today);
    summary.TodaysHits = day.hits;
    summary.TodaysUsers = day.users;
    return;
  }
  // A new day, named after its first record read. Records without a time counted before the
  // first day go with it.
  if (summary.TodayDateTime != 0) {
    summary.TodaysHits = 0;
    summary.TodaysUsers = 0;
  }
  const std::string_view format = vocabulary ? std::string_view(vocabulary->intl[kActivityFormat]) : "%B %d, %Y";
  const DateTextNames names = ReportDateNames(vocabulary);
  char label[sizeof summary.Today] = "";
  FormatDateTime(label, sizeof label, format.data(), GmTimeOf(&t), &names);
  memcpy(summary.Today, label, sizeof summary.Today);
  summary.TodayDateTime = t;
}
