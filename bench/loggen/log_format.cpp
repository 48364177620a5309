#include "log_format.h"

#include <cstring>

namespace qvbench {
namespace {

const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
const char kServerIp[] = "192.0.2.10";
const char* const kFields[] = {
    "date time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs(User-Agent) cs(Referer)",
    "date time s-ip c-ip cs-username cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs-bytes "
    "time-taken cs(User-Agent) cs(Cookie) cs(Referer)",
};

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutOrDash(char* out, std::string_view text) { return text.empty() ? Put(out, "-") : Put(out, text); }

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

char* Put2(char* out, uint32_t value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

char* PutClock(char* out, int64_t time) {
  const int64_t second = ((time % 86400) + 86400) % 86400;
  out = Put2(out, static_cast<uint32_t>(second / 3600));
  *out++ = ':';
  out = Put2(out, static_cast<uint32_t>(second / 60 % 60));
  *out++ = ':';
  return Put2(out, static_cast<uint32_t>(second % 60));
}

int64_t DayOf(int64_t time) { return time >= 0 ? time / 86400 : (time - 86399) / 86400; }

char* PutIsoDate(char* out, int64_t day) {
  const CivilDate date = CivilFromDays(day);
  out = PutNumber(out, static_cast<uint64_t>(date.year));
  *out++ = '-';
  out = Put2(out, date.month);
  *out++ = '-';
  return Put2(out, date.day);
}

}  // namespace

char* WriteDecimal(char* out, uint64_t value) { return PutNumber(out, value); }

char* WriteIpText(char* out, uint32_t ip) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out = PutNumber(out, (ip >> shift) & 0xFF);
    if (shift) *out++ = '.';
  }
  return out;
}

namespace {

char* PutHost(char* out, const Hit& hit) {
  return hit.host.empty() ? WriteIpText(out, hit.ip) : Put(out, hit.host);
}

// Splits path and query as the W3C columns want them.
void SplitUri(const Hit& hit, std::string_view& stem, std::string_view& query) {
  stem = hit.path;
  query = hit.query;
  const size_t mark = stem.find('?');
  if (mark != std::string_view::npos) {
    query = stem.substr(mark + 1);
    stem = stem.substr(0, mark);
  }
}

// W3C fields hold no blanks: agents are written with "+" in their place.
char* PutPlussed(char* out, std::string_view text) {
  if (text.empty()) return Put(out, "-");
  for (char c : text) *out++ = c == ' ' ? '+' : c;
  return out;
}

}  // namespace

int64_t DaysFromCivil(int32_t year, uint32_t month, uint32_t day) {
  const int32_t y = year - (month <= 2 ? 1 : 0);
  const int32_t era = (y >= 0 ? y : y - 399) / 400;
  const uint32_t yoe = static_cast<uint32_t>(y - era * 400);
  const uint32_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const uint32_t doe = static_cast<uint32_t>(days - era * 146097);
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint32_t mp = (5 * doy + 2) / 153;
  const uint32_t day = doy - (153 * mp + 2) / 5 + 1;
  const uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int32_t>(year), month, day};
}

uint32_t WeekdayFromDays(int64_t days) { return static_cast<uint32_t>(((days % 7) + 11) % 7); }

LineWriter::LineWriter(LogFormat format, int32_t zoneMinutes) : format_(format) {
  const uint32_t magnitude = static_cast<uint32_t>(zoneMinutes < 0 ? -zoneMinutes : zoneMinutes);
  zone_[0] = zoneMinutes < 0 ? '-' : '+';
  Put2(zone_ + 1, magnitude / 60);
  Put2(zone_ + 3, magnitude % 60);
  zone_[5] = 0;
}

void LineWriter::CacheDay(int64_t day) {
  if (day == cachedDay_) return;
  cachedDay_ = day;
  const CivilDate date = CivilFromDays(day);
  Put2(ncsaDate_, date.day);
  ncsaDate_[2] = '/';
  std::memcpy(ncsaDate_ + 3, kMonths + 3 * (date.month - 1), 3);
  ncsaDate_[6] = '/';
  Put2(ncsaDate_ + 7, static_cast<uint32_t>(date.year / 100));
  Put2(ncsaDate_ + 9, static_cast<uint32_t>(date.year % 100));
  PutIsoDate(isoDate_, day);
}

char* LineWriter::Write(char* out, const Hit& hit) {
  CacheDay(DayOf(hit.time));
  out = format_ == LogFormat::W3C ? WriteW3C(out, hit) : WriteNcsa(out, hit);
  *out++ = '\n';
  return out;
}

char* LineWriter::WriteNcsa(char* out, const Hit& hit) {
  out = PutHost(out, hit);
  out = Put(out, " - ");
  out = PutOrDash(out, hit.user);
  out = Put(out, " [");
  out = Put(out, std::string_view(ncsaDate_, sizeof ncsaDate_));
  *out++ = ':';
  out = PutClock(out, hit.time);
  *out++ = ' ';
  out = Put(out, std::string_view(zone_, 5));
  out = Put(out, "] \"");
  out = Put(out, hit.method);
  *out++ = ' ';
  out = Put(out, hit.path);
  if (!hit.query.empty()) {
    *out++ = '?';
    out = Put(out, hit.query);
  }
  out = Put(out, hit.http10 ? " HTTP/1.0\" " : " HTTP/1.1\" ");
  out = PutNumber(out, hit.status);
  *out++ = ' ';
  out = hit.bytes < 0 ? Put(out, "-") : PutNumber(out, static_cast<uint64_t>(hit.bytes));
  if (format_ == LogFormat::Common) return out;
  out = Put(out, " \"");
  out = PutOrDash(out, hit.referrer);
  out = Put(out, "\" \"");
  out = PutOrDash(out, hit.agent);
  *out++ = '"';
  if (!hit.cookie.empty()) {
    out = Put(out, " \"");
    out = Put(out, hit.cookie);
    *out++ = '"';
  }
  return out;
}

char* LineWriter::WriteW3C(char* out, const Hit& hit) {
  std::string_view stem, query;
  SplitUri(hit, stem, query);
  const bool extended = layout_ == W3CLayout::Extended;
  out = Put(out, std::string_view(isoDate_, sizeof isoDate_));
  *out++ = ' ';
  out = PutClock(out, hit.time);
  *out++ = ' ';
  if (extended) {
    out = Put(out, kServerIp);
    *out++ = ' ';
  }
  out = WriteIpText(out, hit.ip);
  *out++ = ' ';
  if (extended) {
    out = PutOrDash(out, hit.user);
    *out++ = ' ';
  }
  out = Put(out, hit.method);
  *out++ = ' ';
  out = Put(out, stem);
  *out++ = ' ';
  out = PutOrDash(out, query);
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
  out = PutPlussed(out, hit.agent);
  *out++ = ' ';
  if (extended) {
    out = PutOrDash(out, hit.cookie);
    *out++ = ' ';
  }
  return PutOrDash(out, hit.referrer);
}

char* LineWriter::WriteW3CDirectives(char* out, int64_t time, W3CLayout layout) {
  layout_ = layout;
  out = Put(out, "#Software: Microsoft Internet Information Services 6.0\n#Version: 1.0\n#Date: ");
  out = PutIsoDate(out, DayOf(time));
  *out++ = ' ';
  out = PutClock(out, time);
  out = Put(out, "\n#Fields: ");
  out = Put(out, kFields[static_cast<int>(layout)]);
  *out++ = '\n';
  return out;
}

}  // namespace qvbench
