// Running a summary report through the engine: the log fetched and checked, the engine's report
// session stepped with progress and cancel, the report written (from the log or the trend
// database), the generated files listed, the remote status written and every error routed by
// the run's kind.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "common/plugin.h"
#include "hitcore/profile.h"
#include "qvwin.h"
#include "report_job.h"
#include "report_delivery.h"
#include "report_ranges.h"
#include "site_module.h"

namespace site {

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
  CorvexEntry* profile = nullptr;
  int rangeIndex = 0;
  int outputKind = kOutputFile;
  std::string target;  // path; "host/folder/file" (FTP); "address/file" (mail)
  std::string ftpUser, ftpPassword;
  std::string style;     // "(Default)" when empty
  std::string language;
  std::string title;     // the report's title
  RangeTexts custom;     // the custom range's texts when there is no range page
  ReportJob* job = nullptr;  // its Run, when set, is the run's state; else the run has its own
  HGLOBAL sections = nullptr;  // chosen template sections, handed to the engine unchanged
  WORD sectionCount = 0;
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
int CheckLogRetrievalResult(HWND window, bool retrievalOk, bool cancelledWhileClosing, ReportJob* job,
                            CorvexEntry* profile, DWORD start, DWORD end);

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

}  // namespace site

// Engine callbacks of a summary run: progress and cancel, and the generated files and status.
PSL_MODULE_API int SummaryPeekMessageCallback(WORD percent);
PSL_MODULE_API void UpdateStatusCallback(int fileFlag, LPSTR text, int kind);
