// Servers on 127.0.0.1 for the network tests, each started by the test on a free port and
// stopped with it: dnsmasq for host look-ups, pyftpdlib and proftpd for FTP, and a silent name
// server.
#pragma once

#include <arpa/inet.h>
#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "test_support.h"

namespace nettest {

using qvtest::Accepts;
using qvtest::FreePort;
using qvtest::Loopback;

// A child process (argument list, no shell), ended with SIGTERM, and with the test process.
class Child {
 public:
  Child() = default;
  bool Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = qvtest::SpawnServer(argv);
    if (pid_ < 0) pid_ = 0;
    return pid_ > 0;
  }
  bool Running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      return false;
    }
    return true;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
      pid_ = 0;
    }
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = 0;
};

// Waits (a bounded poll of an outside process's start) until `ready` holds.
template <typename Ready>
bool WaitUntil(Child& child, Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    if (!child.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// True when the server on the port greets as an FTP server does ("220"). A bare accept is not
// enough: when the port picked for a server is taken meanwhile by another test's listener (a
// passive data port), the server fails to bind, yet the port still accepts.
inline bool GreetsAsFtp(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  char reply[4] = {};
  size_t got = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got < 3 && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd, reply + got, 3 - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
  return got == 3 && std::string(reply, 3) == "220";
}

// Starts a server made by `start` on a free port (`start` returns false when it cannot run at
// all) and waits until `answers(port)`; tries again on another port when the server ends
// first, as it does when its port was taken before it could bind.
template <typename Start, typename Answers>
bool StartOnFreePort(Child& child, int& port, Start start, Answers answers) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    port = FreePort();
    if (!start(port)) return false;
    if (WaitUntil(child, [&] { return answers(port); }) && child.Running()) return true;
    child.Stop();
  }
  return false;
}

// dnsmasq answering the names of `hosts` ("addr name" lines), forward and reverse.
class NameServer {
 public:
  explicit NameServer(const std::string& hosts) {
    std::string file = dir_.Write("hosts", hosts), log = dir_ / "dnsmasq.log";
    port_ = FreePort(SOCK_DGRAM);
    if (access("/usr/sbin/dnsmasq", X_OK) != 0) return;
    started_ = child_.Start({"/usr/sbin/dnsmasq", "--no-daemon", "--port=" + std::to_string(port_),
                             "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts",
                             "--addn-hosts=" + file, "--local=/test/", "--pid-file=", "--user=", "--log-queries",
                             "--log-facility=" + log}) &&
               WaitUntil(child_, [&] { return qvtest::ReadAll(log).find(" names") != std::string::npos; });
  }
  bool started() const { return started_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The queries dnsmasq logged so far.
  std::string log() const { return qvtest::ReadAll(dir_ / "dnsmasq.log"); }

 private:
  qvtest::TempDir dir_;
  Child child_;
  int port_ = 0;
  bool started_ = false;
};

// A name server that takes queries and answers none until Release(); then each query gets
// SERVFAIL, so a look-up waiting on it ends at once.
class SilentNameServer {
 public:
  SilentNameServer() {
    thread_.Start([this] { Serve(); });
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(socket_.port()); }
  int queries() const { return queries_.load(); }
  void Release() { released_ = true; }

 private:
  void Serve() {
    for (;;) {
      pollfd p[2] = {{socket_.fd(), POLLIN, 0}, {thread_.stop_fd(), POLLIN, 0}};
      if (poll(p, 2, 10) < 0 || p[1].revents) return;
      if (!(p[0].revents & POLLIN)) continue;
      unsigned char q[512];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(socket_.fd(), q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 12) continue;
      ++queries_;
      while (!released_) {
        pollfd s{thread_.stop_fd(), POLLIN, 0};
        if (poll(&s, 1, 5) > 0) return;
      }
      q[2] |= 0x80;               // a response
      q[3] = (q[3] & 0xF0) | 2;  // SERVFAIL
      sendto(socket_.fd(), q, size_t(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  qvtest::LoopbackSocket socket_{SOCK_DGRAM};
  std::atomic<int> queries_{0};
  std::atomic<bool> released_{false};
  qvtest::ServerThread thread_;  // last: joined before the rest goes
};

// pyftpdlib serving `root` to one user with write rights; `bytesPerSecond` above 0 slows
// its data connections down to that rate.
class FtpServer {
 public:
  FtpServer(const std::string& root, const std::string& user, const std::string& password, int bytesPerSecond = 0) {
    static const char kScript[] =
        "import logging, sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "port, user, password, root, rate, log = sys.argv[1:7]\n"
        "logging.basicConfig(filename=log, level=logging.DEBUG)\n"
        "auth = DummyAuthorizer()\n"
        "auth.add_user(user, password, root, perm='elradfmwMT')\n"
        "handler = FTPHandler\n"
        "handler.authorizer = auth\n"
        "if int(rate):\n"
        "    ThrottledDTPHandler.read_limit = ThrottledDTPHandler.write_limit = int(rate)\n"
        "    handler.dtp_handler = ThrottledDTPHandler\n"
        "FTPServer(('127.0.0.1', int(port)), handler).serve_forever()\n";
    started_ = access("/usr/bin/python3", X_OK) == 0 && StartOnFreePort(
                   child_, port_,
                   [&](int port) {
                     return child_.Start({"/usr/bin/python3", "-c", kScript, std::to_string(port), user, password,
                                          root, std::to_string(bytesPerSecond), log_.path() + "/ftp.log"});
                   },
                   GreetsAsFtp);
  }
  bool started() const { return started_; }
  int port() const { return port_; }
  // The commands the server received so far (passwords masked by the server).
  std::string log() const { return qvtest::ReadAll(log_ / "ftp.log"); }

 private:
  qvtest::TempDir log_;
  Child child_;
  int port_ = 0;
  bool started_ = false;
};

// proftpd serving `root` to one user, started by the test as the current user on a free port
// with its own configuration and user file in a temporary folder. Unlike pyftpdlib it echoes
// a path as asked in its listings ("LIST /logs/a" lists "/logs/a") and leaves names that begin
// with a dot out of them. Run as root it shows `root` as "/" (chroot()); otherwise the client
// sees the real file system, so paths are given with Path().
class ProFtpServer {
 public:
  ProFtpServer(const std::string& root, const std::string& user, const std::string& password) : root_(root) {
    if (access("/usr/sbin/proftpd", X_OK) != 0) return;
    const std::string hash = Crypt(password);
    if (hash.empty()) return;
    chrooted_ = geteuid() == 0;
    const passwd* me = getpwuid(geteuid());
    const group* mine = getgrgid(getegid());
    if (!me || !mine) return;
    const std::string users = dir_.Write("users", user + ":" + hash + ":" + std::to_string(geteuid()) + ":" +
                                                      std::to_string(getegid()) + "::" + root + ":/bin/sh\n");
    chmod(users.c_str(), 0600);
    const std::string common =
        std::string("ServerType standalone\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n") +
        "User " + me->pw_name + "\nGroup " + mine->gr_name + "\n"
        "PidFile " + dir_.path() + "/proftpd.pid\nScoreboardFile " + dir_.path() + "/proftpd.scoreboard\n"
        "SystemLog " + dir_.path() + "/proftpd.log\nTransferLog " + dir_.path() + "/xfer.log\n"
        "DelayTable none\nWtmpLog off\nUseReverseDNS off\nServerIdent off\nUseLastlog off\n"
        "AuthOrder mod_auth_file.c\nAuthUserFile " + users + "\nRequireValidShell off\nRootLogin on\n"
        "AllowOverwrite on\n" + (chrooted_ ? "DefaultRoot ~\n" : "");
    started_ = StartOnFreePort(
        child_, port_,
        [&](int port) {
          const std::string file = dir_.Write("proftpd.conf", common + "Port " + std::to_string(port) + "\n");
          return child_.Start({"/usr/sbin/proftpd", "--nodaemon", "--quiet", "--config", file});
        },
        GreetsAsFtp);
  }
  bool started() const { return started_; }
  int port() const { return port_; }
  // The path a client asks for to reach `path` (absolute, under the served root).
  std::string Path(const std::string& path) const { return chrooted_ ? path : root_ + path; }

 private:
  // A SHA-512 crypt(3) hash of `password` for the user file; libcrypt is opened here so the
  // tests need not link it.
  static std::string Crypt(const std::string& password) {
    void* lib = dlopen("libcrypt.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return {};
    using CryptFn = char* (*)(const char*, const char*);
    auto crypt = reinterpret_cast<CryptFn>(dlsym(lib, "crypt"));
    const char* hash = crypt ? crypt(password.c_str(), "$6$qvtestsalt$") : nullptr;
    std::string out = hash && hash[0] == '$' ? hash : "";
    dlclose(lib);
    return out;
  }

  std::string root_;
  qvtest::TempDir dir_;
  Child child_;
  int port_ = 0;
  bool chrooted_ = false;
  bool started_ = false;
};

// A TCP server that accepts connections and never says a word.
class MuteServer {
 public:
  int port() const { return socket_.port(); }

 private:
  qvtest::LoopbackSocket socket_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace nettest
