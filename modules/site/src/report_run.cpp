#include "report_run.h"

// Before the engine headers: their progress-message macros share names with its constants.
#include "progress_window.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "hitcore/client.h"
#include "hitcore/log_source.h"
#include "hitcore/realtime.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "hitcore/settings.h"
#include "hitcore/transfer.h"
#include "qvshell/schedlog.h"
#include "qvwin/qvpath.h"
#include "qvwin/system.h"
#include "html_tables.h"
#include "log_retrieval.h"
#include "memorized.h"
#include "report_delivery.h"
#include "report_error.h"
#include "report_paths.h"
#include "site_module.h"
#include "module_texts.h"

namespace site {

namespace {

constexpr UINT kTextCouldNotOpen = 8016, kTextCouldNotOpenCaption = 8017;
constexpr UINT kTextInvalidLog = 8021, kTextInvalidLogCaption = 8022;
constexpr UINT kTextEmptyLog = 8023, kTextEmptyLogCaption = 8024;
constexpr UINT kTextNotRegularLog = 8030, kTextUnopenableLog = 8031;
constexpr UINT kTextLogNotReadToEnd = 8040, kTextLogFileNotReadToEnd = 8041, kTextReadingStopped = 8042;
constexpr UINT kTextLogChanged = 8070;
constexpr UINT kTextNoMemory = 8080, kTextFellBackToOneWorker = 8081;
constexpr UINT kTextRealtimeError = 9225;
constexpr UINT kTextCollecting = 9237;
constexpr UINT kTextTransferCaption = 9238, kTextTransferError = 9239;
constexpr UINT kTextBadRangeCaption = 9244, kTextBadRange = 9245;
constexpr UINT kTextLinesProcessed = 9246;
constexpr UINT kTextBuildingSummary = 9247;
constexpr UINT kTextTerminated = 9249;
constexpr UINT kTextNoData = 9256;
constexpr UINT kTextCancelled = 9275;
constexpr UINT kTextMailCaption = 9394;
constexpr UINT kTextBuildingReport = 9480;
constexpr UINT kTextNoDataCaption = 32009;
constexpr WORD kErrorEmptyLog = 0x8002;
constexpr DWORD kOneDay = 86400;

// The live runs, for a stop of the program; the run working on each thread, for the engine's
// callbacks, which carry no run of their own.
std::mutex g_runsLock;
std::vector<SummaryRun*> g_runs;
thread_local SummaryRun* t_working = nullptr;

// Makes a run the one working on this thread for its lifetime (the one before it again after).
class WorkingRun {
 public:
  explicit WorkingRun(SummaryRun* run) : before_(t_working) { t_working = run; }
  ~WorkingRun() { t_working = before_; }
  WorkingRun(const WorkingRun&) = delete;
  WorkingRun& operator=(const WorkingRun&) = delete;

 private:
  SummaryRun* before_;
};

std::string Format(UINT id, const char* value) {
  std::string format = LangText(id);
  size_t at = format.find("%s");
  if (at != std::string::npos) format.replace(at, 2, value ? value : "");
  return format;
}

// The progress window goes at once: the engine must not keep the run's cancel word.
void EndProgress() { DestroyProgressDialog(ProgressWindow()); }

// A refused trend database (damaged, held by another copy, or a day it could not store) has had
// its own message from the engine, naming the file or repository and the day; a second, vaguer
// one would replace it in the run's log.
bool TrendRefusalShown(WORD done) {
  return done == REALTIME_REPORT_DAMAGED || done == REALTIME_REPORT_IN_USE || done == REALTIME_REPORT_NOT_STORED;
}

bool Unattended(const ReportJob* job) { return job && job->Event; }
bool Interactive(const ReportJob* job) { return !Unattended(job) && !(job && job->Mode == JobMode::kRealtime); }

void LogCancel(const ReportJob* job) {
  if (Unattended(job)) LogSchedulerEntry(nullptr, LangText(kTextCancelled).c_str());
}

// The folder part of a path up to its last separator ("" when there is none).
std::string FolderOf(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

// The engine's failure text when a call just set a new one (a file that could not be written,
// with the reason), else "".
std::string FreshSummaryError(const std::string& before) {
  char text[SUMMARY_ERROR_SIZE] = "";
  CVX_GetSummaryErrMsg(text);
  return text != before ? std::string(text) : std::string();
}

std::string SummaryErrorNow() {
  char text[SUMMARY_ERROR_SIZE] = "";
  CVX_GetSummaryErrMsg(text);
  return text;
}

// A failed trend-database report: the engine's own text when it gave one, else `textId`.
void DisplayRealtimeFailure(const SummaryRunRequest& r, const std::string& before, UINT captionId, UINT textId) {
  const std::string fresh = FreshSummaryError(before);
  DisplayReportError(r.dialog, nullptr, fresh.empty() ? nullptr : fresh.c_str(), captionId, textId, 1);
}

// A report path longer than any path Linux takes is refused whole, never cut; 0 ends the run.
int RefuseLongReportPath(const SummaryRunRequest& r, const std::string& path) {
  const std::string text = "The report path is too long to be written (" + std::to_string(path.size()) +
                           " characters; at most " + std::to_string(kReportPathSize - 1) + "): " + path;
  DisplayReportError(r.dialog, "Creating Report", text.c_str(), 0, 0, 0);
  return 0;
}

// Makes the output folder exist; asks first in an interactive run. False ends the run.
bool EnsureOutputFolder(const SummaryRunRequest& r, const std::string& outputPath) {
  std::string folder = FolderOf(outputPath);
  if (folder.empty() || (folder.size() == 2 && folder[1] == ':')) return true;
  std::vector<char> normal(folder.begin(), folder.end());
  normal.resize(std::max<size_t>(folder.size() + 1, PATH_MAX), '\0');
  // A folder longer than a log path stays as it was given.
  (void)NormalizeLogPath(normal.data(), DataFolder().c_str(), static_cast<int>(normal.size()));
  std::string native = qvp::NativePath(normal.data());
  DWORD attributes = GetFileAttributesA(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  if (Interactive(r.job)) {
    const std::string question = "Directory " + native + " does not exist, do you want to create it?";
    if (MessageBoxA(r.dialog, question.c_str(), "Creating Report", MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  }
  // Each leading part first, then the folder itself.
  for (size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1))
    CreateDirectoryA(native.substr(0, at).c_str(), nullptr);
  attributes = GetFileAttributesA(native.c_str());
  if (CreateDirectoryA(native.c_str(), nullptr) ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)))
    return true;
  const std::string text = "Directory " + native + " cannot be created!";
  DisplayReportError(r.dialog, "Creating Report", text.c_str(), 0, 0, 0);
  return false;
}

// The span of the run: the range page's fields, or the same fields worked out from the
// memorized texts.
void ReadRangeTimes(const SummaryRunRequest& r, DWORD* start, DWORD* end) {
  if (r.rangePage) {
    ReadCustomRangeTimes(r.rangePage, start, end, r.profile);
    return;
  }
  const CorvexEntry& p = *r.profile;
  if (!p.LogAvailable && !(p.SpindrelFirstDate && p.SpindrelLastDate)) return;
  UINT invalid = 0;
  std::string value;
  RangeTexts texts = RangeFieldTexts(r.rangeIndex, p, r.custom, LangText(kTextNotAvailable), &invalid, &value);
  if (invalid) {
    char message[512];
    std::snprintf(message, sizeof message, LangText(invalid).c_str(), value.c_str());
    LogSchedulerEntry(nullptr, message);
  }
  *start = CustomRangeTime(texts.startTime, texts.startDate);
  *end = CustomRangeTime(texts.endTime, texts.endDate);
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
      DisplayReportError(dialog, nullptr, Format(kTextNotRegularLog, path).c_str(), kTextCouldNotOpenCaption, 0, 0);
      return true;
    case kLogErrorCannotOpen:
      DisplayReportError(dialog, nullptr, Format(kTextUnopenableLog, path).c_str(), kTextCouldNotOpenCaption, 0, 0);
      return true;
    case kLogErrorChanged:
      DisplayReportError(dialog, nullptr, Format(kTextLogChanged, path).c_str(), kTextTerminated, 0, 0);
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
    DisplayReportError(dialog, nullptr, Format(kTextLogFileNotReadToEnd, profile->LogFilePath).c_str(), kTextTerminated,
                       0, 0);
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(error));
    DisplayReportError(dialog, nullptr, Format(kTextReadingStopped, code).c_str(), kTextTerminated, 0, 0);
  }
}

enum class Retrieval { kOk, kFailed, kEnd };

// Fetches the log's statistics before the run; a remote log is downloaded first.
Retrieval RetrieveLog(const SummaryRunRequest& r, int* cancel) {
  CorvexEntry* p = r.profile;
  if (IsRemoteLogPath(p->LogFilePath)) {
    switch (RetrieveRemoteLog(r.dialog, r.rangePage, r.rangeIndex, p, cancel)) {
      case RemoteRetrieval::kOk: return Retrieval::kOk;
      case RemoteRetrieval::kFailed: return Retrieval::kFailed;
      case RemoteRetrieval::kEnd: return Retrieval::kEnd;
    }
  }
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  CVX_ClearLastLogError();
  LogFastRefresh(p, nullptr, 0, nullptr);
  bool compressedRead = ReadCompressedLogTimes(p);
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  SetProgressPercent(100);
  PumpMessages();
  if (*cancel == kCancelCancel) {
    LogCancel(r.job);
    return Retrieval::kEnd;
  }
  Retrieval result = Retrieval::kOk;
  // The statistics were read just now: a local log whose files gave no record holds nothing a
  // report could read, whatever times the profile kept from an earlier reading. A trend
  // database still reports what it holds.
  const bool noRecord = !p->LogAvailable && strncasecmp(p->LogFilePath, "odbc:", 5) != 0 && !p->SpindrelFirstDate &&
                        !p->SpindrelLastDate;
  if (!LogFilesExist(*p)) {
    DisplayReportError(r.dialog, nullptr, Format(kTextCouldNotOpen, p->LogFilePath).c_str(), kTextCouldNotOpenCaption, 0,
                       1);
    result = Retrieval::kEnd;
  } else if (!compressedRead && ReportLogInputError(r.dialog, 0)) {
    result = Retrieval::kEnd;
  } else if (noRecord) {
    // Files of no byte at all are empty; any other bytes are no valid log data.
    if (!ReportLogInputError(r.dialog, 0)) {
      const bool empty = p->LogSizeKB == 0;
      DisplayReportError(r.dialog, nullptr, nullptr, empty ? kTextEmptyLogCaption : kTextInvalidLogCaption,
                         empty ? kTextEmptyLog : kTextInvalidLog, 0);
    }
    result = Retrieval::kEnd;
  } else if (p->LogSizeKB || p->FirstRecordTime || p->LastRecordTime || p->SpindrelFirstDate || p->SpindrelLastDate) {
    if (r.rangePage) UpdateReportRangeFields(r.rangePage, r.rangeIndex, p);
  } else {
    if (!ReportLogInputError(r.dialog, 0))
      DisplayReportError(r.dialog, LangText(kTextInvalidLogCaption).c_str(), LangText(kTextInvalidLog).c_str(), 0, 0,
                         0);
    result = Retrieval::kEnd;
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
  CorvexEntry* p = r.profile;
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
    EndProgress();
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
  // between two pumps) the engine takes 8 steps a call and the clock is read after them.
  constexpr unsigned kQuickSteps = 64;
  constexpr unsigned kQuickClockStride = 8;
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
    EndProgress();
    PumpMessages();
    LogCancel(r.job);
  } else if (error == kSessionOutOfMemory || (error != 0 && CVX_TakeMemoryFailure())) {
    // The counting ran out of memory: what was counted is not the whole log.
    result = SessionOutcome::kNoMemory;
  } else if (error != 0) {
    // The engine stopped reading before the end of the logs: a report of what was read would
    // pass for the whole range.
    EndProgress();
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
        EndProgress();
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

void ShowNoMemory(const SummaryRunRequest& r) {
  EndProgress();
  PumpMessages();
  DisplayReportError(r.dialog, nullptr, LangText(kTextNoMemory).c_str(), kTextTerminated, 0, 0);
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
    if (Interactive(r.job))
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
  if (outcome == SessionOutcome::kNoMemory) ShowNoMemory(r);
  return outcome == SessionOutcome::kWritten ? 1 : 0;
}

// Delivery of the written report: the office forms, the upload or the mail, then the report
// opened for an interactive run. 1 delivered; a failed upload, mail or office form is the run's.
int Deliver(const SummaryRunRequest& r, SummaryRun& run, char* outputPath, int* cancel, bool summaryPath) {
  int show = Unattended(r.job) || (summaryPath && r.outputKind != kOutputFile) ? 0 : 1;
  *cancel = kCancelRunning;
  char work[MAX_PATH] = "";
  bool failed = false;
  show = DeliverReportOutput(outputPath, ProgressWindow(), show, work, r.outputKind, ".TXT", &failed);
  *cancel = kCancelRunning;
  int result = failed ? 0 : 1;
  if (r.outputKind == kOutputMail) {
    if (!MailReportFiles(r.dialog, ProgressWindow(), outputPath, &run.files, run.deliveryTarget, r.job)) result = 0;
    show = 0;
  } else if (r.outputKind == kOutputFtp) {
    if (!UploadReportFiles(r.dialog, ProgressWindow(), &run.files, outputPath, run.deliveryTarget, r.job,
                           r.ftpUser.c_str(), r.ftpPassword.c_str()))
      result = 0;
    show = 0;
  }
  if (summaryPath) EndProgress();
  PumpMessages();
  if (Unattended(r.job)) show = 0;
  if (show) ShowReportOutput(r.dialog, r.outputKind, outputPath, r.target.c_str(), r.job);
  return result;
}

// A mail address list from a status file: addresses separated by ';', '|' or ',', nothing
// that could end a mail header line or open an address bracket.
bool PlainAddressList(const std::string& list) {
  for (unsigned char c : list)
    if (c < 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  return list.find_first_not_of(" ;|,") != std::string::npos;
}

// The end of every run: a successful remote job's mail, the remote status, temporary files
// and the run state. Returns the run's final result.
std::optional<std::string> RemoteStatusFile(const char* saveAs);

// A remote user fetches the one file of a report in another form than HTML: the page, pictures
// and table files it was made from leave the report's folder once the run and its mail are done.
// Only this run's own files go: those the engine wrote, the page and text copies beside the
// output, and its table files.
void RemoveIntermediateFiles(const SummaryRun& run, const std::string& output) {
  if (qvp::EndsNoCase(output, ".htm") || qvp::EndsNoCase(output, ".html")) return;
  size_t slash = output.find_last_of('/');
  if (slash == std::string::npos) return;
  auto nameOf = [](const std::string& path) { return qvp::ToLowerAscii(path.substr(path.find_last_of('/') + 1)); };
  const std::string own = nameOf(output);
  std::vector<std::string> made = {nameOf(ReplaceExtension(output, ".HTM")), nameOf(ReplaceExtension(output, ".TXT"))};
  for (const std::string& entry : run.files) {
    if (entry.size() > 1) made.push_back(qvp::ToLowerAscii(entry.substr(1)));
  }
  // Table files are the output's stem, a position and ".CMA".
  std::string tables = nameOf(CommaFileName(output, 0));
  tables.resize(tables.size() - std::strlen("00.cma"));
  auto isTable = [&](const std::string& name) {
    if (name.rfind(tables, 0) != 0 || !qvp::EndsNoCase(name, ".cma")) return false;
    std::string_view digits(name.data() + tables.size(), name.size() - tables.size() - 4);
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::error_code failed;
  // What this run wrote is in the data folder when the report folder is an installed one.
  const std::string dir = output.substr(0, slash);
  for (const auto& e : std::filesystem::directory_iterator(qvp::ResolveForChange(dir).value_or(dir), failed)) {
    const std::string name = qvp::ToLowerAscii(e.path().filename().string());
    if (name == own || name == "status.rep" || e.is_directory(failed)) continue;
    if (isTable(name) || std::find(made.begin(), made.end(), name) != made.end()) std::filesystem::remove(e.path(), failed);
  }
}

int FinishRun(const SummaryRunRequest& r, SummaryRun& run, const char* outputPath, int result) {
  ReportJob* job = r.job;
  if (job && job->Event && job->Event->Remote) {
    std::string mail = result == 1 ? RemoteStatusEMail(job->Event->SaveAsFilename) : std::string();
    if (!mail.empty()) {
      if (!PlainAddressList(mail)) {
        DisplayReportError(nullptr, nullptr, "The report's e-mail address is not valid.", kTextMailCaption, 0, 1);
        result = 0;
      } else {
        run.deliveryTarget = mail;
        // The files are the remote user's report: they stay after the mail.
        if (!MailReportFiles(nullptr, nullptr, outputPath, &run.files, run.deliveryTarget, job, true)) result = 0;
      }
    }
    if (result == 1 && RemoteStatusFile(job->Event->SaveAsFilename)) RemoveIntermediateFiles(run, outputPath);
    // A requester waits for the status file: a run whose outcome cannot be put there failed.
    if (!WriteRemoteRunStatus(job->Event->SaveAsFilename, result == 1, LastErrorText()) &&
        RemoteStatusFile(job->Event->SaveAsFilename)) {
      qvp::SayOnStderr("quorvane: the remote status beside %s cannot be written", job->Event->SaveAsFilename);
      result = 0;
    }
  }
  // Nobody reads an unattended run's boxes: a failure is also said on the program's stderr.
  if (result != 1 && Unattended(job) && !LastErrorText().empty())
    qvp::SayOnStderr("quorvane: %s", LastErrorText().c_str());
  FreeOutputFileList(&run.files);
  CVX_DeleteTempZIPFiles(r.profile->Name);
  SetCurrentJob(nullptr);
  return result;
}

int RunSteps(const SummaryRunRequest& r, SummaryRun& run, char* outputPath) {
  CorvexEntry* p = r.profile;
  std::string style = r.style.empty() ? "(Default)" : r.style;
  if (r.outputKind == kOutputFile) {
    if (r.target.size() >= kReportPathSize) return RefuseLongReportPath(r, r.target);
    std::memcpy(outputPath, r.target.c_str(), r.target.size() + 1);
  } else if (r.outputKind == kOutputFtp || r.outputKind == kOutputMail) {
    run.files.clear();
    size_t at = r.target.find_last_of("/\\:");
    std::string name = at == std::string::npos ? r.target : r.target.substr(at + 1);
    run.deliveryTarget = at == std::string::npos ? "" : r.target.substr(0, at + 1);
    if (r.outputKind == kOutputMail)
      while (!run.deliveryTarget.empty() && (run.deliveryTarget.back() == '/' || run.deliveryTarget.back() == '\\'))
        run.deliveryTarget.pop_back();
    if (name.size() >= kReportPathSize) return RefuseLongReportPath(r, name);
    std::memcpy(outputPath, name.c_str(), name.size() + 1);
    if (!QualifyReportFileName(outputPath, ".HTM", "Web Analysis", kReportPathSize))
      return RefuseLongReportPath(r, ReportFolder("Web Analysis") + "/" + name);
  } else {
    DisplayReportError(r.dialog, nullptr, "This output target is not supported.", kTextTerminated, 0, 0);
    return 0;
  }
  if (!EnsureOutputFolder(r, outputPath)) return 0;

  bool trend = p->SpindrelFlag != 0;
  int runCancel = 0;
  int* cancel = trend ? &run.summaryCancel : &runCancel;
  {
    std::lock_guard g(g_runsLock);
    *cancel = run.stopPending ? kCancelCancel : kCancelRunning;
    run.stopPending = false;
    run.activeCancel = cancel;
  }
  UINT caption = trend && p->RealtimeAnalysis ? kTextBuildingReport : kTextCollecting;
  CreateProgressDialog(r.dialog, cancel, LangText(caption).c_str(), Unattended(r.job) ? SW_HIDE : SW_SHOW);
  PumpMessages();
  if (r.dialog) EnableWindow(r.dialog, FALSE);
  SetProgressPercent(0);

  Retrieval got = RetrieveLog(r, cancel);
  if (got == Retrieval::kEnd) {
    EndProgress();
    return 0;
  }
  DWORD start = 0, end = 0;
  if (got == Retrieval::kOk) ReadRangeTimes(r, &start, &end);
  if (!CheckLogRetrievalResult(r.dialog, got == Retrieval::kOk, false, r.job, p, start, end)) return 0;

  if (trend) {
    if (r.job && r.job->Mode == JobMode::kRealtime) {
      ReadRangeTimes(r, &start, &end);
      const std::string before = SummaryErrorNow();
      WORD done = CVX_DoRealtime(p, outputPath, style.c_str(), &SummaryPeekMessageCallback, &UpdateStatusCallback, 3,
                                 start, end, &ShowCreatingOutput, r.language.c_str(), r.sections, r.sectionCount, 0);
      EndProgress();
      if (done == 0) return 1;
      if (done == 7) {
        LogCancel(r.job);
        return 0;
      }
      if (!TrendRefusalShown(done)) DisplayRealtimeFailure(r, before, 0, kTextRealtimeError);
      return 0;
    }
    p->ReportOrder = static_cast<WORD>(r.rangeIndex);
    SetProgressCaptionText(LangText(kTextBuildingReport).c_str());
    run.summaryCancel = 0;
    ReadRangeTimes(r, &start, &end);
    WORD mode = r.job ? r.job->Mode : 0;
    bool wholeDays = static_cast<uint64_t>(end) - start + 1 >= kOneDay && end >= start;
    const std::string before = SummaryErrorNow();
    WORD done = CVX_DoRealtime(p, outputPath, style.c_str(), &SummaryPeekMessageCallback, &UpdateStatusCallback, mode,
                               start, end, &ShowCreatingOutput, r.language.c_str(), r.sections, r.sectionCount,
                               wholeDays ? 0 : 1);
    if (wholeDays) {
      if (done == 0) return Deliver(r, run, outputPath, cancel, false);
      EndProgress();
      // A report that could not be written says so, not that there was no data.
      if (done == 1)
        DisplayRealtimeFailure(r, before, kTextNoDataCaption, kTextNoData);
      else if (done == 7)
        LogCancel(r.job);
      else if (!TrendRefusalShown(done))
        DisplayRealtimeFailure(r, before, 0, kTextRealtimeError);
      return 0;
    }
    if (done == 7) {
      EndProgress();
      LogCancel(r.job);
      return 0;
    }
    // The report comes from the log, but a database that could not store its days fails the run.
    if (done == REALTIME_REPORT_NOT_STORED) {
      EndProgress();
      return 0;
    }
  }
  if (!RunLogSession(r, style, outputPath, cancel, start, end)) return 0;
  return Deliver(r, run, outputPath, cancel, true);
}

}  // namespace

SummaryRun::SummaryRun() {
  std::lock_guard g(g_runsLock);
  g_runs.push_back(this);
}

SummaryRun::~SummaryRun() {
  std::lock_guard g(g_runsLock);
  g_runs.erase(std::remove(g_runs.begin(), g_runs.end(), this), g_runs.end());
}

const std::vector<std::string>& GeneratedFiles() {
  static const std::vector<std::string> none;
  return t_working ? t_working->files : none;
}

void CancelRunningReport() {
  std::lock_guard g(g_runsLock);
  for (SummaryRun* run : g_runs) {
    if (run->activeCancel)
      *run->activeCancel = kCancelCancel;
    else
      run->stopPending = true;
  }
}

int* ActiveCancelWord() { return t_working ? t_working->activeCancel : nullptr; }

int CheckLogRetrievalResult(HWND window, bool retrievalOk, bool cancelledWhileClosing, ReportJob* job, CorvexEntry*,
                            DWORD start, DWORD end) {
  if (!retrievalOk) {
    EndProgress();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    PumpMessages();
    // A cancel while the transfer closed ends the run quietly.
    if (cancelledWhileClosing) return 0;
    char reason[128] = "";
    CVX_GetURLErrMsg(reason);
    std::string text = reason[0] ? std::string(reason) : LangText(kTextTransferError);
    if (Unattended(job)) {
      // Said on stderr in any case, so the log's own failure needs no second report.
      (void)QVUI_WriteSchedulerLogFile(nullptr, nullptr, text.c_str());
      qvp::SayOnStderr("quorvane: %s", text.c_str());
    } else if (!(job && job->Mode == JobMode::kRealtime)) {
      MessageBoxA(window, text.c_str(), LangText(kTextTransferCaption).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    return 0;
  }
  if (start > end) {
    EndProgress();
    DisplayReportError(window, nullptr, nullptr, kTextBadRangeCaption, kTextBadRange, 0);
    return 0;
  }
  return 1;
}

int RunSummaryReport(const SummaryRunRequest& request) {
  if (!request.profile) return 0;
  std::optional<SummaryRun> own;
  SummaryRun& run = request.job && request.job->Run ? *request.job->Run : own.emplace();
  WorkingRun working(&run);
  SetCurrentJob(request.job);
  run.files.clear();
  ClearLastErrorText();
  char outputPath[kReportPathSize] = "";
  int result = 0;
  try {
    result = RunSteps(request, run, outputPath);
  } catch (const std::bad_alloc&) {
    // The run's own steps ran out of memory: it fails with that reason, never by ending the program.
    ShowNoMemory(request);
  }
  {
    std::lock_guard g(g_runsLock);
    run.activeCancel = nullptr;
  }
  EndProgress();
  if (request.dialog) EnableWindow(request.dialog, TRUE);
  return FinishRun(request, run, outputPath, result);
}

namespace {

// The status file beside a remote job's output, when it exists.
std::optional<std::string> RemoteStatusFile(const char* saveAs) {
  std::string path = qvp::ToLowerAscii(saveAs ? saveAs : "");
  size_t at = path.find_last_of("/\\");
  if (at == std::string::npos) return std::nullopt;
  return qvp::ResolveExisting(qvp::NativePath(path.substr(0, at) + "/status.rep"));
}

}  // namespace

std::string RemoteStatusEMail(const char* saveAs) {
  auto found = RemoteStatusFile(saveAs);
  if (!found) return "";
  HANDLE file = CreateFileA(found->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::vector<char> record(kRemoteStatusSize, 0);
  DWORD got = 0;
  bool read = ReadFile(file, record.data(), kRemoteStatusSize, &got, nullptr) && got == kRemoteStatusSize;
  CloseHandle(file);
  if (!read) return "";
  const char* field = record.data() + kRemoteEMailOffset;
  return std::string(field, strnlen(field, kRemoteEMailSize - 1));
}

int WriteRemoteRunStatus(const char* saveAs, bool ok, const std::string& message) {
  auto found = RemoteStatusFile(saveAs);
  if (!found) return 0;
  HANDLE file = CreateFileA(found->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::vector<char> record(kRemoteStatusSize, 0);
  DWORD got = 0;
  // The record is written back whole: one that cannot be read would lose its other fields.
  if (!ReadFile(file, record.data(), kRemoteStatusSize, &got, nullptr)) {
    CloseHandle(file);
    return 0;
  }
  uint16_t status = ok ? 100 : 110;
  record[kRemoteStatusOffset] = static_cast<char>(status & 0xFF);
  record[kRemoteStatusOffset + 1] = static_cast<char>(status >> 8);
  std::memset(record.data() + kRemoteMessageOffset, 0, kRemoteMessageSize);
  std::memcpy(record.data() + kRemoteMessageOffset, message.data(), std::min(message.size(), kRemoteMessageSize - 1));
  DWORD written = 0;
  bool done = SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
              WriteFile(file, record.data(), kRemoteStatusSize, &written, nullptr) && written == kRemoteStatusSize;
  CloseHandle(file);
  return done ? 1 : 0;
}


}  // namespace site

PSL_MODULE_API int SummaryPeekMessageCallback(WORD percent) {
  using namespace site;
  if (percent != static_cast<WORD>(-1)) SetProgressPercent(percent);
  PumpMessages();
  SummaryRun* run = t_working;
  if (run && run->summaryCancel) {
    run->summaryCancel = 0;
    return 0;
  }
  return 1;
}

PSL_MODULE_API void UpdateStatusCallback(int fileFlag, LPSTR text, int kind) {
  using namespace site;
  if (fileFlag && text) {
    std::string name = text;
    size_t at = name.find_last_of("\\/:");
    if (at != std::string::npos) name = name.substr(at + 1);
    if (SummaryRun* run = t_working) run->files.push_back((kind == 1 ? "+" : "-") + name);
  } else if (!fileFlag && text) {
    if (kind) {
      std::snprintf(text, 101, "%s", GetProgressCaptionText().substr(0, 100).c_str());
    } else {
      SetProgressStatusText(text);
    }
  }
  PumpMessages();
}
