// Page titles: the scan of a fetched page, the fetch over HTTP and FTP against servers on
// 127.0.0.1, and the title cache with its file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "hitcore/titles.h"
#include "http_test_server.h"
#include "net_servers.h"
#include "odbc_tabulon.h"
#include "qvwin/testapi.h"
#include "qvwin/time.h"
#include "title_cache.h"
#include "title_scan.h"
#include "writer_test_support.h"

namespace title_fetch_test {
namespace {

namespace fs = std::filesystem;

// Every status text, and the thread's messages dispatched as a client's callback does.
std::vector<std::string> g_status;
// A call without text adds nothing to `g_status`, but the messages are pumped on each call, so
// they are dispatched while the fetch that called back is still running.
void Status(int, LPSTR text, int) {
  if (text) g_status.emplace_back(text);
  qvtest::PumpUntilIdle();
}

// The padding goes between `<HTML><HEAD>` (12 bytes) and `head`, so `head` starts at byte 12 +
// `padding`. Tests use this to place a tag at a chosen offset in the page.
std::string Page(const std::string& head, size_t padding = 0) {
  return "<HTML><HEAD>" + std::string(padding, ' ') + head + "</HEAD><BODY>text</BODY></HTML>\r\n";
}

class TitleTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_status.clear();
    // The copies must be in place before `Start` registers, which asserts that the network
    // libraries did bind.
    for (const char* lib : {"wsock32.so", "ftp4w32.so"})
      fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/" + lib, dir_ / lib);
  }
  // Registers with the module settings `ini` ([Defaults] lines).
  void Start(const std::string& ini = "") {
    // The settings are written before registration and announced after it; a test that changes
    // them later rewrites the file and calls CVX_NotifyIniFileChanged again, without registering
    // anew.
    dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\n" + ini);
    int net = 0;
    ASSERT_EQ(Register(nullptr, nullptr, &net), 0);
    ASSERT_EQ(net, 1) << "the network libraries did not bind";
    CVX_NotifyIniFileChanged(0);
  }
  // CVX_GetHTML_Title in page mode: the result, the title and the error flag.
  struct Answer {
    // Also 1 when the cache knows the page has no title, so `found` with an empty `title` is a
    // valid answer.
    WORD found;
    std::string title;
    LONG error;
  };
  Answer Get(const std::string& url, const char* user = "") {
    char title[81];
    // The buffer holds 80 characters and the terminator. It starts filled and unterminated, so an
    // empty title in the answer was written by the call itself, on failures too.
    std::memset(title, 'x', sizeof title);
    LONG error = 0;
    WORD found = CVX_GetHTML_Title(0, url.c_str(), user, "pw", title, &Status, &error);
    return {found, title, error};
  }
  std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }

  httptest::LogServer server_;
};

// ---- the scan ----

TEST(TitleScanTest, FindsTheTitleAndCleansIt) {
  qvtest::TempDir dir;
  const std::string eighty(80, 'a');
  // The limits at work: a line break before the title text is skipped and the next one ends it; 83
  // characters are cut to 80; `<TITLE>A</TITLE>` is 16 bytes, and without its last `>` it is no
  // title. `header` makes the scan take QVHDR and pass over TITLE.
  struct Case {
    const char* name;
    std::string text;
    bool header;
    hitcore::TitleScan result;
    std::string title;
  } cases[] = {
      {"plain", Page("<TITLE>Our products</TITLE>"), false, hitcore::TitleScan::kFound, "Our products"},
      {"case and inner tags", Page("<title>The <B>big</B> <a href=\"x\">sale</a></title>"), false,
       hitcore::TitleScan::kFound, "The big sale"},
      {"line break ends it", Page("<TITLE>\r\nFirst line\r\nsecond</TITLE>"), false, hitcore::TitleScan::kFound,
       "First line"},
      {"cut at 80", Page("<TITLE>" + eighty + "bbb</TITLE>"), false, hitcore::TitleScan::kFound, eighty},
      {"template header", Page("<TITLE>no</TITLE><QVHDR>Monthly</QVHDR>"), true, hitcore::TitleScan::kFound,
       "Monthly"},
      {"no title", Page("<META name=x>"), false, hitcore::TitleScan::kNone, ""},
      {"16 bytes", "<TITLE>A</TITLE>", false, hitcore::TitleScan::kFound, "A"},
      {"15 bytes", "<TITLE>A</TITLE", false, hitcore::TitleScan::kNone, ""},
  };
  for (const Case& c : cases) {
    dir.Write("page.html", c.text);
    // The old value must be gone even when the scan finds nothing.
    std::string title = "stale";
    EXPECT_EQ(hitcore::ScanTitleFile((dir / "page.html"), c.header, &title), c.result) << c.name;
    EXPECT_EQ(title, c.title) << c.name;
  }
  std::string title;
  // A file that cannot be opened has a result of its own, apart from a page without a title.
  EXPECT_EQ(hitcore::ScanTitleFile((dir / "missing.html"), false, &title), hitcore::TitleScan::kCannotOpen);
}

TEST(TitleScanTest, TagCutByTheChunkEndIsFound) {
  qvtest::TempDir dir;
  // The tag starts at every position around the 10240-byte chunk end.
  for (size_t at = 10230; at <= 10242; ++at) {
    // The opening tag is 7 bytes long: at 10230 to 10233 it fits in the first chunk and the end
    // cuts the title text instead, at 10234 to 10239 the tag itself is cut, and from 10240 it lies
    // wholly in the second chunk.
    std::string text(at, ' ');
    text += "<TITLE>Split page</TITLE>" + std::string(20, ' ');
    dir.Write("page.html", text);
    std::string title;
    EXPECT_EQ(hitcore::ScanTitleFile((dir / "page.html"), false, &title), hitcore::TitleScan::kFound) << at;
    EXPECT_EQ(title, "Split page") << at;
  }
}

// ---- HTTP ----

TEST_F(TitleTest, HttpTitlesAreFetchedOnceAndRemembered) {
  Start();
  server_.Put("/a.html", Page("<TITLE>Home of <I>Acme</I></TITLE>"));
  // 12 bytes of page start and 10224 spaces put the tag at bytes 10236 to 10242, across offset
  // 10240.
  server_.Put("/split.html", Page("<TITLE>Far down</TITLE>", 10240 - 16));  // the tag spans the first chunk's end
  server_.Put("/none.html", Page(""));
  // The title comes from the body of the 302 answer itself, not from the page its Location names.
  server_.PutAnswer("/old.html",
                    "HTTP/1.0 302 Found\r\nLocation: /a.html\r\n\r\n<HTML><TITLE>Moved away</TITLE></HTML>\r\n");
  struct Case {
    const char* path;
    WORD found;
    const char* title;
  } cases[] = {{"/a.html", 1, "Home of Acme"}, {"/split.html", 1, "Far down"}, {"/old.html", 1, "Moved away"},
               {"/none.html", 0, ""}};
  for (const Case& c : cases) {
    Answer a = Get(Url(c.path));
    EXPECT_EQ(a.found, c.found) << c.path;
    EXPECT_EQ(a.title, c.title) << c.path;
    EXPECT_EQ(a.error, 0) << c.path;
  }
  ASSERT_EQ(server_.Requests().size(), 4u);
  // `rfind` with position 0 matches at the start alone, so this checks that the request begins
  // with exactly this line.
  EXPECT_EQ(server_.Requests()[0].rfind("GET /a.html HTTP/1.0\r\n", 0), 0u) << server_.Requests()[0];

  // Asked again: from the cache, without a connection; a page without a title stays known as
  // one, with an empty title.
  for (const Case& c : cases) {
    Answer a = Get(Url(c.path));
    EXPECT_EQ(a.found, 1) << c.path;
    EXPECT_EQ(a.title, c.title) << c.path;
  }
  EXPECT_EQ(server_.Requests().size(), 4u);
}

TEST_F(TitleTest, HttpLoginAndFailuresSetTheErrorFlag) {
  Start();
  server_.RequireLogin("dXNlcjpwdw==");  // user:pw
  server_.Put("/private.html", Page("<TITLE>Members</TITLE>"));
  // `Get` sends the password "pw" every time; the user name given here completes the pair the
  // server requires.
  Answer a = Get(Url("/private.html"), "user");
  EXPECT_EQ(a.found, 1);
  EXPECT_EQ(a.title, "Members");

  // A refused status is no title but no connection failure; a refused connection is.
  Answer missing = Get(Url("/missing.html"));
  EXPECT_EQ(missing.found, 0);
  EXPECT_EQ(missing.error, 0);
  // FreePort supplies a port with no server on it, so the connection itself is refused.
  Answer refused = Get("http://127.0.0.1:" + std::to_string(httptest::FreePort()) + "/a.html");
  EXPECT_EQ(refused.found, 0);
  EXPECT_EQ(refused.title, "");
  EXPECT_EQ(refused.error, 1);
}

TEST_F(TitleTest, SilentServerTimesOutOnTheProgramClock) {
  env_.SetFakeClock(1'700'000'000'000);
  Start("TransferTimeout=3\r\n");
  server_.StaySilent(true);
  // The test does not advance the fake clock itself, so the time measured here passed during the
  // `Get` call. Reaching the 3 second TransferTimeout gives no title, yet leaves the error flag at
  // 0.
  const uint64_t started = qvp::NowMs();
  Answer a = Get(Url("/a.html"));
  EXPECT_EQ(a.found, 0);
  EXPECT_EQ(a.error, 0);
  EXPECT_GE(qvp::NowMs() - started, 3000u);
  EXPECT_LT(qvp::NowMs() - started, 10000u);
}

TEST_F(TitleTest, TitlesOffAndCacheOff) {
  Start("NoHTMLTitles=1\r\n");
  server_.Put("/a.html", Page("<TITLE>Acme</TITLE>"));
  EXPECT_EQ(Get(Url("/a.html")).found, 0);
  EXPECT_TRUE(server_.Requests().empty());
  std::string title;
  // With titles off the page is not remembered as one without a title either, so it can still be
  // fetched once titles are on.
  EXPECT_FALSE(hitcore::LookupTitleCache(Url("/a.html"), &title));

  // Size 0: every call fetches, and no cache file is written.
  dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nTitleCacheSize=0\r\n");
  CVX_NotifyIniFileChanged(0);
  EXPECT_EQ(Get(Url("/a.html")).title, "Acme");
  EXPECT_EQ(Get(Url("/a.html")).title, "Acme");
  EXPECT_EQ(server_.Requests().size(), 2u);
  // The cache is saved at deregistration, so the missing file proves something only after every
  // slot has been released.
  for (WORD slot = 0; slot < hitcore::kMaxClients; ++slot) CVX_DeRegister(slot);
  EXPECT_FALSE(fs::exists(setFolder_ + "title.wdb"));
}

TEST_F(TitleTest, ReportPageTableShowsTheFetchedTitle) {
  Start();
  server_.Put("/a.htm", Page("<TITLE>Spring <B>catalogue</B></TITLE>"));
  writertest::TestContext context;
  context.Add(TableDocuments, Url("/a.htm").c_str(), 10);
  ReportTableAt(context.get(), TableDocuments).rows = 1;
  std::snprintf(context->homePage, sizeof context->homePage, "%s", Url("/").c_str());
  // These services connect the report writer to the look-ups; the title is fetched when the
  // variable below is evaluated.
  context.Run().services = hitcore::SessionLookupServices();
  EXPECT_EQ(writertest::Var(context, "TopDocumentsTitle[0]"), "Spring catalogue");
  EXPECT_EQ(context->titleFailure, 0);
  // The writer keeps state outside `context`, which is cleared here so that it does not reach the
  // next test.
  hitcore::ResetWriterState();
}

// ---- FTP ----

TEST_F(TitleTest, FtpPageTitle) {
  qvtest::TempDir root;
  root.Write("site/index.html", Page("<TITLE>By FTP</TITLE>", 3000));
  nettest::FtpServer ftp(root.path(), "u", "pw");
  ASSERT_TRUE(ftp.started()) << "pyftpdlib did not start";
  Start();
  char title[81];
  LONG error = 0;
  const std::string url = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/site/index.html";
  EXPECT_EQ(CVX_GetHTML_Title(0, url.c_str(), "u", "pw", title, &Status, &error), 1);
  EXPECT_STREQ(title, "By FTP");
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(fs::exists(setFolder_ + "TEMP2.TMP"));
  // A refused log-in is no title, but not a connection failure.
  const std::string other = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/site/other.html";
  EXPECT_EQ(CVX_GetHTML_Title(0, other.c_str(), "u", "wrong", title, &Status, &error), 0);
  EXPECT_EQ(error, 0);
}

// ---- the cache ----

TEST_F(TitleTest, FullCacheReplacesExpiredThenSoonestToExpire) {
  env_.SetFakeClock(1'700'000'000'000);
  Start("TitleCacheSize=2\r\nTitleCacheLifespan=100\r\n");
  std::string title;
  // With a lifespan of 100 seconds, a expires at second 100 and b, stored at 60, at 160. At second
  // 110 c takes the place of a and expires at 210.
  hitcore::StoreTitleCache("http://h/a", std::string("A"));
  env_.AdvanceClock(60'000);
  hitcore::StoreTitleCache("http://h/b", std::string("B"));
  env_.AdvanceClock(50'000);  // a has expired, b has not
  EXPECT_FALSE(hitcore::LookupTitleCache("http://h/a", &title));
  hitcore::StoreTitleCache("http://h/c", std::string("C"));
  // Addresses are matched without regard to case.
  EXPECT_TRUE(hitcore::LookupTitleCache("HTTP://H/B", &title));
  EXPECT_EQ(title, "B");
  // None expired: b expires first and goes.
  hitcore::StoreTitleCache("http://h/d", std::nullopt);
  EXPECT_FALSE(hitcore::LookupTitleCache("http://h/b", &title));
  EXPECT_TRUE(hitcore::LookupTitleCache("http://h/c", &title));
  EXPECT_TRUE(hitcore::LookupTitleCache("http://h/d", &title));
  EXPECT_EQ(title, "");
  // The same URL is updated in place.
  hitcore::StoreTitleCache("http://h/D", std::string("D"));
  EXPECT_TRUE(hitcore::LookupTitleCache("http://h/c", &title));
  EXPECT_TRUE(hitcore::LookupTitleCache("http://h/d", &title));
  EXPECT_EQ(title, "D");

  // Saved at deregistration, read back at the next registration.
  CVX_DeRegister(0);
  // Expiry is kept in seconds: the start, the 110 seconds advanced and the lifespan of 100. Both
  // entries were last stored at that moment, and d is saved with the spelling of its last store.
  const uint32_t expiry = 1'700'000'000 + 110 + 100;
  EXPECT_EQ(qvtest::ReadAll(setFolder_ + "title.wdb"), "http://h/c\r\nC\r\n" + std::to_string(expiry) +
                                                           "\r\nhttp://h/D\r\nD\r\n" + std::to_string(expiry) + "\r\n");
  // The clock still stands at second 110, so the entries read back have not expired.
  Start("TitleCacheSize=2\r\nTitleCacheLifespan=100\r\n");
  EXPECT_TRUE(hitcore::LookupTitleCache("http://h/c", &title));
  EXPECT_EQ(title, "C");
}

TEST(TitleCacheFileTest, ReadsTheLinesItWrites) {
  // The middle entry stays unused and must leave no lines in the text.
  std::vector<hitcore::TitleCacheEntry> cache(3);
  cache[0] = {true, 5, "http://h/a", std::string("A title")};
  cache[2] = {true, 7, "http://h/b\r\nx", std::nullopt};  // a line break never splits an entry
  const std::string text = hitcore::EncodeTitleCache(cache);
  // Each character of the line break becomes a space, hence two, and a missing title is written as
  // an empty line, which keeps three lines to an entry.
  EXPECT_EQ(text, "http://h/a\r\nA title\r\n5\r\nhttp://h/b  x\r\n\r\n7\r\n");
  std::vector<hitcore::TitleCacheEntry> back = hitcore::DecodeTitleCache(text, 10);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].title, "A title");
  EXPECT_EQ(back[1].url, "http://h/b  x");
  // An empty title line reads back as no title, not as an empty string.
  EXPECT_FALSE(back[1].title.has_value());
  EXPECT_EQ(back[1].expiry, 7u);
  // The second argument limits how many entries are taken, counted from the start of the text.
  EXPECT_EQ(hitcore::DecodeTitleCache(text, 1).size(), 1u);
  EXPECT_EQ(hitcore::DecodeTitleCache("http://h/a\nA\n9", 10).at(0).expiry, 9u);  // LF only, no last line end
}

}  // namespace
}  // namespace title_fetch_test
