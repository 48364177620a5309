// The sample report's counts against Debian's analog run on the same log (computer-readable
// output). Where the two programs count by different rules, the comparison adds or removes the
// difference, counted from the log, and says why; any other difference is a counting fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "checks_support.h"
#include "test_support.h"

// A namespace of its own: the test files of a program are compiled together, and some of
// these helpers have namesakes in the others.
namespace analog_compare_test {
namespace {

using qvcheck::Chapter;
using qvcheck::Number;
using qvcheck::Statistic;

struct AnalogFigures {
  std::map<std::string, uint64_t> general;   // general summary: SR, RR, FL, BT, ...
  std::map<int, uint64_t> status;            // requests by status code
  std::map<std::string, uint64_t> pages;     // successful requests of each page
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
  return fields;
}

// analog's figures: its own settings only (-G skips the system's), the general summary, the
// status-code report and the request report of every page.
AnalogFigures RunAnalog(const std::string& log, const qvtest::TempDir& dir) {
  // Our page types are analog's (.html, .htm and folders) and a few more; analog is told ours.
  const std::string config = dir.Write("analog.cfg",
                                       "LOGFORMAT COMBINED\n"
                                       "LOGFILE " + log + "\n"
                                       "OUTPUT COMPUTER\n"
                                       "OUTFILE -\n"
                                       "GENERAL ON\nSTATUS ON\nREQUEST ON\n"
                                       "PAGEINCLUDE *.txt,*.mdl,*.shtml,*.htmls\n"
                                       "REQINCLUDE pages\nREQFLOOR 1r\nREQSORTBY REQUESTS\n");
  const qvcheck::RunResult r = qvcheck::Run({"analog", "-G", "+g" + config}, dir.path());
  AnalogFigures a;
  EXPECT_EQ(r.status, 0) << "analog failed (scripts/deps.sh installs it): " << r.err;
  for (const std::string& line : qvcheck::Lines(r.out)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() == 3 && f[0] == "x" && !f[2].empty() && f[2].find_first_not_of("0123456789") == std::string::npos) {
      a.general[f[1]] = std::stoull(f[2]);
    } else if (f.size() == 4 && f[0] == "c" && f[1] == "R") {
      a.status[std::stoi(f[3])] = std::stoull(f[2]);
    } else if (f.size() >= 5 && f[0] == "r" && f[1] == "lRbD" && f.back().find("[not listed") != 0) {
      a.pages[f.back()] = std::stoull(f[3]);
    }
  }
  return a;
}

// What analog counts by other rules than ours, counted from the log itself.
struct RuleDifferences {
  uint64_t redirectBytes = 0;  // bytes of 3xx answers other than 304
  uint64_t formBytes = 0;      // bytes of 2xx answers to POST requests or requests with a query
  // Redirected requests (3xx but 304) for a path without an extension, by the folder we count
  // them for: the path with a slash added.
  std::map<std::string, uint64_t> redirectedFolders;
};

RuleDifferences CountDifferences(const std::string& logText) {
  RuleDifferences d;
  const std::regex request(R"re("([A-Z]+) ([^ ]*) [^"]*" (\d{3}) (\d+|-))re");
  for (const std::string& line : qvcheck::Lines(logText)) {
    std::smatch m;
    if (!std::regex_search(line, m, request)) continue;
    const int status = std::stoi(m[3]);
    const uint64_t bytes = m[4] == "-" ? 0 : std::stoull(m[4]);
    if (status >= 300 && status <= 399 && status != 304) {
      const std::string path = m[2].str().substr(0, m[2].str().find('?'));
      const size_t slash = path.rfind('/');
      if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos && !path.ends_with("/"))
        ++d.redirectedFolders[path + "/"];
    }
    if (status >= 300 && status <= 399 && status != 304) d.redirectBytes += bytes;
    if (status >= 200 && status <= 299 && (m[1] != "GET" || m[2].str().find('?') != std::string::npos))
      d.formBytes += bytes;
  }
  return d;
}

class AnalogComparison : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = qvcheck::ProgramDir() + "/samples/access.log";
    const std::string program = dir_ / "program";
    qvcheck::CopyReportProgramFolder(program);
    std::string error;
    const std::string page = qvcheck::WriteReport(program, log_, dir_ / "report", dir_.path(), error);
    ASSERT_FALSE(page.empty()) << error;
    report_ = qvtest::ReadAll(page);
    analog_ = RunAnalog(log_, dir_);
    ASSERT_TRUE(analog_.general.count("SR")) << "no general summary from analog";
  }

  qvtest::TempDir dir_;
  std::string log_, report_;
  AnalogFigures analog_;
};

TEST_F(AnalogComparison, HitsAndStatusCodes) {
  const uint64_t sr = analog_.general["SR"], rr = analog_.general["RR"], fl = analog_.general["FL"];
  // analog splits the requests into successful (2xx and 304), redirected (other 3xx) and failed
  // (4xx, 5xx); every 3xx answer is a successful hit of ours.
  EXPECT_EQ(Statistic(report_, "All hits"), sr + rr + fl);
  EXPECT_EQ(Statistic(report_, "Successful hits"), sr + rr);
  EXPECT_EQ(Statistic(report_, "Failed hits"), fl);
  EXPECT_EQ(Statistic(report_, "Hits answered from caches (304 Not Modified)"), analog_.status[304]);
  const std::map<int, std::string> rows = {
      {400, "400 Bad request"}, {401, "401 Unauthorized"},          {402, "402 Payment required"},
      {403, "403 Forbidden"},   {404, "404 Not found"},             {500, "500 Internal server error"},
      {501, "501 Not implemented"}, {502, "502 Bad gateway"},       {503, "503 Service unavailable"}};
  uint64_t failedShown = 0;
  for (const auto& [code, label] : rows) {
    EXPECT_EQ(Statistic(report_, label), analog_.status[code]) << label;
    failedShown += analog_.status[code];
  }
  EXPECT_GT(failedShown, 0u);  // the sample has failures, so the rows are really compared
}

TEST_F(AnalogComparison, BytesSent) {
  // analog's total is every byte of a 2xx answer, forms and queries included. Our file-type
  // table counts files: GET requests without a query, with 2xx or 3xx answers other than 304,
  // in kilobytes rounded up.
  const RuleDifferences d = CountDifferences(qvtest::ReadAll(log_));
  const uint64_t bytes = analog_.general["BT"] - d.formBytes + d.redirectBytes;
  const std::string types = Chapter(report_, "TopExtensions");
  const std::regex total(R"(<TR CLASS="total">.*<TD CLASS="n">([\d,]+)</TD></TR>)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(types, m, total)) << "no total row in the file-type table";
  EXPECT_EQ(Number(m[1]), (bytes + 1023) / 1024);
}

TEST_F(AnalogComparison, TopPages) {
  // A path without an extension is a folder to us: "/news" is counted as "/news/", and its
  // redirect (a successful hit of ours) with it. analog keeps redirects out of its request report.
  for (const auto& [folder, hits] : CountDifferences(qvtest::ReadAll(log_)).redirectedFolders)
    analog_.pages[folder] += hits;
  const std::string pages = Chapter(report_, "TopDocuments");
  const std::regex row(R"re(<TD CLASS="name">(?:<a [^>]*>)?([^<]*)(?:</a>)?</TD>(?:<TD CLASS="title">[^<]*</TD>)?<TD CLASS="n">([\d,]+)</TD>)re");
  std::vector<std::pair<std::string, uint64_t>> ours;
  for (auto it = std::sregex_iterator(pages.begin(), pages.end(), row); it != std::sregex_iterator(); ++it)
    ours.emplace_back((*it)[1], Number((*it)[2]));
  ASSERT_GE(ours.size(), 10u);
  ASSERT_FALSE(analog_.pages.empty());
  uint64_t analogTop = 0;
  for (const auto& [name, hits] : analog_.pages) analogTop = std::max(analogTop, hits);
  EXPECT_EQ(ours.front().second, analogTop) << ours.front().first;
  for (const auto& [name, hits] : ours) {
    const auto theirs = analog_.pages.find(name);
    ASSERT_NE(theirs, analog_.pages.end()) << name << " is no page to analog";
    EXPECT_EQ(hits, theirs->second) << name;
  }
  // And the other way: a page analog counts more often than our list's last row is listed.
  uint64_t lowest = UINT64_MAX;
  for (const auto& [name, hits] : ours) lowest = std::min(lowest, hits);
  for (const auto& [name, hits] : analog_.pages) {
    const auto& page = name;  // clang before 16 cannot capture a structured binding
    const bool listed = std::any_of(ours.begin(), ours.end(), [&](const auto& row) { return row.first == page; });
    if (hits > lowest) {
      EXPECT_TRUE(listed) << name << " (" << hits << " hits) is missing from our top pages";
    }
  }
}

}  // namespace
}  // namespace analog_compare_test
