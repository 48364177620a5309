// The trend database as every engine keeps it, seen through what it needs of the engine's
// profile record (its storage kind and database folder) and of the engine's stored day (an
// encoder and a decoder of its period-file form). Each engine's own entry points
// (OpenRealtimeDatabase, ReadPeriodFile, ...) fill these from its records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "hitcore/trenddb.h"

class PeriodSink;

// A profile's trend database as the shared code sees it.
struct TrendProfile {
  void* record = nullptr;         // the engine's profile record (borrowed; only its ODBC store reads it)
  DWORD storage = SpindrelNone;   // SpindrelNone, SpindrelFiles or SpindrelOdbc
  std::string folder;             // the database folder (files): its "daily" folder holds the days
};

// Opens the database as OpenRealtimeDatabase does (closing the engine's open one first). A
// files database lives in `profile.folder`; an ODBC one needs the installed backend.
[[nodiscard]] RealtimeDatabase* OpenTrendDatabase(const TrendProfile& profile, DWORD first, DWORD last,
                                                  BOOL tableCheck);
// Deletes the files database in `folder`: every day's period file and pending writes,
// master.dat, then the day folder and the folder when empty. A database that another process
// holds is left alone.
void DestroyTrendFiles(const std::string& folder);
// The first day start that has an end and the largest end time of the database's days (0 and 0
// when it keeps none or cannot be opened); `first` and `last` as OpenTrendDatabase takes them.
void ReadTrendDateRange(const TrendProfile& profile, DWORD first, DWORD last, DWORD* from, DWORD* to);

// ---- Period files of any engine's form ----

// Writes the entry's day through `encode` (false: the encoder failed; the sink may then hold a
// partial file) into the pending file committed by RewriteLastEntry: 7, or 6 with nothing left
// behind and the refusal NotStored recorded. Files only.
[[nodiscard]] WORD WriteStoredPeriod(MasterTableEntry* entry, RealtimeDatabase* db,
                                     const std::function<bool(PeriodSink*)>& encode);

// The engine's side of reading one stored day.
struct StoredPeriodDecoder {
  // Decodes the file into the engine's day (held by the caller); false for a damaged file, with
  // what is wrong in *why. On success *first is the day's first record time (0: none).
  std::function<bool(const uint8_t* data, size_t size, DWORD* first, const char** why)> decode;
  // Frees a decoded day that is refused after all.
  std::function<void()> discard;
};
// Reads the entry's committed day through `decoder`: 23 decoded, 22 nothing stored (CurrentTime
// 0), 21 / 24 with the refusal Damaged (or a foreign engine's file) naming the file and day.
// Files only.
[[nodiscard]] WORD ReadStoredPeriod(const MasterTableEntry* entry, RealtimeDatabase* db,
                                    const StoredPeriodDecoder& decoder);
