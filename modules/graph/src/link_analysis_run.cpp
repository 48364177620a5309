// One link analysis from the module's operations: the profile loaded into the record, the
// crawl run until its workers run out of work, the database saved and the report written.
// The run goes without the analysis window: its counters and LEDs only show what the record
// already holds, and an unattended run has nobody to show them to.
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>

#include "crawl_engine.h"
#include "link_database.h"
#include "link_module.h"
#include "link_settings.h"
#include "link_summary.h"
#include "qvshell/schedlog.h"
#include "url_tools.h"

namespace graph {
namespace {

// The crawl is looked at once a second, as the analysis window's timer does.
constexpr int kTickMs = 1000;

void Log(LinkAnalysisDataStruct* record, const char* text) {
  if (record->unattended != 0) LinkAnalyzerError(record, text);
}

// Crawls, stops, saves and summarises. 1 when the report (or, without the report flag, the
// database) was written; 0 when the run failed, so a failure never counts as a finished run.
int RunLinkAnalyzer(LinkAnalysisDataStruct* record) {
  Log(record, "Starting link analysis");
  g_linkMemoryFailure = 0;
  const auto start = std::chrono::steady_clock::now();
  if (QVLA_AnalysisEngineStartUp(record->dialog, record) == 1) {
    for (;;) {
      DelayPumping(record, false, kTickMs);
      record->analysisSeconds = static_cast<int32_t>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
      if (record->StopRequested()) break;
      if (g_linkMemoryFailure.load() != 0) {
        LinkAnalyzerError(record, "Insufficient memory");
        break;
      }
      if (record->HasFlag(kLinkCrawlRunning) && CrawlIsIdle(record)) {
        record->flags |= kLinkFinishedByItself;
        break;
      }
    }
  }
  Log(record, "Stopping link analysis");
  StopAnalysisEngine(record);
  QVLA_AnalysisEngineCleanUp(record->dialog, record);
  int ok = 1;
  if (SaveDatabaseFiles(record) == 0) {
    LinkAnalyzerError(record, "Couldn't create the final database file.");
    record->flags &= ~kLinkWriteReport;
    ok = 0;
  }
  Log(record, "Generating report");
  const int reported = QVLA_GenerateLinkAnalysisSummary(record->dialog, record, nullptr, nullptr);
  if (record->HasFlag(kLinkWriteReport) && reported == 0) ok = 0;
  return ok;
}

}  // namespace

int QVLA_DoLinkAnalysis(HWND parent, LinkAnalysisDataStruct* record, const char* profilePath, int reportFlag) {
  if (record->dataFolder[0] == '\0') QVLA_GetLinkAnalysisDataStruct(record, profilePath, false);
  if (reportFlag != 0)
    record->flags |= kLinkWriteReport;
  else
    record->flags &= ~kLinkWriteReport;
  record->dialog = parent;
  return RunLinkAnalyzer(record);
}

int PSL_StartScheduledEvent(HWND parent, ScheduledEvent* event) {
  if (event == nullptr) return PslResult::kFailed;
  auto record = std::unique_ptr<LinkAnalysisDataStruct>(new (std::nothrow) LinkAnalysisDataStruct());
  if (!record) return PslResult::kFailed;
  const char* memorized = LinkEventField(event, LinkEventText::MemorizedReport);
  if (memorized[0] != '\0') {
    MemorizedLinkReport report;
    if (ReadMemorizedLinkReport(&report, memorized) != 0) ApplyMemorizedLinkReport(record.get(), report);
  }
  // Without a log the run still goes; its errors then have nowhere to go.
  (void)QVUI_CreateSchedulerLogFile(LinkModuleInstance());
  QVUI_GetScheduleLogFilename(nullptr, record->schedulerLogPath);
  std::snprintf(record->saveAsTarget, sizeof record->saveAsTarget, "%s", LinkEventField(event, LinkEventText::SaveAs));
  std::snprintf(record->saveAsUser, sizeof record->saveAsUser, "%s", LinkEventField(event, LinkEventText::Username));
  std::snprintf(record->saveAsPassword, sizeof record->saveAsPassword, "%s",
                LinkEventField(event, LinkEventText::Password));
  record->saveAsKind = GetSaveAsUrlType(record->saveAsTarget);
  record->flags |= kLinkScheduledRun;
  record->unattended = 1;
  const char* profile =
      event->Profile != nullptr ? event->Profile->ProfileFile : LinkEventField(event, LinkEventText::ProfilePath);
  return QVLA_DoLinkAnalysis(parent, record.get(), profile, 1) != 0 ? PslResult::kDone : PslResult::kFailed;
}

}  // namespace graph
