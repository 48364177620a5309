// The trend-database handle: the database and day folders of a profile, master.dat kept in
// memory and replaced whole on every change, the engine's one open handle, the walk over the
// day entries, the period arithmetic and labels, and deleting a database.
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "analysis_engine.h"
#include "engine_description.h"
#include "engine_state.h"
#include "engine_texts.h"
#include "hitcore/engine.h"
#include "hitcore/trenddb.h"
#include "master_file.h"
#include "qvwin.h"
#include "qvwin/atomic_file.h"
#include "qvwin/qvpath.h"
#include "trend_files.h"
#include "trend_store.h"

namespace {

const TrendOdbcBackend* Odbc() {
  const TrendOdbcBackend* standIn = DefaultAnalysisEngine().trend.odbc;
  return standIn ? standIn : hitcore::ThisEngine().seams.trendOdbc;
}


constexpr const char* kPeriodFolders[] = {"daily", "weekly", "monthly", "quartrly", "yearly"};
constexpr const char kMasterName[] = "master.dat";
constexpr mode_t kMasterMode = 0644;

std::string JoinFolder(const std::string& folder, const char* name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  return out + name;
}

void CopyCut(const std::string& text, char* out, size_t size) {
  if (!out || size == 0) return;
  const size_t n = std::min(text.size(), size - 1);
  memcpy(out, text.data(), n);
  out[n] = 0;
}

// Makes the folder; one that exists already is no error. A folder that cannot be made records
// the refusal NotStored for the database `folder`.
bool MakeFolder(const std::string& path, const std::string& folder) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  RefuseTrendWrite(folder, 0, TrendWriteReason(error));
  return false;
}

// The day folder held under an exclusive lock, so that no other process works on the same
// database; null when it is held elsewhere (refusal InUse) or cannot be opened. The folder is
// locked rather than master.dat because every change replaces master.dat by a rename.
HANDLE LockFolder(const std::string& folder) {
  HANDLE handle = CreateFileA(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = qvp::FdOfHandle(handle);
  int rc = -1;
  while (fd >= 0 && (rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    if (fd >= 0 && errno == EWOULDBLOCK) RefuseTrendDatabaseInUse(folder);
    SetLastError(ERROR_LOCK_VIOLATION);
    CloseHandle(handle);  // closing releases the lock
    return nullptr;
  }
  return handle;
}

// Removes the temporary copies of master.dat that a crash between writing and renaming left.
// Only called while the day folder is locked: no writer of this database is running then.
void RemoveMasterLeftovers(const std::string& day) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(JoinFolder(day, ".master.dat.*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (qvp::IsAtomicTempNameFor(found.cFileName, "master.dat")) names.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  for (const std::string& name : names) DeleteFileA(JoinFolder(day, name.c_str()).c_str());
}

[[nodiscard]] bool StoreEntries(RealtimeDatabase* db, const std::vector<MasterTableEntry>& entries) {
  auto* copy = static_cast<MasterTableEntry*>(malloc(sizeof(MasterTableEntry) * std::max<size_t>(entries.size(), 1)));
  if (!copy) return false;
  std::copy(entries.begin(), entries.end(), copy);
  free(db->entries);
  db->entries = copy;
  db->entryCount = static_cast<DWORD>(entries.size());
  return true;
}

// Replaces master.dat with `entries`; a failure records the refusal NotStored of the day
// starting at `day` (0: the day list).
[[nodiscard]] bool WriteMasterFile(const RealtimeDatabase* db, const std::vector<MasterTableEntry>& entries,
                                   DWORD day) {
  if (qvp::WriteFileAtomic(qvp::ResolveForCreate(db->masterPath), EncodeMasterFile(entries), kMasterMode)) return true;
  RefuseTrendWrite(TrendFolderOf(db), day, TrendWriteReason(GetLastError()));
  return false;
}

// Loads master.dat and makes it cover first..last: made anew when missing; extended (and
// replaced) when the range has grown. False when it is damaged (refused, and left as it is),
// cannot be read or written, or no range is known for a new file.
[[nodiscard]] bool LoadMasterFile(RealtimeDatabase* db, DWORD first, DWORD last) {
  std::string bytes;
  const qvp::ReadStatus read = qvp::ReadWholeFile(db->masterPath, bytes, kTrendFileLimit).status;
  if (read == qvp::ReadStatus::CannotOpen) return false;
  if (read == qvp::ReadStatus::ReadError || read == qvp::ReadStatus::TooLarge) {
    RefuseDamagedTrendFile(db->masterPath, 0, "it cannot be read whole");
    return false;
  }
  std::vector<MasterTableEntry> entries;
  bool changed = true;
  if (read == qvp::ReadStatus::Missing) {
    if (first == 0) first = last;
    if (last == 0) last = first;
    if (first == 0) return false;
    entries = MasterEntriesForRange(first, last);
    if (entries.empty()) return false;
  } else {
    MasterDamage damage;
    if (DecodeMasterFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &entries, &damage) !=
        MasterDecode::Ok) {
      RefuseDamagedTrendFile(db->masterPath, damage.day, damage.what);
      SetLastError(ERROR_FILE_INVALID);
      return false;
    }
    const size_t before = entries.size();
    if (!ExtendMasterEntries(&entries, first, last)) return false;
    changed = entries.size() != before;
  }
  if (changed && !WriteMasterFile(db, entries, 0)) return false;
  return StoreEntries(db, entries);
}

void ReleaseHandle(RealtimeDatabase* db) {
  if (db->folderLock) CloseHandle(db->folderLock);
  free(db->entries);
  free(db);
}

RealtimeDatabase* NewHandle(const TrendProfile& profile) {
  auto* db = static_cast<RealtimeDatabase*>(calloc(1, sizeof(RealtimeDatabase)));
  if (!db) return nullptr;
  db->kind = profile.storage;
  db->profile = profile.record;
  return db;
}

RealtimeDatabase* OpenFileDatabase(const TrendProfile& profile, DWORD first, DWORD last) {
  const std::string& folder = profile.folder;
  const std::string day = JoinFolder(folder, kPeriodFolders[PeriodDay]);
  const std::string master = JoinFolder(day, kMasterName);
  if (folder.empty() || master.size() >= MAX_PATH) {
    SetLastError(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  if (!MakeFolder(folder, folder) || !MakeFolder(day, folder)) return nullptr;
  RealtimeDatabase* db = NewHandle(profile);
  if (!db) return nullptr;
  CopyCut(day, db->periodFolder, sizeof db->periodFolder);
  CopyCut(master, db->masterPath, sizeof db->masterPath);
  db->folderLock = LockFolder(day);
  if (!db->folderLock) {
    ReleaseHandle(db);
    return nullptr;
  }
  RemoveMasterLeftovers(day);
  if (!LoadMasterFile(db, first, last)) {
    ReleaseHandle(db);
    return nullptr;
  }
  ReconcilePendingWrites(db, false, 0);
  return db;
}

RealtimeDatabase* OpenOdbcDatabase(const TrendProfile& profile, DWORD first, DWORD last, BOOL tableCheck) {
  if (!Odbc()) return nullptr;
  RealtimeDatabase* db = NewHandle(profile);
  if (!db) return nullptr;
  if (!Odbc()->Open(db, first, last, tableCheck)) {
    ReleaseHandle(db);
    return nullptr;
  }
  return db;
}

// The broken-down engine time (no zone).
struct tm Fields(time_t t) {
  struct tm fields{};
  gmtime_r(&t, &fields);
  return fields;
}

DWORD Clamp(time_t t) { return t < 0 ? 0 : (t > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<DWORD>(t)); }

// The first second of the month `months` after the fields' year and month.
time_t MonthStart(const struct tm& fields, int months) {
  struct tm start{};
  start.tm_year = fields.tm_year;
  start.tm_mon = fields.tm_mon + months;
  start.tm_mday = 1;
  return timegm(&start);
}

}  // namespace

const TrendOdbcBackend* TrendOdbc() { return Odbc(); }

std::string TrendFolderOf(const RealtimeDatabase* db) {
  const std::string day = db->periodFolder;
  const size_t slash = day.find_last_of("/\\");
  return slash == std::string::npos ? day : day.substr(0, slash);
}

void SetTrendOdbcBackend(const TrendOdbcBackend* backend) { DefaultAnalysisEngine().trend.odbc = backend; }

RealtimeDatabase* OpenTrendDatabase(const TrendProfile& profile, DWORD first, DWORD last, BOOL tableCheck) {
  ClearTrendRefusal();
  CloseRealtimeDatabase(DefaultAnalysisEngine().trend.openDatabase);
  RealtimeDatabase* db = nullptr;
  if (profile.storage == SpindrelFiles) db = OpenFileDatabase(profile, first, last);
  if (profile.storage == SpindrelOdbc) db = OpenOdbcDatabase(profile, first, last, tableCheck);
  DefaultAnalysisEngine().trend.openDatabase = db;
  return db;
}

void CloseRealtimeDatabase(RealtimeDatabase* db) {
  if (!db) return;
  if (db->kind == SpindrelOdbc) {
    if (Odbc()) Odbc()->Close(db);
  } else {
    ReconcilePendingWrites(db, false, 0);
  }
  if (DefaultAnalysisEngine().trend.openDatabase == db) DefaultAnalysisEngine().trend.openDatabase = nullptr;
  ReleaseHandle(db);
}

RealtimeDatabase* OpenedRealtimeDatabase() { return DefaultAnalysisEngine().trend.openDatabase; }

BOOL ReadNextMasterEntry(RealtimeDatabase* db, MasterTableEntry* entry) {
  if (!db) return 0;
  if (db->kind == SpindrelOdbc) return Odbc() ? Odbc()->ReadNextEntry(db, entry) : 0;
  if (db->position >= db->entryCount) return 0;
  *entry = db->entries[db->position++];
  return 1;
}

void SetEntryPointer(RealtimeDatabase* db, DWORD n) {
  if (!db) return;
  if (db->kind == SpindrelOdbc) {
    if (Odbc()) Odbc()->SetEntryPointer(db, n);
    return;
  }
  db->position = n;
}

BOOL RewriteLastEntry(RealtimeDatabase* db, const MasterTableEntry* entry) {
  if (!db || !entry) return 0;
  if (db->kind == SpindrelOdbc) return Odbc() ? Odbc()->RewriteLastEntry(db, entry) : 0;
  if (db->position == 0 || db->position > db->entryCount) return 0;
  MasterTableEntry& stored = db->entries[db->position - 1];
  if (stored.StartTime != entry->StartTime) return 0;
  // A day committed earlier whose rename has not happened must reach its period file first:
  // once the entry moves on, only the period file holds it.
  if (!SettleCommittedDay(db, stored.StartTime)) {
    RefuseTrendWrite(TrendFolderOf(db), stored.StartTime, TrendWriteReason(GetLastError()));
    return 0;
  }
  const MasterTableEntry old = stored;
  stored.CurrentTime = entry->CurrentTime;
  const std::vector<MasterTableEntry> entries(db->entries, db->entries + db->entryCount);
  if (!WriteMasterFile(db, entries, stored.StartTime)) {
    stored = old;
    // The day stays as it was committed: its pending write no longer belongs to any entry.
    ReconcilePendingWrites(db, true, stored.StartTime);
    return 0;
  }
  ReconcilePendingWrites(db, true, stored.StartTime);
  return 1;
}

void ResetToLastEntry(RealtimeDatabase* db) {
  if (!db) return;
  if (db->kind == SpindrelOdbc) {
    if (Odbc()) Odbc()->ResetToLastEntry(db);
    return;
  }
  if (db->position > 0) --db->position;
}

BOOL IsMasterEntryOpen(DWORD t, const MasterTableEntry* entry) {
  if (entry->EndTime < t) return 0;
  return !(entry->CurrentTime != 0 && entry->CurrentTime > entry->EndTime);
}

BOOL FindCurrentMasterEntry(RealtimeDatabase* db, DWORD firstRecordTime, MasterTableEntry* entry) {
  MasterTableEntry candidate;
  while (ReadNextMasterEntry(db, &candidate)) {
    if (IsMasterEntryOpen(firstRecordTime, &candidate)) {
      ResetToLastEntry(db);
      *entry = candidate;
      return 1;
    }
  }
  return 0;
}

void DestroyTrendFiles(const std::string& folder) {
  CloseRealtimeDatabase(DefaultAnalysisEngine().trend.openDatabase);
  const std::string day = JoinFolder(folder, kPeriodFolders[PeriodDay]);
  TrendProfile files;
  files.storage = SpindrelFiles;
  RealtimeDatabase* db = NewHandle(files);
  if (!db) return;
  CopyCut(day, db->periodFolder, sizeof db->periodFolder);
  CopyCut(JoinFolder(day, kMasterName), db->masterPath, sizeof db->masterPath);
  db->folderLock = LockFolder(day);
  if (db->folderLock) {  // a database that another process holds is left alone
    RemoveMasterLeftovers(day);
    std::string bytes;
    std::vector<MasterTableEntry> entries;
    const bool listed = qvp::ReadWholeFile(db->masterPath, bytes, kTrendFileLimit) &&
                        DecodeMasterFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &entries) ==
                            MasterDecode::Ok;
    if (listed) {
      // Names come from the entries' days, never from stored text.
      for (const MasterTableEntry& entry : entries) DeleteFileA(PeriodFilePath(db, entry.StartTime).c_str());
    } else {
      // A damaged day list cannot name the days: every file named as a period file goes.
      DeletePeriodFilesByName(db);
    }
    ReconcilePendingWrites(db, false, 0);  // no entries left: every pending write goes
    DeleteFileA(db->masterPath);
  }
  ReleaseHandle(db);
  RemoveDirectoryA(day.c_str());
  RemoveDirectoryA(folder.c_str());
}

void ShowDatabaseWriteError() {
  if (glpfnDisplayReportError) {
    glpfnDisplayReportError(nullptr, nullptr, nullptr, kTextDatabaseWriteError, kTextDatabaseWriteError, 0);
    return;
  }
  const char* text = LoadEngineString(kTextDatabaseWriteError);
  MessageBoxA(nullptr, text, text, MB_OK);
}

DWORD GetPeriodStart(int kind, DWORD t) {
  const struct tm fields = Fields(t);
  switch (kind) {
    case PeriodWeek: {
      const DWORD day = t / kSecondsPerDay;
      const DWORD weekday = (day + 4) % 7;  // 1 January 1970 was a Thursday
      return day >= weekday ? (day - weekday) * kSecondsPerDay : 0;
    }
    case PeriodMonth: return Clamp(MonthStart(fields, 0));
    case PeriodQuarter: return Clamp(MonthStart(fields, -(fields.tm_mon % 3)));
    case PeriodYear: return Clamp(MonthStart(fields, -fields.tm_mon));
    default: return t - t % kSecondsPerDay;
  }
}

DWORD GetNextPeriodStart(int kind, DWORD t) {
  const struct tm fields = Fields(t);
  switch (kind) {
    case PeriodWeek: {
      const DWORD day = t / kSecondsPerDay;
      const time_t start = (static_cast<time_t>(day) - (day + 4) % 7) * kSecondsPerDay;
      return Clamp(start + 7 * time_t{kSecondsPerDay});
    }
    case PeriodMonth: return Clamp(MonthStart(fields, 1));
    case PeriodQuarter: return Clamp(MonthStart(fields, 3 - fields.tm_mon % 3));
    case PeriodYear: return Clamp(MonthStart(fields, 12 - fields.tm_mon));
    default: return Clamp(static_cast<time_t>(t - t % kSecondsPerDay) + kSecondsPerDay);
  }
}

DWORD GetPeriodEnd(int kind, DWORD t) {
  if (kind < PeriodWeek || kind > PeriodYear) {
    return Clamp(static_cast<time_t>(t - t % kSecondsPerDay) + (kSecondsPerDay - 1));
  }
  const DWORD next = GetNextPeriodStart(kind, t);
  return next == 0xFFFFFFFFu ? next : next - 1;
}

void BuildPeriodFilePath(char* out, const char* folder, const MasterTableEntry* entry) {
  char name[sizeof entry->PeriodFileName];
  BuildPeriodFileName(name, entry);
  CopyCut(JoinFolder(folder ? folder : "", name), out, MAX_PATH);
}

void ReadTrendDateRange(const TrendProfile& profile, DWORD first, DWORD last, DWORD* from, DWORD* to) {
  *from = 0;
  *to = 0;
  if (profile.storage == SpindrelNone) return;
  RealtimeDatabase* db = OpenTrendDatabase(profile, first, last, FALSE);
  if (!db) return;
  MasterTableEntry entry{};
  while (ReadNextMasterEntry(db, &entry)) {
    if (!entry.EndTime) continue;
    if (!*from) *from = entry.StartTime;
    if (entry.EndTime > *to) *to = entry.EndTime;
  }
  CloseRealtimeDatabase(db);
}

void FormatPeriodLabel(int kind, DWORD t, char* out, size_t size) {
  if (!out || size == 0) return;
  const struct tm f = Fields(GetPeriodStart(kind, t));
  const int year = f.tm_year + 1900;
  switch (kind) {
    case PeriodWeek: snprintf(out, size, "Week of %d/%d/%d", f.tm_mon + 1, f.tm_mday, year); return;
    case PeriodMonth: snprintf(out, size, "%s, %d", LoadEngineString(5640 + f.tm_mon), year); return;
    case PeriodQuarter: snprintf(out, size, "Q%d, %d", f.tm_mon / 3 + 1, year); return;
    case PeriodYear: snprintf(out, size, "%d", year); return;
    default: break;
  }
  const char* month = LoadEngineString(5628 + f.tm_mon);
  switch (hitcore::Engine().Regional.SystemDateOrder) {
    case 1: snprintf(out, size, "%d/%s/%d", f.tm_mday, month, year); break;
    case 2: snprintf(out, size, "%d/%s/%d", year, month, f.tm_mday); break;
    default: snprintf(out, size, "%s/%d/%d", month, f.tm_mday, year); break;
  }
}
