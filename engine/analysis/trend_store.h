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
bool ParsePendingName(const char* name, DWORD* dayStart, DWORD* stamp);

// Renames the day's committed pending write (the one for its CurrentTime) over its period
// file; true when none is left pending.
bool SettleCommittedDay(RealtimeDatabase* db, DWORD dayStart);
// Settles the pending writes of the day folder (of one day when `oneDay`): a write whose stamp is
// its day's committed, non-zero CurrentTime is renamed over the period file (left pending when
// the rename fails, still the day's data); every other one is deleted.
void ReconcilePendingWrites(RealtimeDatabase* db, bool oneDay, DWORD dayStart);

enum class WholeFile { Ok, Missing, CannotOpen, Short };
// The whole file at `path` (case-insensitive look-up) into `*bytes`; a file beyond 4 GB reads
// short.
WholeFile ReadWholeFile(const std::string& path, std::string* bytes);
