// A proxy report of stored days: the shared report pass brings the range's days up to date and
// merges them into the proxy report analysis, which is then written like a summary report.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "engine_settings.h"
#include "engine_state.h"
#include "hitcore/realtime.h"
#include "io_helpers.h"
#include "memory_failure.h"
#include "proxy_profile.h"
#include "qvwin.h"
#include "realtime_steps.h"
#include "relay_analysis.h"
#include "relay_realtime.h"
#include "relay_report.h"
#include "relay_session.h"
#include "relay_session_state.h"
#include "relay_summary_job.h"
#include "relay_trend.h"
#include "relay_update.h"
#include "report_writer.h"
#include "row_names.h"
#include "shared_variables.h"
#include "trend_store.h"

namespace relay {

namespace {

// Builds a report from stored days, or only brings those days up to date when updateOnly is set.
// Report creates a local session, wraps it in a ProxyReport and passes it with kProxyReportOps to
// PrepareTrendReport, whose callbacks set up the report analysis, load a day into a second
// analysis and merge it into the first. Once the pass answers ready, Report finishes the tables,
// switches template and row names to the wanted language and writes the file. DoRealtime wraps all
// this and turns a failed allocation into a failed report.
template <size_t N>
void CopyReportText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// The report in the session's analysis, and the day analysis each stored day is loaded into.
struct ProxyReport {
  // The session belongs to Report's unique_ptr and reportPath points into Report's local buffer;
  // day is made by SetUp and released by DropDay.
  ReportSession* session = nullptr;
  const char* reportPath = "";
  AnalysisContext* day = nullptr;
};

// The pass carries the state as an untyped pointer, so pass.report must be the address of a
// ProxyReport.
ProxyReport& Of(void* state) { return *static_cast<ProxyReport*>(state); }

// Creates the report analysis first and then derives the day analysis from it. If the second step
// fails, the first analysis stays in the session, where DropReport or SessionDeleter can free it.
bool SetUp(void* state, DWORD start, DWORD end) {
  ProxyReport& p = Of(state);
  ReportSession* session = p.session;
  ::ReportSession& core = session->core;
  core.RangeStart = start;
  core.RangeEnd = static_cast<LONG>(end);
  core.ReportType = kReportSummary;
  const std::string moduleFolder = hitcore::ModuleFolder();
  const std::string profilePath = hitcore::SetFolderFile(core.ProfileFileName);
  SetupInputs inputs;
  inputs.programFolder = session->applicationFolder;
  inputs.moduleFolder = moduleFolder.c_str();
  inputs.languageName = core.LanguageName;
  inputs.profilePath = profilePath.c_str();
  inputs.rangeStart = start;
  inputs.rangeEnd = end;
  inputs.layout = RealtimeMonthlyLayout();
  inputs.reportFilePath = p.reportPath;
  // The session comes back through the user argument, so inputs.user must be set to this same
  // session before SetupAnalysis runs.
  inputs.prepareReportFolders = [](AnalysisContext* context, void* user) {
    (void)PrepareWorkingTemplate(static_cast<ReportSession*>(user), context);
  };
  inputs.user = session;
  if (!SetupAnalysis(inputs, 1, &session->analysis)) return false;
  ChooseReportInterval(session->analysis, start, end);
  return CopyAnalysisSetup(inputs, session->analysis, 1, &p.day) != 0;
}

DWORD ReportStart(void* state) { return Of(state).session->analysis->reportStart; }

// Days without stored records never get here: the pass skips them.
WORD LoadDay(void* state, RealtimeDatabase* db, const MasterTableEntry& entry) {
  // A successful read frees the tables of the day loaded before, so one day analysis serves the
  // whole range.
  const WORD read = ReadPeriodFile(&entry, db, Of(state).day);
  if (read == kPeriodLoaded) return kPrepareReady;
  return read == kPeriodReadStopped ? WORD{kPrepareStopped} : WORD{kPrepareDayUnreadable};
}

bool MergeDay(void* state, DWORD dayIndex, int percentFrom, int percentTo, bool firstDay, bool lastDay,
              DWORD startHour, DWORD dayStart) {
  ProxyReport& p = Of(state);
  // The source is whichever day LoadDay read last, so each merge has to follow its own load.
  return MergeAnalysis(p.session->analysis, p.day, dayIndex, percentFrom, percentTo, firstDay, lastDay, startHour,
                       dayStart);
}

void FlagTables(void* state) { SetReportTableFlags(Of(state).session->analysis); }
// SessionDeleter later calls the same function on this field, so the field must not be left
// pointing at freed memory.
void DropReport(void* state) { (void)FreeAnalysisContext(&Of(state).session->analysis); }

// The day shares the report's working template: it is the report's to delete.
void DropDay(void* state) {
  ProxyReport& p = Of(state);
  if (!p.day) return;
  // The loaded items are released while the context that holds their pointers still exists.
  FreePeriodTableItems(&p.day->templateTable);
  DestroyAnalysisContext(p.day, FALSE);
  // Cleared so that a second call returns at the null test.
  p.day = nullptr;
}

// Matched to the TrendReportOps members by position.
const TrendReportOps kProxyReportOps = {SetUp, ReportStart, LoadDay, MergeDay, FlagTables, DropReport, DropDay};

// The local session of one report, freed with whatever analysis it still holds.
struct SessionDeleter {
  // The analysis pointer lives in the session, so it is freed first. It is still null when Report
  // leaves before SetUp has run, for instance on a path that cannot be normalized.
  void operator()(ReportSession* session) const {
    (void)FreeAnalysisContext(&session->analysis);
    std::free(session);
  }
};

WORD Report(ProxyProfile* profile, char* reportPath, const char* styleName, SummaryPeekMessageProc peek,
            UpdateStatusProc status, WORD outputKind, DWORD rangeStart, DWORD rangeEnd,
            CreatingOutputProc beforeOutput, const char* languageName, HGLOBAL templateSections,
            WORD templateSectionCount, int updateOnly) {
  if (!profile) return REALTIME_REPORT_FAILED;
  std::unique_ptr<ReportSession, SessionDeleter> owned(static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession))));
  if (!owned) return REALTIME_REPORT_FAILED;
  ReportSession* session = owned.get();
  ::ReportSession& core = session->core;
  core.TemplateSections = templateSections;
  core.TemplateSectionCount = templateSectionCount;
  // Lasts until Report returns, so the peek callback covers both the preparation and the writing.
  hitcore::ContinueCallbackScope callbacks(peek);
  // The flag is shared between runs; one left set by an earlier stop would otherwise carry over
  // into this report.
  Realtime().abort = false;
  session->profile = profile;
  CopyReportText(session->applicationFolder, hitcore::AppFolder().c_str());
  CopyReportText(core.SetFolder, hitcore::DataFolder().c_str());
  CopyReportText(core.LanguageName, "ENGLISH");
  CopyReportText(core.StyleName, styleName);
  const std::string profileFile = ProxyTrendTarget(profile).profileFileName;
  CopyReportText(core.ProfileFileName, profileFile.c_str());

  // The expanded path may be longer than the caller's text: it is kept here.
  char path[4096];
  CopyReportText(path, reportPath);
  // Comes before the Spindrel test, so a bad path fails even for a profile that keeps no database.
  if (!NormalizeReportPath(path, core.SetFolder, sizeof path)) return REALTIME_REPORT_FAILED;
  // With no stored days to report, the call answers done and writes no file.
  if (!profile->Spindrel) return REALTIME_REPORT_DONE;

  ProxyReport state;
  state.session = session;
  state.reportPath = path;
  // The pass keeps only addresses of target and state, so both must live until PrepareTrendReport
  // returns.
  const TrendUpdateTarget target = ProxyTrendTarget(profile);
  TrendReportPass pass;
  pass.target = &target;
  pass.ops = &kProxyReportOps;
  pass.report = &state;
  pass.start = rangeStart;
  pass.end = rangeEnd;
  pass.logPath = RealtimeLogPath(profile->LogFilePath);
  pass.status = status;
  pass.updateOnly = updateOnly != 0;
  const WORD prepared = PrepareTrendReport(pass);
  // A refused or unwritable database says why, whatever the call answers.
  if (prepared != kPrepareReady && LastTrendRefusal() != TrendRefusal::None) ShowTrendRefusal();
  // An update-only call gets the raw kPrepare code, while the exits below translate it into
  // REALTIME_REPORT values; callers must not mix the two sets.
  if (updateOnly) return prepared;
  if (prepared == kPrepareStopped) return REALTIME_REPORT_CANCELLED;
  if (prepared != kPrepareReady || !session->analysis) return REALTIME_REPORT_FAILED;

  AnalysisContext* context = session->analysis;
  // Runs once, after the last day has been merged, on the tables of the whole range.
  FinishReportTables(context, 0);
  if (outputKind == 3) CopyReportText(context->sessionTemplatePath, path);
  if (beforeOutput) beforeOutput();
  if (languageName && languageName[0]) {
    // SetUp prepared the working template with the session still set to ENGLISH. That file is
    // deleted and its path emptied first, so the old name is not used again if the next
    // preparation fails.
    if (context->workingTemplatePath[0]) DeleteFileA(context->workingTemplatePath);
    context->workingTemplatePath[0] = 0;
    // Must precede PrepareWorkingTemplate, which is given the session, and the vocabulary load
    // below, which reads this name.
    CopyReportText(core.LanguageName, languageName);
    (void)PrepareWorkingTemplate(session, context);
  }
  // The stored rows carry the words of the language they were counted in; they follow the
  // report's (rows a failed translation did not reach keep their old names).
  std::unique_ptr<ReportVocabulary> fresh = LoadReportVocabulary(hitcore::ModuleFolder(), core.LanguageName);
  // If no vocabulary can be loaded, the context keeps its old one and the row names stay as
  // stored.
  if (fresh) {
    // Takes over the context's previous words, keeps them alive as the source of the translation
    // and deletes them at the end of this block.
    const std::unique_ptr<ReportVocabulary> old(context->vocabulary);
    // Set before the translation, because TranslateTableNames takes the new words from the
    // context.
    context->vocabulary = fresh.release();
    if (old) (void)TranslateTableNames(context, *old);
  }
  const std::string moduleFolder = hitcore::ModuleFolder();
  // Named locals keep the module folder text and the sections alive until WriteReportFile has
  // returned.
  LockedSections sections(core.TemplateSections);
  // A report that could not be written is not reported as written (its text through
  // CVX_GetSummaryErrMsg).
  return WriteReportFile(JobOf(*session, moduleFolder, sections), context, status) ? WORD{REALTIME_REPORT_DONE}
                                                                                   : WORD{REALTIME_REPORT_FAILED};
}

}  // namespace

// Replaces words of the old language in the stored rows by those of the context's current
// vocabulary. Returns 1 when done or when there is no new vocabulary, and 0 when the tables could
// not be translated.
BOOL TranslateTableNames(AnalysisContext* context, const ReportVocabulary& oldWords) {
  const ReportVocabulary* newWords = context->vocabulary;
  if (!newWords) return 1;
  const auto& oldStatus = oldWords.engineWords;
  const auto& newStatus = newWords->engineWords;
  auto table = [context](int n) { return ContextTable(context, n); };
  auto count = [](const auto& list) { return static_cast<int>(list.size()); };
  // Each line pairs a table with its old list, its new list and the old list's length. The new
  // list goes in without a length of its own, so it must have at least as many words.
  if (!hitcore::TranslateTables({
          {table(TopVisitors), oldWords.legends.data(), newWords->legends.data(), count(oldWords.legends)},
          {table(TopWeekdays), oldWords.shortWeekdays.data(), newWords->shortWeekdays.data(), 7},
          {table(TopServerErrors), oldWords.returnCodes.data(), newWords->returnCodes.data(),
           count(oldWords.returnCodes)},
          {table(TopClientErrors), oldWords.returnCodes.data(), newWords->returnCodes.data(),
           count(oldWords.returnCodes)},
          {table(TopSuffixes), oldWords.suffixLabels.data(), newWords->suffixLabels.data(),
           count(oldWords.suffixLabels)},
          {table(SummaryProxyStatus), oldStatus.summaryStatus.data(), newStatus.summaryStatus.data(),
           count(oldStatus.summaryStatus)},
          {table(DetailedProxyStatus), oldStatus.detailedStatus.data(), newStatus.detailedStatus.data(),
           count(oldStatus.detailedStatus)},
      })) {
    // Leaves before the generated-on text and the month names are touched.
    return 0;
  }
  hitcore::SetGeneratedOnText(*context, newWords);
  // These two labels carry a month name outside the row tables. The new words come first here, the
  // reverse of the table lists above.
  hitcore::ReplaceMonthName(context->templateTable.busiestDayByHits.label, *newWords, oldWords);
  hitcore::ReplaceMonthName(context->templateTable.quietestDayByHits.label, *newWords, oldWords);
  return 1;
}

WORD DoRealtime(ProxyProfile* profile, char* reportPath, const char* styleName, SummaryPeekMessageProc peek,
                UpdateStatusProc status, WORD outputKind, DWORD rangeStart, DWORD rangeEnd,
                CreatingOutputProc beforeOutput, const char* languageName, HGLOBAL templateSections,
                WORD templateSectionCount, int updateOnly) {
  // Keeps a failed allocation from passing out through the C export that calls this; unwinding
  // Report has already freed its session by the time the handler runs.
  try {
    return Report(profile, reportPath, styleName, peek, status, outputKind, rangeStart, rangeEnd, beforeOutput,
                  languageName, templateSections, templateSectionCount, updateOnly);
  } catch (const std::bad_alloc&) {
    // Stored days are replaced whole: the database stays as it was before the day at hand.
    hitcore::NoteMemoryFailure();
    // Leaves a text for the caller to fetch, as the return value alone does not tell this failure
    // from others.
    hitcore::SetSummaryError(hitcore::kTextNotEnoughMemory);
    return REALTIME_REPORT_FAILED;
  }
}

}  // namespace relay
