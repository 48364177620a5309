// The domain, domain-type, country and visitor-origin tables and the home-country and
// international shares of a summary report, run through the real program (`quorvane /rf`) on a
// log whose clients are names under generic and country domains, names the country list does
// not know, names without a dot and numeric addresses. Every figure is summed here from the
// fixture's own table of what each client is.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "checks_support.h"
#include "qvwin.h"
#include "test_support.h"

// A namespace of its own: the test files of a program are compiled together, and some of
// these helpers have namesakes in the others.
namespace host_origin_test {
namespace {

namespace fs = std::filesystem;
using qvcheck::Chapter;
using qvcheck::Number;

// A client of the log: its lines in the first burst, whether it comes back for a second visit
// of two lines two hours later, and what the report makes of it.
struct Client {
  const char* host;
  int hits;
  bool returns;
  const char* domain;  // the domain table's row (an address or a name without a dot: itself)
  const char* suffix;  // the domain-type row, "" for none
  const char* code;    // the country code of the visit, "" for unknown origin
};

const Client kClients[] = {
    {"www1.example.com", 3, false, "example.com", "Commercial (.com)", "US"},
    {"a.b.example.com", 2, false, "example.com", "Commercial (.com)", "US"},
    {"lab5.cs.stanford.edu", 4, false, "stanford.edu", "Education (.edu)", "US"},
    {"c-1-2-3-4.hsd1.ca.comcast.net", 1, false, "comcast.net", "Network (.net)", "US"},
    {"ns.example.org", 2, false, "example.org", "Organization (.org)", "US"},
    {"www.agency.gov", 1, false, "agency.gov", "Government (.gov)", "US"},
    {"www.ci.boston.ma.us", 3, false, "boston.ma.us", "", "US"},
    {"mail.shop.co.uk", 2, false, "shop.co.uk", "", "UK"},
    {"pc17.lib.cam.ac.uk", 4, false, "cam.ac.uk", "", "UK"},
    {"p5.dip0.t-ipconnect.de", 1, false, "dip0.t-ipconnect.de", "", "DE"},
    {"x.uni-hamburg.de", 3, false, "x.uni-hamburg.de", "", "DE"},
    {"gw.unimi.it", 2, true, "gw.unimi.it", "", "IT"},
    {"ppp2-207.pppoe.mtu-net.ru", 4, false, "pppoe.mtu-net.ru", "", "RU"},
    {"srv.mail.example.zz", 1, false, "example.zz", "", "ZZ"},
    {"10.1.2.3", 3, true, "10.1.2.3", "", ""},
    {"2001:db8::5", 2, false, "2001:db8::5", "", ""},
    {"intranetbox", 1, false, "intranetbox", "", ""},
    {"www.community", 2, false, "www.community", "", ""},
};

// Country names of the report vocabulary for the codes above (a code it lacks stays itself).
const std::map<std::string, std::string> kCountryNames = {{"US", "United States"}, {"UK", "United Kingdom"},
                                                          {"DE", "Germany"},       {"IT", "Italy"},
                                                          {"RU", "Russian Federation"}};

std::string CountryName(const std::string& code) {
  const auto it = kCountryNames.find(code);
  return it == kCountryNames.end() ? code : it->second;
}

// The first burst of every client interleaved line by line, seven seconds apart; the returns
// two hours later.
std::string ClientLog() {
  std::string log;
  int second = 0;
  char line[256];
  auto add = [&](const char* host, int n, int at) {
    std::snprintf(line, sizeof line, "%s - - [04/Mar/2024:%02d:%02d:%02d +0000] \"GET /page%d.html HTTP/1.0\" 200 %d\r\n",
                  host, 8 + at / 3600, at / 60 % 60, at % 60, n, 100 + n);
    log += line;
  };
  for (int round = 0; round < 4; ++round) {
    for (const Client& c : kClients) {
      if (round < c.hits) add(c.host, round, second += 7);
    }
  }
  second += 7200;
  for (const Client& c : kClients) {
    if (!c.returns) continue;
    add(c.host, 0, second += 7);
    add(c.host, 1, second += 7);
  }
  return log;
}

struct Row {
  uint64_t hits = 0, visits = 0;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Row& r) { return out << r.hits << " hits, " << r.visits << " visits"; }

// The rows of a chapter's table: name -> hits and visits (the first and last figure columns).
std::map<std::string, Row> TableRows(const std::string& report, const std::string& family) {
  const std::string chapter = Chapter(report, family);
  std::map<std::string, Row> rows;
  static const std::regex row(R"re(<TR STYLE="[^"]*"><TD CLASS="r">\d+</TD><TD CLASS="name">([^<]*)</TD>(.*?)</TR>)re");
  static const std::regex figure(R"re(<TD CLASS="n">([^<]*)</TD>)re");
  for (auto it = std::sregex_iterator(chapter.begin(), chapter.end(), row); it != std::sregex_iterator(); ++it) {
    const std::string cells = (*it)[2];
    std::vector<std::string> figures;
    for (auto f = std::sregex_iterator(cells.begin(), cells.end(), figure); f != std::sregex_iterator(); ++f)
      figures.push_back((*f)[1]);
    if (figures.size() < 2) continue;
    rows[(*it)[1]] = {Number(figures.front()), Number(figures.back())};
  }
  // The overflow row of a table that folds its least items stays empty with this few.
  if (rows.count("Others") && rows["Others"] == Row{}) rows.erase("Others");
  return rows;
}

// A statistics row's text, by its label.
std::string StatisticText(const std::string& report, const std::string& label) {
  const std::string head = "<TD>" + label + "</TD><TD CLASS=\"n\">";
  const size_t at = report.find(head);
  if (at == std::string::npos) return "(no row " + label + ")";
  const size_t start = at + head.size();
  return report.substr(start, report.find("</TD>", start) - start);
}

// A share as the report prints it: hundredths cut, not rounded, trailing zeros left out.
std::string Percent(uint64_t part, uint64_t whole) {
  const uint64_t v = part * 10000 / whole;
  std::string text = std::to_string(v / 100);
  if (v % 100 != 0) {
    text += "." + std::to_string(v % 100 / 10);
    if (v % 10 != 0) text += std::to_string(v % 10);
  }
  return text + "%";
}

// Runs `quorvane /rf` on a copy of the program folder whose home country is `home`.
std::string RunReport(const qvtest::TempDir& dir, const std::string& log, const std::string& home, std::string& errors) {
  const fs::path program = dir / ("program-" + home);
  fs::copy(qvcheck::ProgramDir(), program, fs::copy_options::recursive);
  EXPECT_TRUE(WritePrivateProfileStringA("Language", "Country", home.c_str(), (program / "quorvane.ini").c_str()));
  const fs::path logPath = dir / "clients.log";
  std::ofstream(logPath, std::ios::binary) << log;
  const fs::path data = program / "qvm_site/datfiles";
  fs::create_directories(data);
  const fs::path page = dir / ("report-" + home + "/report.htm");
  std::ofstream(data / "SITE.wlp", std::ios::binary)
      << "[Profile]\r\nVersion=4\r\nDescription=Clients\r\nLogFilePath=" << logPath.string() << "\r\n";
  std::ofstream(data / "SITE.MSS", std::ios::binary)
      << "[General]\r\nDescription=Clients report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
         "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs="
      << page.string() << "\r\n\r\n[Content]\r\n";
  const qvcheck::RunResult run = qvcheck::Run({(program / "quorvane").string(), "/rf", "SITE.wlp", "SITE.MSS"},
                                              dir.path(), {"QV_PROGRAM_DIR=" + program.string(), "TZ=UTC"});
  errors = run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  return qvtest::ReadAll(page);
}

TEST(HostOrigin, DomainCountryAndOriginTablesThroughTheProgram) {
  qvtest::TempDir dir;
  const std::string log = ClientLog();
  for (const std::string home : {"US", "DE"}) {
    SCOPED_TRACE("home country " + home);
    std::string errors;
    const std::string report = RunReport(dir, log, home, errors);
    ASSERT_FALSE(report.empty()) << errors;

    std::map<std::string, Row> domains, suffixes, countries, origins;
    uint64_t visits = 0, domestic = 0, international = 0, numeric = 0;
    for (const Client& c : kClients) {
      const uint64_t hits = c.hits + (c.returns ? 2 : 0), v = c.returns ? 2 : 1;
      visits += v;
      domains[c.domain].hits += hits;
      domains[c.domain].visits += v;
      if (*c.suffix) {
        suffixes[c.suffix].hits += hits;
        suffixes[c.suffix].visits += v;
      }
      // Country and origin rows count a visit once, at its first hit.
      std::string origin = "Unknown";
      if (!*c.code) {
        numeric += v;
      } else {
        countries[CountryName(c.code)].hits += v;
        countries[CountryName(c.code)].visits += v;
        (c.code == home ? domestic : international) += v;
        origin = c.code == home ? CountryName(home) : "International";
      }
      origins[origin].hits += v;
      origins[origin].visits += v;
    }
    EXPECT_EQ(qvcheck::Statistic(report, "Visits (user sessions)"), visits);
    EXPECT_EQ(TableRows(report, "TopCompanies"), domains);
    EXPECT_EQ(TableRows(report, "TopSuffixes"), suffixes);
    EXPECT_EQ(TableRows(report, "TopCountries"), countries);
    EXPECT_EQ(TableRows(report, "TopVisitors"), origins);
    EXPECT_EQ(StatisticText(report, "Visits from the home country"), Percent(domestic, visits));
    EXPECT_EQ(StatisticText(report, "International visits"), Percent(international, visits));
    EXPECT_EQ(StatisticText(report, "Visits of unknown origin (numeric addresses)"), Percent(numeric, visits));
  }
}

}  // namespace
}  // namespace host_origin_test
