// The report session's summary analysis: the hooks a type-6 session drives it through.
#include "hitcore/report_analysis.h"

#include <cstdio>
#include <string>

#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/profile.h"
#include "qvwin.h"
#include "report_session.h"
#include "report_templates.h"

namespace {

constexpr WORD kReferrerLog = 7;
constexpr WORD kAgentLog = 8;

void CopyPathInto(char (&out)[MAX_PATH], const std::string& path) { snprintf(out, sizeof out, "%s", path.c_str()); }

// The report writer's working files: a free image page name under the program folder's
// Base/Images/ and the working template, built under the module folder's Template/ from the
// stored template of the analysed log kind with the session's selected sections.
BOOL PrepareSessionWorkingFiles(AnalysisContext* context, void* user) {
  auto* session = static_cast<ReportSession*>(user);
  CopyPathInto(context->imagePagePath, FreeTempHtmlName(qvp::JoinPath(session->SetRootFolder, "Base/Images/")));
  const std::string working = FreeTempHtmlName(qvp::JoinPath(session->SetParentFolder, "Template/"));
  if (working.empty()) return 0;
  CopyPathInto(context->workingTemplatePath, working);
  const char* stored = context->analysisLogKind == kReferrerLog ? "referlog.var"
                       : context->analysisLogKind == kAgentLog  ? "agentlog.var"
                                                                : "template.var";
  const auto* sections =
      session->TemplateSections ? static_cast<const TemplateSectionInfo*>(GlobalLock(session->TemplateSections)) : nullptr;
  const BOOL built = hitcore::BuildWorkingTemplate(working.c_str(), session->SetParentFolder, sections,
                                                   session->TemplateSectionCount, stored);
  if (sections) GlobalUnlock(session->TemplateSections);
  return built;
}

int SetupHook(WORD, ReportSession* session, int withTables) { return SetupSessionAnalysis(session, withTables); }
void FreeHook(ReportSession* session) { FreeSessionAnalysis(session); }

// The title has no field in the context until the report writer's fields are laid out.
const ReportAnalysisHooks kHooks{SetupHook, nullptr, AnalyzeReportRecord, FreeHook};
[[maybe_unused]] const bool kInstalled = (InstallReportAnalysis(), true);

}  // namespace

std::string FreeTempHtmlName(const std::string& folder) {
  char name[32];
  for (unsigned n = 0; n <= 0xFFFF; ++n) {
    snprintf(name, sizeof name, "TEMP%u.HTM", n);
    const std::string path = qvp::JoinPath(folder, name);
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return path;
  }
  return {};
}

BOOL SetupSessionAnalysis(ReportSession* session, BOOL withTables) {
  AnalysisSetupInputs in;
  in.programFolder = session->SetRootFolder;
  in.moduleFolder = session->SetParentFolder;
  in.setFolder = session->SetFolder;
  in.profileFileName = session->ProfileFileName;
  in.languageName = session->LanguageName;
  in.rangeStart = session->RangeStart;
  in.rangeEnd = static_cast<DWORD>(session->RangeEnd);
  in.prepareWorkingFiles = PrepareSessionWorkingFiles;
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
