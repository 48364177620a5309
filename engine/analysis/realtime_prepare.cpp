// The web-log engine's side of a report of stored days: the session's new analysis is the report,
// a copy of its set-up takes each stored day in turn.
#include <cstdio>
#include <cstring>

#include "analysis_engine.h"
#include "engine_description.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/realtime.h"
#include "hitcore/report_analysis.h"
#include "realtime_steps.h"
#include "report_writer.h"

namespace {

constexpr DWORD kHour = 3600;
constexpr WORD kDayScale = 19;

// The tables are freed before the assignment below, which overwrites the pointers to them. It runs
// before each load and after each successful merge, so it must also cope with a day that is
// already cleared.
void ResetDayAnalysis(AnalysisContext* day) {
  FreeSessionNameTables(&day->templateTable);
  // Counters restart at zero because the merge adds them with +=; anything left from the previous
  // day would be counted twice in the report.
  TemplateTable fresh{};
  fresh.size = hitcore::ThisEngine().stored.summary;
  fresh.version = hitcore::ThisEngine().stored.version;
  // A zero here would pass for a real lowest day, so the marker stands for "none found yet".
  fresh.quietestDayByHits.value = kNoValueYet;
  fresh.quietestDayByUsers.value = kNoValueYet;
  day->templateTable = fresh;
  // These slots lie outside templateTable, so the assignment above does not reach them.
  std::memset(day->lastCountedSlot, 0, sizeof day->lastCountedSlot);
}

// The report in the session's analysis, and the day analysis each stored day is loaded into.
struct WebReport {
  const RealtimeReportRequest* request = nullptr;
  // Borrowed from the session, which is also what DropReport frees it through; null until SetUp
  // has run.
  AnalysisContext* report = nullptr;
  // Filled together with day by CopyAnalysisSetup and released together with it in DropDay.
  HGLOBAL dayHandle = nullptr;
  AnalysisContext* day = nullptr;
};

WebReport& Of(void* report) { return *static_cast<WebReport*>(report); }

bool SetUp(void* state, DWORD start, DWORD end) {
  WebReport& w = Of(state);
  const RealtimeReportRequest& r = *w.request;
  ReportSession* session = r.session;
  session->RangeStart = start;
  session->RangeEnd = static_cast<LONG>(end);
  std::snprintf(session->StyleName, sizeof session->StyleName, "%s", r.styleName ? r.styleName : "");
  session->ReportType = kReportSummary;
  AnalysisSetupInputs in;
  in.programFolder = session->SetRootFolder;
  in.moduleFolder = session->SetParentFolder;
  in.setFolder = session->SetFolder;
  in.profileFileName = session->ProfileFileName;
  in.languageName = session->LanguageName;
  in.rangeStart = start;
  in.rangeEnd = end;
  in.layout = RealtimeMonthlyLayout();
  in.sessionTemplatePath = r.reportPath ? r.reportPath : "";
  in.prepareWorkingFiles = hitcore::PrepareSessionWorkingFiles;
  in.user = session;
  if (!hitcore::ThisEngine().operations.SetupAnalysis(in, 1, &session->AnalysisHandle, &session->Analysis)) return false;
  w.report = session->Analysis;
  // The copy needs a report that is already set up, and it comes before the interval choice below,
  // which therefore changes the report alone; LoadDay gives the day its own layout.
  if (!CopyAnalysisSetup(in, w.report, 1, &w.dayHandle, &w.day)) return false;
  if (session->ModeFlag == 1) {
    ChooseReportIntervals(w.report);
    SetReportRangeText(w.report);
  }
  return true;
}

DWORD ReportStart(void* state) { return Of(state).report->reportStart; }

// Loads one stored day into the day analysis with the day's hourly layout (a day without stored
// records gives empty tables).
WORD LoadDay(void* state, RealtimeDatabase* db, const MasterTableEntry& entry) {
  WebReport& w = Of(state);
  AnalysisContext* day = w.day;
  const char* reportPath = w.request->reportPath;
  ResetDayAnalysis(day);
  const WORD read = ReadPeriodFile(&entry, db, day);
  // A stop is kept apart from a damaged day, so the caller can tell the two results from each
  // other.
  if (read == kPeriodReadStopped) return kPrepareStopped;
  if (read != kPeriodLoaded && read != kPeriodEmpty) return kPrepareDayUnreadable;
  // An empty day still goes through the merge, which looks into the day's tables, so they must
  // exist even without rows.
  if (read != kPeriodLoaded && !AllocEmptyPeriodTables(day)) return kPrepareDayUnreadable;
  std::snprintf(day->sessionTemplatePath, sizeof day->sessionTemplatePath, "%s", reportPath ? reportPath : "");
  // 24 slots of 3600 seconds cover 86400 seconds, one full day; the merge takes the day's counters
  // hour by hour from these slots.
  SetIntervalLayout(day, kDayScale, 24, kHour, entry.StartTime, entry.EndTime);
  day->intervalLayout = IntervalLayout::ByRange;
  SetReportRangeText(day);
  SetGeneratedOnText(day);
  return kPrepareReady;
}

bool MergeDay(void* state, DWORD dayIndex, int percentFrom, int percentTo, bool firstDay, bool lastDay,
              DWORD startHour, DWORD dayStart) {
  WebReport& w = Of(state);
  // On failure the day keeps its tables until the next LoadDay or DropDay, and the report may
  // already hold part of the day.
  if (!hitcore::ThisEngine().operations.MergeAnalysis(w.report, w.day, dayIndex, percentFrom, percentTo, firstDay,
                                                       lastDay, startHour, dayStart)) {
    return false;
  }
  // Frees the merged day at once, so its tables do not stay in memory until the next load.
  ResetDayAnalysis(w.day);
  return true;
}

void FlagTables(void* state) { FlagReportTables(Of(state).report); }
void DropReport(void* state) { FreeSessionAnalysis(Of(state).request->session); }
void DropDay(void* state) {
  WebReport& w = Of(state);
  FreeAnalysisContext(&w.dayHandle, &w.day);
}

// The initialisers are positional: their order must match the members of TrendReportOps.
const TrendReportOps kWebReportOps = {SetUp, ReportStart, LoadDay, MergeDay, FlagTables, DropReport, DropDay};

}  // namespace

WORD PrepareRealtimeReport(const RealtimeReportRequest& request) {
  CorvexEntry* profile = request.profile;
  if (!profile || profile->SpindrelFlag == SpindrelNone) return kPrepareNoTrend;
  PrepareTrendSession(request.session, profile, request.profilePath);
  TrendUpdateTarget target = WebTrendTarget(profile);
  // The database of the profile file the caller names.
  target.database.storage = profile->SpindrelFlag;
  // Stays empty unless the profile stores its trend data in files; only then is a folder worked
  // out from the caller's profile path.
  target.database.folder.clear();
  if (profile->SpindrelFlag == SpindrelFiles) {
    char folder[MAX_PATH];
    ConvertCorvexFileToRealTimeDir(profile, request.profilePath, folder, nullptr, PeriodDay);
    target.database.folder = folder;
  }
  // The pass keeps plain pointers to this state and to target, so both must outlive the
  // PrepareTrendReport call.
  WebReport state;
  state.request = &request;
  TrendReportPass pass;
  pass.target = &target;
  pass.ops = &kWebReportOps;
  pass.report = &state;
  pass.start = request.start;
  pass.end = request.end;
  pass.logPath = RealtimeLogPath(request.logLocation);
  pass.status = request.status;
  pass.updateOnly = request.updateOnly;
  return PrepareTrendReport(pass);
}
