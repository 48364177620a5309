// "FTP4W32.DLL": one process-wide session. Synchronous calls run on the caller's thread under
// the session lock; a transfer in asynchronous mode runs on a thread of its own, posts its
// progress and then its end to the caller's window, and leaves the session free before the
// end message goes, so the window may start the next transfer when it hears it.
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>

#include "ftp_connection.h"
#include "ftp_listing.h"
#include "qvshims/ftp4w32.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/message.h"
#include "qvwin/replacing_file.h"
#include "qvwin/qvpath.h"

namespace {

struct Session {
  qvp::Mutex lock;
  bool initialized GUARDED_BY(lock) = false;
  bool asynchronous GUARDED_BY(lock) = false;
  bool passive GUARDED_BY(lock) = false;
  int port GUARDED_BY(lock) = 21;
  int timeout GUARDED_BY(lock) = 120;
  std::unique_ptr<ftp::Connection> connection GUARDED_BY(lock);
  bool busy GUARDED_BY(lock) = false;  // a transfer thread owns the connection
  std::thread worker GUARDED_BY(lock);
  std::atomic<bool> abort{false};
  std::atomic<int64_t> total{0};
};

// Never destroyed: a transfer thread may still be ending when the process exits.
Session& S() {
  static Session* session = new Session;
  return *session;
}

// The code for a call that needs a live, idle connection, else 0.
int Unusable(Session& s) REQUIRES(s.lock) {
  if (!s.initialized) return kFtpNotInitialized;
  if (!s.connection) return kFtpNotConnected;
  if (s.busy) return kFtpCommandInProgress;
  return kFtpOk;
}

bool Text(LPCSTR p) { return p && ftp::SafeText(p); }

// Ends the connection, stopping a running transfer first.
void Drop(Session& s) {
  std::thread worker;
  {
    qvp::MutexLock lock(&s.lock);
    if (s.busy) s.abort = true;
    worker = std::move(s.worker);
  }
  if (worker.joinable()) worker.join();
  qvp::MutexLock lock(&s.lock);
  s.connection.reset();
  s.busy = false;
}

int StartTransfer(bool send, LPCSTR remote, LPCSTR local, char type, BOOL notify, HWND window, UINT message) {
  Session& s = S();
  qvp::MutexLock lock(&s.lock);
  if (int r = Unusable(s)) return r;
  if (!Text(remote) || !*remote || !local || !*local || (type != 'I' && type != 'A' && type != 'i' && type != 'a'))
    return kFtpBadParameters;
  if (s.worker.joinable()) s.worker.join();  // an ended transfer: its thread no longer locks
  std::string localPath = qvp::ResolveForCreate(local);
  FILE* file = std::fopen(localPath.c_str(), send ? "rb" : "wb");
  if (!file) return kFtpCannotOpenFile;
  int64_t size = -1;
  if (send) {
    struct stat st;
    if (fstat(fileno(file), &st) == 0) size = st.st_size;
  } else if (int r = s.connection->Size(remote, &size)) {
    std::fclose(file);
    std::remove(localPath.c_str());
    return r;
  }
  s.total = size > 0 ? size : 0;
  s.abort = false;
  const bool text = type == 'A' || type == 'a';
  const bool tell = notify && window;
  // The transfer owns the connection until busy is cleared; nothing else touches it meanwhile.
  ftp::Connection* connection = s.connection.get();
  auto run = [&s, connection, send, file, text, tell, window, message, size, path = std::string(remote)]() -> int {
    int64_t last = -1;
    ftp::TransferControl control;
    control.abort = &s.abort;
    if (tell) {
      control.progress = [&last, window, message](int64_t bytes) {
        if (bytes == last) return;
        last = bytes;
        // Only the newest count matters: a fast transfer holds one place in the queue.
        QvPostEventMessage(window, message, kFtpNotifyProgress, LPARAM(bytes), QV_POST_LATEST);
      };
    }
    int r = send ? connection->Send(path, file, size, text, control) : connection->Receive(path, file, text, control);
    if (std::fclose(file) != 0 && r == kFtpOk && !send) r = kFtpCannotWriteFile;
    return r;
  };
  if (!s.asynchronous) return run();
  s.busy = true;
  s.worker = std::thread([&s, run, tell, window, message] {
    int r = run();
    {
      qvp::MutexLock done(&s.lock);
      s.busy = false;
    }
    // The caller waits for the end: it must not be lost to a full queue.
    if (tell) QvPostEventMessage(window, message, kFtpNotifyEnd, LPARAM(r), QV_POST_ONCE);
  });
  return kFtpOk;
}

}  // namespace

extern "C" {

QV_EXPORT int WINAPI FtpInit(HWND) {
  qvp::MutexLock lock(&S().lock);
  S().initialized = true;
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpRelease(void) {
  {
    qvp::MutexLock lock(&S().lock);
    if (!S().initialized) return kFtpReleaseWithoutInit;
  }
  // A session left open is closed here rather than kept past the library's end.
  Drop(S());
  // The library stays mapped once loaded: the next user starts from the defaults, as from a
  // fresh load.
  Session& s = S();
  qvp::MutexLock lock(&s.lock);
  s.initialized = s.asynchronous = s.passive = false;
  s.port = 21;
  s.timeout = 120;
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpSetSynchronousMode(void) {
  qvp::MutexLock lock(&S().lock);
  S().asynchronous = false;
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpSetAsynchronousMode(void) {
  qvp::MutexLock lock(&S().lock);
  S().asynchronous = true;
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpSetDefaultPort(int port) {
  if (port <= 0 || port > 65535) return kFtpBadParameters;
  qvp::MutexLock lock(&S().lock);
  S().port = port;
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpSetDefaultTimeOut(int seconds) {
  if (seconds <= 0) return kFtpBadParameters;
  qvp::MutexLock lock(&S().lock);
  S().timeout = seconds;
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpSetPassiveMode(int on) {
  Session& s = S();
  qvp::MutexLock lock(&s.lock);
  s.passive = on != 0;
  // Callers choose the mode after logging in, just before a transfer.
  if (s.connection && !s.busy) s.connection->SetPassive(s.passive);
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpLogin(LPCSTR host, LPCSTR user, LPCSTR password, HWND, UINT) {
  Session& s = S();
  qvp::MutexLock lock(&s.lock);
  if (!s.initialized) return kFtpNotInitialized;
  if (s.connection) return kFtpSessionUsed;
  if (!host || !*host || std::strspn(host, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") !=
                             std::strlen(host))
    return kFtpBadParameters;
  ftp::Settings settings;
  settings.host = host;
  settings.user = user && *user ? user : "anonymous";
  settings.password = password ? password : "";
  if (!ftp::SafeText(settings.user) || !ftp::SafeText(settings.password)) return kFtpBadParameters;
  settings.port = s.port;
  settings.timeoutSeconds = s.timeout;
  settings.passive = s.passive;
  auto connection = std::make_unique<ftp::Connection>(settings);
  if (int r = connection->Login()) return r;
  s.connection = std::move(connection);
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpOpenConnection(LPCSTR host) { return FtpLogin(host, nullptr, nullptr, nullptr, 0); }

QV_EXPORT int WINAPI FtpPWD(LPSTR buffer, UINT size) {
  Session& s = S();
  qvp::MutexLock lock(&s.lock);
  if (int r = Unusable(s)) return r;
  const std::string& folder = s.connection->folder();
  if (!buffer || folder.size() >= size) return kFtpBadParameters;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpCWD(LPCSTR folder) {
  Session& s = S();
  qvp::MutexLock lock(&s.lock);
  if (int r = Unusable(s)) return r;
  if (!Text(folder) || !*folder) return kFtpBadParameters;
  return s.connection->ChangeFolder(folder);
}

QV_EXPORT int WINAPI FtpDir(LPCSTR pattern, LPCSTR localFile, BOOL longForm, HWND, UINT) {
  Session& s = S();
  qvp::MutexLock lock(&s.lock);
  if (int r = Unusable(s)) return r;
  if (!localFile || !*localFile || (pattern && !Text(pattern))) return kFtpBadParameters;
  std::string asked = pattern ? pattern : "", listing, filter;
  // Name patterns are matched here: servers differ in whether and how they expand them.
  if (ftp::HasPattern(ftp::LastPart(asked))) {
    filter = ftp::LastPart(asked);
    asked = ftp::FolderOf(ftp::JoinPath(s.connection->folder(), asked));
  }
  std::string path = qvp::ResolveForCreate(localFile);
  int r = s.connection->List(asked, longForm != 0, &listing);
  if (r != kFtpOk) {
    std::remove(path.c_str());  // no stale listing may pass for this one
    return r;
  }
  if (!qvp::ReplaceFileWhole(path, ftp::FilterListing(listing, filter, longForm != 0))) return kFtpCannotWriteFile;
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpRecvFile(LPCSTR remote, LPCSTR local, char type, BOOL notify, HWND window, UINT message) {
  return StartTransfer(false, remote, local, type, notify, window, message);
}

QV_EXPORT int WINAPI FtpSendFile(LPCSTR remote, LPCSTR local, char type, BOOL notify, HWND window, UINT message) {
  return StartTransfer(true, remote, local, type, notify, window, message);
}

QV_EXPORT LONG WINAPI FtpBytesToBeTransferred(void) {
  int64_t total = S().total.load();
  return LONG(total > INT32_MAX ? INT32_MAX : total);
}

QV_EXPORT int WINAPI FtpAbort(void) {
  S().abort = true;
  return kFtpOk;
}

QV_EXPORT int WINAPI FtpCloseConnection(void) {
  Session& s = S();
  std::unique_ptr<ftp::Connection> closing;
  {
    qvp::MutexLock lock(&s.lock);
    if (int r = Unusable(s)) return r;
    if (s.worker.joinable()) s.worker.join();
    closing = std::move(s.connection);
  }
  return kFtpOk;  // the connection says QUIT as it goes
}

QV_EXPORT int WINAPI FtpLocalClose(void) {
  Drop(S());
  return kFtpOk;
}

}  // extern "C"
