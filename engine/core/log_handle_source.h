// The record reader over the log handle layer: an open LogHandle as the reader's byte
// source, and the reader hooks through which the handle layer and the log set reach the
// reader (installed when the engine library loads).
#pragma once

#include <cstdint>

#include "hitcore/hit_record.h"
#include "log_byte_source.h"
#include "log_handle.h"

class LogHandleSource final : public LogByteSource {
 public:
  explicit LogHandleSource(LogHandle* log = nullptr) : log_(log) {}
  void Attach(LogHandle* log) { log_ = log; }
  const void* Identity() const override { return log_; }
  uint64_t Size() override { return LogGetFileSize(log_); }
  // One positioned read; a failure has been shown as "Error reading log file %s.".
  [[nodiscard]] bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) override;
  bool IsRowSource() const override { return LogHandleType(log_) == kLogHandleOdbc; }
  // An ODBC source's row as its line (the ODBC source's reader); the end (1) without one.
  [[nodiscard]] int ReadRow(uint64_t position, char* buffer, uint32_t capacity, uint32_t* length, uint64_t* next) override;

 private:
  LogHandle* log_;
};

// ReadLogRecord on an open log.
[[nodiscard]] WORD ReadLogRecordFromHandle(LogHandle* log, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window);
// The time of the first request at or after `position` within `window`: 3 with the time and
// the position behind the request; 1 when there is none; other row-source results as they come.
[[nodiscard]] WORD ReadLogRecordTime(LogHandle* log, uint64_t position, uint32_t window, uint32_t* time, uint64_t* next);
// A log reopened to be read from its middle: when its first 4096 bytes hold a "#Fields:" line,
// the reader reads every further line as W3C extended format. 0 when that line is faulty (its
// message shown), else 1.
WORD RecheckW3CFields(LogHandle* log);
// Before reading a W3C extended log from `position`: the columns in force there are those of
// the last "#Fields:" line before it, however far back (the log is read back from the position,
// once per stretch: what was found is kept on the handle), and every further line is read as
// W3C extended format. A log without a "#Fields:" line in its first 4096 bytes is left as it
// is: 1. 0 when the directive in force is faulty (its message shown).
WORD RecheckW3CFieldsAt(LogHandle* log, uint64_t position);
// The shared record reader behind the log layers (the engine description's reader seam).
extern const LogReaderHooks kLogReaderHooks;
// Puts the shared reader back in place of a stand-in.
void InstallLogReaderHooks();
