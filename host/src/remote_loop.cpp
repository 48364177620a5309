// The remote web server's event loop and its pool of workers.
#include "remote_loop.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qvwin.h"
#include "qvwin/annotated_mutex.h"
#include "remote_request.h"

namespace host {

namespace {

constexpr uint64_t kFirstByteMs = 10000;  // longest wait for the first byte
constexpr uint64_t kPauseMs = 5000;       // longest pause once part of a request has come
// An answered connection waits this long for the peer to close, reading at most kLingerBytes of
// what it still sends, so that unread data does not reset the answer away.
constexpr uint64_t kLingerMs = 2000;
constexpr size_t kLingerBytes = 256 * 1024;
constexpr uint64_t kQuietMs = 30000;
// Descriptors kept for the files, logs and modules the requests open.
constexpr size_t kReservedDescriptors = 64;
// Most connections accepted per turn of the loop, so that reading keeps pace with accepting.
constexpr int kAcceptBatch = 128;
// After running out of descriptors, accepting waits this long (or until a connection closes).
constexpr uint64_t kAcceptPauseMs = 100;

thread_local bool t_worker = false;

// The answering threads: a few per core; they mostly wait for files and peers.
int WorkerCount() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) * 2, 4, 32); }

// The process's descriptor limit, raised to the hard limit the first time so that thousands of
// connections fit.
size_t DescriptorLimit() {
  static const size_t limit = [] {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return size_t{1024};
    const rlim_t want = std::min<rlim_t>(r.rlim_max, 65536);
    if (r.rlim_cur < want) {
      rlimit raised{want, r.rlim_max};
      if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r.rlim_cur = want;
    }
    return static_cast<size_t>(r.rlim_cur);
  }();
  return limit;
}

void Wake(int fd) {
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool RequestAssembly::Add(const char* data, size_t size) {
  const size_t searchFrom = data_.size() < 3 ? 0 : data_.size() - 3;
  data_.append(data, size);
  if (headEnd_ == std::string::npos) {
    headEnd_ = data_.find("\r\n\r\n", searchFrom);
    if (headEnd_ == std::string::npos) {
      // No blank line within the limit: what came is parsed (a cut head is refused there).
      tooBig_ = complete_ = data_.size() >= kMaxRequestHead;
      return complete_;
    }
    if (headEnd_ > kMaxRequestHead) {
      tooBig_ = complete_ = true;
      return true;
    }
    wanted_ = headEnd_ + 4;
    // A posted form: its Content-Length, at most kMaxRequestBody.
    const std::string lower = Lower(std::string_view(data_).substr(0, headEnd_ + 2));
    const size_t cl = lower.find("\ncontent-length:");
    if (lower.rfind("post", 0) == 0 && cl != std::string::npos) {
      const long length = std::strtol(lower.c_str() + cl + 16, nullptr, 10);
      if (length < 0 || static_cast<size_t>(length) > kMaxRequestBody) {
        tooBig_ = complete_ = true;
        return true;
      }
      wanted_ += static_cast<size_t>(length);
    }
  }
  complete_ = data_.size() >= wanted_;
  return complete_;
}

size_t RequestAssembly::Room() const {
  if (complete_) return 0;
  if (headEnd_ == std::string::npos) return kMaxRequestHead + kMaxRequestBody - data_.size();
  return wanted_ - data_.size();
}

void RequestAssembly::Finish(ArrivedRequest* out) const {
  out->tooBig = tooBig_;
  if (headEnd_ == std::string::npos) {
    out->head = data_.substr(0, std::min(data_.size(), kMaxRequestHead));
    return;
  }
  out->head = data_.substr(0, headEnd_) + "\r\n";
  const size_t bodyStart = headEnd_ + 4;
  if (data_.size() > bodyStart) out->body = data_.substr(bodyStart, std::min(data_.size(), wanted_) - bodyStart);
}

// The workers and what they share with their loop. Workers are detached: a worker may itself
// restart the server (a settings page), so nobody joins them; they end when the pool stops
// and its queue is empty, and hold the pool until then.
class WorkerPool {
 public:
  WorkerPool(ConnectionLoop::Answer answer, size_t capacity) : answer_(std::move(answer)), capacity_(capacity) {}

  // Starts `count` workers; false when none could start.
  static bool Start(const std::shared_ptr<WorkerPool>& pool, int count) {
    for (int i = 0; i < count; ++i) {
      {
        qvp::MutexLock g(&pool->lock_);
        ++pool->live_;
      }
      try {
        std::thread(Work, pool).detach();
      } catch (...) {
        qvp::MutexLock g(&pool->lock_);
        --pool->live_;
        break;
      }
    }
    // Back once every worker waits for work, so that a quiet server's threads stay asleep.
    qvp::MutexLock g(&pool->lock_);
    while (pool->waiting_ < pool->live_) pool->ready_.Wait(&pool->lock_);
    return pool->live_ > 0;
  }

  void SetWakeFd(int fd) {
    qvp::MutexLock g(&lock_);
    wakeFd_ = fd;
  }

  // Queues a complete request; true when the queue is now full, so that the loop stops taking
  // new connections until the workers have caught up (they wake it then).
  bool Queue(ArrivedRequest request) {
    qvp::MutexLock g(&lock_);
    queue_.push_back(std::move(request));
    work_.Signal();
    if (queue_.size() < capacity_) return false;
    loopWaits_ = true;
    return true;
  }

  // The sockets answered since the last call; `caughtUp` is set while the loop need not wait.
  std::vector<int> TakeAnswered(bool* caughtUp) {
    qvp::MutexLock g(&lock_);
    *caughtUp = !loopWaits_;
    return std::exchange(answered_, {});
  }

  // The loop has ended: the queue is still answered, then the workers end; sockets answered
  // from now on are closed by their workers. The sockets handed back but not yet taken are
  // closed here.
  void Stop() {
    qvp::MutexLock g(&lock_);
    stopping_ = true;
    wakeFd_ = -1;
    for (int fd : answered_) close(fd);
    answered_.clear();
    work_.SignalAll();
  }

  // Waits until every worker has ended or `deadline` passed; true when they have.
  bool WaitEnded(std::chrono::steady_clock::time_point deadline) {
    qvp::MutexLock g(&lock_);
    while (live_ > 0) {
      if (!ended_.WaitUntil(&lock_, deadline)) break;
    }
    return live_ == 0;
  }

  // Shuts down the sockets being answered, so that blocked writes end at once.
  void CutOff() {
    qvp::MutexLock g(&lock_);
    for (int fd : busy_) shutdown(fd, SHUT_RDWR);
  }

 private:
  static void Work(std::shared_ptr<WorkerPool> pool) {
    t_worker = true;
    pool->Serve();
  }

  void Serve() {
    lock_.Lock();
    ++waiting_;
    ready_.SignalAll();
    for (;;) {
      while (queue_.empty() && !stopping_) work_.Wait(&lock_);
      if (queue_.empty()) break;
      ArrivedRequest request = std::move(queue_.front());
      queue_.pop_front();
      busy_.push_back(request.fd);
      if (loopWaits_ && queue_.size() <= capacity_ / 2) {
        loopWaits_ = false;
        if (wakeFd_ >= 0) Wake(wakeFd_);
      }
      lock_.Unlock();
      try {
        answer_(request);
      } catch (...) {
        // The peer gets no (whole) answer; the server goes on.
      }
      // The answer is complete: the peer sees its end while the loop waits for it to close.
      shutdown(request.fd, SHUT_WR);
      lock_.Lock();
      busy_.erase(std::find(busy_.begin(), busy_.end(), request.fd));
      if (wakeFd_ < 0) {
        close(request.fd);
      } else {
        answered_.push_back(request.fd);
        if (answered_.size() == 1) Wake(wakeFd_);
      }
    }
    --live_;
    ended_.SignalAll();
    lock_.Unlock();
  }

  const ConnectionLoop::Answer answer_;
  const size_t capacity_;
  qvp::Mutex lock_;
  qvp::CondVar work_;   // a request queued, or stopping
  qvp::CondVar ended_;  // a worker ended
  qvp::CondVar ready_;  // a worker began
  std::deque<ArrivedRequest> queue_ GUARDED_BY(lock_);
  std::vector<int> answered_ GUARDED_BY(lock_);  // back to the loop, to be closed
  std::vector<int> busy_ GUARDED_BY(lock_);      // being answered
  bool stopping_ GUARDED_BY(lock_) = false;
  bool loopWaits_ GUARDED_BY(lock_) = false;
  int wakeFd_ GUARDED_BY(lock_) = -1;
  int live_ GUARDED_BY(lock_) = 0;
  int waiting_ GUARDED_BY(lock_) = 0;  // workers that have begun
};

namespace {

// Every pool that may still have workers, for FinishAnswers.
qvp::Mutex g_poolsLock;
std::vector<std::weak_ptr<WorkerPool>> g_pools GUARDED_BY(g_poolsLock);

void RememberPool(const std::shared_ptr<WorkerPool>& pool) {
  qvp::MutexLock g(&g_poolsLock);
  std::erase_if(g_pools, [](const std::weak_ptr<WorkerPool>& p) { return p.expired(); });
  g_pools.push_back(pool);
}

}  // namespace

ConnectionLoop::ConnectionLoop(int listenFd, Answer answer, std::function<void()> quiet)
    : listenFd_(listenFd), quiet_(std::move(quiet)) {
  const int workers = WorkerCount();
  pool_ = std::make_shared<WorkerPool>(std::move(answer), static_cast<size_t>(workers) * 4);
  fcntl(listenFd_, F_SETFL, fcntl(listenFd_, F_GETFL) | O_NONBLOCK);
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  pool_->SetWakeFd(wakeFd_);
  RememberPool(pool_);
  if (epollFd_ < 0 || wakeFd_ < 0 || !WorkerPool::Start(pool_, workers)) {
    qvp::SayOnStderr("quorvane: remote server: cannot start its threads: %s", std::strerror(errno));
    broken_ = true;
  }
}

ConnectionLoop::~ConnectionLoop() {
  EndPool();
  if (epollFd_ >= 0) close(epollFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void ConnectionLoop::EndPool() { pool_->Stop(); }

void ConnectionLoop::Stop() {
  stop_ = true;
  if (wakeFd_ >= 0) Wake(wakeFd_);
}

namespace {

enum class Stage { kReading, kAnswering, kLingering };

struct Connection {
  sockaddr_in peer{};
  RequestAssembly request;
  Stage stage = Stage::kReading;
  uint64_t deadline = 0;
  uint64_t requestDeadline = 0;
  size_t drained = 0;
};

}  // namespace

bool ConnectionLoop::Run() {
  if (broken_) {
    EndPool();
    return false;
  }
  const uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  const size_t limit = std::min(kMaxConnections, DescriptorLimit() > 2 * kReservedDescriptors
                                                     ? DescriptorLimit() - kReservedDescriptors
                                                     : DescriptorLimit() / 2);
  std::unordered_map<int, Connection> connections;
  std::set<std::pair<uint64_t, int>> deadlines;
  bool listening = false, listenerAdded = false, backPressure = false, failed = false;
  uint64_t acceptPausedUntil = 0;
  uint64_t lastAccept = GetTickCount64();

  auto arm = [&](int fd, uint32_t events, int op) {
    epoll_event e{};
    e.events = events;
    e.data.fd = fd;
    return epoll_ctl(epollFd_, op, fd, &e) == 0;
  };
  auto setDeadline = [&](int fd, Connection& c, uint64_t at) {
    if (c.deadline) deadlines.erase({c.deadline, fd});
    c.deadline = at;
    if (at) deadlines.insert({at, fd});
  };
  auto drop = [&](int fd) {
    auto it = connections.find(fd);
    if (it->second.deadline) deadlines.erase({it->second.deadline, fd});
    connections.erase(it);
    close(fd);
    acceptPausedUntil = 0;
  };
  auto handOver = [&](int fd, Connection& c) {
    setDeadline(fd, c, 0);
    c.stage = Stage::kAnswering;
    ArrivedRequest request;
    request.fd = fd;
    request.peer = c.peer;
    c.request.Finish(&request);
    c.request = RequestAssembly();
    if (pool_->Queue(std::move(request))) backPressure = true;
  };
  // Reads what has come; a request complete, or ended by its peer, goes to the workers.
  auto readRequest = [&](int fd, Connection& c, uint64_t now) {
    bool got = false;
    for (;;) {
      char chunk[4096];
      const ssize_t n = recv(fd, chunk, std::min(sizeof chunk, c.request.Room()), MSG_DONTWAIT);
      if (n > 0) {
        got = true;
        if (c.request.Add(chunk, static_cast<size_t>(n))) return handOver(fd, c);
        continue;
      }
      if (n == 0) return c.request.Empty() ? drop(fd) : handOver(fd, c);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return drop(fd);
    }
    if (got) setDeadline(fd, c, std::min(now + kPauseMs, c.requestDeadline));
    if (!arm(fd, kReadEvents, EPOLL_CTL_MOD)) drop(fd);
  };
  // Reads and drops what an answered peer still sends, until it closes.
  auto drain = [&](int fd, Connection& c) {
    for (;;) {
      char chunk[4096];
      const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        c.drained += static_cast<size_t>(n);
        if (c.drained > kLingerBytes) return drop(fd);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return drop(fd);
    }
    if (!arm(fd, kReadEvents, EPOLL_CTL_MOD)) drop(fd);
  };
  auto acceptAll = [&](uint64_t now) {
    for (int i = 0; i < kAcceptBatch; ++i) {
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          acceptPausedUntil = now + kAcceptPauseMs;
          return;
        }
        // The listening socket is gone: the server has stopped.
        failed = !stop_;
        stop_ = true;
        return;
      }
      lastAccept = now;
      // Beyond the limit a connection is closed at once.
      if (connections.size() >= limit || !arm(fd, kReadEvents, EPOLL_CTL_ADD)) {
        close(fd);
        continue;
      }
      const uint64_t whole = static_cast<uint64_t>(std::max(1, readTimeoutSeconds_.load())) * 1000;
      Connection& c = connections[fd];
      c.peer = peer;
      c.requestDeadline = now + whole;
      setDeadline(fd, c, now + std::min(kFirstByteMs, whole));
    }
  };

  arm(wakeFd_, EPOLLIN, EPOLL_CTL_ADD);
  std::vector<epoll_event> events(256);
  while (!stop_) {
    uint64_t now = GetTickCount64();
    // Accepting pauses while the workers are behind or descriptors ran out.
    const bool wantListen = !backPressure && now >= acceptPausedUntil;
    if (wantListen != listening) {
      arm(listenFd_, wantListen ? uint32_t{EPOLLIN} : 0u, listenerAdded ? EPOLL_CTL_MOD : EPOLL_CTL_ADD);
      listenerAdded = true;
      listening = wantListen;
    }
    uint64_t wakeAt = lastAccept + kQuietMs;
    if (!deadlines.empty()) wakeAt = std::min(wakeAt, deadlines.begin()->first);
    if (!wantListen && !backPressure) wakeAt = std::min(wakeAt, acceptPausedUntil);
    const int timeout = wakeAt <= now ? 0 : static_cast<int>(std::min<uint64_t>(wakeAt - now, 60000));
    const int n = epoll_wait(epollFd_, events.data(), static_cast<int>(events.size()), timeout);
    if (n < 0 && errno != EINTR) {
      failed = true;
      break;
    }
    now = GetTickCount64();
    for (int i = 0; i < n && !stop_; ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == listenFd_) {
        acceptAll(now);
      } else if (fd == wakeFd_) {
        uint64_t count;
        (void)!read(wakeFd_, &count, sizeof count);
        bool caughtUp = false;
        for (int answered : pool_->TakeAnswered(&caughtUp)) {
          Connection& c = connections[answered];
          c.stage = Stage::kLingering;
          setDeadline(answered, c, now + kLingerMs);
          if (!arm(answered, kReadEvents, EPOLL_CTL_MOD)) drop(answered);
        }
        if (caughtUp) backPressure = false;
      } else if (auto it = connections.find(fd); it != connections.end()) {
        if (it->second.stage == Stage::kReading) readRequest(fd, it->second, now);
        else if (it->second.stage == Stage::kLingering) drain(fd, it->second);
      }
    }
    // Deadlines: a connection that sent nothing is closed; one that sent part of a request has
    // it answered as it stands; an answered one that has not closed is closed.
    while (!stop_ && !deadlines.empty() && deadlines.begin()->first <= now) {
      const int fd = deadlines.begin()->second;
      Connection& c = connections[fd];
      if (c.stage == Stage::kReading && !c.request.Empty()) {
        handOver(fd, c);
      } else {
        drop(fd);
      }
    }
    if (now - lastAccept >= kQuietMs) {
      if (quiet_) quiet_();
      lastAccept = GetTickCount64();
    }
  }
  for (auto& [fd, c] : connections) {
    if (c.stage != Stage::kAnswering) close(fd);
  }
  EndPool();
  return !failed;
}

void ConnectionLoop::FinishAnswers(int graceMs) {
  if (t_worker) return;
  std::vector<std::shared_ptr<WorkerPool>> pools;
  {
    qvp::MutexLock g(&g_poolsLock);
    for (const auto& p : g_pools) {
      if (auto pool = p.lock()) pools.push_back(std::move(pool));
    }
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  bool ended = true;
  for (const auto& pool : pools) ended = pool->WaitEnded(deadline) && ended;
  if (ended) return;
  for (const auto& pool : pools) pool->CutOff();
  deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (const auto& pool : pools) pool->WaitEnded(deadline);
}

}  // namespace host
