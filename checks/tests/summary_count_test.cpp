// A summary report of a generated log, run through the real program (`quorvane /rf`), against
// a count of the same lines made here from the documented rules (log_tally.cpp): hits, page
// impressions, visits, bytes, status codes, the report range and the top pages. The logs carry
// the awkward cases: pages of every page type, a line across midnight, a block of zero bytes
// and an overlong line, a last line without a line end, and a W3C log that changes its fields.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "checks_support.h"
#include "log_tally.h"
#include "test_support.h"
#include "traffic.h"

// A namespace of its own: the test files of a program are compiled together, and some of
// these helpers have namesakes in the others.
namespace summary_count_test {
namespace {

using qvcheck::Chapter;
using qvcheck::Number;
using qvcheck::Statistic;

bool Append(void* context, const char* data, size_t size) {
  static_cast<std::string*>(context)->append(data, size);
  return true;
}

std::string Generated(qvbench::LogFormat format) {
  qvbench::LoggenOptions options;
  options.format = format;
  options.lines = 4000;
  options.days = 2;
  options.seed = 11;
  options.hosts = 300;
  options.urls = 120;
  std::string log;
  EXPECT_TRUE(qvbench::GenerateLog(options, Append, &log));
  return log;
}

// The generated days are 2024-03-04 and 05; the added lines follow on the 6th and 7th.
std::string Combined(const char* host, const char* when, const char* request, int status, int bytes) {
  return std::string(host) + " - - [" + when + " +0000] \"" + request + " HTTP/1.1\" " + std::to_string(status) + " " +
         std::to_string(bytes) + " \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"";
}

std::string CombinedLog() {
  std::string log = Generated(qvbench::LogFormat::Combined);
  const std::vector<std::string> lines = {
      Combined("10.9.0.1", "06/Mar/2024:08:00:00", "GET /guide/intro.html", 200, 1000),
      Combined("10.9.0.1", "06/Mar/2024:08:00:05", "GET /guide/notes.txt", 200, 300),
      Combined("10.9.0.1", "06/Mar/2024:08:00:06", "GET /guide/old.htm", 200, 200),
      Combined("10.9.0.1", "06/Mar/2024:08:00:07", "GET /guide/part.shtml", 200, 100),
      Combined("10.9.0.1", "06/Mar/2024:08:00:08", "GET /guide/logo.gif", 200, 5000),
      Combined("10.9.0.1", "06/Mar/2024:08:00:09", "GET /guide", 301, 0),
      Combined("10.9.0.2", "06/Mar/2024:09:00:00", "GET /guide/intro.html", 304, 0),
      Combined("10.9.0.2", "06/Mar/2024:09:00:01", "GET /guide/missing.html", 404, 150),
      Combined("10.9.0.2", "06/Mar/2024:09:00:02", "POST /guide/form.html", 200, 80),
      Combined("10.9.0.3", "06/Mar/2024:23:59:59", "GET /guide/intro.html", 200, 1000),
      Combined("10.9.0.3", "07/Mar/2024:00:00:00", "GET /guide/notes.txt", 200, 300),
  };
  for (const std::string& line : lines) log += line + "\n";
  // A block of zero bytes, then an overlong line, each with lines after it.
  log += std::string(100 * 1024, '\0') + "\n";
  log += Combined("10.9.0.4", "07/Mar/2024:00:10:00", "GET /after/zeros.html", 200, 10) + "\n";
  log += std::string(100 * 1024, 'x') + "\n";
  log += Combined("10.9.0.4", "07/Mar/2024:00:20:00", "GET /after/long.html", 200, 20) + "\n";
  log += Combined("10.9.0.5", "07/Mar/2024:01:00:00", "GET /after/last.txt", 200, 30);  // no line end
  return log;
}

std::string W3CLog() {
  std::string log = Generated(qvbench::LogFormat::W3C);
  log += "#Fields: date time c-ip cs-method cs-uri-stem cs-uri-query sc-status sc-bytes\n"
         "2024-03-06 23:59:59 10.9.0.6 GET /guide/intro.html - 200 1000\n"
         "2024-03-07 00:00:00 10.9.0.6 GET /guide/notes.txt - 200 300\n"
         "2024-03-07 00:00:01 10.9.0.6 GET /guide/search.html q=x 200 50\n"
         "2024-03-07 00:30:00 10.9.0.7 GET /guide/last.htm - 200 70";  // no line end
  return log;
}

// Runs `quorvane /rf` on a copy of the program folder for a profile of `log`.
qvcheck::SiteReport RunReport(const qvtest::TempDir& dir, const std::string& log) {
  return qvcheck::RunSiteReport(dir.path(), dir.Write("site.log", log));
}

// Every headline figure of the report against the tally of the same log.
void CompareWithTally(const qvcheck::SiteReport& report, const qvcheck::LogTally& t) {
  ASSERT_EQ(report.status, 0) << report.errors;
  const std::string& html = report.html;
  ASSERT_FALSE(html.empty()) << report.errors;
  EXPECT_EQ(Statistic(html, "All hits"), t.hits);
  EXPECT_EQ(Statistic(html, "Successful hits"), t.hits - t.failed);
  EXPECT_EQ(Statistic(html, "Failed hits"), t.failed);
  EXPECT_EQ(Statistic(html, "Hits answered from caches (304 Not Modified)"), t.cached);
  EXPECT_EQ(Statistic(html, "Page impressions"), t.pages);
  EXPECT_EQ(Statistic(html, "Visits (user sessions)"), t.visits);
  const std::map<int, std::string> rows = {
      {400, "400 Bad request"},     {401, "401 Unauthorized"}, {402, "402 Payment required"},
      {403, "403 Forbidden"},       {404, "404 Not found"},    {500, "500 Internal server error"},
      {501, "501 Not implemented"}, {502, "502 Bad gateway"},  {503, "503 Service unavailable"}};
  for (const auto& [code, label] : rows) {
    const auto counted = t.failedByStatus.find(code);
    EXPECT_EQ(Statistic(html, label), counted == t.failedByStatus.end() ? 0 : counted->second) << label;
  }

  const std::string range = "Report range: " + qvcheck::RangeTime(t.first) + " - " + qvcheck::RangeTime(t.last);
  EXPECT_NE(html.find(range), std::string::npos) << "no \"" << range << "\" in the report";

  // The file-type table's total: kilobytes, rounded up.
  const std::regex total(R"(<TR CLASS="total">.*<TD CLASS="n">([\d,]+)</TD></TR>)");
  const std::string types = Chapter(html, "TopExtensions");
  std::smatch m;
  if (std::regex_search(types, m, total)) {
    EXPECT_EQ(Number(m[1]), (t.fileBytes + 1023) / 1024) << "kilobytes sent";
  } else {
    ADD_FAILURE() << "no total row in the file-type table";
  }

  // Top pages: each listed page with its hits, and every page above the list's last count listed.
  const std::string pages = Chapter(html, "TopDocuments");
  const std::regex row(R"re(<TD CLASS="name">(?:<a [^>]*>)?([^<]*)(?:</a>)?</TD>(?:<TD CLASS="title">[^<]*</TD>)?<TD CLASS="n">([\d,]+)</TD>)re");
  std::map<std::string, uint64_t> ours;
  uint64_t lowest = UINT64_MAX;
  for (auto it = std::sregex_iterator(pages.begin(), pages.end(), row); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ours[name] = Number((*it)[2]);
    lowest = std::min(lowest, Number((*it)[2]));
  }
  ASSERT_FALSE(ours.empty()) << "no top pages";
  for (const auto& [name, hits] : ours) {
    const auto counted = t.pageHits.find(name);
    if (counted == t.pageHits.end()) {
      ADD_FAILURE() << name << " is no page of the log";
      continue;
    }
    EXPECT_EQ(hits, counted->second.hits) << name;
  }
  std::string missing;
  for (const auto& [key, page] : t.pageHits)
    if (page.hits > lowest && !ours.count(key)) missing += " " + page.name + " (" + std::to_string(page.hits) + ")";
  EXPECT_EQ(missing, "") << "pages counted more often than the list's last row, but not listed";
}

TEST(SummaryCounts, CombinedLogThroughTheProgram) {
  qvtest::TempDir dir;
  const std::string log = CombinedLog();
  const qvcheck::LogTally tally = qvcheck::TallyLog(log);
  // The added lines are all read: the guide pages, the lines behind the gaps and the last line.
  ASSERT_EQ(tally.pageHits.count("/after/last.txt"), 1u);
  CompareWithTally(RunReport(dir, log), tally);
}

TEST(SummaryCounts, W3CLogThroughTheProgram) {
  qvtest::TempDir dir;
  const std::string log = W3CLog();
  const qvcheck::LogTally tally = qvcheck::TallyLog(log);
  ASSERT_EQ(tally.pageHits.count("/guide/last.htm"), 1u);
  CompareWithTally(RunReport(dir, log), tally);
}

}  // namespace
}  // namespace summary_count_test
