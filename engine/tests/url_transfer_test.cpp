// Log downloads over real sockets: the program folder's WinSock stand-in and an HTTP server
// of the test on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine_test_support.h"
#include "hitcore/filter.h"
#include "hitcore/session.h"
#include "hitcore/transfer.h"
#include "http_test_server.h"
#include "net_calls.h"
#include "qvshell/password.h"
#include "qvwin/testapi.h"
#include "qvwin/winsock.h"
#include "report_logset.h"
#include "transfer_state.h"
#include "web_servers.h"

namespace url_transfer_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTexts = R"(qvr 1
library XFERTEXTS
language 1033 ENGLISH
strings
  5553 "Server can not open file."
  5563 "FTP Timeout occured."
  5600 "Accessing: "
  5603 "Retrieving: "
  5607 "HTTP Login: %s into %s"
  8050 "Download stopped at the MaxDownloadMB limit (%s MB): %s"
end
)";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Common-log lines a minute apart from 1 March 2024 09:00.
std::string LogLines(int from, int count) {
  std::string s;
  for (int i = from; i < from + count; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "10.0.%d.%d - - [01/Mar/2024:%02d:%02d:00 +0000] \"GET /p%d.html HTTP/1.0\" 200 %d\n",
                  i / 250, i % 250, 9 + i / 60, i % 60, i, 100 + i);
    s += line;
  }
  return s;
}

// The status window's messages: 1044 texts and 1055 byte counts.
std::vector<std::pair<UINT, std::string>> g_status;

LRESULT CALLBACK StatusProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == 1044 || message == 1055) && lParam) g_status.emplace_back(message, reinterpret_cast<const char*>(lParam));
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND StatusWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &StatusProc;
  wc.lpszClassName = "TransferStatusTest";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "TransferStatusTest", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// Ordinary posts that keep the thread's queue at its cap while g_fill is set: each one handled
// posts two more, so a post of anyone else finds the queue full.
constexpr UINT kFillMessage = WM_USER + 77;
bool g_fill = false;

LRESULT CALLBACK FillerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kFillMessage && g_fill)
    for (int i = 0; i < 2; ++i) PostMessageA(window, kFillMessage, 0, 0);
  return DefWindowProcA(window, message, wParam, lParam);
}

class QueueFiller {
 public:
  QueueFiller() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &FillerProc;
    wc.lpszClassName = "TransferQueueFiller";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "TransferQueueFiller", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    g_fill = true;
    while (PostMessageA(window_, kFillMessage, 0, 0)) {
    }
  }
  ~QueueFiller() {
    g_fill = false;
    DestroyWindow(window_);
  }

 private:
  HWND window_ = nullptr;
};

class UrlTransferTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/wsock32.so", dir_ / "wsock32.so");
    winsock_ = LoadLibraryA("WSOCK32.DLL");
    ASSERT_NE(winsock_, nullptr);
    auto get = [&](const char* name) { return GetProcAddress(winsock_, name); };
    calls_.socket = reinterpret_cast<decltype(calls_.socket)>(get("socket"));
    calls_.connect = reinterpret_cast<decltype(calls_.connect)>(get("connect"));
    calls_.send = reinterpret_cast<decltype(calls_.send)>(get("send"));
    calls_.recv = reinterpret_cast<decltype(calls_.recv)>(get("recv"));
    calls_.closesocket = reinterpret_cast<decltype(calls_.closesocket)>(get("closesocket"));
    calls_.WSAAsyncSelect = reinterpret_cast<decltype(calls_.WSAAsyncSelect)>(get("WSAAsyncSelect"));
    calls_.WSAGetLastError = reinterpret_cast<decltype(calls_.WSAGetLastError)>(get("WSAGetLastError"));
    WSADATA data;
    ASSERT_EQ(reinterpret_cast<WsaStartupProc>(get("WSAStartup"))(MAKEWORD(1, 1), &data), 0);
    hitcore::net::SetCallsForTests(&calls_);
    dir_.Write("res/xfertexts/ENGLISH.qvr", kTexts);
    texts_ = LoadLibraryA("xfertexts");
    ASSERT_EQ(Register(texts_), 0);
  }
  void TearDown() override {
    hitcore::ReleaseDownloadedLog();
    hitcore::net::SetCallsForTests(nullptr);
    reinterpret_cast<WsaCleanupProc>(GetProcAddress(winsock_, "WSACleanup"))();
    EngineTest::TearDown();
    if (texts_) FreeLibrary(texts_);
    FreeLibrary(winsock_);
  }

  // A profile whose log is `url`, in the given download mode, with the log server's login.
  void MakeProfile(const std::string& url, const char* mode = "Detect", const char* user = "", const char* password = "") {
    dir_.Write("qvm_site/qvm_site.ini", std::string("[Defaults]\r\nFTPDownload=") + mode + "\r\nTransferTimeout=30\r\n");
    CVX_NotifyIniFileChanged(0);
    CorvexEntry p{};
    std::strcpy(p.Name, "0000000A");
    std::strcpy(p.Extension, "wlp");
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", url.c_str());
    std::snprintf(p.LogFileUsername, sizeof p.LogFileUsername, "%s", user);
    std::snprintf(p.LogFilePassword, sizeof p.LogFilePassword, "%s", password);
    ASSERT_EQ(CVX_UpdateCorvexEntry(&p), 0);
  }

  // One download from open to close, pumping the thread's messages; CVX_CloseURL's result.
  WORD Download(CorvexEntry* profile, WORD* opened = nullptr) {
    HGLOBAL handle = nullptr;
    WORD r = CVX_OpenURL(nullptr, "0000000A.wlp", &handle);
    if (opened) *opened = r;
    if (r != 0) return r;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (CVX_PeekURL() == 0 && std::chrono::steady_clock::now() < until) {
      qvtest::PumpUntilIdle();
      CVX_GetURLDonePercent(handle);
      std::this_thread::sleep_for(2ms);
    }
    return CVX_CloseURL(nullptr, handle, profile);
  }

  // Pumps until the transfer has ended; false when it still runs after `limit`. A bounded
  // pump, so that a stream of socket events cannot keep the test from looking at the clock.
  bool PumpUntilEnded(HGLOBAL handle, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (CVX_PeekURL() == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      if (qvtest::PumpUntilIdle(500) == 0) std::this_thread::sleep_for(1ms);
      CVX_GetURLDonePercent(handle);
    }
    return true;
  }

  std::string ErrorText() {
    char text[128] = "";
    CVX_GetURLErrMsg(text);
    return text;
  }
  std::string Copy(const char* name = "access.log") { return Slurp(setFolder_ + "0000000A.ftp/" + name); }
  std::string Url() { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/logs/access.log"; }

  httptest::LogServer server_;
  HMODULE winsock_ = nullptr;
  HINSTANCE texts_ = nullptr;
  hitcore::net::Calls calls_{};
};

TEST_F(UrlTransferTest, DetectModeFetchesOnceThenOnlyTheNewBytes) {
  const std::string first = LogLines(0, 60);
  server_.Put("/logs/access.log", first);
  MakeProfile(Url());
  CorvexEntry profile{};
  ASSERT_EQ(Download(&profile), 0) << ErrorText();
  EXPECT_EQ(Copy(), first);
  EXPECT_EQ(DownloadedReportLog(), setFolder_ + "0000000A.ftp/*.*");
  EXPECT_EQ(profile.LogAvailable, 1);
  EXPECT_EQ(profile.FirstRecordTime, 1709283600u);  // 01/Mar/2024 09:00:00
  EXPECT_EQ(profile.LastRecordTime, 1709283600u + 59 * 60);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].find("Range:"), std::string::npos);

  const std::string grown = first + LogLines(60, 30);
  server_.Put("/logs/access.log", grown);
  ASSERT_EQ(Download(&profile), 0) << ErrorText();
  EXPECT_EQ(Copy(), grown);
  ASSERT_EQ(server_.Requests().size(), 2u);
  EXPECT_NE(server_.Requests()[1].find("Range: bytes=" + std::to_string(first.size() - 1024) + "-\r\n"),
            std::string::npos);
  EXPECT_EQ(profile.LastRecordTime, 1709283600u + 89 * 60);
}

TEST_F(UrlTransferTest, CutDownloadIsNeverTheLogAndResumesNextTime) {
  const std::string log = LogLines(0, 200);
  server_.Put("/logs/access.log", log);
  MakeProfile(Url());
  server_.CutNextAnswerAfter(log.size() / 2);
  CorvexEntry profile{};
  EXPECT_EQ(Download(&profile), CVX_FAILED);
  EXPECT_NE(ErrorText().find("closed after"), std::string::npos) << ErrorText();
  EXPECT_TRUE(DownloadedReportLog().empty());
  EXPECT_FALSE(fs::exists(setFolder_ + "0000000A.ftp/access.log"));  // the partial copy is not the log
  const std::string state = setFolder_ + "0000000A.dir";
  ASSERT_EQ(hitcore::ReadDownloadList(state, setFolder_ + "0000000A.ftp/").items.size(), 1u);
  EXPECT_EQ(hitcore::ReadDownloadList(state, setFolder_ + "0000000A.ftp/").items[0].listing, "");  // not fetched

  ASSERT_EQ(Download(&profile), 0) << ErrorText();
  EXPECT_EQ(Copy(), log);
  EXPECT_EQ(hitcore::ReadDownloadList(state, setFolder_ + "0000000A.ftp/").items[0].listing, "HTTP");
  ASSERT_EQ(server_.Requests().size(), 2u);
  EXPECT_NE(server_.Requests()[1].find("Range: bytes=" + std::to_string(log.size() / 2 - 1024) + "-\r\n"),
            std::string::npos);
}

TEST_F(UrlTransferTest, FailuresEndWithAReason) {
  server_.Put("/logs/other.log", "x");
  MakeProfile(Url(), "Always");
  CorvexEntry profile{};
  EXPECT_EQ(Download(&profile), CVX_FAILED);  // 404
  EXPECT_NE(ErrorText().find("404"), std::string::npos) << ErrorText();
  EXPECT_FALSE(fs::exists(setFolder_ + "0000000A.ftp/access.log"));

  MakeProfile("http://127.0.0.1:" + std::to_string(httptest::FreePort()) + "/logs/access.log");
  WORD opened = 0;
  EXPECT_EQ(Download(&profile, &opened), CVX_FAILED);
  EXPECT_EQ(opened, CVX_FAILED);
  EXPECT_NE(ErrorText().find("refused"), std::string::npos) << ErrorText();
}

TEST_F(UrlTransferTest, ServerLoginAndProxyWithItsLogin) {
  const std::string log = LogLines(0, 20);
  server_.Put("/logs/access.log", log);
  server_.RequireLogin("d2ViOnMzY3JldA==");  // web:s3cret
  MakeProfile(Url(), "Always", "web", "wrong");
  EXPECT_EQ(Download(nullptr), CVX_FAILED);
  EXPECT_NE(ErrorText().find("401"), std::string::npos) << ErrorText();
  MakeProfile(Url(), "Always", "web", "s3cret");
  ASSERT_EQ(Download(nullptr), 0) << ErrorText();
  EXPECT_EQ(Copy(), log);

  // Through a proxy (the test's server again), whose login is stored scrambled.
  dir_.Write("quorvane.ini", "[Defaults]\r\nProxyEnable=TRUE\r\nHttpProxy=127.0.0.1:" +
                                 std::to_string(server_.port()) + "\r\nHttpProxyAuth=" +
                                 qvui::EncryptPassword("px:pw", qvui::kSettingsPasswordKey) + "\r\n");
  MakeProfile("http://logs.invalid:8123/logs/access.log", "Always", "web", "s3cret");
  ASSERT_EQ(Download(nullptr), 0) << ErrorText();
  EXPECT_EQ(Copy(), log);
  const std::string request = server_.Requests().back();
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET http://logs.invalid:8123/logs/access.log HTTP/1.0");
  EXPECT_NE(request.find("Proxy-Authorization: Basic cHg6cHc=\r\n"), std::string::npos);  // px:pw
}

TEST_F(UrlTransferTest, SilentServerTimesOutOnTheProgramClock) {
  server_.Put("/logs/access.log", LogLines(0, 10));
  server_.StaySilent(true);
  MakeProfile(Url());
  env_.SetFakeClock(1'700'000'000'000ull);
  HGLOBAL handle = nullptr;
  HWND status = StatusWindow();
  g_status.clear();
  ASSERT_EQ(CVX_OpenURL(status, "0000000A.wlp", &handle), 0);
  for (int second = 0; second < 30; ++second) {
    qvtest::AdvanceClock(1000);
    ASSERT_EQ(CVX_PeekURL(), 0) << "ended after " << second + 1 << " s";
    EXPECT_EQ(CVX_GetURLDonePercent(handle), 0);  // the size is not known yet
  }
  int counts = 0;
  for (const auto& [message, text] : g_status) counts += message == 1055;
  EXPECT_EQ(counts, 1);  // the byte count is told once, then only when it moves
  EXPECT_EQ(g_status.front(), std::make_pair(UINT{1044}, "Accessing: " + Url()));
  qvtest::AdvanceClock(1000);
  EXPECT_EQ(CVX_PeekURL(), CVX_FAILED);
  EXPECT_EQ(CVX_CloseURL(nullptr, handle, nullptr), CVX_FAILED);
  EXPECT_EQ(ErrorText(), "FTP Timeout occured.");
  server_.StaySilent(false);
  DestroyWindow(status);
}

TEST_F(UrlTransferTest, AlwaysModeCopiesGoAfterTheReport) {
  server_.Put("/logs/access.log", LogLines(0, 5));
  MakeProfile(Url(), "Always");
  ASSERT_EQ(Download(nullptr), 0) << ErrorText();
  EXPECT_TRUE(fs::exists(setFolder_ + "0000000A.ftp/access.log"));
  hitcore::ReleaseDownloadedLog();
  EXPECT_FALSE(fs::exists(setFolder_ + "0000000A.ftp/access.log"));
  EXPECT_FALSE(fs::exists(setFolder_ + "0000000A.dir"));
}

TEST_F(UrlTransferTest, DownloadsGoWithTheirProfileAndOutsideDetectModeWithTheRegistration) {
  server_.Put("/logs/access.log", LogLines(0, 5));
  MakeProfile(Url());
  ASSERT_EQ(Download(nullptr), 0) << ErrorText();
  CVX_DeRegister(0);  // Detect mode keeps them between runs
  ASSERT_EQ(Register(texts_), 0);
  EXPECT_TRUE(fs::exists(setFolder_ + "0000000A.ftp/access.log"));
  CVX_DeleteSet(nullptr, "0000000A.wlp", 0, 0);
  EXPECT_FALSE(fs::exists(setFolder_ + "0000000A.ftp"));
  EXPECT_FALSE(fs::exists(setFolder_ + "0000000A.dir"));

  MakeProfile(Url(), "Once");
  ASSERT_EQ(Download(nullptr), 0) << ErrorText();
  EXPECT_TRUE(fs::exists(setFolder_ + "0000000A.dir"));
  CVX_DeRegister(0);
  EXPECT_FALSE(fs::exists(setFolder_ + "0000000A.ftp"));
  EXPECT_FALSE(fs::exists(setFolder_ + "0000000A.dir"));
  ASSERT_EQ(Register(texts_), 0);
}

// A large log from lighttpd arrives whole and the transfer ends, also while other posts keep
// the queue at its cap: the socket events that end a download are never lost.
TEST_F(UrlTransferTest, LargeDownloadFromLighttpdEndsWhileTheQueueIsFull) {
  qvtest::TempDir www;
  std::string log = LogLines(0, 2000);
  while (log.size() < (200u << 20)) log += log;
  log.resize(200u << 20);
  www.Write("logs/access.log", log);
  nettest::Lighttpd server(www.path());
  ASSERT_TRUE(server.started()) << "lighttpd did not start";
  MakeProfile("http://127.0.0.1:" + std::to_string(server.port()) + "/logs/access.log", "Always");
  HGLOBAL handle = nullptr;
  QueueFiller filler;
  ASSERT_EQ(CVX_OpenURL(nullptr, "0000000A.wlp", &handle), 0) << ErrorText();
  // About 12 s alone under the sanitizers; beside a full test run on a loaded host a 200 MB
  // download took longer than a minute, so the bound only catches a download that never ends.
  const bool ended = PumpUntilEnded(handle, 240s);
  EXPECT_TRUE(ended) << "the download did not end";
  EXPECT_EQ(CVX_CloseURL(nullptr, handle, nullptr), 0) << ErrorText();
  EXPECT_EQ(ErrorText(), "");
  EXPECT_EQ(fs::file_size(setFolder_ + "0000000A.ftp/access.log"), log.size());
  EXPECT_TRUE(Copy() == log);
}

// A body that never ends stops at MaxDownloadMB with a text that names the address and the
// setting; nothing of it is kept.
TEST_F(UrlTransferTest, EndlessBodyStopsAtTheSizeLimit) {
  nettest::EndlessServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/logs/endless.log";
  MakeProfile(url);
  dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nFTPDownload=Detect\r\nMaxDownloadMB=2\r\n");
  CVX_NotifyIniFileChanged(0);
  HGLOBAL handle = nullptr;
  ASSERT_EQ(CVX_OpenURL(nullptr, "0000000A.wlp", &handle), 0) << ErrorText();
  EXPECT_TRUE(PumpUntilEnded(handle, 20s)) << "the download did not stop";
  EXPECT_EQ(CVX_CloseURL(nullptr, handle, nullptr), CVX_FAILED);
  EXPECT_EQ(ErrorText(), "Download stopped at the MaxDownloadMB limit (2 MB): " + url);
  EXPECT_LT(server.sent(), 64u << 20);
  EXPECT_FALSE(fs::exists(setFolder_ + "0000000A.ftp/endless.log"));
  EXPECT_TRUE(fs::is_empty(setFolder_ + "0000000A.ftp"));  // no part kept to resume
}

// The caller's stop (its cancel word) ends a download in progress at once, and the server sees
// the connection go.
TEST_F(UrlTransferTest, StopRequestEndsAnEndlessDownload) {
  nettest::EndlessServer server;
  MakeProfile("http://127.0.0.1:" + std::to_string(server.port()) + "/logs/endless.log");
  int cancel = 0;
  CVX_SetCancelBOOL(&cancel);
  HGLOBAL handle = nullptr;
  ASSERT_EQ(CVX_OpenURL(nullptr, "0000000A.wlp", &handle), 0) << ErrorText();
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (hitcore::Transfer().done < (1u << 20) && std::chrono::steady_clock::now() < until) qvtest::PumpUntilIdle(50);
  ASSERT_GE(hitcore::Transfer().done, 1u << 20) << "nothing arrived";
  cancel = 2;
  EXPECT_TRUE(PumpUntilEnded(handle, 10s)) << "the stop was not seen";
  (void)CVX_CloseURL(nullptr, handle, nullptr);
  CVX_SetCancelBOOL(nullptr);
  const auto gone = std::chrono::steady_clock::now() + 10s;
  while (server.ended() < 1 && std::chrono::steady_clock::now() < gone) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(server.ended(), 1);
}

// An answer whose every announced byte has come is whole, also when the server holds the
// connection open: the download ends then, not at the transfer time-out.
TEST_F(UrlTransferTest, AnswerEndsWithItsLastByteWhileTheConnectionStaysOpen) {
  const std::string log = LogLines(0, 3000);
  nettest::HoldingServer server(log);
  MakeProfile("http://127.0.0.1:" + std::to_string(server.port()) + "/logs/access.log", "Always");
  HGLOBAL handle = nullptr;
  ASSERT_EQ(CVX_OpenURL(nullptr, "0000000A.wlp", &handle), 0) << ErrorText();
  EXPECT_TRUE(PumpUntilEnded(handle, 10s)) << "the download waited for the connection's end";
  EXPECT_EQ(CVX_CloseURL(nullptr, handle, nullptr), 0) << ErrorText();
  EXPECT_EQ(Copy(), log);
}

}  // namespace
}  // namespace url_transfer_test
