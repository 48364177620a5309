// The running service of the remote end-to-end tests.
#include "remote_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "remote_accounts.h"

namespace remotetest {

using namespace std::chrono_literals;

namespace {

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t size = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

RemoteService::RemoteService() : port_(FreePort()) {
  progtest::ScheduledSample sample(copy_);
  std::ofstream(copy_.dir() / "quorvane.ini", std::ios::binary)
      << "[Defaults]\r\nWebEnable=TRUE\r\nWebAddress=127.0.0.1:" << port_
      << "\r\nWebAdmin=uadmin\r\nWebAllowReport=1\r\nWebLogging=1\r\nWebReadTimeout=" << kReadTimeout << "\r\n";
  std::string folder = copy_.dir().path() + "/", error;
  EXPECT_TRUE(host::StoreRemoteAccount(folder, "admin", kAdminPassword, "", &error)) << error;
  EXPECT_TRUE(host::StoreRemoteAccount(folder, "bob", kUserPassword, "staff", &error)) << error;
  process_ = std::make_unique<progtest::ProgramProcess>(copy_, std::vector<std::string>{"/service"});
  auto until = std::chrono::steady_clock::now() + 60s;
  while (Exchange(port_, "GET / HTTP/1.0\r\nHost: x\r\n\r\n", 2000).empty()) {
    if (!process_->Running() || std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the remote server did not start:\n" << process_->Errors();
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
}

RemoteService::~RemoteService() {
  process_->Signal(SIGTERM);
  process_->Wait(30s);
}

std::string Exchange(int port, const std::string& request, int limitMs) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    size_t sent = 0;
    while (sent < request.size()) {
      ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char chunk[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      answer.append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  return answer;
}

std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
}

std::string Post(int port, const std::string& target, const std::string& body) {
  return Exchange(port, "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
}

uint32_t LogOn(int port, const std::string& user, const std::string& password) {
  std::string answer = Post(port, "/logon.htm", "Username=" + user + "&Password=" + password);
  size_t at = answer.find("reports.htm?User=");
  if (StatusOf(answer) != 301 || at == std::string::npos) return 0;
  return static_cast<uint32_t>(std::strtoul(answer.c_str() + at + 17, nullptr, 10));
}

int StatusOf(const std::string& answer) {
  if (answer.rfind("HTTP/1.0 ", 0) != 0) return 0;
  return std::atoi(answer.c_str() + 9);
}

}  // namespace remotetest
