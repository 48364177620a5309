// The steps the real-time update, the merge of stored days and the real-time report share: the
// update state (the engine's and one pass's), the per-day update, the merge of one stored day
// into a report analysis, the monthly layouts and the report preparation.
#pragma once

#include <cstdint>
#include <string>

#include "hitcore/analysis.h"
#include "hitcore/client.h"
#include "hitcore/profile.h"
#include "hitcore/realtime.h"
#include "hitcore/session.h"
#include "hitcore/trenddb.h"
#include "qvwin/types.h"
#include "trend_files.h"

// ---- Update state ----

// What the engine's callers see of the updates: one per engine, as the stop call names none.
struct RealtimeRuntime {
  int running = 0;                           // updates running (nested calls count each)
  bool abort = false;                        // a stop was asked
  RealtimeAbortDoneProc done = nullptr;      // called once when the running update ends
};
RealtimeRuntime& Realtime();
// Forgets the update state (engine reset, tests).
void ResetRealtimeRuntime();

// The progress of one update pass (one step of the real-time loop, or the update pass of a
// report's preparation), made by the pass and handed to each day's work.
struct RealtimeUpdate {
  DWORD progressMax = 0;       // highest percent reported: the bar never moves back
  DWORD linesSinceStatus = 0;  // records since the last status text
  DWORD lineCount = 0;         // records of the pass
  char dayLabel[64] = {};      // label of the day started last
};

// Outcome of one day's work.
enum DayDetail : int {
  kDayNothingAdded = 1,
  kDayAdded = 2,
  kDayUnreadable = 3,   // the log or the stored day could not be read
  kDayStopped = 4,      // stopped, or the day's ODBC rows could not be written
  kDayPassedEnd = 5,    // the day is complete and the log goes on past its end
  kDayWriteFailed = 6,  // the period file could not be written (the day stays as it was)
  kDayWritten = 7,
  kDayLogChanged = 12,  // a log changed while it was read (noted with its path); nothing stored
};

// How one day's work reports its progress.
struct DayRun {
  RealtimeUpdate* update = nullptr;  // the pass this day belongs to (not null)
  void* clientValue = nullptr;      // first argument of the progress calls
  DWORD daysInRun = 1;              // days of the running pass, for the percent
  DWORD dayIndex = 0;               // this day's place in the pass
  UpdateStatusProc status = nullptr;  // receives text 5673 every 300 records; may be null
};

// The progress callback registered for an update, the other client callbacks cleared; the plain
// idle callback is put back at the end.
class RealtimeCallbackScope {
 public:
  explicit RealtimeCallbackScope(RealtimeProgressProc progress);
  ~RealtimeCallbackScope();
  RealtimeCallbackScope(const RealtimeCallbackScope&) = delete;
  RealtimeCallbackScope& operator=(const RealtimeCallbackScope&) = delete;
};

// The running update, counted from its start to its end; its end closes what is still open and
// runs the routine of a pending abort.
class RealtimeUpdateScope {
 public:
  explicit RealtimeUpdateScope(RealtimeProgressProc progress);
  ~RealtimeUpdateScope();
  RealtimeUpdateScope(const RealtimeUpdateScope&) = delete;
  RealtimeUpdateScope& operator=(const RealtimeUpdateScope&) = delete;

 private:
  RealtimeCallbackScope callbacks_;
};

// ---- An engine's side of the update ----

// What the update does with the engine's profile record and its day analysis. The session is
// the trunk's report session the engine's record hand-over knows (its analysis counts what the
// host-name ring hands on).
struct TrendDayOps {
  // Puts the profile's log date order in force for the reading.
  void (*forceLogFormat)(void* profile);
  // Drops a data-source connection the profile kept from its last trend connection.
  void (*releaseConnection)(void* profile);
  // A session for the profile's day work (folders, names, profile); null when memory runs out.
  ReportSession* (*newDay)(void* profile);
  void (*freeDay)(ReportSession* session);
  // The stored day loaded into the session's new analysis, with the day's hourly layout; false
  // when it is damaged or the set-up failed (*stopped: a stop cancelled the read).
  bool (*loadDay)(ReportSession* session, void* profile, const MasterTableEntry& entry, RealtimeDatabase* db,
                  bool* stopped);
  // The record the day's reading fills (of the engine's record size).
  HitRecord* (*record)(ReportSession* session);
  // The analysis' visit time-out: how far a line may stand out of time order.
  DWORD (*visitTimeout)(ReportSession* session);
  // Stores the session's day (WritePeriodFile).
  WORD (*writeDay)(MasterTableEntry* entry, RealtimeDatabase* db, ReportSession* session);
};

// A profile whose database the update brings up to date.
struct TrendUpdateTarget {
  void* profile = nullptr;         // the engine's record
  TrendProfile database;           // where its days are kept
  std::string profileFileName;     // its profile file's name in the set folder
  bool realtime = false;           // real-time analysis on
  uint16_t* logSourceKind = nullptr;  // the profile's log source kind (the log layer notes archives)
  DWORD* firstRecordTime = nullptr;   // the profile's log times
  DWORD* lastRecordTime = nullptr;
  // Web-log form: the log's times are read into the profile and a log without times is lost.
  // Otherwise the recorded times stand and a profile without them has lost its log.
  bool storesLogTimes = false;
  DWORD* spindrelFirstDate = nullptr;  // widened by each stored day; null: not kept
  DWORD* spindrelLastDate = nullptr;
  const TrendDayOps* ops = nullptr;
};

// Brings the profile's current day up to date: 1 done (a day stored, nothing to add, or the log
// lost), 0 failed or nothing done. A data source statement a stop cancelled, wherever it was,
// ends the pass as stopped. *upToDate when no more remains for now.
int UpdateRealtimeDatabase(const std::string& logPath, const TrendUpdateTarget& target, void* client,
                           uint64_t* bytes, bool* upToDate);
// AddLogsToRealtimeDatabase (below) for an engine's profile.
[[nodiscard]] int AddLogsToRealtimeDatabase(const TrendUpdateTarget& target, const char* logPath,
                                            MasterTableEntry* entry, RealtimeDatabase* db, const DayRun& run,
                                            uint64_t* bytes, int* detail, bool* written);
void WidenDatabaseDateRange(const TrendUpdateTarget& target, const MasterTableEntry& entry);
// Shows why the database was refused, once while the same refusal repeats (the summary error
// text holds it on every call).
void ShowRealtimeRefusal();

// The log path a profile's log location names: a leading "file:///" dropped, relative parts and
// date macros resolved against the set folder.
std::string RealtimeLogPath(const char* location);
// Whether the progress callback, asked through the engine's dispatcher, wants to go on; a stop
// answer raises the abort flag.
bool RealtimeGoOn(void* clientValue, const char* text, LONG records, int percent, LONG rate);

// Adds the day's records of the log that were not stored yet (those behind each file's first
// record later than the entry's CurrentTime; the log's final second held back; a day the log has
// passed by less than the visit time-out stays open at its end) into the stored day and writes it. 1 with *detail 1, 5
// or 7 (the entry's new CurrentTime in *entry, to be committed by the caller; *written set when
// a period write awaits that commit) and the log bytes read; 0 with *detail 3, 4 or 6 and the
// entry unchanged.
[[nodiscard]] int AddLogsToRealtimeDatabase(CorvexEntry* profile, const char* logPath, MasterTableEntry* entry,
                              RealtimeDatabase* db, const DayRun& run, uint64_t* bytes, int* detail, bool* written);
// Widens the profile's database date range with the entry's stored span (CurrentTime set).
void WidenDatabaseDateRange(CorvexEntry* profile, const MasterTableEntry& entry);
// The session's folders, name and profile for reading or reporting stored days.
void PrepareTrendSession(ReportSession* session, CorvexEntry* profile, const char* profilePath);

// ---- Merging stored days ----

// The report's interval length rounded up to whole hours (stored back): the hours per interval.
DWORD RoundIntervalToHours(AnalysisContext* report);
// The report slot of hour offset `hourOffset` of day `dayIndex` (start hour `startHour` of the
// first day; `dayStart` for the monthly layouts).
DWORD MapMergeInterval(const AnalysisContext* report, DWORD hoursPerInterval, DWORD dayIndex, DWORD hourOffset,
                       DWORD startHour, DWORD dayStart);
// Busiest and quietest days, day counts and weekday and weekend sums of one stored day.
void MergeSummaryByDay(TemplateTable* report, const TemplateTable& day);
// Closes the day's open visits (time on site, exit pages, paths, single pages).
void CloseAllSessions(AnalysisContext* day);
// Rewrites the steps of the day's path names from the day's document and form slots to the
// report's.
void RemapPathTable(AnalysisContext* report, AnalysisContext* day, SummaryTable* dayPaths);
// Adds one stored day into the report analysis: counters by slot, totals, every table by name
// (the big tables limited by BigTableCutoff). False when the callback asked to stop or memory
// ran out (the report then holds what was merged so far).
bool MergeAnalysis(AnalysisContext* report, AnalysisContext* day, DWORD dayIndex, int percentFrom, int percentTo,
                   bool firstDay, bool lastDay, DWORD startHour, DWORD dayStart);

// ---- Monthly layouts and report ranges ----

// The layout the last range computation chose for the next report.
IntervalLayout RealtimeMonthlyLayout();
// Switches the monthly layout (rebuilding the month-start table from `start`'s year).
void SetRealtimeMonthlyLayout(IntervalLayout layout, DWORD start);
// The calendar-month slot of t in the month-start table: 0 before it, 11 (23) at or after its end.
DWORD GetMonthInterval(DWORD t);
DWORD GetTwoYearMonthInterval(DWORD t);
// The report vocabulary's short month name of slot modulo 12 into `out`.
void GetIntervalMonthName(DWORD slot, const AnalysisContext* context, char* out, size_t size);
// The interval layout of the report range held in the context (ModeFlag 1).
void ChooseReportIntervals(AnalysisContext* context);
// Shows every table of the report-table list, then hides the empty ones, the big ones beyond
// BigTableCutoff and the single-row referrer, browser, platform and referring-site tables.
void FlagReportTables(AnalysisContext* context);

// Preparation codes.
enum : WORD {
  kPrepareReady = 0,
  kPrepareNoDatabase = 2,  // the database cannot be opened or its days not read
  kPrepareNoTrend = 4,     // the profile keeps no database
  kPrepareDayUnreadable = 5,
  kPrepareNotStored = 6,   // a day could not be stored (refusal NotStored); REALTIME_REPORT_NOT_STORED
  kPrepareStopped = 7,
  kPrepareNoData = 22,
  kPrepareLogChanged = 24,  // a log changed while a day was brought up to date (summary error set)
};
// An engine's side of a report of stored days: its report analysis and the day analysis each
// stored day is loaded into, both held in `report` (the engine's own state).
struct TrendReportOps {
  // The report analysis over [start, end] with its intervals chosen, and a day analysis of its
  // set-up; false when either cannot be set up.
  bool (*setUp)(void* report, DWORD start, DWORD end);
  // The report's start as its intervals moved it.
  DWORD (*reportStart)(void* report);
  // The entry's stored day into the day analysis: kPrepareReady, kPrepareDayUnreadable, or
  // kPrepareStopped when a stop cancelled the read.
  WORD (*loadDay)(void* report, RealtimeDatabase* db, const MasterTableEntry& entry);
  // The loaded day merged into the report (MergeAnalysis' arguments); false when stopped or out
  // of memory.
  bool (*mergeDay)(void* report, DWORD dayIndex, int percentFrom, int percentTo, bool firstDay, bool lastDay,
                   DWORD startHour, DWORD dayStart);
  // The report's table flags once every day is merged.
  void (*flagTables)(void* report);
  // Drops the report analysis (after a failure, or when no day had records).
  void (*dropReport)(void* report);
  // Frees the day analysis (at every end).
  void (*dropDay)(void* report);
};
// One report of stored days.
struct TrendReportPass {
  const TrendUpdateTarget* target = nullptr;  // the profile, its database and its day operations
  const TrendReportOps* ops = nullptr;
  void* report = nullptr;                     // handed to every call of `ops`
  DWORD start = 0;                            // the range asked for
  DWORD end = 0;
  std::string logPath;                        // the log the days are brought up to date from
  UpdateStatusProc status = nullptr;
  bool updateOnly = false;
};
// Brings the days of [start, end] up to date from the log, then (unless `updateOnly`) sets up
// the engine's report and merges the range's stored days into it: kPrepareReady, or another
// preparation code. Every path closes the database and leaves the engine's forced date order as
// it found it; on failure (or with no day of records) the report analysis is dropped.
WORD PrepareTrendReport(const TrendReportPass& pass);

// The web-log engine's profile as the update sees it.
TrendUpdateTarget WebTrendTarget(CorvexEntry* profile);

// What a real-time report is prepared from.
struct RealtimeReportRequest {
  CorvexEntry* profile = nullptr;
  const char* profilePath = "";
  DWORD start = 0;  // the range asked for
  DWORD end = 0;
  const char* reportPath = nullptr;
  const char* styleName = nullptr;
  ReportSession* session = nullptr;
  const char* logLocation = nullptr;
  UpdateStatusProc status = nullptr;
  bool updateOnly = false;
};
// Brings the days of [start, end] up to date from the log, then (unless `updateOnly`) merges
// them into the session's new analysis (AnalysisHandle and the locked Analysis). Every path
// closes the database and leaves the engine's forced date order as it found it; on failure no
// analysis is left in the session.
WORD PrepareRealtimeReport(const RealtimeReportRequest& request);
