// One remote request: form pairs, the request line, the path mapped under the web root or a
// user's folder, the response heads and the access-log line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "remote_request.h"
#include "remote_sessions.h"
#include "test_support.h"

namespace remote_request_test {
namespace {

using host::ServerRequest;

// TZ for the test's time, restored afterwards.
class ScopedTz {
 public:
  // The old value is copied before setenv(), which may invalidate the pointer from getenv().
  // tzset() makes the C library take up the new zone.
  explicit ScopedTz(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  // Tells a TZ that was set from one that was absent, which has to be removed again instead of
  // set.
  bool had_ = false;
};

// Requests here run on text alone: the socket is -1 and the folders are only names to map to, so
// nothing has to exist on disk.
class RemoteRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::snprintf(settings_.WebRootFolder, sizeof settings_.WebRootFolder, "/srv/q/wwwroot");
    std::snprintf(settings_.UsersFolder, sizeof settings_.UsersFolder, "/srv/q/Reports/Remote Reports/users");
  }
  // Sessions live outside the request objects, so without this one test's users would still be
  // logged on in the next.
  void TearDown() override { host::ClearSessions(); }
  // A parsed request of `head` (CR LF ends added) and `body`.
  std::unique_ptr<ServerRequest> Parsed(const std::string& head, const std::string& body = "", bool* ok = nullptr) {
    auto r = std::make_unique<ServerRequest>(&settings_, -1);
    // The blank line is added here, so callers leave the CR LF off their last header line.
    r->SetReceived(head + "\r\n\r\n", body);
    // The request is returned even when parsing fails, so that a test can still look at its
    // fields.
    bool parsed = r->Parse();
    if (ok) *ok = parsed;
    return r;
  }
  RemoteServerSettings settings_{};
};

// The rows fix the order of the steps: the query is cut off, escapes are decoded, and only then is
// the path judged. That is why "%2e%2e" and "..%2f" are refused just like a plain "..", and a
// backslash counts as a separator too. A path ending in a slash gets default.htm.
TEST_F(RemoteRequestTest, PathsMapUnderTheWebRootInLowerCase) {
  struct Case {
    const char* line;
    const char* local;  // "" when refused
  } cases[] = {
      {"GET /Reports.HTM HTTP/1.0", "/srv/q/wwwroot/reports.htm"},
      {"get / HTTP/1.1", "/srv/q/wwwroot/default.htm"},
      {"POST /sub/ HTTP/1.0", "/srv/q/wwwroot/sub/default.htm"},
      {"GET /a%20b.htm?x=1 HTTP/1.0", "/srv/q/wwwroot/a b.htm"},
      {"PUT /x.htm HTTP/1.0", ""},
      {"GET x.htm HTTP/1.0", ""},
      {"GET /x.htm HTTP/1", ""},
      {"GET /../x.htm HTTP/1.0", ""},
      {"GET /a/..%2fx.htm HTTP/1.0", ""},
      {"GET /a/%2e%2e/x.htm HTTP/1.0", ""},
      {"GET /a\\..\\x.htm HTTP/1.0", ""},
      {"GET /users/bob/1/rep.htm HTTP/1.0", ""},
      {"GET /12345/bob/1/rep.htm HTTP/1.0", ""},  // no such session
      {"GET /a%0d%0ab.htm HTTP/1.0", ""},
  };
  for (const Case& c : cases) {
    bool ok = false;
    auto r = Parsed(std::string(c.line) + "\r\nHost: h", "", &ok);
    EXPECT_EQ(ok, c.local[0] != '\0') << c.line;
    if (ok) {
      EXPECT_STREQ(r->LocalPath, c.local) << c.line;
    }
    // A refusal shows only in the result of Parse(); Status stays 0 either way.
    EXPECT_EQ(r->Status, 0) << c.line;
  }
  // Starts as true so that the check below can pass only if Parse() really reported a failure.
  bool ok = true;
  Parsed("GET /x.htm HTTP/1.0", "", &ok);
  EXPECT_FALSE(ok) << "a request without a Host header";
}

TEST_F(RemoteRequestTest, SessionPathsLandInTheSessionUsersFolder) {
  RemoteSession bob = host::OpenSession("bob", false);
  RemoteSession admin = host::OpenSession("admin", true);
  EXPECT_NE(bob.Id, admin.Id);
  // The number selects the session, and the folder after it counts only for an administrator: bob
  // asking for carol's report lands in his own folder, while admin below reaches carol's, in lower
  // case.
  auto r = Parsed("GET /" + std::to_string(bob.Id) + "/carol/77/rep.htm HTTP/1.0\r\nHost: h");
  EXPECT_STREQ(r->LocalPath, "/srv/q/Reports/Remote Reports/users/bob/77/rep.htm");
  EXPECT_TRUE(r->IsSessionRequest());
  EXPECT_STREQ(r->UserName, "bob");
  EXPECT_EQ(r->Session, nullptr) << "a session named only by the path";
  r = Parsed("GET /" + std::to_string(admin.Id) + "/Carol/77/rep.htm HTTP/1.0\r\nHost: h");
  EXPECT_STREQ(r->LocalPath, "/srv/q/Reports/Remote Reports/users/carol/77/rep.htm");
  // After the log-off the same path leads nowhere.
  host::CloseSession(bob.Id);
  bool ok = true;
  Parsed("GET /" + std::to_string(bob.Id) + "/bob/77/rep.htm HTTP/1.0\r\nHost: h", "", &ok);
  EXPECT_FALSE(ok);
}

TEST_F(RemoteRequestTest, QueryAndBodyPairsBecomeVariablesAndForm) {
  RemoteSession s = host::OpenSession("ann", false);
  // Pairs are split before they are decoded, so the %26 in Name becomes part of the value "J&J"
  // instead of starting a new pair.
  auto r = Parsed("POST /p.htm?User=" + std::to_string(s.Id) + "&Item=a+b%2Ec HTTP/1.0\r\nHost: example:99\r\nX: y=z",
                  "Name=J%26J&Password=p%3Dw");
  EXPECT_STREQ(r->Item, "a b.c");
  EXPECT_EQ(r->Variable("qItem"), "a b.c");
  EXPECT_EQ(r->Variable("item"), "a b.c");
  EXPECT_EQ(r->Variable("Name"), "J&J");
  EXPECT_EQ(r->Variable("x: y"), "z") << "header lines give pairs too";
  EXPECT_STREQ(r->Host, "example:99");
  EXPECT_STREQ(r->UserName, "ann");
  ASSERT_NE(r->Session, nullptr);
  EXPECT_EQ(r->Session->Id, s.Id);
  char value[kRemoteValueSize];
  // GetFormField() gives the raw text where Variable() gives the decoded one: Name is "J%26J" here
  // and "J&J" above.
  r->GetFormField("Password", value);
  EXPECT_STREQ(value, "p%3Dw") << "form fields are not decoded";
  r->GetFormField("Name", value);
  EXPECT_STREQ(value, "J%26J");
  // A name inside another name is not that field.
  auto q = Parsed("GET /p.htm?MailPassword=secret HTTP/1.0\r\nHost: h");
  // The buffer still holds "J%26J", so the empty result also shows that a missing field clears it.
  q->GetFormField("Password", value);
  EXPECT_STREQ(value, "");
  // An unknown id: no session, user "unknown".
  auto u = Parsed("GET /p.htm?User=1 HTTP/1.0\r\nHost: h");
  EXPECT_EQ(u->Session, nullptr);
  EXPECT_STREQ(u->UserName, "unknown");
}

TEST_F(RemoteRequestTest, HeadsCarryNoReferrerAndEncodedLocations) {
  auto r = Parsed("GET /x.htm HTTP/1.0\r\nHost: h:1");
  r->Status = RemoteStatus::kNotFound;
  r->SendHeader();
  // rfind() from position 0 tests for a prefix. Session ids travel in paths and queries, and
  // no-referrer keeps the browser from passing them on to other sites.
  EXPECT_EQ(r->Sent().rfind("HTTP/1.0 404 URL Not Found\r\nReferrer-Policy: no-referrer\r\n\r\n", 0), 0u) << r->Sent();
  r = Parsed("GET /x.htm HTTP/1.0\r\nHost: h:1");
  r->Status = RemoteStatus::kPage;
  r->SendHeader();
  EXPECT_NE(r->Sent().find("Content-Type: text/html\r\n"), std::string::npos);
  EXPECT_NE(r->Sent().find("Referrer-Policy: no-referrer\r\n"), std::string::npos);
  r = Parsed("GET /x.htm HTTP/1.0\r\nHost: h:1");
  std::snprintf(r->LocalPath, sizeof r->LocalPath, "/srv/q/wwwroot/a b.htm?User=1&Item=x\r\nSet-Cookie: y");
  r->Status = RemoteStatus::kRedirect;
  r->SendHeader();
  std::string head = r->Sent().substr(0, r->Sent().find("\r\n\r\n"));
  EXPECT_NE(head.find("Location: http://h:1/a%20b.htm?User=1&Item=xSet-Cookie%3A%20y"), std::string::npos) << head;
  EXPECT_EQ(head.find("\r\nSet-Cookie"), std::string::npos);
  // The control byte vanishes, while "<" is encoded as %3C.
  EXPECT_EQ(host::EncodeLocation("ok/-._~\x01<"), "ok/-._~%3C");
}

TEST_F(RemoteRequestTest, DateTextsFollowTheStandardBias) {
  ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
  // 915148800 is midnight UTC on 1 January 1999. POSIX zone texts count westward, so "CET-1" lies
  // one hour ahead of UTC and "PST8" eight hours behind. January is standard time in both.
  EXPECT_EQ(host::HttpDateText(915148800), "Fri, 1 Jan 1999 01:00:00 +0100");
  // Destroyed before tz, so it puts the CET zone back first and tz then restores the original.
  ScopedTz pst("PST8PDT,M3.2.0,M11.1.0");
  EXPECT_EQ(host::HttpDateText(915148800), "Thu, 31 Dec 1998 16:00:00 -0800");
}

TEST_F(RemoteRequestTest, LogLinesLeaveOutEveryPassword) {
  ScopedTz tz("UTC");
  auto r = Parsed("POST /logon.htm?a=1 HTTP/1.0\r\nHost: h", "Username=x&Password=topsecret&MailPassword=m2;z=1");
  r->Status = 200;
  std::string line = r->FormatLogLine();
  EXPECT_EQ(line.find("topsecret"), std::string::npos) << line;
  EXPECT_EQ(line.find("m2"), std::string::npos) << line;
  // The body is joined to the query with "&", and the line reads GET even for a POST. A password
  // value ends at "&" or ";", so "m2" goes and "z=1" stays.
  EXPECT_NE(line.find("\"GET /logon.htm?a=1&Username=x&Password=&MailPassword=;z=1 HTTP/1.0\" 200 0\r\n"),
            std::string::npos)
      << line;
  EXPECT_EQ(line.rfind("0.0.0.0 - - [", 0), 0u) << line;
  EXPECT_EQ(host::StripPasswords("a?Password=x"), "a?Password=");
  // LogPass and HomePass lose their values, but Passage merely begins with the same letters and
  // keeps its own.
  EXPECT_EQ(host::StripPasswords("a?LogPass=x&HomePass=y&Passage=z&LogUser=u"), "a?LogPass=&HomePass=&Passage=z&LogUser=u");
}

// Line breaks, tabs and other control bytes of a request are written escaped, so one request
// is one line of the access log.
TEST_F(RemoteRequestTest, LogLinesEscapeControlCharacters) {
  ScopedTz tz("UTC");
  // The body tries to end the line and begin a second entry. Quotes and backslashes are escaped as
  // well, so the quoted request keeps a clear end.
  auto r = Parsed("POST /a.htm HTTP/1.0\r\nHost: h", "x=1\r\n0.0.0.0 - - [1/Jan/2026:0:0:0] \"GET /forged\t\\\x7f");
  std::string line = r->FormatLogLine();
  EXPECT_NE(line.find("\"GET /a.htm?x=1\\r\\n0.0.0.0 - - [1/Jan/2026:0:0:0] \\\"GET /forged\\t\\\\\\x7f HTTP/1.0\" "),
            std::string::npos)
      << line;
  // The first raw control character must be the CR of the closing CR LF, two bytes before the end.
  EXPECT_EQ(line.find_first_of("\r\n\t\x7f"), line.size() - 2) << line;
}

TEST(RemoteSessions, IdsAreUniqueAndExpireByUnsignedAge) {
  RemoteSession a = host::OpenSession("a", false);
  EXPECT_EQ(host::OpenSession("a", true).Id, a.Id) << "one session per user name";
  EXPECT_EQ(host::OpenSession("A", false).Id, a.Id) << "names compare without case, as account names do";
  // Ages are differences, so a tick count that wrapped still measures them right.
  host::ExpireSessions(a.LastAccess + 1000, 60000);
  EXPECT_TRUE(host::FindSession(a.Id));
  // One millisecond past the limit of 60000 ends the session; the age of 1000 above did not.
  host::ExpireSessions(a.LastAccess + 60001, 60000);
  EXPECT_FALSE(host::FindSession(a.Id));
  host::ClearSessions();
}

}  // namespace
}  // namespace remote_request_test
