// Where a record goes once the host-name ring lets it out: its client host classified, the
// profile's filters, then the analysis or the detail report of the session's type.
#include "engine_description.h"
#include "filter_eval.h"
#include "hitcore/profile.h"
#include "progress_plumbing.h"
#include "report_run.h"
#include "report_session.h"

namespace {

const ReportAnalysisHooks* g_analysis = nullptr;
const DetailReportHooks* g_detail = nullptr;

}  // namespace

void SetReportAnalysisHooks(const ReportAnalysisHooks* hooks) { g_analysis = hooks; }
const ReportAnalysisHooks* GetReportAnalysisHooks() {
  return g_analysis ? g_analysis : hitcore::ThisEngine().seams.reportAnalysis;
}
void SetDetailReportHooks(const DetailReportHooks* hooks) { g_detail = hooks; }
const DetailReportHooks* GetDetailReportHooks() { return g_detail ? g_detail : hitcore::ThisEngine().seams.detailReport; }

int DeliverRecord(ReportSession* session, HitRecord* record) {
  session->HandedOverBytes += record->recordLength;
  // The host as the ring leaves it: a resolved name, the log's own name, or an address.
  ReportRun& run = RunOf(session);
  if (!LentRecordClassified(run, record)) run.hostClasses.Classify(record);
  const FilterStruct* filters = session->Profile ? session->Profile->Filters : nullptr;
  if (filters && !PassesFilters(filters, record)) return 1;
  if (session->ReportType == kReportSummary) {
    const ReportAnalysisHooks* analysis = GetReportAnalysisHooks();
    if (analysis && analysis->analyzeRecord && analysis->analyzeRecord(session, record)) return 1;
    // A cancel answered while the analysis polled the client is the user's, not a failure.
    session->HandOverError = CancelSeen() ? kSessionOk : kSessionOutOfMemory;
    return 0;
  }
  if (!HasDetailGroups(session->ReportType)) return 1;
  const DetailReportHooks* detail = GetDetailReportHooks();
  if (detail && detail->writeRecord && detail->writeRecord(session, record)) return 1;
  session->HandOverError = kSessionCannotOpen;
  return 0;
}
