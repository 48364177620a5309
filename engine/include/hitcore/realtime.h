// Real-time analysis over a profile's trend database: the step-by-step update of the stored days
// from the growing log, its abort, the report drawn from the stored days of a range, and the
// ranges of the report dialogs' range codes.
#pragma once

#include "hitcore/client.h"
#include "hitcore/profile.h"
#include "qvwin/types.h"

// Results of CVX_UpdateRealtime.
#define REALTIME_UPDATE_MORE 1      // more remains: call again
#define REALTIME_UPDATE_STOPPED 4   // stopped by the callback or an abort
#define REALTIME_UPDATE_DONE 6      // up to date, or the profile keeps no real-time database
// A day could not be stored (a full disk, a refused row): the message naming the database and the
// reason has been shown (once while the same failure repeats) and is the summary error text.
#define REALTIME_UPDATE_FAILED 3

// Results of CVX_DoRealtime (without the update-only flag).
#define REALTIME_REPORT_DONE 0
#define REALTIME_REPORT_FAILED 1
#define REALTIME_REPORT_CANCELLED 7
// The trend database was refused; its own message (naming the file and the day, or the copy
// that holds it) has been shown through the registered error display.
#define REALTIME_REPORT_DAMAGED 2  // a master or period file is damaged
#define REALTIME_REPORT_IN_USE 3   // another copy of the program holds the database
// A day of the range could not be stored in the trend database (a full disk, a refused row): its
// message, naming the database and the reason, has been shown and is the summary error text. Also
// the answer of an update-only call that failed so.
#define REALTIME_REPORT_NOT_STORED 6

// Called once when the update running at the time of CVX_AbortRealtimeAnalysis has ended.
typedef void (*RealtimeAbortDoneProc)(void);

extern "C" {

// One step for one profile: stores at most one day of new log records (the records of the log's
// last second held back) and answers 1, 4 or 6. `clientValue` is handed back as the first
// argument of every progress call; `progress` answering 7 stops the step.
[[nodiscard]] QV_EXPORT int CVX_UpdateRealtime(void* clientValue, CorvexEntry* profile, RealtimeProgressProc progress);
// Updates every profile of the array in rounds until each is up to date or a stop is asked; the
// client value of a progress call is the profile's index. Always 0.
QV_EXPORT int OLD_UpdateRealtime(int count, CorvexEntry** profiles, RealtimeProgressProc progress);
// Asks the running update to stop; `done` (may be null) is kept and called once when it has
// ended. The number of updates running; 0 means nothing runs and `done` is not kept.
QV_EXPORT int CVX_AbortRealtimeAnalysis(RealtimeAbortDoneProc done);
// Deletes the profile's trend database when it keeps one.
QV_EXPORT void CVX_DeleteRealtimeDatabase(CorvexEntry* profile);

// The range of range code `code` (2-48) into *start and *end (inclusive engine times). On entry
// they hold the log's first and last times, the base of codes 42-48 and 25-41; codes up to 24
// count from now. Codes 21, 23, 39, 41, 48 switch the next real-time report to one year by
// calendar month, 24 to two years; any other code switches that off.
QV_EXPORT void CVX_CalculateRealtimeReportRange(int code, DWORD* start, DWORD* end);

// A report from the profile's trend database for [rangeStart, rangeEnd]: the days of the range
// are brought up to date from the log, merged and written to `reportPath` (a MAX_PATH buffer,
// normalised in place) like a summary report. `outputKind` 3 makes the report path the report
// file name; `beforeOutput` (may be null) is called once before writing; a non-empty
// `languageName` is the report's language. 0 done (also for a profile without a database),
// 1 failed (no data, the database could not be opened or the report not written), 2 damaged,
// 3 in use and 6 a day not stored (see above), 7 cancelled;
// with `updateOnly` set only the update runs and its preparation code is returned (6 too).
[[nodiscard]] QV_EXPORT WORD CVX_DoRealtime(CorvexEntry* profile, LPSTR reportPath, LPCSTR styleName,
                              SummaryPeekMessageProc continueProc, UpdateStatusProc status, WORD outputKind,
                              DWORD rangeStart, DWORD rangeEnd, CreatingOutputProc beforeOutput, LPCSTR languageName,
                              HGLOBAL templateSections, WORD templateSectionCount, int updateOnly);

// The trend-database maintenance: kinds of CVX_DeleteRealtimeDays.
constexpr int kDeleteDaysBefore = 1;   // days starting before the first time
constexpr int kDeleteDaysAfter = 2;    // days starting after the first time
constexpr int kDeleteDaysBetween = 3;  // days starting strictly between the two times
constexpr int kDeleteDayOn = 4;        // the day starting at the first time
// The day starts of the profile's file trend database that hold data, in stored order, into
// `dayStarts` (at most `capacity`); the number of such days. 0 for a profile without a file
// database (ODBC databases are not listed), or one that cannot be opened.
QV_EXPORT int CVX_ListRealtimeDays(CorvexEntry* profile, DWORD* dayStarts, int capacity);
// Empties the stored days of `kind` (above) and deletes their period files; entries stay, so
// the number of days is unchanged. The number of days emptied (0 without a file database), or -1
// when the database cannot be opened or its day list not rewritten (the days emptied before then
// stay emptied; the reason in CVX_GetSummaryErrMsg).
[[nodiscard]] QV_EXPORT int CVX_DeleteRealtimeDays(CorvexEntry* profile, DWORD first, DWORD second, int kind);

}  // extern "C"
