// The proxy engine's part of a report run: the log fetched through the engine's transfer, the
// analysis session stepped record by record, the report written and the session closed.
#include "relay_report.h"

// Before the engine headers: their progress-message macros share names with its constants.
#include "progress_window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "error_sink.h"
#include "memorized.h"
#include "module_events.h"
#include "module_texts.h"
#include "relay_engine.h"
#include "report_settings.h"
#include "scheduled_run.h"

namespace proxy {

namespace {

constexpr short kErrorEmptyLog = static_cast<short>(0x8002);
constexpr WORD kPeekEnd = 0xFFFF;
// The update-only answer of the trend database for a day it could not store.
constexpr WORD kDayNotStored = 6;

ReportJob* g_job = nullptr;

ProxyProfile* Profile(const SummaryRunRequest& r) { return static_cast<ProxyProfile*>(r.profile); }

std::string ProfileFileName(const ProxyProfile& p) { return std::string(p.Name) + "." + p.Extension; }

bool HoldsLogInformation(const ProxyProfile& p) {
  return p.LogSizeKB || p.FirstRecordTime || p.LastRecordTime || p.SpindrelFirstDate || p.SpindrelLastDate;
}

// The profile's log through the engine's transfer (a local log is read where it lies), with the
// percent shown and the cancel word watched: 1 Stop Here, 2 Cancel.
LogRetrieval RetrieveLog(const SummaryRunRequest& r, int* cancel) {
  ProxyProfile* p = Profile(r);
  const std::string file = ProfileFileName(*p);
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  HGLOBAL transfer = nullptr;
  bool failed = CVX_OpenURL(ProgressWindow(), file.c_str(), &transfer) != 0;
  bool stoppedHere = false;
  LogRetrieval result = LogRetrieval::kOk;
  if (!failed) {
    int shown = -1;
    while (*cancel == kCancelRunning && CVX_PeekURL() == 0) {
      const int percent = CVX_GetURLDonePercent(transfer);
      if (percent != shown) SetProgressPercent(shown = percent);
      PumpMessages();
      Sleep(100);
    }
    SetProgressPercent(CVX_GetURLDonePercent(transfer));
    if (*cancel == kCancelCancel) {
      CVX_CloseURL(ProgressWindow(), transfer, p);
      DeleteFileA((DataFolder() + p->Name + ".dir").c_str());
      LogRunCancel(r.job);
      result = LogRetrieval::kEnd;
    } else if (CVX_CloseURL(ProgressWindow(), transfer, p) != 0) {
      DisplayReportError(r.dialog, nullptr, FormatLangText(kTextCouldNotOpen, p->LogFilePath).c_str(),
                         kTextCouldNotOpenCaption, 0, 0);
      result = LogRetrieval::kEnd;
    } else if (*cancel == kCancelStopHere) {
      // Stopped before the log was whole: nothing complete to report on.
      stoppedHere = true;
      result = LogRetrieval::kFailed;
    } else if (HoldsLogInformation(*p)) {
      if (r.rangePage) UpdateReportRangeFields(r.rangePage, r.rangeIndex, p);
    } else {
      DisplayReportError(r.dialog, nullptr, nullptr, kTextInvalidLogCaption, kTextInvalidLog, 0);
      result = LogRetrieval::kEnd;
    }
  } else {
    result = LogRetrieval::kFailed;
  }
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  *cancel = kCancelRunning;
  // A transfer stopped by the user ends quietly; a failed one is said by the retrieval check.
  if (stoppedHere) {
    (void)CheckLogRetrievalResult(r.dialog, false, true, r.job, p, 0, 0);
    return LogRetrieval::kEnd;
  }
  return result;
}

// The report from the log: one engine session stepped to its end, then the report written.
int LogSession(const SummaryRunRequest& r, const std::string& style, char* outputPath, int* cancel, DWORD start,
               DWORD end) {
  ProxyProfile* p = Profile(r);
  const std::string file = ProfileFileName(*p);
  const WORD slot = Module().slot;
  const WORD range = p->LogAvailable == 1 ? 1 : static_cast<WORD>(r.rangeIndex);
  short error = 0;
  relay::ReportSession* session =
      CVX_Cre8Report(ProgressWindow(), slot, p, file.c_str(), p->Description, outputPath, 76, range, start, end, 6, 0,
                     style.c_str(), r.language.c_str(), r.title.c_str(), r.sections, r.sectionCount, &error);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  if (!session) {
    EndRunProgress();
    if (error == kErrorEmptyLog)
      DisplayReportError(r.dialog, nullptr, nullptr, kTextEmptyLogCaption, kTextEmptyLog, 0);
    else
      DisplayReportError(r.dialog, nullptr, nullptr, kTextNoDataCaption, kTextNoData, 0);
    return 0;
  }
  int step = 0;
  error = 0;
  // The program's yield is not the module's to call: messages are pumped with each refresh the
  // engine asks for and every 256 steps, so Stop Here and Cancel are seen while the log is read.
  unsigned sincePump = 0;
  while (*cancel == kCancelRunning) {
    if (CVX_PeekReport(slot, session, &step, &error) != 0) break;
    const bool refresh = step == 1;
    if (refresh) {
      step = 0;
      ShowSessionProgress(ADT_GetReportDonePercent(session), ADT_GetReportRecCount(session));
    }
    if (refresh || ++sincePump >= 256) {
      sincePump = 0;
      PumpMessages();
    }
  }
  int result = 0;
  if (*cancel == kCancelCancel) {
    EndRunProgress();
    PumpMessages();
    LogRunCancel(r.job);
  } else if (error != 0) {
    // A file of the set that could not be opened: a report of the rest would pass for the whole
    // range.
    EndRunProgress();
    PumpMessages();
    DisplayReportError(r.dialog, nullptr, FormatLangText(kTextCouldNotOpen, p->LogFilePath).c_str(),
                       kTextCouldNotOpenCaption, 0, 0);
  } else {
    SetProgressPercent(0);
    SetProgressCaptionText(LangText(kTextBuildingSummary).c_str());
    SetProgressStatusText(LangText(kTextCreatingOutput).c_str());
    if (ProgressWindow()) EnableWindow(GetDlgItem(ProgressWindow(), kCancelButton), FALSE);
    PumpMessages();
    if (!CVX_DoSummary(session, &SummaryPeekMessageCallback, &UpdateStatusCallback)) {
      EndRunProgress();
      PumpMessages();
      const std::string text = SummaryErrorNow();
      DisplayReportError(r.dialog, nullptr, text.empty() ? LangText(kTextSummaryFailed).c_str() : text.c_str(),
                         kTextTerminated, 0, 0);
    } else {
      SetProgressPercent(100);
      result = 1;
    }
  }
  CVX_CloseReport(slot, session, &error);
  return result;
}

WORD DoRealtime(const SummaryRunRequest& r, char* outputPath, const std::string& style, WORD mode, DWORD start,
                DWORD end, int updateOnly) {
  return CVX_DoRealtime(Profile(r), outputPath, style.c_str(), &SummaryPeekMessageCallback, &UpdateStatusCallback,
                        mode, start, end, &ShowCreatingOutput, r.language.c_str(), r.sections, r.sectionCount,
                        updateOnly);
}

// The proxy engine shows no message of its own for a refused database.
bool TrendRefusalShown(WORD) { return false; }

RunProfileFacts Facts(const void* profile) {
  const auto* p = static_cast<const ProxyProfile*>(profile);
  return {p->Name,      p->Extension,          p->Description,         p->LogFilePath,
          p->LogSizeKB, p->Spindrel != 0,      p->RealtimeAnalysis != 0, p->ReportSaveToPath};
}

void SetJob(void* job) { SetCurrentJob(static_cast<ReportJob*>(job)); }
void* Job() { return CurrentJob(); }

// ---- Operation 11 ----

const char* EventMemorized(const void* record) { return static_cast<const EventFileRecord*>(record)->Memorized; }

bool RunEventActivity(HWND window, ScheduledEvent* event, void* stored) {
  EventFileRecord record = *static_cast<EventFileRecord*>(stored);
  SummaryRun run;
  ProxyProfile* copy = nullptr;
  if (event->Profile && event->Profile->ModuleProfile)
    copy = CopyProfileRecord(static_cast<ProxyProfile*>(event->Profile->ModuleProfile));
  PumpMessages();
  if (!copy) return false;
  ReportJob job{&record, copy, nullptr, record.Remote == 2 ? JobMode::kRealtime : JobMode::kScheduled, &run};
  CallStatusLine1(LangText(kTextBuildingScheduled).c_str());
  const bool ok = RunUnattendedReport(window, &job) != 0;
  CallStatusLine1(LangText(kTextComplete).c_str());
  FreeProfileRecord(copy);
  return ok;
}

void DeleteRunOnceReport(const void* stored) {
  std::string path;
  if (FindMemorizedReport(kMemorizedSummary, EventMemorized(stored), false, nullptr, &path) && !path.empty())
    DeleteFileA(path.c_str());
}

constexpr ScheduledRunCalls kScheduledRun = {&EventMemorized, &RunEventActivity, &DeleteRunOnceReport};

}  // namespace

const ReportEngine kRelayReportEngine = {
    .reportsFolderName = "Proxy Analysis",
    .profileFacts = &Facts,
    .setCurrentJob = &SetJob,
    .currentJob = &Job,
    .retrieveLog = &RetrieveLog,
    .logSession = &LogSession,
    .doRealtime = &DoRealtime,
    .keepReportRange = nullptr,
    .trendRefusalShown = &TrendRefusalShown,
    .dayNotStored = kDayNotStored,
};

ReportJob* CurrentJob() { return g_job; }
void SetCurrentJob(ReportJob* job) { g_job = job; }

RunRouting JobRouting(const void* job) { return JobRoutingOf<ReportJob, &EventFileRecord::SaveAs>(job); }

int LogStartScheduleEvent(HWND window, ScheduledEvent* event) { return RunScheduledEvent(window, event, kScheduledRun); }

}  // namespace proxy
