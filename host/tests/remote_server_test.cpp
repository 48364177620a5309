// The remote server applied again while it runs, as the options window's close and
// "%saveOptRemote%" do: settings change in place, a new address rebinds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host_test_support.h"
#include "qvwin/ini.h"
#include "remote_server.h"
#include "remote_sessions.h"

namespace {

// A port nobody listens on at the moment.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

// Whether an HTTP answer comes to a plain GET on `port`.
bool Answers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request = "GET /none.htm HTTP/1.0\r\nHost: h\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char chunk[512];
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 5000) > 0) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        answer.append(chunk, static_cast<size_t>(n));
      }
    }
  }
  close(fd);
  return answer.rfind("HTTP/1.0 ", 0) == 0;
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
