// Single-instance lock and activation socket.
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "qvwin/system.h"

namespace host {
namespace {

constexpr size_t kMaxRequest = 64 * 1024;
constexpr int kIoTimeoutMs = 10000;
constexpr const char* kOwnUserOnly = "the running copy takes requests from its own user only";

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

// A folder's runtime name: the same for every start of that folder, whatever path leads to it.
std::string RuntimeName(const std::string& folder) {
  std::string real = folder;
  if (char* resolved = realpath(folder.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : real) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[24];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The address of `name` in `folder`: its path when that fits, else the path through the open
// folder's descriptor, which a folder of any length fits. False when neither fits.
bool AddressOf(const std::string& folder, int folderFd, const std::string& name, sockaddr_un* addr,
               socklen_t* len) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::string path = folder + name;
  if (path.size() >= sizeof addr->sun_path) {
    if (folderFd < 0) return false;
    path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    if (path.size() >= sizeof addr->sun_path) return false;
  }
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

std::string NameIn(const std::string& folder, const std::string& path) { return path.substr(folder.size()); }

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

enum class Read { kLine, kClosed, kTimedOut, kTooLong };

// Reads up to a line feed, waiting `timeoutMs` per byte (-1: no limit).
[[nodiscard]] Read ReadLineOf(int fd, std::string* line, int timeoutMs = kIoTimeoutMs) {
  line->clear();
  char c;
  for (;;) {
    if (!WaitFor(fd, POLLIN, timeoutMs)) return Read::kTimedOut;
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Read::kClosed;
    if (c == '\n') return Read::kLine;
    if (line->size() >= kMaxRequest) return Read::kTooLong;
    line->push_back(c);
  }
}

[[nodiscard]] bool ReadLine(int fd, std::string* line, int timeoutMs = kIoTimeoutMs) {
  return ReadLineOf(fd, line, timeoutMs) == Read::kLine;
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

InstancePlace InstancePlaceOf(const std::string& folder, const char* runtimeDir) {
  InstancePlace place;
  if (runtimeDir && runtimeDir[0] == '/') {
    // Each user's own: a folder shared by several users locks none of them out.
    place.folder = WithoutSlash(runtimeDir) + "/zovevevuv/";
    const std::string name = RuntimeName(folder);
    place.lockPath = place.folder + name + ".lock";
    place.socketPath = place.folder + name + ".sock";
  } else {
    std::string base = WithoutSlash(folder);
    place.folder = (base == "/" ? "" : base) + "/.quorvane/";
    place.lockPath = place.folder + "quorvane.lock";
    place.socketPath = place.folder + "quorvane.sock";
  }
  return place;
}

InstancePlace InstancePlaceOf(const std::string& folder) { return InstancePlaceOf(folder, std::getenv("XDG_RUNTIME_DIR")); }

SingleInstance::SingleInstance(InstancePlace place) : place_(std::move(place)) {}

SingleInstance::~SingleInstance() {
  Close();
  if (folderFd_ >= 0) close(folderFd_);
}

// Makes the place's folder, or checks the one there: a folder of this user that nobody else
// can enter. Held open, so what follows cannot be led elsewhere by a link put in its place.
bool SingleInstance::OpenFolder() {
  if (folderFd_ >= 0) return true;
  const std::string folder = WithoutSlash(place_.folder);
  const std::string use = "cannot use " + folder + " for the single-instance lock: ";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error_ = "cannot create the folder " + folder + " for the single-instance lock: " + std::strerror(errno);
    return false;
  }
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error_ = use + (errno == ENOTDIR || errno == ELOOP ? std::string("it is not a folder") : std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error_ = use + std::strerror(errno);
    close(fd);
    return false;
  }
  if (st.st_uid != geteuid()) {
    error_ = use + "it belongs to another user (uid " + std::to_string(st.st_uid) +
             "); run the program with XDG_RUNTIME_DIR set, or from a folder of your own";
    close(fd);
    return false;
  }
  if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
    error_ = use + std::strerror(errno);
    close(fd);
    return false;
  }
  folderFd_ = fd;
  return true;
}

LockState SingleInstance::Acquire(bool wait) {
  if (lockFd_ >= 0) return LockState::kOwned;
  error_.clear();
  if (!OpenFolder()) return LockState::kFailed;
  const std::string name = NameIn(place_.folder, place_.lockPath);
  int fd = openat(folderFd_, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = "cannot open the lock file " + place_.lockPath + ": " + std::strerror(errno);
    return LockState::kFailed;
  }
  struct stat st {};
  const char* fault = nullptr;
  if (fstat(fd, &st) != 0) {
    fault = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    fault = "it is not a file";
  } else if ((st.st_mode & 07777) != 0600 && st.st_uid == geteuid() && fchmod(fd, 0600) != 0) {
    fault = std::strerror(errno);
  }
  if (fault) {
    error_ = "cannot open the lock file " + place_.lockPath + ": " + fault;
    close(fd);
    return LockState::kFailed;
  }
  int rc;
  while ((rc = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return LockState::kHeld;
    error_ = "cannot lock " + place_.lockPath + ": " + std::strerror(err);
    return LockState::kFailed;
  }
  lockFd_ = fd;
  return LockState::kOwned;
}

bool SingleInstance::Listen(ActivateHandler activate, CommandHandler command, StopHandler stop) {
  if (lockFd_ < 0 || listening_) return false;
  activate_ = std::move(activate);
  command_ = std::move(command);
  stop_ = std::move(stop);
  // Made under a name of its own and moved into place once it is 0600: the socket is never
  // there with the mode the umask would give it.
  const std::string name = NameIn(place_.folder, place_.socketPath);
  const std::string made = name + "." + std::to_string(getpid());
  sockaddr_un addr;
  socklen_t len = 0;
  if (!AddressOf(place_.folder, folderFd_, made, &addr, &len)) {
    error_ = "cannot listen on " + place_.socketPath + ": the path is too long";
    return false;
  }
  unlinkat(folderFd_, made.c_str(), 0);  // left by a copy of the same number that died
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool bound = false;
  if (listenFd_ < 0 || !(bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) == 0) ||
      fchmodat(folderFd_, made.c_str(), 0600, 0) != 0 || listen(listenFd_, 8) != 0 ||
      pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = "cannot listen on " + place_.socketPath + ": " + std::strerror(errno);
    if (bound) unlinkat(folderFd_, made.c_str(), 0);
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // A stop is taken from before the socket shows: whoever sees the socket may send SIGTERM at
  // once, and the default action would end the program there, leaving the socket behind.
  g_signalFd = wakeFds_[1];
  struct sigaction sa {}, oldTerm {}, oldInt {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, &oldTerm);
  sigaction(SIGINT, &sa, &oldInt);
  // Replaces the socket of a copy that died.
  if (renameat(folderFd_, made.c_str(), folderFd_, name.c_str()) != 0) {
    error_ = "cannot listen on " + place_.socketPath + ": " + std::strerror(errno);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    {
      qvp::MutexLock g(&g_wakeLock);
      g_signalFd = -1;
    }
    unlinkat(folderFd_, made.c_str(), 0);
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
    return false;
  }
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
  // The folder keeps other users out; should its rights let one in, a request still runs only
  // for the user this copy runs as.
  ucred peer{};
  socklen_t peerSize = sizeof peer;
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != geteuid()) {
    qvp::SayOnStderr("quorvane: refused a request from user %u: %s", static_cast<unsigned>(peer.uid), kOwnUserOnly);
    if (!WriteAnswer(client, std::string("refused ") + kOwnUserOnly)) {
      // The requester is gone: nobody waits for this answer.
    }
    close(client);
    return;
  }
  std::string answer;
  std::string reason;
  bool ending = false;
  if (request == "activate") {
    if (activate_ && activate_(&reason, &ending)) {
      answer = "ok";
    } else {
      answer = (ending ? "ending " : "refused ") + (reason.empty() ? std::string("not activated") : reason);
    }
  } else if (request.rfind("cmdline ", 0) == 0) {
    std::shared_ptr<ForwardedRun> run = command_ ? command_(request.substr(8), &reason, &ending) : nullptr;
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
    answer = (ending ? "ending " : "refused ") + (reason.empty() ? std::string("the request was not accepted") : reason);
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
    unlinkat(folderFd_, NameIn(place_.folder, place_.socketPath).c_str(), 0);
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
  const std::string name = NameIn(place_.folder, place_.socketPath);
  int folderFd = folderFd_;
  if (folderFd < 0 && place_.socketPath.size() >= sizeof(sockaddr_un{}.sun_path)) {
    folderFd = open(place_.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  sockaddr_un addr;
  socklen_t len = 0;
  const bool addressed = AddressOf(place_.folder, folderFd, name, &addr, &len);
  int fd = addressed ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  int connected = -1;
  while (fd >= 0 && (connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), len)) != 0 && errno == EINTR) {
  }
  const int err = errno;
  if (folderFd != folderFd_ && folderFd >= 0) close(folderFd);
  if (fd < 0 || connected != 0) {
    if (fd >= 0) close(fd);
    answer.reason = std::string("cannot reach the running copy: ") +
                    (addressed ? std::strerror(err) : "the socket's path is too long");
    return answer;
  }
  std::string reply;
  // The request reached the running copy only with its line feed; a copy that closes before
  // its first answer took nothing.
  if (!WriteAll(fd, request + "\n")) {
    close(fd);
    answer.reason = "the running copy ended without taking the request";
    return answer;
  }
  switch (ReadLineOf(fd, &reply)) {
    case Read::kLine: break;
    case Read::kClosed:
      close(fd);
      answer.reason = "the running copy ended without taking the request";
      return answer;
    default:
      // It may still take the request: this start must not run it too.
      close(fd);
      answer.delivered = true;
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
    answer.ending = reply.rfind("ending ", 0) == 0;
    for (const char* prefix : {"refused ", "failed ", "ending "}) {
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
