// What the trend-database handle and the period-file reader and writer share: the day folder's
// file names, the pending day writes, whole-file reads and the ODBC backend.
#pragma once

#include <string>

#include "hitcore/trenddb.h"

// The installed ODBC backend, or null.
const TrendOdbcBackend* TrendOdbc();

// The day's period file in the handle's day folder.
std::string PeriodFilePath(const RealtimeDatabase* db, DWORD dayStart);
// The day's pending write for CurrentTime `stamp`: "%08x.dat.%08x.new" of the day and stamp.
std::string PendingPeriodPath(const RealtimeDatabase* db, DWORD dayStart, DWORD stamp);
// Parses a pending write's file name; false for any other name.
[[nodiscard]] bool ParsePendingName(const char* name, DWORD* dayStart, DWORD* stamp);

// Renames the day's committed pending write (the one for its CurrentTime) over its period
// file; true when none is left pending.
[[nodiscard]] bool SettleCommittedDay(RealtimeDatabase* db, DWORD dayStart);
// Settles the pending writes of the day folder (of one day when `oneDay`): a write whose stamp is
// its day's committed, non-zero CurrentTime is renamed over the period file (left pending when
// the rename fails, still the day's data); every other one is deleted.
void ReconcilePendingWrites(RealtimeDatabase* db, bool oneDay, DWORD dayStart);

// Records the refusal of a damaged file (master.dat or a period file) of the day starting at
// `day` (0: the file as a whole), with `what` is wrong in English.
void RefuseDamagedTrendFile(const std::string& path, DWORD day, const char* what);
// Records the refusal of a period file of the day starting at `day` that the engine named
// `writer` wrote (a file of another engine's form).
void RefuseForeignTrendFile(const std::string& path, DWORD day, const char* writer);
// Records the refusal of a database whose day folder another process holds.
void RefuseTrendDatabaseInUse(const std::string& folder);
// Records that the database `where` (its folder, or its ODBC data source) could not store the day
// starting at `day` (0: its day list or folders) for `reason`. A file store's refusal is shown after
// the database-file write text; an ODBC data source's (`file` false) has no disk to blame.
void RefuseTrendWrite(const std::string& where, DWORD day, const std::string& reason, bool file = true);
// The reason of a failed write of the file system: the platform's text of the error code.
std::string TrendWriteReason(DWORD error);
// The database folder of a database kept in files (the day folder's parent).
std::string TrendFolderOf(const RealtimeDatabase* db);

// Deletes every file of the day folder named like a period file ("%08x.dat"), for a database
// whose day list cannot be read.
void DeletePeriodFilesByName(RealtimeDatabase* db);

// The largest master or period file read whole; a larger one cannot be read whole.
inline constexpr size_t kTrendFileLimit = 0xFFFFFFFFu;
