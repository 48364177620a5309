// HTTP servers on 127.0.0.1 for the download tests, started by the test on a free port and
// stopped with it: lighttpd serving a folder, a server whose answer never ends, and one that
// holds its connections open after the answer.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net_servers.h"

namespace nettest {

// Reads a request up to the blank line that ends its header (or the client's end).
inline std::string ReadRequestHead(int c) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(c, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  return request;
}

// lighttpd, run as the current user with its configuration in a temporary folder, serving
// the files of `root`.
class Lighttpd {
 public:
  explicit Lighttpd(const std::string& root) {
    constexpr char kProgram[] = "/usr/sbin/lighttpd";
    if (access(kProgram, X_OK) != 0) return;
    const std::string config = dir_ / "lighttpd.conf";
    started_ = StartOnFreePort(
        child_, port_,
        [&](int port) {
          std::ofstream(config) << "server.document-root = \"" << root << "\"\n"
                                << "server.bind = \"127.0.0.1\"\n"
                                << "server.port = " << port << "\n"
                                << "server.errorlog = \"" << (dir_ / "error.log") << "\"\n"
                                << "server.modules = ()\n";
          return child_.Start({kProgram, "-D", "-f", config});
        },
        // An answer in HTTP, not a bare accept (see GreetsAsFtp).
        [](int port) { return qvtest::Exchange(port, "HEAD / HTTP/1.0\r\n\r\n", 2000).rfind("HTTP/", 0) == 0; });
  }
  bool started() const { return started_; }
  int port() const { return port_; }

 private:
  qvtest::TempDir dir_;
  Child child_;
  int port_ = 0;
  bool started_ = false;
};

// Answers every request with "200 OK" and log lines that never end, until the client goes.
// Tells how many connections ended and how many body bytes it sent.
class EndlessServer {
 public:
  EndlessServer() {
    thread_.Start([this] { Serve(); });
  }
  int port() const { return socket_.port(); }
  int ended() const { return ended_.load(); }
  uint64_t sent() const { return sent_.load(); }

 private:
  void Serve() {
    qvtest::AnswerEachConnection(socket_, thread_, [this](int c) { Answer(c); });
  }

  void Answer(int c) {
    ReadRequestHead(c);
    std::string chunk;
    for (int i = 0; chunk.size() < 64 * 1024; ++i)
      chunk += "10.0.0." + std::to_string(i % 250) + " - - [01/Mar/2024:09:00:00 +0000] \"GET /x HTTP/1.0\" 200 1\n";
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    bool ok = send(c, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    while (ok) {
      pollfd p[2] = {{c, POLLOUT, 0}, {thread_.stop_fd(), POLLIN, 0}};
      if (poll(p, 2, -1) < 0 || p[1].revents || (p[0].revents & (POLLERR | POLLHUP))) break;
      ssize_t n = send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN) break;
      if (n > 0) sent_ += static_cast<uint64_t>(n);
    }
    close(c);
    ++ended_;
  }

  qvtest::LoopbackSocket socket_;
  std::atomic<int> ended_{0};
  std::atomic<uint64_t> sent_{0};
  qvtest::ServerThread thread_;  // last: joined before the rest goes
};

// Answers every request with `body` and its Content-Length, then holds the connection open
// until the client closes it, as a relay that keeps connections may.
class HoldingServer {
 public:
  explicit HoldingServer(std::string body) : body_(std::move(body)) {
    thread_.Start([this] { qvtest::AnswerEachConnection(socket_, thread_, [this](int c) { Answer(c); }); });
  }
  int port() const { return socket_.port(); }

 private:
  void Answer(int c) {
    ReadRequestHead(c);
    char buffer[4096];
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" + body_;
    for (size_t at = 0; at < answer.size();) {
      ssize_t n = send(c, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    // Open until the client goes (a read of 0) or the server ends.
    pollfd p[2] = {{c, POLLIN, 0}, {thread_.stop_fd(), POLLIN, 0}};
    while (poll(p, 2, -1) > 0 && !p[1].revents && recv(c, buffer, sizeof buffer, 0) > 0) {
    }
    close(c);
  }

  std::string body_;
  qvtest::LoopbackSocket socket_;
  qvtest::ServerThread thread_;  // last: joined before the rest goes
};

}  // namespace nettest
