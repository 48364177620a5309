// Whole crawls and single link checks against a site served on 127.0.0.1 by the test itself.
// The crawler reaches it as its proxy, so any host name in a page arrives here and nothing
// leaves the machine.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crawl_engine.h"
#include "crawl_locks.h"
#include "graph_test_support.h"
#include "http_fetch.h"
#include "link_database.h"
#include "loopback_server.h"
#include "site_server.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

namespace {

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

const std::map<std::string, Answer> kSite = {
    {"www.example.com/index.htm",
     {200, "",
      "<html><head><title>Start</title></head><body>"
      "<a href=\"a.htm\">a</a> <a href=\"missing.htm\">broken</a> <a href=\"moved.htm\">moved</a>"
      "<a href=\"gone.htm\">gone</a> <a href=\"loop1.htm\">loop</a> <img src=\"img.gif\" alt=\"i\">"
      "<a href=\"http://unreachable.test/x.htm\">far</a> <a href=\"mailto:someone@nodot\">mail</a>"
      "<!-- <a href=\"trap.htm\">not a link</a> --></body></html>"}},
    {"www.example.com/a.htm", {200, "", "<html><a href=\"index.htm\">home</a><a href=\"b.htm\">b</a></html>"}},
    {"www.example.com/b.htm", {200, "", "<html><title>B</title></html>"}},
    {"www.example.com/img.gif", {200, "", "GIF89a"}},
    {"www.example.com/moved.htm", {302, "http://www.example.com/b.htm", ""}},
    {"www.example.com/gone.htm", {301, "/nothere.htm", ""}},
    {"www.example.com/loop1.htm", {302, "/loop2.htm", ""}},
    {"www.example.com/loop2.htm", {302, "/loop1.htm", ""}},
};

class CrawlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PointAtTestSite(&record, server.port());
    std::snprintf(record.username, sizeof record.username, "u");
    std::snprintf(record.password, sizeof record.password, "p");
    record.redirectCutoff = 5;
  }
  void TearDown() override { FreeLinkDatabase(&record); }

  // Runs the crawl until it is idle (bounded), then stops and cleans up as the dialog does.
  void Crawl() {
    ASSERT_EQ(QVLA_AnalysisEngineStartUp(nullptr, &record), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!CrawlIsIdle(&record) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool idle = CrawlIsIdle(&record);
    StopAnalysisEngine(&record);
    QVLA_AnalysisEngineCleanUp(nullptr, &record);
    ASSERT_TRUE(idle);
  }
  // The record of `host` + `path`, or the one redirected away from `path`.
  const LinkDatabaseItem* Find(const std::string& host, const std::string& path) {
    for (int32_t i = 0; i < record.items.count(); ++i) {
      LinkDatabaseItem& item = record.items[i];
      if (ReadLinkText(&record, item, LinkTextField::RedirectSource) == path) return &item;
    }
    for (int32_t i = 0; i < record.items.count(); ++i) {
      const LinkDatabaseItem& item = record.items[i];
      if (host == item.host && path == item.path) return &item;
    }
    return nullptr;
  }

  ProgramFolder program;
  SiteServer server{kSite};
  LinkAnalysisDataStruct record;
};

TEST_F(CrawlTest, FindsThePlantedFaultsAndNothingElse) {
  Crawl();
  struct Expect {
    const char* host;
    const char* path;
    int32_t status;
  } cases[] = {
      {"www.example.com", "/index.htm", 200},
      {"www.example.com", "/a.htm", 200},
      {"www.example.com", "/b.htm", 200},
      {"www.example.com", "/img.gif", 200},
      {"www.example.com", "/missing.htm", 404},
      {"www.example.com", "/moved.htm", 200},   // a valid redirect
      {"www.example.com", "/gone.htm", 404},    // a redirect to a missing page
      {"www.example.com", "/loop1.htm", kStatusTooManyRedirects},
      {"unreachable.test", "/x.htm", 502},
      {"www.example.com", "mailto:someone@nodot", kStatusBadEmail},
  };
  for (const Expect& c : cases) {
    const LinkDatabaseItem* item = Find(c.host, c.path);
    ASSERT_NE(item, nullptr) << c.path;
    EXPECT_EQ(item->status, c.status) << c.path;
    EXPECT_NE(item->crawlFlags & kCrawlTaken, 0u) << c.path;
  }
  EXPECT_EQ(Find("www.example.com", "/trap.htm"), nullptr);
  // Every record was checked: none is left unverified.
  for (int32_t i = 0; i < record.items.count(); ++i) EXPECT_NE(record.items[i].status, 0) << record.items[i].path;

  const LinkDatabaseItem* moved = Find("www.example.com", "/moved.htm");
  EXPECT_STREQ(moved->path, "/b.htm");
  EXPECT_EQ(moved->firstStatus, 302);
  EXPECT_EQ(moved->redirectCount, 1);
  EXPECT_EQ(Find("www.example.com", "/loop1.htm")->redirectCount, record.redirectCutoff);
  const LinkDatabaseItem* start = Find("www.example.com", "/index.htm");
  EXPECT_NE(start->crawlFlags & kCrawlParsed, 0u);
  EXPECT_EQ(ReadLinkText(&record, *start, LinkTextField::Title), "Start");
  EXPECT_EQ(record.counters.brokenLinks.load(), 2);
  EXPECT_EQ(record.counters.pagesParsed.load(), 4);  // index, a, b and the page moved.htm led to

  // Images are checked, never downloaded; the outside host never gets the site's credentials.
  EXPECT_EQ(server.Count("GET http://www.example.com/img.gif"), 0);
  EXPECT_EQ(server.Count("HEAD http://www.example.com/img.gif HTTP/1.0\r\nHost: www.example.com:80\r\n"), 1);
  for (const std::string& request : server.requests()) {
    const bool site = request.find("Host: www.example.com:80\r\n") != std::string::npos;
    EXPECT_EQ(request.find("Authorization: Basic dTpw\r\n") != std::string::npos, site) << request;
  }
}

TEST_F(CrawlTest, SiteOnAPortOfItsOwnIsCrawledOnThatPort) {
  // Reached directly, not through the proxy: the start page keeps the server's port, and every
  // link found on a page and every relative redirect target stays on it.
  SiteServer site({
      {"www.example.com/index.htm",
       {200, "",
        "<html><title>Start</title><a href=\"a.htm\">a</a> <a href=\"/dir/c.htm\">c</a>"
        "<a href=\"moved.htm\">moved</a> <a href=\"missing.htm\">broken</a></html>"}},
      {"www.example.com/a.htm", {200, "", "<html><title>A</title><a href=\"dir/b.htm\">b</a></html>"}},
      {"www.example.com/dir/b.htm",
       {200, "", "<html><title>B</title><a href=\"../index.htm\">home</a><a href=\"c.htm\">c</a></html>"}},
      {"www.example.com/dir/c.htm", {200, "", "<html><title>C</title></html>"}},
      {"www.example.com/moved.htm", {302, "/dir/c.htm", ""}},
  });
  record.proxyHost[0] = '\0';
  std::snprintf(record.webServerName, sizeof record.webServerName, "http://www.example.com:%d/", site.port());
  record.resolver = [](const std::string& name, uint32_t* address) {
    if (name != "www.example.com") return false;
    *address = htonl(INADDR_LOOPBACK);
    return true;
  };
  Crawl();
  for (const char* path : {"/index.htm", "/a.htm", "/dir/b.htm", "/dir/c.htm", "/moved.htm"}) {
    const LinkDatabaseItem* item = Find("www.example.com", path);
    ASSERT_NE(item, nullptr) << path;
    EXPECT_EQ(item->status, 200) << path;
    EXPECT_EQ(item->port, site.port()) << path;
  }
  EXPECT_EQ(Find("www.example.com", "/missing.htm")->status, 404);
  EXPECT_EQ(record.counters.brokenLinks.load(), 1);
  const std::string host = "Host: www.example.com:" + std::to_string(site.port()) + "\r\n";
  const std::vector<std::string> requests = site.requests();
  EXPECT_EQ(requests.size(), 12u);  // HEAD for all six, GET for the five pages
  for (const std::string& request : requests) {
    EXPECT_NE(request.find(" /"), std::string::npos) << request;  // origin form: no proxy
    EXPECT_NE(request.find(host), std::string::npos) << request;
    EXPECT_NE(request.find("Authorization: Basic dTpw\r\n"), std::string::npos) << request;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CrawlTest, SettingsThatLimitTheCrawl) {
  // Outside links off: the far host is entered but never asked; the mail link is not checked.
  record.flags = kLinkSearchAllInsideLinks | kLinkStayBelow;
  Crawl();
  const LinkDatabaseItem* far = Find("unreachable.test", "/x.htm");
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->status, 0);
  EXPECT_EQ(server.Count("HEAD http://unreachable.test"), 0);
  EXPECT_EQ(record.counters.outsideTaken.load(), 2);
  EXPECT_EQ(Find("www.example.com", "/missing.htm")->status, 404);
}

TEST_F(CrawlTest, HostilePagesEndAsErrorsOfTheirLinksNeverOfTheRun) {
  // Binary bytes, deep nesting, malformed tags and a redirect loop on the pages of one site:
  // each ends as the result of its own link, and the crawl goes on to the pages behind them.
  std::string binary(1 << 16, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 131 + 7);
  std::string nested;
  for (int i = 0; i < 50000; ++i) nested += "<div><b";
  nested += "<a href=\"after_nesting.htm\">n</a>";
  std::string malformed = "<a href=\"unclosed.htm><img src=<<<>>> <a href=\"x y.htm\"> <frame src=\"";
  malformed += std::string(3000, 'z') + "\"> <a href=\"after_malformed.htm\">m</a> <a href";
  SiteServer site({
      {"www.example.com/index.htm",
       {200, "",
        "<html><a href=\"bin.htm\">b</a> <a href=\"nest.htm\">n</a> <a href=\"bad.htm\">m</a>"
        " <a href=\"loop.htm\">l</a> <a href=\"lying.htm\">y</a></html>"}},
      {"www.example.com/bin.htm", {200, "", binary + "<a href=\"after_binary.htm\">b</a>"}},
      {"www.example.com/nest.htm", {200, "", nested}},
      {"www.example.com/bad.htm", {200, "", malformed}},
      {"www.example.com/loop.htm", {302, "/loop.htm", ""}},
      {"www.example.com/lying.htm", {200, "", "<html>short</html>", "99999999"}},
      {"www.example.com/after_binary.htm", {200, "", "<html></html>"}},
      {"www.example.com/after_nesting.htm", {200, "", "<html></html>"}},
      {"www.example.com/after_malformed.htm", {200, "", "<html></html>"}},
  });
  PointAtTestSite(&record, site.port());
  Crawl();
  EXPECT_EQ(g_linkMemoryFailure.load(), 0);
  for (const char* path : {"/bin.htm", "/nest.htm", "/bad.htm", "/lying.htm", "/after_binary.htm",
                           "/after_nesting.htm", "/after_malformed.htm"}) {
    const LinkDatabaseItem* item = Find("www.example.com", path);
    ASSERT_NE(item, nullptr) << path;
    EXPECT_EQ(item->status, 200) << path;
  }
  EXPECT_EQ(Find("www.example.com", "/loop.htm")->status, kStatusTooManyRedirects);
  int syntaxErrors = 0;
  for (int32_t i = 0; i < record.items.count(); ++i) {
    const LinkDatabaseItem& item = record.items[i];
    syntaxErrors += item.status >= kStatusNoEquals && item.status <= kStatusUrlTooLong ? 1 : 0;
    EXPECT_NE(item.status, 0) << item.path;  // every link was decided
  }
  EXPECT_GE(syntaxErrors, 2);
}

TEST_F(CrawlTest, PageThatRefusesHeadIsFetchedWithGet) {
  SiteServer site({
      {"www.example.com/index.htm",
       {200, "", "<html><a href=\"nohead.htm\">n</a> <a href=\"failing.htm\">f</a> <a href=\"ask.cgi?q=1\">q</a></html>"}},
      {"www.example.com/nohead.htm", {200, "", "<html><a href=\"behind.htm\">b</a></html>", "", 405}},
      {"www.example.com/failing.htm", {404, "", "<html>gone</html>", "", 500}},
      {"www.example.com/ask.cgi?q=1", {200, "", "<html>answer</html>"}},
      {"www.example.com/behind.htm", {200, "", "<html></html>"}},
  });
  PointAtTestSite(&record, site.port());
  Crawl();
  EXPECT_EQ(Find("www.example.com", "/nohead.htm")->status, 200);
  EXPECT_NE(Find("www.example.com", "/nohead.htm")->crawlFlags & kCrawlParsed, 0u);
  ASSERT_NE(Find("www.example.com", "/behind.htm"), nullptr);
  EXPECT_EQ(Find("www.example.com", "/failing.htm")->status, 404);  // what the GET said
  EXPECT_EQ(site.Count("HEAD http://www.example.com/nohead.htm "), 1);
  EXPECT_EQ(site.Count("GET http://www.example.com/nohead.htm "), 1);
  EXPECT_EQ(site.Count("GET http://www.example.com/failing.htm "), 1);
  // An address with a query is asked with GET even for the check.
  EXPECT_EQ(site.Count("HEAD http://www.example.com/ask.cgi"), 0);
  EXPECT_EQ(Find("www.example.com", "/ask.cgi?q=1")->status, 200);
}

TEST_F(CrawlTest, RedirectIntoAnExcludedFolderIsNotFollowed) {
  SiteServer site({
      {"www.example.com/index.htm",
       {200, "", "<html><a href=\"in.htm\">in</a> <a href=\"/private/direct.htm\">d</a></html>"}},
      {"www.example.com/in.htm", {302, "/private/secret.htm", ""}},
  });
  PointAtTestSite(&record, site.port());
  LinkFilterEntry filter{};
  std::snprintf(filter.url, sizeof filter.url, "%s", "http://www.example.com/private/");
  filter.flags = kFilterSubdirectories;
  record.filters.push_back(filter);
  Crawl();
  EXPECT_EQ(Find("www.example.com", "/private/direct.htm"), nullptr);  // never entered
  const LinkDatabaseItem* in = Find("www.example.com", "/in.htm");
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(in->path, "/in.htm");  // the redirect is reported, not followed
  EXPECT_EQ(in->status, 302);
  for (const std::string& request : site.requests()) EXPECT_EQ(request.find("/private/"), std::string::npos) << request;
}

TEST_F(CrawlTest, LinkToARedirectIsCheckedOnceHoweverManyPagesHoldIt) {
  // Every page links the same address, which redirects: later links are more occurrences of
  // the one record, which keeps the address it was found under, never new records for it.
  // The pages form a chain, so the address is checked (and moved) long before the last one.
  std::map<std::string, Answer> pages;
  for (int n = 0; n < 40; ++n) {
    const std::string next = n + 1 < 40 ? "<a href=\"p" + std::to_string(n + 1) + ".htm\">next</a>" : "";
    pages["www.example.com/p" + std::to_string(n) + ".htm"] =
        Answer(200, "", "<html><title>P</title><a href=\"/go\">go</a>" + next + "</html>");
  }
  pages["www.example.com/index.htm"] = Answer(200, "", "<html><a href=\"/go\">go</a><a href=\"p0.htm\">p</a></html>");
  pages["www.example.com/go"] = Answer(302, "/target.htm", "");
  pages["www.example.com/target.htm"] = Answer(200, "", "<html><title>T</title></html>");
  SiteServer site(pages);
  PointAtTestSite(&record, site.port());
  Crawl();
  int records = 0;
  for (int32_t i = 0; i < record.items.count(); ++i) {
    const LinkDatabaseItem& item = record.items[i];
    if (ReadLinkText(&record, item, LinkTextField::RedirectSource) == "/go") {
      ++records;
      EXPECT_STREQ(item.path, "/target.htm");
      int occurrences = 0;
      for (const LinkReferenceEntry& parent : record.items.refs(i).parents) occurrences += parent.occurrences;
      EXPECT_EQ(occurrences, 41);
    }
  }
  EXPECT_EQ(records, 1);
  EXPECT_EQ(site.Count("HEAD http://www.example.com/go "), 1);
}

// A redirect away from the site and a BASE naming another site make their links outside:
// checked when outside links are, never read for further links, never asked at all when not.
class CrawlScopeTest : public CrawlTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CrawlScopeTest, RedirectsAndBaseAddressesNeverTakeTheCrawlOffTheSite) {
  const bool outsideLinks = GetParam();
  SiteServer site({
      {"www.example.com/index.htm",
       {200, "", "<html><title>S</title><a href=\"away.htm\">away</a> <a href=\"based.htm\">based</a></html>"}},
      {"www.example.com/away.htm", {302, "http://foreign.test/landing.htm", ""}},
      {"foreign.test/landing.htm", {200, "", "<html><title>L</title><a href=\"/deeper.htm\">d</a></html>"}},
      {"www.example.com/based.htm",
       {200, "", "<html><head><base href=\"http://foreign.test/dir/\"></head><a href=\"rel.htm\">r</a></html>"}},
      {"foreign.test/dir/rel.htm", {200, "", "<html><title>R</title><a href=\"/deeper.htm\">d</a></html>"}},
  });
  PointAtTestSite(&record, site.port());
  if (!outsideLinks) record.flags &= ~kLinkOutsideLinks;
  Crawl();
  const LinkDatabaseItem* away = Find("www.example.com", "/away.htm");
  ASSERT_NE(away, nullptr);
  EXPECT_EQ(away->crawlFlags & kCrawlParsed, 0u);
  const LinkDatabaseItem* rel = Find("foreign.test", "/dir/rel.htm");
  ASSERT_NE(rel, nullptr);
  EXPECT_NE(rel->crawlFlags & kCrawlOutside, 0u);
  EXPECT_EQ(rel->crawlFlags & kCrawlParsed, 0u);
  EXPECT_EQ(Find("foreign.test", "/deeper.htm"), nullptr);
  int foreign = 0;
  for (const std::string& request : site.requests()) {
    EXPECT_EQ(request.find("/deeper.htm"), std::string::npos) << request;
    foreign += request.find("http://foreign.test/") != std::string::npos ? 1 : 0;
  }
  if (outsideLinks) {
    EXPECT_STREQ(away->host, "foreign.test");
    EXPECT_NE(away->crawlFlags & kCrawlOutside, 0u);
    EXPECT_EQ(away->status, 200);
    EXPECT_EQ(rel->status, 200);
    EXPECT_GT(foreign, 0);
  } else {
    EXPECT_STREQ(away->host, "www.example.com");  // the redirect is reported, not followed
    EXPECT_EQ(away->firstStatus, 302);
    EXPECT_EQ(rel->status, 0);
    EXPECT_EQ(foreign, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(OutsideLinks, CrawlScopeTest, ::testing::Bool());

// Single checks of one record by one worker, straight to 127.0.0.1 without a proxy.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(crawl.ok);
    ASSERT_TRUE(StartLinkWinsock());
    crawl.record.currentTimeout = 1;
    crawl.record.generalPurposeTimeout = 1;
    thread.owner = &crawl.record;
    std::snprintf(item.host, sizeof item.host, "127.0.0.1");
    std::snprintf(item.path, sizeof item.path, "/index.htm");
    item.urlType = kUrlHttp;
    item.fileType = kFileHtml;
  }
  void TearDown() override { StopLinkWinsock(); }

  ProgramFolder program;
  CrawlRecord crawl;
  LinkAnalysisThreadStruct thread;
  LinkDatabaseItem item{};
};

TEST_F(FetchTest, AnsweredPage) {
  SiteServer server({{"127.0.0.1/index.htm", {200, "", "<html><title>T</title></html>"}}});
  item.port = server.port();
  ASSERT_EQ(FetchUrl(&crawl.record, &item, &thread, 1), 1);
  EXPECT_EQ(item.status, 200);
  EXPECT_NE(item.crawlFlags & kCrawlContentSeen, 0u);
  EXPECT_EQ(item.size, 29);
  EXPECT_EQ(ReadLinkText(&crawl.record, item, LinkTextField::Title), "T");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /index.htm HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(item.port) + "\r\n", 0), 0u);
}

TEST_F(FetchTest, FailuresOfOneLink) {
  // Nothing listens on this port.
  item.port = qvtest::FreePort();
  EXPECT_EQ(FetchUrl(&crawl.record, &item, &thread, 0), 0);
  EXPECT_EQ(item.status, kStatusConnectError);

  // A name nobody knows.
  std::snprintf(item.host, sizeof item.host, "nowhere.test");
  item.status = 0;
  crawl.record.resolver = [](const std::string&, uint32_t*) { return false; };
  EXPECT_EQ(FetchUrl(&crawl.record, &item, &thread, 0), 0);
  EXPECT_EQ(item.status, kStatusResolveError);
  EXPECT_EQ(item.timeoutCode, 0);

  // A look-up that does not end within the time-out.
  item.status = 0;
  crawl.record.resolver = [](const std::string&, uint32_t*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return false;
  };
  EXPECT_EQ(FetchUrl(&crawl.record, &item, &thread, 0), 0);
  EXPECT_EQ(item.status, kStatusResolveError);
  EXPECT_EQ(item.timeoutCode, kTimeoutResolve);

  // A mail address without a dot after "@" is refused without any connection.
  std::snprintf(item.path, sizeof item.path, "mailto:a@b");
  item.urlType = kUrlMailto;
  EXPECT_EQ(FetchUrl(&crawl.record, &item, &thread, 0), 0);
  EXPECT_EQ(item.status, kStatusBadEmail);
}

TEST_F(FetchTest, ServerThatNeverAnswersTimesOut) {
  qvtest::LoopbackSocket silent;  // accepts (into its backlog) and never answers
  item.port = silent.port();
  EXPECT_EQ(FetchUrl(&crawl.record, &item, &thread, 0), 0);
  EXPECT_EQ(item.timeoutCode, kTimeoutDisconnect);
  EXPECT_EQ(thread.state.load(), kStateAborted);
}

TEST_F(FetchTest, RequestsCarryTheRightCredentialsAndCookies) {
  SiteServer server({{"127.0.0.1/index.htm", {200, "", "x"}}});
  std::snprintf(crawl.record.startServer, sizeof crawl.record.startServer, "127.0.0.1");
  std::snprintf(crawl.record.username, sizeof crawl.record.username, "u");
  std::snprintf(crawl.record.password, sizeof crawl.record.password, "p");
  ASSERT_EQ(StoreCookie(&crawl.record, item, "id=1; path=/"), 1);
  // A link with its own port is not the start server: the profile's pair stays at home.
  item.port = server.port();
  ASSERT_EQ(FetchUrl(&crawl.record, &item, &thread, 0), 1);
  // The link's own pair goes with it; https links never carry one.
  SetLinkText(&crawl.record, &item, LinkTextField::User, "me");
  SetLinkText(&crawl.record, &item, LinkTextField::Password, "pw");
  ASSERT_EQ(FetchUrl(&crawl.record, &item, &thread, 0), 1);
  item.urlType = kUrlHttps;
  ASSERT_EQ(FetchUrl(&crawl.record, &item, &thread, 0), 1);
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].find("Authorization:"), std::string::npos);
  EXPECT_NE(requests[1].find("Authorization: Basic bWU6cHc=\r\n"), std::string::npos);
  EXPECT_EQ(requests[2].find("Authorization:"), std::string::npos);
  for (const std::string& request : requests) EXPECT_NE(request.find("Cookie: id=1\r\n"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(CrawlTest, FolderModeReadsFilesAndNeverTheNetwork) {
  qvtest::TempDir site;
  WriteText(site.path() + "/index.htm",
             "<html><title>Disk</title><a href=\"sub/a.htm\">a</a> <a href=\"missing.htm\">x</a>"
             "<a href=\"http://www.example.com/index.htm\">web</a></html>");
  std::filesystem::create_directories(site.path() + "/sub");
  WriteText(site.path() + "/sub/a.htm", "<html><a href=\"../index.htm\">up</a></html>");
  record.searchMode = 1;
  record.webServerName[0] = '\0';
  std::snprintf(record.localPath, sizeof record.localPath, "file://%s/index.htm", site.path().c_str());
  Crawl();
  EXPECT_STREQ(record.startingPage, "/index.htm");
  EXPECT_EQ(std::string(record.localPath), site.path());
  EXPECT_FALSE(record.HasFlag(kLinkOutsideLinks));
  ASSERT_NE(Find("", "/index.htm"), nullptr);
  EXPECT_EQ(Find("", "/index.htm")->status, 200);
  EXPECT_EQ(ReadLinkText(&record, *Find("", "/index.htm"), LinkTextField::Title), "Disk");
  ASSERT_NE(Find("", "/sub/a.htm"), nullptr);
  EXPECT_EQ(Find("", "/sub/a.htm")->status, 200);
  EXPECT_EQ(Find("", "/missing.htm")->status, 404);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CrawlTest, StopEndsWorkersInTheMiddleOfAWait) {
  // A server that accepts and never answers holds every worker in its wait.
  qvtest::LoopbackSocket silent;
  record.proxyPort = silent.port();
  record.dialupTimeout = record.generalPurposeTimeout = 600;
  ASSERT_EQ(QVLA_AnalysisEngineStartUp(nullptr, &record), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(CrawlIsIdle(&record));
  StopAnalysisEngine(&record);
  EXPECT_EQ(record.counters.runningThreads.load(), 0);
  EXPECT_FALSE(record.HasFlag(kLinkCrawlRunning));
  QVLA_AnalysisEngineCleanUp(nullptr, &record);
  EXPECT_EQ(record.items.count(), 1);
}

}  // namespace

namespace {

TEST_F(CrawlTest, DebugLogHoldsRequestsWithoutCredentialsAndAnswers) {
  PointAtTestSite(&record, server.port(), program.path());
  record.flags |= kLinkDebugMode;
  std::snprintf(record.proxyLogin, sizeof record.proxyLogin, "px:secret");
  std::vector<std::string> shown;
  record.textViewer = [&shown](const std::string& path) {
    shown.push_back(path);
    return true;
  };
  Crawl();
  // Saving the database ends the debug run by showing its log.
  ASSERT_EQ(SaveDatabaseFiles(&record), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(shown[0], program.path() + "/QVM_GRAPH/DEBUG.TXT")) << shown[0];
  std::ifstream in(program.path() + "/QVM_GRAPH/DEBUG.TXT", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("HEAD http://www.example.com/index.htm HTTP/1.0\r\n"), std::string::npos);
  EXPECT_NE(log.find("Server response for GET on: /index.htm\r\nHTTP/1.0 200 Whatever\r\n"), std::string::npos);
  EXPECT_NE(log.find("\r\nAuthorization:\r\n"), std::string::npos);
  EXPECT_NE(log.find("\r\nProxy-Authorization:\r\n"), std::string::npos);
  EXPECT_EQ(log.find("Basic"), std::string::npos);
  // The proxy still got them.
  EXPECT_NE(server.requests()[0].find("Proxy-Authorization: Basic cHg6c2VjcmV0\r\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(CrawlTakes, DelaySpacesOutTheTakesOfAllWorkers) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  ASSERT_TRUE(crawl.Scan("<a href=\"1.htm\"></a><a href=\"2.htm\"></a><a href=\"3.htm\"></a><a href=\"4.htm\"></a>"));
  ASSERT_EQ(crawl.record.items.count(), 5);
  crawl.record.inBetweenDelay = 50;
  std::mutex mutex;
  std::vector<std::pair<int32_t, std::chrono::steady_clock::time_point>> takes;
  auto worker = [&] {
    LinkAnalysisThreadStruct thread;
    thread.owner = &crawl.record;
    LinkDatabaseItem buffer{};
    for (int i = 0; i < 2; ++i) {
      const int32_t index = GetNextUncheckedItem(&crawl.record, &buffer, &thread);
      std::lock_guard<std::mutex> lock(mutex);
      takes.emplace_back(index, std::chrono::steady_clock::now());
      EXPECT_EQ(buffer.index, index);
      EXPECT_NE(thread.flags.load() & kThreadBusy, 0u);
    }
  };
  const auto start = std::chrono::steady_clock::now();
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  ASSERT_EQ(takes.size(), 4u);
  std::sort(takes.begin(), takes.end(), [](auto& x, auto& y) { return x.second < y.second; });
  for (size_t i = 0; i < takes.size(); ++i) {
    EXPECT_EQ(takes[i].first, static_cast<int32_t>(i));  // index order, each once
  }
  // The delay is waited under the database lock, so the takes cannot overlap it: however late a
  // worker notes its take, the last one comes at least three delays after the start. (Gaps
  // between noted times are not compared: a worker may note its take after the next one's.)
  EXPECT_GE(takes.back().second - start, std::chrono::milliseconds(150));
  EXPECT_EQ(crawl.record.firstUntaken.load(), 4);
}

}  // namespace

namespace {

TEST(SaveFilename, IndexAndTheLastSegmentsExtension) {
  LinkAnalysisDataStruct record;
  std::snprintf(record.databaseFile, sizeof record.databaseFile, "/data/Profile1/ZIROVEDA.DAT");
  const std::pair<const char*, const char*> cases[] = {
      {"/a/page.html", "/data/Profile1/7.htm"},      {"/a.b/page", "/data/Profile1/7.HTM"},
      {"/x.cgi?f=a.gif", "/data/Profile1/7.cgi"},     {"/x?f=a.gif", "/data/Profile1/7.HTM"},
      {"/p.$$$", "/data/Profile1/7.HTM"},             {"/img.J2", "/data/Profile1/7.J2"},
  };
  for (const auto& [path, file] : cases) {
    LinkDatabaseItem item{};
    item.index = 7;
    std::snprintf(item.path, sizeof item.path, "%s", path);
    EXPECT_EQ(QVLA_ComputeSaveFilename(&record, item), file) << path;
  }
}

TEST_F(FetchTest, WrittenDataFilesHoldAtMostTheBody) {
  // The server claims more than it sends.
  SiteServer server({{"127.0.0.1/index.htm", {200, "", "<html>short</html>", "1000000"}}});
  qvtest::TempDir data;
  std::snprintf(crawl.record.databaseFile, sizeof crawl.record.databaseFile, "%s/ZIROVEDA.DAT", data.path().c_str());
  crawl.record.flags |= kLinkWriteDataFiles;
  item.port = server.port();
  item.index = 3;
  ASSERT_EQ(FetchUrl(&crawl.record, &item, &thread, 1), 1);
  std::ifstream in(data.path() + "/3.htm", std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, "<html>short</html>");
  EXPECT_EQ(item.size, 1000000);
}

}  // namespace

namespace {

// Answers with a header and then a body that never ends, until the client goes.
class EndlessBodyServer {
 public:
  EndlessBodyServer() {
    thread_.Start([this] {
      qvtest::AnswerEachConnection(socket_, thread_, [this](int c) {
        char buffer[4096];
        (void)!recv(c, buffer, sizeof buffer, 0);
        const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
        const std::string chunk(64 * 1024, 'x');
        bool ok = send(c, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        while (ok) {
          pollfd p[2] = {{c, POLLOUT, 0}, {thread_.stop_fd(), POLLIN, 0}};
          // A client slow to read (a loaded machine) is waited for: only the client's going or
          // the test's end ends the body, which must never end by itself.
          const int ready = poll(p, 2, 10000);
          if (ready == 0) continue;
          if (ready < 0 || p[1].revents || (p[0].revents & (POLLERR | POLLHUP))) break;
          ok = send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 || errno == EAGAIN;
        }
        close(c);
      });
    });
  }
  int port() const { return socket_.port(); }

 private:
  qvtest::LoopbackSocket socket_;
  qvtest::ServerThread thread_;  // last: joined before the rest goes
};

TEST_F(FetchTest, AnswerThatNeverEndsIsRefusedAtItsCap) {
  EndlessBodyServer server;
  item.port = server.port();
  crawl.record.currentTimeout = 30;
  EXPECT_EQ(FetchUrl(&crawl.record, &item, &thread, 1), 0);
  EXPECT_EQ(item.status, kStatusMemoryError);
  EXPECT_EQ(item.timeoutCode, 0);
  // An error of this link only: the run's memory-failure flag, which stops it, stays clear.
  EXPECT_EQ(g_linkMemoryFailure.load(), 0);
  // The block grown for the answer goes back with the next request.
  SiteServer small({{"127.0.0.1/index.htm", {200, "", "<html></html>"}}});
  item.port = small.port();
  item.status = 0;
  EXPECT_EQ(FetchUrl(&crawl.record, &item, &thread, 1), 1);
  EXPECT_LE(thread.received.capacity(), 16u * 65536u);
}

}  // namespace

namespace {

TEST_F(CrawlTest, FailedStartUpIsCleanedUp) {
  // No module folder: the debug log cannot be made.
  std::filesystem::remove_all(program.path() + "/QVM_GRAPH");
  record.flags |= kLinkDebugMode;
  record.unattended = 1;
  EXPECT_EQ(QVLA_AnalysisEngineStartUp(nullptr, &record), 0);
  QVLA_AnalysisEngineCleanUp(nullptr, &record);
  EXPECT_FALSE(record.HasFlag(kLinkCrawlRunning));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace

namespace {

TEST_F(CrawlTest, RecordHeldAtAStopKeepsItsFinishedCheck) {
  // One worker checks an image (HEAD only) and then waits for the database lock the test
  // holds; the stop comes while it waits to write its result back.
  std::snprintf(record.startingPage, sizeof record.startingPage, "/img.gif");
  record.numThreads = 1;
  ASSERT_EQ(QVLA_AnalysisEngineStartUp(nullptr, &record), 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((record.threads[0]->flags.load() & kThreadBusy) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(WaitForMutexPumping(&record, record.mutexes[kDatabaseMutex]), 1);
  while (server.requests().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  record.flags |= kLinkStopRequested;
  ReleaseLinkMutex(record.mutexes[kDatabaseMutex]);
  StopAnalysisEngine(&record);
  QVLA_AnalysisEngineCleanUp(nullptr, &record);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(record.items[0].status, 200);
  EXPECT_NE(record.items[0].crawlFlags & kCrawlHeadOk, 0u);
}

TEST_F(CrawlTest, RecordHeldAtAStopInTheMiddleOfItsCheckGoesBackUnchecked) {
  qvtest::LoopbackSocket silent;  // accepts and never answers
  record.proxyPort = silent.port();
  record.numThreads = 1;
  record.dialupTimeout = record.generalPurposeTimeout = 600;
  ASSERT_EQ(QVLA_AnalysisEngineStartUp(nullptr, &record), 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (record.threads[0]->state.load() < kStateSending && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  StopAnalysisEngine(&record);
  QVLA_AnalysisEngineCleanUp(nullptr, &record);
  const LinkDatabaseItem& start = record.items[0];
  EXPECT_EQ(start.status, 0);
  EXPECT_EQ(start.timeoutCode, 0);
  EXPECT_EQ(start.crawlFlags & (kCrawlHeadSent | kCrawlHeadOk), 0u);
  EXPECT_NE(start.crawlFlags & kCrawlTaken, 0u);
}

}  // namespace
