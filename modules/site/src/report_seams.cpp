// The web-log module's report dialogs behind its seam: the View Log File dialog and the trunk's
// Create Report dialog.
#include "create_report_dialog.h"
#include "log_view.h"
#include "report_job.h"

namespace site {

namespace {

INT_PTR RunReportDialogSeam(HWND window, int dialogId, ReportJob* job, CreateReportRequest* request) {
  if (dialogId == kViewLogDialog) return job && job->Profile ? OpenViewLogDialog(window, job) : 0;
  if (dialogId != kCreateReportDialog) return 0;
  CreateReportRequest own{job, 0, {}};
  if (!request) request = &own;
  auto* requested = static_cast<ReportJob*>(request->Job);
  if (!requested || !requested->Profile) return 0;
  INT_PTR result = OpenCreateReportDialog(window, request);
  return result > 0 ? result : 0;
}

}  // namespace

void InstallReportSeams() {
  Seams().runReportDialog = &RunReportDialogSeam;
  InstallMemorizedReportSeam();
}

}  // namespace site
