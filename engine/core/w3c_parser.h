// W3C extended log format: the "#Fields:" column map (one per reading, in its parse state)
// and the parser of data lines through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "hitcore/hit_record.h"
#include "log_parsers.h"

struct LineMasks;

class LogByteSource;

// What sets one engine's W3C reading apart from another's.
struct W3CForm {
  int16_t knownFields;      // how many of the known names (by index) the form knows
  int maxColumns;           // at most kW3CMaxColumns
  bool agentPlusIsBlank;    // "+" in the agent stands for a blank
  bool colonDateSeparator;  // "1998:01:05" as well as "1998-01-05"
  // A directive naming more columns than fit, or a line short of one of the first
  // knownFields declared values, shows the format message; a blank just before the line end
  // starts one more, empty value.
  bool strict;
  // Receives the values of the fields past the shared fourteen (the text is in the line copy).
  void (*extraField)(HitRecord* record, int16_t field, char* text);
  // The derived values of a parsed record.
  void (*finish)(const LogParseState& state, HitRecord* record);
};
// The web-log engine's form: the fourteen shared names, 42 columns.
extern const W3CForm kWebW3CForm;
enum : int16_t { kW3CFieldCached = 14, kW3CFieldWholeUri = 15 };

// Parser of kind-11 lines: directives rebuild the map and are rejected like comments; data
// lines are read through the map (consumed is always 0).
[[nodiscard]] LineParseResult ParseW3CLogLine(LogParseState& state, char* line, HitRecord* record, uint32_t length);
// The same in the given form.
[[nodiscard]] LineParseResult ParseW3CLogLineAs(const W3CForm& form, LogParseState& state, char* line,
                                                HitRecord* record, uint32_t length);
// ParseW3CLogLine of a framed line without tabs whose blanks and quotes up to lineEnd (its
// terminator) are in `masks` (the line's survey).
[[nodiscard]] LineParseResult ParseFramedW3CLogLine(LogParseState& state, char* line, HitRecord* record,
                                                    uint32_t length, uint32_t lineEnd, const LineMasks* masks);
// The same in the given form.
[[nodiscard]] LineParseResult ParseFramedW3CLogLineAs(const W3CForm& form, LogParseState& state, char* line,
                                                      HitRecord* record, uint32_t length, uint32_t lineEnd,
                                                      const LineMasks* masks);
// Rebuild `map` from the names in text[start, end) up to the first line end. 1 when it
// names columns including date and time; otherwise 0, the map is invalid and the format
// message has been shown.
[[nodiscard]] int ParseW3CFieldsDirective(W3CFieldMap& map, const char* text, size_t start, size_t end,
                                          const W3CForm& form = kWebW3CForm);
// The "#Date:" directive carries nothing the engine uses: 0.
int ParseW3CDateDirective(const char* line);
// Bytes read at a time when looking back for the "#Fields:" line in force.
inline constexpr uint32_t kW3CBackScanBlock = 65536;
// Look for "#Fields:" in the first 4096 bytes of a log opened in the middle. Nothing read or
// no directive: 1 with *found false; else *found true and the directive's result.
[[nodiscard]] int SniffW3CFields(W3CFieldMap& map, LogByteSource* source, bool* found,
                                 const W3CForm& form = kWebW3CForm);
// Start of the last line beginning with "#Fields:" (zero bytes before it passed over, as the reader
// does) that starts in [floor, position), read
// back from `position` in blocks of `block` bytes; false when there is none or a read failed.
[[nodiscard]] bool FindW3CFieldsLineBefore(LogByteSource& source, uint64_t position, uint64_t floor, uint64_t* at,
                                           uint32_t block = kW3CBackScanBlock);
// The "Invalid Extended Log File Format" message, once per map, through the client's error
// display.
void ShowExtendedFormatError(W3CFieldMap& map);
// End the field line[start, end) (zero byte, trailing blanks removed), unquote it ("" inside
// quotes is one quote), "-" becomes the shared empty text; the index behind the following
// blanks and tabs.
size_t ExtractW3CField(char* line, size_t end, size_t start, char** out);
