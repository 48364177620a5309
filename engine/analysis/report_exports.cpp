// The report driver's exports: CVX_DoSummary writes the report of a summary report session
// once its analysis is finished; CVX_DoRealtime writes one from the stored days of a trend
// database.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine_description.h"
#include "engine_settings.h"
#include "hitcore/hit_analysis.h"
#include "io_helpers.h"
#include "memory_failure.h"
#include "odbc_api.h"
#include "hitcore/report_analysis.h"
#include "hitcore/profile.h"
#include "hitcore/realtime.h"
#include "hitcore/report.h"
#include "hitcore/session.h"
#include "hitcore/settings.h"
#include "qvwin.h"
#include "realtime_steps.h"
#include "report_charts.h"
#include "report_run.h"
#include "report_labels.h"
#include "report_session.h"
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

// Puts the vocabulary of the report's language on the context and hands back the one it
// replaces; null (the one in use staying) when the load fails.
std::unique_ptr<ReportVocabulary> SwapVocabulary(ReportSession* session, AnalysisContext* context) {
  std::unique_ptr<ReportVocabulary> loaded = LoadReportVocabulary(session->SetParentFolder, session->LanguageName);
  if (!loaded) return nullptr;
  std::unique_ptr<ReportVocabulary> old(context->vocabulary);
  // The suffix labels point into the vocabulary: they follow it to the new one.
  for (WORD i = 0; old && context->suffixLabels && i < context->suffixCount; ++i) {
    for (size_t k = 0; k < old->suffixLabels.size(); ++k) {
      if (context->suffixLabels[i] == old->suffixLabels[k].c_str()) {
        context->suffixLabels[i] = loaded->suffixLabels[k].c_str();
        break;
      }
    }
  }
  context->vocabulary = loaded.release();
  return old;
}

// The vocabulary of the report's language; the one in use stays when the load fails.
void ReloadVocabulary(ReportSession* session, AnalysisContext* context) { SwapVocabulary(session, context); }

// The context locked while the summary is written, and let go however the writing ends.
class LockedContext {
 public:
  LockedContext(ReportSession* session, HGLOBAL handle)
      : session_(session), handle_(handle), context_(static_cast<AnalysisContext*>(GlobalLock(handle))) {
    if (context_) session_->Analysis = context_;
  }
  ~LockedContext() {
    if (!context_) return;
    session_->Analysis = nullptr;
    GlobalUnlock(handle_);
  }
  LockedContext(const LockedContext&) = delete;
  LockedContext& operator=(const LockedContext&) = delete;
  AnalysisContext* get() const { return context_; }

 private:
  ReportSession* session_;
  HGLOBAL handle_;
  AnalysisContext* context_;
};

// CVX_DoSummary on the locked session: the context's handle when the report was written.
HGLOBAL SummaryOfSession(ReportSession* session, SummaryPeekMessageProc continueProc, UpdateStatusProc status) {
  ReadSortOrder(session);
  HGLOBAL handle = FinishSessionAnalysis(session);
  if (!handle) return nullptr;
  int written = 0;
  {
    LockedContext context(session, handle);
    if (!context.get()) {
      SetSummaryError(kTextOutOfMemory);
      return nullptr;
    }
    ContinueCallbackScope callback(continueProc);
    ReloadVocabulary(session, context.get());
    SessionReportJob source(session);
    source.job.chartWriter = WriteReportChart;
    written = hitcore::ThisEngine().operations.WriteReportFile(source.job, context.get(), status);
  }
  // A report that was not written is a failure the caller must see; the context still belongs
  // to the session.
  return written ? handle : nullptr;
}

// The report session of a real-time report: built and released within CVX_DoRealtime.
struct RealtimeSessionDeleter {
  void operator()(ReportSession* session) const {
    FreeSessionAnalysis(session);
    std::free(session);
  }
};

}  // namespace

extern "C" {

QV_EXPORT HGLOBAL CVX_DoSummary(HGLOBAL sessionHandle, SummaryPeekMessageProc continueProc, UpdateStatusProc status) {
  auto* session = sessionHandle ? static_cast<ReportSession*>(GlobalLock(sessionHandle)) : nullptr;
  if (!session) {
    SetSummaryError(kTextOutOfMemory);
    return nullptr;
  }
  qvp::ThreadEnv use(EnvOf(session));
  HGLOBAL handle = nullptr;
  try {
    handle = SummaryOfSession(session, continueProc, status);
  } catch (const std::bad_alloc&) {
    // The analysis or the writing ran out of memory: no report replaced the old one.
    NoteMemoryFailure();
    SetSummaryError(kTextNotEnoughMemory);
  }
  GlobalUnlock(sessionHandle);
  return handle;
}

// An update-only call answers its preparation code: a day not stored reads the same either way.
static_assert(kPrepareNotStored == REALTIME_REPORT_NOT_STORED);

// CVX_DoRealtime's work.
static WORD RealtimeReport(CorvexEntry* profile, LPSTR reportPath, LPCSTR styleName,
                           SummaryPeekMessageProc continueProc, UpdateStatusProc status, WORD outputKind,
                           DWORD rangeStart, DWORD rangeEnd, CreatingOutputProc beforeOutput, LPCSTR languageName,
                           HGLOBAL templateSections, WORD templateSectionCount, int updateOnly) {
  if (!profile) return REALTIME_REPORT_FAILED;
  std::unique_ptr<ReportSession, RealtimeSessionDeleter> owned(
      static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession))));
  if (!owned) return REALTIME_REPORT_FAILED;
  ReportSession* session = owned.get();
  session->Profile = profile;
  session->TemplateSections = templateSections;
  session->TemplateSectionCount = templateSectionCount;
  ReportRuntime().templateSections = templateSections;
  ReportRuntime().templateSectionCount = templateSectionCount;
  ContinueCallbackScope callback(continueProc);
  Realtime().abort = false;
  session->ModeFlag = profile->ReportOrder;

  char profilePath[MAX_PATH];
  GenerateCorvexFilePath(profilePath, profile);
  char emptyPath[1] = "";
  if (!reportPath) reportPath = emptyPath;
  // Expanding the date macros never lengthens the path, so the caller's buffer holds the result
  // whatever its length.
  if (!NormalizeReportPath(reportPath, "", std::strlen(reportPath) + 1)) return REALTIME_REPORT_FAILED;
  if (profile->SpindrelFlag == 0) return REALTIME_REPORT_DONE;

  const uint64_t cancels = OdbcCancelsSeen();
  const WORD prepared = PrepareRealtimeReport({profile, profilePath, rangeStart, rangeEnd, reportPath, styleName,
                                              session, profile->LogFilePath, status, updateOnly != 0});
  // A data source statement a stop cancelled ends the run as stopped, whatever failed after it.
  if (OdbcCancelsSeen() != cancels) {
    ClearTrendRefusal();
    return REALTIME_REPORT_CANCELLED;
  }
  // A day that could not be stored fails the update-only call too, with its message.
  if (prepared == kPrepareNotStored) {
    ShowTrendRefusal();
    return REALTIME_REPORT_NOT_STORED;
  }
  if (updateOnly) return prepared;
  if (prepared == kPrepareStopped) return REALTIME_REPORT_CANCELLED;
  // A refused database has a message of its own: never the one of a range without data.
  if (prepared == kPrepareNoDatabase || prepared == kPrepareDayUnreadable) {
    const TrendRefusal refusal = LastTrendRefusal();
    if (refusal != TrendRefusal::None) {
      ShowTrendRefusal();
      return refusal == TrendRefusal::InUse ? REALTIME_REPORT_IN_USE : REALTIME_REPORT_DAMAGED;
    }
  }
  if (prepared != kPrepareReady || !session->Analysis) return REALTIME_REPORT_FAILED;

  AnalysisContext* context = session->Analysis;
  FlushHeldCounts(context);
  hitcore::ThisEngine().operations.FinishReportTables(context, 1);
  if (outputKind == 3) std::snprintf(context->sessionTemplatePath, sizeof context->sessionTemplatePath, "%s", reportPath);
  if (beforeOutput) beforeOutput();
  if (languageName && languageName[0]) {
    if (context->workingTemplatePath[0]) DeleteFileA(context->workingTemplatePath);
    context->workingTemplatePath[0] = 0;
    std::snprintf(session->LanguageName, sizeof session->LanguageName, "%s", languageName);
    if (!PrepareSessionWorkingFiles(context, session)) {
      SetSummaryError(kTextFailedToCreate, context->workingTemplatePath);
      return REALTIME_REPORT_FAILED;
    }
  }
  // The stored rows carry the words of the language they were counted in; they follow the
  // report's language. When that fails part way the old words stay in use until the report is
  // written.
  std::unique_ptr<ReportVocabulary> old = SwapVocabulary(session, context);
  if (old && TranslateTableNames(context, *old)) old.reset();
  int written = 0;
  {
    SessionReportJob source(session);
    source.job.chartWriter = WriteReportChart;
    written = hitcore::ThisEngine().operations.WriteReportFile(source.job, context, status);
  }
  return written ? REALTIME_REPORT_DONE : REALTIME_REPORT_FAILED;
}

QV_EXPORT WORD CVX_DoRealtime(CorvexEntry* profile, LPSTR reportPath, LPCSTR styleName,
                              SummaryPeekMessageProc continueProc, UpdateStatusProc status, WORD outputKind,
                              DWORD rangeStart, DWORD rangeEnd, CreatingOutputProc beforeOutput, LPCSTR languageName,
                              HGLOBAL templateSections, WORD templateSectionCount, int updateOnly) {
  try {
    return RealtimeReport(profile, reportPath, styleName, continueProc, status, outputKind, rangeStart, rangeEnd,
                          beforeOutput, languageName, templateSections, templateSectionCount, updateOnly);
  } catch (const std::bad_alloc&) {
    // Stored days are replaced whole: the database stays as it was before the day at hand.
    NoteMemoryFailure();
    SetSummaryError(kTextNotEnoughMemory);
    return REALTIME_REPORT_FAILED;
  }
}

}  // extern "C"
