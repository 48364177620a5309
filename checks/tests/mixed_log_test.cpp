// Logs as webmasters have them, run through the real program (`quorvane /rf`) and compared table
// by table with the count of the same lines made here (log_tally.cpp). The generated traffic is
// mixed with what real servers write besides it:
// - an nginx rotation set of a day a file, the oldest gzipped, all with one modification time,
//   named by a "|" list with a wildcard (a file beside them that the list does not name);
// - lines a few seconds out of time order (a line is written when its request ends);
// - requests with methods the parser does not know: nginx's "-", Apache's "", OPTIONS,
//   PROPFIND, CONNECT, a scanner's escaped TLS bytes and a scanner's single word;
// - lines that hold no request at all: a text line, a line cut before its request, an error
//   log line;
// - escaped quotes and backslashes in requests, referrers and agents;
// - websocket upgrades (101) with and without bytes;
// - form submissions answered 2xx, 3xx, 4xx and 5xx, and IPv6 clients;
// and a Debian virtual-host log (`name:port client ident user [date] ...`) as a profile of its
// own, since a log holds one format.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "checks_support.h"
#include "log_tally.h"
#include "rng.h"
#include "test_support.h"
#include "traffic.h"

// A namespace of its own: the test files of a program are compiled together, and some of
// these helpers have namesakes in the others.
namespace mixed_log_test {
namespace {

namespace fs = std::filesystem;
using qvcheck::Chapter;
using qvcheck::Number;
using qvcheck::Rows;
using qvcheck::Statistic;

bool Append(void* context, const char* data, size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return true;
}

// A generated combined log of the three days 2024-03-04 to 06.
std::vector<std::string> GeneratedLines(uint64_t seed, uint64_t lines) {
  qvbench::LoggenOptions options;
  options.lines = lines;
  options.days = 3;
  options.seed = seed;
  options.hosts = 250;
  options.urls = 100;
  std::string log;
  EXPECT_TRUE(qvbench::GenerateLog(options, Append, &log));
  return qvcheck::Lines(log);
}

// The time of a line's "[dd/Mon/yyyy:hh:mm:ss" (UTC seconds); -1 for a line without one.
int64_t LineTime(const std::string& line) {
  const size_t open = line.find('[');
  int day, year, hour, minute, second;
  char month[4] = {};
  if (open == std::string::npos ||
      std::sscanf(line.c_str() + open + 1, "%d/%3[A-Za-z]/%d:%d:%d:%d", &day, month, &year, &hour, &minute, &second) != 6)
    return -1;
  const int m = static_cast<int>(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(month)) / 3;
  return (qvbench::DaysFromCivil(year, m + 1, day) * 24 + hour) * 3600 + minute * 60 + second;
}

// What real servers write besides ordinary requests, on every day at ten o'clock and `second`:
// the request field as it stands in the log (escapes included), status and bytes as written.
struct Special {
  const char* client;
  int second;
  const char* request;
  const char* status;
  const char* bytes;
  const char* referrer = "-";
  const char* agent = "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";
};

const Special kSpecials[] = {
    // No method the parser knows: each is a hit with its status and bytes.
    {"203.0.113.9", 0, "-", "400", "0", "-", "-"},
    {"203.0.113.9", 1, "", "408", "-", "-", "-"},
    {"198.51.100.20", 2, "OPTIONS /api/items.json HTTP/1.1", "204", "0"},
    {"198.51.100.21", 3, "PROPFIND /dav/notes.ics HTTP/1.1", "207", "512", "-", "gvfs/1.50.3"},
    {"198.51.100.21", 4, "PROPFIND /dav/ HTTP/1.1", "405", "230", "-", "gvfs/1.50.3"},
    {"192.0.2.66", 5, "\\x16\\x03\\x01\\x00\\xa5\\x01\\x00\\x00\\xa1\\x03\\x03", "400", "226", "-", "-"},
    {"192.0.2.66", 6, "CONNECT www.example.com:443 HTTP/1.1", "400", "150", "-", "-"},
    {"192.0.2.67", 7, "MGLNDD_203.0.113.80_443", "400", "150", "-", "-"},
    // Escaped quotes and backslashes inside the quoted fields.
    {"198.51.100.30", 10, "GET /search.html?q=\\\"quoted\\\" HTTP/1.1", "200", "512", "-", "Mozilla/5.0 \\\"x\\\""},
    {"198.51.100.30", 11, "GET /search.html?q=a\\\\b HTTP/1.1", "200", "498",
     "http://www.example.com/search.html?q=\\\"quoted\\\""},
    {"198.51.100.31", 12, "GET /docs/intro.html HTTP/1.1", "200", "2100", "-",
     "Mozilla/5.0 (compatible; \\\"quoted\\\" crawler\\\\1.0)"},
    // Websocket upgrades.
    {"198.51.100.40", 60, "GET /ws HTTP/1.1", "101", "2048"},
    {"198.51.100.41", 65, "GET /ws HTTP/1.1", "101", "0"},
    // Forms answered 2xx, 3xx, 4xx, 5xx.
    {"198.51.100.50", 120, "POST /contact.html HTTP/1.1", "200", "310"},
    {"198.51.100.50", 121, "POST /contact.html HTTP/1.1", "302", "0"},
    {"198.51.100.51", 122, "POST /contact.html HTTP/1.1", "403", "199"},
    {"198.51.100.51", 123, "POST /login.html HTTP/1.1", "500", "0"},
    {"198.51.100.52", 124, "GET /search.html?q=widgets HTTP/1.1", "404", "150"},
    {"198.51.100.52", 125, "POST /login.html HTTP/1.1", "200", "80"},
    // nginx's "client closed the connection", and an IPv6 client.
    {"198.51.100.53", 130, "GET /download/big.zip HTTP/1.1", "499", "0"},
    {"2001:db8::7", 140, "GET /docs/intro.html HTTP/1.1", "200", "2100"},
    {"2001:db8::7", 141, "GET /docs/ HTTP/1.1", "200", "900"},
};

// Lines that hold no request, put after the fiftieth line of every file.
const char* const kNoRequests[] = {
    "Connection reset by peer",
    "198.51.100.23 - - [05/Mar/2024:10:20:00 +0000] ",
    "2024/03/05 10:20:01 [error] 812#812: *1 open() \"/srv/www/favicon.ico\" failed (2: No such file or directory)",
};

std::string SpecialLine(const Special& s, int day, const std::string& prefix) {
  const int64_t time = (19786 + day) * 86400 + 10 * 3600 + s.second;
  const qvbench::CivilDate date = qvbench::CivilFromDays(time / 86400);
  char when[64];
  std::snprintf(when, sizeof when, "%02u/Mar/%04d:%02lld:%02lld:%02lld +0000", date.day, date.year,
                static_cast<long long>(time % 86400 / 3600), static_cast<long long>(time % 3600 / 60),
                static_cast<long long>(time % 60));
  return prefix + s.client + " - - [" + when + "] \"" + s.request + "\" " + s.status + " " + s.bytes + " \"" +
         s.referrer + "\" \"" + s.agent + "\"";
}

// Swaps neighbouring lines at random where they are at most a minute apart: a line then stands
// before one written earlier. A file's first and last lines stay: they give its time range.
void Disorder(std::vector<std::string>& lines, uint64_t seed) {
  qvbench::Rng rng(seed);
  for (size_t i = 1; i + 2 < lines.size(); ++i) {
    const int64_t a = LineTime(lines[i]), b = LineTime(lines[i + 1]);
    if (a >= 0 && b >= 0 && b - a <= 60 && b != a && rng.Below(3) == 0) {
      std::swap(lines[i], lines[i + 1]);
      ++i;
    }
  }
}

// The generated lines and the specials of every day in time order, the vhost `prefix` before
// each, as one file a day, disordered, with the lines that hold no request after the fiftieth.
std::vector<std::string> DailyFiles(uint64_t seed, uint64_t lines, const std::string& prefix) {
  std::vector<std::pair<int64_t, std::string>> all;
  for (const std::string& line : GeneratedLines(seed, lines)) all.emplace_back(LineTime(line), prefix + line);
  for (int day = 0; day < 3; ++day)
    for (const Special& s : kSpecials) {
      const std::string line = SpecialLine(s, day, prefix);
      all.emplace_back(LineTime(line), line);
    }
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::vector<std::string>> days(3);
  for (const auto& [time, line] : all) days[static_cast<size_t>(time / 86400 - 19786)].push_back(line);
  std::vector<std::string> files;
  for (std::vector<std::string>& day : days) {
    Disorder(day, seed + files.size());
    day.insert(day.begin() + 50, std::begin(kNoRequests), std::end(kNoRequests));
    std::string text;
    for (const std::string& line : day) text += line + "\n";
    files.push_back(text);
  }
  return files;
}

void WriteGzip(const std::string& path, const std::string& text) {
  gzFile out = gzopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(out), Z_OK);
}

// Names as the report vocabulary writes them (the program folder's REPORT.INI).
std::string StatusLabel(int code) {
  static const std::map<int, std::string> kLabels = {
      {400, "400 Bad Request"},           {401, "401 Unauthorized Access"},   {403, "403 Forbidden Access"},
      {404, "404 Page or File Not Found"}, {500, "500 Internal Server Error"}, {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"}};
  const auto it = kLabels.find(code);
  char text[64];
  std::snprintf(text, sizeof text, "%03d Incomplete / Undefined", code);
  return it != kLabels.end() ? it->second : text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A ranked table (`column` the hits cell after the name) against the counted rows: each listed
// row with its hits, and every row counted more often than the list's last row listed.
void CompareRanked(const std::string& html, const char* family, size_t column,
                   const std::map<std::string, qvcheck::PageCount>& counted) {
  const std::vector<qvcheck::TableRow> rows = Rows(Chapter(html, family));
  ASSERT_FALSE(rows.empty()) << family << ": no rows";
  uint64_t lowest = UINT64_MAX;
  std::map<std::string, bool> listed;
  for (const qvcheck::TableRow& row : rows) {
    ASSERT_GT(row.cells.size(), column) << family << ": " << row.name;
    const uint64_t hits = Number(row.cells[column]);
    lowest = std::min(lowest, hits);
    listed[Lower(row.name)] = true;
    const auto it = counted.find(Lower(row.name));
    if (it == counted.end()) {
      ADD_FAILURE() << family << ": \"" << row.name << "\" (" << hits << " hits) is not counted in the log";
      continue;
    }
    EXPECT_EQ(hits, it->second.hits) << family << ": hits of " << row.name;
  }
  std::string missing;
  for (const auto& [key, row] : counted)
    if (row.hits > lowest && !listed.count(key)) missing += " " + row.name + " (" + std::to_string(row.hits) + ")";
  EXPECT_EQ(missing, "") << family << ": rows counted more often than the list's last row, but not listed";
}

// Every figure of the report that the count can tell, table by table.
void CompareWholeReport(const qvcheck::SiteReport& report, const qvcheck::LogTally& t) {
  ASSERT_EQ(report.status, 0) << report.errors;
  const std::string& html = report.html;
  ASSERT_FALSE(html.empty()) << "no report: " << report.errors;

  const std::string range = "Report range: " + qvcheck::RangeTime(t.first) + " - " + qvcheck::RangeTime(t.last);
  const size_t shown = html.find("Report range: ");
  EXPECT_EQ(html.substr(shown == std::string::npos ? html.size() : shown, range.size()), range) << "header";

  // Summary: general and technical statistics.
  const std::pair<const char*, uint64_t> statistics[] = {
      {"All hits", t.hits},
      {"Successful hits", t.hits - t.failed},
      {"Failed hits", t.failed},
      {"Hits answered from caches (304 Not Modified)", t.cached},
      {"Page impressions", t.pages},
      {"Visits (user sessions)", t.visits},
      {"Forms submitted successfully", t.formsOk},
      {"Forms that failed", t.formsFailed},
  };
  for (const auto& [label, value] : statistics) EXPECT_EQ(Statistic(html, label), value) << "statistics: " << label;
  const std::map<int, std::string> errorRows = {
      {400, "400 Bad request"},     {401, "401 Unauthorized"}, {402, "402 Payment required"},
      {403, "403 Forbidden"},       {404, "404 Not found"},    {500, "500 Internal server error"},
      {501, "501 Not implemented"}, {502, "502 Bad gateway"},  {503, "503 Service unavailable"}};
  for (const auto& [code, label] : errorRows) {
    const auto counted = t.failedByStatus.find(code);
    EXPECT_EQ(Statistic(html, label), counted == t.failedByStatus.end() ? 0 : counted->second) << "statistics: " << label;
  }

  // Per day: the busiest and quietest day, and the weekday table (the log's days are all
  // different weekdays).
  uint64_t busiest = 0, quietest = UINT64_MAX;
  for (const auto& [day, row] : t.days) {
    busiest = std::max(busiest, row.hits);
    quietest = std::min(quietest, row.hits);
  }
  EXPECT_EQ(Statistic(html, "Hits on the busiest day"), busiest) << "activity statistics";
  EXPECT_EQ(Statistic(html, "Hits on the quietest day"), quietest) << "activity statistics";
  static const char* const kEveryHit =
      " (every successful hit and the visit it opens, requests outside the method list too)";
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::map<std::string, qvcheck::PageCount> weekdays;
  for (const char* name : kWeekdays) weekdays[name];
  for (const auto& [day, row] : t.days) weekdays[kWeekdays[(day + 4) % 7]] = row;
  const std::vector<qvcheck::TableRow> weekdayRows = Rows(Chapter(html, "TopWeekdays"));
  EXPECT_EQ(weekdayRows.size(), 7u) << "weekday table";
  for (const qvcheck::TableRow& row : weekdayRows) {
    ASSERT_EQ(row.cells.size(), 3u) << "weekday table: " << row.name;
    EXPECT_EQ(Number(row.cells[0]), weekdays[row.name].hits) << "weekday table: hits on " << row.name << kEveryHit;
    EXPECT_EQ(Number(row.cells[2]), weekdays[row.name].visits) << "weekday table: visits on " << row.name << kEveryHit;
  }
  const std::vector<qvcheck::TableRow> hourRows = Rows(Chapter(html, "TopHours"));
  EXPECT_EQ(hourRows.size(), 24u) << "hour table";
  for (size_t hour = 0; hour < hourRows.size(); ++hour) {
    const auto counted = t.hours.find(static_cast<int>(hour));
    const qvcheck::PageCount row = counted == t.hours.end() ? qvcheck::PageCount{} : counted->second;
    ASSERT_EQ(hourRows[hour].cells.size(), 3u) << "hour table: " << hourRows[hour].name;
    EXPECT_EQ(Number(hourRows[hour].cells[0]), row.hits) << "hour table: hits in " << hourRows[hour].name << kEveryHit;
    EXPECT_EQ(Number(hourRows[hour].cells[2]), row.visits) << "hour table: visits in " << hourRows[hour].name << kEveryHit;
  }

  // Kilobytes sent: the file-type table's total, rounded up.
  const std::regex total(R"(<TR CLASS="total">.*<TD CLASS="n">([\d,]+)</TD></TR>)");
  const std::string types = Chapter(html, "TopExtensions");
  std::smatch m;
  if (std::regex_search(types, m, total)) {
    EXPECT_EQ(Number(m[1]), (t.fileBytes + 1023) / 1024) << "file-type table: kilobytes sent";
  } else {
    ADD_FAILURE() << "file-type table: no total row";
  }

  // Status codes: every failed hit under its code, 1xx answers in none.
  std::map<std::string, uint64_t> clientErrors, serverErrors;
  for (const auto& [code, hits] : t.failedByStatus)
    (code >= 500 && code <= 503 ? serverErrors : clientErrors)[StatusLabel(code)] += hits;
  for (const auto& [family, counted] : {std::pair{"TopClientErrors", &clientErrors}, std::pair{"TopServerErrors", &serverErrors}}) {
    std::map<std::string, uint64_t> listed;
    for (const qvcheck::TableRow& row : Rows(Chapter(html, family)))
      if (!row.cells.empty()) listed[row.name] = Number(row.cells[0]);
    EXPECT_EQ(listed, *counted) << family << ": hits by status";
  }

  // Forms: the result table, and the successful forms by name.
  std::map<std::string, uint64_t> results;
  for (const qvcheck::TableRow& row : Rows(Chapter(html, "TopFormErrors")))
    if (!row.cells.empty()) results[row.name] = Number(row.cells[0]);
  std::map<std::string, uint64_t> formResults;
  if (t.formsOk) formResults["Successful Forms Submitted"] = t.formsOk;
  if (t.formsFailed) formResults["Failed Forms Submitted"] = t.formsFailed;
  EXPECT_EQ(results, formResults) << "form results table";
  CompareRanked(html, "TopForms", 0, t.formHits);

  // Pages and clients.
  CompareRanked(html, "TopDocuments", 0, t.pageHits);
  CompareRanked(html, "TopUsers", 0, t.clients);

  // Organisations: a numeric client is its own row; "Others" only after the named rows.
  const std::vector<qvcheck::TableRow> organisations = Rows(Chapter(html, "TopCompanies"));
  ASSERT_FALSE(organisations.empty()) << "organisation table: no rows";
  const std::regex numeric(R"(\d+\.\d+\.\d+\.\d+|[0-9a-f]*:[0-9a-f:]*)");
  for (size_t i = 0; i < organisations.size(); ++i) {
    const qvcheck::TableRow& row = organisations[i];
    ASSERT_EQ(row.cells.size(), 4u) << "organisation table: " << row.name;
    if (row.name == "Others") {
      EXPECT_EQ(i + 1, organisations.size()) << "organisation table: \"Others\" is not the last row";
      EXPECT_NE(Number(row.cells[1]), 0u) << "organisation table: an empty \"Others\" row";
    } else if (std::regex_match(row.name, numeric)) {
      const auto counted = t.clients.find(Lower(row.name));
      EXPECT_EQ(Number(row.cells[1]), counted == t.clients.end() ? 0 : counted->second.hits)
          << "organisation table: hits of " << row.name;
    }
  }
}

TEST(MixedLogs, RotationSetOfAnNginxSite) {
  qvtest::TempDir dir;
  const std::vector<std::string> days = DailyFiles(45, 3000, "");
  // The oldest day gzipped; copied logs share one modification time.
  const std::string logs = dir / "logs";
  fs::create_directories(logs);
  WriteGzip(logs + "/access.log.2.gz", days[0]);
  const std::string newer = dir.Write("logs/access.log.1", days[1]);
  const std::string newest = dir.Write("logs/access.log", days[2]);
  const std::string errors = dir.Write("logs/error.log", std::string(kNoRequests[2]) + "\n");
  const auto when = fs::last_write_time(newest);
  for (const std::string& file : {logs + "/access.log.2.gz", newer, errors}) fs::last_write_time(file, when);

  const qvcheck::LogTally tally = qvcheck::TallyLog(days[0] + days[1] + days[2]);
  // The fixture holds every case of each day.
  ASSERT_EQ(tally.notRead, 3 * std::size(kNoRequests));
  ASSERT_EQ(tally.otherMethods, 3 * 8u);
  ASSERT_TRUE(tally.clients.count("2001:db8::7"));
  CompareWholeReport(qvcheck::RunSiteReport(dir.path(), newest + "|" + logs + "/access.log.*"), tally);
}

TEST(MixedLogs, DebianVirtualHostLog) {
  qvtest::TempDir dir;
  const std::vector<std::string> days = DailyFiles(46, 1500, "www.example.com:443 ");
  const std::string log = days[0] + days[1] + days[2];
  const qvcheck::LogTally tally = qvcheck::TallyLog(log);
  ASSERT_EQ(tally.notRead, 3 * std::size(kNoRequests));
  // The clients are the second words, the pages the virtual host's.
  ASSERT_TRUE(tally.clients.count("2001:db8::7"));
  ASSERT_TRUE(tally.pageHits.count("http://www.example.com/docs/intro.html"));
  CompareWholeReport(qvcheck::RunSiteReport(dir.path(), dir.Write("other_vhosts_access.log", log)), tally);
}

}  // namespace
}  // namespace mixed_log_test
