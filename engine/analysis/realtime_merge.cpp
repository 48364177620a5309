// Merging stored days into a report analysis. A stored day keeps its counters in 24 hourly slots;
// each hour is mapped onto a slot of the report's own layout (hours, days or calendar months),
// and every row of every day table is added into the report's row of the same name.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine_description.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/keywords.h"
#include "progress_plumbing.h"
#include "realtime_steps.h"
#include "table_support.h"

namespace {

constexpr DWORD kHour = 3600;
constexpr DWORD kHoursPerDay = 24;
constexpr DWORD kStepTopBit = 0x80000000u;
constexpr DWORD kFormStep = 0x10000u;
constexpr size_t kStepDigits = 8;

// The nine interval rows of the counters, in their stored order.
constexpr IntervalCounters TemplateTable::* kIntervalRows[] = {
    &TemplateTable::visits,      &TemplateTable::domesticVisits, &TemplateTable::internationalVisits,
    &TemplateTable::numericVisits, &TemplateTable::hits,         &TemplateTable::homePageHits,
    &TemplateTable::cachedHits,  &TemplateTable::failedHits,     &TemplateTable::otherMethodHits,
};

// Whether to go on after a table: the continue callback hears the percent.
bool PollMerge(int percent) {
  return DispatchIdleCallback(0, nullptr, nullptr, 0, percent, 0) != kIdleCancelled;
}

void HideTable(AnalysisContext* context, int n) {
  ReportTableAt(context, n).needed = 0;
  ReportTableAt(context, n).empty = 1;
}

// The slots of a day's hours s0..23 in the report, in hour order; the walk ends at the first
// slot beyond the report's intervals.
template <typename Fn>
void ForEachMergedHour(const AnalysisContext* report, DWORD hours, DWORD dayIndex, DWORD s0, DWORD startHour,
                       DWORD dayStart, Fn fn) {
  for (DWORD s = s0; s < kHoursPerDay; ++s) {
    const DWORD slot = MapMergeInterval(report, hours, dayIndex, s - s0, startHour, dayStart);
    if (slot >= report->intervalCount || slot >= kMaxIntervals) return;
    fn(s, slot);
  }
}

struct MergePlace {
  const AnalysisContext* report;
  DWORD hours;
  DWORD dayIndex;
  DWORD s0;
  DWORD startHour;
  DWORD dayStart;
};

// False when memory runs out.
[[nodiscard]] bool MergeNameTableItem(const MergePlace& at, NameTableItem* to, const NameTableItem* from) {
  bool room = true;
  ForEachMergedHour(at.report, at.hours, at.dayIndex, at.s0, at.startHour, at.dayStart, [&](DWORD s, DWORD slot) {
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

// Adds the day item's search-word list into the report item's sorted list.
bool MergeSearchWords(NameTableItem* to, const NameTableItem* from) {
  if (!from->searchWords) return true;
  for (DWORD k = 0; k < from->qvTopNamesCount; ++k) {
    const SearchWordEntry* word = from->searchWords[k];
    if (!word || !word->text) continue;
    uint32_t count = to->qvTopNamesCount;
    SearchWordEntry** entries = to->searchWords;
    SearchWordEntry* entry = FindOrAddSearchWordEntry(count, entries, word->text);
    to->qvTopNamesCount = count;
    to->searchWords = entries;
    if (!entry) return false;
    entry->qvHits += word->qvHits;
    entry->qvSessions += word->qvSessions;
  }
  return true;
}

// Every live, named item of the day table added by name, with its search words when the table
// keeps them; false when memory ran out.
bool MergeNameTable(const MergePlace& at, SummaryTable* to, const SummaryTable* from, bool searchWords) {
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
    if (searchWords && !MergeSearchWords(target, item)) return false;
  }
  return true;
}

// A table that may grow without bound: the day's cached twins are folded into their top rows
// first. The report table gets an "Others" row when the day's has one (client hosts have none),
// and the day's "Others" is added into it, so the table's total stays the day's total.
bool MergeBigNameTable(AnalysisContext* report, const MergePlace& at, SummaryTable* to, SummaryTable* from) {
  if (!to || !from || !from->items) return true;
  // A day that kept only its top rows brings an "Others" item, which the report table needs too.
  if (HasOthersItem(from) && !AddOthersItem(report, to, 0)) return false;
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

// The steps of a path name: eight hexadecimal digits each.
[[nodiscard]] bool ParseStep(const char* text, DWORD* value) {
  DWORD v = 0;
  for (size_t i = 0; i < kStepDigits; ++i) {
    const char c = text[i];
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = (v << 4) | static_cast<DWORD>(d);
  }
  *value = v;
  return true;
}

// For each day slot of a pages table, the first report slot holding the same name (exact).
std::unordered_map<DWORD, DWORD> MatchPageSlots(const SummaryTable* day, const SummaryTable* report) {
  std::unordered_map<DWORD, DWORD> matches;
  if (!day || !report || !day->items || !report->items) return matches;
  std::unordered_map<std::string_view, DWORD> firstSlot;
  for (DWORD j = 0; j < report->qvCount && j < SlotsInUse(report); ++j) {
    const NameTableItem* item = report->items[j];
    if (item && item->qvString) firstSlot.emplace(item->qvString, j);
  }
  for (DWORD i = 0; i < day->qvCount && i < SlotsInUse(day); ++i) {
    const NameTableItem* item = day->items[i];
    if (!item || !item->qvString) continue;
    const auto found = firstSlot.find(item->qvString);
    if (found != firstSlot.end()) matches.emplace(i, found->second);
  }
  return matches;
}

}  // namespace

DWORD RoundIntervalToHours(AnalysisContext* report) {
  const DWORD seconds = report->intervalSeconds;
  const DWORD hours = seconds / kHour + (seconds % kHour != 0 ? 1 : 0);
  if (hours * kHour != seconds) report->intervalSeconds = hours * kHour;
  return hours;
}

DWORD MapMergeInterval(const AnalysisContext* report, DWORD hoursPerInterval, DWORD dayIndex, DWORD hourOffset,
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

void MergeSummaryByDay(TemplateTable* report, const TemplateTable& day) {
  const DWORD hits = day.TodaysHits;
  const DWORD users = day.TodaysUsers;
  auto remember = [&day](DayRecord& record, DWORD value) {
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

void CloseAllSessions(AnalysisContext* day) { FinishVisitorSessions(day); }

void RemapPathTable(AnalysisContext* report, AnalysisContext* day, SummaryTable* dayPaths) {
  if (!dayPaths || !dayPaths->items) return;
  const std::unordered_map<DWORD, DWORD> documents =
      MatchPageSlots(ContextTable(day, TableDocuments), ContextTable(report, TableDocuments));
  const std::unordered_map<DWORD, DWORD> forms =
      MatchPageSlots(ContextTable(day, TableForms), ContextTable(report, TableForms));
  for (DWORD slot = 0; slot < SlotsInUse(dayPaths); ++slot) {
    NameTableItem* item = dayPaths->items[slot];
    if (!item || item->qvDeleted || !item->qvString) continue;
    char* name = item->qvString;
    const size_t steps = std::strlen(name) / kStepDigits;
    for (size_t k = 0; k < steps; ++k) {
      char* text = name + k * kStepDigits;
      DWORD value = 0;
      if (!ParseStep(text, &value)) continue;
      // The two passes of the remap in one: a step is rewritten at most once, by its kind.
      DWORD mapped = value;
      // A report slot beyond 16 bits cannot be a step: the step keeps its day slot.
      if ((value & ~0xFFFFu) == 0) {
        const auto found = documents.find(value);
        if (found != documents.end() && found->second <= 0xFFFFu) mapped = found->second;
      } else if ((value & ~0xFFFFu) == kFormStep) {
        const auto found = forms.find(value & 0xFFFFu);
        if (found != forms.end() && found->second <= 0xFFFFu) mapped = kFormStep | found->second;
      }
      mapped &= ~kStepTopBit;
      char digits[kStepDigits + 1];
      std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(mapped));
      std::memcpy(text, digits, kStepDigits);
    }
  }
  InvalidateNameIndex(dayPaths);
  dayPaths->sortedIndexValid = 0;
}

bool MergeAnalysis(AnalysisContext* report, AnalysisContext* day, DWORD dayIndex, int percentFrom, int percentTo,
                   bool firstDay, bool /*lastDay*/, DWORD startHour, DWORD dayStart) {
  const DWORD s0 = firstDay ? std::min(startHour, kHoursPerDay) : 0;
  const DWORD hours = RoundIntervalToHours(report);
  CloseAllSessions(day);
  TemplateTable& r = report->templateTable;
  const TemplateTable& d = day->templateTable;
  MergeSummaryByDay(&r, d);
  ForEachMergedHour(report, hours, dayIndex, s0, startHour, dayStart, [&](DWORD s, DWORD slot) {
    for (IntervalCounters TemplateTable::* row : kIntervalRows) (r.*row)[slot] += (d.*row)[s];
    r.bytes[slot] += d.bytes[s];
  });
  if (ReportTableAt(day, TableServerErrors).needed) {
    r.Failed500 += d.Failed500;
    r.Failed501 += d.Failed501;
    r.Failed502 += d.Failed502;
    r.Failed503 += d.Failed503;
  }
  if (ReportTableAt(day, TableClientErrors).needed) {
    r.Failed400 += d.Failed400;
    r.Failed401 += d.Failed401;
    r.Failed402 += d.Failed402;
    r.Failed403 += d.Failed403;
    r.Failed404 += d.Failed404;
  }
  r.FormHits += d.FormHits;
  r.FailedFormHits += d.FailedFormHits;
  r.DocumentHits += d.DocumentHits;
  r.UserSessionsTime += d.UserSessionsTime;
  r.UserSessionsTimeCount += d.UserSessionsTimeCount;

  const DWORD cutoff = GetBigTableCutoff(report);
  const MergePlace at{report, hours, dayIndex, s0, startHour, dayStart};
  const DWORD tables = std::min<DWORD>(d.TopTablesCount, r.TopTablesCount);
  const hitcore::EngineDescription& engine = hitcore::ThisEngine();
  for (DWORD i = 0; i < tables; ++i) {
    const int n = static_cast<int>(i);
    SummaryTable* to = &r.TopTablesPtr[i];
    SummaryTable* from = &d.TopTablesPtr[i];
    if (hitcore::TableCaching(engine, n)) {
      if (to->qvCount > cutoff) {
        HideTable(report, n);
      } else if (!MergeBigNameTable(report, at, to, from)) {
        return false;
      }
    } else if (n != TablePaths &&
               !MergeNameTable(at, to, from, hitcore::TableHasRole(engine, n, hitcore::kTableSearchWords))) {
      return false;
    }
    if (!PollMerge(percentFrom + static_cast<int>(i) * (percentTo - percentFrom) / static_cast<int>(d.TopTablesCount))) {
      return false;
    }
  }
  // The day's visitors, each with every visit it made that day. Like the client hosts, they are
  // given up (and their section with them) once they pass the cutoff: a part would rank wrongly.
  if (r.TopUsersPtr && r.TopUsersPtr->qvCount > cutoff && !report->visitorsGivenUp) {
    FreeNameTable(r.TopUsersPtr);
    report->visitorsGivenUp = 1;
  }
  if (!report->visitorsGivenUp && !MergeBigNameTable(report, at, r.TopUsersPtr, d.TopUsersPtr)) return false;
  if (tables > TablePaths) {
    SummaryTable* to = &r.TopTablesPtr[TablePaths];
    SummaryTable* from = &d.TopTablesPtr[TablePaths];
    if (to->qvCount > cutoff) {
      HideTable(report, TablePaths);
    } else {
      RemapPathTable(report, day, from);
      if (!MergeNameTable(at, to, from, false)) return false;
    }
  }
  return true;
}
