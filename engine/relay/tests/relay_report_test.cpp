// A whole proxy report, from a generated log in each proxy form to the report file, against a
// count of the generated requests made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hitcore/templates.h"
#include "proxy_session_support.h"
#include "relay_analysis.h"
#include "relay_session.h"

namespace relay_report_test {
namespace {

namespace fs = std::filesystem;
using namespace relaytest;

class ProxyReportTest : public ProxySessionFixture {
 protected:
  void SetUp() override {
    ProxySessionFixture::SetUp();
    ASSERT_TRUE(figures_.Use(dir_, "TopBrowsersBeginSection"));
    fs::create_directories(dir_ / "out");
    reportPath_ = dir_ / "out/report.htm";
  }
  // The report of the profile's log, written by a whole session; empty when it failed.
  std::string Report() { return SessionReport(kWeekStart, kWeekEnd, figures_.handle, figures_.count); }

  FiguresSections figures_;
};

// Kilobytes as the report shows them: rounded up, with thousands separators.
std::string Kilobytes(double bytes) {
  std::string digits = std::to_string(static_cast<uint64_t>((bytes + 1023) / 1024));
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

// The report's lines of one kind (the text before the first '|'), without that text.
std::vector<std::string> LinesOf(const std::string& report, const std::string& kind) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(kind + "|", 0) == 0) lines.push_back(line.substr(kind.size() + 1));
  }
  return lines;
}

// Figures of the generated requests, counted here.
struct Count {
  DWORD hits = 0;
  double bytes = 0;
};

// The rows of a top list "name|hits|kilobytes" in report order, checked to run from most hits
// down; as a set for comparing.
std::set<std::string> TopRows(const std::vector<std::string>& lines) {
  long last = -1;
  for (const std::string& line : lines) {
    const long hits = std::stol(line.substr(line.find('|') + 1));
    if (last >= 0) {
      EXPECT_LE(hits, last) << line;
    }
    last = hits;
  }
  return {lines.begin(), lines.end()};
}

template <typename Map>
std::set<std::string> Rows(const Map& counts) {
  std::set<std::string> rows;
  for (const auto& [name, c] : counts) rows.insert(name + "|" + std::to_string(c.hits) + "|" + Kilobytes(c.bytes));
  return rows;
}

// Every proxy form gives a report whose figures are those of a count of the generated requests:
// the header totals (users and sites with the "Others" row counted), the busiest and quietest
// days, the top users and sites, each user's sites, hits by cache class and by
// weekday, the share of each cache class; a section that was not chosen is left out.
TEST_F(ProxyReportTest, ReportFiguresEqualAnIndependentCountInEveryForm) {
  // The cache classes as the report names them.
  const std::map<int32_t, std::string> legends = {{relay::kCacheSummaryCache, "From the Cache"},
                                                  {relay::kCacheSummaryInternet, "From the Internet"},
                                                  {relay::kCacheSummaryError, "Cache Error"}};
  unsigned seed = 31;
  for (const NamedForm& f : kForms) {
    SCOPED_TRACE(f.name);
    const std::vector<Request> requests = Traffic(f.form, seed++, 300);
    MakeProfile(dir_.Write(std::string("logs/") + f.name + ".log", Log(f.form, requests)));
    const std::string report = Report();
    ASSERT_FALSE(report.empty());

    std::map<std::string, Count> users, sites;
    std::map<std::string, std::map<std::string, Count>> userSites;
    std::map<std::string, DWORD> classes, weekdays;
    std::map<DWORD, DWORD> days;
    double bytes = 0;
    for (const Request& r : requests) {
      for (Count* c : {&users[r.client], &sites[r.site], &userSites[r.client][r.site]}) {
        ++c->hits;
        c->bytes += r.bytes;
      }
      ++classes[legends.at(r.summary)];
      ++weekdays[kDays[Broken(r.time).tm_wday]];
      ++days[(r.time - kWeekStart) / 86400];
      bytes += r.bytes;
    }

    EXPECT_EQ(LinesOf(report, "H"),
              (std::vector<std::string>{"hits|" + std::to_string(requests.size()),
                                        "users|" + std::to_string(users.size() + 1),
                                        "sites|" + std::to_string(sites.size() + 1),
                                        "bytes|" + std::to_string(static_cast<uint64_t>(bytes))}));
    const auto [quietest, busiest] =
        std::minmax_element(days.begin(), days.end(), [](auto& a, auto& b) { return a.second < b.second; });
    EXPECT_EQ(LinesOf(report, "Y"), (std::vector<std::string>{"most|" + std::to_string(busiest->second),
                                                              "least|" + std::to_string(quietest->second)}));
    EXPECT_EQ(TopRows(LinesOf(report, "U")), Rows(users));
    EXPECT_EQ(TopRows(LinesOf(report, "S")), Rows(sites));
    EXPECT_TRUE(LinesOf(report, "B").empty());

    // Each user's sites: the user named on the first line only.
    std::map<std::string, std::set<std::string>> detail;
    std::string user;
    for (const std::string& line : LinesOf(report, "D")) {
      const size_t bar = line.find('|');
      if (bar > 0) user = line.substr(0, bar);
      detail[user].insert(line.substr(bar + 1));
    }
    std::map<std::string, std::set<std::string>> expected;
    for (const auto& [client, counts] : userSites) expected[client] = Rows(counts);
    EXPECT_EQ(detail, expected);

    std::map<std::string, DWORD> shownClasses, shownDays;
    for (auto [lines, shown] :
         {std::pair{LinesOf(report, "C"), &shownClasses}, std::pair{LinesOf(report, "W"), &shownDays}}) {
      for (const std::string& line : lines) {
        const size_t bar = line.find('|');
        (*shown)[line.substr(0, bar)] = static_cast<DWORD>(std::stoul(line.substr(bar + 1)));
      }
    }
    EXPECT_EQ(shownClasses, classes);
    // Each class's share of the requests, cut to hundredths of a percent.
    for (const std::string& line : LinesOf(report, "C")) {
      const std::string name = line.substr(0, line.find('|'));
      const double share = std::stod(line.substr(line.rfind('|') + 1));
      const double counted = 100.0 * classes[name] / static_cast<double>(requests.size());
      EXPECT_LE(share, counted + 1e-9) << line;
      EXPECT_GT(share, counted - 0.01) << line;
    }
    EXPECT_EQ(shownDays, weekdays);
  }
}

// Two reports of one log are the same bytes, apart from the generated-on and process-time texts.
TEST_F(ProxyReportTest, SameLogGivesTheSameReport) {
  MakeProfile(dir_.Write("logs/a.log", Log(Form::kW3C, Traffic(Form::kW3C, 5, 400))));
  std::string reports[2];
  for (std::string& report : reports) {
    std::istringstream in(Report());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("G|", 0) != 0 && line.rfind("P|", 0) != 0) report += line + "\n";
    }
  }
  EXPECT_GT(reports[0].size(), 1000u);
  EXPECT_EQ(reports[0], reports[1]);
}

}  // namespace

}  // namespace relay_report_test
