// Closing days and visits, and finishing the analysis before the report is written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hitcore/hit_analysis.h"
#include "hitcore/settings.h"
#include "qvwin.h"
#include "report_dates.h"
#include "table_support.h"

namespace {

constexpr DWORD kDefaultBigTableCutoff = 10000;
constexpr const char* kDefaultActivityFormat = "%B %d, %Y";

void RememberDay(DayRecord& day, const char* label, DWORD value) {
  snprintf(day.label, sizeof day.label, "%s", label);
  day.value = value;
}

bool IsWeekend(DWORD t) {
  const DWORD weekday = (t / 86400 + 4) % 7;  // 1 January 1970 was a Thursday
  return weekday == 0 || weekday == 6;
}

WORD DetailCount(const NameTableItem* visitor, int list) {
  if (!visitor->topNames || static_cast<DWORD>(list) >= visitor->qvTopNamesCount) return 0;
  return visitor->topNames[list].count;
}

// A visit still open. A top item holds a visitor's closed visits: it was closed as it expired.
NameTableItem* LiveVisit(AnalysisContext* context, DWORD slot) {
  NameTableItem* visitor = TableItem(context->templateTable.TopUsersPtr, slot);
  if (!visitor || visitor->qvOverflow || visitor->qvDeleted || visitor->qvTopFlag || visitor->qvLastPageTime == 0) {
    return nullptr;
  }
  return visitor;
}

// Counts `name` in `table` at `interval` with a hit and a user; a failure loses the count.
void CountClosing(SummaryTable* table, const char* name, DWORD interval) {
  if (!table || !name) return;
  const DWORD found = FindOrAddName(table, name);
  if (found) (void)CountIntervalHitAndUser(table->items[found - 1], interval, 1);
}

}  // namespace

namespace {

DWORD DayOf(DWORD t) { return t / 86400; }

// The first kept day not before `day`.
DWORD FindKeptDay(const SummaryDays& kept, DWORD day) {
  const SummaryDay* found = std::lower_bound(kept.days, kept.days + kept.count, day,
                                             [](const SummaryDay& d, DWORD wanted) { return DayOf(d.firstTime) < wanted; });
  return static_cast<DWORD>(found - kept.days);
}

// Writes the current day's counts back to its kept entry, making the entry when there is none;
// false when memory runs out.
bool KeepCurrentDay(SummaryDays& kept, const TemplateTable& summary) {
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
void CloseDay(TemplateTable& summary, DWORD firstTime, const char* label, DWORD hits, DWORD users) {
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
void CloseSummaryDays(AnalysisContext* context) {
  TemplateTable& summary = context->templateTable;
  SummaryDays& kept = context->summaryDays;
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

}  // namespace

void UpdateSummaryByDay(AnalysisContext* context, DWORD t) {
  TemplateTable& summary = context->templateTable;
  // Most records belong to the day of the record before them.
  if (t != 0 && summary.TodayDateTime != 0 && DayOf(t) == DayOf(summary.TodayDateTime)) return;
  if (t == 0) {
    CloseSummaryDays(context);
    return;
  }
  SummaryDays& kept = context->summaryDays;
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
  const std::string_view format =
      context->vocabulary ? std::string_view(context->vocabulary->intl[kActivityFormat]) : kDefaultActivityFormat;
  const DateTextNames names = ReportDateNames(context->vocabulary);
  char label[sizeof summary.Today] = "";
  FormatDateTime(label, sizeof label, format.data(), GmTimeOf(&t), &names);
  memcpy(summary.Today, label, sizeof summary.Today);
  summary.TodayDateTime = t;
}

namespace {

void ExitPageOf(AnalysisContext* context, SummaryTable* table, const NameTableItem* visitor) {
  SummaryTable* pages = ContextTable(context, visitor->qvLastPageWasForm == 1 ? TableForms : TableDocuments);
  const NameTableItem* page = TableItem(pages, visitor->qvLastPageEntryItem);
  if (page) CountClosing(table, page->qvString, AnalysisIntervalOf(context, visitor->qvLastPageTime));
}

void PathOf(AnalysisContext* context, SummaryTable* table, const NameTableItem* visitor) {
  if (!table) return;
  if (table->qvCount > GetBigTableCutoff(context)) {
    // The one table that grows with the visits is given up rather than let it grow without bound.
    ReportTableAt(context, TablePaths).needed = 0;
    ReportTableAt(context, TablePaths).empty = 1;
    return;
  }
  const WORD steps = DetailCount(visitor, DetailPath);
  if (steps == 0) return;
  const TopNameTable& path = visitor->topNames[DetailPath];
  char name[kMaxPathSteps * 8 + 1];
  size_t length = 0;
  // Each step as eight lower-case hex digits (what "%08x" writes, without a printf per step).
  static constexpr char kHex[] = "0123456789abcdef";
  for (WORD n = 0; n < steps && n < kMaxPathSteps; ++n) {
    const uint32_t step = path.steps[n];
    for (int d = 0; d < 8; ++d) name[length + static_cast<size_t>(d)] = kHex[(step >> (28 - 4 * d)) & 0xF];
    length += 8;
  }
  name[length] = 0;
  CountClosing(table, name, 0);
}

void SinglePageOf(AnalysisContext* context, SummaryTable* table, int list, const NameTableItem* visitor) {
  const int detail = list == 1 ? DetailForms : DetailDocuments;
  const WORD count = DetailCount(visitor, detail);
  if (count == 0) return;
  SummaryTable* pages = ContextTable(context, list == 1 ? TableForms : TableDocuments);
  const NameTableItem* page = TableItem(pages, visitor->topNames[detail].slots[count - 1]);
  if (page) CountClosing(table, page->qvString, AnalysisIntervalOf(context, visitor->qvLastPageTime));
}

}  // namespace

void CountExitPage(AnalysisContext* context, SummaryTable* table, DWORD visitorSlot) {
  if (const NameTableItem* visitor = LiveVisit(context, visitorSlot)) ExitPageOf(context, table, visitor);
}

void CountVisitPath(AnalysisContext* context, SummaryTable* table, DWORD visitorSlot) {
  if (const NameTableItem* visitor = LiveVisit(context, visitorSlot)) PathOf(context, table, visitor);
}

void CountSinglePageVisit(AnalysisContext* context, SummaryTable* table, int list, DWORD visitorSlot) {
  if (const NameTableItem* visitor = LiveVisit(context, visitorSlot)) SinglePageOf(context, table, list, visitor);
}

void CloseVisitPages(AnalysisContext* context, const NameTableItem* visitor) {
  TemplateTable& summary = context->templateTable;
  ReportTableAt(context, TableExitPages).empty = 0;
  if (visitor->qvTimeOnPagesCount != 0 && visitor->qvTimeOnPages != 0) {
    summary.UserSessionsTime += visitor->qvTimeOnPages;
    ++summary.UserSessionsTimeCount;
  }
  ExitPageOf(context, ContextTable(context, TableExitPages), visitor);
  PathOf(context, ContextTable(context, TablePaths), visitor);
  const WORD documents = DetailCount(visitor, DetailDocuments);
  const WORD forms = DetailCount(visitor, DetailForms);
  if (documents == 1 && forms == 0) {
    ReportTableAt(context, TableSinglePage).empty = 0;
    SinglePageOf(context, ContextTable(context, TableSinglePage), 0, visitor);
  } else if (forms == 1 && documents == 0) {
    ReportTableAt(context, TableSinglePage).empty = 0;
    SinglePageOf(context, ContextTable(context, TableSinglePage), 1, visitor);
  }
}

void FinishVisitorSession(AnalysisContext* context, DWORD slot) {
  if (const NameTableItem* visitor = LiveVisit(context, slot)) CloseVisitPages(context, visitor);
}

void FinishVisitorSessions(AnalysisContext* context) {
  const SummaryTable* visitors = context->templateTable.TopUsersPtr;
  if (!visitors || !visitors->items) return;
  const DWORD slots = SlotsInUse(visitors);
  for (DWORD slot = 0; slot < slots; ++slot) FinishVisitorSession(context, slot);
}

DWORD GetBigTableCutoff(AnalysisContext* context) {
  if (!context->bigTableCutoffRead) {
    context->bigTableCutoff =
        static_cast<DWORD>(GetModuleProfileInt("Defaults", "BigTableCutoff", kDefaultBigTableCutoff));
    context->bigTableCutoffRead = 1;
  }
  return context->bigTableCutoff;
}

void CloseAnalysis(AnalysisContext* context) {
  UpdateSummaryByDay(context, 0);
  FinishVisitorSessions(context);
  FinishReportTables(context, 1);
}

HGLOBAL FinishAnalysis(HGLOBAL handle, AnalysisContext** locked) {
  if (!handle) return nullptr;
  const bool wasLocked = locked && *locked;
  auto* context = wasLocked ? *locked : static_cast<AnalysisContext*>(GlobalLock(handle));
  if (!context) return nullptr;
  CloseAnalysis(context);
  GlobalUnlock(handle);
  if (locked) *locked = nullptr;
  ResetAllTableRowOrders(handle);
  return handle;
}
