// The table of our sockets and WSAAsyncSelect: one thread polls the sockets that notify a
// window and posts the message (wParam the socket, lParam WSAMAKESELECTREPLY) as WinSock does.
// An event is told once and then waits for the call that re-enables it: FD_READ for recv,
// FD_WRITE for a send that would block, FD_ACCEPT for accept; FD_CONNECT and FD_CLOSE come once.
// FD_CLOSE follows only when every byte has been read, so no data is lost to it.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <unordered_map>
#include <vector>

#include "qvwin/annotated_mutex.h"
#include "qvwin/message.h"
#include "ws_internal.h"

namespace ws {

namespace {

struct Sock {
  HWND window = nullptr;  // null: no notification
  UINT message = 0;
  LONG events = 0;
  uint64_t generation = 0;  // tells a reused descriptor from the one polled
  bool listening = false;
  bool connecting = false;
  bool connected = false;  // an unconnected socket polls as hung up: it is not watched
  bool readArmed = true, writeArmed = false, acceptArmed = true, closeArmed = true;
  bool awaitingRecv = false;  // data was seen; look again only after a recv
  bool ended = false;         // closed or failed: nothing more to tell
};

struct Post {
  HWND window;
  UINT message;
  SOCKET s;
  LONG event;
  int error;
};

// Never destroyed: the notifying thread may outlive static destruction at exit.
struct State {
  qvp::Mutex lock;
  std::unordered_map<SOCKET, Sock> sockets GUARDED_BY(lock);
  uint64_t generations GUARDED_BY(lock) = 0;
  bool stop GUARDED_BY(lock) = false;
  std::thread thread GUARDED_BY(lock);
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};
State& S() {
  static State* state = new State;
  return *state;
}

void Wake() {
  uint64_t one = 1;
  ssize_t n = write(S().wake, &one, sizeof one);
  (void)n;  // a full counter wakes the thread as well
}

bool IsConnected(int fd) {
  sockaddr_storage peer;
  socklen_t len = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

int PendingError(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return err;
}

short WantedEvents(const Sock& k) {
  if (!k.window || k.ended) return 0;
  if (k.connecting) return POLLOUT;
  if (!k.connected && !k.listening) return 0;
  short want = 0;
  if (k.listening) {
    if ((k.events & FD_ACCEPT) && k.acceptArmed) want |= POLLIN;
  } else if (!k.awaitingRecv && (k.events & (FD_READ | FD_CLOSE)) && (k.readArmed || k.closeArmed)) {
    want |= POLLIN;
  }
  if ((k.events & FD_WRITE) && k.writeArmed) want |= POLLOUT;
  return want;
}

void Handle(SOCKET s, Sock& k, short revents, std::vector<Post>& posts) {
  const int fd = int(s);
  auto tell = [&](LONG event, int error) {
    if (k.events & event) posts.push_back({k.window, k.message, s, event, error});
  };
  if (k.connecting) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
    k.connecting = false;
    int err = PendingError(fd);
    tell(FD_CONNECT, ErrorFromErrno(err));
    k.connected = !err;
    if (err) {
      k.ended = true;
    } else if (k.events & FD_WRITE) {
      tell(FD_WRITE, 0);
      k.writeArmed = false;
    }
    return;
  }
  if (k.listening) {
    if (revents & POLLIN) {
      tell(FD_ACCEPT, 0);
      k.acceptArmed = false;
    }
    return;
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    char c;
    ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      k.awaitingRecv = true;
      if (k.readArmed) {
        tell(FD_READ, 0);
        k.readArmed = false;
      }
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      int err = n == 0 ? 0 : ErrorFromErrno(errno);
      if (k.closeArmed) tell(FD_CLOSE, err);
      k.closeArmed = false;
      k.ended = true;
      return;
    }
  }
  if ((revents & POLLOUT) && k.writeArmed) {
    tell(FD_WRITE, 0);
    k.writeArmed = false;
  }
}

void Run() {
  State& st = S();
  std::vector<pollfd> polls;
  std::vector<std::pair<SOCKET, uint64_t>> polled;
  std::vector<Post> posts;
  for (;;) {
    polls.assign(1, pollfd{st.wake, POLLIN, 0});
    polled.clear();
    {
      qvp::MutexLock lock(&st.lock);
      if (st.stop) return;
      for (auto& [s, k] : st.sockets) {
        if (short want = WantedEvents(k)) {
          polls.push_back({int(s), want, 0});
          polled.emplace_back(s, k.generation);
        }
      }
    }
    if (poll(polls.data(), polls.size(), -1) < 0 && errno != EINTR) continue;
    if (polls[0].revents) {
      uint64_t count;
      ssize_t n = read(st.wake, &count, sizeof count);
      (void)n;
    }
    posts.clear();
    {
      qvp::MutexLock lock(&st.lock);
      for (size_t i = 1; i < polls.size(); ++i) {
        if (!polls[i].revents || (polls[i].revents & POLLNVAL)) continue;
        auto it = st.sockets.find(polled[i - 1].first);
        if (it == st.sockets.end() || it->second.generation != polled[i - 1].second) continue;
        Handle(it->first, it->second, polls[i].revents, posts);
      }
    }
    // An event is told once until it is re-enabled: a lost post would leave its window waiting
    // for ever, so these never count against the queue's cap.
    for (const Post& p : posts)
      QvPostEventMessage(p.window, p.message, WPARAM(p.s), WSAMAKESELECTREPLY(p.event, p.error), QV_POST_ONCE);
  }
}

}  // namespace

bool Known(SOCKET s) {
  qvp::MutexLock lock(&S().lock);
  return S().sockets.count(s) != 0;
}

void Register(int fd, SOCKET inherit) {
  State& st = S();
  qvp::MutexLock lock(&st.lock);
  Sock k;
  auto from = inherit == INVALID_SOCKET ? st.sockets.end() : st.sockets.find(inherit);
  if (from != st.sockets.end() && from->second.window) {
    k.window = from->second.window;
    k.message = from->second.message;
    k.events = from->second.events;
    k.writeArmed = true;
  }
  k.connected = inherit != INVALID_SOCKET;  // accepted
  k.generation = ++st.generations;
  st.sockets[SOCKET(fd)] = k;
  if (k.window) Wake();
}

bool Forget(SOCKET s) {
  qvp::MutexLock lock(&S().lock);
  if (S().sockets.erase(s) == 0) return false;
  Wake();
  return true;
}

int AsyncSelect(SOCKET s, HWND window, UINT message, LONG events) {
  State& st = S();
  qvp::MutexLock lock(&st.lock);
  auto it = st.sockets.find(s);
  if (it == st.sockets.end()) {
    SetError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  if (events && !window) {
    SetError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  int fd = int(s);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return FailFromErrno();
  Sock& k = it->second;
  k.window = events ? window : nullptr;
  k.message = message;
  k.events = events;
  int accepting = 0;
  socklen_t len = sizeof accepting;
  k.listening = getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 && accepting;
  k.readArmed = k.acceptArmed = k.closeArmed = true;
  k.awaitingRecv = k.ended = false;
  k.connected = !k.listening && IsConnected(fd);
  k.writeArmed = k.connected;
  k.generation = ++st.generations;
  if (k.window && !st.thread.joinable()) {
    st.stop = false;
    st.thread = std::thread(Run);
  }
  Wake();
  return 0;
}

bool Notifying(SOCKET s) {
  qvp::MutexLock lock(&S().lock);
  auto it = S().sockets.find(s);
  return it != S().sockets.end() && it->second.window;
}

void ConnectStarted(SOCKET s) {
  qvp::MutexLock lock(&S().lock);
  auto it = S().sockets.find(s);
  if (it == S().sockets.end()) return;
  it->second.connecting = true;
  it->second.ended = false;
  Wake();
}

void MarkListening(SOCKET s) {
  qvp::MutexLock lock(&S().lock);
  auto it = S().sockets.find(s);
  if (it == S().sockets.end()) return;
  it->second.listening = true;
  it->second.writeArmed = false;
  Wake();
}

void Rearm(SOCKET s, LONG event) {
  qvp::MutexLock lock(&S().lock);
  auto it = S().sockets.find(s);
  if (it == S().sockets.end() || !it->second.window) return;
  Sock& k = it->second;
  if (event == FD_READ) {
    k.readArmed = true;
    k.awaitingRecv = false;
  } else if (event == FD_WRITE) {
    k.writeArmed = true;
  } else if (event == FD_ACCEPT) {
    k.acceptArmed = true;
  }
  Wake();
}

void StopNotifier() {
  State& st = S();
  std::thread thread;
  {
    qvp::MutexLock lock(&st.lock);
    st.stop = true;
    thread = std::move(st.thread);
    for (auto& [s, k] : st.sockets) k.window = nullptr;
  }
  Wake();
  if (thread.joinable()) thread.join();
}

void CloseAll() {
  qvp::MutexLock lock(&S().lock);
  for (auto& [s, k] : S().sockets) close(int(s));
  S().sockets.clear();
}

}  // namespace ws
