#include "log_tally.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "qvwin/qvpath.h"

namespace qvcheck {

namespace {

constexpr int64_t kVisitTimeout = 1800;
const char* const kPageTypes[] = {"htm", "txt", "mdl", "shtml", "htmls", "html"};

using qvp::StartsNoCase;
using qvp::ToLowerAscii;

// One request as the counting needs it.
struct Request {
  std::string method;  // upper case
  std::string url;     // decoded, query included
  int status = 0;
  uint64_t bytes = 0;
  std::string host;
  std::string server;  // the server field, when the line has one
  int64_t time = 0;
};

std::string DecodeEscapes(std::string_view url) {
  std::string out;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(url.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

std::optional<uint64_t> Digits(std::string_view s) {
  uint64_t n = 0;
  size_t i = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) n = n * 10 + static_cast<uint64_t>(s[i] - '0');
  if (i == 0) return std::nullopt;
  return n;
}

int64_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<int64_t>(timegm(&t));
}

// The quoted field at `at` (a double quote), with \" and \\ read as the characters they `at` moves behind the closing quote. nullopt when the line ends first.
std::optional<std::string> QuotedField(std::string_view line, size_t& at) {
  std::string out;
  for (size_t i = at + 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
      out += line[++i];
    } else if (line[i] == '"') {
      at = i + 1;
      return out;
    } else {
      out += line[i];
    }
  }
  return std::nullopt;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// host ident user [dd/Mon/yyyy:hh:mm:ss +0000] "METHOD url proto" status bytes ..., or the
// virtual-host form with "name:port" before the host. A line whose date or request field cannot
// be read is no request.
std::optional<Request> ParseCommon(std::string_view line) {
  Request r;
  const size_t open = line.find('[');
  const size_t close = line.find(']', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> words;
  for (size_t at = 0; at < open;) {
    const size_t end = std::min(open, line.find(' ', at));
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  if (words.empty()) return std::nullopt;
  const size_t colon = words[0].rfind(':');
  if (words.size() == 4 && colon != std::string_view::npos && colon > 0 && AllDigits(words[0].substr(colon + 1))) {
    // name:port address ident user: the server first, the client second.
    r.server = std::string(words[0].substr(0, colon));
    r.host = std::string(words[1]);
  } else {
    r.host = std::string(words[0]);
    // The word after the host is the server field, unless it is "-" or a path.
    if (words.size() > 1 && words[1] != "-" && words[1].find('/') == std::string_view::npos)
      r.server = std::string(words[1]);
  }
  int day, year, hour, minute, second;
  char month[4] = {};
  const std::string date(line.substr(open + 1, close - open - 1));
  if (std::sscanf(date.c_str(), "%d/%3[A-Za-z]/%d:%d:%d:%d", &day, month, &year, &hour, &minute, &second) != 6) return std::nullopt;
  static const std::string kMonths = "janfebmaraprmayjunjulaugsepoctnovdec";
  const size_t m = kMonths.find(ToLowerAscii(month));
  if (m == std::string::npos || m % 3 != 0 || year < 1993) return std::nullopt;
  r.time = UtcTime(year, static_cast<int>(m / 3) + 1, day, hour, minute, second);
  size_t at = line.find('"', close);
  if (at == std::string_view::npos) return std::nullopt;
  const auto request = QuotedField(line, at);
  if (!request) return std::nullopt;
  // The method is the request's first word, the URL its second; "-", "" or a scanner's bytes
  // leave an unknown method and no URL.
  const std::string_view text(*request);
  const size_t methodEnd = std::min(text.size(), text.find(' '));
  r.method = std::string(text.substr(0, methodEnd));
  for (char& c : r.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (methodEnd < text.size()) {
    const size_t urlEnd = std::min(text.size(), text.find(' ', methodEnd + 1));
    r.url = DecodeEscapes(text.substr(methodEnd + 1, urlEnd - methodEnd - 1));
  }
  if (!r.url.empty() && r.url.find('?') == r.url.size() - 1) r.url.pop_back();
  std::string_view rest = line.substr(at);
  while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  const auto status = Digits(rest);
  if (!status) return std::nullopt;
  r.status = static_cast<int>(*status);
  rest.remove_prefix(std::min(rest.size(), rest.find(' ')));
  while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  r.bytes = Digits(rest).value_or(0);
  return r;
}

// A W3C data line read through the columns of the last "#Fields:" directive.
std::optional<Request> ParseW3C(std::string_view line, const std::vector<std::string>& columns) {
  std::vector<std::string> fields;
  for (size_t at = 0; at < line.size();) {
    const size_t end = std::min(line.size(), line.find(' ', at));
    if (end > at) fields.emplace_back(line.substr(at, end - at));
    at = end + 1;
  }
  if (fields.size() != columns.size()) return std::nullopt;
  Request r;
  std::string date, clock, stem, query, bytesIn;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string value = fields[i] == "-" ? "" : fields[i];
    const std::string& c = columns[i];
    if (c == "date") date = value;
    else if (c == "time") clock = value;
    else if (c == "c-ip") r.host = value;
    else if (c == "s-ip") r.server = value;
    else if (c == "cs-method") r.method = value;
    else if (c == "cs-uri-stem") stem = value;
    else if (c == "cs-uri-query") query = value;
    else if (c == "sc-status") r.status = static_cast<int>(Digits(value).value_or(0));
    else if (c == "sc-bytes") r.bytes = Digits(value).value_or(0);
  }
  int year, month, day, hour, minute, second = 0;
  if (std::sscanf(date.c_str(), "%d-%d-%d", &year, &month, &day) != 3 ||
      std::sscanf(clock.c_str(), "%d:%d:%d", &hour, &minute, &second) < 2 || year < 1993)
    return std::nullopt;
  r.time = UtcTime(year, month, day, hour, minute, second);
  for (char& c : r.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The extended format takes only these methods.
  if (!StartsNoCase(r.method, "GET") && !StartsNoCase(r.method, "POST") && !StartsNoCase(r.method, "HEAD")) return std::nullopt;
  r.url = DecodeEscapes(query.empty() ? stem : stem + "?" + query);
  return r;
}

bool IsPage(const std::string& url) {
  const size_t slash = url.find_last_of("/\\");
  const size_t dot = url.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return true;  // a folder
  const std::string ext = ToLowerAscii(url.substr(dot + 1));
  for (const char* type : kPageTypes)
    if (ext == type) return true;
  return false;
}

// The page a folder request counts for: the folder with its "/".
std::string PageName(const std::string& url) {
  const size_t slash = url.find_last_of("/\\");
  const size_t dot = url.rfind('.');
  const bool folder = dot == std::string::npos || (slash != std::string::npos && slash > dot);
  if (folder && !url.empty() && url.back() != '/' && url.back() != '\\') return url + "/";
  return url;
}

PageCount& Named(std::map<std::string, PageCount>& table, const std::string& name) {
  PageCount& row = table[ToLowerAscii(name)];
  if (row.name.empty()) row.name = name;
  return row;
}

struct Counter {
  LogTally t;
  std::map<std::string, int64_t> lastSeen;  // visitor -> time of its latest successful hit

  void Count(const Request& r) {
    // 0 GET, 1 PUT, 2 POST, 3 HEAD, by the beginning of the method word; 4 any other.
    const char* const kMethods[] = {"GET", "PUT", "POST", "HEAD"};
    int method = 4;
    for (int m = 0; m < 4 && method == 4; ++m)
      if (!r.method.empty() && StartsNoCase(r.method, kMethods[m])) method = m;
    if (method == 4) ++t.otherMethods;
    if (t.first < 0 || r.time < t.first) t.first = r.time;
    if (r.time > t.last) t.last = r.time;
    // 1xx answers (a websocket's upgrade) are not failures.
    const bool success = r.status >= 100 && r.status <= 399;
    const bool form = (method == 0 && r.url.find('?') != std::string::npos) || method == 2;
    if (form) ++(r.status >= 200 && r.status <= 399 ? t.formsOk : t.formsFailed);
    ++t.hits;
    if (r.status == 304) ++t.cached;
    if (!success) {
      ++t.failed;
      ++t.failedByStatus[r.status];
      return;
    }
    // A line may be stamped a little before the one written ahead of it: the visit's idle time
    // runs from the latest hit seen.
    const std::string visitor = ToLowerAscii(r.host);
    const auto seen = lastSeen.find(visitor);
    const bool opens = seen == lastSeen.end() || seen->second + kVisitTimeout < r.time;
    if (opens) ++t.visits;
    lastSeen[visitor] = seen == lastSeen.end() ? r.time : std::max(seen->second, r.time);
    const int64_t day = r.time / 86400;
    for (PageCount* row : {&Named(t.clients, r.host), &t.days[day], &t.hours[static_cast<int>(r.time % 86400 / 3600)]}) {
      ++row->hits;
      row->visits += opens ? 1 : 0;
    }
    // A request naming its server counts for that server's page or form.
    const std::string site = r.server.empty() ? "" : "http://" + r.server;
    if (form) {
      PageCount& row = Named(t.formHits, site + r.url.substr(0, r.url.rfind('?')));
      ++row.hits;
      return;
    }
    // An upload, and a request outside the method list (a scanner's, a server's own OPTIONS),
    // name no file: their bytes stay out of the files' figures.
    if (method == 1 || method == 4) return;
    if (r.status != 304) t.fileBytes += r.bytes;
    if (!IsPage(r.url)) return;
    ++t.pages;
    ++Named(t.pageHits, site + PageName(r.url)).hits;
  }
};

}  // namespace

LogTally TallyLog(std::string_view log) {
  Counter counter;
  bool w3c = false;
  std::vector<std::string> columns;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find_first_of("\r\n", at);
    const bool terminated = end != std::string_view::npos;
    if (!terminated) end = log.size();
    std::string_view line = log.substr(at, end - at);
    // One terminator is a CR or LF and the CR or LF right behind it.
    at = end + (terminated ? 1 : 0);
    if (terminated && at < log.size() && (log[at] == '\r' || log[at] == '\n')) ++at;
    bool unusable = false;
    for (char c : line) unusable |= c == '\0' || static_cast<unsigned char>(c) >= 0x80;
    if (line.empty()) continue;
    if (unusable) {
      ++counter.t.notRead;
      continue;
    }
    if (line.starts_with("#Version:") || line.starts_with("#Date:") || line.starts_with("#Fields:")) w3c = true;
    if (!w3c) {
      if (auto r = ParseCommon(line)) counter.Count(*r);
      else ++counter.t.notRead;
      continue;
    }
    if (line.starts_with("#Fields:")) {
      columns.clear();
      for (size_t p = 8; p < line.size();) {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        const size_t e = std::min(line.size(), line.find_first_of(" \t", p));
        if (e > p) columns.emplace_back(line.substr(p, e - p));
        p = e;
      }
      continue;
    }
    if (line[0] == '#' || columns.empty()) continue;
    if (auto r = ParseW3C(line, columns)) counter.Count(*r);
    else ++counter.t.notRead;
  }
  return counter.t;
}

std::string RangeTime(int64_t time) {
  const time_t t = static_cast<time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &tm);
  return text;
}

}  // namespace qvcheck
