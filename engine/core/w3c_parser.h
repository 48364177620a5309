// W3C extended log format: the "#Fields:" column map (one per reading, in its parse state)
// and the parser of data lines through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "hitcore/hit_record.h"
#include "log_parsers.h"

class LogByteSource;

// Parser of kind-11 lines: directives rebuild the map and are rejected like comments; data
// lines are read through the map (consumed is always 0).
[[nodiscard]] LineParseResult ParseW3CLogLine(LogParseState& state, char* line, HitRecord* record, uint32_t length);
// Rebuild `map` from the names in text[start, end) up to the first line end. 1 when it
// names columns including date and time; otherwise 0, the map is invalid and the format
// message has been shown.
[[nodiscard]] int ParseW3CFieldsDirective(W3CFieldMap& map, const char* text, size_t start, size_t end);
// The "#Date:" directive carries nothing the engine uses: 0.
int ParseW3CDateDirective(const char* line);
// Look for "#Fields:" in the first 4096 bytes of a log opened in the middle. Nothing read or
// no directive: 1 with *found false; else *found true and the directive's result.
[[nodiscard]] int SniffW3CFields(W3CFieldMap& map, LogByteSource* source, bool* found);
// The "Invalid Extended Log File Format" message, once per map, through the client's error
// display.
void ShowExtendedFormatError(W3CFieldMap& map);
// End the field line[start, end) (zero byte, trailing blanks removed), unquote it ("" inside
// quotes is one quote), "-" becomes the shared empty text; the index behind the following
// blanks and tabs.
size_t ExtractW3CField(char* line, size_t end, size_t start, char** out);
// record->time from broken-down GMT fields by the engine time rule; false when it fails.
bool ConvertW3CTimeToLocal(LogDateCache& cache, HitRecord* record, const std::tm& gmt);
