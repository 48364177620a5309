// What the tests' own servers on 127.0.0.1 are made of: a free port, a socket bound to one,
// and a serving thread that ends with its server.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

inline sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A socket of `type` bound to 127.0.0.1 on a port the system picked, and listening when it is a
// stream socket; closed with the object.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int type = SOCK_STREAM) {
    fd_ = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        (type == SOCK_STREAM && listen(fd_, 8) != 0) || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackSocket() { close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
};

// A port nothing listens on at the moment of the call.
inline int FreePort(int type = SOCK_STREAM) { return LoopbackSocket(type).port(); }

// True when something accepts connections on the port.
inline bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Sends `request` whole to 127.0.0.1:`port` and returns everything answered before the peer
// closed (or until `limitMs` passed).
inline std::string Exchange(int port, const std::string& request, int limitMs = 10000) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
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

// A server's thread: runs what Start() gets until the object ends. The serving code polls
// stop_fd() beside its sockets; it turns readable when the end begins, and the thread is joined
// before the object is gone, so declare it after everything the thread uses.
class ServerThread {
 public:
  ServerThread() {
    if (pipe2(stop_, O_CLOEXEC) != 0) std::abort();
  }
  ~ServerThread() {
    char c = 's';
    (void)!write(stop_[1], &c, 1);
    if (thread_.joinable()) thread_.join();
    close(stop_[0]);
    close(stop_[1]);
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  void Start(std::function<void()> serve) { thread_ = std::thread(std::move(serve)); }
  int stop_fd() const { return stop_[0]; }

 private:
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// Accepts connections on `socket` until `thread` is told to end, answering each on a thread
// of its own with `answer` (which closes the descriptor); joins them all before it returns.
inline void AnswerEachConnection(const LoopbackSocket& socket, const ServerThread& thread,
                                 const std::function<void(int)>& answer) {
  std::vector<std::thread> clients;
  for (;;) {
    pollfd p[2] = {{socket.fd(), POLLIN, 0}, {thread.stop_fd(), POLLIN, 0}};
    if (poll(p, 2, -1) < 0 || p[1].revents) break;
    int c = accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) clients.emplace_back(answer, c);
  }
  for (std::thread& t : clients) t.join();
}

}  // namespace qvtest
