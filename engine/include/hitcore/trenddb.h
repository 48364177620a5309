// The trend database of a profile: one analysed day per period, kept in files (a day folder
// with "master.dat", one entry per day, and one "%08x.dat" period file per stored day) or in
// ODBC tables through a backend the ODBC store installs.
//
// Engine time throughout: unsigned 32-bit zone-free seconds; a day is [k x 86400, k x 86400 +
// 86399]. At most one database handle is open in the engine; opening another closes it.
//
// A stored day changes in two steps, so that a crash or a full disk never loses or counts
// twice what it holds: WritePeriodFile writes the day to a pending file beside the period file,
// and RewriteLastEntry commits it: the master file is replaced atomically with the day's new
// entry, then the pending file is renamed over the period file. A pending file whose stamp
// (the entry's CurrentTime it was written for) matches the committed entry is the day's data;
// every other one is discarded when the database is opened or closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hitcore/analysis.h"
#include "hitcore/profile.h"
#include "qvwin/types.h"

constexpr DWORD kSecondsPerDay = 86400;
// Last day start whose complete-day mark (EndTime + 1) still fits 32 bits; later times are
// refused as day bounds.
constexpr DWORD kLastDayStart = 0xFFFFFFFFu - 0xFFFFFFFFu % kSecondsPerDay - kSecondsPerDay;

// Period kinds: only days hold data; the others serve the period arithmetic and labels.
enum PeriodKind : int { PeriodDay = 0, PeriodWeek = 1, PeriodMonth = 2, PeriodQuarter = 3, PeriodYear = 4 };

// Storage kinds (the profile's SpindrelFlag).
enum SpindrelStorage : DWORD { SpindrelNone = 0, SpindrelFiles = 1, SpindrelOdbc = 2 };

// ReadPeriodFile results.
constexpr WORD kPeriodCannotOpen = 21;  // the period file cannot be opened
constexpr WORD kPeriodEmpty = 22;       // the day holds nothing (CurrentTime 0)
constexpr WORD kPeriodLoaded = 23;
constexpr WORD kPeriodDamaged = 24;     // missing, empty, read short, or not a sound file of the day
constexpr WORD kPeriodReadStopped = 8;  // a stop cancelled the data source's statement
// WritePeriodFile results.
constexpr WORD kPeriodOdbcWriteFailed = 4;
constexpr WORD kPeriodWriteFailed = 6;
constexpr WORD kPeriodWritten = 7;

// Text 5675, "Error writing ... database file. Are you out of disk space?"
constexpr UINT kTextDatabaseWriteError = 5675;

// One stored day (a master.dat entry).
struct MasterTableEntry {
  char PeriodFileName[20];  // "%08x.dat" of StartTime
  DWORD StartTime;          // first second of the day
  DWORD EndTime;            // StartTime + 86399
  DWORD CurrentTime;        // records up to here are stored; 0 = nothing; > EndTime = day complete
};

// An open trend database (zeroed heap record; see OpenRealtimeDatabase).
struct RealtimeDatabase {
  DWORD kind;              // SpindrelFiles or SpindrelOdbc
  void* odbc;              // the ODBC store's connection record; null for files
  HANDLE folderLock;       // files: the day folder, held under an exclusive lock; null none
  char periodFolder[MAX_PATH];  // the day folder
  char masterPath[MAX_PATH];    // files: its master.dat
  void* profile;           // the engine's profile record, borrowed (read by its ODBC store)
  // Files: the master entries, kept in memory and written whole on every change.
  MasterTableEntry* entries;
  DWORD entryCount;
  DWORD position;          // the next entry ReadNextMasterEntry gives
};

// The ODBC store's side of the handle (kind 2), as the engine's description names it; without
// it a kind 2 database cannot be opened.
struct TrendOdbcBackend {
  // Drops the connection the profile kept from its previous trend connection.
  void (*ReleaseProfileConnection)(CorvexEntry* profile);
  // Connects `db` (sets db->odbc); with `tableCheck` makes the master table cover first..last.
  // False when it fails (nothing left connected).
  bool (*Open)(RealtimeDatabase* db, DWORD first, DWORD last, BOOL tableCheck);
  void (*Close)(RealtimeDatabase* db);
  BOOL (*ReadNextEntry)(RealtimeDatabase* db, MasterTableEntry* entry);
  void (*SetEntryPointer)(RealtimeDatabase* db, DWORD n);
  BOOL (*RewriteLastEntry)(RealtimeDatabase* db, const MasterTableEntry* entry);
  void (*ResetToLastEntry)(RealtimeDatabase* db);
  WORD (*WritePeriod)(const MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis);  // 7 / 4
  WORD (*ReadPeriod)(const MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis);   // 21-24
  void (*DropTables)(RealtimeDatabase* db);
};

// Puts a stand-in in place of the engine's ODBC store (null: the engine's own again).
void SetTrendOdbcBackend(const TrendOdbcBackend* backend);

extern "C" {

// `folder` (MAX_PATH) = the profile's SpindrelRepository when set, else the profile file path
// with its extension replaced by ".dat"; with `subfolder` (MAX_PATH) given, that folder + "/" +
// the kind's folder name ("daily", "weekly", "monthly", "quartrly", "yearly"; empty for another
// kind). Texts too long for MAX_PATH are cut.
QV_EXPORT void ConvertCorvexFileToRealTimeDir(const CorvexEntry* profile, LPCSTR profilePath, LPSTR folder,
                                              LPSTR subfolder, int periodKind);

}  // extern "C"

// ---- Handle ----

// Opens the profile's database, closing the engine's open one first. Files: makes the folders,
// recovers from an interrupted day write, makes master.dat cover the days from `first` to
// `last` (a 0 time is unknown and extends nothing) and positions before entry 0. ODBC: through
// the backend. Null when a folder or master.dat cannot be made, read or extended, when another
// process holds the database (refusal InUse), when master.dat is damaged (refusal Damaged, the
// file left as it is), when a folder or the day list cannot be written (refusal NotStored), or
// when memory runs out; nothing then stays open. Leftover temporary
// copies of master.dat from an interrupted write are removed once the database is held.
[[nodiscard]] RealtimeDatabase* OpenRealtimeDatabase(CorvexEntry* profile, LPCSTR profilePath, DWORD first, DWORD last,
                                       BOOL tableCheck);
// Settles the day writes (committed ones renamed into place, others deleted), releases the lock
// (or disconnects), frees the handle and clears the engine's open handle when it is this one.
// Null is ignored.
void CloseRealtimeDatabase(RealtimeDatabase* db);
// The engine's open handle, or null.
RealtimeDatabase* OpenedRealtimeDatabase();
// Stores into the profile its trend database's first day start that has an end and its largest
// end time; 0 and 0 when it keeps no database or the database cannot be opened.
void GetSpindrelDateRange(CorvexEntry* profile);

// The next entry into `entry`; false at the end of the days.
[[nodiscard]] BOOL ReadNextMasterEntry(RealtimeDatabase* db, MasterTableEntry* entry);
// Positions before entry n.
void SetEntryPointer(RealtimeDatabase* db, DWORD n);
// Replaces the entry just read by `entry` (same StartTime) and commits that day's pending write:
// false, with the master file, the period file and the entry unchanged, when there was no entry
// just read, the days differ, an earlier committed write of the day cannot be moved into place,
// or the master file cannot be replaced (the last two record the refusal NotStored).
[[nodiscard]] BOOL RewriteLastEntry(RealtimeDatabase* db, const MasterTableEntry* entry);
// Steps back so that the entry just read is read again.
void ResetToLastEntry(RealtimeDatabase* db);
// Reads on to the first entry open for the profile's FirstRecordTime and steps back before it,
// with a copy in `entry`; false when none is.
BOOL FindCurrentMasterEntry(RealtimeDatabase* db, DWORD firstRecordTime, MasterTableEntry* entry);
// The same for the profile's FirstRecordTime.
inline BOOL FindCurrentMasterEntry(RealtimeDatabase* db, const CorvexEntry* profile, MasterTableEntry* entry) {
  return FindCurrentMasterEntry(db, profile->FirstRecordTime, entry);
}
// Whether the day can still take records at or after `t`: it does not end before t and is
// not complete.
BOOL IsMasterEntryOpen(DWORD t, const MasterTableEntry* entry);

// Deletes the profile's whole database (nothing when SpindrelFlag is 0): every day's period
// file and pending writes, master.dat, then the day folder and database folder when empty.
void DestroyRealtimeDatabase(CorvexEntry* profile);
// Reports text 5675 through the registered error display.
void ShowDatabaseWriteError();

// ---- Refusals ----

// Why the database was refused since the last OpenRealtimeDatabase began: a damaged master or
// period file (the stored days are never trusted then), a database that another copy holds, or a
// write it could not take (a day, its entry or the day list not stored: a full disk, a refused
// row), which ends the update with the days stored before it kept.
enum class TrendRefusal { None, Damaged, InUse, NotStored };
TrendRefusal LastTrendRefusal();
// Its message, naming the file (or the database) and the day, and for NotStored the reason
// (empty for None).
const char* LastTrendRefusalText();
void ClearTrendRefusal();
// Shows the message through the registered error display (nothing for None), after text 5675
// for NotStored, and makes it the summary error text.
void ShowTrendRefusal();

// ---- Days ----

// First second of the period holding t: day, week from Sunday, month, quarter, year.
DWORD GetPeriodStart(int kind, DWORD t);
// Last second of the period holding t.
DWORD GetPeriodEnd(int kind, DWORD t);
// First second of the period after the one holding t (0xFFFFFFFF when beyond 32 bits).
DWORD GetNextPeriodStart(int kind, DWORD t);
// The entry of the day holding `dayStart` (a day start): name, StartTime, EndTime, CurrentTime 0.
MasterTableEntry MakeMasterEntry(DWORD dayStart);
// "%08x.dat" of the entry's StartTime into `out` (at least 20 bytes).
void BuildPeriodFileName(char* out, const MasterTableEntry* entry);
// `folder` + "/" + the period file name into `out` (MAX_PATH; cut when longer).
void BuildPeriodFilePath(char* out, const char* folder, const MasterTableEntry* entry);
// The label of the period holding t (month names are engine texts 5628-5651; the day's field
// order follows the regional date order) into `out`, at most size - 1 characters.
void FormatPeriodLabel(int kind, DWORD t, char* out, size_t size);

// ---- Period files ----

// Stores the analysis as the entry's day: files write the pending file of the entry's
// StartTime and CurrentTime (committed by RewriteLastEntry), answering 7, or 6 with nothing left
// behind; ODBC answers 7, 4 when the client stopped it, or 6 when the rows were refused. A 6
// records the refusal NotStored with the reason. The analysis is not changed but for the
// name-sorted indexes it is given.
[[nodiscard]] WORD WritePeriodFile(MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis);
// Removes the entry's uncommitted pending write, if any (the writer's failure path already did).
void DiscardPeriodFileWrite(RealtimeDatabase* db, const MasterTableEntry* entry);
// Loads the entry's stored day into the analysis: its counters and its 41 report tables and
// VisitorTable, replacing those the analysis held. 21 / 22 / 24 leave the analysis' tables as
// they were (the caller gives it empty ones with AllocEmptyPeriodTables); 23 when loaded. Every
// report table is marked needed. The session set-up around the day (language, folders, set-up
// copy) is the caller's. A day whose entry says it is stored (CurrentTime set) but whose file is
// missing, empty, damaged or not of that day gives 24 (21 when it cannot be opened) with
// refusal Damaged naming the day and file.
[[nodiscard]] WORD ReadPeriodFile(const MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis);
// Frees every item, name, detail list and sort index of the report tables and the VisitorTable,
// then the header arrays; TopTablesCount becomes 0.
void FreeSessionNameTables(TemplateTable* summary);
