// The proxy module's Create Report dialog: the trunk's dialog on a proxy report job, its control
// and help numbers, operation 1 and the memorize-only run of the Schedule Report dialog's New.
#include <cstdio>

#include "create_report_dialog.h"
#include "relay_report.h"
#include "relay_schedule.h"

namespace proxy {

namespace {

// The proxy pack numbers the style list, the chart-type list and the element up-down apart from
// the web-log module's; its report help is context 5030.
constexpr int kStyleList = 1106, kChartTypeList = 1104, kElementsSpin = 1105;
constexpr unsigned kReportHelpContext = 5030;

}  // namespace

const CreateReportForm kRelayCreateReport = {kReportHelpContext, kStyleList, kChartTypeList, kElementsSpin};

int LogGenerateReport(HWND window, ProfileSummary* summary, int mode) {
  // The run's state from the request on: a stop that comes before the report is built counts.
  SummaryRun run;
  auto* profile = summary ? static_cast<ProxyProfile*>(summary->ModuleProfile) : nullptr;
  if (!profile) return PslResult::kFailed;
  // A real-time report reads the trend database the real-time analysis keeps.
  if (mode == JobMode::kRealtime && !(profile->Spindrel && profile->RealtimeAnalysis && profile->RealtimeReports))
    return PslResult::kFailed;
  ProxyProfile* copy = CopyProfileRecord(profile);
  if (!copy) return PslResult::kFailed;
  ReportJob job{nullptr, copy, nullptr, static_cast<uint16_t>(mode), &run};
  CreateReportRequest request{&job, 0, {}};
  (void)OpenCreateReportDialog(window, &request);
  FreeProfileRecord(copy);
  return PslResult::kDone;
}

bool MemorizeForProfile(HWND owner, ProxyProfile* profile, char* name, size_t size) {
  ProxyProfile* copy = profile ? CopyProfileRecord(profile) : nullptr;
  if (!copy) return false;
  ReportJob job{nullptr, copy, nullptr, JobMode::kGenerate};
  const bool made = MemorizeNewReport(owner, &job, name, size);
  FreeProfileRecord(copy);
  return made;
}

}  // namespace proxy
