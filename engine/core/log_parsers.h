// One parser per log line form, the shared completion step and the date and time rules.
// Every parser works in place on the record's line copy (the framed line, the line after it
// when it was buffered, zero-terminated): it ends field texts with zero bytes and points the
// record's texts at them.
#pragma once

#include <cstdint>
#include <ctime>

#include "hitcore/hit_record.h"
#include "line_survey.h"
#include "log_parse_state.h"

struct LineParseResult {
  // Bytes of the copy used, up to and including the terminator of the last line used;
  // 0 = the framed line.
  uint32_t consumed = 0;
  bool rejected = true;
  // The line was not a request of a known method: the reader restarts its window.
  bool restartWindow = false;
};

// Parser contract: `line` is record->lineBuffer, `length` its bytes before the final zero;
// `state` is the reading's own (date cache, W3C columns, forced order, settings).
using LogLineParser = LineParseResult (*)(LogParseState& state, char* line, HitRecord* record, uint32_t length);

[[nodiscard]] LineParseResult ParseCommonLogLine(LogParseState& state, char* line, HitRecord* record, uint32_t length);
// Which of the bytes that ask for more work a framed line holds, as its survey found them; a
// byte not looked for counts as held.
struct FramedLineBytes {
  bool backslash = true;  // quoted fields may hold escapes
  bool percent = true;    // URLs may hold escapes
  bool question = true;   // URLs may hold queries
};
// ParseCommonLogLine of a line the reader has framed: its first zero, CR or LF byte is the line
// end at line[lineEnd], so the line is not searched for it again; `bytes` tells which rarer bytes
// the line may hold; `masks`, when given, are the line's up to lineEnd.
[[nodiscard]] LineParseResult ParseFramedCommonLogLine(LogParseState& state, char* line, HitRecord* record,
                                                       uint32_t length, uint32_t lineEnd, FramedLineBytes bytes,
                                                       const LineMasks* masks = nullptr);
[[nodiscard]] LineParseResult ParseIISLogLine(LogParseState& state, char* line, HitRecord* record, uint32_t length);
[[nodiscard]] LineParseResult ParseTimeStampLogLine(LogParseState& state, char* line, HitRecord* record,
                                                    uint32_t length);
[[nodiscard]] LineParseResult ParseTabLogLine(LogParseState& state, char* line, HitRecord* record, uint32_t length);
[[nodiscard]] LineParseResult ParseKeyValueLogLine(LogParseState& state, char* line, HitRecord* record,
                                                   uint32_t length);
// Kind 7: "referrer -> page".
[[nodiscard]] LineParseResult ParseReferrerLogLine(LogParseState& state, char* line, HitRecord* record,
                                                   uint32_t length);
// Kind 9: the reader has cut the line to the quoted referrer behind a bracketed date.
[[nodiscard]] LineParseResult ParseDatedReferrerLogLine(LogParseState& state, char* line, HitRecord* record,
                                                        uint32_t length);
[[nodiscard]] LineParseResult ParseAgentLogLine(LogParseState& state, char* line, HitRecord* record, uint32_t length);

// The parser the engine offers for a log kind (its description's list), null for kind 1 and
// unknown kinds.
LogLineParser ParserForLogKind(uint16_t kind);

// Completion shared by the common, IIS, time-stamp and tab parsers: date by kind, time rule,
// method, host, derived values. false rejects the line.
[[nodiscard]] bool FinishLogRecord(LogParseState& state, uint16_t kind, HitRecord* record);
// The same for a record whose hostText length (strlen) the parser knows; without
// `urlMayHoldQuery` its URL holds no "?" (the cold-fusion form needs one).
[[nodiscard]] bool FinishLogRecord(LogParseState& state, uint16_t kind, HitRecord* record, size_t hostLength,
                                   bool urlMayHoldQuery = true);
// Referrer and cookie clean-up, status, success, bytes, recordLength 471, headerTime.
void DeriveRecordValues(const LogParseState& state, HitRecord* record);

// Date and time of an IIS, tab-separated or ODBC line in date order `order` (the forced
// order wins when a profile sets one). The result of IsValidLogTime.
[[nodiscard]] bool ParseLogDateText(const LogParseState& state, const char* text, int32_t order, std::tm* out);
// Day 1-31, month 0-11, year since 1900 at least 93, hour 0-23, minute and second 0-59.
bool IsValidLogTime(const std::tm& fields);
// Common-log date "10/Oct/2000:13:55:36 -0700" or "Tue, 10 Oct 2000 13:55:36 -0700"; *gmt
// when the zone offset is 0 or absent. false for an unknown month or a year 100-1899.
[[nodiscard]] bool ParseCommonLogDate(const char* text, std::tm* out, bool* gmt);
// The engine time of a common-log date as ParseCommonLogDate, IsValidLogTime and the time rule
// for its zone give it; false where one of them refuses the text. Reads the fixed form at
// its places and, within the hour of the date before, only its minutes and seconds.
[[nodiscard]] bool CommonLogDateToEngineTime(LogDateCache& cache, const char* text, uint32_t* out);
// The same for a text followed by at least `readable` bytes that may be read (its NUL and what
// lies behind it, written or not), which lets the kept hour be compared a word at a time.
[[nodiscard]] bool CommonLogDateToEngineTime(LogDateCache& cache, const char* text, size_t readable, uint32_t* out);
// Time-stamp date "Jan 05 10:00:00 1998". false for an unknown month or a year 100-1899.
[[nodiscard]] bool ParseTimeStampDate(const char* text, std::tm* out);
// Engine time of broken-down fields as logged (no zone arithmetic); false when it does not
// fit 32 bits.
[[nodiscard]] bool LoggedFieldsToEngineTime(LogDateCache& cache, const std::tm& fields, uint32_t* out);
// Engine time of broken-down GMT fields: the local wall clock at that instant, with the
// offset in force then (daylight saving included). false when it does not fit 32 bits.
[[nodiscard]] bool GmtFieldsToEngineTime(LogDateCache& cache, const std::tm& fields, uint32_t* out);
// The engine time of a W3C line's GMT date and time texts (as read with the date separator
// rule `colon`) when they fall in the hour kept from an earlier line: the time text is
// "hh:mm:ss" and the zone is the same. false: read the texts whole and call
// KeepW3CDateTime.
[[nodiscard]] bool W3CDateTimeInKeptHour(const LogDateCache& cache, const char* date, const char* time, bool colon,
                                         uint32_t* out);
// GmtFieldsToEngineTime of the fields read from those texts, the hour kept when its texts
// allow it and every second of it converts with one offset.
[[nodiscard]] bool KeepW3CDateTime(LogDateCache& cache, const char* date, const char* time, bool colon,
                                   const std::tm& fields, uint32_t* out);
// record->time from seconds since 1970 GMT to the engine time; false when it does not fit.
bool ConvertEpochToRecordTime(HitRecord* record);

// The time given to every referrer-log and agent-log record: the engine's "now" when the
// first such line of its kind was read by the state's engine.
uint32_t FirstSeenLogTime(LogParseState& state, uint16_t kind);
