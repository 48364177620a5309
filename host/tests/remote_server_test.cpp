// The remote server applied again while it runs, as the options window's close and
// "%saveOptRemote%" do: settings change in place, a new address rebinds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "loopback_server.h"
#include "qvwin/ini.h"
#include "remote_server.h"
#include "remote_sessions.h"

namespace remote_server_test {
namespace {

using qvtest::FreePort;

// Whether an HTTP answer comes to a plain GET on `port`.
bool Answers(int port) {
  return qvtest::Exchange(port, "GET /none.htm HTTP/1.0\r\nHost: h\r\n\r\n", 5000).rfind("HTTP/1.0 ", 0) == 0;
}

class RemoteServerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    host::StopRemoteServer();
    host::ClearSessions();
  }
  void Write(const char* key, const std::string& value) {
    ASSERT_TRUE(WritePrivateProfileStringA("Defaults", key, value.c_str(), host::GetSettingsFilePath()));
  }
  hosttest::ProgramFolder folder_;
};

TEST_F(RemoteServerTest, ApplyingAgainKeepsOrRebindsAsTheAddressSays) {
  const int first = FreePort();
  Write("WebEnable", "TRUE");
  Write("WebAddress", "127.0.0.1:" + std::to_string(first));
  Write("WebNoDays", "7");
  host::StartRemoteServer();
  ASSERT_TRUE(host::RemoteServerRunning());
  EXPECT_EQ(host::RemoteServerPort(), first);
  EXPECT_TRUE(Answers(first));
  const uint32_t session = host::OpenSession("ann", false).Id;

  // Same address: the server keeps running with its sessions; the new values apply.
  Write("WebNoDays", "3");
  host::StartRemoteServer();
  EXPECT_EQ(host::RemoteServerPort(), first);
  EXPECT_TRUE(host::FindSession(session));
  EXPECT_EQ(host::ServerSettings().WebNoDays, 3);
  EXPECT_TRUE(Answers(first));

  // A new port: the old socket closes, the new one answers, and the sessions end with the
  // listening thread they belonged to.
  const int second = FreePort();
  ASSERT_NE(second, first);
  Write("WebAddress", "127.0.0.1:" + std::to_string(second));
  host::StartRemoteServer();
  ASSERT_TRUE(host::RemoteServerRunning());
  EXPECT_EQ(host::RemoteServerPort(), second);
  EXPECT_TRUE(Answers(second));
  EXPECT_FALSE(Answers(first));
  EXPECT_FALSE(host::FindSession(session));

  Write("WebEnable", "FALSE");
  host::StartRemoteServer();
  EXPECT_FALSE(host::RemoteServerRunning());
  EXPECT_FALSE(Answers(second));
}

// The threads of this process.
std::set<std::string> Threads() {
  std::set<std::string> out;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) out.insert(t.path().filename().string());
  return out;
}

// How often the thread went to sleep or was put aside so far.
long Switches(const std::string& tid) {
  std::ifstream in("/proc/self/task/" + tid + "/status");
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    // A wake-up is a sleep ended: voluntary switches. Being preempted while running (under
    // load, by other tests) is none.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

// With nobody connecting, the listening thread sleeps until its clean-up is due, and stopping
// the server still ends it at once.
TEST_F(RemoteServerTest, AQuietServerSleepsAndStopsAtOnce) {
  Write("WebEnable", "TRUE");
  Write("WebAddress", "127.0.0.1:" + std::to_string(FreePort()));
  const std::set<std::string> before = Threads();
  host::StartRemoteServer();
  ASSERT_TRUE(host::RemoteServerRunning());
  std::vector<std::string> started;
  for (const std::string& t : Threads()) {
    if (!before.count(t)) started.push_back(t);
  }
  ASSERT_FALSE(started.empty());
  auto count = [&] {
    long n = 0;
    for (const std::string& t : started) n += Switches(t);
    return n;
  };
  // Start-up may still be ending on a busy machine: count from the moment the threads are quiet.
  long first = count();
  for (int i = 0; i < 25; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long now = count();
    if (now == first) break;
    first = now;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_LE(count() - first, 1) << "the listening thread woke without a connection";

  const auto stopAt = std::chrono::steady_clock::now();
  host::StopRemoteServer();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(5));
  EXPECT_FALSE(host::RemoteServerRunning());
}

}  // namespace
}  // namespace remote_server_test
