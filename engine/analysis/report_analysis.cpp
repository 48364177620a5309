// The report session's summary analysis: the hooks a type-6 session drives it through.
#include "hitcore/report_analysis.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "allocation_faults.h"
#include "analysis_partition.h"
#include "engine_description.h"

#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/profile.h"
#include "qvwin.h"
#include "record_read_ahead.h"
#include "report_session.h"
#include "report_writer.h"

namespace {

int SetupHook(WORD, ReportSession* session, int withTables) { return SetupSessionAnalysis(session, withTables); }
void FreeHook(ReportSession* session) { FreeSessionAnalysis(session); }

// Sessions whose analysis is split over several workers, started at their first record (when
// the context holds all of its set-up).
struct SessionWorkers {
  AnalysisSetupInputs inputs;
  int workers = 1;
  bool started = false;
  std::unique_ptr<AnalysisPartition> partition;
};
std::mutex g_workersMutex;
std::map<const ReportSession*, SessionWorkers> g_workers;
// Bumped whenever an entry comes or goes, so that a thread's remembered look-up is known to be stale.
std::atomic<uint64_t> g_workersGeneration{1};
// The entries in g_workers: with none (every session counts alone) a record's look-up ends
// here, without the thread-local one.
std::atomic<size_t> g_workersEntries{0};
// The look-up a thread made last: records come one by one from the same session, and the
// lock is not taken for each of them.
struct RememberedWorkers {
  uint64_t generation = 0;
  const ReportSession* session = nullptr;
  AnalysisPartition* partition = nullptr;
};
thread_local RememberedWorkers t_remembered;

AnalysisSetupInputs SessionSetupInputs(ReportSession* session) {
  AnalysisSetupInputs in;
  in.programFolder = session->SetRootFolder;
  in.moduleFolder = session->SetParentFolder;
  in.setFolder = session->SetFolder;
  in.profileFileName = session->ProfileFileName;
  in.languageName = session->LanguageName;
  in.rangeStart = session->RangeStart;
  in.rangeEnd = static_cast<DWORD>(session->RangeEnd);
  in.sessionTemplatePath = session->OutputFolder;  // the report file of a summary report
  return in;
}

HitSessionView SessionView(ReportSession* session) {
  HitSessionView view;
  view.filters = session->Profile ? session->Profile->Filters : nullptr;
  view.overrideMultiHome = session->OverrideMultiHome;
  view.programFolder = session->SetRootFolder;
  return view;
}

// The session's workers taken out of the list (stopped when the result goes).
std::unique_ptr<AnalysisPartition> TakeWorkers(const ReportSession* session) {
  std::lock_guard<std::mutex> lock(g_workersMutex);
  auto it = g_workers.find(session);
  if (it == g_workers.end()) return nullptr;
  std::unique_ptr<AnalysisPartition> partition = std::move(it->second.partition);
  g_workers.erase(it);
  g_workersEntries.store(g_workers.size());
  g_workersGeneration.fetch_add(1);
  return partition;
}

// The session's workers, started on the first call; null when it counts alone.
AnalysisPartition* SessionPartition(ReportSession* session) {
  if (g_workersEntries.load() == 0) return nullptr;
  RememberedWorkers& remembered = t_remembered;
  if (remembered.session == session && remembered.generation == g_workersGeneration.load()) return remembered.partition;
  std::lock_guard<std::mutex> lock(g_workersMutex);
  remembered.generation = g_workersGeneration.load();
  remembered.session = session;
  remembered.partition = nullptr;
  auto it = g_workers.find(session);
  if (it == g_workers.end()) return nullptr;
  SessionWorkers& entry = it->second;
  if (!entry.started) {
    entry.started = true;
    // A worker with no records to count helps parse the log ahead.
    entry.partition = AnalysisPartition::Start(session->Analysis, entry.inputs, SessionView(session), entry.workers, true,
                                               [help = SessionChunkHelp(session)] { return help->Help(); });
  }
  remembered.partition = entry.partition.get();
  return remembered.partition;
}

// The workers are joined and their tables moved as soon as the reading ends, so the session's
// context is complete (and a failed count ends the session) before anyone looks at it.
int FinishReadingHook(ReportSession* session) {
  std::unique_ptr<AnalysisPartition> partition = TakeWorkers(session);
  const bool finished = !partition || partition->Finish();
  if (partition) {
    partition.reset();
    // The records that were in flight between the threads are freed now; their pages go back
    // once the report's page is walked.
    hitcore::NoteFreedReadingPages();
  }
  return finished ? 1 : 0;
}

}  // namespace

const ReportAnalysisHooks kSessionAnalysisHooks{SetupHook, hitcore::SetSessionReportTitle, AnalyzeReportRecord,
                                                FreeHook, FinishReadingHook};

BOOL SetupSessionAnalysis(ReportSession* session, BOOL withTables) {
  TakeWorkers(session);
  hitcore::RestartAllocationFaults();
  AnalysisSetupInputs in = SessionSetupInputs(session);
  in.prepareWorkingFiles = hitcore::PrepareSessionWorkingFiles;
  in.user = session;
  if (!hitcore::ThisEngine().operations.SetupAnalysis(in, withTables, &session->AnalysisHandle, &session->Analysis)) return 0;
  const int workers = AnalysisWorkerCount();
  if (withTables && workers > 1) {
    std::lock_guard<std::mutex> lock(g_workersMutex);
    SessionWorkers& entry = g_workers[session];
    entry.inputs = SessionSetupInputs(session);
    entry.workers = workers;
    g_workersEntries.store(g_workers.size());
    g_workersGeneration.fetch_add(1);
  }
  return 1;
}

int AnalyzeReportRecord(ReportSession* session, HitRecord* record) {
  if (!session || !session->Analysis || !record) return 0;
  if (AnalysisPartition* partition = SessionPartition(session)) {
    bool inLine = false;
    if (const std::shared_ptr<void>* hold = LentRecordHold(session, record, &inLine)) {
      return (inLine ? partition->LendLendable(record, *hold) : partition->Lend(record, *hold)) ? 1 : 0;
    }
    return partition->Take(record) ? 1 : 0;
  }
  hitcore::CheckAllocationFault(hitcore::AllocationPoint::SessionRecord);
  return hitcore::ThisEngine().operations.AnalyzeHit(session->Analysis, *record, SessionView(session));
}

HGLOBAL FinishSessionAnalysis(ReportSession* session) {
  if (!session || !session->AnalysisHandle) return nullptr;
  if (std::unique_ptr<AnalysisPartition> partition = TakeWorkers(session); partition && !partition->Finish()) {
    return nullptr;
  }
  return hitcore::ThisEngine().operations.FinishAnalysis(session->AnalysisHandle, &session->Analysis);
}

BOOL FreeSessionAnalysis(ReportSession* session) {
  if (!session) return 1;
  TakeWorkers(session);
  return FreeAnalysisContext(&session->AnalysisHandle, &session->Analysis);
}

void InstallReportAnalysis() { SetReportAnalysisHooks(&kSessionAnalysisHooks); }
