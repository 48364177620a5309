// Shared set-up of the log reader and parser tests: a clean engine per test (and with it the
// reader, W3C map and forced order of its default run), a zone switch, and records read from
// memory into comparable snapshots.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "log_byte_source.h"
#include "log_parsers.h"
#include "log_reader.h"
#include "log_record.h"
#include "engine_state.h"
#include "hitcore/engine.h"
#include "log_settings.h"
#include "w3c_parser.h"

namespace readertest {

// Sets TZ (a POSIX rule, so no zone database is needed) for the scope.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTZ() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Zone rules used by the tests: eight hours west without daylight saving, and Central
// Europe with its summer time.
constexpr const char* kPacific = "PST8";
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

inline uint32_t EngineTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<uint32_t>(timegm(&fields));
}

// What a test compares of one record.
struct Hit {
  uint16_t kind;
  std::string host, server, user, method, url, protocol, status, bytesText, referrer, agent, cookie;
  uint32_t time;
  int32_t statusCode;
  uint32_t bytes;
  uint8_t success;
  uint32_t urlLength, referrerLength, agentLength;  // as the parser measured them
  uint16_t methodCode;
  bool operator==(const Hit&) const = default;
};

inline Hit Snapshot(const HitRecord& r) {
  return Hit{r.logKind,     r.clientHost,  r.serverText,   r.authUserText, r.methodText,
             r.urlText,     r.protocolText, r.statusText,  r.bytesSentText, r.referrerText,
             r.agentText,   r.cookieText,  r.time,         r.status,       r.bytes,
             r.success,     r.urlLength,   r.referrerLength, r.agentLength, r.methodCode};
}

class LogTest : public ::testing::Test {
 protected:
  // A fresh engine brings a fresh default run: its reader, W3C map, date caches and forced order.
  void SetUp() override {
    hitcore::ResetEngineState();
    InitHitRecord(&record_);
  }
  void TearDown() override {
    FreeHitRecordLine(&record_);
    hitcore::ResetEngineState();
  }

  // Every record of `source` from `start`, calling the reader until it reports the end.
  std::vector<Hit> ReadAll(LogByteSource& source, uint64_t start = 0, uint32_t window = 100000,
                           uint64_t* end = nullptr) {
    std::vector<Hit> hits;
    uint64_t position = start;
    for (;;) {
      uint64_t next = position;
      int result = ReadLogRecord(DefaultLogReader(), &source, position, &record_, &next, window);
      if (result != kReadRecord) {
        if (end) *end = next;
        // A window without a request also ends a call: go on until the data ends.
        if (next <= position || next >= source.Size()) break;
        position = next;
        continue;
      }
      hits.push_back(Snapshot(record_));
      EXPECT_GT(next, position);
      position = next;
    }
    return hits;
  }

  // The one record a single line gives, or nothing when it is rejected.
  std::optional<Hit> ReadLine(const std::string& text) {
    MemoryLogSource source(text);
    ResetLogReader(DefaultLogReader());
    uint64_t next = 0;
    if (ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 100000) != kReadRecord) return std::nullopt;
    return Snapshot(record_);
  }
  // The record of `text` read behind the line `first`, whose read surveyed it.
  std::optional<Hit> ReadLineAfter(const std::string& first, const std::string& text) {
    MemoryLogSource source(first + text);
    ResetLogReader(DefaultLogReader());
    uint64_t next = 0;
    if (ReadLogRecord(DefaultLogReader(), &source, 0, &record_, &next, 100000) != kReadRecord || next != first.size())
      return std::nullopt;
    if (ReadLogRecord(DefaultLogReader(), &source, next, &record_, &next, 100000) != kReadRecord) return std::nullopt;
    return Snapshot(record_);
  }

  HitRecord record_;
};

}  // namespace readertest
