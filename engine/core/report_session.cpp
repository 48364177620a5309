// The report session: creation, the one-record step and the close. Each session owns a report
// run (its log set, reader and step counters), so sessions open at the same time read apart.
// The step moves through the files of the run's log set; each record read is queued on the
// host-name ring, whose drain hands finished records on (record_delivery.cpp) in log order.
#include "report_session.h"
#include "transfer_state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "chart_kit.h"
#include "engine_settings.h"
#include "engine_state.h"
#include "io_helpers.h"
#include "hitcore/engine.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "hitcore/settings.h"
#include "host_ring.h"
#include "log_reader.h"
#include "log_record.h"
#include "log_set.h"
#include "memory_failure.h"
#include "progress_plumbing.h"
#include "qvwin.h"
#include "record_read_ahead.h"
#include "report_logset.h"
#include "report_run.h"

namespace {

constexpr WORD kStepsPerRefresh = 300;
constexpr DWORD kDrainSleepMs = 10;
constexpr uint64_t kKilobyteScaleFrom = 2048;

template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

void SetRefresh(int* refresh) {
  if (refresh) *refresh = 1;
}

// Closing a session bumps this: a pointer remembered from before may be to a freed block.
std::atomic<uint64_t> g_sessionsClosed{0};

// The block of the session this thread stepped last. A report steps one record per call, and
// asking the handle registry (a process-wide lock and look-up) twice a record cost more than
// the step's own work; the block never moves while the session is open.
struct SteppedSession {
  HGLOBAL handle = nullptr;
  ReportSession* session = nullptr;
  uint64_t closed = 0;
};
thread_local SteppedSession t_stepped;

// The session block of `handle` for one step: the remembered one while no session closed,
// else the registry's (null for a handle that is not a block).
ReportSession* SteppedSessionOf(HGLOBAL handle) {
  if (!handle) return nullptr;
  const uint64_t closed = g_sessionsClosed.load(std::memory_order_acquire);
  SteppedSession& last = t_stepped;
  if (last.session && last.handle == handle && last.closed == closed) return last.session;
  auto* s = static_cast<ReportSession*>(GlobalLock(handle));
  if (!s) return nullptr;
  GlobalUnlock(handle);
  last = {handle, s, closed};
  return s;
}

// A session block is about to be freed: no thread uses a pointer it remembered to it.
void ForgetSteppedSessions() {
  g_sessionsClosed.fetch_add(1, std::memory_order_acq_rel);
  t_stepped = {};
}

// The session block locked for the life of the object.
class SessionLock {
 public:
  explicit SessionLock(HGLOBAL handle)
      : handle_(handle), session_(handle ? static_cast<ReportSession*>(GlobalLock(handle)) : nullptr) {}
  ~SessionLock() {
    if (session_) GlobalUnlock(handle_);
  }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  ReportSession* get() const { return session_; }

 private:
  HGLOBAL handle_;
  ReportSession* session_;
};

void FreeAnalysis(ReportSession* s) {
  const ReportAnalysisHooks* analysis = GetReportAnalysisHooks();
  if (s->ReportType == kReportSummary && analysis && analysis->freeContext) analysis->freeContext(s);
}

void CloseGroups(ReportSession* s, bool deleteFiles) {
  const DetailReportHooks* detail = GetDetailReportHooks();
  if (detail && detail->closeGroups) detail->closeGroups(s, deleteFiles);
}

// Group 0's file open and at its end, as every step of a detail session needs it.
void TouchFirstGroup(ReportSession* s) {
  if (!HasDetailGroups(s->ReportType) || s->GroupCount <= 0) return;
  const DetailReportHooks* detail = GetDetailReportHooks();
  if (detail && detail->touchGroupFile) detail->touchGroupFile(s, 0);
}

// Ends the session for good: every further step answers 0xFFFF with the same error code.
WORD EndSession(ReportSession* s, WORD error, WORD* errorCode) {
  s->Ended = 1;
  s->EndError = error;
  *errorCode = error;
  return kSessionEnd;
}

// Every record handed over is counted before the session says that it has read them all.
bool FinishReading(ReportSession* s) {
  // The last lent record was handed on: its batch goes back (or with the holder that kept it).
  SessionRuntime& runtime = RunOf(s).runtime;
  runtime.lentRecord = nullptr;
  runtime.lentHold.reset();
  const ReportAnalysisHooks* analysis = GetReportAnalysisHooks();
  if (s->ReportType != kReportSummary || !analysis || !analysis->finishReading || analysis->finishReading(s)) return true;
  s->HandOverError = kSessionOutOfMemory;
  return false;
}

// A hand-over failed (analysis cancelled or failed, detail line not written).
WORD EndAfterFailedHandOver(ReportSession* s, int* refresh, WORD* errorCode) {
  SetRefresh(refresh);
  s->PercentDone = 100;
  FreeAnalysis(s);
  return EndSession(s, s->HandOverError, errorCode);
}

// Drains the ring until nothing is pending: its last result (never 1 or 2).
WORD DrainUntilSettled(ReportSession* s, bool sleepBetween) {
  WORD r = CheckDNS(s);
  while (r == kRingHeadPending || (sleepBetween && r == kRingHeadPendingFull)) {
    if (sleepBetween) WaitForHostAnswer(s, kDrainSleepMs);
    r = CheckDNS(s);
  }
  return r;
}

// The percent read, divided out only when the reading has moved past the bytes of the last one.
DWORD CurrentPercent(ReportRun& run, const ReportSession* s) {
  const LogSet& set = run.logSet;
  uint64_t offset = set.current < set.entries.size() ? set.entries[set.current].offset : 0;
  uint64_t read = s->ReadPosition > s->FileStart ? s->ReadPosition - s->FileStart : 0;
  const uint64_t done = read + offset;
  SessionRuntime& r = run.runtime;
  if (r.percentTotal != set.total || done < r.percentFrom || done >= r.percentUntil) {
    const PercentStep step = PercentDoneUntilChange(set.total, done);
    r.percentTotal = set.total;
    r.percentFrom = done;
    r.percentUntil = step.changesAt;
    r.percent = step.percent;
  }
  return r.percent;
}

// A record's own work of a step, made on the thread that parsed it: the server host, and the
// client host's classes where no look-up may change the host before the record is handed on.
// Each thread classifies with a classifier of its own (a log's hits come in runs from a few
// clients on every thread), on the tables the session's thread loaded.
class ParsedRecordFinish {
 public:
  ParsedRecordFinish(std::shared_ptr<const HostClassTables> tables, HINSTANCE language)
      : tables_(std::move(tables)), language_(language), id_(g_nextFinish.fetch_add(1) + 1) {}
  // False when memory runs out: the session's step does the record's work again and ends the
  // session with the failure.
  bool operator()(HitRecord* record) const {
    if (!SetServerHost(*record, record->serverText)) return false;
    // Trivial, so a record's look-up of it costs one thread-local access and no guard; the
    // owning pointer is touched only when the classifier is made.
    thread_local ThreadClassifier mine;
    if (mine.finish != id_ || !mine.classifier) [[unlikely]] {
      thread_local std::unique_ptr<HostClassifier> owned;
      owned = std::make_unique<HostClassifier>();
      owned->UseTables(tables_, language_);
      mine.classifier = owned.get();
      mine.finish = id_;
    }
    mine.classifier->Classify(record);
    return true;
  }

 private:
  struct ThreadClassifier {
    uint64_t finish = 0;
    HostClassifier* classifier = nullptr;  // the thread's own, kept alive by `owned`
  };
  static inline std::atomic<uint64_t> g_nextFinish{0};
  std::shared_ptr<const HostClassTables> tables_;
  HINSTANCE language_;
  uint64_t id_;
};

void AskReadAheadFinish(ReportRun& run) {
  SessionRuntime& runtime = run.runtime;
  runtime.finishAsked = true;
  std::shared_ptr<const HostClassTables> tables = run.hostClasses.SharedTables(&runtime.finishLanguage);
  (void)SetReportReadAheadFinish(run.reader, ParsedRecordFinish(std::move(tables), runtime.finishLanguage));
}

// Every LogFileReloadSize bytes the file being read is looked at again. The same file, grown or
// not, is read on through the handle open on it (the reader takes its size again near the end
// it knows); a file moved away, replaced, cut short or rewritten ends the session, since the
// positions found in it hold in no other file. True when the step may read.
bool CurrentLogStillReadable(ReportRun& run, const ReportSession* s) {
  DWORD size = run.engine.Settings.LogFileReloadSize;
  if (size == 0 || s->ReadPosition == 0) return true;
  DWORD index = static_cast<DWORD>(s->ReadPosition / size);
  if (index == run.runtime.lastReloadIndex) return true;
  run.runtime.lastReloadIndex = index;
  return CurrentLogUnchanged(run);
}

// Creation after the block and the session's run are made: 0, or the failure result. *keep
// tells whether the session stands (always after 0; after 0x8008 when only the header could
// not be written); otherwise nothing of it remains but the block and the run, which the
// caller frees.
WORD BuildSession(bool* keep, ReportSession* s, HWND owner, WORD clientSlot, CorvexEntry* profile, LPCSTR profileFileName,
                  LPCSTR description, LPSTR outputFolder, int outputFolderSize, DWORD lineWidth, WORD modeFlag,
                  DWORD rangeStart, LONG rangeEnd, DWORD reportType, DWORD sortOrder, LPCSTR styleName,
                  LPCSTR languageName, LPCSTR title, HGLOBAL templateSections, WORD templateSectionCount,
                  WORD* errorCode) {
  *keep = false;
  s->OwnerWindow = owner;
  s->Profile = profile;
  s->OverrideMultiHome = static_cast<DWORD>(profile->OverrideMultiHome);
  CopyText(s->LanguageName, languageName ? languageName : "ENGLISH");
  s->ClientSlot = clientSlot;

  std::string folder(hitcore::SetFolder());
  CopyText(s->SetFolder, folder.c_str());
  std::string parent = ParentFolderOf(s->SetFolder);
  CopyText(s->SetParentFolder, parent.c_str());
  CopyText(s->SetRootFolder, ParentFolderOf(parent).c_str());

  char empty[1] = "";
  if (!outputFolder) {
    outputFolder = empty;
    outputFolderSize = sizeof empty;
  }
  // The report path may be as long as Linux allows; one that does not fit is refused, never cut.
  const size_t outputCapacity = std::min(static_cast<size_t>(std::max(outputFolderSize, 0)), sizeof s->OutputFolder);
  if (!NormalizeReportPath(outputFolder, s->SetFolder, outputCapacity)) return kSessionEnd;
  char settingsPath[MAX_PATH];
  EnsureBaseProfilePath(settingsPath);
  s->DnsTimeout = static_cast<DWORD>(GetModuleProfileInt("Defaults", "DNSTimeout", 25)) * 1000u;

  CopyText(s->ProfileFileName, profileFileName);
  CopyText(s->ProfileDescription, description);
  CopyText(s->StyleName, styleName);
  s->ReportType = reportType;
  s->SortOrder = sortOrder;
  s->ModeFlag = modeFlag;
  s->RangeStart = rangeStart;
  s->RangeEnd = rangeEnd;
  s->LineWidth = lineWidth;
  s->TemplateSections = templateSections;
  s->TemplateSectionCount = templateSectionCount;
  ReportRun& run = *s->Run;
  run.runtime.templateSections = templateSections;
  run.runtime.templateSectionCount = templateSectionCount;

  WORD opened = OpenReportLogSet(run, profile, profileFileName, rangeStart, static_cast<DWORD>(rangeEnd), &s->FileStart,
                                 &s->FileEnd, s->FirstLogName, owner, &s->DnsLookup, errorCode);
  if (opened != kLogSetOk) return opened;

  InitGSWLibrary(0, hitcore::Engine().Token);
  CopyText(s->OutputFolder, outputFolder);
  s->OpenGroupFiles = 0;
  s->GroupsHandle = nullptr;

  if (HasDetailGroups(reportType)) {
    const DetailReportHooks* detail = GetDetailReportHooks();
    if (!detail || !detail->newGroupFile || detail->newGroupFile(s) != 0) {
      CloseGroups(s, true);
      CloseLogSet(run);
      FreeGSWLibrary(0);
      return kSessionEnd;
    }
  }

  s->ReadPosition = s->FileStart;
  s->PercentDone = 0;
  s->RecordCount = 0;
  s->PendingRecords = 0;
  run.runtime.stepCounter = 0;
  run.runtime.lastReloadIndex = 0;
  run.runtime.hostNamesChanged = false;
  run.runtime.percentUntil = 0;  // the next step computes its percent
  ClearEngineAbort();

  if (reportType == kReportSummary) {
    const ReportAnalysisHooks* analysis = GetReportAnalysisHooks();
    if (analysis && analysis->setup && analysis->setup(clientSlot, s, 1) && s->Analysis && analysis->setTitle)
      analysis->setTitle(s, title ? title : "");
  }

  *keep = true;
  WORD header = kSessionOk;
  if (HasDetailGroups(reportType)) {
    const DetailReportHooks* detail = GetDetailReportHooks();
    header = detail->writeGroupHeader ? detail->writeGroupHeader(s) : WORD{kSessionCannotOpen};
    TouchFirstGroup(s);
  }
  return header;
}

// Step 3: read one record and hand it to the ring. kSessionOk to count it; otherwise the
// step's result, already complete.
struct ReadOutcome {
  bool count;
  WORD result;
};

ReadOutcome ReadNextRecord(ReportRun& run, ReportSession* s, int* refresh, WORD* errorCode) {
  SessionRuntime& runtime = run.runtime;
  if (runtime.stepCounter++ == kStepsPerRefresh) {
    runtime.stepCounter = 0;
    SetRefresh(refresh);
  }
  s->PercentDone = CurrentPercent(run, s);
  runtime.hostNamesChanged = false;

  if (!CurrentLogStillReadable(run, s)) return {false, EndSession(s, kLogErrorChanged, errorCode)};

  WORD readFlag = 0;
  // A record that leaves the ring at once is handed on from where the read ahead keeps it; one
  // that waits in the ring for its host's name is the session's own copy.
  HitRecord* own = run.record ? run.record : &s->Record;
  HitRecord* read = own;
  const bool passesRing = RecordPassesRing(s);
  if (passesRing && !runtime.finishAsked) AskReadAheadFinish(run);
  WORD r = LendLogSetRecord(run, own, &read, passesRing ? &runtime.lentHold : nullptr, &readFlag, &s->ReadPosition,
                            &runtime.lentNotes);
  runtime.lentRecord = read != own ? read : nullptr;
  if (readFlag) s->PendingRecords = 1;
  if (r == kReadGap) return {false, kSessionOk};  // a stretch without a request: read on behind it
  // The rest of the log cannot be read: what was read is not the whole log.
  if (r == kReadFailed) return {false, EndSession(s, kSessionCannotOpen, errorCode)};
  if (r != 3) {
    // No further record in this file (or the source gave up): hand on what is queued, then
    // let the next step move to the next file.
    if (DrainUntilSettled(s, false) == kRingHandOverFailed) return {false, EndAfterFailedHandOver(s, refresh, errorCode)};
    s->ReadPosition = s->FileEnd + 1;
    return {false, kSessionOk};
  }

  HitRecord& record = *read;
  if ((read == own || !(runtime.lentNotes & kRecordFinished)) && !SetServerHost(record, record.serverText))
    return {false, EndSession(s, kSessionOutOfMemory, errorCode)};
  if (passesRing) {
    // Without look-ups a record would leave the ring at once: it is handed on here, with no
    // entry queued and drained for it.
    if (!HandOverResolvedRecord(&record, s)) return {false, EndAfterFailedHandOver(s, refresh, errorCode)};
  } else {
    if (!QueueRecordForDNS(s, &record)) return {false, EndSession(s, kSessionOutOfMemory, errorCode)};
    if (runtime.hostNamesChanged) SetRefresh(refresh);
    if (CheckDNS(s) == kRingHandOverFailed) return {false, EndAfterFailedHandOver(s, refresh, errorCode)};
  }
  s->RecordEnd = s->ReadPosition - static_cast<uint64_t>(static_cast<int64_t>(s->PendingRecords));
  return {true, kSessionOk};
}

// One step of an open session: the record read, filtered and handed on (see CVX_PeekReport).
WORD StepSession(ReportSession* s, int* refresh, WORD* error) {
  *error = 0;
  if (s->Ended) {
    *error = s->EndError;
    return kSessionEnd;
  }
  TouchFirstGroup(s);
  // The engine's progress state through the run, not looked up twice a step.
  hitcore::ProgressPlumbing& progress = RunOf(s).engine.Progress;
  progress.cancelSeen = false;
  // The client's stop or cancel ends the reading; what was read stays for the report.
  if (CancelRequested(progress)) {
    if (!FinishReading(s)) return EndAfterFailedHandOver(s, refresh, error);
    SetRefresh(refresh);
    return EndSession(s, kSessionOk, error);
  }

  if (s->ReadPosition > s->FileEnd) {
    if (DrainUntilSettled(s, true) == kRingHandOverFailed) return EndAfterFailedHandOver(s, refresh, error);
    SetRefresh(refresh);
    uint64_t start = 0;
    uint64_t end = 0;
    WORD advanceError = 0;
    if (AdvanceLogSet(RunOf(s), &start, &end, &advanceError) != kLogSetOk) {
      if (advanceError != 0) return EndSession(s, advanceError, error);
      if (!FinishReading(s)) return EndAfterFailedHandOver(s, refresh, error);
      s->PercentDone = 100;
      return kSessionEnd;
    }
    s->FileStart = start;
    s->FileEnd = end;
    s->ReadPosition = start;
    s->PendingRecords = 0;
    ClearHostLookupStarted(s);
  }

  if (s->PendingRecords == 0) {
    ReadOutcome read = ReadNextRecord(RunOf(s), s, refresh, error);
    if (!read.count) return read.result;
  }
  s->RecordCount += 1;
  s->RecordEnd += 1;
  s->PendingRecords -= 1;
  return kSessionOk;
}

}  // namespace

bool SetServerHost(HitRecord& record, const char* server) {
  // Most logs have no server field: no call for an empty text or "-".
  if (!server || server[0] == 0 || (server[0] == '-' && server[1] == 0)) {
    record.serverHost = SharedEmptyText();
    return true;
  }
  return SetRecordServerHost(&record, server);
}

DWORD ComputePercentDone(uint64_t total, uint64_t done) {
  if (total >= kKilobyteScaleFrom) {
    total /= 1024;
    done /= 1024;
  }
  if (total == 0) return 0;
  if (done > total) done = total + 1;
  uint64_t percent = done * 100 / total;
  return static_cast<DWORD>(percent > 100 ? 100 : percent);
}

PercentStep PercentDoneUntilChange(uint64_t total, uint64_t done) {
  PercentStep step;
  step.percent = ComputePercentDone(total, done);
  step.changesAt = UINT64_MAX;
  if (total == 0 || step.percent >= 100) return step;
  // The percent is a whole division of the (scaled) bytes done: the next one starts at the
  // least scaled count d with d * 100 >= (percent + 1) * t. That d is at most t, so it lies
  // within the total and the clamp to total + 1 does not reach it.
  const bool scaled = total >= kKilobyteScaleFrom;
  const uint64_t t = scaled ? total / 1024 : total;
  const uint64_t next = ((step.percent + 1) * t + 99) / 100;
  step.changesAt = scaled ? next * 1024 : next;
  return step;
}

std::string ParentFolderOf(std::string_view folder) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  size_t cut = folder.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string() : std::string(folder.substr(0, cut + 1));
}

const std::shared_ptr<void>* LentRecordHold(const ReportSession* session, const HitRecord* record, bool* inLine) {
  const SessionRuntime& runtime = RunOf(session).runtime;
  const bool lent = record && record == runtime.lentRecord;
  *inLine = lent && (runtime.lentNotes & kRecordTextsInLine) != 0;
  return lent ? &runtime.lentHold : nullptr;
}

std::shared_ptr<ChunkHelp> SessionChunkHelp(const ReportSession* session) {
  return ReportChunkHelp(RunOf(session).reader);
}

SessionRuntime& ReportRuntime() { return DefaultReportRun().runtime; }

WORD StepReportSession(ReportSession* s, int* refresh, WORD* error) {
  try {
    return StepSession(s, refresh, error);
  } catch (const std::bad_alloc&) {
    // Memory ran out while reading or counting: what was counted is not the whole log.
    hitcore::NoteMemoryFailure();
    s->HandOverError = kSessionOutOfMemory;
    return EndAfterFailedHandOver(s, refresh, error);
  }
}
void MarkHostNamesChanged(ReportSession* session) { RunOf(session).runtime.hostNamesChanged = true; }

// The session exports' bodies; the web-log engine's export file gives them their exported names.
WORD OpenReportSession(HWND owner, WORD clientSlot, CorvexEntry* profile, LPCSTR profileFileName, LPCSTR description,
                    LPSTR outputFolder, int outputFolderSize, HGLOBAL* session, DWORD lineWidth, WORD modeFlag,
                    DWORD rangeStart, LONG rangeEnd, DWORD reportType, DWORD sortOrder, LPCSTR styleName,
                    LPCSTR languageName, LPCSTR title, HGLOBAL templateSections, WORD templateSectionCount,
                    WORD* errorCode) {
  WORD localError = 0;
  WORD* error = errorCode ? errorCode : &localError;
  *error = 0;
  if (!session) return kSessionEnd;
  *session = nullptr;
  if (!profile || !profileFileName) return kSessionEnd;
  HGLOBAL handle = GlobalAlloc(GHND, sizeof(ReportSession));
  if (!handle) return kSessionEnd;
  auto* s = static_cast<ReportSession*>(GlobalLock(handle));
  if (!s) {
    GlobalFree(handle);
    return kSessionEnd;
  }
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->Run = new (std::nothrow) ReportRun(hitcore::Engine());
  if (!s->Run) {
    GlobalUnlock(handle);
    GlobalFree(handle);
    return kSessionEnd;
  }
  InitHitRecord(&s->Record);
  *session = handle;
  bool keep = false;
  WORD r = kSessionEnd;
  try {
    r = BuildSession(&keep, s, owner, clientSlot, profile, profileFileName, description, outputFolder, outputFolderSize,
                     lineWidth, modeFlag, rangeStart, rangeEnd, reportType, sortOrder, styleName, languageName, title,
                     templateSections, templateSectionCount, error);
  } catch (const std::bad_alloc&) {
    hitcore::NoteMemoryFailure();
    FreeAnalysis(s);
    keep = false;
    *error = kSessionOutOfMemory;
    r = kSessionEnd;
  }
  if (!keep) {
    FreeHitRecordLine(&s->Record);
    delete s->Run;
    s->Run = nullptr;
  }
  GlobalUnlock(handle);
  if (!keep) {
    ForgetSteppedSessions();
    GlobalFree(handle);
    *session = nullptr;
  }
  return r;
}

extern "C" WORD CVX_PeekReportSteps(WORD /*clientSlot*/, HGLOBAL session, DWORD maxSteps, int* refresh, WORD* errorCode,
                         DWORD* stepsTaken) {
  WORD localError = 0;
  WORD* error = errorCode ? errorCode : &localError;
  *error = 0;
  DWORD taken = 1;
  WORD r = kSessionEnd;
  if (ReportSession* s = SteppedSessionOf(session)) {
    // The session and the thread's environment are set up once for the run of steps: per step
    // they cost more than a quick step's own work.
    qvp::ThreadEnv use(EnvOf(s));
    const DWORD steps = maxSteps ? maxSteps : 1;
    for (taken = 1;; ++taken) {
      int stepRefresh = 0;
      r = StepReportSession(s, &stepRefresh, error);
      if (stepRefresh) SetRefresh(refresh);
      if (r != kSessionOk || stepRefresh || taken == steps) break;
    }
  }
  if (stepsTaken) *stepsTaken = taken;
  return r;
}

WORD CloseReportSession(HGLOBAL session, WORD* errorCode) {
  WORD localError = 0;
  WORD* error = errorCode ? errorCode : &localError;
  *error = 0;
  auto* s = session ? static_cast<ReportSession*>(GlobalLock(session)) : nullptr;
  if (!s) return kSessionEnd;
  qvp::ThreadEnv use(EnvOf(s));
  FreeGSWLibrary(0);
  CloseLogSet(RunOf(s));
  hitcore::ReleaseDownloadedLog();
  CancelPendingDNS(s);
  if (HasDetailGroups(s->ReportType)) CloseGroups(s, s->ReportType != kReportDetailKept);
  FreeAnalysis(s);
  FreeHitRecordLine(&s->Record);
  delete s->Run;
  s->Run = nullptr;
  GlobalUnlock(session);
  ForgetSteppedSessions();
  GlobalFree(session);
  return kLogSetOk;
}

DWORD ReportSessionPercent(HGLOBAL session) {
  SessionLock lock(session);
  return lock.get() ? lock.get()->PercentDone : 0;
}

DWORD ReportSessionRecordCount(HGLOBAL session) {
  SessionLock lock(session);
  return lock.get() ? lock.get()->RecordCount : 0;
}
