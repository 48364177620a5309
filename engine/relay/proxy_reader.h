// The proxy engine's record reader: the shared reader (buffer, framing, gaps, long lines,
// growing logs, row sources) with the proxy line forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log_byte_source.h"
#include "log_reader.h"
#include "proxy_record.h"

namespace relay {

// The form code of the line at buffer[start] (buffered data up to `end`), scanning up to its
// CR or LF: 1 a "format=" header or a line without the characters below; 11 a W3C directive
// ("#Version:", "#Date:", "#Fields:", which turns the reader's W3C mode on) or any line in
// W3C mode; 3 at the 21st comma; 12 at a "[Mon," ... "[Sun," day-name date; 2 for a line with
// a double quote, "[" or "]" (12 when it has brackets but no double quote). Case-sensitive.
// `survey`, when given, is the line's, its stop at the line's CR or LF.
uint16_t DetectLogLineFormat(LogReaderState& reader, const char* buffer, uint32_t start, uint32_t end,
                             const LineSurvey* survey = nullptr);

// Whether reading a line of the form leaves the reader's state alone, so that it may be read
// ahead in a chunk: the data lines of every form (a W3C directive sets the columns, a line of
// no form may be the header of another).
bool LeavesStateAlone(uint16_t kind, const char* data);

// The proxy line forms (the proxy engine's description names them).
extern const LogLineForms kProxyLineForms;

// The next proxy record at or after `position`, as the shared ReadLogRecord (3 a record with
// its site set, 1 end, 2 gap, 4 failed).
[[nodiscard]] int ReadLogRecord(LogReaderState& reader, LogByteSource* source, uint64_t position,
                                ProxyHitRecord* record, uint64_t* next, uint32_t window);

// A date-time column read as text, as the proxy line forms read it: "date time" becomes
// "date, hour" and the rest of the time from its separator, the hour on the 24-hour clock ("PM"
// adds 12 below 12, "AM" makes 12 0) and a trailing "AM" or "PM" dropped; the date stays as it
// is. A text without a blank stays as it is; a time without ":" or "." gives "".
std::string ConvertODBCTimeText(std::string_view text);

}  // namespace relay
