// The remote server applied again while it runs, as the options window's close and
// "%saveOptRemote%" do: settings change in place, a new address rebinds.
#include <gtest/gtest.h>

#include <string>

#include "host_test_support.h"
#include "loopback_server.h"
#include "qvwin/ini.h"
#include "remote_server.h"
#include "remote_sessions.h"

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

}  // namespace
