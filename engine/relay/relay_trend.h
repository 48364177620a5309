// The proxy trend database: the proxy form of a period file (the user-on-site sections in front
// of the shared tables, the 388-byte rows with their list offsets, the 3404-byte summary block)
// and the pieces of a database report that merge stored days into a report analysis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "period_file_format.h"
#include "relay_context.h"
#include "proxy_profile.h"
#include "qvwin/types.h"
#include "relay_period_form.h"
#include "trend_merge.h"

namespace relay {

// ---- Period files ----

// The day held by a proxy TemplateTable.
StoredDay StoredDayOf(TemplateTable* summary);

// Writes the day of `summary` as a period file into `sink`: after the 512-byte header the
// client-address and authenticated-user sections, the tables, the session summary table and
// the 3404-byte block. Inconsistent user-on-site lists are shown (caption "Error") and fail the
// write, as a failed sink does; the sink then holds a partial file. 1 / 0.
[[nodiscard]] BOOL WriteTemplateTable(TemplateTable* summary, PeriodSink* sink);

// Rebuilds a stored day into `out` (its tables, session summary table and user-on-site records,
// every list pointing to records in memory). A file with fewer tables gets the missing ones
// empty. 0 for a damaged file (what is wrong into `*why` when given), with nothing left in `out`.
[[nodiscard]] BOOL RelocateTemplateTable(const uint8_t* data, size_t size, TemplateTable* out,
                                         const char** why = nullptr);

// Frees every table of the day (rows, their names, lists and user-on-site records), the table
// array and the session summary table; the pointers are cleared.
void FreePeriodTableItems(TemplateTable* summary);

// ---- Sessions of the update and report passes ----

// What the passes keep of their report session.
struct RealtimeSession {
  std::string applicationFolder;
  std::string languageName;
  std::string datfilesFolder;
  AnalysisContext* context = nullptr;
};

// The session's application folder (the engine's), report language "ENGLISH" and data-files folder.
void InitRealtimeSession(RealtimeSession* session);
// Frees the session's context (its words, set-up lists and organisation file, with
// `deleteTemplate` its working template) and clears the pointer.
void DiscardAnalysisContext(RealtimeSession* session, BOOL deleteTemplate);
// Frees the stored-period tables of the session's context, then as DiscardAnalysisContext.
void FreeRealtimeAnalysisContext(RealtimeSession* session, BOOL deleteTemplate);

// ---- A report of stored days ----

// The module settings' BigTableCutoff ([Defaults]), 10000 when missing.
DWORD GetBigTableCutoff(const AnalysisContext* context);

// The report's intervals for the range `start`..`end`: hourly up to one day (start down to its
// hour, end up to the last second of its hour; scale 8), daily up to 7 days (scale 9) and up to
// 14 days (scale 10) (start down to its day, end up to the last second of its day), else the
// report set-up's scale search. The context's range becomes the moved one.
void ChooseReportInterval(AnalysisContext* context, DWORD start, DWORD end);
// Renames the rows named by report words (visitor origin legends, weekdays, return codes,
// suffixes, cache statuses) from the words of `oldWords` to those of the context's vocabulary,
// writes the generated-on text anew and replaces the month names of the busiest and quietest day
// labels. 1; 0 when memory for a new name was lacking (the tables after it keep their names).
BOOL TranslateTableNames(AnalysisContext* context, const ReportVocabulary& oldWords);
// After every day is merged: each report table needed and shown, then hidden when it has no
// rows, TopCompanies past the cutoff, TopReferers, TopBrowsers and TopPlatforms with one row.
void SetReportTableFlags(AnalysisContext* context);

// Each live, named row of the stored table found or added by name in the report table, its
// counters added through the day's interval mapping; 1, or 0 when memory ran out.
BOOL MergeNameTableRows(const trendmerge::MergePlace<AnalysisContext>& at, SummaryTable* report,
                        const SummaryTable* stored);
// The stored user rows' user-on-site records (kind TopUsers or TopAuthUsers) added into the
// report's records of the same pairs (made when missing): hits, visits, time on site and bytes,
// the earlier first time and the later last time. A user or site the report lacks is shown
// (caption "Error") and ends the merge of that kind.
void MergeUserOnSiteRecords(SummaryTable* reportUsers, SummaryTable* reportSites, const SummaryTable* storedUsers,
                            const SummaryTable* storedSites, int kind);
// Adds the stored day (its visits closed first) into the report analysis: the day records, its
// hourly counters from `startHour` on the first day into the report's intervals, the error
// counters of the error tables needed, every table by name (TopCompanies given up past the
// cutoff) and the user-on-site records. The continue callback hears the percent after each
// table, between `percentFrom` and `percentTo`; false when it answers stop or memory ran out.
bool MergeAnalysis(AnalysisContext* report, AnalysisContext* day, DWORD dayIndex, int percentFrom, int percentTo,
                   bool firstDay, bool lastDay, DWORD startHour, DWORD dayStart);

}  // namespace relay

// The database folder of a proxy profile: the data-files folder, the profile's name and ".dat";
// with `filePath`, that folder's folder of period kind `periodKind` (0 "daily", 1 "weekly",
// 2 "monthly", 3 "quartrly", 4 "yearly"; empty for other kinds). Each holds MAX_PATH bytes.
extern "C" QV_EXPORT void ConstructSpindrelPath(const relay::ProxyProfile* profile, LPSTR folder, LPSTR filePath,
                                                int periodKind);
