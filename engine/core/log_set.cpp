/*
 * Finds which log files hold records of a report's time range, orders them, and hands out their
 * records file by file. OpenLogSet measures the expanded files with LocateTimeRangeInLog, a
 * bisection over record times, and opens the earliest; LendLogSetRecord then reads at the caller's
 * position, and AdvanceLogSet moves on when a file is done. They share run.logSet: the entries,
 * the current index and its open handle. Byte positions hold just for the file they were measured
 * in, so each entry keeps that file's identity, compared again after reopening and before moving
 * on. CloseLogSet ends the sequence.
 */
#include "log_set.h"
#include "transfer_state.h"

#include <algorithm>
#include <optional>

#include "log_reader.h"
#include "log_settings.h"
#include "record_read_ahead.h"
#include "report_run.h"

namespace {

constexpr uint32_t kBackBlock = 4096;
constexpr uint64_t kOdbcRow = 100;
// Once the range is this narrow, bisecting stops and the forward scan finds the exact record.
constexpr uint64_t kNarrowLimit = 1024;

bool IsOpen(const LogHandle* log) { return log != nullptr && log != INVALID_LOG_HANDLE; }

[[nodiscard]] WORD ReadTime(LogHandle* log, uint64_t pos, uint32_t window, uint32_t* time, uint64_t* next) {
  // `*next` starts at `pos`, so without a reader hook the caller sees no progress as well as
  // kReadEnd.
  const LogReaderHooks* reader = GetLogReaderHooks();
  *next = pos;
  if (!reader || !reader->readTime) return kReadEnd;
  return reader->readTime(log, pos, window, time, next);
}

// ReadTime that steps over stretches without a request: the first record at or after `pos`
// (3), or the reader's result at the end of the data.
[[nodiscard]] WORD ReadTimeAcrossGaps(LogHandle* log, uint64_t pos, uint32_t window, uint32_t* time, uint64_t* next) {
  while (true) {
    WORD r = ReadTime(log, pos, window, time, next);
    // A gap that does not move forward is handed back as it is; following it would loop for ever.
    if (r != kReadGap || *next <= pos) return r;
    pos = *next;
  }
}

// A W3C extended log read from `pos` is read with the columns in force there.
void PrepareColumnsAt(LogHandle* log, uint64_t pos) {
  const LogReaderHooks* reader = GetLogReaderHooks();
  if (reader && reader->recheckW3CAt) (void)reader->recheckW3CAt(log, pos);
}

// Scans backwards block by block. With "aa\nbb\n" and position 6, the break at 5 is skipped
// because nothing visible was met yet; "bb" sets `visible`, and the break at 2 passes 2 + 3 < 6,
// so 3 is returned. `visible` lives outside the block loop, so a line longer than one block is
// still followed to its start.
uint64_t FindPreviousLineStart(LogHandle* log, uint64_t position) {
  char block[kBackBlock];
  bool visible = false;
  uint64_t end = position;
  while (end > 0) {
    uint64_t begin = end > kBackBlock ? end - kBackBlock : 0;
    DWORD want = static_cast<DWORD>(end - begin);
    DWORD got = 0;
    OVERLAPPED at{};
    // The 64-bit position is split over the two halves of OVERLAPPED, which lets the read reach
    // beyond 4 GB.
    at.Offset = static_cast<DWORD>(begin);
    at.OffsetHigh = static_cast<DWORD>(begin >> 32);
    if (!LogReadFile(log, block, want, &got, &at) || got != want) {
      return 0;
    }
    for (DWORD i = want; i-- > 0;) {
      char c = block[i];
      if (c == ' ' || c == '\0') continue;
      if (c == '\r' || c == '\n') {
        uint64_t at = begin + i;
        if (visible && at + 3 < position) return at + 1;
        continue;
      }
      visible = true;
    }
    end = begin;
  }
  return 0;
}

// The last record of a log, stepping back from its end: its time and the position behind it.
[[nodiscard]] bool ReadLastRecord(LogHandle* log, uint32_t* time, uint64_t* behind) {
  uint64_t pos = LogGetFileSize(log);
  PrepareColumnsAt(log, pos);
  while (true) {
    pos = FindPreviousRecordStart(log, pos);
    // A line that gives no record time, such as a trailing directive, sends the loop one line
    // further back. Each step lands before the last one, so it ends at 0 at the latest, where one
    // read is still tried.
    if (ReadTime(log, pos, kTailReadWindow, time, behind) == kReadRecord) return true;
    if (pos == 0) return false;
  }
}

void CloseOpenLog(LogSet& set) {
  // The read ahead is stopped while the handle is still open, and the ODBC source is closed before
  // the handle it belongs to. Resetting the handle afterwards makes a second call harmless to it.
  StopReportReadAhead(set.log);
  if (!IsOpen(set.log)) return;
  if (LogHandleType(set.log) == kLogHandleOdbc) {
    const OdbcLogSourceOps* odbc = GetOdbcLogSourceOps();
    if (odbc && odbc->close) odbc->close(set.log);
  }
  LogCloseHandle(set.log);
  set.log = INVALID_LOG_HANDLE;
}

}  // namespace

uint64_t FindPreviousRecordStart(LogHandle* log, uint64_t position) {
  if (!IsOpen(log) || position == 0) return 0;
  if (LogHandleType(log) == kLogHandleOdbc) return position > kOdbcRow ? position - kOdbcRow : 0;
  return FindPreviousLineStart(log, position);
}

bool SearchLogPositionByTime(LogHandle* log, int mode, uint32_t target, uint64_t low, uint64_t high,
                             uint64_t* position, uint32_t* time) {
  uint64_t lastProbe = UINT64_MAX;
  // Testing high > low first keeps the unsigned difference from wrapping.
  while (high > low && high - low > kNarrowLimit) {
    // The midpoint is moved back to the start of a record, so that the reader does not begin in
    // the middle of a line.
    uint64_t probe = FindPreviousRecordStart(log, low + (high - low) / 2);
    // A repeated probe, or one before `low`, means the lines are too long to split the range
    // further; the forward scan takes over.
    if (probe == lastProbe || probe < low) break;
    lastProbe = probe;
    uint32_t t = 0;
    uint64_t at = probe;
    PrepareColumnsAt(log, probe);
    while (true) {
      uint64_t next;
      WORD r = ReadTime(log, at, kReadWindow, &t, &next);
      if (r == kReadRecord) break;
      if (r == kReadEnd || next <= at) return false;
      at = next;
    }
    // The range end is its last second: mode 0 keeps records up to the target itself.
    bool above = mode == 1 ? t >= target : t > target;
    // Equal times are split by mode. With target 50 and a record at 50, mode 1 lowers `high` to
    // look for an earlier 50, while mode 0 raises `low` to look for a later one.
    if (above) {
      high = probe;
    } else {
      low = probe;
    }
  }

  // Forward scan from low, stepping over stretches without a request.
  uint64_t pos = low;
  // Mode 0 knows the last fitting record only once a later one turns up, so the latest candidate
  // is kept. With times 10, 20, 30 and target 25, the scan remembers 10, then 20, and returns the
  // position of 20 on meeting 30.
  bool remembered = false;
  uint64_t rememberedPos = low;
  uint32_t rememberedTime = 0;
  PrepareColumnsAt(log, pos);
  while (true) {
    uint32_t t = 0;
    uint64_t next;
    WORD r = ReadTime(log, pos, kReadWindow, &t, &next);
    if (r == kReadRecord) {
      if (mode == 1) {
        if (t >= target) {
          *position = pos;
          *time = t;
          return true;
        }
      } else if (t > target) {
        if (!remembered) return false;
        *position = rememberedPos;
        *time = rememberedTime;
        return true;
      } else {
        remembered = true;
        rememberedPos = pos;
        rememberedTime = t;
      }
    } else if (r != kReadGap) {
      if (mode == 1 || !remembered) return false;
      *position = high;
      *time = rememberedTime;
      return true;
    }
    if (next <= pos) return false;
    pos = next;
    // A position equal to `high` is still read: in mode 1 the bisection may have put `high` on the
    // very record wanted.
    if (pos > high) {
      if (mode == 1 || !remembered) return false;
      *position = high;
      *time = rememberedTime;
      return true;
    }
  }
}

bool LocateTimeRangeInLog(LogHandle* log, uint32_t from, uint32_t to, LogTimeRange* range) {
  uint32_t first = 0;
  uint64_t next;
  if (ReadTimeAcrossGaps(log, 0, kReadWindow, &first, &next) != kReadRecord) return false;
  LogTimeRange r;
  // When the first record's time is exactly `from`, no search is needed and the start stays 0.
  // Likewise a last record exactly at `to` leaves the end at the position behind that record.
  bool startSettled = first == from;
  uint32_t last = 0;
  if (!ReadLastRecord(log, &last, &r.end)) return false;
  bool endSettled = last == to;
  r.firstTime = from;
  r.lastTime = to;
  // The start must be found first, as the search for the end begins there. It fails when all
  // records are earlier than `from`.
  if (!startSettled && !SearchLogPositionByTime(log, 1, from, 0, r.end, &r.start, &r.firstTime)) return false;
  // r.end is passed by value as the upper bound and by pointer as the result, so writing it does
  // not disturb the search. If the log ends before `to`, the scan reaches the bound and the end
  // stays where it was.
  if (!endSettled && !SearchLogPositionByTime(log, 0, to, r.start, r.end, &r.end, &r.lastTime)) return false;
  *range = r;
  return true;
}

WORD ResolveReportLogPath(std::string_view logPath, std::string_view downloadedCopy, std::string* localText,
                          std::string* firstLogName) {
  std::string path;
  int kind = ParseLogFileURL(logPath, &path, nullptr, nullptr);
  // The URL becomes the first log name here, which keeps OpenLogSet from putting the path of the
  // local copy in its place.
  if (kind == kLogPathFtp || kind == kLogPathHttp) {
    if (downloadedCopy.empty()) return kLogSetFailed;
    *localText = std::string(downloadedCopy);
    *firstLogName = std::string(logPath.substr(0, 80));
    return kLogSetOk;
  }
  *localText = std::move(path);
  return kLogSetOk;
}

WORD OpenLogSet(ReportRun& run, HWND window, const LogSourceProfile& profile, std::string_view localText, uint32_t from,
                uint32_t to, uint64_t* start, uint64_t* end, std::string* firstLogName, WORD* errorCode) {
  *errorCode = 0;
  LogSet& set = run.logSet;
  // The old log is closed before the set is cleared, since clearing overwrites the handle.
  CloseOpenLog(set);
  set = LogSet();
  // What keeps files out of the set is noted by the log layers; an empty set reports it.
  CVX_ClearLastLogError();
  std::vector<LogFileEntry> files = ExpandLogFileList(window, profile, localText, nullptr, true);
  if (files.empty()) {
    *errorCode = CVX_GetLastLogError(nullptr, 0);
    return kLogSetFailed;
  }

  bool empty = false;
  bool bytesSeen = false;
  bool named = !firstLogName->empty();
  for (const LogFileEntry& file : files) {
    LogHandle* log = LogOpenForReading(file.path.c_str(), &run.reader);
    if (!IsOpen(log)) continue;
    // Taken before the range is searched: the positions found hold in this file at this size.
    const LogFileIdentity identity = LogIdentityOf(log);
    if (LogGetFileSize(log) == 0) {
      if (!bytesSeen) empty = true;
    } else {
      bytesSeen = true;
      LogTimeRange range;
      if (LocateTimeRangeInLog(log, from, to, &range)) {
        set.entries.push_back(
            LogSetEntry{file.path, range.start, range.end, range.firstTime, range.lastTime, 0, identity});
        if (!named && LogHandleType(log) == kLogHandleFile) {
          *firstLogName = file.path;
          named = true;
        }
      }
    }
    // Each file is closed after measuring, so a long list does not hold all its files open; the
    // first of the sorted set is opened again below.
    LogCloseHandle(log);
  }

  // The sort is stable, so files with the same first time keep the order in which they were
  // listed.
  std::stable_sort(set.entries.begin(), set.entries.end(),
                   [](const LogSetEntry& a, const LogSetEntry& b) { return a.firstTime < b.firstTime; });
  // Ranges are counted with both ends included: entries 0 to 99 and 50 to 149 are 100 bytes each,
  // giving offsets 0 and 100 and a total of 200.
  for (LogSetEntry& entry : set.entries) {
    entry.offset = set.total;
    set.total += entry.end - entry.start + 1;
  }
  if (set.entries.empty()) {
    *errorCode = empty ? WORD{kLogSetFilesEmpty} : CVX_GetLastLogError(nullptr, 0);
    return kLogSetFailed;
  }
  set.log = LogOpenForReading(set.entries[0].path.c_str(), &run.reader);
  if (!IsOpen(set.log)) {
    set = LogSet();
    return kLogSetFailed;
  }
  // The file was closed and reopened by path, so another file may stand there now; the measured
  // positions would then point at arbitrary bytes.
  if (!LogUnchangedSince(set.log, set.entries[0].identity)) {
    CloseOpenLog(set);
    set = LogSet();
    *errorCode = kLogErrorChanged;
    return kLogSetFailed;
  }
  // Starting in the middle of the file passes over the directives that name the columns, so the
  // reader has to look up those in force at this position.
  if (set.entries[0].start > 0) PrepareColumnsAt(set.log, set.entries[0].start);
  *start = set.entries[0].start;
  *end = set.entries[0].end;
  return kLogSetOk;
}

bool CurrentLogUnchanged(ReportRun& run) {
  const LogSet& set = run.logSet;
  // With no open log or no current entry there is nothing to compare, which counts as unchanged.
  if (!IsOpen(set.log) || set.current >= set.entries.size()) return true;
  return LogUnchangedSince(set.log, set.entries[set.current].identity);
}

// Failure with error 0 is the normal end of the set: with two entries, the call at index 0 opens
// the second, and the call at index 1 ends. Callers must look at `*errorCode` to tell that from a
// real failure.
WORD AdvanceLogSet(ReportRun& run, uint64_t* start, uint64_t* end, WORD* errorCode) {
  LogSet& set = run.logSet;
  *errorCode = 0;
  // Records read from a file that changed under the reading are not that file's records.
  if (!CurrentLogUnchanged(run)) {
    StopReportReadAhead(set.log);
    *errorCode = kLogErrorChanged;
    return kLogSetFailed;
  }
  if (set.current + 1 >= set.entries.size()) {
    // The reading is over: the threads reading ahead go, and their records with them, before
    // the report is written (a later read of the log starts them again).
    StopReportReadAhead(set.log);
    return kLogSetFailed;
  }
  CloseOpenLog(set);
  // The index moves before the open is tried, so after a failure `current` names the file that
  // could not be used.
  ++set.current;
  const LogSetEntry& entry = set.entries[set.current];
  set.log = LogOpenForReading(entry.path.c_str(), &run.reader);
  if (!IsOpen(set.log)) {
    *errorCode = kLogSetCannotOpenNext;
    return kLogSetFailed;
  }
  // On a mismatch the handle stays in the set, and CloseLogSet closes it.
  if (!LogUnchangedSince(set.log, entry.identity)) {
    *errorCode = kLogErrorChanged;
    return kLogSetFailed;
  }
  if (entry.start > 0) PrepareColumnsAt(set.log, entry.start);
  *start = entry.start;
  *end = entry.end;
  return kLogSetOk;
}

bool ReadLogFirstRecordTime(LogHandle* log, uint32_t window, uint32_t* time) {
  uint64_t next;
  return IsOpen(log) && ReadTimeAcrossGaps(log, 0, window, time, &next) == kReadRecord;
}

bool ReadLogLastRecordTime(LogHandle* log, uint32_t* time) {
  uint64_t behind;
  return IsOpen(log) && ReadLastRecord(log, time, &behind);
}

bool GetLogPathStartAndEndTimes(const LogSourceProfile& profile, std::string_view text, uint32_t* first,
                                uint32_t* last) {
  // The starting values double as "nothing found" marks, and files without a record leave them
  // alone. Files covering 100 to 200 and 150 to 400 give 100 and 400. Both results are written
  // even when false is returned.
  uint32_t lo = UINT32_MAX;
  uint32_t hi = 0;
  for (const LogFileEntry& file : ExpandLogFileList(nullptr, profile, text, nullptr, true)) {
    LogHandle* log = LogOpenForReading(file.path.c_str());
    if (!IsOpen(log)) continue;
    uint32_t t = 0;
    uint64_t next;
    if (ReadTimeAcrossGaps(log, 0, kReadWindow, &t, &next) == kReadRecord) lo = std::min(lo, t);
    if (ReadLastRecord(log, &t, &next)) hi = std::max(hi, t);
    LogCloseHandle(log);
  }
  *first = lo;
  *last = hi;
  return lo != UINT32_MAX && hi != 0;
}

WORD ReadLogSetRecord(ReportRun& run, HitRecord* record, WORD* recordRead, uint64_t* position) {
  HitRecord* read = nullptr;
  return LendLogSetRecord(run, record, &read, nullptr, recordRead, position);
}

WORD LendLogSetRecord(ReportRun& run, HitRecord* own, HitRecord** record, std::shared_ptr<void>* hold,
                      WORD* recordRead, uint64_t* position, uint8_t* notes) {
  *record = own;
  const LogSet& set = run.logSet;
  // What was appended since the file's range was found is the next report's: a record that
  // starts behind the size the file had then is not read.
  if (set.current < set.entries.size()) {
    const LogFileIdentity& identity = set.entries[set.current].identity;
    // The size bound is exclusive: with a measured size of 5000, a record starting at 4999 is read
    // and one at 5000 is the end. Files of unknown identity are not bounded here.
    if (identity.known && *position >= identity.size) {
      if (!IsOpen(set.log)) return 1;
      const LogReaderHooks* reader = GetLogReaderHooks();
      return reader && reader->readRecord ? WORD{kReadEnd} : WORD{1};
    }
  }
  uint64_t next = *position;
  WORD r = 0;
  // The batch is asked first, and only if the caller can hold a lent record; otherwise the hooks
  // are checked and the slower call reads or lends the record.
  uint8_t lentNotes = 0;
  // Within a batch read ahead the hooks were looked at when it was started.
  if (!hold || !LendReportRecordInBatch(set.log, *position, record, &next, hold, &lentNotes, &r)) {
    const LogReaderHooks* reader = GetLogReaderHooks();
    if (!reader || !reader->readRecord || !IsOpen(set.log)) return 1;
    r = LendReportRecordAhead(set.log, *position, own, record, &next, kReadWindow, hold, &lentNotes);
  }
  if (notes) *notes = lentNotes;
  *position = next;
  // `*recordRead` is set on a record but not cleared on other results, so the caller has to reset
  // it.
  if (r == 3 && recordRead) *recordRead = 1;
  return r;
}

void CloseLogSet(ReportRun& run) {
  CloseOpenLog(run.logSet);
  run.logSet = LogSet();
  RestoreDateOrderAfterReport(run);
}

WORD RemoteADT_CloseReport(WORD, WORD* errorCode) {
  if (errorCode) *errorCode = 0;
  // The set is closed first, as it may still hold the downloaded copy open.
  CloseLogSet(DefaultReportRun());
  hitcore::ReleaseDownloadedLog();
  return 0;
}

void ApplyReportDateOrder(ReportRun& run, WORD logFileFormat) {
  uint16_t& forced = run.reader.parse.settings.forcedFormat;
  // The order is saved on the first call alone. With 0 in force, applying 8 and then 9 still keeps
  // 0 for the restore. The test is for a saved value being present, so a saved 0 counts.
  if (!run.orderBeforeReport) run.orderBeforeReport = forced;
  forced = ForcedLogFormatOf(logFileFormat);
}

void RestoreDateOrderAfterReport(ReportRun& run) {
  // Emptying the saved value below makes a repeated restore do nothing, so CloseLogSet can call
  // this without a forced order.
  if (!run.orderBeforeReport) return;
  run.reader.parse.settings.forcedFormat = *run.orderBeforeReport;
  run.orderBeforeReport.reset();
}
