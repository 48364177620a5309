// A small web site for crawl tests, served on 127.0.0.1 by the test itself and reached as the
// crawler's proxy (so any host name in a page arrives here), and a program folder holding the
// WinSock library and the module's settings file.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "link_types.h"
#include "loopback_server.h"
#include "qvwin/qvpath.h"
#include "test_support.h"

// One answer of the site: a page, a redirect, or (for a host it does not know) what a proxy
// answers when it cannot reach the server.
struct Answer {
  Answer(int s = 200, std::string l = "", std::string b = "", std::string n = "", int h = 0)
      : status(s), location(std::move(l)), body(std::move(b)), length(std::move(n)), headStatus(h) {}
  int status;
  std::string location;
  std::string body;
  std::string length;  // the Content-Length sent, when not the body's
  int headStatus;      // the status a HEAD gets, when not `status`
};

class SiteServer {
 public:
  explicit SiteServer(std::map<std::string, Answer> pages) : pages_(std::move(pages)) {
    thread_.Start([this] { qvtest::AnswerEachConnection(socket_, thread_, [this](int c) { Serve(c); }); });
  }
  int port() const { return socket_.port(); }
  // Every request head received, in arrival order.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  int Count(const std::string& prefix) {
    int n = 0;
    for (const std::string& r : requests()) n += r.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  void Serve(int c) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p[2] = {{c, POLLIN, 0}, {thread_.stop_fd(), POLLIN, 0}};
      if (poll(p, 2, 10000) <= 0 || p[1].revents) break;
      const ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(head);
    }
    const std::string method = head.substr(0, head.find(' '));
    std::string target = head.substr(method.size() + 1);
    target = target.substr(0, target.find(' '));
    std::string host;
    if (target.rfind("http://", 0) == 0) {
      target.erase(0, 7);
      host = target.substr(0, target.find('/'));
      target.erase(0, host.size());
    } else {
      const size_t at = head.find("Host: ");
      if (at != std::string::npos) host = head.substr(at + 6, head.find_first_of(":\r", at + 6) - at - 6);
    }
    Answer answer;
    const auto found = pages_.find(host + target);
    if (found != pages_.end()) answer = found->second;
    else if (host == "unreachable.test") answer.status = 502;
    else answer = Answer(404, "", "<html>not here</html>");
    const int status = method == "HEAD" && answer.headStatus != 0 ? answer.headStatus : answer.status;
    std::string out = "HTTP/1.0 " + std::to_string(status) + " Whatever\r\nServer: test\r\n";
    if (!answer.location.empty()) out += "Location: " + answer.location + "\r\n";
    out += "Content-Length: " + (answer.length.empty() ? std::to_string(answer.body.size()) : answer.length) + "\r\n\r\n";
    if (method == "GET") out += answer.body;
    (void)!send(c, out.data(), out.size(), MSG_NOSIGNAL);
    close(c);
  }

  std::map<std::string, Answer> pages_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  qvtest::LoopbackSocket socket_;
  qvtest::ServerThread thread_;  // last: joined before the rest goes
};

// A program folder holding the WinSock library and the module's settings file.
class ProgramFolder {
 public:
  ProgramFolder() {
    namespace fs = std::filesystem;
    fs::copy_file(std::string(QV_TEST_PROGRAM_DIR) + "/wsock32.so", dir_ / "wsock32.so");
    fs::create_directories(dir_ / "QVM_GRAPH");
    fs::copy_file(QV_GRAPH_FIXTURES "/ZIROVEDA.INI", dir_ / "QVM_GRAPH/ZIROVEDA.INI");
    qvp::SetProgramDir(dir_.path());
  }
  ~ProgramFolder() { qvp::SetProgramDir(""); }
  std::string path() const { return dir_.path(); }

 private:
  qvtest::TempDir dir_;
};


// Points a crawl at http://www.example.com/index.htm through the test's proxy on `proxyPort`
// with 4 workers; with a program folder, its data files go to that folder's QVM_GRAPH/LINK0/.
inline void PointAtTestSite(LinkAnalysisDataStruct* record, int proxyPort, const std::string& program = "") {
  std::snprintf(record->webServerName, sizeof record->webServerName, "http://www.example.com/");
  std::snprintf(record->startingPage, sizeof record->startingPage, "/index.htm");
  std::snprintf(record->proxyHost, sizeof record->proxyHost, "127.0.0.1");
  record->proxyPort = proxyPort;
  record->numThreads = 4;
  record->dialupTimeout = record->generalPurposeTimeout = 10;
  record->flags = kLinkOutsideLinks | kLinkSearchAllInsideLinks | kLinkStayBelow;
  if (program.empty()) return;
  const std::string data = program + "/QVM_GRAPH/LINK0/";
  std::filesystem::create_directories(data);
  std::snprintf(record->dataFolder, sizeof record->dataFolder, "%s", data.c_str());
  std::snprintf(record->databaseFile, sizeof record->databaseFile, "%sZIROVEDA.DAT", data.c_str());
  std::snprintf(record->referenceFile, sizeof record->referenceFile, "%sZIROVEDA.REF", data.c_str());
  std::snprintf(record->dynamicDataFile, sizeof record->dynamicDataFile, "%sZIROVEDA.DYD", data.c_str());
}
