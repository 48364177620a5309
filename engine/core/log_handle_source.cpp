/*
 * Turns an open LogHandle into the byte source the record reader works on, and offers record, time
 * and column look-ups on top of it. Each look-up wraps the handle in a short-lived LogHandleSource
 * and uses the reader the log was opened with, or the default one. That reader's state is shared
 * between calls, so the time and column look-ups pause the report's read ahead before touching it.
 * The column check at a position also keeps its finding on the handle.
 */
#include "log_handle_source.h"

#include <string>
#include <string_view>

#include "log_reader.h"
#include "log_record.h"
#include "record_read_ahead.h"
#include "w3c_parser.h"

namespace {

// The reader a log was opened with.
LogReaderState& ReaderOf(const LogHandle* log) { return log->reader ? *log->reader : DefaultLogReader(); }

void ResetReaderOf(LogHandle* log) { ResetLogReader(ReaderOf(log)); }

constexpr std::string_view kFieldsDirective = "#Fields:";
constexpr uint32_t kFieldsLineBytes = 4096;  // read of a "#Fields:" line in force

// Up to `count` bytes at `position`; empty on a read error.
std::string ReadSpan(LogHandleSource& source, uint64_t position, uint32_t count) {
  std::string data(count, '\0');
  uint32_t got = 0;
  // A failed read counts as zero bytes, so a partly filled buffer is never parsed.
  if (!source.ReadAt(position, data.data(), count, &got)) got = 0;
  data.resize(got);
  return data;
}

}  // namespace

const LogReaderHooks kLogReaderHooks = {ResetReaderOf, ReadLogRecordTime, ReadLogRecordFromHandle, RecheckW3CFieldsAt, 0,
                                        ReadLogRecord};

bool LogHandleSource::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) {
  OVERLAPPED at{};
  // The 64-bit position travels as two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD read = 0;
  BOOL ok = LogReadFile(log_, buffer, count, &read, &at);
  *got = read;
  return ok != FALSE;
}

int LogHandleSource::ReadRow(uint64_t position, char* buffer, uint32_t capacity, uint32_t* length, uint64_t* next) {
  *length = 0;
  const OdbcLogSourceOps* odbc = GetOdbcLogSourceOps();
  if (!odbc || !odbc->readLine) return kReadEnd;
  return odbc->readLine(log_, position, buffer, capacity, length, next);
}

WORD ReadLogRecordFromHandle(LogHandle* log, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window) {
  // A new source per call loses nothing: its identity is the handle, the same for every source
  // over this log.
  LogHandleSource source(log);
  return static_cast<WORD>(ReadLogRecord(ReaderOf(log), &source, position, record, next, window));
}

// Look-ups and column checks use the record reader's state, which a report's read ahead owns
// while it runs: they stop it first.
WORD ReadLogRecordTime(LogHandle* log, uint64_t position, uint32_t window, uint32_t* time, uint64_t* next) {
  PauseReportReadAhead(log);
  HitRecord& record = ReaderOf(log).timeRecord;
  WORD result = ReadLogRecordFromHandle(log, position, &record, next, window);
  // Without a record the caller's time stays as it was.
  if (result == kReadRecord) *time = record.time;
  return result;
}

WORD RecheckW3CFields(LogHandle* log) {
  PauseReportReadAhead(log);
  LogHandleSource source(log);
  LogReaderState& reader = ReaderOf(log);
  bool found = false;
  int result = SniffW3CFields(reader.parse.w3c, &source, &found);
  if (!found) return 1;
  if (result == 1) ForceW3CFormat(reader);
  return static_cast<WORD>(result);
}

WORD RecheckW3CFieldsAt(LogHandle* log, uint64_t position) {
  PauseReportReadAhead(log);
  LogHandleSource source(log);
  LogReaderState& reader = ReaderOf(log);
  bool found = false;
  int result = SniffW3CFields(reader.parse.w3c, &source, &found);
  if (!found) return 1;
  uint64_t at = 0;
  LogHandle::FieldsLines& known = log->fields;
  // Positions in (from, to] share one directive. With from 5000 and to 90000, 60000 reuses it,
  // 120000 searches from 90000 on, and 5000 itself searches from 0, as the line starting there is
  // not before it.
  if (known.known && position > known.from && position <= known.to) {
    at = known.at;
  } else {
    // Past the known stretch only the new part is read back; before it, the log from the start.
    const bool extend = known.known && position > known.to;
    uint64_t start = 0;
    if (FindW3CFieldsLineBefore(source, position, extend ? known.to : 0, &start)) {
      at = start;
      known.from = start;
    } else if (extend) {
      // No newer directive in the added part: the old one holds and the stretch just grows to the
      // new position.
      at = known.at;
    } else {
      known.from = 0;
    }
    known.at = at;
    known.to = position;
    known.known = true;
  }
  // At 0 the result of the sniff above stands.
  if (at > 0) {
    std::string line = ReadSpan(source, at, kFieldsLineBytes);
    // Eight bytes or fewer, a failed read included, hold no column names and give 0, so the format
    // is not forced.
    result = line.size() > kFieldsDirective.size()
                 ? ParseW3CFieldsDirective(reader.parse.w3c, line.data(), kFieldsDirective.size(), line.size())
                 : 0;
  }
  if (result == 1) ForceW3CFormat(reader);
  return static_cast<WORD>(result);
}

void InstallLogReaderHooks() { SetLogReaderHooks(&kLogReaderHooks); }
