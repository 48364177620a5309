// The proxy report session: a plain pointer the proxy module steps through the trunk's session
// machinery (its run's log set, record reading, host-name ring and hand-over), with a working
// profile record of its own, the proxy filters and the proxy analysis.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "analysis_partition.h"
#include "chart_kit.h"
#include "engine_settings.h"
#include "engine_state.h"
#include "hitcore/settings.h"  // NormalizeLogPath
#include "hitcore/hit_analysis.h"
#include "host_cache.h"
#include "host_ring.h"
#include "log_handle.h"
#include "log_handle_source.h"
#include "log_reader.h"
#include "log_record.h"
#include "log_set.h"
#include "memory_failure.h"
#include "progress_plumbing.h"
#include "proxy_filters.h"
#include "proxy_parsers.h"
#include "proxy_profile_file.h"
#include "proxy_reader.h"
#include "qvwin.h"
#include "relay_analysis.h"
#include "relay_session.h"
#include "relay_session_state.h"
#include "relay_split_counting.h"
#include "report_logset.h"
#include "report_run.h"
#include "transfer_state.h"

namespace relay {

namespace {

template <size_t N>
void CopySessionText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

void SetError(short* error, WORD code) {
  if (error) *error = static_cast<short>(code);
}

// ---- Reading proxy records through the log layers ----

LogReaderState& ReaderOf(const LogHandle* log) { return log->reader ? *log->reader : DefaultLogReader(); }

void ResetReader(LogHandle* log) { ResetLogReader(ReaderOf(log)); }

WORD ReadRecord(LogHandle* log, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window) {
  LogHandleSource source(log);
  // The log layers hand this reader only records of the engine's size (recordSize below).
  return static_cast<WORD>(
      ReadLogRecord(ReaderOf(log), &source, position, static_cast<ProxyHitRecord*>(record), next, window));
}

// The same on a reader state and byte source of the caller's (a chunk's parser).
int ReadFrom(LogReaderState& reader, LogByteSource* source, uint64_t position, HitRecord* record, uint64_t* next,
             uint32_t window) {
  return ReadLogRecord(reader, source, position, static_cast<ProxyHitRecord*>(record), next, window);
}

// A proxy record of its own, its line freed with it: the record a thread reads times into, or a
// record the workers of a split analysis keep until they counted it.
struct OwnRecord {
  OwnRecord() { InitProxyHitRecord(&record); }
  ~OwnRecord() { FreeHitRecordLine(&record); }
  OwnRecord(const OwnRecord&) = delete;
  OwnRecord& operator=(const OwnRecord&) = delete;
  ProxyHitRecord record;
};

WORD ReadTime(LogHandle* log, uint64_t position, uint32_t window, uint32_t* time, uint64_t* next) {
  thread_local OwnRecord scratch;
  const WORD result = ReadRecord(log, position, &scratch.record, next, window);
  if (result == kReadRecord) *time = scratch.record.time;
  return result;
}

// ---- The analysis behind the hand-over ----

// The session's workers stopped, their counting dropped (an analysis given up).
void StopSplit(ReportSession* session) {
  delete session->split;
  session->split = nullptr;
  session->splitWorkers = 0;
}

// The session's workers, started at its first record counted; null when it counts alone.
AnalysisPartition* SplitOf(ReportSession* session, const HitSessionView& view) {
  if (session->split || session->splitWorkers == 0) return session->split;
  const int workers = session->splitWorkers;
  session->splitWorkers = 0;  // started once, or counted alone from here on
  AnalysisSetupInputs inputs;
  inputs.programFolder = session->applicationFolder;
  inputs.sessionTemplatePath = session->core.OutputFolder;
  // The workers do not help parse the log ahead: the read ahead then holds fewer records parsed
  // ahead (1.8 MB less at the peak), for a wall time within a few percent.
  session->split = AnalysisPartition::Start(reinterpret_cast<::AnalysisContext*>(session->analysis), inputs, view,
                                            workers, true)
                       .release();
  return session->split;
}

// A copy of the record with every text in its own line; null when memory runs out.
std::shared_ptr<OwnRecord> HoldCopy(const ProxyHitRecord& source) {
  auto held = std::make_shared<OwnRecord>();
  ProxyHitRecord& copy = held->record;
  if (!CopyHitRecord(&copy, &source)) return nullptr;
  // What the proxy record holds past its HitRecord is plain values.
  std::memcpy(reinterpret_cast<char*>(&copy) + sizeof(HitRecord), reinterpret_cast<const char*>(&source) + sizeof(HitRecord),
              sizeof(ProxyHitRecord) - sizeof(HitRecord));
  const char* const empty = SharedEmptyText();
  for (const char* HitRecord::*field : kHitRecordTextFields) {
    const char* text = source.*field;
    if (text == empty || PointsIntoLine(&source, text)) continue;
    const char* moved = AppendRecordText(&copy, {text});
    if (!moved) return nullptr;
    copy.*field = moved;
  }
  MeasureUnmeasuredTexts(&copy);
  return held;
}

// Hands the record to the workers: where the read ahead keeps it, else (a record of the session's
// own, or with a text outside its line) as a copy. False once a worker failed or memory ran out.
bool HandOn(ReportSession* session, AnalysisPartition* split, const ProxyHitRecord* record) {
  bool inLine = false;
  const std::shared_ptr<void>* hold = LentRecordHold(&session->core, record, &inLine);
  if (hold && (inLine || AnalysisPartition::Lendable(*record))) return split->LendLendable(record, *hold);
  std::shared_ptr<OwnRecord> copy = HoldCopy(*record);
  if (!copy) {
    hitcore::NoteMemoryFailure();
    return false;
  }
  return split->LendLendable(&copy->record, copy);
}

int AnalyzeRecord(::ReportSession* core, HitRecord* record) {
  ReportSession* session = ProxySessionOf(core);
  AnalysisContext* context = session->analysis;
  if (!context) return 0;
  auto* proxy = static_cast<ProxyHitRecord*>(record);
  // The chain stays as read for the whole analysis (the context is made after it).
  if (context->filterDecision == 0) context->filterDecision = ChainPassesEveryRecord(session->working.Filters) ? 1 : 2;
  if (context->filterDecision == 2) {
    // Keyword filters match with the engines of keywords.ini once the analysis loaded them.
    const SearchEngineList* engines = context->vocabulary && context->vocabulary->searchEngines
                                          ? &*context->vocabulary->searchEngines
                                          : nullptr;
    if (!PassesFilters(session->working.Filters, proxy, engines)) return 1;
  }
  HitSessionView view;
  view.programFolder = session->applicationFolder;
  if (AnalysisPartition* split = SplitOf(session, view)) return HandOn(session, split, proxy) ? 1 : 0;
  return AnalyzeHit(view, context, *proxy);
}

// Every record handed on is counted and the workers' tables are in the session's context.
int FinishCounting(::ReportSession* core) {
  ReportSession* session = ProxySessionOf(core);
  AnalysisPartition* split = session->split;
  if (!split) return 1;
  session->split = nullptr;
  const bool counted = split->Finish();
  delete split;
  return counted ? 1 : 0;
}

void FreeContext(::ReportSession* core) {
  ReportSession* session = ProxySessionOf(core);
  StopSplit(session);
  (void)FreeAnalysisContext(&session->analysis);
}

// Reads the profile file into `working` and opens `run`'s log set of its log path; the DNS flag
// of the profile (0 without the network library). 0, or 0xFFFF with *error 0x8002 when every
// file of the set was empty (0 for any other reason).
WORD OpenProxyLogSet(ReportRun& run, ProxyProfile& working, const char* profileFileName, DWORD rangeStart,
                     DWORD rangeEnd, uint64_t* startPosition, uint64_t* endPosition, char* displayedLogName,
                     HWND progress, DWORD* dnsLookup, WORD* error) {
  *error = 0;
  if (!profileFileName || !startPosition || !endPosition) return kLogSetFailed;
  FreeFiltersForProfile(&working);
  if (ReadProxyProfile(hitcore::SetFolderFile(profileFileName).c_str(), &working) != 1) return kLogSetFailed;
  // The profile's date order holds for the whole report, whatever profile was scanned last.
  uint16_t& forced = run.reader.parse.settings.forcedFormat;
  if (!run.orderBeforeReport) run.orderBeforeReport = forced;
  (void)SetForcedLogFormat(run.reader.parse, working.LogFileFormat);
  WORD opened = OpenLogPathSet(run, working.LogFilePath, &working.LogSourceFlags, profileFileName, rangeStart,
                               rangeEnd, startPosition, endPosition, displayedLogName, progress, error);
  if (opened != kLogSetOk) {
    RestoreDateOrderAfterReport(run);
    // Only empty logs have a detailed code of their own here.
    if (*error != kLogSetFilesEmpty) *error = 0;
    return kLogSetFailed;
  }
  DWORD dns = working.DNSLookup;
  if (!HostNameLookupsAvailable()) dns = 0;
  // A cache switched off by a failed write is tried again for each report that looks up.
  if (dns != 0 && !EngineHostCache().IsOn()) (void)OpenDNSCache(hitcore::Engine().DnsFolder);
  if (dnsLookup) *dnsLookup = dns;
  return kLogSetOk;
}

void FreeSession(ReportSession* session) {
  if (session->record) {
    FreeHitRecordLine(session->record);
    delete session->record;
  }
  FreeHitRecordLine(&session->core.Record);
  delete session->core.Run;
  FreeFiltersForProfile(&session->working);
  std::free(session);
}

// The session made and its log set opened; false when it cannot be (the session is freed).
bool BuildSession(ReportSession* session, HWND progress, ProxyProfile* profile, const char* profileFileName,
                  const char* description, char* outputFolder, WORD rangeKind, DWORD rangeStart, DWORD rangeEnd,
                  DWORD reportType, int callerValue, const char* styleName, const char* languageName,
                  HGLOBAL templateSections, WORD templateSectionCount, WORD* error) {
  ::ReportSession& core = session->core;
  core.OwnerWindow = progress;
  session->profile = profile;
  CopySessionText(core.LanguageName, languageName && *languageName ? languageName : "ENGLISH");
  const std::string datfiles = hitcore::DataFolder();
  CopySessionText(core.SetFolder, datfiles.c_str());
  CopySessionText(session->applicationFolder, hitcore::AppFolder().c_str());
  core.DnsTimeout = hitcore::Engine().Settings.DNSTimeoutMs;
  CopySessionText(core.ProfileFileName, profileFileName);
  CopySessionText(core.ProfileDescription, description);
  CopySessionText(core.StyleName, styleName);
  core.ReportType = reportType;
  session->callerValue = callerValue;
  session->rangeKind = rangeKind;
  core.RangeStart = rangeStart;
  core.RangeEnd = static_cast<LONG>(rangeEnd);
  core.TemplateSections = templateSections;
  core.TemplateSectionCount = templateSectionCount;

  core.Run = new (std::nothrow) ReportRun(hitcore::Engine());
  session->record = new (std::nothrow) ProxyHitRecord;
  if (!core.Run || !session->record) return false;
  InitProxyHitRecord(session->record);
  InitHitRecord(&core.Record);
  ReportRun& run = *core.Run;
  run.record = session->record;
  // The report writer reads the sections engine-wide.
  run.runtime.templateSections = templateSections;
  run.runtime.templateSectionCount = templateSectionCount;

  char normalised[MAX_PATH] = "";
  CopySessionText(normalised, outputFolder);
  if (outputFolder && NormalizeLogPath(normalised, core.SetFolder, sizeof normalised))
    std::memcpy(outputFolder, normalised, std::strlen(normalised) + 1);

  if (OpenProxyLogSet(run, session->working, profileFileName, rangeStart, rangeEnd, &core.FileStart, &core.FileEnd,
                      core.FirstLogName, progress, &core.DnsLookup, error) != kLogSetOk)
    return false;

  InitGSWLibrary(0, hitcore::Engine().Token);
  CopySessionText(core.OutputFolder, normalised);
  core.ReadPosition = core.FileStart;
  ClearEngineAbort();
  return true;
}

// The proxy analysis of a type-6 session, with its title; a set-up that fails leaves none, and
// the first record that reaches the analysis then ends the session.
void SetUpAnalysis(ReportSession* session, const char* title) {
  const std::string moduleFolder = hitcore::ModuleFolder();
  const std::string profilePath = hitcore::SetFolderFile(session->core.ProfileFileName);
  SetupInputs inputs;
  inputs.programFolder = session->applicationFolder;
  inputs.moduleFolder = moduleFolder.c_str();
  inputs.languageName = session->core.LanguageName;
  inputs.profilePath = profilePath.c_str();
  inputs.rangeStart = session->core.RangeStart;
  inputs.rangeEnd = static_cast<DWORD>(session->core.RangeEnd);
  inputs.reportFilePath = session->core.OutputFolder;
  inputs.prepareReportFolders = [](AnalysisContext* context, void* user) {
    (void)PrepareWorkingTemplate(static_cast<ReportSession*>(user), context);
  };
  inputs.user = session;
  if (!SetupAnalysis(inputs, 1, &session->analysis)) return;
  // A report writes no period file: its user-on-site records need no interval counts (nor room
  // for them), and its records all come through the pair look-up, so new ones are appended to
  // their lists (put in order when the analysis finishes).
  session->analysis->userSiteIntervals = false;
  session->analysis->userSiteBlocks.appendNew = true;
  session->analysis->userSiteBlocks.totalsOnly = true;
  CopySessionText(session->analysis->reportTitle, title);
  // Too few workers to split the counting: the session counts alone (decided once, not per record).
  const int workers = AnalysisWorkerCount();
  session->splitWorkers = workers >= hitcore::ThisEngine().leastSplitWorkers ? workers : 0;
}

}  // namespace

// The proxy engine's record reading and analysis, as its description names them.
const LogReaderHooks kProxyReaderHooks = {ResetReader, ReadTime, ReadRecord, nullptr, sizeof(ProxyHitRecord), ReadFrom};
const ReportAnalysisHooks kProxyAnalysisHooks = {nullptr, nullptr, AnalyzeRecord, FreeContext, FinishCounting};

ReportSession* Cre8Report(HWND progress, WORD /*clientSlot*/, ProxyProfile* profile, const char* profileFileName,
                          const char* description, char* outputFolder, WORD rangeKind, DWORD rangeStart,
                          DWORD rangeEnd, DWORD reportType, int callerValue, const char* styleName,
                          const char* languageName, const char* title, HGLOBAL templateSections,
                          WORD templateSectionCount, short* error) {
  SetError(error, 0);
  auto* session = static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession)));
  if (!session) return nullptr;
  WORD code = 0;
  bool built = false;
  try {
    built = BuildSession(session, progress, profile, profileFileName, description, outputFolder, rangeKind,
                         rangeStart, rangeEnd, reportType, callerValue, styleName, languageName, templateSections,
                         templateSectionCount, &code);
    if (built && reportType == kReportSummary) SetUpAnalysis(session, title);
  } catch (const std::bad_alloc&) {
    hitcore::NoteMemoryFailure();
    if (built) {
      (void)FreeAnalysisContext(&session->analysis);
      FreeGSWLibrary(0);
      CloseLogSet(*session->core.Run);
    }
    built = false;
  }
  if (!built) {
    SetError(error, code);
    FreeSession(session);
    return nullptr;
  }
  return session;
}

WORD PeekReport(ReportSession* session, int* progress, short* error) {
  SetError(error, 0);
  if (!session) return kSessionEnd;
  qvp::ThreadEnv use(EnvOf(&session->core));
  WORD code = 0;
  const WORD result = StepReportSession(&session->core, progress, &code);
  SetError(error, code);
  return result;
}

int CloseReport(ReportSession* session, short* error) {
  SetError(error, 0);
  if (!session) return 1;
  {
    qvp::ThreadEnv use(EnvOf(&session->core));
    FreeGSWLibrary(0);
    CloseLogSet(*session->core.Run);
    hitcore::ReleaseDownloadedLog();
    CancelPendingDNS(&session->core);
    StopSplit(session);
    (void)FreeAnalysisContext(&session->analysis);
  }
  FreeSession(session);
  return 1;
}

int ReportDonePercent(const ReportSession* session) {
  return session ? static_cast<int>(session->core.PercentDone) : 0;
}

int ReportRecordCount(const ReportSession* session) {
  return session ? static_cast<int>(session->core.RecordCount) : 0;
}

AnalysisContext* SessionAnalysis(ReportSession* session) { return session ? session->analysis : nullptr; }

WORD OpenReportLogSet(ProxyProfile* /*profile*/, const char* profileFileName, DWORD rangeStart, DWORD rangeEnd,
                      uint64_t* startPosition, uint64_t* endPosition, char* displayedLogName, HWND progress,
                      int* dnsLookup, short* error) {
  // A working record of its own: the caller's profile is not overwritten.
  ProxyProfile working{};
  WORD code = 0;
  DWORD dns = 0;
  const WORD result = OpenProxyLogSet(DefaultReportRun(), working, profileFileName, rangeStart, rangeEnd,
                                      startPosition, endPosition, displayedLogName, progress, &dns, &code);
  FreeFiltersForProfile(&working);
  if (dnsLookup) *dnsLookup = static_cast<int>(dns);
  SetError(error, code);
  return result;
}

WORD GetReportRecord(ProxyHitRecord* record, int* delivered, uint64_t* position) {
  if (!record || !position) return kReadEnd;
  WORD read = 0;
  const WORD result = ReadLogSetRecord(DefaultReportRun(), record, &read, position);
  if (read && delivered) *delivered = 1;
  return result;
}

}  // namespace relay
