// The report writer seen from a web-log report session: the job it takes from the session and
// the working files and title it gives the session's analysis.
#include <cstdio>

#include "engine_state.h"
#include "odbc_tabulon.h"
#include "hitcore/session.h"
#include "progress_plumbing.h"
#include "qvwin.h"
#include "report_labels.h"
#include "report_writer.h"

namespace hitcore {

namespace {

// Only the percentage carries information; the other callback arguments are zero or null.
void ReportProgress(int percent) { DispatchIdleCallback(0, nullptr, nullptr, 0, percent, 0); }

}  // namespace

// The folders in the job are pointers, not copies, and the template sections stay locked until the
// destructor runs. The session must therefore outlive this object.
SessionReportJob::SessionReportJob(ReportSession* session) : sectionsHandle_(session->TemplateSections) {
  job.styleName = session->StyleName;
  job.moduleFolder = session->SetParentFolder;
  job.programFolder = session->SetRootFolder;
  job.languageName = session->LanguageName;
  job.profile = session->Profile;
  job.progress = ReportProgress;
  job.services = SessionLookupServices();
  if (sectionsHandle_) {
    job.sections = static_cast<const TemplateSectionInfo*>(GlobalLock(sectionsHandle_));
    // A failed lock leaves a count of zero, so a null section list never comes with a nonzero
    // count.
    job.sectionCount = job.sections ? session->TemplateSectionCount : 0;
  }
}

SessionReportJob::~SessionReportJob() {
  // The section pointer doubles as the record that the lock succeeded, so code using the job must
  // not change it.
  if (job.sections) GlobalUnlock(sectionsHandle_);
}

// `session` must point to a ReportSession. The local job keeps the sections locked until the
// working template has been built.
BOOL PrepareSessionWorkingFiles(AnalysisContext* context, void* session) {
  SessionReportJob source(static_cast<ReportSession*>(session));
  return PrepareWorkingTemplate(context, source.job.programFolder, source.job.moduleFolder, source.job.sections,
                                source.job.sectionCount);
}

// Does nothing while the session has no analysis attached. A null title becomes an empty one, and
// a title too long for the field is cut.
void SetSessionReportTitle(ReportSession* session, const char* title) {
  if (session->Analysis) std::snprintf(session->Analysis->reportTitle, sizeof session->Analysis->reportTitle, "%s",
                                       title ? title : "");
}

}  // namespace hitcore
