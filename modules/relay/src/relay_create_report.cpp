// The proxy module's Create Report dialog: the trunk's dialog on a proxy report job, its control
// and help numbers, operation 1 and the memorize-only run of the Schedule Report dialog's New.
#include <cstdio>
#include <memory>

#include "create_report_dialog.h"
#include "relay_report.h"
#include "relay_schedule.h"

namespace proxy {

namespace {

// The proxy pack numbers the style list, the chart-type list and the element up-down apart from
// the web-log module's; its report help is context 5030.
constexpr int kStyleList = 1106, kChartTypeList = 1104, kElementsSpin = 1105;
constexpr unsigned kReportHelpContext = 5030;

// A report's own copy of the profile, freed with its filters when the report is done.
using ProfileCopy = std::unique_ptr<ProxyProfile, void (*)(ProxyProfile*)>;

bool KeepsRealtimeReports(const ProxyProfile& p) { return p.Spindrel && p.RealtimeAnalysis && p.RealtimeReports; }

}  // namespace

const CreateReportForm kRelayCreateReport = {kReportHelpContext, kStyleList, kChartTypeList, kElementsSpin};

int LogGenerateReport(HWND window, ProfileSummary* summary, int mode) {
  // The run's state from the request on: a stop that comes before the report is built counts.
  SummaryRun run;
  const auto* profile = summary ? static_cast<const ProxyProfile*>(summary->ModuleProfile) : nullptr;
  // A real-time report reads the trend database that real-time analysis keeps.
  const bool refused = !profile || (mode == JobMode::kRealtime && !KeepsRealtimeReports(*profile));
  ProfileCopy copy(refused ? nullptr : CopyProfileRecord(profile), &FreeProfileRecord);
  if (!copy) return PslResult::kFailed;
  ReportJob job{nullptr, copy.get(), nullptr, static_cast<uint16_t>(mode), &run};
  CreateReportRequest request{&job, 0, {}};
  (void)OpenCreateReportDialog(window, &request);
  return PslResult::kDone;
}

bool MemorizeForProfile(HWND owner, ProxyProfile* profile, char* name, size_t size) {
  ProfileCopy copy(profile ? CopyProfileRecord(profile) : nullptr, &FreeProfileRecord);
  if (!copy) return false;
  ReportJob job{nullptr, copy.get(), nullptr, JobMode::kGenerate};
  return MemorizeNewReport(owner, &job, name, size);
}

}  // namespace proxy
