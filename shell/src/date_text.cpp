// Date and time texts: the regional forms of win.ini [intl] (read on every call) and the
// library's fixed English forms. Broken-down times come from localtime_r or gmtime_r.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qvshell/dates.h"
#include "qvshell/helpers.h"
#include "qvwin/ini.h"
#include "qvwin/qvpath.h"
#include "qvwin/time.h"

namespace {

// Formats clock values and Unix times as short text and parses such text back into separate
// fields. The regional functions take an Intl snapshot from ReadIntl, then either build text
// through Join3 and PutShort or split it through Fields and ToInt, with the date order deciding
// which number comes first. The fixed English functions skip the settings and print straight into
// the caller's buffer. Nothing is kept between calls, and the caller supplies every output buffer.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// PutShort adds a terminator after these 8 characters, so a regional output buffer needs at least
// 9 bytes.
constexpr size_t kShortText = 8;  // the regional texts fit "99/99/99"
// Lies above every range the validity checks accept, so a field missing from the text fails its
// check.
constexpr WORD kUnset = 65535;

struct Intl {
  // 0 is month-day-year, 1 day-month-year, 2 year-month-day. With a larger value FormatIntl writes
  // neither text and ReadDate changes no field.
  UINT order = 0;       // iDate
  std::string date_sep;  // at most the first character of sDate
  std::string time_sep;
  std::string country;
};

std::string FirstChar(const char* key, const char* fallback) {
  char buf[16];
  GetProfileStringA("intl", key, fallback, buf, sizeof buf);
  // An empty setting must give an empty string, not a string of one zero byte.
  return std::string(buf, buf[0] ? 1 : 0);
}

Intl ReadIntl() {
  const qvp::SettingsReadBatch batch;  // one look at WIN.INI for its four keys
  Intl intl;
  intl.order = GetProfileIntA("intl", "iDate", 0);
  intl.date_sep = FirstChar("sDate", "/");
  intl.time_sep = FirstChar("sTime", ":");
  char country[64];
  GetProfileStringA("intl", "sCountry", "United States", country, sizeof country);
  intl.country = country;
  return intl;
}

// Copies a short text, cut to the regional texts' 8 characters.
void PutShort(LPSTR out, const std::string& text) {
  // Join3 can exceed the limit: hour 100 gives "100:05:09", which is stored as "100:05:0".
  size_t n = std::min(text.size(), kShortText);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Pads each number to at least two digits but does not shorten longer ones: 7, 4, 26 with "/"
// gives "07/04/26".
std::string Join3(int a, int b, int c, const std::string& sep) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d%s%02d%s%02d", a, sep.c_str(), b, sep.c_str(), c);
  return buf;
}

// The C run-time's text-to-integer rule: blanks, a sign, leading digits; no digits give 0.
int ToInt(const std::string& field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  long value = 0;
  // The bound on value prevents overflow: the last step starts from at most 99999999 and ends at
  // 999999999, which fits an int. Digits after that are ignored.
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9' && value < 100000000; ++i) {
    value = value * 10 + (field[i] - '0');
  }
  return static_cast<int>(negative ? -value : value);
}

// Splits at each separator and keeps empty fields, which ToInt reads as 0: "1//26" gives "1", ""
// and "26".
std::vector<std::string> Fields(LPCSTR text, const std::string& sep) {
  std::vector<std::string> fields;
  // No fields means that ReadTime and ReadDate leave the caller's preset values alone.
  if (!text || !*text) return fields;
  std::string s(text);
  if (sep.empty()) return {s};
  size_t start = 0;
  for (size_t pos; (pos = s.find(sep[0], start)) != std::string::npos; start = pos + 1) {
    fields.push_back(s.substr(start, pos - start));
  }
  fields.push_back(s.substr(start));
  return fields;
}

// Overwrites hour, minute and second with the fields present.
void ReadTime(LPCSTR text, const Intl& intl, WORD* hour, WORD* minute, WORD* second) {
  std::vector<std::string> f = Fields(text, intl.time_sep);
  WORD* slots[] = {hour, minute, second};
  // A fourth field and later ones are ignored. The cast wraps negatives, so "-1" becomes 65535,
  // which IsValidIntlTime rejects.
  for (size_t i = 0; i < f.size() && i < 3; ++i) *slots[i] = static_cast<WORD>(ToInt(f[i]));
}

// Overwrites month (0-11), day and year with the fields present, in iDate order.
void ReadDate(LPCSTR text, const Intl& intl, WORD* month, WORD* day, WORD* year) {
  // Also keeps the index into the three rows of `orders` in range.
  if (intl.order > 2) return;
  std::vector<std::string> f = Fields(text, intl.date_sep);
  WORD* orders[3][3] = {{month, day, year}, {day, month, year}, {year, month, day}};
  for (size_t i = 0; i < f.size() && i < 3; ++i) {
    // Comparing pointers finds the month in whichever column it stands. Text month 7 is stored as
    // 6; a typed 0 wraps to 65535, which IsValidIntlDate rejects.
    WORD* slot = orders[intl.order][i];
    *slot = static_cast<WORD>(ToInt(f[i]) - (slot == month ? 1 : 0));
  }
}

void FormatIntl(const tm& t, const Intl& intl, LPSTR time_text, LPSTR date_text) {
  // Two-digit years; % 100 rather than "- 100" keeps years from 2100 on within the field.
  int year = t.tm_year % 100;
  int month = t.tm_mon + 1;
  std::string date;
  // The date is built before anything is written, so an unknown order leaves both buffers as they
  // were.
  switch (intl.order) {
    case 0: date = Join3(month, t.tm_mday, year, intl.date_sep); break;
    case 1: date = Join3(t.tm_mday, month, year, intl.date_sep); break;
    case 2: date = Join3(year, month, t.tm_mday, intl.date_sep); break;
    default: return;
  }
  PutShort(time_text, Join3(t.tm_hour, t.tm_min, t.tm_sec, intl.time_sep));
  PutShort(date_text, date);
}

void CopyOut(LPSTR out, const char* text) { std::memcpy(out, text, std::strlen(text) + 1); }

}  // namespace

extern "C" {

// The country alone picks the order here, not iDate or sDate: 4 July 2026 is "07/04/26" for United
// States and "04/07/26" for any other country.
LPSTR GetCurrentDateText(LPSTR out) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  Intl intl = ReadIntl();
  int year = now.wYear % 100;
  PutShort(out, qvp::EqualNoCase(intl.country, "United States") ? Join3(now.wMonth, now.wDay, year, "/")
                                                                : Join3(now.wDay, now.wMonth, year, "/"));
  return out;
}

LPSTR GetCurrentTimeText(LPSTR out) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  Intl intl = ReadIntl();
  char buf[32];
  // For France 14:05:09 reads "14h05m09", again exactly 8 characters.
  bool france = qvp::EqualNoCase(intl.country, "France");
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", now.wHour, france ? 'h' : ':', now.wMinute, france ? 'm' : ':',
                now.wSecond);
  PutShort(out, buf);
  return out;
}

void FormatIntlTime(WORD hour, WORD minute, WORD second, LPSTR out) {
  Intl intl = ReadIntl();
  if (intl.order > 2) return;
  PutShort(out, Join3(hour, minute, second, intl.time_sep));
}

void GetIntlDateTimeEx(BOOL local, LPSTR timeText, LPSTR dateText, int64_t value) {
  tm t{};
  time_t v = static_cast<time_t>(value);
  // Negative values are refused before the conversion; they and times the C library cannot convert
  // give "N/A" in both buffers.
  if (value < 0 || !(local ? localtime_r(&v, &t) : gmtime_r(&v, &t))) {
    CopyOut(timeText, "N/A");
    CopyOut(dateText, "N/A");
    return;
  }
  FormatIntl(t, ReadIntl(), timeText, dateText);
}

void GetIntlDateTime(LPSTR timeText, LPSTR dateText, int64_t value) {
  GetIntlDateTimeEx(FALSE, timeText, dateText, value);
}

void GetIntlLocalDateTime(LPSTR timeText, LPSTR dateText, int64_t value) {
  GetIntlDateTimeEx(TRUE, timeText, dateText, value);
}

// Presets midnight of the current local day, then lets the texts overwrite what they contain. With
// ":" as separator, "9:30" and no date text give 09:30:00 today. The month comes out as 0-11 and
// the year counts from 1900.
void ParseIntlDateTime(LPCSTR timeText, LPCSTR dateText, WORD* hour, WORD* minute, WORD* second, WORD* month,
                       WORD* day, WORD* year) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  Intl intl = ReadIntl();
  *hour = *minute = *second = 0;
  *month = static_cast<WORD>(now.wMonth - 1);
  *day = now.wDay;
  *year = static_cast<WORD>(now.wYear - 1900);
  ReadTime(timeText, intl, hour, minute, second);
  ReadDate(dateText, intl, month, day, year);
  // Two-digit years below 70 belong to the 2000s: 26 becomes 126 (2026), while 85 stays 1985. A
  // preset current year is already above 70.
  if (*year < 70) *year = static_cast<WORD>(*year + 100);
}

BOOL IsValidIntlDate(LPCSTR dateText) {
  WORD month = kUnset, day = kUnset, year = kUnset;
  ReadDate(dateText, ReadIntl(), &month, &day, &year);
  // The month is 0-based here, so 1 is February. Its limit is 29 whatever the year, and the year
  // itself is not tested.
  return (month <= 11 && day >= 1 && day <= (month == 1 ? 29 : 31)) ? TRUE : FALSE;
}

// All three fields must be present: "12:30" fails because the second keeps kUnset.
BOOL IsValidIntlTime(LPCSTR timeText) {
  WORD hour = kUnset, minute = kUnset, second = kUnset;
  ReadTime(timeText, ReadIntl(), &hour, &minute, &second);
  return (hour < 24 && minute < 60 && second < 60) ? TRUE : FALSE;
}

void QVUI_GetDateTime(LPSTR out) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  // The remainders keep both indexes inside their tables; month 1 maps to entry 0 and 12 to entry
  // 11. A result looks like "Sat, Jul 4, 2026 at 09:05".
  std::sprintf(out, "%s, %s %hu, %u at %02hu:%02hu", kDays[t.wDayOfWeek % 7], kMonths[(t.wMonth + 11) % 12], t.wDay,
               unsigned{t.wYear}, t.wHour, t.wMinute);
}

void QVUI_GetDate(LPSTR out) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  std::sprintf(out, "%s, %s %hu, %u", kDays[t.wDayOfWeek % 7], kMonths[(t.wMonth + 11) % 12], t.wDay,
               unsigned{t.wYear});
}

void QVUI_GetTime(LPSTR out) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  std::sprintf(out, "%02hu:%02hu", t.wHour, t.wMinute);
}

void QVUI_GetASCIIElapsedTime(DWORD seconds, LPSTR out) {
  // Hours are not wrapped at a day: 90061 seconds gives "25:01:01". The largest DWORD needs 13
  // characters plus the terminator.
  std::sprintf(out, "%02u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

}  // extern "C"
