// W3C extended log format: the "#Fields:" column map (engine-wide, one instance) and the
// parser of data lines through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "hitcore/hit_record.h"
#include "log_parsers.h"

class LogByteSource;

constexpr int kW3CMaxColumns = 42;
constexpr int16_t kW3CNoColumn = -1;
constexpr int16_t kW3CUnknownField = -3;

// Known field names by index: 0 date, 1 cs-method, 2 c-ip, 3 cs-uri-stem, 4 cs-uri-query,
// 5 sc-bytes, 6 cs-bytes, 7 sc-status, 8 s-ip, 9 cs-username, 10 cs(Referer),
// 11 cs(User-Agent), 12 cs(Cookie), 13 time.
struct W3CFieldMap {
  int16_t columns[kW3CMaxColumns];  // known-field index per column, -3 unknown, -1 none
  int count;
  bool dateSeen;
  bool timeSeen;
  bool errorShown;
};

const W3CFieldMap& CurrentW3CFieldMap();
// All columns -1, count 0, flags off.
void ClearW3CFieldMap();

// Parser of kind-11 lines: directives rebuild the map and are rejected like comments; data
// lines are read through the map (consumed is always 0).
LineParseResult ParseW3CLogLine(char* line, HitRecord* record, uint32_t length);
// Rebuild the map from the names in text[start, end) up to the first line end. 1 when it
// names columns including date and time; otherwise 0, the map is invalid and the format
// message has been shown.
[[nodiscard]] int ParseW3CFieldsDirective(const char* text, size_t start, size_t end);
// The "#Date:" directive carries nothing the engine uses: 0.
int ParseW3CDateDirective(const char* line);
// Look for "#Fields:" in the first 4096 bytes of a log opened in the middle. Nothing read or
// no directive: 1 with *found false; else *found true and the directive's result.
int SniffW3CFields(LogByteSource* source, bool* found);
// The "Invalid Extended Log File Format" message, once per map, through the client's error
// display.
void ShowExtendedFormatError();
// End the field line[start, end) (zero byte, trailing blanks removed), unquote it ("" inside
// quotes is one quote), "-" becomes the shared empty text; the index behind the following
// blanks and tabs.
size_t ExtractW3CField(char* line, size_t end, size_t start, char** out);
// record->time from broken-down GMT fields by the engine time rule; false when it fails.
bool ConvertW3CTimeToLocal(HitRecord* record, const std::tm& gmt);
