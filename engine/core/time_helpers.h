// Number fields, broken-down times and the date and time formatter the engine uses for file
// names, log paths and labels. Not reentrant across threads' shared results, like the engine.
#pragma once

#include <cstdint>
#include <ctime>

#include "qvwin/types.h"

// Names and separators the formatter writes. The report vocabulary supplies its own; without
// one the client's strings and the system's regional settings are used.
struct DateTextNames {
  const char* ShortMonths[12];
  const char* LongMonths[12];
  const char* ShortDays[7];
  const char* LongDays[7];
  int DateOrder;  // 0 month-day-year, 1 day-month-year, 2 year-month-day; others write no %D/%T
  char DateSeparator;
  char TimeSeparator;
};

// The decimal number at the start of the text's first 19 characters (leading blanks and a
// sign allowed, stops at the first non-digit), wrapped to 32 bits.
int32_t FieldToInt(const char* text);
// The same as a 64-bit value.
int64_t FieldToLong(const char* text);
// The time value broken down as local time, into a per-thread result.
struct tm* LocalTimeOf(const DWORD* value);
// The time value broken down with no zone, into a per-thread result.
struct tm* GmTimeOf(const DWORD* value);
// The client's month and weekday names (string ids 5628-5665) with the system's regional
// date order and separators.
DateTextNames ClientDateTextNames();
// Copies `format` into `buffer` (at most capacity - 1 characters and a NUL), replacing %%, %a,
// %A, %b, %B, %d, %H, %M, %S, %j, %m, %p, %y, %Y, %D and %T; any other "%x" writes nothing.
// `names` null means ClientDateTextNames(). Returns the length written.
int FormatDateTime(char* buffer, int capacity, const char* format, const struct tm* fields, const DateTextNames* names);
