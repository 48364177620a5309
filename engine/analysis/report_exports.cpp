// The report driver's exports: CVX_DoSummary writes the report of a summary report session
// once its analysis is finished.
#include <memory>

#include "engine_settings.h"
#include "hitcore/report_analysis.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "qvwin.h"
#include "report_charts.h"
#include "report_writer.h"

namespace {

using namespace hitcore;

// The report style's "Sort By" (2 sorts by users), for the sorting that finishes the analysis.
void ReadSortOrder(ReportSession* session) {
  const std::string styleFile = AppFolder() + "Style.ini";
  const LONG order = static_cast<LONG>(GetPrivateProfileIntA(session->StyleName, "Sort By", 0, styleFile.c_str()));
  AnalysisContext* context = session->Analysis;
  const bool lockedHere = !context && session->AnalysisHandle;
  if (lockedHere) context = static_cast<AnalysisContext*>(GlobalLock(session->AnalysisHandle));
  if (context) context->sortOrder = order;
  if (lockedHere && context) GlobalUnlock(session->AnalysisHandle);
}

// The vocabulary of the report's language; the one in use stays when the load fails.
void ReloadVocabulary(ReportSession* session, AnalysisContext* context) {
  std::unique_ptr<ReportVocabulary> loaded = LoadReportVocabulary(session->SetParentFolder, session->LanguageName);
  if (!loaded) return;
  const ReportVocabulary* old = context->vocabulary;
  // The suffix labels point into the vocabulary: they follow it to the new one.
  for (WORD i = 0; old && context->suffixLabels && i < context->suffixCount; ++i) {
    for (size_t k = 0; k < old->suffixLabels.size(); ++k) {
      if (context->suffixLabels[i] == old->suffixLabels[k].c_str()) {
        context->suffixLabels[i] = loaded->suffixLabels[k].c_str();
        break;
      }
    }
  }
  delete old;
  context->vocabulary = loaded.release();
}

}  // namespace

extern "C" {

QV_EXPORT HGLOBAL CVX_DoSummary(HGLOBAL sessionHandle, SummaryPeekMessageProc continueProc, UpdateStatusProc status) {
  auto* session = sessionHandle ? static_cast<ReportSession*>(GlobalLock(sessionHandle)) : nullptr;
  if (!session) {
    SetSummaryError(kTextOutOfMemory);
    return nullptr;
  }
  ReadSortOrder(session);
  HGLOBAL handle = FinishSessionAnalysis(session);
  if (!handle) {
    GlobalUnlock(sessionHandle);
    return nullptr;
  }
  auto* context = static_cast<AnalysisContext*>(GlobalLock(handle));
  if (!context) {
    SetSummaryError(kTextOutOfMemory);
    GlobalUnlock(sessionHandle);
    return nullptr;
  }
  int written = 0;
  {
    ContinueCallbackScope callback(continueProc);
    session->Analysis = context;
    ReloadVocabulary(session, context);
    ResetLookupCounters();
    SessionReportJob source(session);
    ReportChartScope charts(source.job);
    written = WriteReportFile(source.job, context, status);
    session->Analysis = nullptr;
    GlobalUnlock(handle);
  }
  GlobalUnlock(sessionHandle);
  // A report that was not written is a failure the caller must see; the context still belongs
  // to the session.
  return written ? handle : nullptr;
}

}  // extern "C"
