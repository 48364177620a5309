// The web-log engine's side of the real-time update: a web-log profile as the shared update
// sees it, its day analysis in a report session, and the update exports of its interface.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine_description.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/engine.h"
#include "hitcore/profile.h"
#include "hitcore/realtime.h"
#include "hitcore/report_analysis.h"
#include "hitcore/settings.h"
#include "host_ring.h"
#include "log_record.h"
#include "log_set.h"
#include "realtime_steps.h"
#include "report_session.h"
#include "trend_files.h"
#include "trend_store.h"

namespace {

constexpr WORD kDayByHoursScale = 19;  // "Day by Hours"
// With intervals of 3600 seconds these cover one day: 24 * 3600 = 86400.
constexpr DWORD kHoursInDay = 24;
// Rounds 0, 100, 200 and so on of OLD_UpdateRealtime look again at profiles already up to date.
constexpr int kOldRoundsPerRecheck = 100;

// Cuts the text to N - 1 characters and always ends it with a zero; null gives an empty field.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// The shared update carries the profile as a plain pointer. WebTarget puts a CorvexEntry there,
// which is what makes this cast valid.
CorvexEntry* WebProfile(void* profile) { return static_cast<CorvexEntry*>(profile); }

void ForceLogFormat(void* profile) { SetForcedLogFormat(static_cast<WORD>(WebProfile(profile)->LogFileFormat)); }

// Does something only for a profile stored over ODBC, and only when a backend is present that
// offers the release.
void ReleaseConnection(void* profile) {
  const TrendOdbcBackend* odbc = TrendOdbc();
  if (WebProfile(profile)->SpindrelFlag == SpindrelOdbc && odbc && odbc->ReleaseProfileConnection) {
    odbc->ReleaseProfileConnection(WebProfile(profile));
  }
}

// A day's report session with its analysis, freed with it.
void FreeDay(ReportSession* s) {
  // The analysis and the record's line are reached through the session, so they go before its
  // memory does. The session came from calloc, hence free.
  if (!s) return;
  FreeSessionAnalysis(s);
  FreeHitRecordLine(&s->Record);
  std::free(s);
}

// Gives a zeroed session with its record and folder names ready but no analysis yet; LoadDay adds
// that. Null when memory runs out.
ReportSession* NewDay(void* profile) {
  auto* s = static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession)));
  if (!s) return nullptr;
  InitHitRecord(&s->Record);
  char profilePath[MAX_PATH];
  GenerateCorvexFilePath(profilePath, WebProfile(profile));
  PrepareTrendSession(s, WebProfile(profile), profilePath);
  return s;
}

// The day's analysis in a fresh session: the stored day loaded, the hourly layout of the day set.
// False when the stored day is damaged or the set-up failed.
// *stopped tells a read a stop cancelled from one that failed.
bool LoadDay(ReportSession* s, void* record, const MasterTableEntry& entry, RealtimeDatabase* db, bool* stopped) {
  CorvexEntry* profile = WebProfile(record);
  *stopped = false;
  AnalysisSetupInputs in;
  in.programFolder = s->SetRootFolder;
  in.moduleFolder = s->SetParentFolder;
  in.setFolder = s->SetFolder;
  in.profileFileName = s->ProfileFileName;
  in.languageName = s->LanguageName;
  in.rangeStart = entry.StartTime;
  in.rangeEnd = entry.EndTime;
  if (!hitcore::ThisEngine().operations.SetupAnalysis(in, 1, &s->AnalysisHandle, &s->Analysis)) return false;
  // A stored day that cannot be read is never replaced by the new records alone.
  const WORD read = ReadPeriodFile(&entry, db, s->Analysis);
  *stopped = read == kPeriodReadStopped;
  if (read != kPeriodLoaded && read != kPeriodEmpty) return false;
  // The day is merged with other days into reports later, so it keeps more rows than a report
  // shows; bounded all the same, so that a busy day does not need memory in step with its size.
  const DWORD limit = s->Analysis->MaxCachedCount;
  // 0 stays 0, 1 is raised to 2, and a limit of 500 stays 500.
  s->Analysis->dayTableLimit = limit == 0 ? 0 : std::max<DWORD>(limit, 2);
  SetIntervalLayout(s->Analysis, kDayByHoursScale, kHoursInDay, 3600, entry.StartTime, entry.EndTime);
  s->Analysis->intervalLayout = IntervalLayout::ByRange;
  s->ReportType = kReportSummary;
  s->RangeStart = entry.StartTime;
  s->RangeEnd = static_cast<LONG>(entry.EndTime);
  s->DnsTimeout = hitcore::Engine().Settings.DNSTimeoutMs;
  // Without host name look-ups the profile's own choice is overruled and no names are looked up.
  s->DnsLookup = HostNameLookupsAvailable() ? profile->DNSLookup : 0;
  return true;
}

HitRecord* DayHitRecord(ReportSession* s) { return &s->Record; }
DWORD VisitTimeout(ReportSession* s) { return s->Analysis->CachedTime; }
WORD WriteDay(MasterTableEntry* entry, RealtimeDatabase* db, ReportSession* s) {
  return WritePeriodFile(entry, db, s->Analysis);
}

// The entries are matched by position, so their order must follow the members of TrendDayOps.
const TrendDayOps kWebDayOps = {ForceLogFormat, ReleaseConnection, NewDay, FreeDay, LoadDay, DayHitRecord, VisitTimeout,
                                WriteDay};

// Describes the profile to the shared update. The target keeps pointers to the profile's log
// source kind and its record and database dates, so the profile must outlive it and the update
// works on those fields in place.
TrendUpdateTarget WebTarget(CorvexEntry* profile) {
  char profilePath[MAX_PATH];
  GenerateCorvexFilePath(profilePath, profile);
  TrendUpdateTarget target;
  target.profile = profile;
  target.database.record = profile;
  target.database.storage = profile->SpindrelFlag;
  // Only a database kept in files has a folder; for other storage it keeps its default.
  if (profile->SpindrelFlag == SpindrelFiles) {
    char folder[MAX_PATH];
    ConvertCorvexFileToRealTimeDir(profile, profilePath, folder, nullptr, PeriodDay);
    target.database.folder = folder;
  }
  const std::string_view whole(profilePath);
  const size_t cut = whole.find_last_of("/\\");
  // The name follows the last slash of either kind: "C:\sites\a.wlp" gives "a.wlp", and a path
  // without slashes is used whole.
  target.profileFileName = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
  target.realtime = profile->RealtimeAnalysis != 0;
  target.logSourceKind = &profile->LogSourceKind;
  target.firstRecordTime = &profile->FirstRecordTime;
  target.lastRecordTime = &profile->LastRecordTime;
  target.storesLogTimes = true;
  target.spindrelFirstDate = &profile->SpindrelFirstDate;
  target.spindrelLastDate = &profile->SpindrelLastDate;
  target.ops = &kWebDayOps;
  return target;
}

// Calls the shared overload, chosen by the TrendUpdateTarget in second place, so this is no
// recursion. The other wrappers of the same shape below work alike.
int UpdateRealtimeDatabase(const std::string& logPath, CorvexEntry* profile, void* client, uint64_t* bytes,
                           bool* upToDate) {
  return UpdateRealtimeDatabase(logPath, WebTarget(profile), client, bytes, upToDate);
}

bool KeepsRealtimeDatabase(const CorvexEntry* profile) {
  return profile->SpindrelFlag != SpindrelNone && profile->RealtimeAnalysis != 0;
}

}  // namespace

TrendUpdateTarget WebTrendTarget(CorvexEntry* profile) { return WebTarget(profile); }

// Fills the folder names from the set folder upwards: its parent, then the parent's parent, which
// LoadDay passes on as module folder and program folder. The set folder is copied first because
// the parent is taken from the copied field. `profile` must not be null, while a null
// `profilePath` gives an empty file name.
void PrepareTrendSession(ReportSession* s, CorvexEntry* profile, const char* profilePath) {
  const std::string folder(hitcore::SetFolder());
  CopyText(s->SetFolder, folder.c_str());
  const std::string parent = ParentFolderOf(s->SetFolder);
  CopyText(s->SetParentFolder, parent.c_str());
  CopyText(s->SetRootFolder, ParentFolderOf(parent).c_str());
  CopyText(s->LanguageName, "ENGLISH");
  const char* path = profilePath ? profilePath : "";
  const std::string_view whole(path);
  const size_t cut = whole.find_last_of("/\\");
  CopyText(s->ProfileFileName, cut == std::string_view::npos ? path : path + cut + 1);
  s->Profile = profile;
  s->OverrideMultiHome = static_cast<DWORD>(profile->OverrideMultiHome);
}

void WidenDatabaseDateRange(CorvexEntry* profile, const MasterTableEntry& entry) {
  WidenDatabaseDateRange(WebTarget(profile), entry);
}

int AddLogsToRealtimeDatabase(CorvexEntry* profile, const char* logPath, MasterTableEntry* entry,
                              RealtimeDatabase* db, const DayRun& run, uint64_t* bytes, int* detail, bool* written) {
  return AddLogsToRealtimeDatabase(WebTarget(profile), logPath, entry, db, run, bytes, detail, written);
}

extern "C" {

// Makes one update pass over one profile and reports whether another is needed. A null profile, or
// one that keeps no real-time database, is done at once.
QV_EXPORT int CVX_UpdateRealtime(void* clientValue, CorvexEntry* profile, RealtimeProgressProc progress) {
  RealtimeUpdateScope scope(progress);
  if (!profile) return REALTIME_UPDATE_DONE;
  if (!KeepsRealtimeDatabase(profile)) {
    profile->RealtimeUpToDate = 1;
    return REALTIME_UPDATE_DONE;
  }
  // Cleared before the first chance to stop, so a run stopped there does not leave an old mark
  // standing.
  profile->RealtimeUpToDate = 0;
  if (!RealtimeGoOn(clientValue, nullptr, 0, -1, 0)) return REALTIME_UPDATE_STOPPED;
  uint64_t bytes = 0;
  bool upToDate = false;
  UpdateRealtimeDatabase(RealtimeLogPath(profile->LogFilePath), profile, clientValue, &bytes, &upToDate);
  ShowRealtimeRefusal();
  if (upToDate) profile->RealtimeUpToDate = 1;
  // A stop comes before the other results, even when the pass had just brought the profile up to
  // date.
  if (Realtime().abort) return REALTIME_UPDATE_STOPPED;
  // A last progress call after the pass; its answer no longer matters.
  RealtimeGoOn(clientValue, nullptr, 0, -1, 0);
  // A refusal to store counts as failed whatever the up-to-date mark says.
  if (LastTrendRefusal() == TrendRefusal::NotStored) return REALTIME_UPDATE_FAILED;
  return profile->RealtimeUpToDate ? REALTIME_UPDATE_DONE : REALTIME_UPDATE_MORE;
}

// Goes round all profiles until none has work left or a stop is asked for, and returns 0 in each
// case. Null entries are skipped.
QV_EXPORT int OLD_UpdateRealtime(int count, CorvexEntry** profiles, RealtimeProgressProc progress) {
  RealtimeUpdateScope scope(progress);
  if (!profiles || count <= 0) return 0;
  for (int round = 0;; ++round) {
    bool pending = false;
    for (int n = 0; n < count; ++n) {
      CorvexEntry* profile = profiles[n];
      if (!profile) continue;
      if (!KeepsRealtimeDatabase(profile)) {
        profile->RealtimeUpToDate = 1;
        continue;
      }
      // Round 0 clears the mark too, so each profile that keeps a database gets at least one pass
      // unless the run is stopped.
      if (round % kOldRoundsPerRecheck == 0) profile->RealtimeUpToDate = 0;
      // The progress procedure gets the profile's index in the array as its client value.
      void* client = reinterpret_cast<void*>(static_cast<intptr_t>(n));
      if (!RealtimeGoOn(client, nullptr, 0, -1, 0)) return 0;
      if (profile->RealtimeUpToDate) continue;
      uint64_t bytes = 0;
      bool upToDate = false;
      UpdateRealtimeDatabase(RealtimeLogPath(profile->LogFilePath), profile, client, &bytes, &upToDate);
      ShowRealtimeRefusal();
      // Closed after each pass, so the next profile does not start with this one's database open.
      CloseRealtimeDatabase(OpenedRealtimeDatabase());
      if (Realtime().abort) return 0;
      if (upToDate) profile->RealtimeUpToDate = 1;
      // One unfinished profile is enough for another round, in which those already marked are
      // passed over.
      pending = pending || !profile->RealtimeUpToDate;
    }
    if (!pending) return 0;
  }
}

// RealtimeAnalysis is not asked here, so a database is also deleted after the profile's real-time
// analysis was switched off.
QV_EXPORT void CVX_DeleteRealtimeDatabase(CorvexEntry* profile) {
  if (profile && profile->SpindrelFlag != SpindrelNone) DestroyRealtimeDatabase(profile);
}

}  // extern "C"
