#include <gtest/gtest.h>

#include <string>

#include "file_types.h"
#include "graph_test_support.h"
#include "url_tools.h"

namespace url_tools_test {
namespace {

TEST(ParseUrl, TakesAddressesApart) {
  struct Case {
    const char* address;
    const char* host;
    const char* path;
    int32_t type;
    bool outside;
    int32_t port;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"/dir/page.htm", "page.example.com", "/dir/page.htm", kUrlHttp, false, 0, "", ""},
      {"http://www.example.com/a.htm", "www.example.com", "/a.htm", kUrlHttp, false, 0, "", ""},
      {"HTTP://WWW.EXAMPLE.COM", "WWW.EXAMPLE.COM", "/", kUrlHttp, false, 0, "", ""},
      {"https://secure.example.org/x?y=1", "secure.example.org", "/x?y=1", kUrlHttps, false, 0, "", ""},
      {"http://elsewhere.net/a.htm", "elsewhere.net", "/a.htm", kUrlHttp, true, 0, "", ""},
      {"//cdn.net/lib.js", "cdn.net", "/lib.js", kUrlHttp, true, 0, "", ""},
      {"http://example.net/", "example.net", "/", kUrlHttp, false, 0, "", ""},
      {"http://user:secret@www.example.com:8080/p.htm", "www.example.com", "/p.htm", kUrlHttp, false, 8080, "user", "secret"},
      {"http://www.example.com:80800/p.htm", "www.example.com:80800", "/p.htm", kUrlHttp, false, 0, "", ""},
      {"http://www.example.com:81", "www.example.com", "/", kUrlHttp, false, 81, "", ""},
      {"ftp://anon:pw@ftp.example.com:21/pub/", "page.example.com", "ftp://ftp.example.com/pub/", kUrlFtp, true, 21, "anon", "pw"},
      {"mailto:me@example.com", "page.example.com", "mailto:me@example.com", kUrlMailto, true, 0, "", ""},
      {"news:comp.lang", "page.example.com", "news:comp.lang", kUrlNews, true, 0, "", ""},
      {"telnet://host", "page.example.com", "telnet://host", kUrlTelnet, true, 0, "", ""},
      {"file://c/x.htm", "page.example.com", "file://c/x.htm", kUrlFile, true, 0, "", ""},
  };
  LinkAnalysisDataStruct record;
  std::snprintf(record.siteDomain, sizeof record.siteDomain, "%s", "example");
  for (const Case& c : cases) {
    const ParsedUrl url = ParseUrl(&record, "page.example.com", 0, c.address);
    EXPECT_EQ(url.host, c.host) << c.address;
    EXPECT_EQ(url.path, c.path) << c.address;
    EXPECT_EQ(url.urlType, c.type) << c.address;
    EXPECT_EQ((url.urlFlags & kCrawlOutside) != 0, c.outside) << c.address;
    EXPECT_EQ(url.port, c.port) << c.address;
    EXPECT_EQ(url.user, c.user) << c.address;
    EXPECT_EQ(url.password, c.password) << c.address;
  }
}

TEST(ParseUrl, RelativeLinksStayOnThePagesPort) {
  LinkAnalysisDataStruct record;
  std::snprintf(record.siteDomain, sizeof record.siteDomain, "%s", "example");
  EXPECT_EQ(ParseUrl(&record, "page.host", 8080, "/a.htm").port, 8080);
  EXPECT_EQ(ParseUrl(&record, "page.host", 8080, "http://www.example.com/a.htm").port, 0);
  EXPECT_EQ(ParseUrl(&record, "page.host", 8080, "http://www.example.com:81/a.htm").port, 81);
  EXPECT_EQ(ParseUrl(&record, "page.host", 8080, "mailto:me@example.com").port, 0);
  // A relative link is the site's only on a page of the site (a BASE may name another).
  EXPECT_EQ(ParseUrl(&record, "www.example.com", 0, "/a.htm").urlFlags & kCrawlOutside, 0u);
  EXPECT_NE(ParseUrl(&record, "page.host", 0, "/a.htm").urlFlags & kCrawlOutside, 0u);

  // The profile's server name may carry any port; links in pages four digits at most.
  std::string server = "127.0.0.1:54321";
  EXPECT_EQ(TakeServerPort(&server, 4), 0);
  EXPECT_EQ(TakeServerPort(&server, 5), 54321);
  EXPECT_EQ(server, "127.0.0.1");
  server = "host:65536/x";
  EXPECT_EQ(TakeServerPort(&server, 5), 0);
  EXPECT_EQ(server, "host:65536/x");

  std::snprintf(record.startServer, sizeof record.startServer, "%s", "www.example.com");
  EXPECT_TRUE(IsStartServer(&record, "WWW.example.com", 80));
  EXPECT_FALSE(IsStartServer(&record, "www.example.com", 8080));
  record.startPort = 8080;
  EXPECT_TRUE(IsStartServer(&record, "www.example.com", 8080));
  EXPECT_FALSE(IsStartServer(&record, "www.example.com", 0));

  // The reports' full address reaches the server on its port.
  LinkDatabaseItem item{};
  std::snprintf(item.host, sizeof item.host, "%s", "127.0.0.1");
  std::snprintf(item.path, sizeof item.path, "%s", "/a.htm");
  item.urlType = kUrlHttp;
  item.port = 8080;
  EXPECT_EQ(FormatUrlForDisplay(item, 1), "http://127.0.0.1:8080/a.htm");
  item.port = 80;
  EXPECT_EQ(FormatUrlForDisplay(item, 1), "http://127.0.0.1/a.htm");
}

TEST(UrlJoining, BuildAndSplit) {
  EXPECT_EQ(BuildFullUrl("www.x.com", "/a.htm", 0), "http://www.x.com/a.htm");
  EXPECT_EQ(BuildFullUrl("http://www.x.com/", "/a.htm", 0), "http://www.x.com/a.htm");
  EXPECT_EQ(BuildFullUrl("www.x.com", "a.htm", 0), "http://www.x.com/a.htm");
  EXPECT_EQ(BuildFullUrl("https://s.x.com", "/", 0), "https://s.x.com/");
  EXPECT_EQ(BuildFullUrl("www.x.com", "mailto:a@b.c", 0), "http://www.x.com/mailto:a@b.c");
  EXPECT_EQ(BuildFullUrl("", "mailto:a@b.c", 0), "mailto:a@b.c");
  EXPECT_EQ(BuildFullUrl("", "file:///srv/a.htm", 0), "file:///srv/a.htm");
  EXPECT_EQ(BuildFullUrl("", "/srv/a.htm", 1), "/srv/a.htm");
  std::string host = "kept";
  std::string path = "kept";
  SplitUrl("", &host, &path, true);
  EXPECT_EQ(host + path, "keptkept");
  SplitUrl("http://www.x.com/dir/a.htm", &host, &path, true);
  EXPECT_EQ(host, "http://www.x.com");
  EXPECT_EQ(path, "/dir/a.htm");
  SplitUrl("//www.x.com", &host, &path, false);
  EXPECT_EQ(host, "www.x.com");
  EXPECT_EQ(path, "/");
  EXPECT_EQ(StripHttpPrefix("https://a/b"), "a/b");
  EXPECT_EQ(StripHttpPrefix("ftp://a/b"), "ftp://a/b");
  EXPECT_EQ(GetSaveAsUrlType("ftp://h/"), 1);
  EXPECT_EQ(GetSaveAsUrlType("mailto:x"), 3);
  EXPECT_EQ(GetSaveAsUrlType("c:/reports"), 2);
  EXPECT_EQ(GetSaveAsUrlType("file:///reports"), 0);
}

TEST(UrlComparing, SameBelowAndHash) {
  LinkAnalysisDataStruct record;
  bool cut = false;
  EXPECT_TRUE(IsSameUrl(&record, "www.x.com", "/A.htm?q=1", "WWW.X.COM", "/a.htm", &cut));
  EXPECT_TRUE(cut);
  EXPECT_TRUE(IsSameUrl(&record, "www.x.com", "/a.htm", "http://www.x.com", "/a.htm", &cut));
  EXPECT_FALSE(cut);
  EXPECT_TRUE(IsUrlBelow(&record, "www.x.com", "/dir/index.htm", "WWW.X.COM", "/DIR/sub/p.htm"));
  EXPECT_FALSE(IsUrlBelow(&record, "www.x.com", "/dir/index.htm", "www.x.com", "/dirt.htm"));
  record.flags = kLinkCaseSensitive;
  EXPECT_FALSE(IsSameUrl(&record, "www.x.com", "/A.htm", "www.x.com", "/a.htm", &cut));
  EXPECT_FALSE(IsUrlBelow(&record, "www.x.com", "/dir/index.htm", "www.x.com", "/DIR/p.htm"));

  EXPECT_EQ(HashUrl("Www.X.com", "/A.htm?x"), HashUrl("www.x.com", "/a.htm"));
  EXPECT_NE(HashUrl("www.x.com", "/a.htm"), HashUrl("www.x.com", "/b.htm"));
  // Bytes weighted by position from 0 in host and path, the lengths, then the total length again.
  EXPECT_EQ(HashUrl("ab", "/c"), (0u * 'a' + 1u * 'b') + (0u * '/' + 1u * 'c') + 2u + 2u + 4u);
  EXPECT_EQ(HashUrl("", ""), 0u);
}

TEST(UrlComparing, AddressKeysTellApartWhatTheShortHashDoesNot) {
  // The duplicate search's index: one key for the spellings IsSameUrl finds equal, distinct
  // keys for addresses whose 32-bit hashes collide (as numbered pages of a site often do).
  EXPECT_EQ(HashUrl("www.example.com", "/p/13.html"), HashUrl("www.example.com", "/p/50.html"));
  EXPECT_NE(LinkAddressKey("www.example.com", "/p/13.html"), LinkAddressKey("www.example.com", "/p/50.html"));
  EXPECT_EQ(LinkAddressKey("WWW.Example.com", "/P/13.html?x=1"), LinkAddressKey("www.example.com", "/p/13.html"));
  EXPECT_NE(LinkAddressKey("www.example.com", "/a"), LinkAddressKey("www.example.co", "m/a"));
}

TEST(LinkMasks, ServerLinksAndFileTypes) {
  LinkAnalysisDataStruct record;
  record.serverLinks = 31;
  EXPECT_FALSE(IsServerLinkEnabled(&record, kUrlHttp));  // outside links off
  record.flags = kLinkOutsideLinks;
  for (int32_t type : {kUrlHttp, kUrlHttps, kUrlFtp, kUrlMailto, kUrlNews, kUrlGopher}) EXPECT_TRUE(IsServerLinkEnabled(&record, type));
  for (int32_t type : {kUrlUndefined, kUrlFile, kUrlTelnet}) EXPECT_FALSE(IsServerLinkEnabled(&record, type));
  record.serverLinks = 4;
  EXPECT_TRUE(IsServerLinkEnabled(&record, kUrlMailto));
  EXPECT_FALSE(IsServerLinkEnabled(&record, kUrlHttps));

  record.fileTypeLinks = 0x8000;
  EXPECT_TRUE(IsFileTypeEnabled(&record, kFileVideo));
  EXPECT_FALSE(IsFileTypeEnabled(&record, kFileMap));
  record.fileTypeLinks = 2 | 64;
  EXPECT_TRUE(IsFileTypeEnabled(&record, kFileHtml));
  EXPECT_TRUE(IsFileTypeEnabled(&record, kFileImage));
  EXPECT_FALSE(IsFileTypeEnabled(&record, kFileText));
  EXPECT_TRUE(IsFileTypeEnabled(&record, kFileAudio));
  record.fileTypeLinks = 0;
  EXPECT_FALSE(IsFileTypeEnabled(&record, kFileAudio));
  EXPECT_TRUE(IsFileTypeEnabled(&record, kFileHtml));
}

TEST(EmailSyntax, AtAndDotRules) {
  for (const char* good : {"a@b.cd", "me@example.com?subject=hi", "x@yy.z"}) EXPECT_TRUE(IsValidEmailAddress(good)) << good;
  for (const char* bad : {"@b.cd", "ab.cd", "a@b", "a@.cd", "a@bcd.", "a@b."}) {
    EXPECT_FALSE(IsValidEmailAddress(bad)) << bad;
  }
}

TEST(FileTypes, ExtensionListsDecideTheType) {
  ASSERT_EQ(LoadFileExtensionListsFrom(QV_GRAPH_FIXTURES "/ZIROVEDA.INI", nullptr, 0, -1), 1);
  struct Case {
    const char* path;
    int32_t type;
  };
  const Case cases[] = {
      {"/a.htm", kFileHtml},    {"/a.HTML", kFileHtml},     {"/pic.GIF", kFileImage},    {"/dir.v2/page", kFileHtml},
      {"/sitemap", kFileMap},   {"/x.map", kFileMap},       {"/doc.pdf", kFileDocument}, {"/a.zip", kFileHtml},
      {"/a.zip,gz", kFileCompressed}, {"/app.jar", kFileJava}, {"/q.cgi?img=a.gif", kFileHtml}, {"/m.swf", kFileShockwave},
      {"/unknown.xyz", kFileHtml},
  };
  for (const Case& c : cases) EXPECT_EQ(GetUrlFileType(nullptr, c.path), c.type) << c.path;
  // Two words joined by a comma without a blank form one word.
  EXPECT_EQ(FileExtensionList(6), (std::vector<std::string>{"zip,gz"}));
  EXPECT_EQ(FileExtensionList(0), (std::vector<std::string>{"htm", "html", "shtml", "asp"}));
  FreeFileExtensionLists(-1);
  EXPECT_EQ(GetUrlFileType(nullptr, "/pic.gif"), kFileHtml);
}

TEST(DisplayText, ShortensLongAddresses) {
  LinkDatabaseItem item{};
  std::snprintf(item.host, sizeof item.host, "%s", "www.example.com");
  item.urlType = kUrlHttp;
  std::snprintf(item.path, sizeof item.path, "%s", "/short.htm");
  EXPECT_EQ(FormatUrlForDisplay(item, 0), "/short.htm");
  EXPECT_EQ(FormatUrlForDisplay(item, 1), "http://www.example.com/short.htm");
  std::snprintf(item.path, sizeof item.path, "%s", "/one/two/three/four/five/six/seven/page.htm?x=1");
  EXPECT_EQ(FormatUrlForDisplay(item, 0), "/one/.../page.htm<BR>?x=1");
  item.crawlFlags = kCrawlOutside;
  EXPECT_EQ(FormatUrlForDisplay(item, 0), "//www.example.com/one/.../page.htm<BR>?x=1");
  item.urlType = kUrlMailto;
  std::snprintf(item.path, sizeof item.path, "%s", "mailto:a@b.c");
  EXPECT_EQ(FormatUrlForDisplay(item, 1), "mailto:a@b.c");
}

}  // namespace
}  // namespace url_tools_test
