// The remote web server's connections: one event-loop thread holds every connection on its
// socket until the request has arrived or its deadline has passed, and a bounded pool of
// worker threads answers the complete requests. A slow or idle client costs a socket, never a
// thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

// Most connections held at once (being read, waiting for or with a worker, closing); the
// surplus is closed at accept. Fewer when the process may not open that many descriptors.
constexpr size_t kMaxConnections = 8192;

// A request as it arrived: the head up to the blank line (with the last line's CR LF) or what
// came before the deadline, the body of a posted form, and whether either was over its size.
struct ArrivedRequest {
  int fd = -1;
  sockaddr_in peer{};
  std::string head, body;
  bool tooBig = false;
};

// Collects one request's bytes as they arrive.
class RequestAssembly {
 public:
  // Adds received bytes; true once the request is complete (or refused as too big).
  bool Add(const char* data, size_t size);
  // Bytes the next receive may take.
  size_t Room() const;
  bool Empty() const { return data_.empty(); }
  // The request as far as it came; a head without its blank line is handed on as it stands.
  void Finish(ArrivedRequest* out) const;

 private:
  std::string data_;
  size_t headEnd_ = std::string::npos;
  size_t wanted_ = 0;  // head and body, once the head is complete
  bool tooBig_ = false;
  bool complete_ = false;
};

class WorkerPool;

class ConnectionLoop {
 public:
  // Answers one complete request on its socket (blocking; on a worker thread).
  using Answer = std::function<void(const ArrivedRequest&)>;

  // Serves `listenFd` (made non-blocking; the caller closes it after Run has returned). `quiet`
  // runs on the loop's thread after 30 seconds without a new connection.
  ConnectionLoop(int listenFd, Answer answer, std::function<void()> quiet);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Seconds a whole request may take to arrive; applies to connections accepted afterwards.
  void SetReadTimeout(int seconds) { readTimeoutSeconds_ = seconds; }
  // Serves until Stop (true) or until the listening socket fails (false). Connections still
  // being read are closed at the end; requests already complete are still answered.
  bool Run();
  // Ends Run soon; from any thread.
  void Stop();

  // Waits up to `graceMs` for the answers the workers of every loop are still writing, then
  // cuts the rest off (their sockets shut down) and waits as long again. A worker calling it
  // does not wait.
  static void FinishAnswers(int graceMs);

 private:
  void EndPool();

  int listenFd_;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  std::function<void()> quiet_;
  std::shared_ptr<WorkerPool> pool_;
  bool broken_ = false;  // its threads or descriptors could not be had
  std::atomic<bool> stop_{false};
  std::atomic<int> readTimeoutSeconds_{30};
};

}  // namespace host
