// The real-time update: one stored day per call brought up to date with the growing log. Where
// the day was left off is its master entry's CurrentTime; the log is entered there by a search
// on record times, so a call reads only the records it adds, also when the log's lines stand out
// of time order by up to the visit time-out. The records of the log's final second stay in the
// log for the next call, since more of that second may still be appended. A day is written to a
// pending file and committed with its master entry, so an interrupted call leaves the day as it
// was.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis_engine.h"
#include "engine_description.h"
#include "engine_state.h"
#include "engine_texts.h"
#include "error_display.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/engine.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "hitcore/realtime.h"
#include "hitcore/report_analysis.h"
#include "hitcore/settings.h"
#include "host_ring.h"
#include "log_handle.h"
#include "log_handle_source.h"
#include "log_reader.h"
#include "log_record.h"
#include "log_set.h"
#include "log_sources.h"
#include "log_path.h"
#include "odbc_api.h"
#include "progress_plumbing.h"
#include "qvwin.h"
#include "realtime_steps.h"
#include "trend_files.h"
#include "report_logset.h"
#include "report_session.h"
#include "report_writer.h"

namespace {


constexpr DWORD kRateEveryMs = 500;
constexpr DWORD kStatusEveryLines = 300;
constexpr DWORD kDrainSleepMs = 10;
constexpr UINT kTextCollecting = 5673;  // "Collecting data for %s, %d lines processed."

// The engine's record reader (its forms and record size).
const LogReaderHooks& Reader() { return *GetLogReaderHooks(); }

// The columns in force at `position` of a log in the W3C extended form, for an engine whose
// reader reads that form; 1 when it has none or they are sound.
WORD RecheckColumnsAt(LogHandle* log, uint64_t position) {
  return Reader().recheckW3CAt ? Reader().recheckW3CAt(log, position) : 1;
}

bool IsOpen(const LogHandle* log) { return log != nullptr && log != INVALID_LOG_HANDLE; }

template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// Results of AddToCurrentDatabase. kAddChanged: the log changed while it was read (see
// LogUnchangedSince, which noted it).
enum : int { kAddNothing = 1, kAddAdded = 2, kAddFailed = 3, kAddStopped = 4, kAddChanged = 5 };

// An open log, closed when the holder goes. What the file was at the open is kept, so that a
// file changed under the reading is known as such.
class OpenLog {
 public:
  explicit OpenLog(const std::string& path)
      : path_(path), log_(LogOpenForReading(path.c_str())), identity_(LogIdentityOf(log_)) {}
  ~OpenLog() { Close(); }
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;
  LogHandle* get() const { return log_; }
  bool ok() const { return IsOpen(log_); }
  void Close() {
    if (IsOpen(log_)) LogCloseHandle(log_);
    log_ = INVALID_LOG_HANDLE;
  }
  // Opens the file again (a growing log is then read with its new size); a W3C log goes on
  // with the columns in force at `position`. False when it cannot be opened or those columns
  // are faulty, or when it is no longer the file first opened (Unchanged() tells).
  bool Reopen(uint64_t position) {
    Close();
    log_ = LogOpenForReading(path_.c_str());
    if (ok()) {
      if (!LogUnchangedSince(log_, identity_)) changed_ = true;
    } else if (GetFileAttributesA(path_.c_str()) == INVALID_FILE_ATTRIBUTES) {
      // Gone from its path (rotated away, its successor not made yet): as changed as a replaced file.
      changed_ = true;
      NoteLogInputError(kLogErrorChanged, path_);
    }
    return ok() && !changed_ && RecheckColumnsAt(log_, position) != 0;
  }
  // Whether the file is still the one first opened, at its path (see LogUnchangedSince).
  bool Unchanged() {
    if (!changed_ && ok() && !LogUnchangedSince(log_, identity_)) changed_ = true;
    return !changed_;
  }

 private:
  std::string path_;
  LogHandle* log_;
  LogFileIdentity identity_;
  bool changed_ = false;
};

// ---- Out-of-order records ----
// A web server writes a line when its request ends, stamped with its start, so a record may be
// older than the records before it. A record is taken to be at most the visit time-out older
// than the newest record before it. A day's stored part is, in each file of the log, the day's
// records before the file's first record later than the entry's CurrentTime: appending to a log
// never moves that record, so the next update starts there and neither counts a record twice nor
// misses one appended out of order. A day is complete once the log holds a record more than the
// time-out after its end: no record of the day can follow that one.

// Where one day's update stands, the same for every file of the log.
struct DayPlan {
  DWORD after = 0;      // the stored part ends at the first record later than this
  DWORD stopAfter = 0;  // the new part ends at the first record later than this
  DWORD current = 0;    // the entry's new CurrentTime (0: nothing new)
  bool passesEnd = false;
};

// Time of the last readable record of the log, going back from its end.
bool LastRecordTime(LogHandle* log, DWORD* time) {
  uint64_t pos = LogGetFileSize(log);
  for (;;) {
    pos = FindPreviousRecordStart(log, pos);
    uint32_t t = 0;
    uint64_t behind = 0;
    if (Reader().readTime(log, pos, kTailReadWindow, &t, &behind) == kReadRecord) {
      *time = t;
      return true;
    }
    if (pos == 0) return false;
  }
}

// A position before which no record is later than `after`: the search finds the first record
// not older than `after` less the time-out, and the records before that are older than it, so
// those before them are not later than `after`. False when no record is that recent.
bool FindDayReadStart(LogHandle* log, DWORD after, DWORD timeout, uint64_t* position) {
  *position = 0;
  if (after <= timeout) return true;
  uint32_t t = 0;
  return SearchLogPositionByTime(log, 1, after - timeout, 0, LogGetFileSize(log), position, &t);
}

void StopWalk() {
  Realtime().abort = true;
  CancelPendingDNS();
}

// One file's records from the day's read start to its end, times only: the newest time, and
// the newest time before that time's first record.
struct FileTail {
  DWORD newest = 0;
  DWORD beforeNewest = 0;
};

// False when a stop was asked; a file that cannot be opened has no records here (reading it
// for the day then fails).
bool ReadFileTail(void* client, const std::string& file, DWORD after, DWORD timeout, FileTail* tail) {
  constexpr int kPollEvery = 256;
  OpenLog log(file);
  if (!log.ok()) return true;
  uint64_t pos = 0;
  if (!FindDayReadStart(log.get(), after, timeout, &pos)) return true;
  if (RecheckColumnsAt(log.get(), pos) == 0) return true;
  for (int n = 1;; ++n) {
    uint32_t t = 0;
    uint64_t next = pos;
    const WORD read = Reader().readTime(log.get(), pos, kReadWindow, &t, &next);
    if (read == kReadGap && next > pos) {
      pos = next;
      continue;
    }
    if (read != kReadRecord || next <= pos) return true;
    pos = next;
    if (t > tail->newest) {
      tail->beforeNewest = tail->newest;
      tail->newest = t;
    }
    if (n % kPollEvery == 0 && !RealtimeGoOn(client, "", 0, -1, 0)) {
      StopWalk();
      return false;
    }
  }
}

// How far the update of the day goes this time. The log's final second stays in the log, since
// more of it may still be appended; a day whose end the log has passed by less than the time-out
// is stored up to its end and stays open for the records still to come. False when a stop was
// asked.
bool FindLastUniqueDate(void* client, const MasterTableEntry& entry, const std::vector<LogFileEntry>& files,
                        DWORD timeout, DayPlan* plan) {
  *plan = DayPlan{};
  plan->after = entry.CurrentTime != 0 ? entry.CurrentTime : std::max<DWORD>(entry.StartTime, 1) - 1;
  const uint64_t completeAfter = uint64_t{entry.EndTime} + timeout;
  DWORD newestLast = 0;
  for (const LogFileEntry& file : files) {
    OpenLog log(file.path);
    DWORD t = 0;
    if (log.ok() && RecheckColumnsAt(log.get(), LogGetFileSize(log.get())) != 0 && LastRecordTime(log.get(), &t)) {
      newestLast = std::max(newestLast, t);
    }
  }
  if (uint64_t{newestLast} + timeout <= plan->after) return true;  // nothing new anywhere
  if (!RealtimeGoOn(client, "", 0, -1, 0)) {
    StopWalk();
    return false;
  }
  DWORD newest = newestLast;
  std::vector<FileTail> tails(files.size());
  if (newestLast <= completeAfter) {
    for (size_t n = 0; n < files.size(); ++n) {
      if (!ReadFileTail(client, files[n].path, plan->after, timeout, &tails[n])) return false;
      newest = std::max(newest, tails[n].newest);
    }
  }
  if (newest > completeAfter) {
    plan->stopAfter = static_cast<DWORD>(std::min<uint64_t>(completeAfter, UINT32_MAX));
    plan->current = entry.EndTime + 1;
    plan->passesEnd = true;
    return true;
  }
  if (newest > entry.EndTime) {
    plan->stopAfter = plan->current = entry.EndTime;
    return true;
  }
  // Within the day: each file up to its newest record but those of the log's final second.
  DWORD upTo = plan->after;
  for (const FileTail& tail : tails) upTo = std::max(upTo, tail.newest < newest ? tail.newest : tail.beforeNewest);
  if (upTo > plan->after) plan->stopAfter = plan->current = upTo;
  return true;
}

// Feeds the file's records of the day that are new by the plan to the session's analysis,
// reporting progress between records; *startPosition and *endPosition enclose what was read.
int AddToCurrentDatabase(const DayRun& run, const MasterTableEntry& entry, const DayPlan& plan, DWORD timeout,
                         ReportSession* s, HitRecord& record, const std::string& file, uint64_t* startPosition,
                         uint64_t* endPosition) {
  const RealtimeRuntime& rt = Realtime();
  RealtimeUpdate& update = *run.update;
  if (entry.CurrentTime > entry.EndTime) return kAddNothing;
  OpenLog log(file);
  if (!log.ok()) return kAddFailed;
  // An engine that reads the W3C extended form looks for its columns in the log's head first.
  if (Reader().recheckW3CAt && RecheckW3CFields(log.get()) == 0) return kAddNothing;
  uint64_t pos = 0;
  if (!FindDayReadStart(log.get(), plan.after, timeout, &pos)) return kAddNothing;
  if (RecheckColumnsAt(log.get(), pos) == 0) return kAddNothing;
  const uint64_t size = LogGetFileSize(log.get());
  const uint64_t start = pos;
  *startPosition = *endPosition = pos;

  FormatPeriodLabel(PeriodDay, entry.StartTime, update.dayLabel, sizeof update.dayLabel);
  const DWORD days = std::max<DWORD>(run.daysInRun, 1);
  const DWORD base = std::max(std::min<DWORD>(run.dayIndex * 100 / days, 100), update.progressMax);
  if (!RealtimeGoOn(run.clientValue, update.dayLabel, 0, static_cast<int>(base), 0)) {
    StopWalk();
    return kAddStopped;
  }

  const DWORD reloadSize = hitcore::Engine().Settings.LogFileReloadSize;
  uint64_t reloadIndex = reloadSize ? pos / reloadSize : 0;
  const DWORD startTick = GetTickCount();
  DWORD rateTick = startTick;
  LONG rate = 0;
  LONG count = 0;
  DWORD lastTimed = 0;
  bool fresh = false;  // the stored part lies behind
  bool added = false;
  for (;;) {
    if (reloadSize != 0 && pos / reloadSize != reloadIndex) {
      reloadIndex = pos / reloadSize;
      if (!log.Reopen(pos)) {
        if (!log.Unchanged()) return kAddChanged;
        // A log that cannot be opened again would leave the day read in part: none of it is stored.
        if (!log.ok()) return kAddFailed;
        break;
      }
    }
    uint64_t next = pos;
    const WORD read = Reader().readRecord(log.get(), pos, &record, &next, kReadWindow);
    if (read == kReadGap && next > pos) {  // a stretch without a request: the log goes on behind it
      pos = next;
      continue;
    }
    if (read != kReadRecord) break;
    // Referrer and agent logs without dates carry no time: they go with the last timed record.
    if ((record.logKind == kLogKindReferrer || record.logKind == kLogKindAgent) && record.time == 0) {
      record.time = lastTimed;
    } else {
      lastTimed = record.time;
    }
    if (record.time > plan.stopAfter) break;
    pos = next;
    *endPosition = pos;
    if (!fresh && record.time <= plan.after) continue;  // stored before
    fresh = true;
    // Records of other days that stand among the day's own are theirs.
    if (record.time < entry.StartTime || record.time > entry.EndTime) continue;

    if (!SetServerHost(record, record.serverText) || !QueueRecordForDNS(s, &record)) return kAddFailed;
    added = true;
    if (rt.abort) return kAddStopped;
    // A hand-over that failed on the user's cancel leaves no error code behind.
    if (CheckDNS(s) == kRingHandOverFailed) return rt.abort || s->HandOverError == kSessionOk ? kAddStopped : kAddFailed;

    ++count;
    const uint64_t span = size > start ? size - start : 0;
    uint64_t percent = base;
    if (span != 0) percent += (std::min(pos, size) - start) * 100 / span / days;
    update.progressMax = std::max(update.progressMax, static_cast<DWORD>(std::min<uint64_t>(percent, 100)));
    const DWORD now = GetTickCount();
    if (now - rateTick >= kRateEveryMs && now != startTick) {
      rateTick = now;
      rate = static_cast<LONG>((pos - start) * 1000 / (now - startTick));
    }
    const int shown = static_cast<int>(std::min<uint64_t>(percent, 100));
    if (!RealtimeGoOn(run.clientValue, update.dayLabel, count, shown, rate)) {
      StopWalk();
      return kAddStopped;
    }
    ++update.lineCount;
    if (run.status && ++update.linesSinceStatus > kStatusEveryLines) {
      update.linesSinceStatus = 0;
      char text[256];
      std::snprintf(text, sizeof text, LoadEngineString(kTextCollecting), update.dayLabel,
                    static_cast<int>(update.lineCount));
      run.status(0, text, 0);
    }
  }
  // The reading ended: at the day's end, or at the end of a file that may have been cut short.
  // A log changed under the reading gave the day records of two files, or not all of its own.
  if (!log.Unchanged()) return kAddChanged;
  return added ? kAddAdded : kAddNothing;
}

// Hands on what the host-name ring still holds: false with *detail set when it failed or a stop
// was asked meanwhile.
bool DrainRing(ReportSession* s, int* detail) {
  for (;;) {
    const WORD r = CheckDNS(s);
    if (r == kRingHandOverFailed) {
      *detail = kDayUnreadable;
      return false;
    }
    if (r != kRingHeadPending && r != kRingHeadPendingFull) return true;
    if (Realtime().abort) {
      CancelPendingDNS();
      *detail = kDayStopped;
      return false;
    }
    WaitForHostAnswer(s, kDrainSleepMs);
  }
}

// Shows why the database was refused, once for as long as the same refusal repeats: the
// real-time loop calls again and again, and one line in its log says it. The summary error
// text holds it on every call.
void ShowRefusalOnce() {
  std::string& shown = DefaultAnalysisEngine().trend.refusalShown;
  if (LastTrendRefusal() == TrendRefusal::None) {
    shown.clear();
    return;
  }
  if (shown == LastTrendRefusalText()) {
    hitcore::SetSummaryErrorText(LastTrendRefusalText());
    return;
  }
  shown = LastTrendRefusalText();
  ShowTrendRefusal();
}

// A log changed while a day was read from it: the message names it (noted by the log layer).
void ShowChangedLog() {
  char path[MAX_PATH + 100] = "";
  (void)CVX_GetLastLogError(path, sizeof path);
  ShowEngineErrorById(nullptr, kTextTrendLogChanged, path);
}

// UpdateRealtimeDatabase's work.
int UpdateDay(const std::string& logPath, const TrendUpdateTarget& target, void* client, uint64_t* bytes,
              bool* upToDate) {
  *bytes = 0;
  *upToDate = false;
  ClearTrendRefusal();
  if (!target.realtime) return 0;
  // An engine that goes by the recorded times takes a profile without them as one whose log is lost.
  if (!target.storesLogTimes && (*target.firstRecordTime == 0 || *target.lastRecordTime == 0)) {
    *upToDate = true;
    return 1;
  }
  target.ops->forceLogFormat(target.profile);
  DWORD first = 0;
  DWORD last = 0;
  const LogSourceProfile source{target.profileFileName, target.logSourceKind};
  uint32_t logFirst = 0;
  uint32_t logLast = 0;
  const bool found = GetLogPathStartAndEndTimes(source, logPath.c_str(), &logFirst, &logLast);
  first = logFirst;
  last = logLast;
  if (!found) {
    *upToDate = true;
    return target.storesLogTimes && (first == 0 || last == 0) ? 1 : 0;
  }
  if (target.storesLogTimes) {
    *target.firstRecordTime = first;
    *target.lastRecordTime = last;
  }
  target.ops->releaseConnection(target.profile);
  RealtimeDatabase* db = OpenTrendDatabase(target.database, first, last, 1);
  if (!db) {
    *upToDate = true;
    return 0;
  }
  MasterTableEntry entry{};
  if (!FindCurrentMasterEntry(db, *target.firstRecordTime, &entry)) {
    *upToDate = true;
    CloseRealtimeDatabase(db);
    return 0;
  }
  RealtimeUpdate update;
  DayRun run;
  run.update = &update;
  run.clientValue = client;
  int detail = 0;
  bool written = false;
  for (bool movedOn = false;;) {
    MasterTableEntry updated = entry;
    if (!AddLogsToRealtimeDatabase(target, logPath.c_str(), &updated, db, run, bytes, &detail, &written)) break;
    if (detail != kDayPassedEnd) *upToDate = true;
    MasterTableEntry current{};
    // Files: the entry is committed (with the day's pending write) whenever it moved; ODBC rows
    // carry their entry when a day was written.
    const bool commit = updated.CurrentTime != entry.CurrentTime && (db->kind == SpindrelFiles || !written);
    if (commit && (!ReadNextMasterEntry(db, &current) || !RewriteLastEntry(db, &updated))) {
      // The day stays as it was; a later pass tries again rather than this one spinning on it.
      DiscardPeriodFileWrite(db, &updated);
      *upToDate = true;
      return 0;  // the end of the call closes the database
    }
    WidenDatabaseDateRange(target, updated);
    // A day held open at its end for late records lets the next day be brought up to date
    // meanwhile: in this call when nothing was written, else in the next (at most one day is
    // written per call).
    const bool held = updated.CurrentTime == updated.EndTime && !movedOn;
    MasterTableEntry next{};
    if (held && !written && detail == kDayNothingAdded) {
      if ((commit || ReadNextMasterEntry(db, &current)) && ReadNextMasterEntry(db, &next) &&
          IsMasterEntryOpen(*target.firstRecordTime, &next)) {
        ResetToLastEntry(db);
        entry = next;
        movedOn = true;
        continue;
      }
    } else if (held) {
      *upToDate = false;
    }
    CloseRealtimeDatabase(db);
    return 1;
  }
  if (detail == kDayLogChanged) ShowChangedLog();
  if (detail == kDayUnreadable || detail == kDayWriteFailed || detail == kDayLogChanged) *upToDate = true;
  if (detail == kDayStopped) return 1;
  CloseRealtimeDatabase(db);
  return detail == kDayUnreadable || detail == kDayWriteFailed || detail == kDayLogChanged ? 0 : 1;
}


}  // namespace

RealtimeRuntime& Realtime() { return DefaultAnalysisEngine().realtime; }

RealtimeCallbackScope::RealtimeCallbackScope(RealtimeProgressProc progress) {
  hitcore::ClientCallbacks& callbacks = hitcore::Engine().Callbacks;
  callbacks.Progress = progress;
  callbacks.Continue = nullptr;
  callbacks.Idle = nullptr;
}

RealtimeCallbackScope::~RealtimeCallbackScope() {
  hitcore::ClientCallbacks& callbacks = hitcore::Engine().Callbacks;
  callbacks.Progress = nullptr;
  callbacks.Continue = nullptr;
  callbacks.Idle = callbacks.SavedIdle;
}

RealtimeUpdateScope::RealtimeUpdateScope(RealtimeProgressProc progress) : callbacks_(progress) {
  ++Realtime().running;
  Realtime().abort = false;
}

RealtimeUpdateScope::~RealtimeUpdateScope() {
  RealtimeRuntime& rt = Realtime();
  rt.abort = false;
  CloseRealtimeDatabase(OpenedRealtimeDatabase());
  if (RealtimeAbortDoneProc done = rt.done) {
    rt.done = nullptr;
    done();
  }
  --rt.running;
}

int UpdateRealtimeDatabase(const std::string& logPath, const TrendUpdateTarget& target, void* client,
                           uint64_t* bytes, bool* upToDate) {
  const uint64_t cancels = OdbcCancelsSeen();
  const int r = UpdateDay(logPath, target, client, bytes, upToDate);
  if (OdbcCancelsSeen() == cancels) return r;
  ClearTrendRefusal();
  *upToDate = false;
  return 1;
}

void ShowRealtimeRefusal() { ShowRefusalOnce(); }
void ResetRealtimeRuntime() { Realtime() = RealtimeRuntime{}; }

std::string RealtimeLogPath(const char* location) {
  std::string local;
  std::string firstName;
  const std::string text = location ? location : "";
  if (ResolveReportLogPath(text, DownloadedReportLog(), &local, &firstName) != kLogSetOk) return {};
  std::string ignored;
  if (ParseLogFileURL(text, &ignored, nullptr, nullptr) != kLogPathLocal) return local;
  if (local.size() > hitcore::kMaxLogPath) return {};
  char path[hitcore::kMaxLogPath + 1];
  std::memcpy(path, local.c_str(), local.size() + 1);
  const std::string base(hitcore::SetFolder());
  if (!NormalizeLogPath(path, base.c_str(), sizeof path)) return {};
  return path;
}

bool RealtimeGoOn(void* clientValue, const char* text, LONG records, int percent, LONG rate) {
  if (DispatchIdleCallback(0, clientValue, text, records, percent, rate) == kIdleCancelled) {
    Realtime().abort = true;
    return false;
  }
  return !Realtime().abort;
}

void WidenDatabaseDateRange(const TrendUpdateTarget& target, const MasterTableEntry& entry) {
  if (entry.CurrentTime == 0 || !target.spindrelFirstDate || !target.spindrelLastDate) return;
  DWORD& firstDate = *target.spindrelFirstDate;
  DWORD& lastDate = *target.spindrelLastDate;
  if (firstDate == 0 || firstDate > entry.StartTime) firstDate = entry.StartTime;
  const DWORD last = std::min(entry.EndTime, entry.CurrentTime);
  if (lastDate == 0 || lastDate < last) lastDate = last;
}

int AddLogsToRealtimeDatabase(const TrendUpdateTarget& target, const char* logPath, MasterTableEntry* entry,
                              RealtimeDatabase* db, const DayRun& run, uint64_t* bytes, int* detail, bool* written) {
  *bytes = 0;
  *written = false;
  *detail = kDayUnreadable;
  // The growing log's last line may still be being written: it waits for its line end.
  HoldBackUnterminatedLine holdBack;
  const TrendDayOps& ops = *target.ops;
  const std::unique_ptr<ReportSession, void (*)(ReportSession*)> session(ops.newDay(target.profile), ops.freeDay);
  if (!session) return 0;
  ReportSession* s = session.get();
  const LogSourceProfile source{target.profileFileName.c_str(), target.logSourceKind};
  const std::vector<LogFileEntry> files = ExpandLogFileList(nullptr, source, logPath ? logPath : "", nullptr, true);
  if (files.empty()) return 0;
  bool stopped = false;
  if (!ops.loadDay(s, target.profile, *entry, db, &stopped)) {
    if (stopped) *detail = kDayStopped;
    return 0;
  }

  RealtimeRuntime& rt = Realtime();
  const DWORD timeout = ops.visitTimeout(s);
  HitRecord& record = *ops.record(s);
  DayPlan plan;
  if (!FindLastUniqueDate(run.clientValue, *entry, files, timeout, &plan)) {
    *detail = rt.abort ? kDayStopped : kDayUnreadable;
    return 0;
  }
  bool added = false;
  uint64_t read = 0;
  for (size_t n = 0; plan.stopAfter > plan.after && n < files.size(); ++n) {
    uint64_t start = 0;
    uint64_t end = 0;
    const int result = AddToCurrentDatabase(run, *entry, plan, timeout, s, record, files[n].path, &start, &end);
    switch (result) {
      case kAddStopped:
        CancelPendingDNS();
        *detail = kDayStopped;
        return 0;
      case kAddFailed:
      case kAddChanged:
        // Records already counted would be stored without the rest of the day: nothing is stored.
        CancelPendingDNS();
        *detail = result == kAddChanged ? kDayLogChanged : kDayUnreadable;
        return 0;
      case kAddAdded:
        added = true;
        read += end - start;
        break;
      default:
        break;
    }
  }
  if (!DrainRing(s, detail)) return 0;

  MasterTableEntry updated = *entry;
  if (plan.current != 0) updated.CurrentTime = plan.current;
  const bool passesEnd = plan.passesEnd;
  const int quiet = passesEnd ? kDayPassedEnd : kDayNothingAdded;
  // Without new records the stored day stands and only its entry moves on; a day stored for the
  // first time gets its (empty) file all the same, so that every stored entry has one.
  if (!added && (entry->CurrentTime != 0 || updated.CurrentTime == 0)) {
    *entry = updated;
    *detail = quiet;
    return 1;
  }
  const WORD w = ops.writeDay(&updated, db, s);
  if (w != kPeriodWritten) {
    *detail = w == kPeriodOdbcWriteFailed ? kDayStopped : kDayWriteFailed;
    return 0;
  }
  *entry = updated;
  *written = true;
  *bytes = added ? read : 0;
  *detail = !added ? quiet : passesEnd ? kDayPassedEnd : kDayWritten;
  return 1;
}

extern "C" {

QV_EXPORT int CVX_AbortRealtimeAnalysis(RealtimeAbortDoneProc done) {
  RealtimeRuntime& rt = Realtime();
  rt.abort = true;
  if (rt.running > 0) rt.done = done;
  return rt.running;
}

}  // extern "C"
