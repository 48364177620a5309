// One logged-in FTP control connection over libcurl. Every call keeps to the connection's
// time-out; results are the library's codes (qvshims/ftp4w32.h).
#pragma once

#include "qvshims/curl_api.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace ftp {

struct Settings {
  std::string host, user, password;
  int port = 21;
  int timeoutSeconds = 120;
  bool passive = false;
};

// What a transfer reports and obeys while it runs.
struct TransferControl {
  const std::atomic<bool>* abort = nullptr;
  std::function<void(int64_t bytes)> progress;  // may be empty
};

// The library's code of a libcurl result.
[[nodiscard]] int ResultFromCurl(CURLcode code);
// True when the text may go into a command line (no CR, LF or NUL reaches the server).
bool SafeText(const std::string& text);

class Connection {
 public:
  explicit Connection(Settings settings);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Logs in; the current folder is then the server's login folder.
  [[nodiscard]] int Login();
  const std::string& folder() const { return folder_; }
  // Passive data connections from the next command on (the mode may change after login).
  void SetPassive(bool passive) { settings_.passive = passive; }
  // Changes the current folder (absolute or relative) after checking the server accepts it.
  [[nodiscard]] int ChangeFolder(const std::string& path);
  // The raw listing of `path` (a folder, or a file the server lists), or of the current
  // folder when empty; `longForm` asks LIST, else NLST.
  [[nodiscard]] int List(const std::string& path, bool longForm, std::string* listing);
  // The size of a remote file, -1 when the server does not say; fails when it is missing.
  [[nodiscard]] int Size(const std::string& path, int64_t* size);
  [[nodiscard]] int Receive(const std::string& path, FILE* file, bool text, const TransferControl& control);
  [[nodiscard]] int Send(const std::string& path, FILE* file, int64_t size, bool text, const TransferControl& control);

 private:
  std::string Url(const std::string& absolutePath, bool folder) const;
  void Prepare(const std::string& url);
  void WatchTransfer(const TransferControl& control);

  Settings settings_;
  const qvcurl::Api* api_ = nullptr;  // null when libcurl is missing
  CURL* curl_ = nullptr;
  std::string folder_ = "/";
};

}  // namespace ftp
