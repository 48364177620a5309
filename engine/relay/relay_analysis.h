// Counting one proxy request into the proxy analysis (AnalyzeHit) with its own per-request
// operations, the visits' closing totals, the look-ups it makes, and the end of the analysis.
#pragma once

#include <cstddef>

#include "hitcore/analysis_setup.h"  // OrganizationRecord
#include "hitcore/hit_analysis.h"    // HitSessionView
#include "relay_context.h"

namespace relay {

// What the lead of an analysis split over workers (which keeps the visitors and the sites)
// finds of a record for the others, which are `given` it: whether it starts a visit, and the site
// row its users are counted with (null when they are not counted).
struct RecordVisit {
  DWORD isNew = 0;
  bool given = false;
  // The lead's: whether sites and users are counted (any of their tables asked for); its context
  // knows only its own tables.
  bool sitesAsked = false;
  NameTableItem* site = nullptr;
  DWORD siteHash = 0;
  DWORD siteSlot = 0;  // the site row's slot in the lead's table
  // The lead's visitor row slot. The owner of the file tables is given the item that holds that
  // visit's file lists and last document (its own, kept by slot) in `visitPages`.
  DWORD visitorSlot = 0;
  NameTableItem* visitPages = nullptr;
};

// Where the visits the visitor table closes on this thread are also told (the lead of a split
// analysis hands them on to the owner of the file tables); null: nowhere.
struct VisitCloseSink {
  void (*closed)(void* owner, DWORD slot);
  void* owner;
};
void SetVisitCloseSink(const VisitCloseSink* sink);

// Counts one parsed, resolved and filtered record: 1 when counted, 0 when memory ran out in a
// table insertion or the search-engine list could not be loaded (counts made stay). The record's
// client address is replaced by its intranet description when one matches. With a `visit`
// given, the visitor, the day and request totals and the visitor's tables are left to the lead.
int AnalyzeHit(const HitSessionView& session, AnalysisContext* context, ProxyHitRecord& record,
               RecordVisit* visit = nullptr);

// The interval of engine time `t` in the context's layout.
DWORD AnalysisIntervalOf(const AnalysisContext* context, DWORD t);
// The day totals (shared rules): the day of `t` becomes the current one; 0 closes every day.
void UpdateSummaryByDay(AnalysisContext* context, DWORD t);

// The record's traffic on its site for a TopUsers row (kind 29) or TopAuthUsers row (kind 27):
// its user-on-site record counted, or made. Always 1; a record that cannot be made leaves the
// pair uncounted. New records come from `blocks` when given, found through their pair look-up
// by `hashes` (the rows' name hashes) when given.
int CountUserOnSite(NameTableItem* userRow, NameTableItem* siteRow, DWORD interval, const ProxyHitRecord& record,
                    int kind, RecordBlocks* blocks = nullptr, const PairNameHashes* hashes = nullptr);
// A name of a user-on-site record: the row's own text `rowName` when `text` spells it the same
// way, else a copy of at most 259 characters (with `owned` set in `*ownedNames`). Null when memory
// runs out.
const char* RecordName(const char* rowName, const char* text, uint8_t owned, uint8_t* ownedNames);
// The time-on-site bookkeeping of a user row after `current` was counted.
void TrackUserSiteTime(NameTableItem* userRow, const ProxyHitRecord& record, UserOnSiteRecord* current,
                       DWORD interval);
// Every record of the user's site list starts a new visit (a time on site of 0 becomes 1).
void ResetUserVisits(NameTableItem* userRow);

// Cache results and errors; 1, or 0 when memory ran out.
int CountSummaryProxyStatus(const ProxyHitRecord& record, AnalysisContext* context, DWORD interval);
int CountDetailedProxyStatus(const ProxyHitRecord& record, AnalysisContext* context, DWORD interval);
int CountProxyError(const ProxyHitRecord& record, AnalysisContext* context, DWORD interval, DWORD newVisit);

// The first intranet entry whose pattern matches `text` writes its description into `text` (a
// buffer of `size` bytes) and its city, state and country into `out`: 1; else 0.
int MatchIntranetList(const AnalysisContext* context, char* text, size_t size, OrganizationRecord* out);
// Organisation details of a domain: the intranet list, then the organisation file.
BOOL LookupOrganization(const AnalysisContext* context, const char* domain, OrganizationRecord* record);

// Gives the visitor's previous document the seconds up to `time` (the later of the two) and
// makes the document row its last one: 1 when a previous document time existed.
int CountLastPageTime(NameTableItem* visitor, SummaryTable* tables, DWORD documentSlot, DWORD time);
// A closing visit adds its time on documents to the session totals.
void FinishVisitorSession(AnalysisContext* context, DWORD slot);
// The same for the visit whose documents `visitor` holds.
void FinishVisit(AnalysisContext* context, const NameTableItem* visitor);
void FinishVisitorSessions(AnalysisContext* context);

// Search engines and query words of the requested URL: engines in table 31, words in table 30.
// 1, or 0 when keywords.ini could not be loaded (memory).
int AnalyzeSearchKeywords(const HitSessionView& session, AnalysisContext* context, const ProxyHitRecord& record,
                          DWORD interval, DWORD newVisit);
// The engine's row in table 31: a hit, and a user on a new visit; 1 / 0 (memory).
int CountSearchEngine(const char* engine, AnalysisContext* context, DWORD interval, DWORD newVisit);

// Puts the tables in report order (row numbers of TopDocuments, then sorts by hits); `fold`
// folds the organisations' cached rows into their top twins first.
void FinishReportTables(AnalysisContext* context, BOOL fold);
// The same for the tables of `tables` alone (bit n: table n).
void FinishReportTables(AnalysisContext* context, BOOL fold, uint64_t tables);
// The tables of `tables` (bit n: table n) have counted their last record: a report's drop their
// name look-ups.
void EndCounting(AnalysisContext* context, uint64_t tables);
// Sorts rows 1.. of a caching table (0 by hits, 1 by users; other orders leave it), after folding
// with `fold`.
void SortBigTable(SummaryTable* table, int order, BOOL fold);
// Closes the last day and every open visit and puts the tables in report order. False when
// memory ran out making the users' site lists (the report would lack them).
[[nodiscard]] bool FinishAnalysis(AnalysisContext* context);

// Release: the set-up lists and the organisation file (and with `deleteTemplate` the working
// template); then everything, the context included.
void FreeAnalysisTables(AnalysisContext* context, BOOL deleteTemplate);
void DestroyAnalysisContext(AnalysisContext* context, BOOL deleteTemplate = 1);

}  // namespace relay

namespace relay {

// What the set-up takes from its report session.
struct SetupInputs {
  const char* programFolder = "";   // organisation files, QVINTRA.TXT, keywords.ini
  const char* moduleFolder = "";    // REPORT.INI, Template/<language>.RPL
  const char* languageName = "";    // report language
  const char* profilePath = "";     // the session's proxy profile file
  DWORD rangeStart = 0;             // report range, engine time
  DWORD rangeEnd = 0;
  IntervalLayout layout = IntervalLayout::ByRange;
  const char* reportFilePath = "";  // the report file the writer writes
  // The report writer's folders and working template (image path, working template path) set
  // up in the context; null: no working template, so only the statistics sections are needed.
  void (*prepareReportFolders)(AnalysisContext* context, void* user) = nullptr;
  void* user = nullptr;
};

// Frees the context's vocabulary and clears the pointer.
void ReleaseReportVocabulary(AnalysisContext* context);

// Makes `*out` a new context filled from the settings, the profile, the organisation file and the
// intranet list; with `withTables` its 34 tables and session summary table. 1, or 0 with
// nothing left (`*out` null).
BOOL SetupAnalysis(const SetupInputs& inputs, BOOL withTables, AnalysisContext** out);
// A second context with the set-up of `source` (its own words, lists, layout, limits and
// description; its own organisation file; the working template scanned for its tables).
BOOL CopyAnalysisSetup(const SetupInputs& inputs, const AnalysisContext* source, BOOL withTables, AnalysisContext** out);
// Destroys the context (its working template deleted) and clears the pointer; 1.
BOOL FreeAnalysisContext(AnalysisContext** context);
// Every report-table entry reset, then each table the template's markers name needed, with the
// largest "[N]" as rows; the statistics sections stay needed.
void ScanTemplateForTables(AnalysisContext* context, const char* templatePath);

}  // namespace relay
