/*
 * Formats one proxy request as a line in any of five log formats, using the appending writers of
 * the web log code. The writer holds just its format and zone, so no line depends on the one
 * before; it picks the method for the format and ends the line with a feed. Request times are
 * local: the Squid and W3C forms subtract the zone to get GMT, while the others write the local
 * time. The W3C form also has a header block, which the caller must ask for separately. Shared
 * helpers decide how tunnels, failed requests and cache results are worded, since the formats
 * differ there.
 */
#include "proxy_format.h"

#include "log_format.h"

namespace qvbench {
namespace {

// Sunday comes first to match WeekdayFromDays: Monday is 1, and its letters start at 3.
const char kDayNames[] = "SunMonTueWedThuFriSat";
const char kProxyAddress[] = "192.0.2.1";
// The order must match the columns written by WriteW3C.
const char kW3CFields[] =
    "c-ip cs-username cs(User-Agent) date time s-ip time-taken sc-bytes cs-method cs-uri-stem cs-uri-query "
    "sc-status cached";

// One row of words per cache class. CacheWord picks the row by the class and the column by the
// format.
struct ClassWords {
  const char* squid;
  const char* bracketed;
  const char* dayName;    // with the status 200
  const char* microsoft;  // comma and W3C forms
};

// Indexed by CacheClass.
const ClassWords kWords[kCacheClassCount] = {
    {"TCP_MISS", "WRITTEN", "CACHE_MISS", "Inet"},
    {"TCP_REFRESH_MISS", "REFRESHED", "CACHE_MISS", "VFInet"},
    {"TCP_REFRESH_HIT", "UP-TO-DATE", "CACHE_HIT", "Vcache"},
    {"TCP_HIT", "NO-CHECK", "CACHE_HIT", "NVCache"},
    {"TCP_MEM_HIT", "NO-CHECK", "CACHE_HIT", "NVCache"},
    {"TCP_IMS_HIT", "NO-CHECK", "CACHE_HIT", "Cache"},
    {"TCP_MISS", "-", "CACHE_MISS", "NotModified"},
    {"TCP_DENIED", "-", "CACHE_MISS", "NotModified"},
    {"TCP_MISS", "CL-MISMATCH", "CACHE_MISS", "ERROR"},
};

// An empty path is the only mark of a tunnel, so an ordinary request must carry at least "/".
bool IsTunnel(const ProxyHit& hit) { return hit.path.empty(); }

// Whether the proxy talked to the origin server for this request.
bool Contacted(const ProxyHit& hit) {
  // A network error counts as no contact whatever the cache class, so the line shows no server
  // address or origin answer.
  if (hit.error != NetError::None) return false;
  switch (hit.cache) {
    case CacheClass::Hit:
    case CacheClass::MemHit:
    case CacheClass::ImsHit:
    case CacheClass::Denied: return false;
    default: return true;
  }
}

// For the forms that show a tunnel as an ordinary GET. Squid and comma lines write the request's
// own method instead.
std::string_view FormMethod(const ProxyHit& hit) { return IsTunnel(hit) ? std::string_view("GET") : hit.method; }

char* PutDate(char* out, int64_t time, char separator) {
  const CivilDate date = CivilFromDays(DayOfTime(time));
  out = WriteTwoDigits(out, date.day);
  *out++ = separator;
  // Month m has its three letters at 3 * (m - 1), so March starts at 6.
  out = WriteText(out, std::string_view(kMonthNames + 3 * (date.month - 1), 3));
  *out++ = separator;
  return WriteDecimal(out, static_cast<uint64_t>(date.year));
}

// Comma-separated fields hold no commas.
char* PutWithoutCommas(char* out, std::string_view text) {
  if (text.empty()) return WriteText(out, "-");
  // Commas are dropped, not replaced, so the text can get shorter.
  for (char c : text)
    if (c != ',') *out++ = c;
  return out;
}

}  // namespace

uint32_t FormStatus(const ProxyHit& hit, ProxyFormat format) {
  // Only the comma and W3C forms put a network error in the status column; the other formats keep
  // the request's own status.
  if (hit.error == NetError::None || (format != ProxyFormat::Comma && format != ProxyFormat::W3C)) return hit.status;
  switch (hit.error) {
    case NetError::Timeout: return 10060;
    case NetError::Refused: return 10061;
    default: return 11001;
  }
}

std::string_view CacheWord(const ProxyHit& hit, ProxyFormat format) {
  // The class is used directly as an index, so the rows of kWords must stay in the order of
  // CacheClass.
  const ClassWords& words = kWords[static_cast<int>(hit.cache)];
  switch (format) {
    case ProxyFormat::Squid: return words.squid;
    case ProxyFormat::Bracketed: return words.bracketed;
    // The empty word tells WriteDayName to write the quoted form with the status number.
    case ProxyFormat::DayName: return hit.status == 200 ? words.dayName : "";
    default: return words.microsoft;
  }
}

char* WriteProxyUrl(char* out, const ProxyHit& hit) {
  out = WriteText(out, "http://");
  out = WriteText(out, hit.host);
  // Port 80 is left out as the default for http. A tunnel has no path, so its URL ends in a slash:
  // to port 443 it ends in ":443/".
  if (hit.port != 80) {
    *out++ = ':';
    out = WriteDecimal(out, hit.port);
  }
  return IsTunnel(hit) ? WriteText(out, "/") : WriteText(out, hit.path);
}

ProxyLineWriter::ProxyLineWriter(ProxyFormat format, int32_t zoneMinutes) : format_(format), zoneMinutes_(zoneMinutes) {}

char* ProxyLineWriter::WriteZone(char* out) const {
  // The sign is written apart and the digits come from the magnitude: -90 gives "-0130".
  const uint32_t magnitude = static_cast<uint32_t>(zoneMinutes_ < 0 ? -zoneMinutes_ : zoneMinutes_);
  *out++ = zoneMinutes_ < 0 ? '-' : '+';
  out = WriteTwoDigits(out, magnitude / 60);
  return WriteTwoDigits(out, magnitude % 60);
}

char* ProxyLineWriter::WriteHeader(char* out, int64_t time) {
  // The other formats have no header, so out comes back unchanged and the caller need not check
  // the format.
  if (format_ != ProxyFormat::W3C) return out;
  // The date is taken after the shift, as it can change the day: 00:30 at zone +0100 is 23:30 GMT
  // on the day before.
  const int64_t gmt = time - zoneMinutes_ * 60;
  out = WriteText(out, "#Software: Microsoft Internet Security and Acceleration Server 2004\n#Version: 1.0\n#Date: ");
  out = WriteIsoDate(out, DayOfTime(gmt));
  *out++ = ' ';
  out = WriteClock(out, gmt);
  out = WriteText(out, "\n#Fields: ");
  out = WriteText(out, kW3CFields);
  *out++ = '\n';
  return out;
}

char* ProxyLineWriter::Write(char* out, const ProxyHit& hit) {
  switch (format_) {
    case ProxyFormat::Squid: out = WriteSquid(out, hit); break;
    case ProxyFormat::Bracketed: out = WriteBracketed(out, hit); break;
    case ProxyFormat::DayName: out = WriteDayName(out, hit); break;
    case ProxyFormat::Comma: out = WriteComma(out, hit); break;
    case ProxyFormat::W3C: out = WriteW3C(out, hit); break;
  }
  *out++ = '\n';
  return out;
}

char* ProxyLineWriter::WriteSquid(char* out, const ProxyHit& hit) {
  // Squid lines carry seconds since 1970 in GMT, followed by exactly three digits of milliseconds:
  // 7 becomes ".007".
  out = WriteDecimal(out, static_cast<uint64_t>(hit.time - zoneMinutes_ * 60));
  *out++ = '.';
  *out++ = static_cast<char>('0' + hit.millis / 100 % 10);
  out = WriteTwoDigits(out, hit.millis % 100);
  // The elapsed time is right-aligned in six columns, as Squid prints it.
  char digits[24];
  // The number is first written to a scratch buffer to learn its width. 1234 gets two blanks of
  // padding after the separating one; a number wider than six digits gets none and is written
  // whole.
  const size_t width = static_cast<size_t>(WriteDecimal(digits, hit.elapsed) - digits);
  *out++ = ' ';
  for (size_t pad = width; pad < 6; ++pad) *out++ = ' ';
  out = WriteText(out, std::string_view(digits, width));
  *out++ = ' ';
  out = WriteIpText(out, hit.ip);
  *out++ = ' ';
  out = WriteText(out, CacheWord(hit, ProxyFormat::Squid));
  *out++ = '/';
  out = WriteDecimal(out, hit.status);
  *out++ = ' ';
  out = WriteDecimal(out, static_cast<uint64_t>(hit.bytes));
  *out++ = ' ';
  out = WriteText(out, hit.method);
  *out++ = ' ';
  // A tunnel is shown as host and port without a scheme, and its port is written even when it is
  // 80.
  if (IsTunnel(hit)) {
    out = WriteText(out, hit.host);
    *out++ = ':';
    out = WriteDecimal(out, hit.port);
  } else {
    out = WriteProxyUrl(out, hit);
  }
  *out++ = ' ';
  out = WriteTextOrDash(out, hit.user);
  // The server address is given only if the origin was reached; otherwise the field has the fixed
  // text "NONE/-".
  if (Contacted(hit)) {
    out = WriteText(out, " DIRECT/");
    out = WriteIpText(out, hit.serverIp);
  } else {
    out = WriteText(out, " NONE/-");
  }
  *out++ = ' ';
  return WriteTextOrDash(out, hit.type);
}

char* ProxyLineWriter::WriteBracketed(char* out, const ProxyHit& hit) {
  out = WriteIpText(out, hit.ip);
  out = WriteText(out, " - ");
  out = WriteTextOrDash(out, hit.user);
  out = WriteText(out, " [");
  out = PutDate(out, hit.time, '/');
  *out++ = ':';
  out = WriteClock(out, hit.time);
  *out++ = ' ';
  out = WriteZone(out);
  out = WriteText(out, "] \"");
  out = WriteText(out, FormMethod(hit));
  *out++ = ' ';
  out = WriteProxyUrl(out, hit);
  out = WriteText(out, " HTTP/1.1\" ");
  out = WriteDecimal(out, hit.status);
  *out++ = ' ';
  out = WriteDecimal(out, static_cast<uint64_t>(hit.bytes));
  // The proxy's extended fields: what the origin answered, nine it leaves empty, the transfer
  // seconds and the cache's word.
  if (Contacted(hit)) {
    *out++ = ' ';
    out = WriteDecimal(out, hit.status);
    *out++ = ' ';
    out = WriteDecimal(out, static_cast<uint64_t>(hit.bytes));
  } else {
    out = WriteText(out, " - -");
  }
  out = WriteText(out, " - - - - - - - - - ");
  // Whole seconds, rounded down: 2750 becomes 2 and anything below 1000 becomes 0.
  out = WriteDecimal(out, hit.elapsed / 1000);
  *out++ = ' ';
  return WriteText(out, CacheWord(hit, ProxyFormat::Bracketed));
}

char* ProxyLineWriter::WriteDayName(char* out, const ProxyHit& hit) {
  out = WriteIpText(out, hit.ip);
  out = WriteText(out, " - ");
  out = WriteTextOrDash(out, hit.user);
  out = WriteText(out, " [");
  out = WriteText(out, std::string_view(kDayNames + 3 * WeekdayFromDays(DayOfTime(hit.time)), 3));
  out = WriteText(out, ", ");
  out = PutDate(out, hit.time, ' ');
  *out++ = ' ';
  out = WriteClock(out, hit.time);
  *out++ = ' ';
  out = WriteZone(out);
  out = WriteText(out, "] ");
  const std::string_view word = CacheWord(hit, ProxyFormat::DayName);
  // With a cache word the request stands unquoted and the word takes the place of the status.
  // Without one, the request is quoted and the status number follows.
  if (!word.empty()) {
    out = WriteText(out, FormMethod(hit));
    *out++ = ' ';
    out = WriteProxyUrl(out, hit);
    *out++ = ' ';
    out = WriteText(out, word);
  } else {
    *out++ = '"';
    out = WriteText(out, FormMethod(hit));
    *out++ = ' ';
    out = WriteProxyUrl(out, hit);
    out = WriteText(out, "\" ");
    out = WriteDecimal(out, hit.status);
  }
  *out++ = ' ';
  return WriteDecimal(out, static_cast<uint64_t>(hit.bytes));
}

char* ProxyLineWriter::WriteComma(char* out, const ProxyHit& hit) {
  // This form takes the local date and time and has no zone field.
  const CivilDate date = CivilFromDays(DayOfTime(hit.time));
  out = WriteIpText(out, hit.ip);
  out = WriteText(out, ", ");
  out = WriteTextOrDash(out, hit.user);
  out = WriteText(out, ", ");
  out = PutWithoutCommas(out, hit.agent);
  // The flag says whether the request carries a user name.
  out = WriteText(out, hit.user.empty() ? ", N, " : ", Y, ");
  out = WriteTwoDigits(out, date.month);
  *out++ = '/';
  out = WriteTwoDigits(out, date.day);
  *out++ = '/';
  out = WriteDecimal(out, static_cast<uint64_t>(date.year));
  out = WriteText(out, ", ");
  out = WriteClock(out, hit.time);
  out = WriteText(out, ", W3Proxy, PROXY1, -, ");
  out = WriteText(out, hit.host);
  out = WriteText(out, ", ");
  out = Contacted(hit) ? WriteIpText(out, hit.serverIp) : WriteText(out, "-");
  out = WriteText(out, ", ");
  out = WriteDecimal(out, hit.port);
  out = WriteText(out, ", ");
  out = WriteDecimal(out, hit.elapsed);
  out = WriteText(out, ", 0, ");
  out = WriteDecimal(out, static_cast<uint64_t>(hit.bytes));
  out = WriteText(out, IsTunnel(hit) ? ", SSL-tunnel, TCP, " : ", http, TCP, ");
  // The request's own method is kept here, since the protocol field before it already marks a
  // tunnel.
  out = WriteText(out, hit.method);
  out = WriteText(out, ", ");
  out = WriteProxyUrl(out, hit);
  out = WriteText(out, ", ");
  out = WriteTextOrDash(out, hit.type);
  out = WriteText(out, ", -, ");
  out = WriteText(out, CacheWord(hit, ProxyFormat::Comma));
  out = WriteText(out, ", ");
  return WriteDecimal(out, FormStatus(hit, ProxyFormat::Comma));
}

char* ProxyLineWriter::WriteW3C(char* out, const ProxyHit& hit) {
  // Date and time must both come from this shifted value, or they would disagree around midnight.
  const int64_t gmt = hit.time - zoneMinutes_ * 60;
  out = WriteIpText(out, hit.ip);
  *out++ = ' ';
  out = WriteTextOrDash(out, hit.user);
  *out++ = ' ';
  out = WritePlussed(out, hit.agent);
  *out++ = ' ';
  out = WriteIsoDate(out, DayOfTime(gmt));
  *out++ = ' ';
  out = WriteClock(out, gmt);
  *out++ = ' ';
  out = WriteText(out, kProxyAddress);
  *out++ = ' ';
  out = WriteDecimal(out, hit.elapsed);
  *out++ = ' ';
  out = WriteDecimal(out, static_cast<uint64_t>(hit.bytes));
  *out++ = ' ';
  out = WriteText(out, FormMethod(hit));
  *out++ = ' ';
  // The stem is the URL up to its query, which becomes a field of its own ("-" for none).
  char* const stem = out;
  out = WriteProxyUrl(out, hit);
  // Searches the URL just written for its first question mark, stopping at out, since the text has
  // no terminator.
  char* mark = stem;
  while (mark < out && *mark != '?') ++mark;
  // A question mark with text after it becomes the blank between the two columns, so nothing has
  // to move: "/a?b=1" turns into "/a b=1". Otherwise " -" is written from mark on, which adds the
  // empty query to "/a" and overwrites the bare mark of "/a?"; both end as "/a -".
  if (mark < out && mark + 1 < out) *mark = ' ';
  else out = WriteText(mark, " -");
  *out++ = ' ';
  out = WriteDecimal(out, FormStatus(hit, ProxyFormat::W3C));
  *out++ = ' ';
  return WriteText(out, CacheWord(hit, ProxyFormat::W3C));
}

}  // namespace qvbench
