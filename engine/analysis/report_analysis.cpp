// The report session's summary analysis: the hooks a type-6 session drives it through.
#include "hitcore/report_analysis.h"

#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/profile.h"
#include "qvwin.h"
#include "report_session.h"
#include "report_writer.h"

namespace {

int SetupHook(WORD, ReportSession* session, int withTables) { return SetupSessionAnalysis(session, withTables); }
void FreeHook(ReportSession* session) { FreeSessionAnalysis(session); }

const ReportAnalysisHooks kHooks{SetupHook, hitcore::SetSessionReportTitle, AnalyzeReportRecord, FreeHook};
[[maybe_unused]] const bool kInstalled = (InstallReportAnalysis(), true);

}  // namespace

BOOL SetupSessionAnalysis(ReportSession* session, BOOL withTables) {
  AnalysisSetupInputs in;
  in.programFolder = session->SetRootFolder;
  in.moduleFolder = session->SetParentFolder;
  in.setFolder = session->SetFolder;
  in.profileFileName = session->ProfileFileName;
  in.languageName = session->LanguageName;
  in.rangeStart = session->RangeStart;
  in.rangeEnd = static_cast<DWORD>(session->RangeEnd);
  in.sessionTemplatePath = session->OutputFolder;  // the report file of a summary report
  in.prepareWorkingFiles = hitcore::PrepareSessionWorkingFiles;
  in.user = session;
  return SetupAnalysis(in, withTables, &session->AnalysisHandle, &session->Analysis);
}

int AnalyzeReportRecord(ReportSession* session, HitRecord* record) {
  if (!session || !session->Analysis || !record) return 0;
  HitSessionView view;
  view.filters = session->Profile ? session->Profile->Filters : nullptr;
  view.overrideMultiHome = session->OverrideMultiHome;
  view.programFolder = session->SetRootFolder;
  return AnalyzeHit(session->Analysis, *record, view);
}

HGLOBAL FinishSessionAnalysis(ReportSession* session) {
  if (!session || !session->AnalysisHandle) return nullptr;
  return FinishAnalysis(session->AnalysisHandle, &session->Analysis);
}

BOOL FreeSessionAnalysis(ReportSession* session) {
  if (!session) return 1;
  return FreeAnalysisContext(&session->AnalysisHandle, &session->Analysis);
}

void InstallReportAnalysis() { SetReportAnalysisHooks(&kHooks); }
