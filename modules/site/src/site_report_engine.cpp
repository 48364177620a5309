// The web-log engine's part of a report run: the log's statistics (or its download), the
// analysis session with its worker fallback, and the trend-database call.
#include "summary_run.h"

// Before the engine headers: their progress-message macros share names with its constants.
#include "progress_window.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hitcore/client.h"
#include "hitcore/log_source.h"
#include "hitcore/realtime.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "hitcore/settings.h"
#include "hitcore/transfer.h"
#include "log_retrieval.h"
#include "module_texts.h"
#include "report_error.h"
#include "report_job.h"
#include "site_module.h"

namespace site {

namespace {

constexpr UINT kTextNotRegularLog = 8030, kTextUnopenableLog = 8031;
constexpr UINT kTextLogNotReadToEnd = 8040, kTextLogFileNotReadToEnd = 8041, kTextReadingStopped = 8042;
constexpr UINT kTextLogChanged = 8070;
constexpr UINT kTextFellBackToOneWorker = 8081;
constexpr UINT kTextCollecting = 9237;
constexpr UINT kTextLinesProcessed = 9246;
constexpr WORD kErrorEmptyLog = 0x8002;

CorvexEntry* Entry(const SummaryRunRequest& r) { return static_cast<CorvexEntry*>(r.profile); }

// A refused trend database (damaged, held by another copy, or a day it could not store) has had
// its own message from the engine, naming the file or repository and the day; a second, vaguer
// one would replace it in the run's log.
bool TrendRefusalShown(WORD done) {
  return done == REALTIME_REPORT_DAMAGED || done == REALTIME_REPORT_IN_USE || done == REALTIME_REPORT_NOT_STORED;
}


// True when some entry of the profile's (local) log path names an existing file: each entry of
// a "|" list is looked for on its own, as the engine reads them.
bool LogFilesExist(const CorvexEntry& profile) {
  // An ODBC table is no file: the engine opens the data source and reports what fails there.
  if (strncasecmp(profile.LogFilePath, "odbc:", 5) == 0) return true;
  for (const std::string& entry : LogPathEntries(LocalLogPath(profile))) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(entry.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    FindClose(find);
    return true;
  }
  return false;
}

// Shows why the engine could not read the run's logs, when it noted a reason: a refused or
// unopenable file, or one that changed while it was read, gets its own text; an archive problem
// was shown by the engine already. False when no reason was noted.
bool ReportLogInputError(HWND dialog, WORD code) {
  char path[MAX_PATH + 100] = "";
  WORD noted = CVX_GetLastLogError(path, sizeof path);
  if (code == 0) code = noted;
  switch (code) {
    case kLogErrorNotRegular:
      DisplayReportError(dialog, nullptr, FormatLangText(kTextNotRegularLog, path).c_str(), kTextCouldNotOpenCaption, 0, 0);
      return true;
    case kLogErrorCannotOpen:
      DisplayReportError(dialog, nullptr, FormatLangText(kTextUnopenableLog, path).c_str(), kTextCouldNotOpenCaption, 0, 0);
      return true;
    case kLogErrorChanged:
      DisplayReportError(dialog, nullptr, FormatLangText(kTextLogChanged, path).c_str(), kTextTerminated, 0, 0);
      return true;
    case kLogErrorArchive:
    case kLogErrorUnpackLimit:
      return true;
    default:
      return false;
  }
}

// The reading stopped before the end of the logs with the engine's error word. The general
// text sends the reader to the message before it, so it is given only when this run showed one;
// otherwise the message says itself what failed.
void ReportLogsNotReadToEnd(HWND dialog, const CorvexEntry* profile, WORD error) {
  // A log that changed under the reading is named with that reason, whatever was shown before.
  if (error == kLogErrorChanged && ReportLogInputError(dialog, error)) return;
  if (!LastErrorText().empty()) {
    DisplayReportError(dialog, nullptr, LangText(kTextLogNotReadToEnd).c_str(), kTextTerminated, 0, 0);
    return;
  }
  // A file the log layer refused or could not open is named with its own reason.
  if (ReportLogInputError(dialog, 0)) return;
  if (error == kSessionCannotOpen) {
    DisplayReportError(dialog, nullptr, FormatLangText(kTextLogFileNotReadToEnd, profile->LogFilePath).c_str(), kTextTerminated,
                       0, 0);
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(error));
    DisplayReportError(dialog, nullptr, FormatLangText(kTextReadingStopped, code).c_str(), kTextTerminated, 0, 0);
  }
}

// Fetches the log's statistics before the run; a remote log is downloaded first.
LogRetrieval RetrieveLog(const SummaryRunRequest& r, int* cancel) {
  CorvexEntry* p = Entry(r);
  if (IsRemoteLogPath(p->LogFilePath)) {
    switch (RetrieveRemoteLog(r.dialog, r.rangePage, r.rangeIndex, p, cancel)) {
      case RemoteRetrieval::kOk: return LogRetrieval::kOk;
      case RemoteRetrieval::kFailed: return LogRetrieval::kFailed;
      case RemoteRetrieval::kEnd: return LogRetrieval::kEnd;
    }
  }
  CVX_ClearLastLogError();
  LogFastRefresh(p, nullptr, 0, nullptr);
  bool compressedRead = ReadCompressedLogTimes(p);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  SetProgressPercent(100);
  PumpMessages();
  if (*cancel == kCancelCancel) {
    LogRunCancel(r.job);
    return LogRetrieval::kEnd;
  }
  LogRetrieval result = LogRetrieval::kOk;
  // The statistics were read just now: a local log whose files gave no record holds nothing a
  // report could read, whatever times the profile kept from an earlier reading. A trend
  // database still reports what it holds.
  const bool noRecord = !p->LogAvailable && strncasecmp(p->LogFilePath, "odbc:", 5) != 0 && !p->SpindrelFirstDate &&
                        !p->SpindrelLastDate;
  if (!LogFilesExist(*p)) {
    DisplayReportError(r.dialog, nullptr, FormatLangText(kTextCouldNotOpen, p->LogFilePath).c_str(), kTextCouldNotOpenCaption, 0,
                       1);
    result = LogRetrieval::kEnd;
  } else if (!compressedRead && ReportLogInputError(r.dialog, 0)) {
    result = LogRetrieval::kEnd;
  } else if (noRecord) {
    // Files of no byte at all are empty; any other bytes are no valid log data.
    if (!ReportLogInputError(r.dialog, 0)) {
      const bool empty = p->LogSizeKB == 0;
      DisplayReportError(r.dialog, nullptr, nullptr, empty ? kTextEmptyLogCaption : kTextInvalidLogCaption,
                         empty ? kTextEmptyLog : kTextInvalidLog, 0);
    }
    result = LogRetrieval::kEnd;
  } else if (p->LogSizeKB || p->FirstRecordTime || p->LastRecordTime || p->SpindrelFirstDate || p->SpindrelLastDate) {
    if (r.rangePage) UpdateReportRangeFields(r.rangePage, r.rangeIndex, p);
  } else {
    if (!ReportLogInputError(r.dialog, 0))
      DisplayReportError(r.dialog, LangText(kTextInvalidLogCaption).c_str(), LangText(kTextInvalidLog).c_str(), 0, 0,
                         0);
    result = LogRetrieval::kEnd;
  }
  *cancel = kCancelRunning;
  return result;
}


enum class SessionOutcome { kWritten, kFailed, kNoMemory };

// The report from the log through an engine session. A failure for want of memory is left to
// the caller to show (the progress window stays), any other has been shown.
SessionOutcome LogSession(const SummaryRunRequest& r, const std::string& style, char* outputPath, int* cancel,
                          DWORD start, DWORD end) {
  (void)CVX_TakeMemoryFailure();  // a note from before this run is not its own
  CorvexEntry* p = Entry(r);
  char file[80];
  std::snprintf(file, sizeof file, "%s.%s", p->Name, p->Extension);
  WORD rangeArgument = p->LogAvailable == 1 ? 1 : static_cast<WORD>(r.rangeIndex);
  HGLOBAL session = nullptr;
  WORD error = 0;
  WORD created = CVX_Cre8Report(ProgressWindow(), Module().slot, p, file, p->Description, outputPath, static_cast<int>(kReportPathSize),
                                &session, 76, rangeArgument, start, static_cast<LONG>(end), kReportSummary, 0,
                                style.c_str(), r.language.c_str(), r.title.c_str(), r.sections,
                                r.sectionCount, &error);
  if (created != 0 || !session) {
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    if (error == kSessionOutOfMemory) return SessionOutcome::kNoMemory;
    EndRunProgress();
    if (error == kErrorEmptyLog)
      DisplayReportError(r.dialog, nullptr, nullptr, kTextEmptyLogCaption, kTextEmptyLog, 0);
    else if (!ReportLogInputError(r.dialog, error))
      DisplayReportError(r.dialog, nullptr, nullptr, kTextNoDataCaption, kTextNoData, 0);
    return SessionOutcome::kFailed;
  }
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  std::string linesFormat = LangText(kTextLinesProcessed);
  // Messages are pumped with each refresh the engine asks for (every 300 records) and otherwise
  // every 25 ms, not after each record: a click on Stop or Cancel is still seen at once, also when
  // a slow log source makes every step long. While the steps are quick (64 or more of them
  // between two pumps) the engine takes up to 64 steps a call (a refresh ends a call early) and
  // the clock is read after them: a call's set-up and the clock cost about 250 instructions, a
  // quick step 6,000, and 64 quick steps take well under a millisecond.
  constexpr unsigned kQuickSteps = 64;
  constexpr unsigned kQuickClockStride = 64;
  constexpr ULONGLONG kPumpIntervalMs = 25;
  const WORD slot = Module().slot;
  unsigned sincePump = 0;
  unsigned clockStride = 1;
  ULONGLONG lastPump = GetTickCount64();
  while (*cancel == kCancelRunning) {
    int refresh = 0;
    DWORD steps = 0;
    if (CVX_PeekReportSteps(slot, session, clockStride, &refresh, &error, &steps) != 0) break;
    if (refresh == 1) {
      DWORD percent = ADT_GetReportDonePercent(session);
      SetProgressPercent(static_cast<int>(percent));
      if (percent && ProgressWindow()) {
        HWND stop = GetDlgItem(ProgressWindow(), kStopHereButton);
        EnableWindow(stop, TRUE);
        ShowWindow(stop, SW_SHOW);
      }
      char status[128];
      std::snprintf(status, sizeof status, linesFormat.c_str(), static_cast<long>(ADT_GetReportRecCount(session)));
      SetProgressStatusText(status);
    }
    sincePump += steps;
    if (refresh == 1 || GetTickCount64() - lastPump >= kPumpIntervalMs) {
      clockStride = sincePump >= kQuickSteps ? kQuickClockStride : 1;
      sincePump = 0;
      PumpMessages();
      lastPump = GetTickCount64();
    }
  }
  SessionOutcome result = SessionOutcome::kFailed;
  if (*cancel == kCancelCancel) {
    EndRunProgress();
    PumpMessages();
    LogRunCancel(r.job);
  } else if (error == kSessionOutOfMemory || (error != 0 && CVX_TakeMemoryFailure())) {
    // The counting ran out of memory: what was counted is not the whole log.
    result = SessionOutcome::kNoMemory;
  } else if (error != 0) {
    // The engine stopped reading before the end of the logs: a report of what was read would
    // pass for the whole range.
    EndRunProgress();
    PumpMessages();
    ReportLogsNotReadToEnd(r.dialog, p, error);
  } else {
    SetProgressPercent(0);
    PumpMessages();
    SetProgressCaptionText(LangText(kTextBuildingSummary).c_str());
    SetProgressStatusText(LangText(kTextCreatingOutput).c_str());
    if (ProgressWindow()) EnableWindow(GetDlgItem(ProgressWindow(), kCancelButton), FALSE);
    PumpMessages();
    if (!CVX_DoSummary(session, &SummaryPeekMessageCallback, &UpdateStatusCallback)) {
      if (CVX_TakeMemoryFailure()) {
        result = SessionOutcome::kNoMemory;
      } else {
        EndRunProgress();
        PumpMessages();
        char text[SUMMARY_ERROR_SIZE] = "";
        CVX_GetSummaryErrMsg(text);
        std::string message = text[0] ? text : LangText(kTextSummaryFailed);
        DisplayReportError(r.dialog, nullptr, message.c_str(), kTextTerminated, 0, 0);
      }
    } else {
      SetProgressPercent(100);
      result = SessionOutcome::kWritten;
    }
  }
  CVX_CloseReport(Module().slot, session, &error);
  return result;
}

// The report from the log; 1 written. One worker needs far less memory than several (each
// keeps tables of its own): an analysis that ran out with several is made again with one.
int RunLogSession(const SummaryRunRequest& r, const std::string& style, char* outputPath, int* cancel, DWORD start,
                  DWORD end) {
  SessionOutcome outcome = LogSession(r, style, outputPath, cancel, start, end);
  if (outcome != SessionOutcome::kNoMemory) return outcome == SessionOutcome::kWritten ? 1 : 0;
  const int workers = CVX_SetAnalysisWorkers(1);
  if (workers > 1) {
    char note[300];
    std::snprintf(note, sizeof note, LangText(kTextFellBackToOneWorker).c_str(), workers);
    if (InteractiveJob(r.job))
      SetProgressStatusText(note);
    else
      LogSchedulerEntry(nullptr, note);
    // The progress window reads the log again, and may be cancelled again.
    SetProgressCaptionText(LangText(kTextCollecting).c_str());
    if (ProgressWindow()) EnableWindow(GetDlgItem(ProgressWindow(), kCancelButton), TRUE);
    SetProgressPercent(0);
    PumpMessages();
    outcome = LogSession(r, style, outputPath, cancel, start, end);
  }
  CVX_SetAnalysisWorkers(workers);
  if (outcome == SessionOutcome::kNoMemory) ShowRunOutOfMemory(r.dialog);
  return outcome == SessionOutcome::kWritten ? 1 : 0;
}

WORD DoRealtime(const SummaryRunRequest& r, char* outputPath, const std::string& style, WORD mode, DWORD start,
                DWORD end, int updateOnly) {
  return CVX_DoRealtime(Entry(r), outputPath, style.c_str(), &SummaryPeekMessageCallback, &UpdateStatusCallback, mode,
                        start, end, &ShowCreatingOutput, r.language.c_str(), r.sections, r.sectionCount, updateOnly);
}

RunProfileFacts Facts(const void* profile) {
  const auto* p = static_cast<const CorvexEntry*>(profile);
  return {p->Name, p->Extension, p->Description, p->LogFilePath, static_cast<int32_t>(p->LogSizeKB), p->SpindrelFlag != 0,
          p->RealtimeAnalysis != 0, p->ReportSaveToPath};
}

void KeepReportRange(void* profile, int range) { static_cast<CorvexEntry*>(profile)->ReportOrder = static_cast<WORD>(range); }

void SetJob(void* job) { SetCurrentJob(static_cast<ReportJob*>(job)); }
void* Job() { return CurrentJob(); }

}  // namespace

const ReportEngine kSiteReportEngine = {
    .reportsFolderName = "Web Analysis",
    .profileFacts = &Facts,
    .setCurrentJob = &SetJob,
    .currentJob = &Job,
    .retrieveLog = &RetrieveLog,
    .logSession = &RunLogSession,
    .doRealtime = &DoRealtime,
    .keepReportRange = &KeepReportRange,
    .trendRefusalShown = &TrendRefusalShown,
    .dayNotStored = REALTIME_REPORT_NOT_STORED,
};

}  // namespace site
