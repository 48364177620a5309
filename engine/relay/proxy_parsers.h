// The proxy log line forms and their parsers. Each works in place on a ProxyHitRecord's line
// copy (the LogLineParser contract of the shared reader) and ends with the shared completion
// steps and the cache-result classification.
//
//   2  bracketed:  host server user [date] "method url protocol" status bytes f9 f10 f11
//                  second-bytes f13 ... f20 cache-result      (blank-separated; the tail optional)
//   12 day-name:   host - user [Day, dd Mon yyyy hh:mm:ss zone] method url cache-result bytes
//                  or ... "method url" status bytes
//   3  comma:      23 comma-separated fields (client, user, agent, -, date, time, ..., second
//                  bytes 13, bytes 14, ..., URL 18 or 19, -, cache-result 21, status 22)
//   11 W3C:        "#Fields:" columns, with "cached" and "cs-uri" known besides the shared names
#pragma once

#include <cstdint>
#include <ctime>

#include "line_survey.h"
#include "log_parsers.h"
#include "proxy_record.h"
#include "w3c_parser.h"

namespace relay {

// Line form codes (HitRecord::logKind): 1 none, 2 bracketed, 3 comma-separated, 11 W3C,
// 12 day-name bracketed.
enum : uint16_t { kProxyFormNone = 1, kProxyFormBracketed = 2, kProxyFormComma = 3, kProxyFormW3C = 11, kProxyFormDayName = 12 };

// Profile LogFileFormat codes: 0 auto-detect, 1 Microsoft, 2 Netscape, 3 Border Manager; 4, 5
// and 6 the Microsoft forms whose dates are month/day/year, day/month/year, year/month/day.
enum : int32_t { kProxyLogAutoDetect, kProxyLogMicrosoft, kProxyLogNetscape, kProxyLogBorderManager,
                 kProxyLogMicrosoftUS, kProxyLogMicrosoftEuropean, kProxyLogMicrosoftJapanese };

// Keeps the date order a LogFileFormat code forces (4, 5, 6) in the reading's parse state: 1;
// any other code clears it: 0.
int SetForcedLogFormat(LogParseState& state, int32_t code);

// The parsers of the forms, each a LogLineParser.
using ProxyLineParser = LineParseResult(LogParseState& state, char* line, HitRecord* record, uint32_t length);
ProxyLineParser ParseBracketedLogLine, ParseDayNameLogLine, ParseCommaLogLine, ParseW3CLogLine;
// The parser of `kind`'s lines (the forms above) given a line the reader surveyed up to its CR or
// LF at line[survey.stop], whose blanks, quotes and commas are in `masks`.
LineParseResult ParseSurveyedLogLine(uint16_t kind, LogParseState& state, char* line, HitRecord* record,
                                     uint32_t length, const LineSurvey& survey, const LineMasks* masks);
// The proxy engine's W3C form: "cached" and "cs-uri" known, 48 columns, the agent as it stands,
// dates with "-" or ":", malformed lines and directives shown.
extern const W3CForm kProxyW3CForm;

// Date kind of FinishProxyRecord: a bracketed date text, or a date and time in the regional
// (or forced) order.
enum class ProxyDateKind { kBracketed = 2, kOrdered = 3 };
// Record time, method, host and derived values of a bracketed, day-name or comma line; false
// rejects the line.
[[nodiscard]] bool FinishProxyRecord(LogParseState& state, ProxyDateKind kind, ProxyHitRecord* record);
// Referrer and cookie clean-up, status, success, bytes (the two byte counts added), cache
// statuses, record length and time copy.
void FinishRecordFields(const LogParseState& state, HitRecord* record);

}  // namespace relay
