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
#include "report_ranges.h"

namespace site {

// Size of the run's report path: any path Linux takes (PATH_MAX); a longer one is refused.
constexpr size_t kReportPathSize = PATH_MAX;

// Output kinds of a run.
constexpr int kOutputFile = 0;
constexpr int kOutputFtp = 1;
constexpr int kOutputMail = 3;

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
  RangeTexts custom;     // the custom range's texts when there is no range page
  ReportJob* job = nullptr;
  HGLOBAL sections = nullptr;  // chosen template sections, handed to the engine unchanged
  WORD sectionCount = 0;
};

// Runs the report; 1 written and delivered, 0 failed or cancelled (reported by run kind).
[[nodiscard]] int RunSummaryReport(const SummaryRunRequest& request);

// The generated-file list of the current run: '+' report files, '-' temporary ones.
std::vector<std::string>& GeneratedFiles();
// Ends the running summary run as cancelled (a stop of the program); between runs the next run
// of the same request starts cancelled.
void CancelRunningReport();
// The cancel word of the running summary run (a stop sets it), or null between runs.
int* ActiveCancelWord();
// A new request begins: a stop that arrived before it no longer counts.
void ForgetStopRequest();
// The delivery target of the current run (FTP folder or mail address).
const std::string& DeliveryTarget();
// The word the trend-database path watches for a cancel.
int* SummaryCancelWord();

// Between log retrieval and the engine run: 1 go on, 0 end the run (reported).
int CheckLogRetrievalResult(HWND window, bool retrievalOk, bool cancelledWhileClosing, ReportJob* job,
                            CorvexEntry* profile, DWORD start, DWORD end);
// Replaces the date macros of an output name (at most 349 characters) in place; `now` is the
// reference time (seconds since 1970, broken down in local time).
std::string ExpandDateMacros(const std::string& text, int64_t now);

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
