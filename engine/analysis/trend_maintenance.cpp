// Removing days from a profile's file trend database, for the maintenance dialog: the days that
// hold data, and clearing chosen days. A day is cleared by committing its master entry with
// CurrentTime 0 before its period file goes, one day at a time, so a deletion stopped at any
// point leaves a database whose every listed day still has its file.
#include <sys/stat.h>

#include <string>

#include "hitcore/realtime.h"
#include "hitcore/trenddb.h"
#include "qvwin.h"
#include "report_writer.h"

namespace {

// The profile's master.dat exists (listing and deleting never make a database).
bool HasMasterFile(const CorvexEntry* profile, const char* profilePath) {
  char folder[MAX_PATH] = "", day[MAX_PATH] = "";
  ConvertCorvexFileToRealTimeDir(profile, profilePath, folder, day, PeriodDay);
  std::string master = std::string(day) + "/master.dat";
  struct stat st {};
  return stat(master.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Matches(int kind, DWORD t, DWORD d1, DWORD d2) {
  switch (kind) {
    case kDeleteDaysBefore: return t < d1;
    case kDeleteDaysAfter: return t > d1;
    case kDeleteDaysBetween: return d1 < t && t < d2;
    case kDeleteDayOn: return t == d1;
    default: return false;
  }
}

// A file database with its master.dat (listing and deleting never make one); `profilePath` filled.
bool HasFileDatabase(CorvexEntry* profile, char* profilePath) {
  if (!profile || profile->SpindrelFlag != SpindrelFiles) return false;
  GenerateCorvexFilePath(profilePath, profile);
  return HasMasterFile(profile, profilePath);
}

RealtimeDatabase* OpenFiles(CorvexEntry* profile, char* profilePath) {
  if (!HasFileDatabase(profile, profilePath)) return nullptr;
  return OpenRealtimeDatabase(profile, profilePath, 0, 0, 0);
}

// A deletion that failed: its reason (the refusal the database recorded, else `otherwise`)
// becomes the summary error text for the maintenance dialog to show; -1.
int Refused(const char* otherwise) {
  const std::string reason = LastTrendRefusal() != TrendRefusal::None ? LastTrendRefusalText() : otherwise;
  ClearTrendRefusal();
  hitcore::SetSummaryErrorText(reason);
  return -1;
}

}  // namespace

extern "C" {

QV_EXPORT int CVX_ListRealtimeDays(CorvexEntry* profile, DWORD* dayStarts, int capacity) {
  char profilePath[MAX_PATH];
  RealtimeDatabase* db = OpenFiles(profile, profilePath);
  if (!db) return 0;
  int count = 0;
  MasterTableEntry entry{};
  while (ReadNextMasterEntry(db, &entry)) {
    if (entry.CurrentTime == 0) continue;
    if (dayStarts && count < capacity) dayStarts[count] = entry.StartTime;
    ++count;
  }
  CloseRealtimeDatabase(db);
  ClearTrendRefusal();
  return count;
}

QV_EXPORT int CVX_DeleteRealtimeDays(CorvexEntry* profile, DWORD first, DWORD second, int kind) {
  char profilePath[MAX_PATH];
  if (!HasFileDatabase(profile, profilePath)) return 0;
  RealtimeDatabase* db = OpenRealtimeDatabase(profile, profilePath, 0, 0, 0);
  if (!db) return Refused("the trend database cannot be opened");
  int cleared = 0;
  MasterTableEntry entry{};
  while (ReadNextMasterEntry(db, &entry)) {
    if (entry.CurrentTime == 0 || !Matches(kind, entry.StartTime, first, second)) continue;
    MasterTableEntry emptied = entry;
    emptied.CurrentTime = 0;
    if (!RewriteLastEntry(db, &emptied)) {
      CloseRealtimeDatabase(db);
      return Refused("its day list cannot be rewritten");
    }
    // The name is made from the day, never taken from the stored text.
    char path[MAX_PATH];
    BuildPeriodFilePath(path, db->periodFolder, &entry);
    DeleteFileA(path);  // a file already gone, or one left behind, holds no listed day
    ++cleared;
  }
  CloseRealtimeDatabase(db);
  ClearTrendRefusal();
  return cleared;
}

}  // extern "C"
