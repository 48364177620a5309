#include "summary_run.h"

// Before the engine headers: their progress-message macros share names with its constants.
#include "progress_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "dialog_helpers.h"
#include "error_sink.h"
#include "hitcore/log_source.h"
#include "hitcore/report.h"
#include "hitcore/settings.h"
#include "hitcore/transfer.h"
#include "html_tables.h"
#include "module_description.h"
#include "module_state.h"
#include "module_texts.h"
#include "qvshell/schedlog.h"
#include "qvwin/qvpath.h"
#include "qvwin/system.h"
#include "report_delivery.h"
#include "report_paths.h"

namespace qvmod {

namespace {

constexpr UINT kTextNoMemory = 8080;
constexpr UINT kTextRealtimeError = 9225;
constexpr UINT kTextCollecting = 9237;
constexpr UINT kTextTransferCaption = 9238, kTextTransferError = 9239;
constexpr UINT kTextBadRangeCaption = 9244, kTextBadRange = 9245;
constexpr UINT kTextLinesProcessed = 9246;
constexpr UINT kTextCancelled = 9275;
constexpr UINT kTextMailCaption = 9394;
constexpr UINT kTextBuildingReport = 9480;
constexpr DWORD kOneDay = 86400;

const ReportEngine& Engine() { return *ThisModule().reportEngine; }
RunProfileFacts Facts(const SummaryRunRequest& r) { return Engine().profileFacts(r.profile); }
RunRouting Routing(const void* job) { return ThisModule().jobRouting(job); }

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



}  // namespace

void EndRunProgress() { DestroyProgressDialog(ProgressWindow()); }

bool UnattendedJob(const void* job) { return job && Routing(job).hasEvent; }
bool InteractiveJob(const void* job) { return !UnattendedJob(job) && !(job && Routing(job).realtime); }

void LogRunCancel(const void* job) {
  if (UnattendedJob(job)) LogSchedulerEntry(nullptr, LangText(kTextCancelled).c_str());
}

std::string SummaryErrorNow() {
  char text[SUMMARY_ERROR_SIZE] = "";
  CVX_GetSummaryErrMsg(text);
  return text;
}

void ShowRunOutOfMemory(HWND dialog) {
  EndRunProgress();
  PumpMessages();
  DisplayReportError(dialog, nullptr, LangText(kTextNoMemory).c_str(), kTextTerminated, 0, 0);
}

void ReadRunRangeTimes(const SummaryRunRequest& r, DWORD* start, DWORD* end) {
  if (r.rangePage) {
    ReadCustomRangeTimes(r.rangePage, start, end, r.profile);
    return;
  }
  const ProfileTimes times = ThisModule().profileTimes(r.profile);
  if (!times.logAvailable && !(times.databaseFirst && times.databaseLast)) return;
  UINT invalid = 0;
  std::string value;
  RangeTexts texts = RangeFieldTexts(r.rangeIndex, times, r.custom, LangText(kTextNotAvailable), &invalid, &value);
  if (invalid) {
    char message[512];
    std::snprintf(message, sizeof message, LangText(invalid).c_str(), value.c_str());
    LogSchedulerEntry(nullptr, message);
  }
  *start = CustomRangeTime(texts.startTime, texts.startDate);
  *end = CustomRangeTime(texts.endTime, texts.endDate);
}

void ShowSessionProgress(int percent, long records) {
  SetProgressPercent(percent);
  if (percent && ProgressWindow()) {
    HWND stop = GetDlgItem(ProgressWindow(), kStopHereButton);
    EnableWindow(stop, TRUE);
    ShowWindow(stop, SW_SHOW);
  }
  char status[128];
  std::snprintf(status, sizeof status, LangText(kTextLinesProcessed).c_str(), records);
  SetProgressStatusText(status);
}

namespace {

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
  if (InteractiveJob(r.job)) {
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

int Deliver(const SummaryRunRequest& r, SummaryRun& run, char* outputPath, int* cancel, bool summaryPath) {
  int show = UnattendedJob(r.job) || (summaryPath && r.outputKind != kOutputFile) ? 0 : 1;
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
  if (summaryPath) EndRunProgress();
  PumpMessages();
  if (UnattendedJob(r.job)) show = 0;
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
  const RunRouting routing = Routing(r.job);
  if (r.job && routing.hasEvent && routing.remote) {
    const char* saveAs = routing.target;
    std::string mail = result == 1 ? RemoteStatusEMail(saveAs) : std::string();
    if (!mail.empty()) {
      if (!PlainAddressList(mail)) {
        DisplayReportError(nullptr, nullptr, "The report's e-mail address is not valid.", kTextMailCaption, 0, 1);
        result = 0;
      } else {
        run.deliveryTarget = mail;
        // The files are the remote user's report: they stay after the mail.
        if (!MailReportFiles(nullptr, nullptr, outputPath, &run.files, run.deliveryTarget, r.job, true)) result = 0;
      }
    }
    if (result == 1 && RemoteStatusFile(saveAs)) RemoveIntermediateFiles(run, outputPath);
    // A requester waits for the status file: a run whose outcome cannot be put there failed.
    if (!WriteRemoteRunStatus(saveAs, result == 1, LastErrorText()) && RemoteStatusFile(saveAs)) {
      qvp::SayOnStderr("quorvane: the remote status beside %s cannot be written", saveAs);
      result = 0;
    }
  }
  // Nobody reads an unattended run's boxes: a failure is also said on the program's stderr.
  if (result != 1 && UnattendedJob(r.job) && !LastErrorText().empty())
    qvp::SayOnStderr("quorvane: %s", LastErrorText().c_str());
  FreeOutputFileList(&run.files);
  CVX_DeleteTempZIPFiles(Facts(r).name);
  Engine().setCurrentJob(nullptr);
  return result;
}

int RunSteps(const SummaryRunRequest& r, SummaryRun& run, char* outputPath) {
  const ReportEngine& engine = Engine();
  const RunProfileFacts p = Facts(r);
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
    if (!QualifyReportFileName(outputPath, ".HTM", engine.reportsFolderName, kReportPathSize))
      return RefuseLongReportPath(r, ReportFolder(engine.reportsFolderName) + "/" + name);
  } else {
    DisplayReportError(r.dialog, nullptr, "This output target is not supported.", kTextTerminated, 0, 0);
    return 0;
  }
  if (!EnsureOutputFolder(r, outputPath)) return 0;

  bool trend = p.trend;
  int runCancel = 0;
  int* cancel = trend ? &run.summaryCancel : &runCancel;
  {
    std::lock_guard g(g_runsLock);
    *cancel = run.stopPending ? kCancelCancel : kCancelRunning;
    run.stopPending = false;
    run.activeCancel = cancel;
  }
  UINT caption = trend && p.realtimeAnalysis ? kTextBuildingReport : kTextCollecting;
  CreateProgressDialog(r.dialog, cancel, LangText(caption).c_str(), UnattendedJob(r.job) ? SW_HIDE : SW_SHOW);
  PumpMessages();
  if (r.dialog) EnableWindow(r.dialog, FALSE);
  SetProgressPercent(0);

  LogRetrieval got = engine.retrieveLog(r, cancel);
  if (got == LogRetrieval::kEnd) {
    EndRunProgress();
    return 0;
  }
  DWORD start = 0, end = 0;
  if (got == LogRetrieval::kOk) ReadRunRangeTimes(r, &start, &end);
  if (!CheckLogRetrievalResult(r.dialog, got == LogRetrieval::kOk, false, r.job, r.profile, start, end)) return 0;

  if (trend) {
    const RunRouting routing = Routing(r.job);
    if (r.job && routing.realtime) {
      ReadRunRangeTimes(r, &start, &end);
      const std::string before = SummaryErrorNow();
      WORD done = engine.doRealtime(r, outputPath, style, 3, start, end, 0);
      EndRunProgress();
      if (done == 0) return 1;
      if (done == 7) {
        LogRunCancel(r.job);
        return 0;
      }
      if (!engine.trendRefusalShown(done)) DisplayRealtimeFailure(r, before, 0, kTextRealtimeError);
      return 0;
    }
    if (engine.keepReportRange) engine.keepReportRange(r.profile, r.rangeIndex);
    SetProgressCaptionText(LangText(kTextBuildingReport).c_str());
    run.summaryCancel = 0;
    ReadRunRangeTimes(r, &start, &end);
    WORD mode = r.job ? routing.mode : 0;
    bool wholeDays = static_cast<uint64_t>(end) - start + 1 >= kOneDay && end >= start;
    const std::string before = SummaryErrorNow();
    WORD done = engine.doRealtime(r, outputPath, style, mode, start, end, wholeDays ? 0 : 1);
    if (wholeDays) {
      if (done == 0) return Deliver(r, run, outputPath, cancel, false);
      EndRunProgress();
      // A report that could not be written says so, not that there was no data.
      if (done == 1)
        DisplayRealtimeFailure(r, before, kTextNoDataCaption, kTextNoData);
      else if (done == 7)
        LogRunCancel(r.job);
      else if (!engine.trendRefusalShown(done))
        DisplayRealtimeFailure(r, before, 0, kTextRealtimeError);
      return 0;
    }
    if (done == 7) {
      EndRunProgress();
      LogRunCancel(r.job);
      return 0;
    }
    // The report comes from the log, but a database that could not store its days fails the run.
    if (engine.dayNotStored && done == engine.dayNotStored) {
      EndRunProgress();
      return 0;
    }
  }
  if (!engine.logSession(r, style, outputPath, cancel, start, end)) return 0;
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

int CheckLogRetrievalResult(HWND window, bool retrievalOk, bool cancelledWhileClosing, const void* job, const void*,
                            DWORD start, DWORD end) {
  if (!retrievalOk) {
    EndRunProgress();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    PumpMessages();
    // A cancel while the transfer closed ends the run quietly.
    if (cancelledWhileClosing) return 0;
    char reason[128] = "";
    CVX_GetURLErrMsg(reason);
    std::string text = reason[0] ? std::string(reason) : LangText(kTextTransferError);
    if (UnattendedJob(job)) {
      // Said on stderr in any case, so the log's own failure needs no second report.
      (void)QVUI_WriteSchedulerLogFile(nullptr, nullptr, text.c_str());
      qvp::SayOnStderr("quorvane: %s", text.c_str());
    } else if (!(job && Routing(job).realtime)) {
      MessageBoxA(window, text.c_str(), LangText(kTextTransferCaption).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    return 0;
  }
  if (start > end) {
    EndRunProgress();
    DisplayReportError(window, nullptr, nullptr, kTextBadRangeCaption, kTextBadRange, 0);
    return 0;
  }
  return 1;
}

int RunSummaryReport(const SummaryRunRequest& request) {
  if (!request.profile) return 0;
  std::optional<SummaryRun> own;
  SummaryRun* brought = request.job ? Routing(request.job).summaryRun : nullptr;
  SummaryRun& run = brought ? *brought : own.emplace();
  WorkingRun working(&run);
  Engine().setCurrentJob(request.job);
  run.files.clear();
  ClearLastErrorText();
  char outputPath[kReportPathSize] = "";
  int result = 0;
  try {
    result = RunSteps(request, run, outputPath);
  } catch (const std::bad_alloc&) {
    // The run's own steps ran out of memory: it fails with that reason, never by ending the program.
    ShowRunOutOfMemory(request.dialog);
  }
  {
    std::lock_guard g(g_runsLock);
    run.activeCancel = nullptr;
  }
  EndRunProgress();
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


}  // namespace qvmod

PSL_MODULE_API int SummaryPeekMessageCallback(WORD percent) {
  using namespace qvmod;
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
  using namespace qvmod;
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
