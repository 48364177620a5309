/*
 * Turns requests into log lines by appending text to caller memory: each writer takes the position
 * to write at and returns the new end, so calls chain. Nothing checks the room left, so the caller
 * must provide enough. The date functions convert between calendar dates and day numbers since
 * 1970, and the writer of whole lines keeps the current day's texts so that they are rebuilt only
 * when the day changes. The W3C column set is state that the directive block sets, so that block
 * must be written before the lines whose columns it announces.
 */
#include "log_format.h"

#include <cstring>

namespace qvbench {

const char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

namespace {

const char kServerIp[] = "192.0.2.10";
// Indexed by W3CLayout, so the order must follow that enum. The names must also stay in the order
// in which WriteW3C writes its columns, or readers will assign values to the wrong field.
const char* const kFields[] = {
    "date time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs(User-Agent) cs(Referer)",
    "date time s-ip c-ip cs-username cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs-bytes "
    "time-taken cs(User-Agent) cs(Cookie) cs(Referer)",
};

}  // namespace

char* WriteText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* WriteTextOrDash(char* out, std::string_view text) { return text.empty() ? WriteText(out, "-") : WriteText(out, text); }

namespace {

// Digits come out lowest first and are copied back in reverse: 405 is stored as 5, 0, 4. Twenty
// places are exactly enough for the largest 64-bit value, and the do loop makes 0 print as "0".
char* PutNumber(char* out, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) *out++ = digits[--n];
  return out;
}

}  // namespace

char* WriteTwoDigits(char* out, uint32_t value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

char* WriteClock(char* out, int64_t time) {
  // The remainder of a negative time is negative, so a day is added before the second modulo: -1
  // becomes 86399, which is 23:59:59.
  const int64_t second = ((time % 86400) + 86400) % 86400;
  out = WriteTwoDigits(out, static_cast<uint32_t>(second / 3600));
  *out++ = ':';
  out = WriteTwoDigits(out, static_cast<uint32_t>(second / 60 % 60));
  *out++ = ':';
  return WriteTwoDigits(out, static_cast<uint32_t>(second % 60));
}

// Division truncates towards zero, so times before 1970 are shifted first to round down: -1 and
// -86400 both give day -1. This agrees with the wrapping in WriteClock.
int64_t DayOfTime(int64_t time) { return time >= 0 ? time / 86400 : (time - 86399) / 86400; }

char* WriteIsoDate(char* out, int64_t day) {
  const CivilDate date = CivilFromDays(day);
  // The year is not padded, so the text has ten characters only for years 1000 to 9999. CacheDay
  // relies on that length, as isoDate_ has no room for more.
  out = PutNumber(out, static_cast<uint64_t>(date.year));
  *out++ = '-';
  out = WriteTwoDigits(out, date.month);
  *out++ = '-';
  return WriteTwoDigits(out, date.day);
}

char* WriteDecimal(char* out, uint64_t value) { return PutNumber(out, value); }

char* WriteIpText(char* out, uint32_t ip) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out = PutNumber(out, (ip >> shift) & 0xFF);
    // A dot follows each byte but the last, where shift is 0.
    if (shift) *out++ = '.';
  }
  return out;
}

namespace {

char* PutHost(char* out, const Hit& hit) {
  return hit.host.empty() ? WriteIpText(out, hit.ip) : WriteText(out, hit.host);
}

// Splits path and query as the W3C columns want them.
void SplitUri(const Hit& hit, std::string_view& stem, std::string_view& query) {
  stem = hit.path;
  query = hit.query;
  // A query inside the path wins over hit.query: "/a?b=1" gives the stem "/a" and the query "b=1".
  // Both results are views into the hit's texts and copy nothing.
  const size_t mark = stem.find('?');
  if (mark != std::string_view::npos) {
    query = stem.substr(mark + 1);
    stem = stem.substr(0, mark);
  }
}

}  // namespace

char* WritePlussed(char* out, std::string_view text) {
  if (text.empty()) return WriteText(out, "-");
  for (char c : text) *out++ = c == ' ' ? '+' : c;
  return out;
}

// Counts in years that begin on 1 March, so that a leap day falls at the end of its year. For
// 2024-03-04, era is 5, yoe 24, doy 3 and doe 8769, giving 730485 + 8769 - 719468 = 19786. A day
// past the month's end is not refused but runs into the next month, which ParseIsoDay uses to
// detect it.
int64_t DaysFromCivil(int32_t year, uint32_t month, uint32_t day) {
  const int32_t y = year - (month <= 2 ? 1 : 0);
  const int32_t era = (y >= 0 ? y : y - 399) / 400;
  const uint32_t yoe = static_cast<uint32_t>(y - era * 400);
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31 for
  // April, 61 for May.
  const uint32_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras of 146097 days.
CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const uint32_t doe = static_cast<uint32_t>(days - era * 146097);
  // Takes out the leap days gathered so far before dividing by 365. For doe 8769 that is (8769 -
  // 6) / 365 = 24.
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint32_t mp = (5 * doy + 2) / 153;
  const uint32_t day = doy - (153 * mp + 2) / 5 + 1;
  const uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the March-based year before, so they get one year back.
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int32_t>(year), month, day};
}

// Day 0 was a Thursday, number 4. The remainder lies between -6 and 6, so adding 4 + 7 keeps the
// sum positive: day -1 gives 10 % 7 = 3, a Wednesday.
uint32_t WeekdayFromDays(int64_t days) { return static_cast<uint32_t>(((days % 7) + 11) % 7); }

LineWriter::LineWriter(LogFormat format, int32_t zoneMinutes) : format_(format) {
  // Hours and minutes are split from the magnitude, as a negative remainder would not form digits:
  // -330 becomes "-0530".
  const uint32_t magnitude = static_cast<uint32_t>(zoneMinutes < 0 ? -zoneMinutes : zoneMinutes);
  zone_[0] = zoneMinutes < 0 ? '-' : '+';
  WriteTwoDigits(zone_ + 1, magnitude / 60);
  WriteTwoDigits(zone_ + 3, magnitude % 60);
  zone_[5] = 0;
}

void LineWriter::CacheDay(int64_t day) {
  // cachedDay_ starts at INT64_MIN, so the first line fills both texts.
  if (day == cachedDay_) return;
  cachedDay_ = day;
  const CivilDate date = CivilFromDays(day);
  WriteTwoDigits(ncsaDate_, date.day);
  ncsaDate_[2] = '/';
  std::memcpy(ncsaDate_ + 3, kMonthNames + 3 * (date.month - 1), 3);
  ncsaDate_[6] = '/';
  // Written as two pairs, 20 and 24 for 2024, to fill the fixed eleven characters.
  WriteTwoDigits(ncsaDate_ + 7, static_cast<uint32_t>(date.year / 100));
  WriteTwoDigits(ncsaDate_ + 9, static_cast<uint32_t>(date.year % 100));
  WriteIsoDate(isoDate_, day);
}

char* LineWriter::Write(char* out, const Hit& hit) {
  // Must come first, because both line forms copy the cached date texts.
  CacheDay(DayOfTime(hit.time));
  out = format_ == LogFormat::W3C ? WriteW3C(out, hit) : WriteNcsa(out, hit);
  *out++ = '\n';
  return out;
}

char* LineWriter::WriteNcsa(char* out, const Hit& hit) {
  out = PutHost(out, hit);
  out = WriteText(out, " - ");
  out = WriteTextOrDash(out, hit.user);
  out = WriteText(out, " [");
  out = WriteText(out, std::string_view(ncsaDate_, sizeof ncsaDate_));
  *out++ = ':';
  out = WriteClock(out, hit.time);
  *out++ = ' ';
  out = WriteText(out, std::string_view(zone_, 5));
  out = WriteText(out, "] \"");
  out = WriteText(out, hit.method);
  *out++ = ' ';
  out = WriteText(out, hit.path);
  if (!hit.query.empty()) {
    *out++ = '?';
    out = WriteText(out, hit.query);
  }
  out = WriteText(out, hit.http10 ? " HTTP/1.0\" " : " HTTP/1.1\" ");
  out = PutNumber(out, hit.status);
  *out++ = ' ';
  // An unknown size is "-" here, while WriteW3C puts 0 in its numeric column.
  out = hit.bytes < 0 ? WriteText(out, "-") : PutNumber(out, static_cast<uint64_t>(hit.bytes));
  // The common format ends with the size; what follows belongs to the combined one.
  if (format_ == LogFormat::Common) return out;
  out = WriteText(out, " \"");
  out = WriteTextOrDash(out, hit.referrer);
  out = WriteText(out, "\" \"");
  out = WriteTextOrDash(out, hit.agent);
  *out++ = '"';
  // The cookie is an extra field, left out altogether when empty, so lines may differ in their
  // number of fields.
  if (!hit.cookie.empty()) {
    out = WriteText(out, " \"");
    out = WriteText(out, hit.cookie);
    *out++ = '"';
  }
  return out;
}

char* LineWriter::WriteW3C(char* out, const Hit& hit) {
  std::string_view stem, query;
  SplitUri(hit, stem, query);
  const bool extended = layout_ == W3CLayout::Extended;
  out = WriteText(out, std::string_view(isoDate_, sizeof isoDate_));
  *out++ = ' ';
  out = WriteClock(out, hit.time);
  *out++ = ' ';
  if (extended) {
    out = WriteText(out, kServerIp);
    *out++ = ' ';
  }
  out = WriteIpText(out, hit.ip);
  *out++ = ' ';
  if (extended) {
    out = WriteTextOrDash(out, hit.user);
    *out++ = ' ';
  }
  out = WriteText(out, hit.method);
  *out++ = ' ';
  out = WriteText(out, stem);
  *out++ = ' ';
  out = WriteTextOrDash(out, query);
  *out++ = ' ';
  out = PutNumber(out, hit.status);
  *out++ = ' ';
  out = PutNumber(out, hit.bytes < 0 ? 0 : static_cast<uint64_t>(hit.bytes));
  *out++ = ' ';
  if (extended) {
    out = PutNumber(out, hit.bytesIn);
    *out++ = ' ';
    out = PutNumber(out, hit.millis);
    *out++ = ' ';
  }
  out = WritePlussed(out, hit.agent);
  *out++ = ' ';
  if (extended) {
    out = WriteTextOrDash(out, hit.cookie);
    *out++ = ' ';
  }
  return WriteTextOrDash(out, hit.referrer);
}

char* LineWriter::WriteW3CDirectives(char* out, int64_t time, W3CLayout layout) {
  // Stays in force for the W3C lines that follow, until the next block.
  layout_ = layout;
  out = WriteText(out, "#Software: Microsoft Internet Information Services 6.0\n#Version: 1.0\n#Date: ");
  out = WriteIsoDate(out, DayOfTime(time));
  *out++ = ' ';
  out = WriteClock(out, time);
  out = WriteText(out, "\n#Fields: ");
  out = WriteText(out, kFields[static_cast<int>(layout)]);
  *out++ = '\n';
  return out;
}

}  // namespace qvbench
