// The log generator: same arguments give the same bytes, every line keeps its format's grammar,
// time only moves forward, the period and line count are as asked, and the bundled sample is
// what the documented command writes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loggen_options.h"
#include "loggen_test_support.h"
#include "traffic.h"

namespace qvbench {
namespace {

// Also puts a test expectation on the generator returning true, through Generated, so a test in
// which the sink refuses data has to call GenerateLog itself.
std::string Generate(const LoggenOptions& options) { return Generated(GenerateLog, options); }

// Starts from SmallLog, so each test here has 150 clients, 120 paths and seed 42 unless it sets
// them afterwards.
LoggenOptions Options(LogFormat format, uint64_t lines, uint32_t days) {
  LoggenOptions o = SmallLog(lines, days);
  o.format = format;
  return o;
}

// One request line reduced to what the checks need.
struct Request {
  std::string stamp;  // "yyyy-mm-dd hh:mm:ss", so text order is time order
  // The referrer differs by format: a combined line keeps "-" as it stands, a W3C line turns "-"
  // into an empty string, and a common line leaves referrer and agent empty.
  std::string host, path, referrer, agent;
  int status = 0;
};

// Three letters a month, so the offset of a name divided by 3 gives the month counted from 0.
// "Mar" is found at 6, and 6 / 3 + 1 = 3.
const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// NCSA lines: host ident user [dd/Mon/yyyy:hh:mm:ss +zzzz] "METHOD /path HTTP/1.x" status bytes,
// then in combined "referrer" "agent" and maybe "cookie". No blank, quote or comma in the path:
// the engine's reader would cut the request there.
bool ParseNcsa(const std::string& line, bool combined, Request& r) {
  // Groups 1 and 3 to 8 are the host, day, month, year and time; 10 and 11 are the path and
  // status. The zone offset is matched but not captured, so the stamp holds the time as written in
  // the line. Adding a group shifts the numbers used below.
  static const std::regex common(
      R"(^(\S+) - (-|[a-z]+) \[(\d\d)/([A-Z][a-z]{2})/(\d{4}):(\d\d):(\d\d):(\d\d) [+-]\d{4}\] )"
      R"("(GET|HEAD|POST) (/[^ ",]*) HTTP/1\.[01]" (\d{3}) (\d+|-))");
  // The raw string needs its own delimiter "re" because the pattern contains a bracket followed by
  // a quote, which would end a plain raw string. The leading blank belongs here because the first
  // pattern stops right after the byte count.
  static const std::regex tail(R"re(^ "([^" ]+)" "([^"]+)"( "\d+\.\d+\.\d+\.\d+-\d+\.\d+")?$)re");
  std::smatch m;
  // A search and not a full match, so what follows the byte count is left over as the suffix; the
  // ^ still ties the match to the start of the line.
  if (!std::regex_search(line, m, common)) return false;
  const size_t month = std::string_view(kMonths).find(m[4].str());
  // An offset that is no multiple of 3 would be a match running across two month names.
  if (month == std::string_view::npos || month % 3) return false;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s-%02zu-%s %s:%s:%s", m[5].str().c_str(), month / 3 + 1, m[3].str().c_str(),
                m[6].str().c_str(), m[7].str().c_str(), m[8].str().c_str());
  r.stamp = stamp;
  r.host = m[1];
  r.path = m[10];
  r.status = std::stoi(m[11]);
  const std::string rest = m.suffix();
  // A common line must end at the byte count, so a referrer or agent written in that format makes
  // the line bad.
  if (!combined) return rest.empty();
  std::smatch t;
  if (!std::regex_match(rest, t, tail)) return false;
  r.referrer = t[1];
  r.agent = t[2];
  return true;
}

// A W3C data line against the columns of the latest #Fields directive.
bool ParseW3C(const std::string& line, const std::vector<std::string>& fields, Request& r) {
  std::vector<std::string> values;
  std::istringstream in(line);
  for (std::string value; in >> value;) values.push_back(value);
  // Values are split at blanks, so a blank inside a value changes the count and fails here. So
  // does a data line that comes before any #Fields directive.
  if (fields.empty() || values.size() != fields.size()) return false;
  static const std::regex date(R"(\d{4}-\d\d-\d\d)"), time(R"(\d\d:\d\d:\d\d)"),
      ip(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})"), status(R"(\d{3})"), number(R"(\d+)"),
      method("GET|HEAD|POST"), stem(R"(/[^?]*)");
  std::string d, t;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    const std::string& v = values[i];
    // Columns not named in this chain pass with any value; only their presence is checked, through
    // the count above.
    const bool ok = f == "date"          ? std::regex_match(v, date)
                    : f == "time"        ? std::regex_match(v, time)
                    : f == "c-ip" || f == "s-ip" ? std::regex_match(v, ip)
                    : f == "cs-method"   ? std::regex_match(v, method)
                    : f == "cs-uri-stem" ? std::regex_match(v, stem)
                    : f == "sc-status"   ? std::regex_match(v, status)
                    : f == "sc-bytes" || f == "cs-bytes" || f == "time-taken" ? std::regex_match(v, number)
                    : true;
    if (!ok) return false;
    if (f == "date") d = v;
    if (f == "time") t = v;
    if (f == "c-ip") r.host = v;
    if (f == "cs-uri-stem") r.path = v;
    if (f == "sc-status") r.status = std::stoi(v);
    if (f == "cs(Referer)") r.referrer = v == "-" ? "" : v;
    if (f == "cs(User-Agent)") r.agent = v;
  }
  r.stamp = d + " " + t;
  // A line whose columns lack date or time is rejected even if all its values are well formed,
  // because the order and day checks rest on the stamp.
  return !d.empty() && !t.empty();
}

// Requests keep the order of the log, which the time checks depend on. An empty badLines means
// that each line was accepted.
struct ParsedLog {
  std::vector<Request> requests;
  std::vector<std::string> fieldDirectives;
  std::vector<std::string> badLines;
};

// The column list is carried from line to line, so each W3C data line is read by the directive
// last seen above it.
ParsedLog Parse(const std::string& text, LogFormat format) {
  ParsedLog log;
  std::vector<std::string> fields;
  for (const std::string& line : Lines(text)) {
    Request r;
    if (format == LogFormat::W3C && line.starts_with("#")) {
      static const std::regex directive(R"(^#(Software|Version|Date|Fields): \S.*$)");
      // A malformed directive is recorded as bad, yet never counts as a request, since the branch
      // ends with continue.
      if (!std::regex_match(line, directive)) log.badLines.push_back(line);
      if (line.starts_with("#Fields: ")) {
        log.fieldDirectives.push_back(line);
        fields.clear();
        // 9 is the length of "#Fields: ", so only the column names are split.
        std::istringstream in(line.substr(9));
        for (std::string f; in >> f;) fields.push_back(f);
      }
      continue;
    }
    const bool ok = format == LogFormat::W3C ? ParseW3C(line, fields, r)
                                             : ParseNcsa(line, format == LogFormat::Combined, r);
    if (ok) {
      log.requests.push_back(r);
    } else {
      log.badLines.push_back(line);
    }
  }
  return log;
}

TEST(LogGenerator, SameArgumentsGiveTheSameBytesAndASeedChangesThem) {
  for (LogFormat format : {LogFormat::Combined, LogFormat::Common, LogFormat::W3C}) {
    LoggenOptions o = Options(format, 2000, 3);
    o.cookies = true;
    const std::string first = Generate(o);
    EXPECT_EQ(first, Generate(o));
    // Any value other than SmallLog's 42 would do.
    o.seed = 43;
    EXPECT_NE(first, Generate(o));
  }
}

TEST(LogGenerator, EveryLineKeepsItsGrammarInOrderOverTheAskedDays) {
  for (LogFormat format : {LogFormat::Combined, LogFormat::Common, LogFormat::W3C}) {
    SCOPED_TRACE(static_cast<int>(format));
    LoggenOptions o = Options(format, 3000, 4);
    // ParseNcsa accepts the cookie field only at the end of a combined line.
    o.cookies = format == LogFormat::Combined;
    // Five hours behind GMT. The same four days are expected of each format, so a generator that
    // moved the stamps by the offset would show a wrong day at one end of the period.
    o.zoneMinutes = -300;
    ASSERT_TRUE(ParseIsoDay("2023-12-30", o.startDay));  // across a year's end
    const ParsedLog log = Parse(Generate(o), format);
    // The message after << is evaluated only when the check fails, and then the list has a front
    // element.
    EXPECT_TRUE(log.badLines.empty()) << log.badLines.front();
    ASSERT_EQ(log.requests.size(), 3000u);
    std::set<std::string> days;
    for (size_t i = 0; i < log.requests.size(); ++i) {
      if (i) {
        // Equal stamps are allowed, as several requests can share a second.
        ASSERT_LE(log.requests[i - 1].stamp, log.requests[i].stamp) << "line " << i;
      }
      days.insert(log.requests[i].stamp.substr(0, 10));
    }
    EXPECT_EQ(days, (std::set<std::string>{"2023-12-30", "2023-12-31", "2024-01-01", "2024-01-02"}));
  }
}

TEST(LogGenerator, W3CLogChangesItsFieldsHalfWay) {
  const std::string text = Generate(Options(LogFormat::W3C, 1000, 2));
  const ParsedLog log = Parse(text, LogFormat::W3C);
  EXPECT_TRUE(log.badLines.empty()) << log.badLines.front();
  ASSERT_EQ(log.fieldDirectives.size(), 2u);
  EXPECT_NE(log.fieldDirectives[0], log.fieldDirectives[1]);
  EXPECT_TRUE(text.starts_with("#Software: "));
  // The change comes between request lines 500 and 501.
  const std::vector<std::string> lines = Lines(text);
  size_t requestsBefore = 0;
  // Index 4 skips the four directives that open the log; the count ends at the next directive.
  for (size_t i = 4; i < lines.size() && !lines[i].starts_with("#"); ++i) ++requestsBefore;
  EXPECT_EQ(requestsBefore, 500u);
}

// Two W3C requests make 10 lines: four directives, one request, four directives again at the
// half-way change, one request. With no requests only the opening four are written.
TEST(LogGenerator, LineCountIsExactAtTheEdges) {
  struct Case {
    LogFormat format;
    uint64_t lines;
    uint32_t days;
    size_t textLines;  // lines in the output, directives included
  } cases[] = {
      {LogFormat::Combined, 0, 7, 0},
      {LogFormat::W3C, 0, 7, 4},
      {LogFormat::Combined, 1, 1, 1},
      {LogFormat::Common, 2, 5, 2},  // fewer lines than days: some days stay empty
      {LogFormat::W3C, 2, 1, 10},
      {LogFormat::Combined, 37, 1, 37},
      {LogFormat::Common, 6000, 1, 6000},  // late visits must not run into the next day
  };
  for (const Case& c : cases) {
    const std::string text = Generate(Options(c.format, c.lines, c.days));
    EXPECT_EQ(Lines(text).size(), c.textLines) << c.lines << " lines, " << c.days << " days";
    const ParsedLog log = Parse(text, c.format);
    EXPECT_TRUE(log.badLines.empty());
    std::set<std::string> days;
    for (const Request& r : log.requests) days.insert(r.stamp.substr(0, 10));
    EXPECT_LE(days.size(), c.days);
  }
}

// What reports need to show: many clients, a popular home page, search words, errors, spiders.
TEST(LogGenerator, TrafficLooksLikeAWebSite) {
  LoggenOptions o = Options(LogFormat::Combined, 10000, 7);
  o.urls = 200;  // enough for a members' area
  const std::string text = Generate(o);
  const ParsedLog log = Parse(text, LogFormat::Combined);
  std::set<std::string> hosts;
  std::map<std::string, int> pathHits;
  std::set<int> statuses;
  bool named = false, searchReferrer = false, encodedWords = false, spider = false, robots = false;
  for (const Request& r : log.requests) {
    hosts.insert(r.host);
    // Hits are summed per path without its query. With no "?" find returns npos, and substr then
    // keeps the whole path.
    ++pathHits[r.path.substr(0, r.path.find('?'))];
    statuses.insert(r.status);
    // A lower-case letter tells a host name from a numeric address.
    named |= r.host.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
    searchReferrer |= r.referrer.find("google.com/search?") != std::string::npos;
    // %C3 is the escaped first byte of many accented letters in UTF-8, such as %C3%A9 for é.
    encodedWords |= r.referrer.find("%C3%") != std::string::npos;
    spider |= r.agent.find("Googlebot") != std::string::npos;
    robots |= r.path == "/robots.txt";
  }
  // Clients come from a pool of --hosts; with this many lines nearly all of them show up.
  EXPECT_LE(hosts.size(), o.hosts);
  // With 150 clients at least 135 must appear.
  EXPECT_GE(hosts.size(), o.hosts * 9 / 10);
  EXPECT_LE(pathHits.size(), o.urls + 12);  // folders asked for without their slash are redirected
  for (int status : {200, 206, 301, 304, 401, 404, 500}) EXPECT_TRUE(statuses.count(status)) << status;
  // Searched in the raw text because Request does not keep the method.
  const bool post = text.find("\"POST /cgi-bin/") != std::string::npos;
  EXPECT_TRUE(named && searchReferrer && encodedWords && spider && robots && post);
  // The home page is among the most requested pages.
  int pagesAboveHome = 0;
  // Only .html paths compete, so images and other files may have more hits. Looking up "/" adds an
  // entry if it is missing, so the size check on pathHits has to come first.
  for (const auto& [path, hits] : pathHits)
    if (path.ends_with(".html") && hits > pathHits["/"]) ++pagesAboveHome;
  EXPECT_LE(pagesAboveHome, 1);
}

TEST(LogGenerator, StopsWhenTheSinkFails) {
  int calls = 0;
  auto refuse = [](void* context, const char*, size_t) {
    ++*static_cast<int*>(context);
    return false;
  };
  // 5000 lines leave plenty to write after the refusal, so a single call shows that the generator
  // gave up at once.
  EXPECT_FALSE(GenerateLog(Options(LogFormat::Combined, 5000, 2), refuse, &calls));
  EXPECT_EQ(calls, 1);
}

TEST(LogGenerator, BundledSampleIsWhatTheDocumentedCommandWrites) {
  const std::vector<std::string_view> args = {"--format", "combined", "--lines", "3500", "--days", "5",
                                              "--start", "2024-03-04", "--seed", "2028", "--hosts",
                                              "400", "--urls", "200", "--zone", "+0100"};
  CommandLine cmd;
  std::string error;
  ASSERT_TRUE(ParseLoggenArgs(args, cmd, error)) << error;
  // Binary mode keeps line ends as stored, since the comparison is byte for byte.
  std::ifstream in(QV_SAMPLE_LOG, std::ios::binary);
  ASSERT_TRUE(in) << QV_SAMPLE_LOG;
  const std::string sample((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both logs in full.
  EXPECT_TRUE(sample == Generate(cmd.options)) << "regenerate content/samples/access.log (bench/README.md)";
}

TEST(LoggenArgs, ReadsOptionsAndRejectsBadValues) {
  // Among the edges are the largest 64-bit seed, 29 February in a leap year and in a common one,
  // an offset with 60 minutes, and an option without its value.
  struct Case {
    std::vector<std::string_view> args;
    bool ok;
  } cases[] = {
      {{}, true},
      {{"--format", "w3c", "--lines=5", "--days", "3", "--cookies", "--out", "x.log"}, true},
      {{"--start", "2024-02-29", "--zone", "-0830", "--seed", "18446744073709551615"}, true},
      {{"--format", "iis"}, false},
      {{"--lines", "12x"}, false},
      {{"--lines", "-1"}, false},
      {{"--days", "0"}, false},
      {{"--start", "2023-02-29"}, false},
      {{"--start", "1992-12-31"}, false},  // the engine takes no earlier year
      {{"--urls", "29"}, false},
      {{"--hosts", "0"}, false},
      {{"--zone", "+0160"}, false},
      {{"--seed"}, false},
      {{"--colour", "red"}, false},
      {{"--format", "proxy-squid"}, false},
      {{"--sites", "0"}, false},
  };
  for (const Case& c : cases) {
    // A fresh CommandLine each time, so that no case inherits options from the one before.
    CommandLine cmd;
    std::string error;
    EXPECT_EQ(ParseLoggenArgs(c.args, cmd, error), c.ok) << (c.args.empty() ? "" : c.args[0]) << " " << error;
  }
  CommandLine cmd;
  std::string error;
  const std::vector<std::string_view> args = {"--format", "w3c", "--lines=5", "--days", "3", "--start", "2024-02-29",
                                              "--zone", "-0830", "--cookies", "--out", "x.log"};
  ASSERT_TRUE(ParseLoggenArgs(args, cmd, error));
  EXPECT_EQ(cmd.options.format, LogFormat::W3C);
  EXPECT_EQ(cmd.options.lines, 5u);
  EXPECT_EQ(cmd.options.days, 3u);
  // Days since 1970-01-01: 19723 up to 2024-01-01, plus 31 for January and 28 more to the 29th of
  // February.
  EXPECT_EQ(cmd.options.startDay, 19782);  // 2024-02-29
  // The sign covers the minutes too: -(8 * 60 + 30) = -510.
  EXPECT_EQ(cmd.options.zoneMinutes, -510);
  EXPECT_TRUE(cmd.options.cookies);
  EXPECT_EQ(cmd.outPath, "x.log");
  EXPECT_FALSE(cmd.options.proxy);
  // Each proxy form by its name; a web format named later is a web log again.
  const std::pair<std::string_view, ProxyFormat> proxyForms[] = {
      {"squid", ProxyFormat::Squid},        {"proxy-bracketed", ProxyFormat::Bracketed},
      {"proxy-dayname", ProxyFormat::DayName}, {"proxy-comma", ProxyFormat::Comma},
      {"proxy-w3c", ProxyFormat::W3C}};
  for (const auto& [name, form] : proxyForms) {
    CommandLine proxy;
    const std::vector<std::string_view> proxyArgs = {"--format", name, "--sites", "50"};
    ASSERT_TRUE(ParseLoggenArgs(proxyArgs, proxy, error)) << name;
    EXPECT_TRUE(proxy.options.proxy) << name;
    EXPECT_EQ(proxy.options.proxyFormat, form) << name;
    EXPECT_EQ(proxy.options.sites, 50u);
  }
  CommandLine back;
  const std::vector<std::string_view> backArgs = {"--format", "squid", "--format", "common"};
  ASSERT_TRUE(ParseLoggenArgs(backArgs, back, error));
  // The later --format has to clear the proxy flag as well as set the format, or the log would
  // still be a proxy log.
  EXPECT_FALSE(back.options.proxy);
  EXPECT_EQ(back.options.format, LogFormat::Common);
}

}  // namespace
}  // namespace qvbench
