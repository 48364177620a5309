// The remote web server's threads and settings.
#include "remote_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "qvwin.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/qvpath.h"
#include "remote_reports.h"
#include "remote_request.h"
#include "remote_script.h"
#include "remote_sessions.h"
#include "settings.h"

namespace host {

namespace {

std::mutex g_stateLock;  // start and stop
std::string g_boundAddress;  // the WebAddress the listener was bound with (under g_stateLock)
// The settings record: StartRemoteServer (UI thread, or a connection thread's
// "%saveOptRemote%") replaces it while connections run, so each request works on a copy.
qvp::Mutex g_settingsLock;
RemoteServerSettings g_settings GUARDED_BY(g_settingsLock){};
std::atomic<bool> g_running{false};
std::atomic<int> g_listenFd{-1};
std::atomic<int> g_port{0};
std::atomic<int> g_connections{0};
// The listening thread. Never destroyed: a server still running when the process ends must not
// take it down from a static destructor.
std::thread& Listener() {
  static auto* thread = new std::thread();
  return *thread;
}
std::mutex g_logLock;
int g_logFd = -1;

void CopyText(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

std::string ReadKey(const char* key, const char* fallback, size_t size) {
  std::string buffer(size, '\0');
  GetPrivateProfileStringA("Defaults", key, fallback, buffer.data(), static_cast<DWORD>(size), GetSettingsFilePath());
  return buffer.c_str();
}

void ReadSettings(RemoteServerSettings& s) {
  CopyText(s.SettingsFile, sizeof s.SettingsFile, GetSettingsFilePath());
  CopyText(s.ProgramFolder, sizeof s.ProgramFolder, GetProgramFolderText());
  CopyText(s.WebEnable, sizeof s.WebEnable, ReadKey("WebEnable", "FALSE", 10));
  CopyText(s.WebAddress, sizeof s.WebAddress, ReadKey("WebAddress", "", 100));
  CopyText(s.WebAdmin, sizeof s.WebAdmin, ReadKey("WebAdmin", "", 100));
  const char* file = s.SettingsFile;
  s.WebUserTimeout = static_cast<uint32_t>(GetPrivateProfileIntA("Defaults", "WebUserTimeout", 30, file));
  s.WebNoReports = static_cast<int32_t>(GetPrivateProfileIntA("Defaults", "WebNoReports", 10, file));
  s.WebNoDays = static_cast<int32_t>(GetPrivateProfileIntA("Defaults", "WebNoDays", 7, file));
  s.WebLogging = static_cast<int32_t>(GetPrivateProfileIntA("Defaults", "WebLogging", 0, file));
  s.WebAllowReport = static_cast<int32_t>(GetPrivateProfileIntA("Defaults", "WebAllowReport", 0, file));
}

bool Enabled(const RemoteServerSettings& s) { return s.WebEnable[0] == 't' || s.WebEnable[0] == 'T'; }

// Reads the head (up to the blank line) and a posted form body within the read deadline:
// 10 idle seconds at first, 5 after data, and never longer than the deadline in all.
void ReadRequest(int fd, std::string* head, std::string* body, bool* tooBig) {
  std::string data;
  const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(RemoteReadTimeoutSeconds()) * 1000;
  int idle = 10;
  size_t headEnd = std::string::npos;
  size_t wanted = 0;
  auto receive = [&](size_t limit) {
    while (g_running && data.size() < limit) {
      uint64_t now = GetTickCount64();
      if (now >= deadline || idle <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      int r = poll(&p, 1, static_cast<int>(std::min<uint64_t>(1000, deadline - now)));
      if (r <= 0) {
        --idle;
        continue;
      }
      char chunk[2048];
      ssize_t n = recv(fd, chunk, std::min(sizeof chunk, limit - data.size()), 0);
      if (n <= 0) return false;
      data.append(chunk, static_cast<size_t>(n));
      idle = 5;
      return true;
    }
    return false;
  };
  while (headEnd == std::string::npos) {
    if (data.size() >= kMaxRequestHead || !receive(kMaxRequestHead + kMaxRequestBody)) break;
    headEnd = data.find("\r\n\r\n");
  }
  if (headEnd == std::string::npos) {
    // No blank line within the limit: what came is parsed (a cut head is refused there).
    *tooBig = data.size() >= kMaxRequestHead;
    *head = data.substr(0, std::min(data.size(), kMaxRequestHead));
    return;
  }
  *head = data.substr(0, headEnd);
  *head += "\r\n";
  // A posted form: its Content-Length, at most kMaxRequestBody.
  std::string lower = *head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.rfind("post", 0) != 0) return;
  size_t cl = lower.find("\ncontent-length:");
  if (cl == std::string::npos) return;
  long length = std::strtol(lower.c_str() + cl + 16, nullptr, 10);
  if (length < 0 || static_cast<size_t>(length) > kMaxRequestBody) {
    *tooBig = true;
    return;
  }
  wanted = headEnd + 4 + static_cast<size_t>(length);
  while (data.size() < wanted && receive(wanted)) {
  }
  *body = data.size() > headEnd + 4 ? data.substr(headEnd + 4, std::min(data.size(), wanted) - headEnd - 4) : "";
}

void ServeConnection(int fd, sockaddr_in peer) {
  timeval sendLimit{RemoteReadTimeoutSeconds(), 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  {
    RemoteServerSettings settings = ServerSettings();
    ServerRequest request(&settings, fd, peer);
    std::string head, body;
    bool tooBig = false;
    ReadRequest(fd, &head, &body, &tooBig);
    if (tooBig) {
      request.Send("HTTP/1.0 413 Request Too Large\r\nReferrer-Policy: no-referrer\r\n\r\n");
    } else {
      request.SetReceived(head, body);
      if (request.Parse()) {
        RunScript(request);
      } else {
        request.SendHeader();
      }
    }
    if (settings.WebLogging) WriteRemoteLog(request.FormatLogLine());
  }
  // The answer is complete: the slot is free again while the peer takes the rest.
  --g_connections;
  // The answer reaches the peer before the socket closes: no reset of unread data.
  shutdown(fd, SHUT_WR);
  pollfd p{fd, POLLIN, 0};
  char drain[512];
  for (int i = 0; i < 4 && poll(&p, 1, 25) > 0 && recv(fd, drain, sizeof drain, 0) > 0; ++i) {
  }
  close(fd);
}

void ListenLoop(int listenFd) {
  uint64_t quietSince = GetTickCount64();
  while (g_running) {
    // Sleeps until a connection or the clean-up is due; stopping shuts the socket down, which
    // ends the wait at once.
    const uint64_t quiet = GetTickCount64() - quietSince;
    pollfd p{listenFd, POLLIN, 0};
    int r = poll(&p, 1, quiet >= 30000 ? 0 : static_cast<int>(30000 - quiet));
    if (!g_running) break;
    if (r <= 0) {
      if (GetTickCount64() - quietSince >= 30000) {
        OutputDebugStringA("Clean up dead users\r\n");
        CleanUpRemoteServer();
        quietSince = GetTickCount64();
      }
      continue;
    }
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
      // The server has stopped: the next StartRemoteServer may start it again.
      g_running = false;
      break;
    }
    quietSince = GetTickCount64();
    // A bounded number of connections: the surplus is closed at once.
    if (g_connections >= kMaxConnections) {
      close(fd);
      continue;
    }
    ++g_connections;
    try {
      std::thread(ServeConnection, fd, peer).detach();
    } catch (...) {
      close(fd);
      --g_connections;
    }
  }
  ClearSessions();
}

int OpenListener(const RemoteServerSettings& s) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(99);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  std::string text = s.WebAddress;
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    address.sin_port = htons(static_cast<uint16_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 10)));
    text.resize(colon);
  }
  if (!text.empty() && inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) address.sin_addr.s_addr = inet_addr(text.c_str());
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    qvp::SayOnStderr("quorvane: remote server: socket failed");
    return -1;
  }
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    qvp::SayOnStderr("quorvane: remote server: bind failed (%s): %s", s.WebAddress, std::strerror(errno));
    close(fd);
    return -1;
  }
  if (listen(fd, SOMAXCONN) != 0) {
    qvp::SayOnStderr("quorvane: remote server: listen failed");
    close(fd);
    return -1;
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  g_port = ntohs(bound.sin_port);
  return fd;
}

}  // namespace

RemoteServerSettings ServerSettings() {
  qvp::MutexLock g(&g_settingsLock);
  return g_settings;
}

int RemoteReadTimeoutSeconds() {
  int v = static_cast<int>(GetPrivateProfileIntA("Defaults", "WebReadTimeout", 30, GetSettingsFilePath()));
  return v < 1 ? 1 : v > 300 ? 300 : v;
}

bool RemoteServerRunning() { return g_running; }
int RemoteServerPort() { return g_running ? g_port.load() : 0; }

namespace {

// Ends the listening thread (its sessions go with it); the caller holds g_stateLock.
void StopListener() {
  g_running = false;
  int fd = g_listenFd.exchange(-1);
  // Wakes the thread's wait at once rather than at its next poll timeout.
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
  if (Listener().joinable()) Listener().join();
  if (fd >= 0) close(fd);
}

}  // namespace

void StartRemoteServer() {
  std::lock_guard guard(g_stateLock);
  RemoteServerSettings s{};
  ReadSettings(s);
  std::string folder = s.ProgramFolder;
  CopyText(s.WebRootFolder, sizeof s.WebRootFolder, folder + "wwwroot");
  CopyText(s.UsersFolder, sizeof s.UsersFolder, folder + "Reports/Remote Reports/users");
  // A new address or port needs a new listening socket: the running server stops first.
  if (g_running && Enabled(s) && g_boundAddress != s.WebAddress) StopListener();
  if (!g_running && Enabled(s)) {
    StopListener();  // a thread that ended on its own is joined and its socket closed
    for (const char* sub : {"Reports", "Reports/Remote Reports", "Reports/Remote Reports/users"}) {
      auto existing = qvp::ResolveExisting(folder + sub);
      if (!existing) mkdir((folder + sub).c_str(), 0700);
    }
    if (auto users = qvp::ResolveExisting(s.UsersFolder)) CopyText(s.UsersFolder, sizeof s.UsersFolder, *users);
    {
      qvp::MutexLock g(&g_settingsLock);
      g_settings = s;
    }
    int fd = OpenListener(s);
    if (fd >= 0) {
      g_listenFd = fd;
      g_boundAddress = s.WebAddress;
      g_running = true;
      Listener() = std::thread(ListenLoop, fd);
    }
  } else {
    if (g_running && !Enabled(s)) StopListener();
    // The folders of a running server stay those it was started with.
    qvp::MutexLock g(&g_settingsLock);
    if (g_running) {
      CopyText(s.WebRootFolder, sizeof s.WebRootFolder, g_settings.WebRootFolder);
      CopyText(s.UsersFolder, sizeof s.UsersFolder, g_settings.UsersFolder);
    }
    g_settings = s;
  }
  std::lock_guard log(g_logLock);
  if (s.WebLogging && g_logFd < 0) {
    g_logFd = open((folder + "Remote.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  } else if (!s.WebLogging && g_logFd >= 0) {
    close(g_logFd);
    g_logFd = -1;
  }
}

void StopRemoteServer() {
  {
    std::lock_guard guard(g_stateLock);
    StopListener();
  }
  // Connections still running finish soon: their reading stops with the running flag.
  for (int i = 0; i < 200 && g_connections > 0; ++i) usleep(10000);
  std::lock_guard log(g_logLock);
  if (g_logFd >= 0) close(g_logFd);
  g_logFd = -1;
}

void CleanUpRemoteServer() {
  const RemoteServerSettings s = ServerSettings();
  ExpireSessions(GetTickCount(), s.WebUserTimeout * 60000u);
  RemoveOldReports(s.UsersFolder, s.WebNoDays, LocalFileTime(qvp::UnixNow()));
}

void WriteRemoteLog(const std::string& line) {
  std::lock_guard log(g_logLock);
  if (g_logFd < 0) return;
  if (write(g_logFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    qvp::SayOnStderr("quorvane: cannot append to Remote.log: %s", qvp::ErrnoText(errno).c_str());
}

}  // namespace host
