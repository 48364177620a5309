// One link analysis from the module's operations: the profile loaded into the record, then
// the analysis window crawls, saves the database and writes the report.
#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <memory>
#include <new>

#include "analysis_window.h"
#include "link_database.h"
#include "link_module.h"
#include "link_settings.h"
#include "link_summary.h"
#include "qvshell/schedlog.h"
#include "url_tools.h"

namespace graph {
namespace {

// An event names its memorized report by a full path; only a .LAR file of the module folder
// itself is one, so an edited event cannot make the run read any other file.
bool IsModuleReportFile(const char* path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path file = fs::weakly_canonical(fs::path(path), error);
  if (error) return false;
  const fs::path folder = fs::weakly_canonical(fs::path(LinkModuleFolder()), error);
  if (error || file.parent_path() != folder) return false;
  return strcasecmp(file.extension().c_str(), ".LAR") == 0;
}

}  // namespace

int QVLA_DoLinkAnalysis(HWND parent, LinkAnalysisDataStruct* record, const char* profilePath, int reportFlag) {
  if (record->dataFolder[0] == '\0') QVLA_GetLinkAnalysisDataStruct(record, profilePath, false);
  if (reportFlag != 0)
    record->flags |= kLinkWriteReport;
  else
    record->flags &= ~kLinkWriteReport;
  record->dialog = parent;
  return RunLinkAnalyzerWindow(parent, record);
}

int PSL_StartScheduledEvent(HWND parent, ScheduledEvent* event) {
  if (event == nullptr) return PslResult::kFailed;
  auto record = std::unique_ptr<LinkAnalysisDataStruct>(new (std::nothrow) LinkAnalysisDataStruct());
  if (!record) return PslResult::kFailed;
  const char* memorized = LinkEventField(event, LinkEventText::MemorizedReport);
  if (memorized[0] != '\0' && !IsModuleReportFile(memorized)) {
    const std::string line = std::string("The memorized report ") + memorized +
                             " is not a memorized report of the link module's folder; the event is not run.";
    (void)QVUI_CreateSchedulerLogFile(LinkModuleInstance());
    (void)QVUI_WriteSchedulerLogFile(nullptr, "Rida Vidozizi", line.c_str());
    return PslResult::kFailed;
  }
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
