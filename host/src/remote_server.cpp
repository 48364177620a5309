// The remote web server's threads and settings.
#include "remote_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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
#include "remote_loop.h"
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
// WebReadTimeout as the last StartRemoteServer read it.
std::atomic<int> g_readTimeout{30};
// The connection loop and its thread (under g_stateLock). Never destroyed: a server still
// running when the process ends must not take it down from a static destructor.
ConnectionLoop* g_loop = nullptr;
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

// Answers one complete request on a worker thread.
void AnswerRequest(const ArrivedRequest& arrived) {
  timeval sendLimit{g_readTimeout.load(), 0};
  setsockopt(arrived.fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  RemoteServerSettings settings = ServerSettings();
  ServerRequest request(&settings, arrived.fd, arrived.peer);
  if (arrived.tooBig) {
    request.Send("HTTP/1.0 413 Request Too Large\r\nReferrer-Policy: no-referrer\r\n\r\n");
  } else {
    request.SetReceived(arrived.head, arrived.body);
    if (request.Parse()) {
      RunScript(request);
    } else {
      request.SendHeader();
    }
  }
  if (settings.WebLogging) WriteRemoteLog(request.FormatLogLine());
}

// The loop's thread: serves until stopped; the sessions end with it.
void Serve(ConnectionLoop* loop) {
  // A failed listening socket stops the server: the next StartRemoteServer may start it again.
  if (!loop->Run()) g_running = false;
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

// Ends the loop's thread (its sessions go with it); the caller holds g_stateLock. Answers
// being written go on in their workers.
void StopListener() {
  g_running = false;
  int fd = g_listenFd.exchange(-1);
  if (g_loop) g_loop->Stop();
  if (Listener().joinable()) Listener().join();
  delete g_loop;
  g_loop = nullptr;
  if (fd >= 0) close(fd);
}

}  // namespace

bool RemoteServerEnabled() {
  RemoteServerSettings s{};
  ReadSettings(s);
  return Enabled(s);
}

void StartRemoteServer() {
  std::lock_guard guard(g_stateLock);
  RemoteServerSettings s{};
  ReadSettings(s);
  g_readTimeout = RemoteReadTimeoutSeconds();
  if (g_loop) g_loop->SetReadTimeout(g_readTimeout);
  std::string folder = s.ProgramFolder;
  CopyText(s.WebRootFolder, sizeof s.WebRootFolder, folder + "wwwroot");
  CopyText(s.UsersFolder, sizeof s.UsersFolder, folder + "Reports/Remote Reports/users");
  // A new address or port needs a new listening socket: the running server stops first.
  if (g_running && Enabled(s) && g_boundAddress != s.WebAddress) StopListener();
  if (!g_running && Enabled(s)) {
    StopListener();  // a thread that ended on its own is joined and its socket closed
    for (const char* sub : {"Reports", "Reports/Remote Reports", "Reports/Remote Reports/users"}) {
      // Made in the data folder when the program folder is an installed one.
      auto existing = qvp::ResolveExisting(folder + sub);
      if (!existing) mkdir(qvp::ResolveForCreate(folder + sub).c_str(), 0700);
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
      g_loop = new ConnectionLoop(fd, AnswerRequest, [] {
        OutputDebugStringA("Clean up dead users\r\n");
        CleanUpRemoteServer();
      });
      g_loop->SetReadTimeout(g_readTimeout);
      g_running = true;
      Listener() = std::thread(Serve, g_loop);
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
    g_logFd = open(qvp::ResolveForCreate(folder + "Remote.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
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
  // Answers being written finish, or are cut off.
  ConnectionLoop::FinishAnswers(2000);
  std::lock_guard log(g_logLock);
  if (g_logFd >= 0) close(g_logFd);
  g_logFd = -1;
}

void CleanUpRemoteServer() {
  const RemoteServerSettings s = ServerSettings();
  ExpireSessions(GetTickCount(), SessionTimeoutMs(s.WebUserTimeout));
  RemoveOldReports(s.UsersFolder, s.WebNoDays, LocalFileTime(qvp::UnixNow()));
}

void WriteRemoteLog(const std::string& line) {
  std::lock_guard log(g_logLock);
  if (g_logFd < 0) return;
  if (write(g_logFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    qvp::SayOnStderr("quorvane: cannot append to Remote.log: %s", qvp::ErrnoText(errno).c_str());
}

}  // namespace host
