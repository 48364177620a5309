#include "log_handle_source.h"

#include "log_reader.h"
#include "log_record.h"

namespace {

// The working record of time look-ups; its line buffer is kept for the next look-up.
HitRecord& TimeRecord() {
  static HitRecord record = [] {
    HitRecord r;
    InitHitRecord(&r);
    return r;
  }();
  return record;
}

const LogReaderHooks kHooks = {ResetLogReader, ReadLogRecordTime, ReadLogRecordFromHandle};

// The engine's reader is in place as soon as the library is loaded.
const bool kInstalled = (InstallLogReaderHooks(), true);

}  // namespace

bool LogHandleSource::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t* got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  DWORD read = 0;
  BOOL ok = LogReadFile(log_, buffer, count, &read, &at);
  *got = read;
  return ok != FALSE;
}

int LogHandleSource::ReadRow(uint64_t, char*, uint32_t, uint32_t* length, uint64_t*) {
  *length = 0;
  return kReadEnd;
}

WORD ReadLogRecordFromHandle(LogHandle* log, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window) {
  LogHandleSource source(log);
  return static_cast<WORD>(ReadLogRecord(&source, position, record, next, window));
}

WORD ReadLogRecordTime(LogHandle* log, uint64_t position, uint32_t window, uint32_t* time, uint64_t* next) {
  HitRecord& record = TimeRecord();
  WORD result = ReadLogRecordFromHandle(log, position, &record, next, window);
  if (result == kReadRecord) *time = record.time;
  return result;
}

void InstallLogReaderHooks() {
  (void)kInstalled;
  SetLogReaderHooks(&kHooks);
}
