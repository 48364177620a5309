// The report of stored days, for any engine: the days of a range are brought up to date from the
// log, then loaded one by one and merged into the engine's report analysis.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine_texts.h"
#include "error_display.h"
#include "hitcore/log_source.h"
#include "host_ring.h"
#include "log_set.h"
#include "log_settings.h"
#include "log_sources.h"
#include "progress_plumbing.h"
#include "realtime_steps.h"
#include "report_writer.h"
#include "trend_store.h"

namespace {

constexpr DWORD kDay = 86400;
constexpr DWORD kHour = 3600;
constexpr UINT kTextCollecting = 5673;  // "Collecting data for %s, %d lines processed."
constexpr UINT kTextBuilding = 5674;    // "Building report for %s"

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
// report analysis, the day analysis is freed and the engine's forced date order is the one it
// found.
class TrendReportPreparation {
 public:
  explicit TrendReportPreparation(const TrendReportPass& pass)
      : p_(pass), t_(*pass.target), savedOrder_(LogParserConfig().forcedFormat) {}
  TrendReportPreparation(const TrendReportPreparation&) = delete;
  TrendReportPreparation& operator=(const TrendReportPreparation&) = delete;
  ~TrendReportPreparation() {
    CloseRealtimeDatabase(db_);
    if (failed_) CancelPendingDNS();
    if (failed_ || noData_) p_.ops->dropReport(p_.report);
    p_.ops->dropDay(p_.report);
    LogParserConfig().forcedFormat = savedOrder_;
  }

  WORD Run() {
    if (t_.database.storage == SpindrelNone) return kPrepareNoTrend;
    t_.ops->forceLogFormat(t_.profile);
    ChooseRange();
    ClearTrendRefusal();
    t_.ops->releaseConnection(t_.profile);
    db_ = OpenTrendDatabase(t_.database, logFirst_, logLast_, 1);
    if (!db_) return NotStoredOr(kPrepareNoDatabase);
    if (e_ < n_) return Failed(kPrepareNoData);  // the range ends before the data begins
    if (!FindDays()) return Failed(kPrepareNoDatabase);
    if (const WORD code = UpdateDays(); code != kPrepareReady) return Failed(code);
    if (p_.updateOnly) return kPrepareReady;
    if (Realtime().abort || DispatchIdleCallback(1, nullptr, nullptr, 0, 0, 0) == kIdleCancelled) {
      return Failed(kPrepareStopped);
    }
    if (!p_.ops->setUp(p_.report, n_, e_)) return Failed(kPrepareNoDatabase);
    if (const WORD code = MergeDays(); code != kPrepareReady) return Failed(code);
    CloseRealtimeDatabase(db_);
    db_ = nullptr;
    p_.ops->flagTables(p_.report);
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
    const LogSourceProfile source{t_.profileFileName, t_.logSourceKind};
    uint32_t first = 0;
    uint32_t last = 0;
    if (GetLogPathStartAndEndTimes(source, p_.logPath.c_str(), &first, &last)) {
      logFirst_ = first;
      logLast_ = last;
    }
    const DWORD dbFirst = t_.spindrelFirstDate ? *t_.spindrelFirstDate : 0;
    const DWORD dbLast = t_.spindrelLastDate ? *t_.spindrelLastDate : 0;
    n_ = logFirst_ == 0 || (dbFirst != 0 && logFirst_ >= dbFirst) ? dbFirst : logFirst_;
    n_ = std::max(n_, p_.start);
    e_ = p_.end;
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
      if (haveFirst && entry.EndTime >= p_.end) break;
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
      SendStatus(p_.status, kTextCollecting, label, update.lineCount);
      DayRun run;
      run.update = &update;
      run.daysInRun = days_;
      run.dayIndex = k - first_;
      run.status = p_.status;
      MasterTableEntry updated = entry;
      uint64_t bytes = 0;
      int detail = 0;
      bool written = false;
      if (AddLogsToRealtimeDatabase(t_, p_.logPath.c_str(), &updated, db_, run, &bytes, &detail, &written)) {
        const bool commit = updated.CurrentTime != entry.CurrentTime && (db_->kind == SpindrelFiles || !written);
        if (commit && !RewriteLastEntry(db_, &updated)) {
          DiscardPeriodFileWrite(db_, &updated);
          return NotStoredOr(kPrepareNoDatabase);
        }
        WidenDatabaseDateRange(t_, updated);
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
      SendStatus(p_.status, kTextBuilding, label, 0);
      if (entry.CurrentTime == 0) continue;
      const WORD code = p_.ops->loadDay(p_.report, db_, entry);
      if (code != kPrepareReady) return code;
      const DWORD startHour = k == first_ ? StartHourOf(entry.StartTime, p_.ops->reportStart(p_.report)) : 0;
      if (!p_.ops->mergeDay(p_.report, k - first_, from, to, k == first_, k == last_, startHour, entry.StartTime)) {
        return kPrepareStopped;
      }
      ++loaded_;
    }
    return kPrepareReady;
  }

  const TrendReportPass& p_;
  const TrendUpdateTarget& t_;
  const uint16_t savedOrder_;
  DWORD logFirst_ = 0;
  DWORD logLast_ = 0;
  DWORD n_ = 0;  // the report range
  DWORD e_ = 0;
  RealtimeDatabase* db_ = nullptr;
  DWORD first_ = 0;  // master-table entries of the range's days
  DWORD last_ = 0;
  DWORD days_ = 0;
  DWORD loaded_ = 0;
  bool failed_ = false;
  bool noData_ = false;
};

}  // namespace

WORD PrepareTrendReport(const TrendReportPass& pass) { return TrendReportPreparation(pass).Run(); }
