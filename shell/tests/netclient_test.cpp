// The network client over the real network libraries of the program folder: URL splitting,
// the asynchronous HTTP GET against a server on 127.0.0.1, and the FTP folder listing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "http_test_server.h"
#include "net_servers.h"
#include "qvshell/net_libraries.h"
#include "qvshell/nethelp.h"
#include "qvshims/ftp4w32.h"
#include "qvwin/message.h"
#include "qvwin/qvpath.h"
#include "qvwin/window.h"
#include "qvwin/winsock.h"
#include "test_support.h"

namespace netclient_test {
namespace {

constexpr UINT kDone = WM_USER + 7;

TEST(SplitUrl, HostPortAndPath) {
  const struct {
    const char* url;
    // 2 for http, 1 for ftp and 0 for a rejected URL, which also expects an empty host and the
    // path "/".
    int result;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://www.example.com:8080/dir/page.html", 2, "www.example.com", 8080, "/dir/page.html"},
      {"HTTP://example.com", 2, "example.com", 80, "/"},
      {"ftp://files.example.com/pub\\logs", 1, "files.example.com", 21, "/pub\\logs"},
      {"http://example.com/stats?from=10:30", 2, "example.com", 80, "/stats?from=10:30"},  // a colon in the path
      {"gopher://example.com/", 0, "", -1, "/"},
      {"http://example.com:http/", 0, "", -1, "/"},
      {"http://example.com:70000/", 0, "", -1, "/"},
      {"http://example.com/a\r\nX: y", 0, "", -1, "/"},
  };
  for (const auto& c : cases) {
    // The old contents show up if SplitURL leaves a buffer alone; port -1 is what the rejected
    // rows expect to find afterwards.
    char path[1024] = "junk", host[60] = "junk";
    int port = -1;
    EXPECT_EQ(SplitURL(path, c.url, host, &port), c.result) << c.url;
    EXPECT_STREQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_STREQ(path, c.path) << c.url;
  }
  char path[1024];
  // Host and port may be null, yet the limits still hold: 60 characters leave no room for the
  // terminator in a 60-byte host buffer, and "/" plus 1023 characters leave none in the 1024-byte
  // path.
  EXPECT_EQ(SplitURL(path, ("http://" + std::string(60, 'h') + "/").c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(SplitURL(path, ("http://h/" + std::string(1023, 'p')).c_str(), nullptr, nullptr), 0);
}

// Fixture for gets that run in the background: CVX_HTTP_Get only starts the request, and its
// outcome comes as kDone to this window, where WaitDone takes it from the message queue. The
// libraries must be loaded before the first get.
class HttpGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadNetLibraries(), 1);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "QvHttpGetTest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "QvHttpGetTest", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window);
    // The proxy setting outlives a test, so it is switched off here before the next one connects
    // directly.
    qvui::SetHttpProxy(false, "", "", "");
    FreeNetLibraries();
  }
  // Pumps until the notify message; its wParam, or -1 when none came (a broken build).
  long long WaitDone() {
    // Limits the wait to 20 seconds; a second wait in the same test reuses timer 1 and so starts
    // the time anew.
    SetTimer(window, 1, 20000, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == window && msg.message == kDone) return (long long)msg.wParam;
      if (msg.hwnd == window && msg.message == WM_TIMER) break;
      // Messages for other windows must still reach their procedures, or work they do on this
      // thread would stall during the wait.
      DispatchMessageA(&msg);
    }
    return -1;
  }
  std::string Url(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

  HWND window = nullptr;
  qvtest::TempDir dir;
};

TEST_F(HttpGetTest, StoresTheWholeResponseAndTellsTheEnd) {
  std::string body;
  // A run of 26 different letters makes a lost or repeated piece visible when the 5000 bytes are
  // compared.
  for (int i = 0; i < 5000; ++i) body += char('A' + i % 26);
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + body;
  httptest::LogServer server;
  server.PutAnswer("/dir/page.html?t=10:30", reply);
  const std::string file = dir / "page.htm";
  ASSERT_EQ(CVX_HTTP_Get(Url(server.port(), "/dir/page.html?t=10:30").c_str(), file.c_str(), "user", "pa:ss",
                         "http://ref.test/", "Agent/1", window, kDone),
            1);
  // A request has a window while it is under way; the tests look it up to see whether one is still
  // pending.
  EXPECT_NE(FindWindowA("HITCORE_GET", "URL Window"), nullptr);
  EXPECT_EQ(WaitDone(), 0);
  // The file gets the status line and headers too, not the body alone.
  EXPECT_EQ(qvtest::ReadAll(file), reply);
  // Compared exactly, so the order and text of the header lines count. The colon in the query is
  // no port separator, and the one in the password belongs to the password.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{
            "GET /dir/page.html?t=10:30 HTTP/1.0\r\nUser-Agent: Agent/1\r\nReferrer: http://ref.test/\r\n"
            "Authorization: Basic dXNlcjpwYTpzcw==\r\nAccept: */*\r\nAccept: image/gif\r\n"
            "Accept: image/x-xbitmap\r\nAccept: image/jpeg\r\n\r\n"});
  EXPECT_EQ(FindWindowA("HITCORE_GET", nullptr), nullptr);  // gone with the last request
}

TEST_F(HttpGetTest, ThroughTheProxyWithItsLogin) {
  httptest::LogServer proxy;
  proxy.PutAnswer("/x", "HTTP/1.0 204 No Content\r\n\r\n");
  qvui::SetHttpProxy(true, "127.0.0.1:" + std::to_string(proxy.port()), "pu", "pp");
  const std::string file = dir / "p.htm";
  // The name site.test needs no address here, as the connection goes to the proxy, which gets the
  // full URL and a Host line. The four null arguments leave out the login, referrer and agent
  // headers.
  ASSERT_EQ(CVX_HTTP_Get("http://site.test/x", file.c_str(), nullptr, nullptr, nullptr, nullptr, window, kDone), 1);
  EXPECT_EQ(WaitDone(), 0);
  EXPECT_EQ(proxy.Requests(), std::vector<std::string>{
            "GET http://site.test/x HTTP/1.0\r\nHost: site.test\r\nProxy-Authorization: Basic cHU6cHA=\r\n"
            "Accept: */*\r\nAccept: image/gif\r\nAccept: image/x-xbitmap\r\nAccept: image/jpeg\r\n\r\n"});
}

TEST_F(HttpGetTest, FailuresLaterComeAsTheNotifyError) {
  const std::string file = dir / "f.htm";
  // Nothing listens on the free port, yet the call returns 1: connecting happens later, so the
  // refusal arrives in the wParam of kDone.
  ASSERT_EQ(CVX_HTTP_Get(Url(nettest::FreePort(), "/").c_str(), file.c_str(), nullptr, nullptr, nullptr, nullptr,
                         window, kDone),
            1);
  EXPECT_EQ(WaitDone(), WSAECONNREFUSED);
  EXPECT_EQ(FindWindowA("HITCORE_GET", nullptr), nullptr);

  // A connection reset before the end is no complete response.
  httptest::LogServer reset;
  reset.ResetNextConnection();
  ASSERT_EQ(CVX_HTTP_Get(Url(reset.port(), "/").c_str(), file.c_str(), nullptr, nullptr, nullptr, nullptr, window,
                         kDone),
            1);
  EXPECT_EQ(WaitDone(), WSAECONNRESET);
}

TEST_F(HttpGetTest, ImmediateFailuresMakeNothing) {
  const std::string file = dir / "none.htm";
  const char* agents[] = {"Agent\r\nX-Injected: 1", "ok"};
  // The line break inside the agent would end its header line and begin another, so the call is
  // refused.
  EXPECT_EQ(CVX_HTTP_Get(Url(80, "/").c_str(), file.c_str(), nullptr, nullptr, nullptr, agents[0], window, kDone), 0);
  EXPECT_EQ(CVX_HTTP_Get("ftp://127.0.0.1/x", file.c_str(), nullptr, nullptr, nullptr, agents[1], window, kDone), 0);
  // The request line is 4 + 1001 + 11 = 1016 characters with its line end, and the 16 of the agent
  // line bring it to 1032.
  EXPECT_EQ(CVX_HTTP_Get(("http://127.0.0.1/" + std::string(1000, 'p')).c_str(), file.c_str(), nullptr, nullptr,
                         nullptr, agents[1], window, kDone),
            0);  // the request would exceed 1023 characters
  EXPECT_EQ(CVX_HTTP_Get(Url(80, "/").c_str(), (dir / "no/such/folder/f").c_str(), nullptr, nullptr, nullptr,
                         nullptr, window, kDone),
            0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(FindWindowA("HITCORE_GET", nullptr), nullptr);
  FreeNetLibraries();
  EXPECT_EQ(CVX_HTTP_Get(Url(80, "/").c_str(), file.c_str(), nullptr, nullptr, nullptr, nullptr, window, kDone), 0);
  LoadNetLibraries();  // for TearDown's release
}

TEST(FtpErrorText, CodesAndUnknown) {
  char text[256] = "x";
  GetFtpErrorString(kFtpLoginRejected, text);
  EXPECT_STREQ(text, "Server rejected the username/password");
  GetFtpErrorString(kFtpAborted, text);
  EXPECT_STREQ(text, "FTP Transfer aborted by user.");
  // The buffer still holds the previous message here, so an unknown code must clear it and not
  // leave it alone.
  GetFtpErrorString(4242, text);
  EXPECT_STREQ(text, "");
}

// The program folder: a folder of the test's own, holding the two network libraries and the
// helpers' texts. The listing files go to the temporary folder, also the test's own.
class FtpDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string built = QV_TEST_PROGRAM_DIR;
    for (const char* so : {"wsock32.so", "ftp4w32.so"}) std::filesystem::copy_file(built + "/" + so, program / so);
    std::filesystem::create_directories(program / "res");
    std::filesystem::copy(built + "/res/qv_shell", program / "res/qv_shell", std::filesystem::copy_options::recursive);
    root.Write("logs/a.log", "a\n");
    root.Write("logs/b.log", "b\n");
    root.Write("top.txt", "t\n");
    if (!server.started()) GTEST_SKIP() << "the FTP server could not be started";
    // The program folder is set before loading, because the libraries are looked for there.
    qvp::SetProgramDir(program.path());
    ASSERT_EQ(LoadNetLibraries(), 1);
    // CVX_GetFTPDirectory takes a host but no port, so the test server's port is made the default.
    // This has to follow the load, as FtpProc finds its function in the loaded library.
    reinterpret_cast<FtpIntProc>(FtpProc(FtpFn::FtpSetDefaultPort))(server.port());
  }
  void TearDown() override {
    FreeNetLibraries();
    qvp::SetProgramDir("");
  }
  // Declaration order matters: root and temp must exist before the server and the TMPDIR setting
  // take their paths, and they are destroyed after both.
  qvtest::TempDir program, root, temp;
  nettest::ScopedEnv tmpdir{"TMPDIR", temp.path()};
  nettest::FtpServer server{root.path(), "tester", "secret"};
};

TEST_F(FtpDirectoryTest, ListsTheFolderOrTheCurrentOne) {
  char folder[300] = "/logs", shortPath[MAX_PATH], longPath[MAX_PATH];
  ASSERT_EQ(CVX_GetFTPDirectory("127.0.0.1", "tester", "secret", folder, sizeof folder, shortPath, longPath), 0);
  // Files of this call alone, private to the user: two programs listing at once never share one.
  for (const std::string path : {shortPath, longPath}) {
    EXPECT_EQ(path.rfind(temp.path() + "/", 0), 0u) << path;
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  EXPECT_NE(std::string(shortPath), std::string(longPath));
  EXPECT_FALSE(std::filesystem::exists(program / "shortdir.ftp"));
  EXPECT_FALSE(std::filesystem::exists(program / "longdir.ftp"));
  // Kept because the next calls overwrite shortPath; their listing must use another file name.
  const std::string first = shortPath;
  const std::string names = qvtest::ReadAll(shortPath);
  EXPECT_TRUE(names == "a.log\r\nb.log\r\n" || names == "b.log\r\na.log\r\n") << names;
  EXPECT_NE(qvtest::ReadAll(longPath).find("a.log\r\n"), std::string::npos);

  // An empty or refused folder is replaced by the server's current one.
  for (const char* asked : {"", "/nope"}) {
    std::strcpy(folder, asked);
    ASSERT_EQ(CVX_GetFTPDirectory("127.0.0.1", "tester", "secret", folder, sizeof folder, shortPath, nullptr), 0);
    EXPECT_STREQ(folder, "/") << asked;
    EXPECT_NE(std::string(shortPath), first);
    EXPECT_NE(qvtest::ReadAll(shortPath).find("top.txt"), std::string::npos) << asked;
  }
}

TEST_F(FtpDirectoryTest, FailedLogOnKeepsItsText) {
  char folder[300] = "", text[256];
  // Both output paths may be null. The reason for the -1 is fetched afterwards from the stored
  // error text.
  EXPECT_EQ(CVX_GetFTPDirectory("127.0.0.1", "tester", "wrong-secret", folder, sizeof folder, nullptr, nullptr), -1);
  GetLastFtpErrorText(text);
  EXPECT_STREQ(text, "Server rejected the username/password");
  // The session is free again for the next log-on.
  EXPECT_EQ(CVX_GetFTPDirectory("127.0.0.1", "tester", "secret", folder, sizeof folder, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace netclient_test
