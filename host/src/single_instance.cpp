// Single-instance lock and activation socket.
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

namespace host {
namespace {

constexpr size_t kMaxRequest = 64 * 1024;
constexpr int kIoTimeoutMs = 10000;
// The running copy may still be starting: a later start retries connecting for this long.
constexpr int kConnectRetryMs = 5000;

// Write end of the self-pipe of the listening copy. The signal handler reads it without a lock;
// other threads write under g_wakeLock, which Close takes before the pipe goes.
std::atomic<int> g_signalFd{-1};
qvp::Mutex g_wakeLock;

void OnStopSignal(int) {
  int fd = g_signalFd.load();
  if (fd >= 0) {
    char c = 'S';
    [[maybe_unused]] ssize_t n = write(fd, &c, 1);
  }
}

// Tells the listener that a forwarded run finished.
void WakeListener() {
  qvp::MutexLock g(&g_wakeLock);
  int fd = g_signalFd.load();
  if (fd >= 0) {
    char c = 'D';
    [[maybe_unused]] ssize_t n = write(fd, &c, 1);  // a full pipe already holds a wake-up
  }
}

// The socket address: the path beside the lock when it fits, else an abstract name made from
// the folder, so any folder works.
socklen_t SocketAddress(const std::string& folder, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::string path = folder + "quorvane.sock";
  if (path.size() < sizeof addr->sun_path) {
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  }
  std::string name = "quorvane-" + std::to_string(std::hash<std::string>{}(folder));
  std::memcpy(addr->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

bool WaitFor(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int rc;
  while ((rc = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return rc > 0;
}

[[nodiscard]] bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    if (!WaitFor(fd, POLLOUT, kIoTimeoutMs)) return false;
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to a line feed; false on time-out (`timeoutMs` per byte, -1 none), a closed peer or
// an over-long line.
[[nodiscard]] bool ReadLine(int fd, std::string* line, int timeoutMs = kIoTimeoutMs) {
  line->clear();
  char c;
  for (;;) {
    if (!WaitFor(fd, POLLIN, timeoutMs)) return false;
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    if (line->size() >= kMaxRequest) return false;
    line->push_back(c);
  }
}

// One answer line: CR and LF inside the text become blanks. False when the requester is gone.
[[nodiscard]] bool WriteAnswer(int fd, std::string answer) {
  for (char& ch : answer) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  return WriteAll(fd, answer + "\n");
}

}  // namespace

void ForwardedRun::Finish(bool succeeded, const std::string& reason) {
  {
    qvp::MutexLock g(&lock_);
    if (finished_) return;
    finished_ = true;
    succeeded_ = succeeded;
    reason_ = reason;
  }
  WakeListener();
}

bool ForwardedRun::Finished(bool* succeeded, std::string* reason) const {
  qvp::MutexLock g(&lock_);
  if (!finished_) return false;
  *succeeded = succeeded_;
  *reason = reason_;
  return true;
}

struct SingleInstance::Thread {
  std::thread thread;
};

bool IsReportRequest(const std::string& commandLine) {
  size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && commandLine[i] == ' ') ++i;
    size_t start = i;
    bool quoted = false;
    while (i < commandLine.size() && (quoted || commandLine[i] != ' ')) {
      if (commandLine[i] == '"') quoted = !quoted;
      ++i;
    }
    std::string word = commandLine.substr(start, i - start);
    for (char& ch : word) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (word == "/r" || word == "/rf") return true;
  }
  return false;
}

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

SingleInstance::~SingleInstance() { Close(); }

bool SingleInstance::Acquire() {
  if (lockFd_ >= 0) return true;
  std::string path = folder_ + "quorvane.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

bool SingleInstance::Listen(ActivateHandler activate, CommandHandler command, StopHandler stop) {
  if (lockFd_ < 0 || listening_) return false;
  activate_ = std::move(activate);
  command_ = std::move(command);
  stop_ = std::move(stop);
  sockaddr_un addr;
  socklen_t len = SocketAddress(folder_, &addr);
  if (addr.sun_path[0]) unlink(addr.sun_path);  // a stale socket of a copy that died
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listenFd_, 8) != 0 ||
      pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  g_signalFd = wakeFds_[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  listening_ = true;
  thread_ = new Thread{std::thread([this] { Serve(); })};
  return true;
}

void SingleInstance::Serve() {
  for (;;) {
    std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    // A requester that gives up closes its end: its entry goes (the run itself goes on).
    for (const Waiting& w : waiting_) fds.push_back({w.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      AnswerWaiting(true);
      return;
    }
    if (fds[1].revents) {
      char c[16];
      ssize_t n = read(wakeFds_[0], c, sizeof c);
      for (ssize_t i = 0; i < n; ++i) {
        if (c[i] == 'Q') {  // Close
          AnswerWaiting(true);
          return;
        }
        if (c[i] == 'S' && stop_) stop_();
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      char byte;
      if (recv(fds[i].fd, &byte, 1, MSG_DONTWAIT) > 0) continue;  // nothing more is expected
      for (Waiting& w : waiting_) {
        if (w.fd == fds[i].fd) w.run.reset();  // gone: dropped below
      }
    }
    AnswerWaiting(false);
    if (fds[0].revents & POLLIN) Accept();
  }
}

void SingleInstance::Accept() {
  int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  std::string request;
  if (!ReadLine(client, &request)) {
    close(client);
    return;
  }
  std::string answer;
  if (request == "activate") {
    answer = activate_ && activate_() ? "ok" : "refused not activated";
  } else if (request.rfind("cmdline ", 0) == 0) {
    std::string reason;
    std::shared_ptr<ForwardedRun> run = command_ ? command_(request.substr(8), &reason) : nullptr;
    if (run) {
      // A requester that is gone misses its answers; the run goes on.
      if (WriteAnswer(client, "queued")) {
        try {
          waiting_.push_back({client, std::move(run)});
          return;  // answered again when the run ended
        } catch (const std::bad_alloc&) {
        }
      }
      close(client);
      return;
    }
    answer = "refused " + (reason.empty() ? std::string("the request was not accepted") : reason);
  } else {
    answer = "refused unknown request";
  }
  if (!WriteAnswer(client, answer)) {
    // The requester is gone: nobody waits for this answer.
  }
  close(client);
}

void SingleInstance::AnswerWaiting(bool ending) {
  for (size_t i = waiting_.size(); i-- > 0;) {
    Waiting& w = waiting_[i];
    bool succeeded = false;
    std::string reason;
    if (w.run && !w.run->Finished(&succeeded, &reason)) {
      if (!ending) continue;
      reason = "the running copy ended before the request ran";
    }
    std::string answer = succeeded ? std::string("ok") : "failed " + (reason.empty() ? "the report failed" : reason);
    if (w.run && !WriteAnswer(w.fd, answer)) {
      // The requester is gone: nobody waits for this answer.
    }
    close(w.fd);
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void SingleInstance::Close() {
  if (listening_) {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    char q = 'Q';
    [[maybe_unused]] ssize_t n = write(wakeFds_[1], &q, 1);
    if (thread_) {
      thread_->thread.join();
      delete thread_;
      thread_ = nullptr;
    }
    {
      qvp::MutexLock g(&g_wakeLock);
      g_signalFd = -1;
    }
    sockaddr_un addr;
    SocketAddress(folder_, &addr);
    if (addr.sun_path[0]) unlink(addr.sun_path);
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
    listening_ = false;
  }
  if (lockFd_ >= 0) {
    close(lockFd_);
    lockFd_ = -1;
  }
}

InstanceAnswer SingleInstance::SendActivate() const { return Send("activate", false); }

InstanceAnswer SingleInstance::SendCommandLine(const std::string& commandLine) const {
  std::string line = commandLine;
  for (char& ch : line) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  return Send("cmdline " + line, true);
}

InstanceAnswer SingleInstance::Send(const std::string& request, bool waitForRun) const {
  InstanceAnswer answer;
  sockaddr_un addr;
  socklen_t len = SocketAddress(folder_, &addr);
  int fd = -1;
  for (int waited = 0;; waited += 100) {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      answer.reason = std::strerror(errno);
      return answer;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) break;
    int err = errno;
    close(fd);
    fd = -1;
    if (waited >= kConnectRetryMs) {
      answer.reason = std::string("cannot reach the running copy: ") + std::strerror(err);
      return answer;
    }
    usleep(100 * 1000);
  }
  std::string reply;
  if (!WriteAll(fd, request + "\n") || !ReadLine(fd, &reply)) {
    close(fd);
    answer.reason = "the running copy did not answer";
    return answer;
  }
  answer.delivered = true;
  if (waitForRun && reply == "queued") {
    // The report runs in the other copy; its answer comes when the run ended, however long that
    // takes. A copy that dies closes the connection.
    if (!ReadLine(fd, &reply, -1)) {
      close(fd);
      answer.reason = "the running copy ended without saying how the request ended";
      return answer;
    }
  }
  close(fd);
  answer.accepted = reply == "ok";
  if (!answer.accepted) {
    for (const char* prefix : {"refused ", "failed "}) {
      if (reply.rfind(prefix, 0) == 0) {
        answer.reason = reply.substr(std::strlen(prefix));
        return answer;
      }
    }
    answer.reason = reply;
  }
  return answer;
}

}  // namespace host
