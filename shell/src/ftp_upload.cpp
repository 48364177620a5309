// Report upload over the FTP client library of the process's network binding.
#include "qvshell/ftp_upload.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qvshell/helpers.h"
#include "qvshell/net_libraries.h"
#include "qvshell/nethelp.h"
#include "qvshell/progress.h"
#include "qvshell/winhelpers.h"
#include "qvwin.h"

namespace {

// Uploads a list of local files one after another over a single FTP session and shows the progress
// in an optional bar. The login runs with the library in synchronous mode. The transfers run in
// asynchronous mode: the library notifies a hidden window, whose procedure records the end in
// g_wait, while SendOne pumps messages until it sees that. Before the session is closed the
// library is put back into synchronous mode. g_wait describes one transfer at a time and is reset
// for each file.
constexpr char kUploadCaption[] = "Zovevevuv User Interface DLL";
constexpr char kWindowClass[] = "QvShellFtpUpload";
constexpr UINT kSendMessage = 1119;
constexpr int kTimeoutSeconds = 120;

typedef int(WINAPI* VoidProc)(void);
typedef int(WINAPI* IntProc)(int);
typedef int(WINAPI* LoginProc)(LPCSTR, LPCSTR, LPCSTR, HWND, UINT);
typedef int(WINAPI* TransferProc)(LPCSTR, LPCSTR, char, BOOL, HWND, UINT);

// The FTP calls an upload makes, from the process's network binding (one use held while the
// upload runs).
struct FtpCalls {
  // Members are initialised in declaration order, so this one must stay first: the libraries have
  // to be loaded before Get looks up the pointers below.
  bool bound = LoadNetLibraries() == 1;
  VoidProc synchronous = Get<VoidProc>(FtpFn::FtpSetSynchronousMode);
  VoidProc asynchronous = Get<VoidProc>(FtpFn::FtpSetAsynchronousMode);
  VoidProc abort = Get<VoidProc>(FtpFn::FtpAbort);
  VoidProc close = Get<VoidProc>(FtpFn::FtpCloseConnection);
  VoidProc localClose = Get<VoidProc>(FtpFn::FtpLocalClose);
  IntProc port = Get<IntProc>(FtpFn::FtpSetDefaultPort);
  IntProc timeout = Get<IntProc>(FtpFn::FtpSetDefaultTimeOut);
  LoginProc login = Get<LoginProc>(FtpFn::FtpLogin);
  TransferProc send = Get<TransferProc>(FtpFn::FtpSendFile);

  template <typename P>
  static P Get(FtpFn fn) {
    return reinterpret_cast<P>(FtpProc(fn));
  }
  // Gives the use back only if the load succeeded, which keeps loads and frees in balance. Copying
  // is deleted because a copy would free the same use a second time.
  ~FtpCalls() {
    if (bound) FreeNetLibraries();
  }
  FtpCalls() = default;
  FtpCalls(const FtpCalls&) = delete;
  FtpCalls& operator=(const FtpCalls&) = delete;
};

// The end of the running upload, as the library reports it to the notification window.
struct UploadWait {
  bool ended = false;
  LPARAM result = 0;
  // The tick of the latest notification. The timeout is measured from here, so it limits silence,
  // not the total length of a transfer.
  ULONGLONG lastProgress = 0;
};
UploadWait g_wait;

LRESULT CALLBACK UploadWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSendMessage) {
    g_wait.lastProgress = GetTickCount64();
    // Every notification counts as progress, but only wParam 1 marks the end, with the library's
    // result in lParam.
    if (wParam == 1) {
      g_wait.ended = true;
      g_wait.result = lParam;
    }
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateNotifyWindow() {
  static bool registered = false;
  HINSTANCE self = QvGetModuleHandleFromAddress(reinterpret_cast<const void*>(&CreateNotifyWindow));
  // A failed registration leaves the flag false, so the next upload tries again.
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &UploadWndProc;
    wc.hInstance = self;
    wc.lpszClassName = kWindowClass;
    registered = RegisterClassA(&wc) != 0;
  }
  return registered ? CreateWindowExA(0, kWindowClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, self, nullptr) : nullptr;
}

// The text of a library result: the library's own string, else its number.
std::string Reason(int code) {
  // Starts empty so that a code without a library string falls through to its number, such as "FTP
  // result 2007".
  char text[256] = "";
  GetFtpErrorString(code, text);
  return text[0] ? std::string(text) : "FTP result " + std::to_string(code);
}

void Box(HWND owner, const std::string& text) { MessageBoxA(owner, text.c_str(), kUploadCaption, MB_OK | MB_ICONERROR); }

void Bar(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!bar) return;
  SendMessageA(bar, message, wParam, lParam);
  UpdateWindow(bar);
  QVUI_MyPeekMessage();
}

// Sends one file and waits for its end, pumping messages; the library's result.
int SendOne(FtpCalls& ftp, HWND window, const std::string& remote, const char* local) {
  // Cleared before the send starts, because an end left over from the previous file would stop the
  // loop below at once.
  g_wait = UploadWait{};
  g_wait.lastProgress = GetTickCount64();
  int r = ftp.send(remote.c_str(), local, 'I', TRUE, window, kSendMessage);
  // A nonzero result here means the transfer did not start, so there is no end to wait for.
  if (r != 0) return r;
  while (!g_wait.ended) {
    MSG msg;
    // The null window filter takes the messages of every window of this thread, so the rest of the
    // interface keeps working during the wait.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    // 120 seconds, that is 120000 ms, without a notification abort the transfer. The caller
    // handles 2007 like any other nonzero result.
    if (GetTickCount64() - g_wait.lastProgress > kTimeoutSeconds * 1000ull) {
      ftp.abort();
      g_wait.lastProgress = GetTickCount64();
      return 2007;
    }
    Sleep(10);
  }
  return static_cast<int>(g_wait.result);
}

}  // namespace

namespace qvui {

FtpTarget ParseFtpTarget(const char* url) {
  FtpTarget t;
  std::string text = url ? url : "";
  if (strncasecmp(text.c_str(), "ftp://", 6) == 0) text.erase(0, 6);
  size_t slash = text.find('/');
  t.host = text.substr(0, slash);
  size_t colon = t.host.find(':');
  if (colon != std::string::npos) {
    t.port = std::atoi(t.host.c_str() + colon + 1);
    t.host.resize(colon);
    // Text that is not a number becomes 0 in atoi and so ends up at 21 too.
    if (t.port <= 0 || t.port > 65535) t.port = 21;
  }
  // Keeps everything from the first slash through the last one. "host/pub/in" therefore gives
  // "/pub/"; a folder counts in full only when it ends in a slash.
  t.folder = slash == std::string::npos ? "/" : text.substr(slash, text.find_last_of('/') - slash + 1);
  return t;
}

}  // namespace qvui

// Returns 1 when the whole list was sent and 0 at the first failure, after showing a box. Files
// sent before the failure are not removed from the server.
extern "C" int QVUI_FTPSendFiles(HWND bar, LPCSTR url, int count, LPCSTR* paths, LPCSTR user, LPCSTR password) {
  FtpCalls ftp;
  if (!ftp.bound) {
    Box(bar, "Unable to load FTP4W32.DLL");
    return 0;
  }
  qvui::FtpTarget target = qvui::ParseFtpTarget(url);
  ftp.synchronous();
  ftp.port(target.port);
  ftp.timeout(kTimeoutSeconds);
  int r = ftp.login(target.host.c_str(), user ? user : "", password ? password : "", nullptr, 0);
  if (r != 0) {
    Box(bar, "Unable to connect to the URL\r\n" + target.host + "\r\nfor FTP upload.\r\n" + Reason(r));
    return 0;
  }
  HWND window = CreateNotifyWindow();
  if (!window) {
    if (ftp.close() != 0) ftp.localClose();
    Box(bar, "Unable to establish a session for FTP upload.");
    return 0;
  }
  ftp.asynchronous();
  Bar(bar, PBAR_SETTEXT, 0, reinterpret_cast<LPARAM>("Uploading files via FTP..."));
  Bar(bar, PBAR_SETPOS, 0, 0);
  Bar(bar, PBAR_SETRANGE, static_cast<WPARAM>(count), 0);
  int sent = 0;
  // A null entry ends the list early and still counts as success.
  for (int i = 0; i < count && paths && paths[i]; ++i) {
    std::string local = paths[i];
    size_t cut = local.find_last_of("/\\");
    // The remote name is the last part of the local path, cut at either kind of slash:
    // "C:\out\a.txt" with the folder "/in/" goes to "/in/a.txt".
    std::string remote = target.folder + (cut == std::string::npos ? local : local.substr(cut + 1));
    r = SendOne(ftp, window, remote, paths[i]);
    if (r != 0) {
      DestroyWindow(window);
      ftp.synchronous();
      if (ftp.close() != 0) ftp.localClose();
      Box(bar, "Unable to transmit\r\n" + local + "\r\nto " + remote + "\r\nduring FTP upload.\r\n" + Reason(r));
      return 0;
    }
    ++sent;
    Bar(bar, PBAR_SETPOS, static_cast<WPARAM>(sent), 0);
  }
  DestroyWindow(window);
  ftp.synchronous();
  if (ftp.close() != 0) ftp.localClose();
  return 1;
}
