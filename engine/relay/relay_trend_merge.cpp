// A proxy report of stored days: where a profile's database lives, the report's interval choice,
// each stored day merged into the report analysis (counters, tables, user-on-site records), the
// report tables' flags once every day is in, and the sessions the passes run in.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_settings.h"
#include "error_display.h"
#include "hitcore/settings.h"
#include "proxy_profile.h"
#include "relay_analysis.h"
#include "relay_trend.h"
#include "table_support.h"
#include "trend_merge.h"

namespace relay {

namespace {

// Compared with ">", so a TopCompanies table of exactly 10000 rows still takes the next day and
// one of 10001 does not.
constexpr DWORD kDefaultBigTableCutoff = 10000;
// Indexed by periodKind, so the order is the mapping. The strings become folder names as they
// stand, "quartrly" included: another spelling would make the path name a different folder.
constexpr const char* kPeriodFolders[] = {"daily", "weekly", "monthly", "quartrly", "yearly"};

using MergePlace = trendmerge::MergePlace<AnalysisContext>;

// Cuts text that does not fit and always ends it with a zero byte. A null `out` is passed over,
// which lets callers hand on optional buffers unchecked.
void CopyOut(const std::string& text, char* out, size_t size) {
  if (!out || size == 0) return;
  snprintf(out, size, "%s", text.c_str());
}

// The profile's name as one path component: separators and control bytes become "_"; "." and
// ".." name no database.
std::string NameComponent(const ProxyProfile& profile) {
  // The length is bounded by the array, since a name that fills it has no terminator.
  std::string name(profile.Name, strnlen(profile.Name, sizeof profile.Name));
  for (char& c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
    // letters would turn into "_" as well. "a/b:c" becomes "a_b_c".
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return name == "." || name == ".." ? std::string() : name;
}

// Only the flags change: rows merged so far stay in the table, so its count is still past the
// cutoff when the next day comes.
void HideTable(AnalysisContext* context, int n) {
  context->reportTables[n].needed = 0;
  context->reportTables[n].empty = 1;
}

// The report table gets its "Others" row (with the vocabulary's word) for a stored day that has one.
bool AddOthersRow(AnalysisContext* report, SummaryTable* table) {
  // An existing "Others" row is kept, so calling this for every stored day adds no second one.
  if (HasOthersItem(table)) return true;
  if (SlotsInUse(table) == 0) return InitNameTable(report, table, 1) != 0;
  if (!AddOthersItem(nullptr, table, 0)) return false;
  // The new name is copied before the old one is freed: when memory is lacking, the row keeps a
  // valid name and the caller gets false.
  char* name = AnalysisCopyText(OthersText(report));
  if (!name) return false;
  // Relies on AddOthersItem having put the new row in slot 0.
  NameTableItem* others = table->items[0];
  free(others->qvString);
  others->qvString = name;
  return true;
}

// A key for the paired look-ups: the record's site and client address or authenticated user.
void KeyOf(const UserOnSiteRecord& record, const RecordNames* names, int kind, ProxyHitRecord* key) {
  // Resets the whole key, because the caller uses one key for record after record. The user goes
  // into a different field for each kind, the one its look-up is paired with.
  InitProxyHitRecord(key);
  snprintf(key->site, sizeof key->site, "%s", SiteOf(record, names));
  if (kind == TopUsers) {
    snprintf(key->clientHost, sizeof key->clientHost, "%s", WhoOf(record, names));
  } else {
    key->authUserText = WhoOf(record, names);
  }
}

}  // namespace

DWORD GetBigTableCutoff(const AnalysisContext*) {
  return static_cast<DWORD>(GetModuleProfileInt("Defaults", "BigTableCutoff", kDefaultBigTableCutoff));
}

// ---- Sessions of the passes ----

void InitRealtimeSession(RealtimeSession* session) {
  session->applicationFolder = hitcore::AppFolder();
  session->languageName = "ENGLISH";
  session->datfilesFolder = hitcore::DataFolder();
}

void DiscardAnalysisContext(RealtimeSession* session, BOOL deleteTemplate) {
  DestroyAnalysisContext(session->context, deleteTemplate);
  session->context = nullptr;
}

void FreeRealtimeAnalysisContext(RealtimeSession* session, BOOL deleteTemplate) {
  // Must come before the discard: the day's tables are reached through the context, which is gone
  // afterwards.
  if (session->context) FreePeriodTableItems(&session->context->templateTable);
  DiscardAnalysisContext(session, deleteTemplate);
}

// ---- The report's intervals and tables ----

void ChooseReportInterval(AnalysisContext* context, DWORD start, DWORD end) {
  ChooseReportIntervalsOf(context, context->vocabulary, start, end, context->intervalLayout);
}

void SetReportTableFlags(AnalysisContext* context) {
  // The shared rules see the proxy's tables through two callbacks, one giving a table's flags and
  // one its row count. A table the context does not have counts as zero rows.
  trendmerge::SetReportTableFlags(
      hitcore::ThisEngine(), GetBigTableCutoff(context),
      [context](int n) -> ReportTableEntry& { return context->reportTables[n]; },
      [context](int n) -> DWORD {
        const SummaryTable* table = ContextTable(context, n);
        return table ? table->qvCount : 0;
      });
}

// ---- Merging a stored day ----

BOOL MergeNameTableRows(const MergePlace& at, SummaryTable* report, const SummaryTable* stored) {
  // The callback has nothing of its own to add for a row and answers true, so a 0 comes only from
  // the shared merge itself.
  return trendmerge::MergeNameTableRows(at, report, stored, [](NameTableItem*, const NameTableItem*) { return true; })
             ? 1
             : 0;
}

// Matches users and sites by name, since a row's slot in the stored day says nothing about its
// slot in the report. Both report tables must therefore have taken the day's rows before this
// runs.
void MergeUserOnSiteRecords(SummaryTable* reportUsers, SummaryTable* reportSites, const SummaryTable* storedUsers,
                            const SummaryTable*, int kind) {
  if (!reportUsers || !reportSites || !storedUsers || !storedUsers->items) return;
  ProxyHitRecord key;
  for (DWORD slot = 0; slot < SlotsInUse(storedUsers); ++slot) {
    const NameTableItem* storedRow = storedUsers->items[slot];
    // A deleted row gets null lists, which the inner loop's condition then skips.
    const UserSiteLists* lists = storedRow && !storedRow->qvDeleted ? ListsOf(storedRow) : nullptr;
    for (DWORD n = 0; lists && n < lists->siteCount; ++n) {
      const UserOnSiteRecord* stored = lists->sites[n];
      const LONG site = FindNameSlot(reportSites, SiteOf(*stored, lists->names));
      if (site < 0) {
        // Returning here keeps the records already added; only the rest of this kind is left out.
        DisplayEngineErrorWithCaption("Could not find site when accumulating UserOnSite records", "Error");
        return;
      }
      const LONG user = FindNameSlot(reportUsers, storedRow->qvString);
      if (user < 0) {
        DisplayEngineErrorWithCaption("Could not find user when accumulating UserOnSite records", "Error");
        return;
      }
      NameTableItem* userRow = reportUsers->items[user];
      NameTableItem* siteRow = reportSites->items[site];
      KeyOf(*stored, lists->names, kind, &key);
      // The look-up fills both positions and, when it finds no record, they go on to the making of
      // the new one. Nothing may change either row's lists in between.
      DWORD sitePosition = 0;
      DWORD userPosition = 0;
      UserOnSiteRecord* target =
          kind == TopUsers ? FindUserOnSiteRecord(userRow, siteRow, key, &sitePosition, &userPosition)
                           : FindAuthUserOnSiteRecord(userRow, siteRow, key, &sitePosition, &userPosition);
      if (!target) {
        target = kind == TopUsers ? NewUserOnSiteRecord(userRow, siteRow, sitePosition, userPosition)
                                  : NewAuthUserOnSiteRecord(userRow, siteRow, sitePosition, userPosition);
        if (!target) continue;  // out of memory: the pair is not counted
        // Only a new record needs its names set; one that was found already has them.
        SetApartNames(target, RecordName(siteRow->qvString, SiteOf(*stored, lists->names), kOwnsSite, &target->ownedNames),
                      RecordName(userRow->qvString, WhoOf(*stored, lists->names), kOwnsWho, &target->ownedNames));
      }
      // Reached for found and new records alike, so a new pair gets its first counts here.
      MergeUserOnSiteCounts(target, stored);
    }
  }
}

// A false return leaves the report with part of the day merged, as nothing is rolled back.
bool MergeAnalysis(AnalysisContext* report, AnalysisContext* day, DWORD dayIndex, int percentFrom, int percentTo,
                   bool firstDay, bool, DWORD startHour, DWORD dayStart) {
  // With startHour 13 the first day is merged from hour 13, and every later day from 0. The cap
  // keeps a larger startHour from pointing past the day's hours.
  const DWORD s0 = firstDay ? std::min(startHour, trendmerge::kHoursPerDay) : 0;
  const DWORD hours = trendmerge::RoundIntervalToHours(report);
  // Comes before any counter of the day is read, so that what closing the visits adds is merged
  // too.
  FinishVisitorSessions(day);
  TemplateTable& r = report->templateTable;
  const TemplateTable& d = day->templateTable;
  trendmerge::MergeSummaryByDay(&r, d);
  const MergePlace at{report, hours, dayIndex, s0, startHour, dayStart};
  // `s` is the hour in the stored day and `slot` the report interval it falls in. Several hours
  // can share a slot, as in a daily report, hence adding and not assigning.
  trendmerge::ForEachMergedHour(at, [&](DWORD s, DWORD slot) {
    for (IntervalRow TemplateTable::* row : {&TemplateTable::visits, &TemplateTable::domesticVisits,
                                             &TemplateTable::internationalVisits, &TemplateTable::unresolvedVisits,
                                             &TemplateTable::hits, &TemplateTable::cachedHits,
                                             &TemplateTable::failedHits, &TemplateTable::otherMethodHits}) {
      (r.*row)[slot] += (d.*row)[s];
    }
    r.bytes[slot] += d.bytes[s];
  });
  // Counters of a table that is not needed are dropped, so the report's table choice has to stand
  // before the first day is merged.
  if (TableNeeded(report, TopServerErrors)) {
    for (DWORD TemplateTable::* counter :
         {&TemplateTable::Failed1000, &TemplateTable::Failed10061, &TemplateTable::Failed10065,
          &TemplateTable::Failed11001, &TemplateTable::Failed500, &TemplateTable::Failed501, &TemplateTable::Failed502,
          &TemplateTable::Failed503, &TemplateTable::Failed504, &TemplateTable::Failed505}) {
      r.*counter += d.*counter;
    }
  }
  if (TableNeeded(report, TopClientErrors)) {
    for (DWORD TemplateTable::* counter :
         {&TemplateTable::Failed400, &TemplateTable::Failed401, &TemplateTable::Failed402, &TemplateTable::Failed403,
          &TemplateTable::Failed404, &TemplateTable::Failed405, &TemplateTable::Failed406, &TemplateTable::Failed407}) {
      r.*counter += d.*counter;
    }
  }
  // Each of these is a single number for the day with no hours to choose from, so startHour does
  // not cut them.
  r.DocumentHits += d.DocumentHits;
  r.UserSessionsTime += d.UserSessionsTime;
  r.UserSessionsTimeCount += d.UserSessionsTimeCount;

  const DWORD cutoff = GetBigTableCutoff(report);
  // Tables are paired by index, and the smaller count keeps both arrays in range.
  const DWORD tables = std::min(d.TopTablesCount, r.TopTablesCount);
  for (DWORD i = 0; i < tables; ++i) {
    SummaryTable* to = &r.TopTablesPtr[i];
    SummaryTable* from = &d.TopTablesPtr[i];
    if (i == static_cast<DWORD>(TopCompanies)) {
      // Tested before the day's rows go in, so one day can carry the table past the cutoff; the
      // next day then hides it instead of merging.
      if (to->qvCount > cutoff) {
        HideTable(report, TopCompanies);
      } else if (!trendmerge::MergeBigNameTable(at, to, from,
                                                [report](SummaryTable* t) { return AddOthersRow(report, t); })) {
        return false;
      }
    } else if (!MergeNameTableRows(at, to, from)) {
      return false;
    }
    // Multiplies before dividing, to keep the fraction. From 20 to 60 with 40 tables, table 10
    // gives 20 + 10 * 40 / 40 = 30 and the last one, 39, gives 59.
    const int percent = percentFrom + static_cast<int>(i) * (percentTo - percentFrom) / static_cast<int>(tables);
    if (!trendmerge::ContinueMerge(percent)) return false;
  }
  // Has to follow the table loop, which brings in the user and site rows looked up here. A failure
  // in it does not change the result of the merge.
  MergeUserOnSiteRecords(ContextTable(report, TopUsers), ContextTable(report, TopVisitedSites),
                         ContextTable(day, TopUsers), ContextTable(day, TopVisitedSites), TopUsers);
  MergeUserOnSiteRecords(ContextTable(report, TopAuthUsers), ContextTable(report, TopVisitedSites),
                         ContextTable(day, TopAuthUsers), ContextTable(day, TopVisitedSites), TopAuthUsers);
  return true;
}

}  // namespace relay

extern "C" QV_EXPORT void ConstructSpindrelPath(const relay::ProxyProfile* profile, LPSTR folder, LPSTR filePath,
                                                int periodKind) {
  // Cleared first, so a missing profile, an unusable name or an unknown period kind all leave an
  // empty string.
  if (filePath) filePath[0] = 0;
  const std::string name = profile ? relay::NameComponent(*profile) : std::string();
  if (name.empty()) {
    if (folder) folder[0] = 0;
    return;
  }
  std::string base = hitcore::DataFolder();
  // Adds the separator only when it is missing: "data" and "data/" both give "data/shop.dat" for a
  // profile named "shop", and kind 3 then gives "data/shop.dat/quartrly".
  if (!base.empty() && base.back() != '/') base += '/';
  base += name + ".dat";
  relay::CopyOut(base, folder, MAX_PATH);
  // `folder` is already written by now, so an unknown kind still yields the database folder.
  if (!filePath || periodKind < 0 || periodKind >= static_cast<int>(std::size(relay::kPeriodFolders))) return;
  relay::CopyOut(base + "/" + relay::kPeriodFolders[periodKind], filePath, MAX_PATH);
}
