// Counting one parsed request into the analysis of a summary report, closing days and visits,
// and finishing the analysis for the report writer.
//
// Every record that passes the profile's filters in a summary session goes to AnalyzeHit: it
// updates the interval counters and day totals, finds the record's visit (by cookie, else by
// client host; a visit ends after CachedTime seconds without a successful hit) and fills every
// report table the working template asks for. A record costs no heap allocation unless a name
// enters a table (or a visit its page lists) for the first time.
#pragma once

#include <cstddef>
#include <string_view>

#include "hitcore/analysis.h"
#include "hitcore/hit_record.h"
#include "qvwin/types.h"

struct FilterStruct;

// What the per-hit analysis reads of its report session; cheap to build for every record.
struct HitSessionView {
  const FilterStruct* filters = nullptr;  // the profile's chain (referrer filters of a new visit)
  DWORD overrideMultiHome = 0;            // pages are named under the site root whatever the server
  const char* programFolder = "";         // where keywords.ini is read on first use
};

// ---- Per-hit analysis ----

// Counts one record: 1 when it was counted or ignored by the rules (a banned visit, a
// referrer-log or agent-log record that does not fit, an unknown method), 0 when a table
// operation ran out of memory or keywords.ini could not be loaded (counts made stay).
// The context must come from SetupAnalysis / CopyAnalysisSetup (vocabulary and tables).
int AnalyzeHit(AnalysisContext* context, const HitRecord& record, const HitSessionView& session);
// A successful record's visit as the context that keeps the visitor table found it. A split
// analysis finds it once and hands it to the workers that count other tables, so that they
// need no visitor table of their own.
struct SharedVisit {
  bool given = false;   // true: take the outcome below instead of finding the visit
  bool banned = false;  // the visit is banned: the record is counted no further
  bool found = false;   // written with visitorSlot: the record reached the visitor table
  DWORD isNew = 0;      // 1 when the record starts a visit
  DWORD visitorSlot = 0;
  // Given: an item holding the visit's lists and page state as far as this context counts
  // them (null: tables that need them are not counted by this context).
  NameTableItem* details = nullptr;
};
// AnalyzeHit with the visit given in *visit (visit->given), or found and written there. A
// context given its visits counts the tables that read the visit's lists, last page or path
// with visit->details.
int AnalyzeHit(AnalysisContext* context, const HitRecord& record, const HitSessionView& session, SharedVisit* visit);
// The interval of engine time `t`: the month slot in the monthly layouts (counted from January
// of the report start's year; earlier times 0, later ones the last slot), else IntervalOf.
DWORD AnalysisIntervalOf(const AnalysisContext* context, DWORD t);
// Marks the referrer tables (TopReferers, TopReferingSites) as needed in the context's list.
void EnableReferrerLogTables(AnalysisContext* context);
// Marks the agent tables (TopBrowsers, TopPlatforms, TopSpiders, TopNetscape, TopExplorer) as needed in
// the context's list.
void EnableAgentLogTables(AnalysisContext* context);
// Gives the visit's previous page the seconds up to `time` (the later of the two) and makes
// (`formFlag`, `pageSlot`, `time`) its last page: 1 when a previous page got time.
int UpdateTimeOnPage(AnalysisContext* context, DWORD formFlag, DWORD visitorSlot, DWORD pageSlot, DWORD time);
// UpdateTimeOnPage of the visit's item itself (null: nothing to do).
int UpdateVisitTimeOnPage(AnalysisContext* context, DWORD formFlag, NameTableItem* visitor, DWORD pageSlot, DWORD time);

// ---- Agents (the upper-cased agent is its first 99 characters) ----

// What a record's agent counts as.
struct AgentClass {
  size_t agentLength = 0;          // of the agent cut at its first double blank ("-": none)
  const char* browser = nullptr;   // a fixed name, or null: the agent itself (first 99 characters)
  bool others = false;             // an empty agent: browser and platform are the "Others" text
  const char* platform = nullptr;  // null: "Others"
  size_t spiderLength = 0;         // a spider named by the agent's first characters; 0: no spider
  int versionTable = -1;           // TableExplorer or TableNetscape when a version is counted
  char version[128] = {};          // the browser with its version ("Explorer 4.x")
  size_t browserLength = 0;        // of the fixed browser name
  size_t platformLength = 0;
  size_t versionLength = 0;
  // The table rows (slot + 1; 0: none) this class was counted in last: tried, by name, before
  // the tables' look-ups.
  enum { kBrowserRow, kVersionRow, kPlatformRow, kSpiderRow, kRows };
  mutable DWORD rows[kRows] = {};
  // A run of records of this agent in one interval: once the class was counted in its rows
  // through the tables in `heldInterval` (`holds`), the run's later hits and users are held
  // here and added to those rows by FlushHeldAgentCounts.
  mutable bool holds = false;
  mutable DWORD heldInterval = 0;
  mutable DWORD heldHits = 0;
  mutable DWORD heldUsers = 0;
};
// The class of a record's agent text, cut at its first double blank ("-" is no agent); the
// agents the analysis saw last are remembered (context->agentMemo, made at its first agent), so
// a repeated agent costs one hash and one comparison. The result stays valid until the next
// call for the context; null when memory runs out.
const AgentClass* ClassifyAgent(AnalysisContext* context, std::string_view agent);
// Frees an analysis's agent memo (null: nothing).
void FreeAgentMemo(AgentMemo* memo);
// Adds `hits` hits and `users` users in `interval` to row `row` (slot + 1; 0: none) of table n,
// which was counted in that interval through the table, so that nothing is allocated.
// The row, or null when there is none.
NameTableItem* AddHeldRowCounts(AnalysisContext* context, int n, DWORD row, DWORD interval, DWORD hits, DWORD users);
// Adds the counts the class holds to its rows (it allocates nothing) and stops its holding.
void FlushHeldAgentCounts(AnalysisContext* context, const AgentClass& agentClass);
// FlushHeldAgentCounts of every class in the context's agent memo.
void FlushAgentMemo(AnalysisContext* context);
// Frees an analysis's page-name memo (null: nothing).
void FreePageMemo(PageMemo* memo);
// The hour, weekday and bandwidth rows are counted through their tables the first time a row is
// counted in an interval, which makes the row and its room for the interval; later counts are
// held beside the tables. This adds the held counts to the rows (it allocates nothing): every
// reader of those tables (the report, a stored day, a split analysis's move) calls it first.
void FlushHeldCounts(AnalysisContext* context);
// Frees an analysis's held counts, which are lost (null: nothing).
void FreeHeldCounts(HeldCounts* held);

// The spider name of an agent that holds a spider word: the agent (first 99 characters) cut
// at its first "/" unless it begins with "Mozilla"; empty when it is no spider.
std::string_view SpiderNameOf(std::string_view agent, std::string_view upperAgent);
// The browser of an upper-cased agent: a fixed name, or null for "the agent itself"; an empty
// agent gives `othersText`.
const char* BrowserNameOf(std::string_view upperAgent, const char* othersText);
// The platform of an upper-cased agent, or null when no row of the platform table fits.
const char* PlatformNameOf(std::string_view upperAgent);
// "Explorer 4.x" style names for Internet Explorer, "<name> 3.x" for others (the agent's
// characters from its first "/" through the next "."); the name alone when the agent has no
// version. Writes at most capacity - 1 characters and a NUL; returns the length.
size_t AppendBrowserVersion(std::string_view agent, const char* name, char* out, size_t capacity);

// ---- Days and visits ----

// Keeps the day totals: makes the (UTC) day of `t` the current one, whose hits and users the
// record then counts, whatever the order of the records; a day is labelled (ReportActivityTimeFmt)
// after its first record read. `t` 0 closes every day in day order (busiest and quietest by hits
// and by users, weekday and weekend sums).
void UpdateSummaryByDay(AnalysisContext* context, DWORD t);
// Closes the visit in `slot` of the VisitorTable: its duration, exit page, path and single-page
// count. Skips "Others", freed slots and visits without a page.
void FinishVisitorSession(AnalysisContext* context, DWORD slot);
// The closing counts of a visit open until now (its last page set): its duration, exit page,
// path and single-page count. A split analysis's page worker closes the visits it follows.
void CloseVisitPages(AnalysisContext* context, const NameTableItem* visitor);
// FinishVisitorSession for every slot of the VisitorTable.
void FinishVisitorSessions(AnalysisContext* context);
// The visit's last page counted in `table` (exit pages) at the interval of its time.
void CountExitPage(AnalysisContext* context, SummaryTable* table, DWORD visitorSlot);
// The visit's path ("%08x" per step) counted in `table`; gives the paths table up (not needed,
// empty) once it holds more names than GetBigTableCutoff(context).
void CountVisitPath(AnalysisContext* context, SummaryTable* table, DWORD visitorSlot);
// The last page of the visit's list (0 documents, 1 forms) counted in `table`.
void CountSinglePageVisit(AnalysisContext* context, SummaryTable* table, int list, DWORD visitorSlot);
// [Defaults] BigTableCutoff of the module settings file (default 10000), read once per analysis.
DWORD GetBigTableCutoff(AnalysisContext* context);

// ---- Finishing ----

// Closes the last day and every open visit and puts the tables in report order.
void CloseAnalysis(AnalysisContext* context);
// CloseAnalysis on the context (`*locked`, or locked here), unlocks and clears `*locked`, drops
// the row-order pointers and returns the handle; null when there is no analysis. No record may
// be counted afterwards.
HGLOBAL FinishAnalysis(HGLOBAL handle, AnalysisContext** locked);
