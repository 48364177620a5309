// The proxy module's report runs: its report job, the proxy engine's part of the trunk's run and
// the unattended run of a scheduled event.
#pragma once

#include <cstddef>
#include <cstdint>

#include "relay_module.h"
#include "summary_run.h"

namespace proxy {

// Modes of a report run.
namespace JobMode {
constexpr uint16_t kDoubleClick = 1;
constexpr uint16_t kScheduled = 2;
constexpr uint16_t kRealtime = 3;
constexpr uint16_t kGenerate = 4;  // the host's generate command
}  // namespace JobMode

// One proxy report run's parameters; a job that carries an event is unattended.
struct ReportJob {
  EventFileRecord* Event;  // scheduled run's event, or null
  ProxyProfile* Profile;   // the run's private copy of the profile
  void* Buffer;            // the module's report buffer (scheduled runs)
  uint16_t Mode;           // JobMode
  SummaryRun* Run = nullptr;  // the request's run state; null: the run makes its own
};

// The running report's job (null between runs).
ReportJob* CurrentJob();
void SetCurrentJob(ReportJob* job);
// How a job's errors, progress and settings are routed.
RunRouting JobRouting(const void* job);


// The proxy engine's part of a report run.
extern const ReportEngine kRelayReportEngine;

// The Create Report dialog's numbers in the proxy pack.
extern const CreateReportForm kRelayCreateReport;

// Operation 1: the Create Report dialog on a copy of the profile (mode 3, a real-time report, is
// refused with 3 unless the profile keeps a trend database with real-time analysis and reports).
int LogGenerateReport(HWND window, ProfileSummary* summary, int mode);

// The Create Report dialog memorize-only on a copy of `profile`: true with the new memorized
// report's name.
bool MemorizeForProfile(HWND owner, ProxyProfile* profile, char* name, size_t size);

// Operation 11: the unattended run of a due scheduled event.
int LogStartScheduleEvent(HWND window, ScheduledEvent* event);

}  // namespace proxy
