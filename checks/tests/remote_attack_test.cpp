// Hostile requests to the running service's remote web server: none reads or changes what it
// should not, and the server answers a normal request after each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "checks_support.h"
#include "remote_support.h"

// A namespace of its own: the test files of a program are compiled together, and some of
// these helpers have namesakes in the others.
namespace remote_attack_test {
namespace {

using namespace remotetest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kSecret = "SECRET-MARKER-7f3a";

class RemoteAttack : public ServiceSuite {
 protected:
  static void SetUpTestSuite() {
    ServiceSuite::SetUpTestSuite();
    if (!service_) return;
    const auto& dir = service_->copy().dir();
    // Files outside the web root that no request may reach.
    std::ofstream(dir / "secret.htm") << kSecret;
    fs::create_directories(dir / "Reports/Remote Reports/users/admin/12345");
    std::ofstream(dir / "Reports/Remote Reports/users/admin/12345/rep.htm") << kSecret;
    fs::create_symlink(dir / "secret.htm", dir / "wwwroot/leak.htm");
    fs::create_directory_symlink(dir.path(), dir / "wwwroot/up");
  }
  std::string Ini() const { return qvtest::ReadAll(service_->copy().dir() / "quorvane.ini"); }
  // The log-on page still comes: the server is serving.
  void ExpectStillServing() {
    std::string answer = Get(port(), "/");
    EXPECT_EQ(StatusOf(answer), 200) << answer << service_->Errors();
    EXPECT_NE(answer.find("id=\"logon\""), std::string::npos);
  }
};

TEST_F(RemoteAttack, PathsOutsideTheRootsAreNotServed) {
  const uint32_t bob = LogOn(port(), "bob", kUserPassword);
  const uint32_t admin = LogOn(port(), "admin", kAdminPassword);
  ASSERT_NE(bob, 0u);
  ASSERT_NE(admin, 0u);
  const std::string b = std::to_string(bob), a = std::to_string(admin);
  const std::string targets[] = {
      "/../secret.htm", "/%2e%2e/secret.htm", "/%2E%2E%2Fsecret.htm", "/x/..%2f..%2fsecret.htm",
      "/%252e%252e/secret.htm", "/..\\secret.htm", "/x/%5c..%5c..%5csecret.htm", "/leak.htm", "/up/secret.htm",
      "/users/admin/12345/rep.htm", "/USERS/admin/12345/rep.htm",
      // bob's session lands in bob's own folder, whatever user the path names
      "/" + b + "/admin/12345/rep.htm", "/" + b + "/x/../admin/12345/rep.htm", "/" + b + "/..%2fadmin/12345/rep.htm",
      "/" + a + "/../../secret.htm", "/" + a + "/admin/12345/..%2f..%2f..%2f..%2f..%2fsecret.htm",
      // a session id nobody has
      "/12345678/admin/12345/rep.htm",
      // report commands with folder names that leave the users folder
      "/viewreport.htm?User=" + b + "&Item=admin%5C12345", "/viewreport.htm?User=" + b + "&Item=..%5C..%5C..",
      "/deletereport.htm?User=" + b + "&Item=admin%5C12345", "/deletereport.htm?User=" + a + "&Item=admin%5C..%5C..",
  };
  for (const std::string& target : targets) {
    std::string answer = Get(port(), target);
    EXPECT_EQ(answer.find(kSecret), std::string::npos) << target << "\n" << answer;
    EXPECT_NE(StatusOf(answer), 0) << target;
    ExpectStillServing();
  }
  EXPECT_TRUE(fs::exists(service_->copy().dir() / "Reports/Remote Reports/users/admin/12345/rep.htm"));
  EXPECT_TRUE(fs::exists(service_->copy().dir() / "secret.htm"));
  // The administrator reaches the other user's folder only through his own session's path.
  EXPECT_NE(Get(port(), "/" + a + "/admin/12345/rep.htm").find(kSecret), std::string::npos);
}

TEST_F(RemoteAttack, OversizedRequestsAreRefused) {
  const std::string host = "Host: 127.0.0.1\r\n";
  struct Case {
    const char* what;
    std::string request;
  } cases[] = {
      {"request line", "GET /" + std::string(5000, 'a') + " HTTP/1.0\r\n" + host + "\r\n"},
      {"headers", "GET / HTTP/1.0\r\n" + host + "X-Fill: " + std::string(10000, 'b') + "\r\n\r\n"},
      {"many headers", "GET / HTTP/1.0\r\n" + host + [] {
         std::string h;
         for (int i = 0; i < 500; ++i) h += "X-" + std::to_string(i) + ": v\r\n";
         return h;
       }() + "\r\n"},
      {"body", "POST /logon.htm HTTP/1.0\r\n" + host + "Content-Length: 100000\r\n\r\n" + std::string(100000, 'c')},
  };
  for (const Case& c : cases) {
    std::string answer = Exchange(port(), c.request);
    EXPECT_NE(StatusOf(answer), 200) << c.what << "\n" << answer.substr(0, 200);
    ExpectStillServing();
  }
}

// A client that sends a byte now and then never completes its request: it is cut off at the
// read deadline, and many of them at once neither block others for long nor pile up threads.
TEST_F(RemoteAttack, SlowClientsAreCutOffAtTheDeadline) {
  auto openSlow = [&] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  };
  int slow = openSlow();
  const auto start = std::chrono::steady_clock::now();
  const std::string request = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Slow: ";
  bool closed = false;
  for (size_t i = 0; !closed && std::chrono::steady_clock::now() - start < 20s; ++i) {
    send(slow, &request[i % request.size()], 1, MSG_NOSIGNAL);
    pollfd p{slow, POLLIN, 0};
    if (poll(&p, 1, 300) > 0) {
      char c;
      closed = recv(slow, &c, 1, MSG_PEEK) >= 0;
    }
  }
  const auto took = std::chrono::steady_clock::now() - start;
  close(slow);
  EXPECT_TRUE(closed) << "the slow client was never cut off";
  EXPECT_LT(took, std::chrono::seconds(kReadTimeout + 5));
  // More idle connections than the server keeps threads for.
  std::vector<int> idle;
  for (int i = 0; i < 80; ++i) idle.push_back(openSlow());
  std::this_thread::sleep_for(std::chrono::seconds(kReadTimeout + 1));
  ExpectStillServing();
  for (int fd : idle) close(fd);
}

TEST_F(RemoteAttack, GuessedAndLoggedOffSessionsOpenNothing) {
  const uint32_t admin = LogOn(port(), "admin", kAdminPassword);
  ASSERT_NE(admin, 0u);
  EXPECT_EQ(LogOn(port(), "admin", "wrong"), 0u);
  EXPECT_EQ(LogOn(port(), "nobody", "x"), 0u);
  EXPECT_EQ(LogOn(port(), "admin", ""), 0u);
  auto reportsOf = [&](uint32_t id) { return Get(port(), "/reports.htm?User=" + std::to_string(id)); };
  EXPECT_EQ(StatusOf(reportsOf(admin)), 200);
  for (uint32_t guess : {admin + 1, admin - 1, admin ^ 0x80000000u, 1u, 0u}) {
    std::string answer = reportsOf(guess);
    EXPECT_EQ(StatusOf(answer), 301) << guess;
    EXPECT_NE(answer.find("/default.htm"), std::string::npos) << answer;
  }
  EXPECT_EQ(StatusOf(Get(port(), "/logoff.htm?User=" + std::to_string(admin))), 301);
  EXPECT_EQ(StatusOf(reportsOf(admin)), 301);
  EXPECT_EQ(StatusOf(Get(port(), "/" + std::to_string(admin) + "/admin/12345/rep.htm")), 404);
  ExpectStillServing();
}

TEST_F(RemoteAttack, FormTextNeverBecomesMarkupHeadersOrSettings) {
  const uint32_t admin = LogOn(port(), "admin", kAdminPassword);
  const uint32_t bob = LogOn(port(), "bob", kUserPassword);
  ASSERT_NE(admin, 0u);
  const std::string a = std::to_string(admin);
  // Markup saved into a profile comes back as text.
  std::string saved = Post(port(), "/saveprofile.htm?User=" + a + "&Item=SAMPLE.wlp",
                           "LogDesc=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%27&LogURLType=0&LogURL=" +
                               std::string(service_->copy().dir() / "samples/access.log") + "&LogDNS=0");
  EXPECT_NE(saved.find("id=\"saved\""), std::string::npos) << saved;
  std::string page = Get(port(), "/profile.htm?User=" + a + "&Item=SAMPLE.wlp");
  EXPECT_EQ(page.find("<script>alert(1)"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;"), std::string::npos) << page;
  std::string request = Get(port(), "/request.htm?User=" + a);
  EXPECT_EQ(request.find("<script>alert(1)"), std::string::npos);
  // A line break in a redirect's item adds no header.
  std::string redirect = Get(port(), "/viewreport.htm?User=" + a + "&Item=admin%5C1%0D%0ASet-Cookie:%20x=1");
  EXPECT_EQ(redirect.substr(0, redirect.find("\r\n\r\n")).find("Set-Cookie"), std::string::npos) << redirect;
  // Nor in a settings form: quorvane.ini keeps its keys.
  Post(port(), "/saveoptions.htm?User=" + a, "RemoteNo=5%0D%0AWebAdmin%3Dubob&RemoteReport=on&RemoteDays=7");
  EXPECT_EQ(Ini().find("ubob"), std::string::npos) << Ini();
  // A user who is not the administrator changes nothing.
  std::string refused = Post(port(), "/saveoptions.htm?User=" + std::to_string(bob), "RemoteNo=99&RemoteReport=on");
  EXPECT_NE(refused.find("id=\"notadmin\""), std::string::npos) << refused;
  std::string profileBefore = qvtest::ReadAll(service_->copy().dir() / "qvm_site/datfiles/SAMPLE.wlp");
  Get(port(), "/saveprofile.htm?User=" + std::to_string(bob) + "&Item=SAMPLE.wlp&LogDesc=hijacked");
  EXPECT_EQ(qvtest::ReadAll(service_->copy().dir() / "qvm_site/datfiles/SAMPLE.wlp"), profileBefore);
  EXPECT_EQ(Ini().find("WebNoReports=99"), std::string::npos);
  ExpectStillServing();
}

// A short burst with ab: every request answered.
TEST_F(RemoteAttack, ManyRequestsAtOnceAllSucceed) {
  if (system("command -v ab >/dev/null 2>&1") != 0) GTEST_SKIP() << "ab (apache2-utils) is not installed";
  const uint32_t admin = LogOn(port(), "admin", kAdminPassword);
  ASSERT_NE(admin, 0u);
  qvtest::TempDir scratch;
  qvcheck::RunResult run = qvcheck::Run({"ab", "-q", "-n", "500", "-c", "20", "-s", "30",
                                         "http://127.0.0.1:" + std::to_string(port()) + "/reports.htm?User=" +
                                             std::to_string(admin)},
                                        scratch.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Complete requests:      500"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Failed requests:        0"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Non-2xx responses"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace remote_attack_test
