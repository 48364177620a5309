// Real-time report preparation: the days of a range are brought up to date from the log, then
// merged one by one into the session's new analysis.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis_engine.h"
#include "engine_description.h"
#include "engine_texts.h"
#include "error_display.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/realtime.h"
#include "hitcore/report_analysis.h"
#include "host_ring.h"
#include "log_settings.h"
#include "log_sources.h"
#include "progress_plumbing.h"
#include "qvwin.h"
#include "realtime_steps.h"
#include "report_writer.h"

namespace {

constexpr DWORD kDay = 86400;
constexpr DWORD kHour = 3600;
constexpr WORD kDayScale = 19;
constexpr UINT kTextCollecting = 5673;  // "Collecting data for %s, %d lines processed."
constexpr UINT kTextBuilding = 5674;    // "Building report for %s"

void ResetDayAnalysis(AnalysisContext* day) {
  FreeSessionNameTables(&day->templateTable);
  TemplateTable fresh{};
  fresh.size = hitcore::ThisEngine().stored.summary;
  fresh.version = hitcore::ThisEngine().stored.version;
  fresh.quietestDayByHits.value = kNoValueYet;
  fresh.quietestDayByUsers.value = kNoValueYet;
  day->templateTable = fresh;
  std::memset(day->lastCountedSlot, 0, sizeof day->lastCountedSlot);
}

// Loads one stored day into the day analysis with the day's hourly layout: 0, or 5 when its
// file could not be read, or 7 when a stop cancelled the read (a day without stored records
// gives empty tables).
[[nodiscard]] WORD LoadPeriodForReport(RealtimeDatabase* db, const MasterTableEntry& entry, AnalysisContext* day,
                                       const char* reportPath) {
  ResetDayAnalysis(day);
  const WORD read = ReadPeriodFile(&entry, db, day);
  if (read == kPeriodReadStopped) return kPrepareStopped;
  if (read != kPeriodLoaded && read != kPeriodEmpty) return kPrepareDayUnreadable;
  if (read != kPeriodLoaded && !AllocEmptyPeriodTables(day)) return kPrepareDayUnreadable;
  std::snprintf(day->sessionTemplatePath, sizeof day->sessionTemplatePath, "%s", reportPath ? reportPath : "");
  SetIntervalLayout(day, kDayScale, 24, kHour, entry.StartTime, entry.EndTime);
  day->intervalLayout = IntervalLayout::ByRange;
  SetReportRangeText(day);
  SetGeneratedOnText(day);
  return kPrepareReady;
}

// Whole hours of the day before the report's start.
DWORD StartHourOf(DWORD dayStart, DWORD reportStart) {
  if (reportStart <= dayStart) return 0;
  return std::min<DWORD>((reportStart - dayStart) / kHour, 23);
}

void SendStatus(UpdateStatusProc status, UINT id, const char* label, DWORD lines) {
  if (!status) return;
  char text[256];
  std::snprintf(text, sizeof text, LoadEngineString(id), label, static_cast<int>(lines));
  status(0, text, 0);
}

// One preparation. Its destructor undoes what the steps did, so each step returns its code
// as soon as it has one: the database is closed, a failure drops queued look-ups and the
// session's analysis, the day analysis is freed and the engine's forced date order is the
// one it found.
class RealtimePreparation {
 public:
  explicit RealtimePreparation(const RealtimeReportRequest& request)
      : r_(request), savedOrder_(LogParserConfig().forcedFormat) {}
  RealtimePreparation(const RealtimePreparation&) = delete;
  RealtimePreparation& operator=(const RealtimePreparation&) = delete;
  ~RealtimePreparation() {
    CloseRealtimeDatabase(db_);
    if (failed_) CancelPendingDNS();
    if (failed_ || noData_) FreeSessionAnalysis(r_.session);
    FreeAnalysisContext(&dayHandle_, &day_);
    LogParserConfig().forcedFormat = savedOrder_;
  }

  WORD Run() {
    if (!r_.profile || r_.profile->SpindrelFlag == SpindrelNone) return kPrepareNoTrend;
    SetForcedLogFormat(static_cast<WORD>(r_.profile->LogFileFormat));
    PrepareTrendSession(r_.session, r_.profile, r_.profilePath);
    ChooseRange();
    db_ = OpenRealtimeDatabase(r_.profile, r_.profilePath, logFirst_, logLast_, 1);
    if (!db_) return NotStoredOr(kPrepareNoDatabase);
    if (e_ < n_) return Failed(kPrepareNoData);  // the range ends before the data begins
    if (!FindDays()) return Failed(kPrepareNoDatabase);
    if (const WORD code = UpdateDays(); code != kPrepareReady) return Failed(code);
    if (r_.updateOnly) return kPrepareReady;
    if (Realtime().abort || DispatchIdleCallback(1, nullptr, nullptr, 0, 0, 0) == kIdleCancelled) {
      return Failed(kPrepareStopped);
    }
    if (!SetUpReport()) return Failed(kPrepareNoDatabase);
    if (const WORD code = MergeDays(); code != kPrepareReady) return Failed(code);
    CloseRealtimeDatabase(db_);
    db_ = nullptr;
    FlagReportTables(report_);
    DispatchIdleCallback(1, nullptr, nullptr, 0, 0, 0);
    if (loaded_ == 0) {
      noData_ = true;
      return kPrepareNoData;
    }
    return kPrepareReady;
  }

 private:
  WORD Failed(WORD code) {
    failed_ = true;
    return code;
  }

  // A write the database could not take has its own code: `code` otherwise.
  static WORD NotStoredOr(WORD code) {
    return LastTrendRefusal() == TrendRefusal::NotStored ? WORD{kPrepareNotStored} : code;
  }

  // The log's span, and the report range [n, e]: from the earlier of the log's and the
  // database's first day (no earlier than asked), to the later of their ends (no later than asked).
  void ChooseRange() {
    logPath_ = RealtimeLogPath(r_.logLocation);
    if (!GetLogFileStartAndEndTimes(r_.profile, logPath_.c_str(), &logFirst_, &logLast_)) logFirst_ = logLast_ = 0;
    const DWORD dbFirst = r_.profile->SpindrelFirstDate;
    const DWORD dbLast = r_.profile->SpindrelLastDate;
    n_ = logFirst_ == 0 || (dbFirst != 0 && logFirst_ >= dbFirst) ? dbFirst : logFirst_;
    n_ = std::max(n_, r_.start);
    e_ = r_.end;
    if (e_ != 0 && e_ % kDay == 0) --e_;
    const DWORD limit = logLast_ != 0 && (dbFirst == 0 || dbLast < logLast_) ? logLast_ : dbLast;
    if (limit != 0 && limit < e_) e_ = limit;
  }

  // Days first..last: the first day that reaches n, through the first that reaches the requested end.
  bool FindDays() {
    bool haveFirst = false;
    MasterTableEntry entry{};
    SetEntryPointer(db_, 0);
    for (DWORD k = 0; ReadNextMasterEntry(db_, &entry); ++k) {
      if (!haveFirst && entry.EndTime >= n_) {
        haveFirst = true;
        first_ = k;
      }
      last_ = k;
      if (haveFirst && entry.EndTime >= r_.end) break;
    }
    days_ = last_ - first_ + 1;
    return haveFirst;
  }

  // Update pass: the days the log reaches that are not complete. A day that cannot be stored
  // ends it: the days after it are not reported from what happens to be stored.
  WORD UpdateDays() {
    RealtimeUpdate update;
    MasterTableEntry entry{};
    SetEntryPointer(db_, first_);
    for (DWORD k = first_; k <= last_; ++k) {
      if (!ReadNextMasterEntry(db_, &entry)) return kPrepareNoDatabase;
      if (logFirst_ == 0 || entry.EndTime < logFirst_ || entry.StartTime > logLast_ ||
          entry.CurrentTime > entry.EndTime) {
        continue;
      }
      char label[64];
      FormatPeriodLabel(PeriodDay, entry.StartTime, label, sizeof label);
      SendStatus(r_.status, kTextCollecting, label, update.lineCount);
      DayRun run;
      run.update = &update;
      run.daysInRun = days_;
      run.dayIndex = k - first_;
      run.status = r_.status;
      MasterTableEntry updated = entry;
      uint64_t bytes = 0;
      int detail = 0;
      bool written = false;
      if (AddLogsToRealtimeDatabase(r_.profile, logPath_.c_str(), &updated, db_, run, &bytes, &detail, &written)) {
        const bool commit = updated.CurrentTime != entry.CurrentTime && (db_->kind == SpindrelFiles || !written);
        if (commit && !RewriteLastEntry(db_, &updated)) {
          DiscardPeriodFileWrite(db_, &updated);
          return NotStoredOr(kPrepareNoDatabase);
        }
        WidenDatabaseDateRange(r_.profile, updated);
      } else if (detail == kDayStopped) {
        return kPrepareStopped;
      } else if (detail == kDayWriteFailed) {
        return kPrepareNotStored;
      } else if (detail == kDayLogChanged) {
        // The report would lack records the log held: the run fails and says why.
        char path[MAX_PATH + 100] = "";
        (void)CVX_GetLastLogError(path, sizeof path);
        hitcore::SetSummaryError(kTextTrendLogChanged, path);
        return kPrepareLogChanged;
      }
    }
    return kPrepareReady;
  }

  // The report analysis, and a copy of its set-up that each stored day is loaded into.
  bool SetUpReport() {
    ReportSession* session = r_.session;
    session->RangeStart = n_;
    session->RangeEnd = static_cast<LONG>(e_);
    std::snprintf(session->StyleName, sizeof session->StyleName, "%s", r_.styleName ? r_.styleName : "");
    session->ReportType = kReportSummary;
    AnalysisSetupInputs in;
    in.programFolder = session->SetRootFolder;
    in.moduleFolder = session->SetParentFolder;
    in.setFolder = session->SetFolder;
    in.profileFileName = session->ProfileFileName;
    in.languageName = session->LanguageName;
    in.rangeStart = n_;
    in.rangeEnd = e_;
    in.layout = RealtimeMonthlyLayout();
    in.sessionTemplatePath = r_.reportPath ? r_.reportPath : "";
    in.prepareWorkingFiles = hitcore::PrepareSessionWorkingFiles;
    in.user = session;
    if (!hitcore::ThisEngine().operations.SetupAnalysis(in, 1, &session->AnalysisHandle, &session->Analysis)) return false;
    report_ = session->Analysis;
    if (!CopyAnalysisSetup(in, report_, 1, &dayHandle_, &day_)) return false;
    if (session->ModeFlag == 1) {
      ChooseReportIntervals(report_);
      SetReportRangeText(report_);
    }
    return true;
  }

  // Report pass: each stored day with records, merged into the report analysis.
  WORD MergeDays() {
    MasterTableEntry entry{};
    SetEntryPointer(db_, first_);
    for (DWORD k = first_; k <= last_; ++k) {
      const int from = static_cast<int>((k - first_) * 100 / days_);
      const int to = static_cast<int>((k - first_ + 1) * 100 / days_) - 1;
      if (DispatchIdleCallback(0, nullptr, nullptr, 0, from, 0) == kIdleCancelled || Realtime().abort) {
        return kPrepareStopped;
      }
      if (!ReadNextMasterEntry(db_, &entry)) return kPrepareNoDatabase;
      char label[64];
      FormatPeriodLabel(PeriodDay, entry.StartTime, label, sizeof label);
      SendStatus(r_.status, kTextBuilding, label, 0);
      if (entry.CurrentTime == 0) continue;
      const WORD code = LoadPeriodForReport(db_, entry, day_, r_.reportPath);
      if (code != kPrepareReady) return code;
      const DWORD startHour = k == first_ ? StartHourOf(entry.StartTime, report_->reportStart) : 0;
      if (!hitcore::ThisEngine().operations.MergeAnalysis(report_, day_, k - first_, from, to, k == first_, k == last_,
                                                           startHour, entry.StartTime)) {
        return kPrepareStopped;
      }
      ResetDayAnalysis(day_);
      ++loaded_;
    }
    return kPrepareReady;
  }

  const RealtimeReportRequest& r_;
  const uint16_t savedOrder_;
  std::string logPath_;
  DWORD logFirst_ = 0;
  DWORD logLast_ = 0;
  DWORD n_ = 0;  // the report range
  DWORD e_ = 0;
  RealtimeDatabase* db_ = nullptr;
  DWORD first_ = 0;  // master-table entries of the range's days
  DWORD last_ = 0;
  DWORD days_ = 0;
  AnalysisContext* report_ = nullptr;
  HGLOBAL dayHandle_ = nullptr;
  AnalysisContext* day_ = nullptr;
  DWORD loaded_ = 0;
  bool failed_ = false;
  bool noData_ = false;
};

}  // namespace

WORD PrepareRealtimeReport(const RealtimeReportRequest& request) { return RealtimePreparation(request).Run(); }
