// The proxy trend database's update: a proxy profile as the shared update sees it (its database
// in the data-files folder, the recorded log times, the client-address list as its source
// flags), its day analysis in a proxy report session, and the proxy period-file form.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine_settings.h"
#include "engine_state.h"
#include "hitcore/session.h"
#include "host_ring.h"
#include "log_record.h"
#include "proxy_profile.h"
#include "proxy_record.h"
#include "realtime_steps.h"
#include "relay_analysis.h"
#include "relay_realtime.h"
#include "relay_session.h"
#include "relay_session_state.h"
#include "relay_trend.h"
#include "trend_files.h"
#include "trend_store.h"

namespace relay {

namespace {

// Adapts proxy profiles to the shared trend-update driver and gives the entry points that start
// it. TargetOf packs a profile's database location, pointers to its log times and the kProxyDayOps
// callbacks; UpdateRealtimeDatabase passes that on, and the callbacks create a day session, load
// the stored day into its analysis and write it back. ReadPeriodFile and WritePeriodFile move the
// analysis' template table in and out of the database. A step reports partly through shared state,
// so LastTrendRefusal and Realtime().abort are read right after it.
template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  // A null text becomes an empty string, and a text longer than N - 1 characters is cut but still
  // terminated.
  std::snprintf(field, N, "%s", text ? text : "");
}

ProxyProfile* Proxy(void* profile) { return static_cast<ProxyProfile*>(profile); }

// The profile file's name in the data-files folder.
std::string ProfileFileName(const ProxyProfile& profile) {
  // Name and Extension may fill their arrays with no terminator, so strnlen bounds both reads. A
  // Name of "site" with an empty Extension gives "site.prx".
  const std::string name(profile.Name, strnlen(profile.Name, sizeof profile.Name));
  const std::string extension(profile.Extension, strnlen(profile.Extension, sizeof profile.Extension));
  return name + "." + (extension.empty() ? "prx" : extension);
}

void ForceLogFormat(void* profile) { (void)SetForcedLogFormat(Proxy(profile)->LogFileFormat); }
// The proxy engine keeps no trend database in a data source.
void NoConnection(void*) {}

// The session's analysis, record and working profile. The working profile is the caller's
// record, its filters borrowed: the day session never frees them.
void FreeDay(::ReportSession* core) {
  // Accepts null and a half-built session, since NewDay calls it when the record cannot be
  // allocated.
  if (!core) return;
  ReportSession* session = ProxySessionOf(core);
  (void)FreeAnalysisContext(&session->analysis);
  // The record came from new and the session from calloc, so each goes back its own way; the
  // record's line is released before the record that points to it.
  if (session->record) {
    FreeHitRecordLine(session->record);
    delete session->record;
  }
  // core lies inside the session, so its line must go before the free below, after which core is
  // dangling too.
  FreeHitRecordLine(&core->Record);
  std::free(session);
}

::ReportSession* NewDay(void* profile) {
  // Zeroed memory leaves record and analysis null, which is what lets FreeDay run on a session
  // that is only partly filled.
  auto* session = static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession)));
  if (!session) return nullptr;
  ::ReportSession& core = session->core;
  // Done before the first exit that calls FreeDay, because FreeDay releases this record's line.
  InitHitRecord(&core.Record);
  session->record = new (std::nothrow) ProxyHitRecord;
  if (!session->record) {
    FreeDay(&core);
    return nullptr;
  }
  InitProxyHitRecord(session->record);
  session->profile = Proxy(profile);
  // A member-by-member copy taken now: later changes to the caller's plain fields show through
  // session->profile but not here.
  session->working = *Proxy(profile);
  CopyText(core.SetFolder, hitcore::DataFolder().c_str());
  CopyText(core.LanguageName, "ENGLISH");
  // LoadDay builds its setup paths from these session texts, so they must be filled before the
  // first day is loaded.
  CopyText(core.ProfileFileName, ProfileFileName(*Proxy(profile)).c_str());
  CopyText(session->applicationFolder, hitcore::AppFolder().c_str());
  return &core;
}

bool LoadDay(::ReportSession* core, void* profile, const MasterTableEntry& entry, RealtimeDatabase* db,
             bool* stopped) {
  *stopped = false;
  ReportSession* session = ProxySessionOf(core);
  // The setup inputs hold bare pointers into these two strings, so both must stay alive until
  // SetupAnalysis returns.
  const std::string moduleFolder = hitcore::ModuleFolder();
  const std::string profilePath = hitcore::SetFolderFile(core->ProfileFileName);
  SetupInputs inputs;
  inputs.programFolder = session->applicationFolder;
  inputs.moduleFolder = moduleFolder.c_str();
  inputs.languageName = core->LanguageName;
  inputs.profilePath = profilePath.c_str();
  inputs.rangeStart = entry.StartTime;
  inputs.rangeEnd = entry.EndTime;
  if (!SetupAnalysis(inputs, 1, &session->analysis)) return false;
  // A stored day that cannot be read is never replaced by the new records alone.
  const WORD read = ReadPeriodFile(&entry, db, session->analysis);
  // An empty day is accepted: the update then starts from the fresh tables SetupAnalysis made.
  if (read != kPeriodLoaded && read != kPeriodEmpty) return false;
  // A stored day keeps every table: a report of any sections is merged from it later.
  for (ReportTableEntry& table : session->analysis->reportTables) table.needed = 1;
  ChooseReportInterval(session->analysis, entry.StartTime, entry.EndTime);  // the day's 24 hours
  core->ReportType = kReportSummary;
  core->RangeStart = entry.StartTime;
  core->RangeEnd = static_cast<LONG>(entry.EndTime);
  core->DnsTimeout = hitcore::Engine().Settings.DNSTimeoutMs;
  // Without host name lookups the profile's own setting is overridden with 0.
  core->DnsLookup = HostNameLookupsAvailable() ? Proxy(profile)->DNSLookup : 0;
  return true;
}

HitRecord* DayRecord(::ReportSession* core) { return ProxySessionOf(core)->record; }
DWORD VisitTimeout(::ReportSession* core) { return ProxySessionOf(core)->analysis->CachedTime; }
WORD WriteDay(MasterTableEntry* entry, RealtimeDatabase* db, ::ReportSession* core) {
  return WritePeriodFile(entry, db, ProxySessionOf(core)->analysis);
}

// The entries are matched to the TrendDayOps members by position, so their order must follow that
// declaration.
const TrendDayOps kProxyDayOps = {ForceLogFormat, NoConnection, NewDay, FreeDay, LoadDay, DayRecord, VisitTimeout,
                                  WriteDay};

TrendProfile DatabaseOf(const ProxyProfile& profile) {
  TrendProfile trend;
  trend.record = const_cast<ProxyProfile*>(&profile);
  trend.storage = profile.Spindrel ? SpindrelFiles : SpindrelNone;
  // Starts empty, so a path that is never filled in is caught by the empty-folder test below.
  char folder[MAX_PATH] = "";
  ConstructSpindrelPath(&profile, folder, nullptr, PeriodDay);
  trend.folder = folder;
  // A profile without a name has no folder of its own: it keeps no database.
  if (trend.folder.empty()) trend.storage = SpindrelNone;
  return trend;
}

// The target holds pointers to the profile's own fields, so what the driver writes through them
// lands in the caller's record. The profile must outlive the target.
TrendUpdateTarget TargetOf(ProxyProfile* profile) {
  TrendUpdateTarget target;
  target.profile = profile;
  target.database = DatabaseOf(*profile);
  target.profileFileName = ProfileFileName(*profile);
  target.realtime = profile->RealtimeAnalysis != 0;
  target.logSourceKind = &profile->LogSourceFlags;
  target.firstRecordTime = &profile->FirstRecordTime;
  target.lastRecordTime = &profile->LastRecordTime;
  target.storesLogTimes = false;
  target.spindrelFirstDate = &profile->SpindrelFirstDate;
  target.spindrelLastDate = &profile->SpindrelLastDate;
  target.ops = &kProxyDayOps;
  return target;
}

}  // namespace

TrendUpdateTarget ProxyTrendTarget(ProxyProfile* profile) { return TargetOf(profile); }

namespace {

bool KeepsRealtimeDatabase(const ProxyProfile& profile) {
  return profile.Spindrel != 0 && profile.RealtimeAnalysis != 0;
}

// One update step of one profile: the log path of its location, the refusal shown once.
void UpdateStep(ProxyProfile* profile, void* client, bool* upToDate) {
  // The int result is dropped: callers judge the step by *upToDate, the abort flag and the last
  // refusal.
  BOOL added = 0;
  BOOL done = 0;
  (void)UpdateRealtimeDatabase(RealtimeLogPath(profile->LogFilePath).c_str(), profile, nullptr, &added, &done,
                               client);
  ShowRealtimeRefusal();
  *upToDate = done != 0;
}

}  // namespace

void NullStep(const char*) {}

WORD WritePeriodFile(MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis) {
  if (!entry || !db || !analysis) return kPeriodWriteFailed;
  // The table is streamed straight into the sink the store provides; a zero from
  // WriteTemplateTable tells the store that the write failed.
  return WriteStoredPeriod(entry, db, [analysis](PeriodSink* sink) {
    return WriteTemplateTable(&analysis->templateTable, sink) != 0;
  });
}

WORD ReadPeriodFile(const MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis) {
  if (!entry || !db || !analysis) return kPeriodCannotOpen;
  // The day is decoded into this local table and reaches the analysis only after the whole read
  // has succeeded, which keeps the old tables intact on failure.
  TemplateTable loaded{};
  StoredPeriodDecoder decoder;
  decoder.decode = [&loaded](const uint8_t* data, size_t size, DWORD* first, const char** why) {
    if (!RelocateTemplateTable(data, size, &loaded, why)) return false;
    *first = loaded.TodayDateTime;
    return true;
  };
  decoder.discard = [&loaded] { FreePeriodTableItems(&loaded); };
  const WORD read = ReadStoredPeriod(entry, db, decoder);
  if (read != kPeriodLoaded) return read;
  // The old items are freed first, as the assignment overwrites the only pointers to them. The
  // analysis then owns the loaded items, so loaded must not be freed as well.
  FreePeriodTableItems(&analysis->templateTable);
  analysis->templateTable = loaded;
  return kPeriodLoaded;
}

int UpdateRealtimeDatabase(const char* logPath, ProxyProfile* profile, HWND /*window*/, BOOL* added, BOOL* upToDate,
                           void* client) {
  // Both outputs are cleared before any exit, so a null profile leaves them 0.
  if (added) *added = 0;
  if (upToDate) *upToDate = 0;
  if (!profile) return 0;
  // Sampled before the update, because the driver gets pointers to both times and may change them.
  const bool lost = profile->RealtimeAnalysis && (profile->FirstRecordTime == 0 || profile->LastRecordTime == 0);
  uint64_t bytes = 0;
  bool done = false;
  // The leading :: selects the shared driver instead of this function of the same name.
  const int result = ::UpdateRealtimeDatabase(logPath ? logPath : "", TargetOf(profile), client, &bytes, &done);
  if (lost) NullStep("LOST ACCESS TO LOG FILE!!!");
  if (LastTrendRefusal() == TrendRefusal::NotStored) NullStep("ERROR WRITING MASTER FILE!!!");
  else if (result == 0 && LastTrendRefusal() != TrendRefusal::None) NullStep("ERROR DURING ADD!!!");
  NullStep(done ? "Returning from realtime update with up-to-date equal TRUE."
                : "Returning from realtime update with up-to-date equal FALSE.");
  // Compared instead of cast: 4294967296 bytes would be cut to 0 in a 32-bit BOOL, yet gives 1
  // here.
  if (added) *added = bytes != 0;
  if (upToDate) *upToDate = done;
  return result;
}

// Without the :: the name would find this very function.
BOOL RewriteLastEntry(RealtimeDatabase* db, const MasterTableEntry* entry) { return ::RewriteLastEntry(db, entry); }

int UpdateRealtime(void* client, ProxyProfile* profile, RealtimeProgressProc progress) {
  RealtimeUpdateScope scope(progress);
  // Nothing to update counts as done, so a caller that repeats while it gets REALTIME_UPDATE_MORE
  // comes to an end.
  if (!profile || !KeepsRealtimeDatabase(*profile)) return REALTIME_UPDATE_DONE;
  if (!RealtimeGoOn(client, nullptr, 0, -1, 0)) return REALTIME_UPDATE_STOPPED;
  bool upToDate = false;
  UpdateStep(profile, client, &upToDate);
  // The stop is tested before the refusal, so a stopped step answers stopped even if its day was
  // not stored.
  if (Realtime().abort) return REALTIME_UPDATE_STOPPED;
  RealtimeGoOn(client, nullptr, 0, -1, 0);
  if (LastTrendRefusal() == TrendRefusal::NotStored) return REALTIME_UPDATE_FAILED;
  return upToDate ? REALTIME_UPDATE_DONE : REALTIME_UPDATE_MORE;
}

// Runs rounds over all profiles until none has work left or the progress callback stops it; every
// exit returns 0.
int OldUpdateRealtime(int count, ProxyProfile** profiles, RealtimeProgressProc progress) {
  constexpr int kRoundsPerRecheck = 100;
  RealtimeUpdateScope scope(progress);
  if (!profiles || count <= 0) return 0;
  // The proxy record has no up-to-date flag: the rounds keep their own.
  std::string upToDate(static_cast<size_t>(count), '\0');
  for (int round = 0;; ++round) {
    bool pending = false;
    for (int n = 0; n < count; ++n) {
      ProxyProfile* profile = profiles[n];
      if (!profile) continue;
      if (!KeepsRealtimeDatabase(*profile)) {
        upToDate[static_cast<size_t>(n)] = 1;
        continue;
      }
      // Rounds 0, 100, 200 and so on clear the flags. A profile finished in round 3 is skipped in
      // rounds 4 to 99 and tried again in round 100, provided another profile has kept the loop
      // going.
      if (round % kRoundsPerRecheck == 0) upToDate[static_cast<size_t>(n)] = 0;
      // The client value is the profile's index carried in a pointer, such as 2 for the third
      // profile; it must not be dereferenced.
      void* client = reinterpret_cast<void*>(static_cast<intptr_t>(n));
      if (!RealtimeGoOn(client, nullptr, 0, -1, 0)) return 0;
      if (upToDate[static_cast<size_t>(n)]) continue;
      bool done = false;
      UpdateStep(profile, client, &done);
      // The open database is shared state, so it is closed before the next profile's turn, and
      // ahead of the abort test so that a stop does not leave it open.
      CloseRealtimeDatabase(OpenedRealtimeDatabase());
      if (Realtime().abort) return 0;
      if (done) upToDate[static_cast<size_t>(n)] = 1;
      pending = pending || !done;
    }
    if (!pending) return 0;
  }
}

void DestroyRealtimeDatabase(const ProxyProfile& profile) {
  const TrendProfile trend = DatabaseOf(profile);
  // Also covers a profile whose folder came out empty, so DestroyTrendFiles is not handed an empty
  // path.
  if (trend.storage == SpindrelNone) return;
  DestroyTrendFiles(trend.folder);
}

void GetSpindrelDateRange(ProxyProfile* profile) {
  // An end of the range that the read leaves unset reaches the profile as 0.
  DWORD from = 0;
  DWORD to = 0;
  ReadTrendDateRange(DatabaseOf(*profile), profile->FirstRecordTime, profile->LastRecordTime, &from, &to);
  profile->SpindrelFirstDate = from;
  profile->SpindrelLastDate = to;
}

}  // namespace relay
