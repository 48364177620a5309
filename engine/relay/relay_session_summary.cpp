// The summary report of a proxy report session: the analysis finished, the report words
// loaded again and the report file written, with only the caller's peek-message callback in
// force meanwhile.
#include <memory>
#include <string>

#include "engine_settings.h"
#include "engine_state.h"
#include "memory_failure.h"
#include "qvwin.h"
#include "relay_analysis.h"
#include "relay_report.h"
#include "relay_session.h"
#include "relay_session_state.h"
#include "relay_summary_job.h"
#include "report_writer.h"

namespace relay {

void ReloadVocabulary(const ReportSession& session, AnalysisContext* context) {
  std::unique_ptr<ReportVocabulary> fresh = LoadReportVocabulary(hitcore::ModuleFolder(), session.core.LanguageName);
  if (!fresh) return;
  ReleaseReportVocabulary(context);
  context->vocabulary = fresh.release();
}

hitcore::ReportJob JobOf(const ReportSession& session, const std::string& moduleFolder,
                         const LockedSections& sections) {
  hitcore::ReportJob job;
  job.styleName = session.core.StyleName;
  job.moduleFolder = moduleFolder.c_str();
  job.programFolder = session.applicationFolder;
  job.languageName = session.core.LanguageName;
  job.sections = sections.get();
  job.sectionCount = sections.get() ? session.core.TemplateSectionCount : 0;
  return job;
}

int PrepareWorkingTemplate(ReportSession* session, AnalysisContext* context) {
  const std::string moduleFolder = hitcore::ModuleFolder();
  LockedSections sections(session->core.TemplateSections);
  return PrepareWorkingTemplate(JobOf(*session, moduleFolder, sections), context) ? 1 : 0;
}

int DoSummary(ReportSession* session, SummaryPeekMessageProc peek, UpdateStatusProc status) {
  AnalysisContext* context = session ? session->analysis : nullptr;
  if (!context) {
    hitcore::ContinueCallbackScope restored(peek);  // gone at once: the callbacks as after a report
    return 0;
  }
  if (!FinishAnalysis(context)) {
    // A report without its users' sites would look complete: the run fails, for want of memory.
    hitcore::NoteMemoryFailure();
    hitcore::ContinueCallbackScope restored(peek);
    return 0;
  }
  hitcore::ContinueCallbackScope callbacks(peek);
  ReloadVocabulary(*session, context);

  const std::string moduleFolder = hitcore::ModuleFolder();
  LockedSections sections(session->core.TemplateSections);
  const hitcore::ReportJob job = JobOf(*session, moduleFolder, sections);
  // A report that could not be written is a failure the caller must see (its text through
  // CVX_GetSummaryErrMsg).
  return WriteReportFile(job, context, status) ? 1 : 0;
}

}  // namespace relay
