// Number fields, time conversions and the date formatter.
#include "time_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine_state.h"
#include "engine_texts.h"
#include "hitcore/settings.h"

// Turns text fields into numbers, time values into broken-down times and back, and broken-down
// times into text. The formatter collects its output in a string, one conversion character at a
// time, and cuts it to the caller's buffer only at the end. Month and weekday names come from the
// caller's table or, without one, from a table built for that call. Local and zone-free
// conversions each keep one result per thread, which the next call of the same function
// overwrites.
int64_t FieldToLong(const char* text) {
  if (!text) return 0;
  char field[20];
  // Blanks and a sign use up some of these 19 characters. strncpy adds no NUL when the text fills
  // them, so the next line sets it.
  std::strncpy(field, text, 19);
  field[19] = '\0';
  const char* p = field;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  uint64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
  // 19 digits cannot overflow 64 bits unsigned; larger values wrap as two's complement.
  return static_cast<int64_t>(negative ? 0 - value : value);
}

// Keeps the low 32 bits rather than clamping: "4294967297" gives 1 and "2147483648" gives
// -2147483648.
int32_t FieldToInt(const char* text) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(FieldToLong(text))));
}

struct tm* LocalTimeOf(const DWORD* value) {
  static thread_local struct tm result;
  time_t t = static_cast<time_t>(*value);
  // A failed conversion leaves zeroed fields, not a null pointer; they format as day 00, month 01,
  // year 1900.
  if (!localtime_r(&t, &result)) std::memset(&result, 0, sizeof result);
  return &result;
}

struct tm* GmTimeOf(const DWORD* value) {
  static thread_local struct tm result;
  time_t t = static_cast<time_t>(*value);
  if (!gmtime_r(&t, &result)) std::memset(&result, 0, sizeof result);
  return &result;
}

// The table holds pointers, not copies, so the strings must outlive its use. Slots follow tm_mon
// and tm_wday: 0 is January, and 0 is Sunday.
DateTextNames ClientDateTextNames() {
  DateTextNames names{};
  for (UINT i = 0; i < 12; ++i) {
    names.ShortMonths[i] = LoadEngineString(5628 + i);
    names.LongMonths[i] = LoadEngineString(5640 + i);
  }
  for (UINT i = 0; i < 7; ++i) {
    names.ShortDays[i] = LoadEngineString(5652 + i);
    names.LongDays[i] = LoadEngineString(5659 + i);
  }
  const hitcore::RegionalSettings& regional = hitcore::Engine().Regional;
  names.DateOrder = regional.SystemDateOrder;
  names.DateSeparator = regional.SystemDateSeparator;
  names.TimeSeparator = regional.SystemTimeSeparator;
  return names;
}

namespace {

// A bad index or a missing name becomes "", because a std::string must not be built from null.
const char* NameAt(const char* const* table, int index, int count) {
  return index >= 0 && index < count && table[index] ? table[index] : "";
}

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The text one conversion character writes.
std::string Convert(char c, const struct tm& t, const DateTextNames& names) {
  char text[64];
  switch (c) {
    case '%': return "%";
    case 'a': return NameAt(names.ShortDays, t.tm_wday, 7);
    case 'A': return NameAt(names.LongDays, t.tm_wday, 7);
    case 'b': return NameAt(names.ShortMonths, t.tm_mon, 12);
    case 'B': return NameAt(names.LongMonths, t.tm_mon, 12);
    case 'd': return TwoDigits(t.tm_mday);
    case 'H': return TwoDigits(t.tm_hour);
    case 'M': return TwoDigits(t.tm_min);
    case 'S': return TwoDigits(t.tm_sec);
    case 'j':
      std::snprintf(text, sizeof text, "%03d", t.tm_yday + 1);
      return text;
    case 'm': return TwoDigits(t.tm_mon + 1);
    case 'p': return t.tm_hour < 12 ? "am" : "pm";
    // tm_year counts from 1900, so 2024 is stored as 124 and gives "24".
    case 'y': return TwoDigits(t.tm_year % 100);
    case 'Y':
      std::snprintf(text, sizeof text, "%04d", t.tm_year + 1900);
      return text;
    case 'D': {
      std::string day = TwoDigits(t.tm_mday), month = TwoDigits(t.tm_mon + 1), year = TwoDigits(t.tm_year % 100);
      std::string sep(1, names.DateSeparator);
      // With '/' as separator, 5 March 2024 gives 03/05/24 for order 0, 05/03/24 for 1 and
      // 24/03/05 for 2.
      if (names.DateOrder == 0) return month + sep + day + sep + year;
      if (names.DateOrder == 1) return day + sep + month + sep + year;
      if (names.DateOrder == 2) return year + sep + month + sep + day;
      return "";
    }
    case 'T': {
      if (names.DateOrder < 0 || names.DateOrder > 2) return "";
      std::string sep(1, names.TimeSeparator);
      return TwoDigits(t.tm_hour) + sep + TwoDigits(t.tm_min) + sep + TwoDigits(t.tm_sec);
    }
    default: return "";
  }
}

}  // namespace

int FormatDateTime(char* buffer, int capacity, const char* format, const struct tm* fields, const DateTextNames* names) {
  if (!buffer || capacity <= 0) return 0;
  DateTextNames client;
  if (!names) {
    client = ClientDateTextNames();
    names = &client;
  }
  std::string out;
  for (const char* p = format ? format : ""; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (!p[1]) break;  // a lone "%" at the end writes nothing
    // Steps onto the conversion character, and the loop then passes it; inserted text is not
    // scanned for "%" again.
    out += Convert(*++p, *fields, *names);
  }
  // One byte is kept for the NUL, so the returned length is that of the cut text.
  size_t n = std::min(out.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(buffer, out.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

extern "C" {

// Reads the fields as local time and changes the caller's struct: years below 70 gain 100 (24
// becomes 124, 2024), and mktime normalizes the rest.
DWORD Y2K_mktime(struct tm* fields) {
  if (!fields) return static_cast<DWORD>(-1);
  if (fields->tm_year < 70) fields->tm_year += 100;
  time_t t = mktime(fields);
  return t == static_cast<time_t>(-1) ? static_cast<DWORD>(-1) : static_cast<DWORD>(t);
}

// Reads the fields as UTC through timegm. The month goes straight into tm_mon, so it counts from
// 0, and the year counts from 1900.
void Y2K_mktimeEx(WORD hour, WORD minute, WORD second, WORD month, WORD day, WORD year, DWORD* out) {
  struct tm fields {};
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_mon = month;
  fields.tm_mday = day;
  fields.tm_year = year < 70 ? year + 100 : year;
  fields.tm_isdst = 0;
  time_t t = timegm(&fields);
  if (out) *out = t == static_cast<time_t>(-1) ? static_cast<DWORD>(-1) : static_cast<DWORD>(t);
}

}  // extern "C"
