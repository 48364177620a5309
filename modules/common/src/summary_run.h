// Running a summary report: the output target and folder made ready, the log fetched and checked,
// the engine's report written (from the log or the trend database), the result delivered, the
// generated files listed, the remote status written and every error routed by the run's kind.
// The steps that differ between the engines (the log's statistics, the analysis session, the
// trend-database call) are the module's ReportEngine.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/plugin.h"
#include "dialog_helpers.h"
#include "qvwin.h"
#include "report_delivery.h"
#include "report_ranges.h"

namespace qvmod {

// Size of the run's report path: any path Linux takes (PATH_MAX); a longer one is refused.
constexpr size_t kReportPathSize = PATH_MAX;

// The state of one summary run: the files it generated, where it delivers and its cancel words.
// Each run has its own. It is registered with the module while it lives, so that a stop of the
// program reaches it, and the engine's callbacks reach the run working on their thread.
struct SummaryRun {
  std::vector<std::string> files;  // '+' report files, '-' temporary ones
  std::string deliveryTarget;      // FTP folder or mail address
  int summaryCancel = 0;           // the word the trend-database path and the engine's callback watch
  int* activeCancel = nullptr;     // the cancel word while the report is built
  bool stopPending = false;        // a stop came before the run had a cancel word

  SummaryRun();
  ~SummaryRun();
  SummaryRun(const SummaryRun&) = delete;
  SummaryRun& operator=(const SummaryRun&) = delete;
};

struct SummaryRunRequest {
  HWND dialog = nullptr;     // owner of the progress window and of the boxes
  HWND rangePage = nullptr;  // the range fields; null: the span comes from `custom`
  void* profile = nullptr;   // the run's copy of the module's profile record
  int rangeIndex = 0;
  int outputKind = kOutputFile;
  std::string target;  // path; "host/folder/file" (FTP); "address/file" (mail)
  std::string ftpUser, ftpPassword;
  std::string style;     // "(Default)" when empty
  std::string language;
  std::string title;     // the report's title
  RangeTexts custom;     // the custom range's texts when there is no range page
  void* job = nullptr;   // the module's report job; its run state, when set, is the run's
  HGLOBAL sections = nullptr;  // chosen template sections, handed to the engine unchanged
  WORD sectionCount = 0;
};

// What the run reads of a module's profile record.
struct RunProfileFacts {
  const char* name = "";         // the profile file's name and extension
  const char* extension = "";
  const char* description = "";
  const char* logFilePath = "";
  int32_t logSizeKB = 0;
  bool trend = false;            // keeps a trend database
  bool realtimeAnalysis = false;
  const char* reportSaveToPath = "";  // the real-time report's target
};

enum class LogRetrieval {
  kOk,      // the log's statistics are known (the range page shows them)
  kFailed,  // a transfer failed: the retrieval check says why
  kEnd,     // the run ends here: cancelled, or the reason was reported already
};

// The engine's part of a run, one table per module.
struct ReportEngine {
  const char* reportsFolderName;  // the module's folder under the reports folder
  RunProfileFacts (*profileFacts)(const void* profile);
  // Makes `job` (or null) the module's running job, which its error sink reads.
  void (*setCurrentJob)(void* job);
  void* (*currentJob)();
  // Fetches the log or reads its statistics before the report, watching *cancel.
  LogRetrieval (*retrieveLog)(const SummaryRunRequest& request, int* cancel);
  // The report from the log through an engine session into `outputPath`: 1 written; 0 failed or
  // cancelled, reported by the run's kind.
  int (*logSession)(const SummaryRunRequest& request, const std::string& style, char* outputPath, int* cancel,
                    DWORD start, DWORD end);
  // The engine's trend-database report (CVX_DoRealtime with the run's callbacks).
  WORD (*doRealtime)(const SummaryRunRequest& request, char* outputPath, const std::string& style, WORD mode,
                     DWORD start, DWORD end, int updateOnly);
  // Keeps the range index in the profile for the trend-database report (null: not kept).
  void (*keepReportRange)(void* profile, int rangeIndex);
  // True for a trend-database answer whose message the engine has shown itself.
  bool (*trendRefusalShown)(WORD code);
  // The update-only answer for a day the database could not store (0: none).
  WORD dayNotStored;
};

// Runs the report; 1 written and delivered, 0 failed or cancelled (reported by run kind).
[[nodiscard]] int RunSummaryReport(const SummaryRunRequest& request);

// The generated-file list of the run working on this thread (empty when none is).
const std::vector<std::string>& GeneratedFiles();
// A stop of the program: every live run ends as cancelled, one that has not begun building its
// report starts cancelled.
void CancelRunningReport();
// The cancel word of the run working on this thread (a stop sets it), or null.
int* ActiveCancelWord();

// Between log retrieval and the engine run: 1 go on, 0 end the run (reported).
int CheckLogRetrievalResult(HWND window, bool retrievalOk, bool cancelledWhileClosing, const void* job,
                            const void* profile, DWORD start, DWORD end);

// Helpers of the engines' run steps.
// The job is unattended (it carries an event); interactive (neither an event nor real-time).
bool UnattendedJob(const void* job);
bool InteractiveJob(const void* job);
// Closes the run's progress window at once: the engine must not keep the run's cancel word.
void EndRunProgress();
// A cancelled unattended run says so in the scheduler log.
void LogRunCancel(const void* job);
// The run ran out of memory: said where its errors go.
void ShowRunOutOfMemory(HWND dialog);
// The engine's summary error text now.
std::string SummaryErrorNow();
// The span of the run: the range page's fields, or the same fields worked out from the
// memorized texts.
void ReadRunRangeTimes(const SummaryRunRequest& request, DWORD* start, DWORD* end);
// Shows the "lines processed" progress of a session step with its percent and record count.
void ShowSessionProgress(int percent, long records);

// The status record of a remote report: status and message written at the end of a run.
constexpr size_t kRemoteStatusSize = 1971;
constexpr size_t kRemoteStatusOffset = 101;
constexpr size_t kRemoteMessageOffset = 103;
constexpr size_t kRemoteMessageSize = 300;
constexpr size_t kRemoteEMailOffset = 515;
constexpr size_t kRemoteEMailSize = 100;
// The address a remote job's report also goes to by mail ("" none, or no status file).
std::string RemoteStatusEMail(const char* saveAs);
// Writes status 100 (ok) or 110 with `message` into the status file beside `saveAs`; 1 written.
[[nodiscard]] int WriteRemoteRunStatus(const char* saveAs, bool ok, const std::string& message);

}  // namespace qvmod

// Engine callbacks of a summary run: progress and cancel, and the generated files and status.
PSL_MODULE_API int SummaryPeekMessageCallback(WORD percent);
PSL_MODULE_API void UpdateStatusCallback(int fileFlag, LPSTR text, int kind);
