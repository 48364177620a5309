// Per-hit analysis over small synthetic logs: what each kind of request counts in which table,
// visits and their closing, days, and totals that must agree with a plain recount of the log.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analysis_test_support.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/report_analysis.h"
#include "hitcore/session.h"
#include "hitcore/templates.h"
#include "table_support.h"

namespace perhit_test {
namespace {

using analysistest::AnalysisTest;
using analysistest::kMonday;
using analysistest::Request;
using Counts = std::map<std::string, DWORD>;

constexpr DWORD kDay = 86400;
constexpr const char* kSite = "http://www.site.test";

// What grew in a table between two readings.
Counts Grown(const Counts& before, const Counts& after) {
  Counts grown;
  for (const auto& [name, n] : after) {
    auto it = before.find(name);
    const DWORD was = it == before.end() ? 0 : it->second;
    if (n != was) grown[name] = n - was;
  }
  return grown;
}

DWORD Sum(const IntervalCounters& row) {
  DWORD sum = 0;
  for (DWORD v : row) sum += v;
  return sum;
}

class PerHitTest : public AnalysisTest {
 protected:
  void SetUp() override {
    AnalysisTest::SetUp();
    WriteProfile(std::string(kSite) + "/index.html");
  }

  // Analyzes one request and returns what grew in each of `tables`.
  std::map<int, Counts> Effect(const Request& r, const std::vector<int>& tables) {
    std::map<int, Counts> before;
    for (int n : tables) before[n] = Hits(n);
    EXPECT_EQ(Analyze(r), 1);
    std::map<int, Counts> grown;
    for (int n : tables) {
      Counts g = Grown(before[n], Hits(n));
      if (!g.empty()) grown[n] = g;
    }
    return grown;
  }

  int host_ = 0;
  // A request from a host not seen before (a new visit).
  Request Fresh(Request r) {
    r.host = "192.0.2." + std::to_string(++host_);
    return r;
  }
};

struct AgentCase {
  const char* agent;
  std::map<int, Counts> expected;
};

std::vector<AgentCase> AgentCases() {
  return {
      {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)",
       {{TableBrowsers, {{"Microsoft Internet Explorer", 1}}}, {TableExplorer, {{"Explorer 4.x", 1}}},
        {TablePlatforms, {{"Windows 95", 1}}}}},
      {"Mozilla/3.01 (X11; I; Linux 2.0.27 i586)",
       {{TableBrowsers, {{"Netscape", 1}}}, {TableNetscape, {{"Netscape 3.x", 1}}}, {TablePlatforms, {{"Linux", 1}}}}},
      {"Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)",
       {{TableBrowsers, {{"Microsoft Internet Explorer", 1}}}, {TableExplorer, {{"Explorer 5.x", 1}}},
        {TablePlatforms, {{"Windows NT", 1}}}}},
      {"Microsoft Internet Explorer/4.40.308 (Windows 95)",
       {{TableBrowsers, {{"Microsoft Internet Explorer", 1}}}, {TableExplorer, {{"Explorer 4.x", 1}}},
        {TablePlatforms, {{"Windows 95", 1}}}}},
      {"Mozilla/2.0 (compatible; AOLBROWSER 1.1; Windows 3.1; 16bit)",
       {{TableBrowsers, {{"America Online Browser", 1}}}, {TablePlatforms, {{"Windows 3.x", 1}}}}},
      {"Lynx/2.8.3  libwww-FM/2.14",
       {{TableBrowsers, {{"Lynx", 1}}}, {TablePlatforms, {{"Others", 1}}}}},
      {"ArchitextSpider/1.0",
       {{TableSpiders, {{"ArchitextSpider", 1}}}, {TableBrowsers, {{"ArchitextSpider/1.0", 1}}},
        {TablePlatforms, {{"Others", 1}}}}},
      {"Mozilla/4.0 (compatible; WebCrawler)",
       {{TableSpiders, {{"Mozilla/4.0 (compatible; WebCrawler)", 1}}},
        {TableBrowsers, {{"Other Netscape Compatible", 1}}}, {TablePlatforms, {{"Others", 1}}}}},
      {"", {{TableBrowsers, {{"Others", 1}}}, {TablePlatforms, {{"Others", 1}}}}},
  };
}

const std::vector<int> kAgentTables = {TableBrowsers, TablePlatforms, TableSpiders, TableNetscape, TableExplorer};

TEST_F(PerHitTest, AgentsGiveBrowserVersionPlatformAndSpider) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  for (const AgentCase& c : AgentCases()) {
    Request r;
    r.agent = c.agent;
    EXPECT_EQ(Effect(Fresh(r), kAgentTables), c.expected) << c.agent;
  }
}

// Agents asked for again, in runs and in turn with more agents than are remembered, count in
// their own rows each time.
TEST_F(PerHitTest, RepeatedAgentsCountInTheirOwnRows) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::vector<AgentCase> cases = AgentCases();
  std::map<int, Counts> expected;
  std::vector<std::string> agents;
  for (int round = 0; round < 3; ++round) {
    for (size_t n = 0; n < 300; ++n) {
      const AgentCase& c = cases[(n * 7 + static_cast<size_t>(round)) % cases.size()];
      for (size_t again = 0; again <= n % 3; ++again) {
        agents.push_back(c.agent);
        for (const auto& [table, rows] : c.expected) {
          for (const auto& [name, hits] : rows) expected[table][name] += hits;
        }
      }
      // An agent no rule knows names its own browser row.
      const std::string fetcher = "Fetcher/" + std::to_string(round == 1 ? 299 - n : n);
      agents.push_back(fetcher);
      ++expected[TableBrowsers][fetcher];
      ++expected[TablePlatforms]["Others"];
    }
  }
  for (const std::string& agent : agents) {
    Request r;
    r.agent = agent;
    ASSERT_EQ(Analyze(Fresh(r)), 1);
  }
  for (int table : kAgentTables) EXPECT_EQ(Hits(table), expected[table]) << table;
}

// An agent counts only up to its first two blanks in a row, wherever they fall in it.
TEST_F(PerHitTest, AgentsEndAtTheirFirstTwoBlanks) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::vector<int>& tables = kAgentTables;
  const std::string agents[] = {"Fetcher/1.0", "Fetcher/1.0 (a b c d e f g h i j k l m n o p)",
                                "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)", "Lynx/2.8.3"};
  for (const std::string& agent : agents) {
    // Cut at every length, so the pair falls on every place of a word or block of the search.
    for (size_t cut = 1; cut <= agent.size(); ++cut) {
      const std::string head = agent.substr(0, cut);
      if (head.back() == ' ') continue;  // a blank before the pair would be cut with it
      Request r;
      r.agent = head + "  " + agent.substr(cut) + "  more";
      Request plain;
      plain.agent = head;
      EXPECT_EQ(Effect(Fresh(r), tables), Effect(Fresh(plain), tables)) << r.agent;
    }
  }
}

// "-" is what logs write for a request without an agent: it counts where unknown agents go, also
// when blanks and more follow it; an agent already seen counts alike with a different tail.
TEST_F(PerHitTest, AMissingAgentIsUnknown) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::vector<std::string> agents = {"-", "Lynx/2.8.3", "-", "-  sent blanks", "Lynx/2.8.3  and more", "-",
                                           "Lynx/2.9", ""};
  DWORD unknown = 0, lynx = 0;
  for (const std::string& agent : agents) {
    (agent.starts_with("Lynx") ? lynx : unknown) += 1;
    Request r;
    r.agent = agent;
    ASSERT_EQ(Analyze(Fresh(r)), 1);
  }
  EXPECT_EQ(Hits(TableBrowsers), (Counts{{"Others", unknown}, {"Lynx", lynx}}));
  EXPECT_EQ(Hits(TablePlatforms), (Counts{{"Others", unknown + lynx}}));
  EXPECT_TRUE(Hits(TableSpiders).empty());
}

TEST_F(PerHitTest, FormsDocumentsUploadsAndFilesByMethodAndQuery) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::string s = kSite;
  struct Case {
    uint16_t method;
    const char* url;
    int status;
    std::map<int, Counts> expected;
  };
  const Case cases[] = {
      {0, "/a.html", 200, {{TableDocuments, {{s + "/a.html", 1}}}, {TableExtensions, {{"*.html", 1}}}}},
      {0, "/cgi/find?x=1?y", 200, {{TableForms, {{s + "/cgi/find?x=1", 1}}}}},
      {2, "/cgi/post", 200, {{TableForms, {{s + "/cgi/post", 1}}}}},
      {1, "/up/file.txt", 200, {{TableUploads, {{s + "/up/file.txt", 1}}}}},
      {3, "/h.html", 200, {{TableDocuments, {{s + "/h.html", 1}}}, {TableExtensions, {{"*.html", 1}}}}},
      {4, "/other.html", 200, {}},
      {0, "/dir/", 200, {{TableDocuments, {{s + "/dir/index.html", 1}}}, {TableExtensions, {{"*.html", 1}}}}},
      {0, "/dir", 200, {{TableDocuments, {{s + "/dir/index.html", 1}}}, {TableExtensions, {{"*.html", 1}}}}},
      {0, "/img/logo.gif", 200, {{TableExtensions, {{"*.gif", 1}}}}},
      {0, "/img/logo.gif", 304, {}},
      {0, "/files/tool.zip", 200, {{TableDownloads, {{s + "/files/tool.zip", 1}}}, {TableExtensions, {{"*.zip", 1}}}}},
      {0, "/cgi/find?q", 404, {{TableFormResults, {{"Failed Forms Submitted", 1}}}}},
  };
  const std::vector<int> tables = {TableDocuments, TableForms, TableUploads, TableDownloads, TableExtensions, TableFormResults};
  DWORD forms = 0, failedForms = 0, documents = 0;
  for (const Case& c : cases) {
    Request r;
    r.method = c.method;
    r.url = c.url;
    r.status = c.status;
    std::map<int, Counts> effect = Effect(Fresh(r), tables);
    if (c.status < 400) effect.erase(TableFormResults);  // successful forms are counted below
    EXPECT_EQ(effect, c.expected) << c.method << " " << c.url;
    forms += c.expected.count(TableForms) + (c.status >= 400);
    failedForms += c.status >= 400;
    documents += c.expected.count(TableDocuments);
  }
  EXPECT_EQ(Summary().FormHits, forms);
  EXPECT_EQ(Summary().FailedFormHits, failedForms);
  EXPECT_EQ(Summary().DocumentHits, documents);
  EXPECT_EQ(Sum(Summary().otherMethodHits), 1u);
  EXPECT_EQ(Hits(TableFormResults), (Counts{{"Successful Forms Submitted", 2}, {"Failed Forms Submitted", 1}}));
  // A directory request is a request for its default page; "/" and the page itself are home-page hits.
  for (const char* url : {"/", "/index.html"}) {
    Request r;
    r.url = url;
    ASSERT_EQ(Analyze(Fresh(r)), 1);
  }
  EXPECT_EQ(Hits(TableDocuments)[s + "/index.html"], 2u);
  EXPECT_EQ(Sum(Summary().homePageHits), 2u);
}

// An empty DocumentTypes value (as an emptied word list leaves it) keeps the default page types;
// an emptied download list tracks no downloads.
TEST_F(PerHitTest, AnEmptyPageTypeListMeansTheDefaultTypes) {
  WriteModuleSettings("DocumentTypes=\r\nDownloadTypes= \r\n");
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::vector<std::string> urls = {"/robots.txt", "/index.html", "/a/b.htm", "/logo.gif", "/shop/",
                                         "/x.shtml",    "/setup.exe",  "/c.HTML",  "/style.css"};
  const std::set<std::string> pageTypes = {"htm", "txt", "mdl", "shtml", "htmls", "html"};
  DWORD pages = 0;
  for (const std::string& url : urls) {
    std::string type = url.substr(url.rfind('/') + 1);
    type = type.find('.') == std::string::npos ? "" : type.substr(type.rfind('.') + 1);
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    pages += type.empty() || pageTypes.count(type);
    Request r;
    r.url = url;
    ASSERT_EQ(Analyze(r), 1);
  }
  EXPECT_EQ(Summary().DocumentHits, pages);
  DWORD listed = 0;
  for (const auto& [name, n] : Hits(TableDocuments)) listed += n;
  EXPECT_EQ(listed, pages);
  EXPECT_TRUE(Hits(TableDownloads).empty());
}

// The page and download types hold for every spelling of an extension, however many different
// extensions a log names and in whatever order they come back.
TEST_F(PerHitTest, PageTypesHoldAcrossManyExtensions) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::set<std::string> pageTypes = {"htm", "txt", "mdl", "shtml", "htmls", "html"};
  const std::set<std::string> downloadTypes = {"exe", "com", "zip", "pdf", "arc", "bin", "sit", "tar", "gz", "z", "arj"};
  std::vector<std::string> extensions = {"HTML", "html", "Htm", "shtml", "htmls", "html5", "htmlhtml", "htmlhtmlx",
                                         "zip",  "ZIP",  "gz",  "z",     "Exe",   "exe1",  "pdfpdfpdf", "txt"};
  for (int n = 0; n < 20; ++n) extensions.push_back("x" + std::to_string(n));  // more than are kept at once
  DWORD pages = 0;
  Counts downloads;
  for (int pass = 0; pass < 3; ++pass) {
    for (size_t k = 0; k < extensions.size(); ++k) {
      // Each pass in another order, so the extensions met first are not always the same.
      const size_t step[] = {1, 5, 7};  // prime to the count: every extension once a pass
      const std::string& extension = extensions[(k * step[pass] + static_cast<size_t>(pass)) % extensions.size()];
      std::string lower = extension;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      Request r;
      r.url = "/f/" + std::to_string(pass) + "." + extension;
      ASSERT_EQ(Analyze(r), 1);
      pages += pageTypes.count(lower);
      if (downloadTypes.count(lower)) ++downloads[std::string(kSite) + "/f/" + std::to_string(pass) + "." + lower];
    }
  }
  // A table holds a name once whatever its case.
  Counts listedDownloads;
  for (const auto& [name, n] : Hits(TableDownloads)) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    listedDownloads[lower] += n;
  }
  EXPECT_EQ(Summary().DocumentHits, pages);
  DWORD listed = 0;
  for (const auto& [name, n] : Hits(TableDocuments)) listed += n;
  EXPECT_EQ(listed, pages);
  EXPECT_EQ(listedDownloads, downloads);
}

TEST_F(PerHitTest, DirectoriesAreTheFirstLevelUnderTheSite) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::string s = kSite;
  struct Case {
    const char* url;
    const char* server;
    const char* directory;
  };
  const Case cases[] = {
      {"/shop/cart/item.html", "", "http://www.site.test/shop/"},
      {"/top.html", "", "http://www.site.test/"},
      {"/", "", "http://www.site.test/"},
      {"/docs/a.txt", "other.test", "http://other.test/docs/"},
  };
  for (const Case& c : cases) {
    Request r;
    r.url = c.url;
    r.server = c.server;
    EXPECT_EQ(Effect(Fresh(r), {TableDirectories}), (std::map<int, Counts>{{TableDirectories, {{c.directory, 1}}}}))
        << c.url;
  }
}

// Consecutive records name rows that are prefixes of each other or differ only in case: each
// lands in its own row, and a spelling in other case in the row first spelt; under a site root
// and without one.
TEST_F(PerHitTest, ConsecutivePagesAndDirectoriesKeepTheirOwnRows) {
  const std::vector<std::string> urls = {"/docs/a.html", "/DOCS/a.html", "/docs/a.htm",  "/docs2/a.html",
                                         "/doc/a.html",  "/docs/a.html", "/doc/a.html",  "/docs/A.HTML",
                                         "/docs/a.htm",  "/d/a.html",    "/docs/ab.html", "/docs/a.html"};
  for (const std::string& site : {std::string(kSite), std::string()}) {
    WriteProfile(site.empty() ? "" : site + "/index.html");
    ASSERT_TRUE(Setup(analysistest::AllTables()));
    // Rows by folded name: the first spelling and its hits.
    std::map<std::string, std::pair<std::string, DWORD>> pages, directories;
    auto tally = [](auto& rows, const std::string& name) {
      std::string key = name;
      for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      auto [it, added] = rows.try_emplace(key, name, 0);
      ++it->second.second;
    };
    for (const std::string& url : urls) {
      tally(pages, site + url);
      tally(directories, site + url.substr(0, url.find('/', 1) + 1));
      Request r;
      r.url = url;
      ASSERT_EQ(Analyze(r), 1) << url;
    }
    auto expected = [](const auto& rows) {
      Counts counts;
      for (const auto& [key, row] : rows) counts[row.first] = row.second;
      return counts;
    };
    EXPECT_EQ(Hits(TableDocuments), expected(pages)) << site;
    EXPECT_EQ(Hits(TableDirectories), expected(directories)) << site;
    FreeAnalysisContext(&handle_, &context_);
  }
}

// A URL named again keeps its own page type, also after more URLs than the page names kept at
// once took the places of others of another type.
TEST_F(PerHitTest, RepeatedUrlsKeepTheirPageTypes) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const char* const extensions[] = {"html", "zip", "gif", ""};
  std::vector<Request> log;
  DWORD pages = 0;
  Counts downloads;
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 3000; ++k) {
      // Each round gives a URL another extension than its place had in the round before.
      const char* extension = extensions[(k + round) % 4];
      Request r;
      r.url = "/t/" + std::to_string(k) + (*extension ? std::string(".") + extension : std::string());
      for (int twice = 0; twice < 2; ++twice) log.push_back(r);
      if (extension == std::string("html") || !*extension) pages += 2;
      if (extension == std::string("zip")) downloads[kSite + r.url] += 2;
    }
  }
  AnalyzeAll(log);
  EXPECT_EQ(Summary().DocumentHits, pages);
  EXPECT_EQ(Hits(TableDownloads), downloads);
}

// A URL asked for again is named as its record says each time: under the site root, under
// the record's server, with the "/" an FTP name puts in front of a relative path, whatever
// was asked before. More URLs than a page name cache holds, in turn and backwards.
TEST_F(PerHitTest, RepeatedUrlsAreNamedForTheirServerAndProtocol) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::string site = kSite;
  struct Variant {
    const char* server;
    const char* protocol;
    bool relative;  // the URL lacks its leading "/"
    std::string prefix;  // the page name's prefix
  };
  const Variant variants[] = {{"", "HTTP/1.0", false, site},       {"a.test", "HTTP/1.0", false, "http://a.test"},
                              {"b.test", "HTTP/1.1", false, "http://b.test"}, {"", "HTTP/1.0", true, site},
                              {"", "FTP", true, site + "/"}};
  std::vector<Request> log;
  Counts pages, directories;
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 160; ++k) {
      const int i = round == 1 ? 159 - k : k;
      const std::string folder = "d" + std::to_string(i % 40) + "/";
      for (const Variant& v : variants) {
        Request r;
        r.server = v.server;
        r.protocol = v.protocol;
        r.url = (v.relative ? "" : "/") + folder + (v.relative ? "q" : "p") + std::to_string(i) + ".html";
        log.push_back(r);
        const std::string name = v.prefix + r.url;
        ++pages[name];
        // The first folder: up to the "/" behind the path's first segment.
        const size_t path = v.prefix.size();
        const size_t end = name.find('/', name[path] == '/' ? path + 1 : path);
        ++directories[name.substr(0, end + 1)];
      }
    }
  }
  AnalyzeAll(log);
  EXPECT_EQ(Hits(TableDocuments), pages);
  EXPECT_EQ(Hits(TableDirectories), directories);
}

// Each record's interval, for records out of time order, before the origin, and after the
// layout changed under the same analysis.
TEST_F(PerHitTest, EveryRecordCountsInItsOwnInterval) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  struct Layout {
    DWORD count, seconds;
    std::vector<DWORD> offsets;  // from the range's start
  };
  const DWORD start = kMonday + 1000;
  const Layout layouts[] = {
      {4, 100, {0, 50, 99, 100, 199, 50, 399, 400, 450, 0xFFFFFFFFu, 0xFFFFFF9Cu, 0, 120}},
      {3, 150, {120, 149, 150, 0, 449, 450, 0xFFFFFFFFu, 10}},
      {4, 150, {10, 160, 310, 460, 610, 160}},
  };
  for (const Layout& layout : layouts) {
    SetIntervalLayout(context_, 3, layout.count, layout.seconds, start, start + layout.count * layout.seconds - 1);
    std::vector<DWORD> expected(kMaxIntervals, 0);
    IntervalCounters was;
    memcpy(was, Summary().hits, sizeof was);
    for (DWORD offset : layout.offsets) {
      ++expected[(offset % (layout.count * layout.seconds)) / layout.seconds];
      Request r;
      r.time = start + offset;
      ASSERT_EQ(Analyze(r), 1);
    }
    for (DWORD i = 0; i < kMaxIntervals; ++i) {
      EXPECT_EQ(Summary().hits[i] - was[i], expected[i]) << layout.count << " x " << layout.seconds << ", interval " << i;
    }
  }
}

TEST_F(PerHitTest, ReferrersWholeAndCutToTheirSite) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::string longQuery(50, 'q');
  struct Case {
    std::string referrer;
    std::string whole;
    std::string site;
  };
  const Case cases[] = {
      {"http://www.ref.test:8080/path/page.html?q=short", "http://www.ref.test:8080/path/page.html?q=short",
       "http://www.ref.test/"},
      {"", "No Referrer", "No Referrer"},
      {"file:///home/me/links.html", "file:///home/me/links.html", "file:///home/me/links.html"},
      {"ftp://ftp.x.test/dir/", "ftp://ftp.x.test/dir/", "ftp://ftp.x.test/"},
      {"http://long.test/p?" + longQuery, "http://long.test/p?" + longQuery.substr(0, 35), "http://long.test/"},
  };
  for (const Case& c : cases) {
    Request r;
    r.referrer = c.referrer;
    r = Fresh(r);
    EXPECT_EQ(Effect(r, {TableReferrers, TableReferringSites}),
              (std::map<int, Counts>{{TableReferrers, {{c.whole, 1}}}, {TableReferringSites, {{c.site, 1}}}}))
        << c.referrer;
    // Only the first hit of a visit brings its referrer.
    r.referrer = "http://later.test/";
    r.time += 10;
    EXPECT_TRUE(Effect(r, {TableReferrers, TableReferringSites}).empty());
  }
  EXPECT_EQ(Users(TableReferringSites)["http://www.ref.test/"], 1u);
}

// Secure referrers are cut to their site like plain ones: one row per scheme and host.
TEST_F(PerHitTest, SecureReferrersCountPerSite) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::vector<std::string> referrers = {
      "https://www.search.test/results?q=a", "https://www.search.test/results?q=b", "https://news.test:8443/item/7",
      "HTTPS://blog.test/post",              "http://blog.test/post",               "https://news.test/"};
  Counts sites;
  for (const std::string& referrer : referrers) {
    const size_t host = referrer.find("://") + 3;
    sites[referrer.substr(0, referrer.find_first_of("/:", host)) + "/"] += 1;
    Request r;
    r.referrer = referrer;
    ASSERT_EQ(Analyze(Fresh(r)), 1);
  }
  EXPECT_EQ(Hits(TableReferringSites), sites);
  EXPECT_EQ(Users(TableReferringSites), sites);
}

TEST_F(PerHitTest, SearchWordsCountedWithTheirEngine) {
  dir_.Write("keywords.ini",
             "[SearchEngines]\r\nEngine1=Finder\r\nEngine2=Seeker\r\n[Finder]\r\nID1=finder.test\r\n"
             "KeywordIndicator1=q=\r\n[Seeker]\r\nID1=seeker.test\r\nKeywordIndicator1=query=\r\n");
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const char* referrers[] = {"http://www.finder.test/search?q=Red+AND+%22Shoes%22&x=1",
                             "http://seeker.test/s?query=red%20hat OR cap", "http://elsewhere.test/?q=nothing"};
  for (const char* referrer : referrers) {
    Request r;
    r.referrer = referrer;
    ASSERT_EQ(Analyze(Fresh(r)), 1);
  }
  // A failed request is searched too.
  Request failed;
  failed.status = 404;
  failed.referrer = "http://www.finder.test/?q=shoes";
  ASSERT_EQ(Analyze(Fresh(failed)), 1);

  EXPECT_EQ(Hits(TableSearchKeywords), (Counts{{"red", 2}, {"shoes", 2}, {"hat", 1}, {"cap", 1}}));
  EXPECT_EQ(Users(TableSearchKeywords), (Counts{{"red", 2}, {"shoes", 1}, {"hat", 1}, {"cap", 1}}));
  EXPECT_EQ(Hits(TableSearchEngines), (Counts{{"Finder", 2}, {"Seeker", 1}}));
  SummaryTable* keywords = Table(TableSearchKeywords);
  const NameTableItem* red = keywords->items[FindNameSlot(keywords, "red")];
  ASSERT_EQ(red->qvTopNamesCount, 2u);
  EXPECT_STREQ(red->searchWords[0]->text, "Finder");
  EXPECT_STREQ(red->searchWords[1]->text, "Seeker");
}

TEST_F(PerHitTest, VisitsSplitAtAGapLongerThanCachedTimeAndFollowCookies) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const DWORD t0 = kMonday + 3600;
  std::vector<Request> log;
  for (DWORD offset : {0u, 1000u, 2800u, 4601u}) {  // gaps 1000, 1800 (same visit), 1801 (new visit)
    Request r;
    r.host = "198.51.100.1";
    r.time = t0 + offset;
    log.push_back(r);
  }
  Request byCookie;
  byCookie.cookie = "id=42";
  byCookie.time = t0 + 10;
  byCookie.host = "198.51.100.2";
  log.push_back(byCookie);
  byCookie.host = "198.51.100.3";  // another address, the same cookie: the same visit
  byCookie.time = t0 + 20;
  log.push_back(byCookie);
  std::sort(log.begin(), log.end(), [](const Request& a, const Request& b) { return a.time < b.time; });
  AnalyzeAll(log);
  EXPECT_EQ(Sum(Summary().visits), 3u);
  EXPECT_EQ(Users(TableClientHosts),
            (Counts{{"198.51.100.1", 2}, {"198.51.100.2", 1}, {"198.51.100.3", 0}}));
  EXPECT_EQ(Users(TableEntryPages)[std::string(kSite) + "/index.html"], 3u);
  // A failed request opens no visit.
  Request failed;
  failed.status = 404;
  failed.time = t0 + 5000;
  ASSERT_EQ(Analyze(Fresh(failed)), 1);
  EXPECT_EQ(Sum(Summary().visits), 3u);
  EXPECT_EQ(Sum(Summary().failedHits), 1u);
}

// Client hosts of every length around the copy's 16-byte blocks and the record field's end (99
// characters and a NUL): each row is named as the record holds it.
TEST_F(PerHitTest, ClientHostsOfEveryLengthKeepTheirNames) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  Counts expected;
  DWORD t = kMonday + 3600;
  for (size_t length : {1, 15, 16, 17, 31, 32, 33, 95, 96, 97, 98, 99, 140}) {
    std::string host;
    for (size_t n = 0; n < length; ++n) host += static_cast<char>('a' + (n + length) % 26);
    Request r;
    r.host = host;
    r.time = t++;
    ASSERT_EQ(Analyze(r), 1);
    ++expected[host.substr(0, kClientHostSize - 1)];
  }
  EXPECT_EQ(Hits(TableClientHosts), expected);
  EXPECT_EQ(Users(TableClientHosts), expected);
}

// Visits that follow ended ones (the gap passes the cached time) start with empty page lists,
// however long the lists of the visits before them grew: every visit counts a user of each page
// it asks for, and of its entry page.
TEST_F(PerHitTest, EachVisitCountsItsOwnPagesAfterEndedVisits) {
  ASSERT_TRUE(Setup(analysistest::AllTables(), kMonday, kMonday + 7 * kDay - 1));
  const size_t pagesOfVisit[] = {3, 70, 2, 70, 1};
  std::map<std::string, DWORD> users;
  DWORD t = kMonday + 3600;
  for (size_t visit = 0; visit < std::size(pagesOfVisit); ++visit) {
    for (size_t page = 0; page < pagesOfVisit[visit]; ++page) {
      Request r;
      r.host = "203.0.113." + std::to_string(visit + 1);
      r.url = "/docs/p" + std::to_string(page) + ".html";
      r.time = t++;
      ASSERT_EQ(Analyze(r), 1);
      ++users[kSite + r.url];
    }
    t += 4000;
  }
  Finish();
  EXPECT_EQ(Users(TableDocuments), users);
  EXPECT_EQ(Users(TableEntryPages), (Counts{{std::string(kSite) + "/docs/p0.html", 5}}));
  EXPECT_EQ(Sum(Summary().visits), 5u);
}

TEST_F(PerHitTest, StatusCodesGoToTheirErrorTables) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  struct Case {
    int status;
    int table;
    const char* text;
  };
  const Case cases[] = {
      {500, TableServerErrors, "500 Internal Error"},  {503, TableServerErrors, "503 Gateway Timeout"},
      {404, TableClientErrors, "404 Page or File Not Found"}, {401, TableClientErrors, "401 Unauthorized Access"},
      {410, TableClientErrors, "410 Incomplete / Undefined"}, {505, TableClientErrors, "505 Incomplete / Undefined"},
  };
  for (const Case& c : cases) {
    Request r;
    r.status = c.status;
    EXPECT_EQ(Effect(Fresh(r), {TableServerErrors, TableClientErrors}),
              (std::map<int, Counts>{{c.table, {{c.text, 1}}}}))
        << c.status;
  }
  const TemplateTable& s = Summary();
  EXPECT_EQ(s.Failed500 + s.Failed503 + s.Failed404 + s.Failed401, 4u);
  EXPECT_EQ(s.Failed501 + s.Failed502 + s.Failed400 + s.Failed402 + s.Failed403, 0u);
  EXPECT_EQ(Sum(s.visits), 0u);
}

TEST_F(PerHitTest, ServerErrorsListedWithClientErrorsWithoutTheirTable) {
  ASSERT_TRUE(Setup("%%TopClientErrors%%"));
  Request r;
  r.status = 500;
  ASSERT_EQ(Analyze(r), 1);
  EXPECT_EQ(Hits(TableClientErrors), (Counts{{"500 Incomplete / Undefined", 1}}));
  EXPECT_EQ(Summary().Failed500, 0u);
}

// Informational answers (a websocket's "GET /ws HTTP/1.1" 101, an interim 100) were answered:
// no failed hit and no error row, and their bytes count in every byte figure. A form succeeds
// only when answered 2xx or 3xx; every other form failed.
TEST_F(PerHitTest, InformationalAnswersAreAnsweredHitsWithTheirBytes) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  struct Line {
    const char* host;
    uint16_t method;
    const char* url;
    int status;
    uint32_t bytes;
  };
  const Line lines[] = {
      {"198.51.100.7", 0, "/ws", 101, 52000},
      {"198.51.100.7", 0, "/index.html", 200, 1000},
      {"198.51.100.8", 0, "/chat/live.html", 100, 300},
      {"198.51.100.8", 2, "/cgi/send", 200, 10},
      {"198.51.100.8", 2, "/cgi/send", 302, 20},
      {"198.51.100.9", 2, "/cgi/send", 404, 40},
      {"198.51.100.9", 0, "/socket.io/?EIO=4&transport=websocket", 101, 7000},
  };
  double answeredBytes = 0;
  for (const Line& l : lines) {
    Request r;
    r.host = l.host;
    r.method = l.method;
    r.url = l.url;
    r.status = l.status;
    r.bytes = l.bytes;
    ASSERT_EQ(Analyze(r), 1) << l.url;
    if (l.status < 400) answeredBytes += l.bytes;
  }
  const TemplateTable& t = Summary();
  EXPECT_EQ(Sum(t.hits), 7u);
  EXPECT_EQ(Sum(t.failedHits), 1u);
  EXPECT_EQ(Hits(TableClientErrors), (Counts{{"404 Page or File Not Found", 1}}));
  EXPECT_EQ(Hits(TableServerErrors), Counts{});
  EXPECT_EQ(t.Failed404, 1u);
  double bytes = 0;
  for (double b : t.bytes) bytes += b;
  EXPECT_EQ(bytes, answeredBytes);
  EXPECT_EQ(Sum(t.visits), 3u);
  // The visitors', folders' and file types' bytes.
  std::map<std::string, double> visitorBytes;
  const SummaryTable* visitors = t.TopUsersPtr;
  for (DWORD s = 0; s < visitors->qvCount; ++s) {
    const NameTableItem* v = visitors->items[s];
    if (v && !v->qvOverflow && v->qvString) visitorBytes[v->qvString] = v->qvTotalBytes;
  }
  EXPECT_EQ(visitorBytes, (std::map<std::string, double>{
                              {"198.51.100.7", 53000}, {"198.51.100.8", 330}, {"198.51.100.9", 7000}}));
  const auto tableBytes = [&](int n) {
    double sum = 0;
    const SummaryTable* table = Table(n);
    for (DWORD s = 0; table && s < table->qvCount; ++s) sum += table->items[s]->qvTotalBytes;
    return sum;
  };
  EXPECT_EQ(tableBytes(TableDirectories), answeredBytes);
  EXPECT_EQ(tableBytes(TableExtensions), 53300.0);  // forms have no file type
  EXPECT_EQ(Hits(TableDocuments), (Counts{{std::string(kSite) + "/ws/index.html", 1},
                                          {std::string(kSite) + "/index.html", 1},
                                          {std::string(kSite) + "/chat/live.html", 1}}));
  // Forms: the 200 and 302 answers succeeded, the 404 and the websocket's 101 did not.
  EXPECT_EQ(t.FormHits, 4u);
  EXPECT_EQ(t.FailedFormHits, 2u);
  EXPECT_EQ(Hits(TableFormResults), (Counts{{"Successful Forms Submitted", 2}, {"Failed Forms Submitted", 2}}));
  EXPECT_EQ(Hits(TableForms), (Counts{{std::string(kSite) + "/cgi/send", 2}}));
  Finish();
  EXPECT_EQ(Summary().weekdayHits, 6u);  // the day's answered hits
}

TEST_F(PerHitTest, IntranetPatternsAndVisitorOrigin) {
  dir_.Write("QVINTRA.TXT", "intra.acme,Acme Intranet,Springfield,IL,US,10.1.*.*\r\nshort\r\n");
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  struct Case {
    const char* host;
    const char* domain;
    const char* kind;  // numeric, domestic, international
    std::map<int, Counts> expected;
  };
  const Case cases[] = {
      {"10.1.5.7", "", "domestic",
       {{TableOrganisations, {{"intra.acme", 1}}}, {TableCountries, {{"US", 1}}}, {TableVisitorOrigin, {{"US", 1}}},
        {TableStates, {{"IL", 1}}}, {TableCities, {{"Springfield, IL, US", 1}}}}},
      {"10.2.5.7", "", "numeric", {{TableOrganisations, {{"10.2.5.7", 1}}}, {TableVisitorOrigin, {{"Unknown", 1}}}}},
      {"h.example.co.uk", "example.co.uk", "international",
       {{TableOrganisations, {{"example.co.uk", 1}}}, {TableCountries, {{"UK", 1}}},
        {TableVisitorOrigin, {{"International", 1}}}}},
      {"h.example.info", "example.info", "numeric",
       {{TableOrganisations, {{"example.info", 1}}}, {TableVisitorOrigin, {{"Unknown", 1}}}}},
      {"h.example.com", "example.com", "domestic",
       {{TableOrganisations, {{"example.com", 1}}}, {TableCountries, {{"US", 1}}}, {TableVisitorOrigin, {{"US", 1}}},
        {TableSuffixes, {{"Company (.com)", 1}}}}},
  };
  const std::vector<int> tables = {TableOrganisations, TableCountries, TableVisitorOrigin, TableStates, TableCities,
                                   TableSuffixes};
  for (const Case& c : cases) {
    const TemplateTable before = Summary();
    Request r;
    r.host = c.host;
    r.domain = c.domain;
    EXPECT_EQ(Effect(r, tables), c.expected) << c.host;
    const std::string kind = c.kind;
    EXPECT_EQ(Sum(Summary().numericVisits) - Sum(before.numericVisits), kind == "numeric" ? 1u : 0u) << c.host;
    EXPECT_EQ(Sum(Summary().domesticVisits) - Sum(before.domesticVisits), kind == "domestic" ? 1u : 0u) << c.host;
    EXPECT_EQ(Sum(Summary().internationalVisits) - Sum(before.internationalVisits), kind == "international" ? 1u : 0u)
        << c.host;
  }
}

TEST_F(PerHitTest, AdViewsAndClicks) {
  dir_.Write("ADVIEWS.TXT", "\"banner1 view\",\"BANNER1 CLICK\",\"Banner One\"\r\n\"SPRING\",\"SALE GO\",\"Spring Sale\"\r\n");
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  struct Case {
    const char* url;
    std::map<int, Counts> expected;
  };
  const Case cases[] = {
      {"/ads/banner1/view.gif", {{TableAds, {{"Banner One", 1}}}, {TableAdViews, {{"Banner One", 1}}}}},
      {"/ads/Banner1/click.cgi", {{TableAds, {{"Banner One", 1}}}, {TableAdClicks, {{"Banner One", 1}}}}},
      {"/spring/sale/go.html",
       {{TableAds, {{"Spring Sale", 2}}}, {TableAdViews, {{"Spring Sale", 1}}}, {TableAdClicks, {{"Spring Sale", 1}}}}},
      {"/banner1/other.html", {}},
  };
  for (const Case& c : cases) {
    Request r;
    r.url = c.url;
    EXPECT_EQ(Effect(r, {TableAds, TableAdViews, TableAdClicks}), c.expected) << c.url;
  }
  Request again;
  again.url = "/ads/banner1/view.gif";
  ASSERT_EQ(Analyze(again), 1);  // the same visit: a hit, no second user
  EXPECT_EQ(Hits(TableAdViews)["Banner One"], 2u);
  EXPECT_EQ(Users(TableAdViews)["Banner One"], 1u);
}

TEST_F(PerHitTest, LogKindsDoNotMix) {
  ASSERT_TRUE(Setup(""));
  Request referrerLog;
  referrerLog.logKind = 7;
  referrerLog.referrer = "http://ref.test/page";
  ASSERT_EQ(Analyze(referrerLog), 1);
  EXPECT_EQ(context_->analysisLogKind, 7);
  EXPECT_EQ(ReportTableAt(context_, TableReferringSites).needed, 1);
  EXPECT_EQ(Hits(TableReferringSites), (Counts{{"http://ref.test/", 1}}));
  Request agentLog;
  agentLog.logKind = 8;
  agentLog.agent = "Lynx/2.8";
  ASSERT_EQ(Analyze(agentLog), 1);  // ignored: the analysis holds referrer-log records
  EXPECT_EQ(Sum(Summary().hits), 1u);
  EXPECT_EQ(ReportTableAt(context_, TableBrowsers).needed, 0);
  Request access;
  ASSERT_EQ(Analyze(access), 1);
  EXPECT_EQ(context_->analysisLogKind, 1);
}

TEST_F(PerHitTest, AVisitFailingTheReferrerFiltersIsIgnored) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  FilterStruct* filter = CreateNewIncludeFilter();
  ASSERT_NE(filter, nullptr);
  FreeFilterStrings(filter->Referrer);
  filter->Referrer = nullptr;
  FilterStringToStruct("*good.test*", &filter->Referrer, 1);
  session_.filters = filter;
  Request bad;
  bad.referrer = "http://bad.test/";
  Request good = bad;
  good.host = "10.9.9.9";
  good.referrer = "http://good.test/";
  for (Request* r : {&bad, &good, &bad}) {
    ASSERT_EQ(Analyze(*r), 1);
    r->time += 60;
    r->referrer = "http://good.test/";  // later hits of the banned visit stay ignored
  }
  EXPECT_EQ(Sum(Summary().hits), 1u);
  EXPECT_EQ(Hits(TableReferringSites), (Counts{{"http://good.test/", 1}}));
  session_.filters = nullptr;
  FreeFilters(filter);
}

// Lines stand out of time order across midnight: each record counts in its own day, a day is
// named after its first record read (a format with the time of day does not split it), and days
// are closed in day order, so that of equal days the earlier stands.
TEST_F(PerHitTest, EachRecordCountsInItsOwnDay) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  context_->vocabulary->intl[kActivityFormat] = "%d.%m.%Y %H:%M";
  const DWORD sunday = kMonday - kDay;
  struct Step {
    DWORD time;
    const char* host;
    const char* today;
  };
  const Step steps[] = {
      {kMonday + 5, "10.0.0.2", "04.03.2024 00:00"},
      {kMonday - 10, "10.0.0.1", "03.03.2024 23:59"},
      {kMonday + 10, "10.0.0.2", "04.03.2024 00:00"},
      {kMonday - 5, "10.0.0.3", "03.03.2024 23:59"},
      {kMonday + 60, "10.0.0.4", "04.03.2024 00:00"},
      {kMonday - 2, "10.0.0.1", "03.03.2024 23:59"},
  };
  for (const Step& step : steps) {
    Request r;
    r.time = step.time;
    r.host = step.host;
    ASSERT_EQ(Analyze(r), 1);
    EXPECT_STREQ(Summary().Today, step.today) << step.time - sunday;
  }
  Finish();
  const TemplateTable& t = Summary();
  for (const DayRecord* day : {&t.busiestDayByHits, &t.quietestDayByHits}) {
    EXPECT_STREQ(day->label, "03.03.2024 23:59");
    EXPECT_EQ(day->value, 3u);
  }
  for (const DayRecord* day : {&t.busiestDayByUsers, &t.quietestDayByUsers}) {
    EXPECT_STREQ(day->label, "03.03.2024 23:59");
    EXPECT_EQ(day->value, 2u);
  }
  EXPECT_EQ(std::make_tuple(t.daysCounted, t.weekendDays, t.weekendHits, t.weekendUsers),
            std::make_tuple(2u, 1u, 3u, 2u));
  EXPECT_EQ(std::make_tuple(t.weekdayDays, t.weekdayHits, t.weekdayUsers), std::make_tuple(1u, 3u, 2u));
  EXPECT_EQ(t.TodayDateTime, 0u);
}

// Three days built so that each day, visit, entry, exit, single page and path is known.
TEST_F(PerHitTest, DaysVisitsEntryExitSinglePagesAndPaths) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::string s = kSite;
  struct Hit {
    DWORD time;
    const char* host;
    const char* url;
  };
  const DWORD mon = kMonday + 9 * 3600, tue = mon + kDay, wed = mon + 2 * kDay;
  const std::vector<Hit> hits = {
      {mon, "v1", "/index.html"},      {mon + 10, "v2", "/a.html"}, {mon + 20, "v3", "/"},
      {mon + 50, "v3", "/index.html"}, {mon + 60, "v1", "/a.html"}, {mon + 120, "v1", "/b.html"},
      {tue, "v4", "/b.html"},      {wed, "v5", "/index.html"},     {wed + 5, "v6", "/a.html"},
      {wed + 30, "v5", "/a.html"}, {wed + 35, "v6", "/b.html"},
  };
  for (const Hit& h : hits) {
    Request r;
    r.time = h.time;
    r.host = h.host;
    r.url = h.url;
    ASSERT_EQ(Analyze(r), 1) << h.host << h.url;
  }
  Finish();
  const TemplateTable& t = Summary();
  EXPECT_STREQ(t.busiestDayByHits.label, "March 04, 2024");
  EXPECT_EQ(t.busiestDayByHits.value, 6u);
  EXPECT_STREQ(t.quietestDayByHits.label, "March 05, 2024");
  EXPECT_EQ(t.quietestDayByHits.value, 1u);
  EXPECT_STREQ(t.busiestDayByUsers.label, "March 04, 2024");
  EXPECT_EQ(t.busiestDayByUsers.value, 3u);
  EXPECT_STREQ(t.quietestDayByUsers.label, "March 05, 2024");
  EXPECT_EQ(t.quietestDayByUsers.value, 1u);
  EXPECT_EQ(t.daysCounted, 3u);
  EXPECT_EQ(t.weekdayDays, 3u);
  EXPECT_EQ(t.weekdayHits, 11u);
  EXPECT_EQ(t.weekdayUsers, 6u);
  EXPECT_EQ(t.TodayDateTime, 0u);

  const std::string index = s + "/index.html", a = s + "/a.html", b = s + "/b.html";
  EXPECT_EQ(Users(TableEntryPages), (Counts{{index, 3}, {a, 2}, {b, 1}}));
  EXPECT_EQ(Hits(TableExitPages), (Counts{{b, 3}, {a, 2}, {index, 1}}));
  EXPECT_EQ(Hits(TableSinglePage), (Counts{{a, 1}, {index, 1}, {b, 1}}));
  // Steps name document slots in the order the pages were first counted: index 0, a 1, b 2.
  EXPECT_EQ(Hits(TablePaths), (Counts{{"000000000000000100000002", 1},
                                      {"00000001", 1},
                                      {"00000000", 1},
                                      {"00000002", 1},
                                      {"0000000000000001", 1},
                                      {"0000000100000002", 1}}));
  EXPECT_EQ(Hits(TableDocuments), (Counts{{index, 4}, {a, 4}, {b, 3}}));
  EXPECT_EQ(Users(TableDocuments), (Counts{{index, 3}, {a, 4}, {b, 3}}));
  EXPECT_EQ(t.UserSessionsTimeCount, 4u);
  EXPECT_EQ(t.UserSessionsTime, 120u + 30u + 30u + 30u);
  // Weekdays and hours keep calendar order and list every name.
  const SummaryTable* days = Table(TableWeekdays);
  ASSERT_EQ(days->qvCount, 7u);
  EXPECT_STREQ(days->items[0]->qvString, "Sun");
  EXPECT_STREQ(days->items[1]->qvString, "Mon");
  EXPECT_EQ(days->items[1]->qvTotalByHits, 6u);
  EXPECT_EQ(days->items[3]->qvTotalByHits, 4u);
  const SummaryTable* hours = Table(TableHours);
  ASSERT_EQ(hours->qvCount, 24u);
  EXPECT_STREQ(hours->items[9]->qvString, "09:00-09:59");
  EXPECT_EQ(hours->items[9]->qvTotalByHits, 11u);
  // Documents are in report order, their former slots kept for the paths.
  const SummaryTable* docs = Table(TableDocuments);
  EXPECT_EQ(docs->items[2]->qvString, b);
  EXPECT_EQ(docs->items[2]->qvOriginalIndex, 2u);
}

TEST_F(PerHitTest, PathsTableGivenUpBeyondBigTableCutoff) {
  WriteModuleSettings("BigTableCutoff=2\r\n");
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  for (int n = 0; n < 4; ++n) {
    Request r;
    r.time += n;
    r.url = "/p" + std::to_string(n) + ".html";
    ASSERT_EQ(Analyze(Fresh(r)), 1);
  }
  Finish();
  EXPECT_EQ(Table(TablePaths)->qvCount, 3u);
  EXPECT_EQ(ReportTableAt(context_, TablePaths).needed, 0);
  EXPECT_EQ(ReportTableAt(context_, TablePaths).empty, 1);
}

// A deterministic mixed log, and the counts a plain walk over it gives.
std::vector<Request> MixedLog() {
  const char* urls[] = {"/index.html", "/a.html",  "/docs/b.htm", "/img/x.gif", "/img/y.jpg", "/files/t.zip",
                        "/dir/",       "/cgi/q?x", "/notes.txt", "/c.shtml",   "/d.pdf",      "/e"};
  const int statuses[] = {200, 200, 200, 200, 304, 302, 404, 403, 500, 200};
  const uint16_t methods[] = {0, 0, 0, 0, 2, 3};
  std::vector<Request> log;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  DWORD time = kMonday;
  for (int n = 0; n < 3000; ++n) {
    Request r;
    time += next() % 120;
    r.time = time;
    r.host = "10.0." + std::to_string(next() % 4) + "." + std::to_string(next() % 20);
    r.url = urls[next() % std::size(urls)];
    r.status = statuses[next() % std::size(statuses)];
    r.method = methods[next() % std::size(methods)];
    r.bytes = next() % 5000;
    log.push_back(r);
  }
  return log;
}

TEST_F(PerHitTest, TotalsAgreeWithAPlainRecount) {
  ASSERT_TRUE(Setup(analysistest::AllTables(), kMonday, kMonday + 7 * kDay - 1));
  const std::vector<Request> log = MixedLog();
  AnalyzeAll(log);
  Finish();

  DWORD hits = 0, successful = 0, failed = 0, cached = 0, withBytes = 0;
  double bytes = 0;
  std::map<int, DWORD> byStatus;
  Counts pages, extensions;
  for (const Request& r : log) {
    const bool ok = r.status < 400;
    const bool form = r.method == 2 || (r.method == 0 && r.url.find('?') != std::string::npos);
    ++hits;
    ++byStatus[r.status];
    withBytes += r.bytes != 0;
    if (r.status == 304) {
      ++cached;
    } else if (!ok) {
      ++failed;
    } else {
      bytes += r.bytes;
    }
    if (!ok) continue;
    ++successful;
    if (form) continue;
    // A last segment without "." asks for the directory's default page.
    std::string url = r.url;
    if (url.find('.', url.rfind('/')) == std::string::npos) url += (url.back() == '/' ? "" : "/") + std::string("index.html");
    const std::string extension = url.substr(url.rfind('.') + 1);
    if (extension == "html" || extension == "htm" || extension == "txt" || extension == "shtml") ++pages[kSite + url];
    if (r.status != 304) ++extensions["*." + extension];
  }
  const TemplateTable& t = Summary();
  EXPECT_EQ(Sum(t.hits), hits);
  EXPECT_EQ(Sum(t.failedHits), failed);
  EXPECT_EQ(Sum(t.cachedHits), cached);
  double counted = 0;
  for (double b : t.bytes) counted += b;
  EXPECT_EQ(counted, bytes);
  EXPECT_EQ(t.weekdayHits + t.weekendHits, successful);
  EXPECT_EQ(t.Failed404, byStatus[404]);
  EXPECT_EQ(t.Failed403, byStatus[403]);
  EXPECT_EQ(t.Failed500, byStatus[500]);
  EXPECT_EQ(Hits(TableClientErrors), (Counts{{"404 Page or File Not Found", byStatus[404]},
                                             {"403 Forbidden Access", byStatus[403]}}));
  EXPECT_EQ(Hits(TableDocuments), pages);
  DWORD documentHits = 0;
  for (const auto& [name, n] : pages) documentHits += n;
  EXPECT_EQ(t.DocumentHits, documentHits);
  EXPECT_EQ(Hits(TableExtensions), extensions);
  EXPECT_EQ(Hits(TableBandwidth), (Counts{{" ", withBytes}}));
  EXPECT_EQ(t.weekdayUsers + t.weekendUsers, Sum(t.visits));
}

// Every row of every table, with its counts by interval, bytes and non-cached hits, after the
// analysis finished.
std::string RowsWithIntervals(AnalysisContext* context) {
  std::string text;
  for (int n = 0; n < ReportTableCount; ++n) {
    const SummaryTable* table = ContextTable(context, n);
    text += "table " + std::to_string(n) + ":\n";
    for (DWORD s = 0; table && table->items && s < SlotsInUse(table); ++s) {
      const NameTableItem* item = table->items[s];
      if (!item || item->qvDeleted || !item->qvString) continue;
      text += std::string(item->qvString) + " " + std::to_string(item->qvTotalByHits) + "/" +
              std::to_string(item->qvTotalByUsers) + " bytes " + std::to_string(item->qvTotalBytes) + " non-cached " +
              std::to_string(item->qvNonCachedTotalByHits);
      for (DWORD k = 0; k < kMaxIntervals; ++k) {
        if (ItemIntervalHits(item, k) || ItemIntervalUsers(item, k)) {
          text += " [" + std::to_string(k) + "] " + std::to_string(ItemIntervalHits(item, k)) + "/" +
                  std::to_string(ItemIntervalUsers(item, k));
        }
      }
      text += "\n";
    }
  }
  return text;
}

// A domain counts in the row of its suffix, in whatever case it is written, however many other
// suffixes (listed or not) came before it and in whatever order.
TEST_F(PerHitTest, EachDomainCountsInItsSuffixRowWhateverCameBefore) {
  ASSERT_TRUE(Setup(analysistest::AllTables()));
  const std::map<std::string, std::string> labels = {
      {"com", "Company (.com)"}, {"net", "Network (.net)"},         {"org", "Organization (.org)"},
      {"edu", "Education (.edu)"}, {"gov", "Government (.gov)"},    {"mil", "Military (.mil)"},
      {"arpa", "Arpanet (.arpa)"}, {"int", "Company (.int)"}};
  const std::vector<std::string> suffixes = {"com", "COM", "net", "org", "museum", "edu", "gov", "Com", "mil",
                                             "arpa", "int", "info", "uk", "Net", "17"};
  for (int round = 0; round < 3; ++round) {
    for (size_t n = 0; n < suffixes.size(); ++n) {
      // Each round walks the list with another step, so the suffixes met lately differ.
      const std::string& suffix = suffixes[(n * (round * 2 + 1)) % suffixes.size()];
      Request r;
      r.domain = "www.example." + suffix;
      std::string folded = suffix;
      for (char& c : folded) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      const auto label = labels.find(folded);
      const std::map<int, Counts> expected =
          label == labels.end() ? std::map<int, Counts>{} : std::map<int, Counts>{{TableSuffixes, {{label->second, 1}}}};
      EXPECT_EQ(Effect(Fresh(r), {TableSuffixes}), expected) << r.domain << " round " << round;
    }
  }
}

// Runs of records that share an hour, a weekday, the bandwidth row, an agent's rows, a domain's
// suffix row or a URL's extension and folder rows are held beside the tables; the tables come out as when every record
// is counted in them on its own (the held counts added after each record), row by row and
// interval by interval: runs cross days, and more agents and URLs come than are remembered.
TEST_F(PerHitTest, HeldRunsCountAsRecordsCountedOneByOne) {
  std::vector<Request> log;
  const std::string longAgent = "Mozilla/5.0 (" + std::string(300, 'x') + ") Lynx/9.9";
  for (int i = 0; i < 3000; ++i) {
    Request r;
    r.time = kMonday + static_cast<DWORD>(i) * 199;
    r.host = "10.0.0." + std::to_string(i % 9);
    const char* domains[] = {"host.example.com", "a.example.net", "", "b.site.edu", "c.site.com.au"};
    r.domain = domains[(i / 4) % 5];
    const int agent = (i / 3) % 150;
    r.agent = agent % 10 == 9  ? longAgent + std::to_string(agent)
              : agent % 10 == 8 ? "Googlebot/" + std::to_string(agent) + ".1"
              : agent % 10 == 7 ? std::string()
              : agent % 2       ? "Mozilla/4.0 (compatible; MSIE " + std::to_string(agent % 7) + ".0; Windows NT " +
                                std::to_string(agent) + ")"
                                : "Lynx/2." + std::to_string(agent);
    const char* extensions[] = {".html", ".gif", ".zip", ".css"};
    r.url = "/f" + std::to_string((i * 37) % 40) + "/p" + std::to_string((i / 2) % 800) + extensions[(i / 2) % 4];
    r.status = i % 5 == 0 ? 304 : i % 11 == 0 ? 404 : 200;
    r.bytes = static_cast<uint32_t>((i * 13) % 5000);
    log.push_back(r);
  }
  ASSERT_TRUE(Setup(analysistest::AllTables(), kMonday, kMonday + 7 * kDay - 1));
  AnalyzeAll(log);
  Finish();
  const std::string held = RowsWithIntervals(context_);
  FreeAnalysisContext(&handle_, &context_);

  ASSERT_TRUE(Setup(analysistest::AllTables(), kMonday, kMonday + 7 * kDay - 1));
  for (const Request& r : log) {
    ASSERT_EQ(Analyze(r), 1);
    FlushHeldCounts(context_);
  }
  Finish();
  EXPECT_EQ(held, RowsWithIntervals(context_));
}

// Another site root in mid-analysis: the remembered page names are forgotten (later records are
// named under the new root) and the runs they held are counted, as when nothing is held.
TEST_F(PerHitTest, ANewSiteRootRenamesPagesAndKeepsTheirHeldRuns) {
  std::vector<Request> log;
  for (int i = 0; i < 600; ++i) {
    Request r;
    r.time = kMonday + static_cast<DWORD>(i) * 7;
    r.url = "/d" + std::to_string(i % 3) + "/p" + std::to_string((i / 4) % 50) + ".html";
    log.push_back(r);
  }
  const std::string other = "http://other.test";
  auto analyze = [&](bool flushEach) {
    for (size_t n = 0; n < log.size(); ++n) {
      if (n == log.size() / 2) std::snprintf(context_->siteRoot, sizeof context_->siteRoot, "%s", other.c_str());
      ASSERT_EQ(Analyze(log[n]), 1);
      if (flushEach) FlushHeldCounts(context_);
    }
    Finish();
  };
  ASSERT_TRUE(Setup(analysistest::AllTables(), kMonday, kMonday + 7 * kDay - 1));
  analyze(false);
  const std::string held = RowsWithIntervals(context_);
  Counts pages;
  for (size_t n = 0; n < log.size(); ++n) ++pages[(n < log.size() / 2 ? kSite : other) + log[n].url];
  EXPECT_EQ(Hits(TableDocuments), pages);
  FreeAnalysisContext(&handle_, &context_);

  ASSERT_TRUE(Setup(analysistest::AllTables(), kMonday, kMonday + 7 * kDay - 1));
  analyze(true);
  EXPECT_EQ(held, RowsWithIntervals(context_));
}

TEST_F(PerHitTest, ARecordAllocatesOnlyForNewNames) {
  std::string markers = analysistest::AllTables();
  markers.erase(markers.find("%%TopPaths%%"), 12);
  dir_.Write("keywords.ini", "[SearchEngines]\r\nEngine1=Finder\r\n[Finder]\r\nID1=finder.test\r\nKeywordIndicator1=q=\r\n");
  ASSERT_TRUE(Setup(markers));
  std::vector<Request> log = MixedLog();
  log.resize(400);
  for (size_t n = 0; n < log.size(); ++n) {
    log[n].referrer = "http://www.finder.test/?q=word" + std::to_string(n % 7);
    log[n].agent = n % 2 ? "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)" : "Lynx/2.8";
    log[n].user = n % 3 ? "" : "alice";
    log[n].time = kMonday + static_cast<DWORD>(n);  // one visit per host throughout
  }
  AnalyzeAll(log);
  const uint64_t before = AnalysisAllocationCount();
  AnalyzeAll(log);
  EXPECT_EQ(AnalysisAllocationCount(), before);
}

// A summary session: its analysis is set up from the profile, every record that passes the
// filters is counted, and the analysis is finished and freed with the session.
TEST_F(AnalysisTest, ASummarySessionCountsTheRecordsThatPassItsFilters) {
  InstallReportAnalysis();
  const WORD slot = Register();
  dir_.Write("qvm_site/Template/template.var", "<HTML>%%TopDocuments[10]%% %%TopBrowsers%%</HTML>\r\n");
  const char* agent = "\"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)\"";
  const std::string log = dir_.Write(
      "access.log", std::string("10.0.0.1 - - [04/Mar/2024:10:00:00 +0000] \"GET /docs/index.html HTTP/1.0\" 200 512 \"-\" ") +
                        agent + "\n10.0.0.1 - - [04/Mar/2024:10:00:05 +0000] \"GET /img/logo.gif HTTP/1.0\" 200 99 \"-\" " +
                        agent + "\n10.0.0.2 - - [04/Mar/2024:10:01:00 +0000] \"GET /docs/about.html HTTP/1.0\" 200 64 \"-\" " +
                        agent + "\n");
  auto* profile = static_cast<CorvexEntry*>(calloc(1, sizeof(CorvexEntry)));
  snprintf(profile->Description, sizeof profile->Description, "Site");
  snprintf(profile->LogFilePath, sizeof profile->LogFilePath, "%s", log.c_str());
  snprintf(profile->HomePageName, sizeof profile->HomePageName, "http://www.site.test/index.html");
  profile->Filters = CreateNewIncludeFilter();
  snprintf(profile->Filters->Name, sizeof profile->Filters->Name, "Everything");
  FilterStruct* noPictures = CreateNewExcludeFilter();
  snprintf(noPictures->Name, sizeof noPictures->Name, "No pictures");
  FilterStringToStruct("*.gif", &noPictures->Files, TRUE);
  profile->Filters->Next = noPictures;
  ASSERT_EQ(CVX_CreateCorvexEntry(profile), 0);
  HGLOBAL sections = nullptr;
  WORD error = 0;
  HGLOBAL session = RunSummarySession(slot, profile, &sections, &error);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(error, 0);
  auto* s = static_cast<ReportSession*>(GlobalLock(session));
  ASSERT_NE(s->Analysis, nullptr);
  const std::string working = s->Analysis->workingTemplatePath;
  EXPECT_EQ(ReportTableAt(s->Analysis, TableDocuments).needed, 1);
  HGLOBAL finished = FinishSessionAnalysis(s);
  ASSERT_EQ(finished, s->AnalysisHandle);
  EXPECT_EQ(s->Analysis, nullptr);
  auto* context = static_cast<AnalysisContext*>(GlobalLock(finished));
  EXPECT_EQ(Sum(context->templateTable.hits), 2u);
  EXPECT_EQ(Sum(context->templateTable.visits), 2u);
  EXPECT_STREQ(context->siteRoot, "http://www.site.test");
  const SummaryTable* docs = &context->templateTable.TopTablesPtr[TableDocuments];
  ASSERT_EQ(docs->qvCount, 2u);
  EXPECT_STREQ(docs->items[0]->qvString, "http://www.site.test/docs/index.html");
  EXPECT_EQ(context->templateTable.TopTablesPtr[TableBrowsers].items[0]->qvTotalByHits, 2u);
  GlobalUnlock(finished);
  GlobalUnlock(session);
  EXPECT_EQ(CVX_CloseReport(slot, session, &error), 0);
  EXPECT_EQ(GetFileAttributesA(working.c_str()), INVALID_FILE_ATTRIBUTES);  // freed with the session
  GlobalFree(sections);
  FreeFiltersForProfile(profile);
  free(profile);
}

}  // namespace
}  // namespace perhit_test
