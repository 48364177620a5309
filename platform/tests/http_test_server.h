// An HTTP/1.0 server on 127.0.0.1 and a free port for the tests of the HTTP clients: it serves
// files with byte ranges or answers given as they stand, can ask for a Basic login, and can be
// told to cut its next answer after a number of body bytes, to reset the next connection or to
// stay silent. It records every request it got.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"

namespace httptest {

using qvtest::FreePort;

class LogServer {
 public:
  LogServer() {
    thread_.Start([this] { Serve(); });
  }
  LogServer(const LogServer&) = delete;
  LogServer& operator=(const LogServer&) = delete;

  int port() const { return socket_.port(); }
  void Put(const std::string& path, const std::string& bytes) {
    std::lock_guard g(lock_);
    files_[path] = bytes;
  }
  // `path` is answered with `answer` (status line, header and body) as it stands.
  void PutAnswer(const std::string& path, const std::string& answer) {
    std::lock_guard g(lock_);
    answers_[path] = answer;
  }
  // "user:password" in Base64 that requests must carry; "" for none.
  void RequireLogin(const std::string& base64) {
    std::lock_guard g(lock_);
    login_ = base64;
  }
  // The next answer ends after `bytes` body bytes (the connection is closed).
  void CutNextAnswerAfter(size_t bytes) { cutAfter_ = static_cast<long>(bytes); }
  // The next connection is reset once its request is read, without an answer.
  void ResetNextConnection() { resetNext_ = true; }
  // Connections are accepted and read, never answered.
  void StaySilent(bool on) { silent_ = on; }
  std::vector<std::string> Requests() {
    std::lock_guard g(lock_);
    return requests_;
  }
  // Waits until `count` requests came; false after `limit`, which only keeps a broken build
  // from hanging.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock g(lock_);
    return requestCame_.wait_for(g, limit, [&] { return requests_.size() >= count; });
  }

 private:
  void Serve() {
    qvtest::AnswerEachConnection(socket_, thread_, [this](int c) { Answer(c); });
  }

  bool ReadRequest(int c, std::string* request) {
    char buffer[4096];
    while (request->find("\r\n\r\n") == std::string::npos) {
      pollfd p[2] = {{c, POLLIN, 0}, {thread_.stop_fd(), POLLIN, 0}};
      if (poll(p, 2, -1) <= 0 || p[1].revents) return false;
      ssize_t n = read(c, buffer, sizeof buffer);
      if (n <= 0) return false;
      request->append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  static std::string Field(const std::string& request, const std::string& name) {
    size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    at += name.size() + 4;
    return request.substr(at, request.find("\r\n", at) - at);
  }

  void Answer(int c) {
    std::string request;
    if (ReadRequest(c, &request)) {
      {
        std::lock_guard g(lock_);
        requests_.push_back(request);
      }
      requestCame_.notify_all();
      if (resetNext_.exchange(false)) {
        linger l{1, 0};  // close with a reset
        setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      } else if (silent_) {
        pollfd p{thread_.stop_fd(), POLLIN, 0};
        poll(&p, 1, -1);
      } else {
        Respond(c, request);
      }
    }
    close(c);
  }

  void Respond(int c, const std::string& request) {
    std::string path = request.substr(4, request.find(' ', 4) - 4);
    size_t scheme = path.find("://");
    if (scheme != std::string::npos) path = path.substr(path.find('/', scheme + 3));  // through a proxy
    std::string body, login, raw;
    bool found;
    {
      std::lock_guard g(lock_);
      if (answers_.count(path)) raw = answers_[path];
      found = files_.count(path) != 0;
      if (found) body = files_[path];
      login = login_;
    }
    if (!raw.empty()) {
      Send(c, raw);
      return;
    }
    std::string head;
    if (!login.empty() && Field(request, "Authorization") != "Basic " + login) {
      Send(c, "HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    if (!found) {
      Send(c, "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
      return;
    }
    std::string range = Field(request, "Range");
    if (range.rfind("bytes=", 0) == 0) {
      size_t from = std::strtoull(range.c_str() + 6, nullptr, 10);
      size_t dash = range.find('-');
      size_t to = dash + 1 < range.size() ? std::strtoull(range.c_str() + dash + 1, nullptr, 10) : body.size() - 1;
      if (from >= body.size()) {
        Send(c, "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      if (to >= body.size()) to = body.size() - 1;
      head = "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) +
             "/" + std::to_string(body.size()) + "\r\nContent-Length: " + std::to_string(to - from + 1) + "\r\n\r\n";
      body = body.substr(from, to - from + 1);
    } else {
      head = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    }
    long cut = cutAfter_.exchange(-1);
    if (cut >= 0 && static_cast<size_t>(cut) < body.size()) body.resize(static_cast<size_t>(cut));
    Send(c, head + body);
  }

  static void Send(int c, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      ssize_t n = ::send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  qvtest::LoopbackSocket socket_;
  std::mutex lock_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> answers_;
  std::string login_;
  std::vector<std::string> requests_;
  std::condition_variable requestCame_;
  std::atomic<long> cutAfter_{-1};
  std::atomic<bool> silent_{false};
  std::atomic<bool> resetNext_{false};
  qvtest::ServerThread thread_;  // last: joined before the rest goes
};

}  // namespace httptest
