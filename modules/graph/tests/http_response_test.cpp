// Reading answers and building requests, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "graph_test_support.h"
#include "http_fetch.h"
#include "http_response.h"

namespace http_response_test {
namespace {

// The order of the lines matters: Content-Location comes before location, so a search for a mere
// part of a name would return "/not-this.htm". The real header is in lower case with blanks on
// both sides of its value, and the last line lies behind the blank line, where only HttpBody may
// find it.
const char kAnswer[] =
    "HTTP/1.0 302 Found\r\n"
    "Content-Location: /not-this.htm\r\n"
    "location:   /next.htm  \r\n"
    "Content-Length: 27\r\n"
    "X-Empty:\r\n"
    "\r\n"
    "Location: /from-the-body.htm";

TEST(HttpResponse, HeaderValuesComeFromWholeNamesInTheHeaderBlockOnly) {
  struct Case {
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"Location", true, "/next.htm"},           // any case, blanks trimmed, not Content-Location
      {"Content-Location", true, "/not-this.htm"},
      {"content-length", true, "27"},
      {"X-Empty", false, ""},                    // a name without a value
      {"Length", false, ""},                     // part of a name
      {"Server", false, ""},
  };
  for (const Case& c : cases) {
    std::string value;
    EXPECT_EQ(GetHeaderValue(kAnswer, c.name, &value, 512), c.found) << c.name;
    // On a miss only the false result is checked; what is left in value is not part of the
    // contract tested here.
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.name;
    }
  }
  std::string cut;
  // The limit counts one place beyond the text, like the size of a buffer with its terminator: 5
  // lets four characters of "/next.htm" through, and the call still succeeds.
  ASSERT_TRUE(GetHeaderValue(kAnswer, "Location", &cut, 5));
  EXPECT_EQ(cut, "/nex");
  // A body holding a header-like line is not read as headers.
  std::string none;
  EXPECT_FALSE(GetHeaderValue("HTTP/1.0 200 OK\r\n\r\nLocation: /x\r\n", "Location", &none, 512));
  EXPECT_EQ(HttpBody(kAnswer), "Location: /from-the-body.htm");
  // Bare line feeds also end the header block. Without any blank line, as in the next check, the
  // body is empty.
  EXPECT_EQ(HttpBody("HTTP/1.0 200 OK\n\nbody"), "body");
  EXPECT_EQ(HttpBody("HTTP/1.0 200 OK\r\nno end"), "");
}

TEST(HttpResponse, StatusLine) {
  struct Case {
    const char* text;
    int32_t status;
  } cases[] = {
      {"HTTP/1.0 404 Not Found\r\n", 404}, {"HTTP/1.1 200\r\n", 200}, {"http/1.0 301 Moved", 301},
      {"HTTP/1.0\r\n404", 0},              {"<html>404</html>", 0},    {"", 0},
      {"HTTP/1.0 99999999999999", 0},
  };
  // The code must stand on the first line, so a 404 after the line break gives 0. A number too
  // large for int32_t also gives 0 and not a wrapped value.
  for (const Case& c : cases) EXPECT_EQ(ParseHttpStatus(c.text), c.status) << c.text;
}

TEST(HttpResponse, LastModifiedFormsGiveTheSameMoment) {
  // Sun, 06 Nov 1994 08:49:37 (the test runs in UTC).
  const int32_t moment = 784111777;
  EXPECT_EQ(ParseLastModified("Sun, 06 Nov 1994 08:49:37 GMT"), moment);
  // The long form has a two-digit year, and 94 must become 1994 to reach the same moment.
  EXPECT_EQ(ParseLastModified("Sunday, 06-Nov-94 08:49:37 GMT"), moment);
  // This form pads a one-digit day with a second blank and names no zone.
  EXPECT_EQ(ParseLastModified("Sun Nov  6 08:49:37 1994"), moment);
  // Two-digit years after 1999 belong to this century.
  EXPECT_EQ(ParseLastModified("Saturday, 01-Jan-05 00:00:00 GMT"), 1104537600);
  // 0 is the result for text that holds no readable date, empty text included.
  EXPECT_EQ(ParseLastModified("garbage"), 0);
  EXPECT_EQ(ParseLastModified(""), 0);
}

TEST(HttpResponse, PageTitleMetaAndBase) {
  const std::string page =
      "<html><head><Title>Home page</TITLE><meta name=\"a\" content=\"b\"><BASE HREF=\"http://www.other.com/d/x.htm\">";
  EXPECT_EQ(ExtractPageTitle(page), "Home page");
  // The text starts after the opening "<" but keeps the closing ">".
  EXPECT_EQ(ExtractMetaText(page), "meta name=\"a\" content=\"b\">");
  std::string href;
  ASSERT_TRUE(FindBaseHref(page, &href));
  EXPECT_EQ(href, "http://www.other.com/d/x.htm");
  // A title of 300 characters is cut to 127, while one that is never closed counts as no title.
  EXPECT_EQ(ExtractPageTitle("<title>" + std::string(300, 'x') + "</title>").size(), 127u);
  EXPECT_EQ(ExtractPageTitle("<title>never closed"), "");
  EXPECT_FALSE(FindBaseHref("<base target=x>", &href));
}

TEST(HttpResponse, Base64) {
  // The lengths cover each padding case: one byte left over gives "==", two give "=", and full
  // groups of three give none.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"user:pass", "dXNlcjpwYXNz"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in), out) << in;
}

TEST(HttpResponse, SetCookieTakesDomainAndPathAttributes) {
  LinkCookieEntry entry{};
  ASSERT_TRUE(ParseSetCookie("id=42; Domain=.example.com; path=/shop; secure", "h.example.com", "/a/b.htm", &entry));
  EXPECT_STREQ(entry.value, "id=42");
  EXPECT_STREQ(entry.host, "www.example.com");
  EXPECT_STREQ(entry.path, "/shop");
  // Without attributes the host and full page path passed in are used. The entry still holds
  // "/shop" from the call before, so the path check also proves that old values are overwritten.
  ASSERT_TRUE(ParseSetCookie("x=1", "www.example.com", "/a/b.htm", &entry));
  EXPECT_STREQ(entry.host, "www.example.com");
  EXPECT_STREQ(entry.path, "/a/b.htm");
  EXPECT_FALSE(ParseSetCookie(" ; path=/", "h", "/", &entry));
}

TEST(HttpResponse, TheSameCookieIsStoredOnce) {
  CrawlRecord crawl;
  ASSERT_TRUE(crawl.ok);
  LinkDatabaseItem item{};
  std::snprintf(item.host, sizeof item.host, "www.example.com");
  std::snprintf(item.path, sizeof item.path, "/dir/a.htm");
  EXPECT_EQ(StoreCookie(&crawl.record, item, "id=42; path=/dir/"), 1);
  // The same text in other case adds no entry, even though its path is not given this time. The
  // result is still 1, so only the count below shows that nothing was added.
  EXPECT_EQ(StoreCookie(&crawl.record, item, "ID=42"), 1);
  EXPECT_EQ(StoreCookie(&crawl.record, item, "other=1; path=/"), 1);
  ASSERT_EQ(crawl.record.cookies.size(), 2u);
  // The first cookie whose place holds the address is sent.
  std::snprintf(item.path, sizeof item.path, "/dir/sub/b.htm");
  // Both stored places, "/dir/" and "/", hold this address, so the order of storing decides.
  // "/top.htm" lies outside "/dir/" and falls through to the second cookie.
  EXPECT_EQ(ChooseCookie(&crawl.record, item), "id=42");
  std::snprintf(item.path, sizeof item.path, "/top.htm");
  EXPECT_EQ(ChooseCookie(&crawl.record, item), "other=1");
}

TEST(HttpRequest, DirectAndThroughAProxy) {
  HttpRequestParts parts;
  parts.method = "HEAD";
  parts.host = "www.example.com";
  parts.path = "/a b.htm";
  parts.hostPort = 80;
  parts.userAgent = "Zovevevuv Rida Vidozizi";
  std::string request;
  ASSERT_TRUE(BuildHttpRequest(parts, &request));
  EXPECT_EQ(request,
            "HEAD /a b.htm HTTP/1.0\r\nHost: www.example.com:80\r\nConnection: close\r\n"
            "User-Agent: Zovevevuv Rida Vidozizi\r\nAccept: */*\r\n\r\n");
  // The same parts and request are used again: host and path carry over, and the second text must
  // replace the first, not follow it.
  parts.viaProxy = true;
  parts.method = "GET";
  parts.hostPort = 8443;
  parts.proxyLogin = "px:secret";
  parts.user = "user";
  parts.password = "pass";
  parts.cookie = "id=42";
  // An empty user agent leaves out the whole header line, not just its value.
  parts.userAgent = "";
  ASSERT_TRUE(BuildHttpRequest(parts, &request));
  EXPECT_EQ(request,
            "GET http://www.example.com/a b.htm HTTP/1.0\r\nHost: www.example.com:8443\r\nConnection: close\r\n"
            "Proxy-Authorization: Basic cHg6c2VjcmV0\r\nAuthorization: Basic dXNlcjpwYXNz\r\nCookie: id=42\r\n"
            "Accept: */*\r\n\r\n");
  // The two authorization lines keep their names and lose their values, so the masked text still
  // shows which logins were sent.
  EXPECT_EQ(MaskRequestCredentials(request),
            "GET http://www.example.com/a b.htm HTTP/1.0\r\nHost: www.example.com:8443\r\nConnection: close\r\n"
            "Proxy-Authorization:\r\nAuthorization:\r\nCookie: id=42\r\nAccept: */*\r\n\r\n");
}

TEST(HttpRequest, LineBreaksInAnyPartAreRefused) {
  // The explicit length keeps the zero byte inside the third string; built from the pointer alone
  // it would end at "x" and hold nothing to refuse.
  const std::string bad[] = {"x\r\nX-Injected: 1", "x\ny", std::string("x\0y", 3)};
  for (const std::string& text : bad) {
    for (int field = 0; field < 6; ++field) {
      // Fresh parts in each round make sure that the one bad field is the sole reason for the
      // refusal.
      HttpRequestParts parts;
      parts.method = "GET";
      parts.host = "h";
      parts.path = "/";
      // The slots are views, so they point into the strings of bad, which outlive every round.
      std::string_view* slots[] = {&parts.host, &parts.path, &parts.proxyLogin, &parts.user, &parts.cookie,
                                   &parts.userAgent};
      *slots[field] = text;
      // Field 3 is the user name; the password completes the login pair.
      if (field == 3) parts.password = "p";
      std::string request = "untouched";
      EXPECT_FALSE(BuildHttpRequest(parts, &request)) << field;
      // A refused build leaves the caller's string as it was, with no half-written request in it.
      EXPECT_EQ(request, "untouched");
    }
  }
}

TEST(HttpResponse, StatusTexts) {
  ASSERT_NE(FindStatusEntry(404), nullptr);
  EXPECT_STREQ(FindStatusEntry(404)->text, "URL not found");
  EXPECT_STREQ(FindStatusEntry(50020)->text, "Timeout on domain name resolution");
  // 0 has its own entry, and it is also what ParseHttpStatus returns for an unreadable status
  // line.
  EXPECT_STREQ(FindStatusEntry(0)->text, "Unverified");
  EXPECT_EQ(FindStatusEntry(418), nullptr);
  // This pins a position in the table: a row added or removed before index 58 makes it fail.
  EXPECT_EQ(kLinkStatusTexts[58].code, 50020);
}

}  // namespace
}  // namespace http_response_test
