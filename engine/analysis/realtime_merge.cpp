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
#include "trend_merge.h"

namespace {

constexpr DWORD kHoursPerDay = trendmerge::kHoursPerDay;
constexpr DWORD kStepTopBit = 0x80000000u;
constexpr DWORD kFormStep = 0x10000u;
constexpr size_t kStepDigits = 8;

// The nine interval rows of the counters, in their stored order.
constexpr IntervalCounters TemplateTable::* kIntervalRows[] = {
    &TemplateTable::visits,      &TemplateTable::domesticVisits, &TemplateTable::internationalVisits,
    &TemplateTable::numericVisits, &TemplateTable::hits,         &TemplateTable::homePageHits,
    &TemplateTable::cachedHits,  &TemplateTable::failedHits,     &TemplateTable::otherMethodHits,
};

void HideTable(AnalysisContext* context, int n) {
  ReportTableAt(context, n).needed = 0;
  ReportTableAt(context, n).empty = 1;
}

using MergePlace = trendmerge::MergePlace<AnalysisContext>;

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
  return trendmerge::MergeNameTableRows(at, to, from, [searchWords](NameTableItem* target, const NameTableItem* item) {
    return !searchWords || MergeSearchWords(target, item);
  });
}

// A table that may grow without bound; client hosts have no "Others" row of their own.
bool MergeBigNameTable(AnalysisContext* report, const MergePlace& at, SummaryTable* to, SummaryTable* from) {
  return trendmerge::MergeBigNameTable(at, to, from, [report](SummaryTable* table) {
    return AddOthersItem(report, table, 0) != 0;
  });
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

DWORD RoundIntervalToHours(AnalysisContext* report) { return trendmerge::RoundIntervalToHours(report); }

DWORD MapMergeInterval(const AnalysisContext* report, DWORD hoursPerInterval, DWORD dayIndex, DWORD hourOffset,
                       DWORD startHour, DWORD dayStart) {
  return trendmerge::MapMergeInterval(report, hoursPerInterval, dayIndex, hourOffset, startHour, dayStart);
}

void MergeSummaryByDay(TemplateTable* report, const TemplateTable& day) { trendmerge::MergeSummaryByDay(report, day); }

void CloseAllSessions(AnalysisContext* day) {
  FlushHeldCounts(day);
  FinishVisitorSessions(day);
}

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
  const MergePlace at{report, hours, dayIndex, s0, startHour, dayStart};
  trendmerge::ForEachMergedHour(at, [&](DWORD s, DWORD slot) {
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
    if (!trendmerge::ContinueMerge(percentFrom + static_cast<int>(i) * (percentTo - percentFrom) / static_cast<int>(d.TopTablesCount))) {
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
