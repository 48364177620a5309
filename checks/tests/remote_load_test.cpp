// The running service's remote web server under many connections at once: slow and idle
// clients hold a socket each and never a thread, and normal requests among them are answered.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "remote_support.h"

// A namespace of its own: the test files of a program are compiled together, and some of
// these helpers have namesakes in the others.
namespace remote_load_test {
namespace {

using namespace remotetest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A socket connected to the server, -1 when the connection failed.
int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = qvtest::Loopback(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// The number of threads of process `pid`.
int ThreadsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// What became of one connection: what the server sent, and when it closed it (seconds after
// `start`; negative while it had not).
struct Outcome {
  std::string answer;
  double closedAfter = -1;
};

// Reads every socket until the server closes it or `limit` passes; closes them all.
std::vector<Outcome> ReadUntilClosed(const std::vector<int>& fds, Clock::time_point start, std::chrono::seconds limit) {
  std::vector<Outcome> out(fds.size());
  std::vector<bool> open(fds.size(), true);
  size_t left = fds.size();
  const auto until = Clock::now() + limit;
  while (left > 0 && Clock::now() < until) {
    std::vector<pollfd> polls;
    std::vector<size_t> which;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (open[i]) {
        polls.push_back({fds[i], POLLIN, 0});
        which.push_back(i);
      }
    }
    if (poll(polls.data(), polls.size(), 200) <= 0) continue;
    for (size_t k = 0; k < polls.size(); ++k) {
      if (polls[k].revents == 0) continue;
      const size_t i = which[k];
      char chunk[4096];
      ssize_t n = recv(fds[i], chunk, sizeof chunk, 0);
      if (n > 0) {
        out[i].answer.append(chunk, static_cast<size_t>(n));
        continue;
      }
      out[i].closedAfter = std::chrono::duration<double>(Clock::now() - start).count();
      open[i] = false;
      --left;
    }
  }
  for (int fd : fds) close(fd);
  return out;
}

class RemoteLoad : public ServiceSuite {
 protected:
  int Threads() const { return ThreadsOf(service_->process().Pid()); }
  size_t Descriptors() const {
    const std::filesystem::path fds = "/proc/" + std::to_string(service_->process().Pid()) + "/fd";
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(fds), {}));
  }
  // Opens `count` connections and sends `prefix` on each.
  std::vector<int> OpenHeld(int count, const std::string& prefix) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
      int fd = Connect(port());
      EXPECT_GE(fd, 0) << "connection " << i;
      if (fd < 0) break;
      if (!prefix.empty()) send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL);
      fds.push_back(fd);
    }
    return fds;
  }
};

// Threads the server may start or end on its own while a test runs (none expected).
constexpr int kThreadSlack = 4;

// Clients that send part of a head and then wait take no thread, and the server keeps
// answering everybody else while they hang on.
TEST_F(RemoteLoad, SlowlorisSocketsBlockNobody) {
  const int before = Threads();
  const auto start = Clock::now();
  std::vector<int> slow = OpenHeld(200, "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Slow: a");
  int answered = 0;
  for (int i = 0; i < 60; ++i) answered += StatusOf(Get(port(), "/")) == 200;
  EXPECT_EQ(answered, 60) << service_->Errors();
  EXPECT_LE(Threads(), before + kThreadSlack) << "the held connections took threads";
  // They are cut off at the read deadline all the same.
  int open = 0;
  for (const Outcome& o : ReadUntilClosed(slow, start, std::chrono::seconds(kReadTimeout + 30))) open += o.closedAfter < 0;
  EXPECT_EQ(open, 0) << "slow clients were never cut off";
}

// Connections that never send a byte are held until their first-byte deadline, without a
// thread each, and then closed without an answer.
TEST_F(RemoteLoad, IdleSocketsAreHeldCheaplyAndClosedAtTheirDeadline) {
  const int before = Threads();
  const auto start = Clock::now();
  std::vector<int> idle = OpenHeld(300, "");
  EXPECT_LE(Threads(), before + kThreadSlack) << "the idle connections took threads";
  EXPECT_EQ(StatusOf(Get(port(), "/")), 200);
  int refused = 0, open = 0, answered = 0;
  for (const Outcome& o : ReadUntilClosed(idle, start, std::chrono::seconds(kReadTimeout + 30))) {
    open += o.closedAfter < 0;
    refused += o.closedAfter >= 0 && o.closedAfter < kReadTimeout - 0.5;
    answered += !o.answer.empty();
  }
  EXPECT_EQ(refused, 0) << "idle clients were refused instead of held";
  EXPECT_EQ(open, 0) << "idle clients were never closed";
  EXPECT_EQ(answered, 0) << "idle clients were answered";
}

// All connected, and taken by the server, before any of them asks.
TEST_F(RemoteLoad, FiveHundredClientsAtOnceAreAllAnswered) {
  const size_t before = Descriptors();
  std::vector<int> fds = OpenHeld(500, "");
  for (const auto until = Clock::now() + 1s; Descriptors() < before + fds.size() && Clock::now() < until;)
    std::this_thread::sleep_for(10ms);
  const std::string request = "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n\r\n";
  for (int fd : fds) send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  int answered = 0;
  for (const Outcome& o : ReadUntilClosed(fds, Clock::now(), 120s)) {
    if (StatusOf(o.answer) == 200 && o.answer.find("id=\"logon\"") != std::string::npos) ++answered;
  }
  EXPECT_EQ(answered, 500);
}

}  // namespace
}  // namespace remote_load_test
