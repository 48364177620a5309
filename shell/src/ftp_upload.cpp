// Report upload over the FTP client library.
#include "qvshell/ftp_upload.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qvshell/helpers.h"
#include "qvshell/progress.h"
#include "qvshell/winhelpers.h"
#include "qvwin.h"

namespace {

constexpr char kCaption[] = "Zovevevuv User Interface DLL";
constexpr char kWindowClass[] = "QvShellFtpUpload";
constexpr UINT kSendMessage = 1119;
constexpr int kTimeoutSeconds = 120;

typedef int(WINAPI* InitProc)(HWND);
typedef int(WINAPI* VoidProc)(void);
typedef int(WINAPI* IntProc)(int);
typedef int(WINAPI* LoginProc)(LPCSTR, LPCSTR, LPCSTR, HWND, UINT);
typedef int(WINAPI* TransferProc)(LPCSTR, LPCSTR, char, BOOL, HWND, UINT);

// The FTP client library, bound once per process and kept to its end (released by the
// system then: other libraries' exit handlers may still run after ours).
struct FtpLibrary {
  HMODULE module = nullptr;
  bool bound = false;
  InitProc init = nullptr;
  VoidProc release = nullptr, synchronous = nullptr, asynchronous = nullptr, abort = nullptr, close = nullptr,
           localClose = nullptr;
  IntProc port = nullptr, timeout = nullptr, passive = nullptr;
  LoginProc login = nullptr;
  TransferProc send = nullptr;

  bool Bind() {
    if (bound) return true;
    static const char* const kNames[] = {
        "FtpRelease", "FtpInit", "FtpBytesToBeTransferred", "FtpSetDefaultPort", "FtpSetDefaultTimeOut", "FtpLogin",
        "FtpOpenConnection", "FtpCloseConnection", "FtpLocalClose", "FtpRecvFile", "FtpSendFile", "FtpDir",
        "FtpSetAsynchronousMode", "FtpSetSynchronousMode", "FtpAbort", "FtpPWD", "FtpCWD", "FtpSetPassiveMode"};
    if (!module) module = LoadLibraryA("FTP4W32.DLL");
    if (!module) return false;
    for (const char* name : kNames)
      if (!GetProcAddress(module, name)) {
        FreeLibrary(module);
        module = nullptr;
        return false;
      }
    auto get = [&](const char* name) { return GetProcAddress(module, name); };
    init = reinterpret_cast<InitProc>(get("FtpInit"));
    release = reinterpret_cast<VoidProc>(get("FtpRelease"));
    synchronous = reinterpret_cast<VoidProc>(get("FtpSetSynchronousMode"));
    asynchronous = reinterpret_cast<VoidProc>(get("FtpSetAsynchronousMode"));
    abort = reinterpret_cast<VoidProc>(get("FtpAbort"));
    close = reinterpret_cast<VoidProc>(get("FtpCloseConnection"));
    localClose = reinterpret_cast<VoidProc>(get("FtpLocalClose"));
    port = reinterpret_cast<IntProc>(get("FtpSetDefaultPort"));
    timeout = reinterpret_cast<IntProc>(get("FtpSetDefaultTimeOut"));
    passive = reinterpret_cast<IntProc>(get("FtpSetPassiveMode"));
    login = reinterpret_cast<LoginProc>(get("FtpLogin"));
    send = reinterpret_cast<TransferProc>(get("FtpSendFile"));
    init(nullptr);
    bound = true;
    return true;
  }
};

FtpLibrary& Library() {
  static FtpLibrary library;
  return library;
}

// The end of the running upload, as the library reports it to the notification window.
struct UploadWait {
  bool ended = false;
  LPARAM result = 0;
  ULONGLONG lastProgress = 0;
};
UploadWait g_wait;

LRESULT CALLBACK UploadWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSendMessage) {
    g_wait.lastProgress = GetTickCount64();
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
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &UploadWndProc;
    wc.hInstance = self;
    wc.lpszClassName = kWindowClass;
    registered = RegisterClassA(&wc) != 0;
  }
  return registered ? CreateWindowExA(0, kWindowClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, self, nullptr) : nullptr;
}

// The library's string id for a result code, 0 for codes without one.
UINT ResultStringId(int code) {
  if (code == 1 || code == 2) return static_cast<UINT>(5539 + code);
  if (code == -1) return 5542;
  if (code >= 1000 && code <= 1013) return static_cast<UINT>(5543 + code - 1000);
  if (code >= 2001 && code <= 2007) return static_cast<UINT>(5557 + code - 2001);
  if (code >= 3001 && code <= 3002) return static_cast<UINT>(5564 + code - 3001);
  if (code >= 5002 && code <= 5005) return static_cast<UINT>(5566 + code - 5002);
  return 0;
}

// The text of a library result: the library's own string, else its number.
std::string Reason(int code) {
  UINT id = ResultStringId(code);
  std::string text = id ? LoadDllString(id) : std::string();
  return text.empty() ? "FTP result " + std::to_string(code) : text;
}

void Box(HWND owner, const std::string& text) { MessageBoxA(owner, text.c_str(), kCaption, MB_OK | MB_ICONERROR); }

void Bar(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!bar) return;
  SendMessageA(bar, message, wParam, lParam);
  UpdateWindow(bar);
  QVUI_MyPeekMessage();
}

// Sends one file and waits for its end, pumping messages; the library's result.
int SendOne(FtpLibrary& ftp, HWND window, const std::string& remote, const char* local) {
  g_wait = UploadWait{};
  g_wait.lastProgress = GetTickCount64();
  int r = ftp.send(remote.c_str(), local, 'I', TRUE, window, kSendMessage);
  if (r != 0) return r;
  while (!g_wait.ended) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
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
    if (t.port <= 0 || t.port > 65535) t.port = 21;
  }
  t.folder = slash == std::string::npos ? "/" : text.substr(slash, text.find_last_of('/') - slash + 1);
  return t;
}

}  // namespace qvui

extern "C" int QVUI_FTPSendFiles(HWND bar, LPCSTR url, int count, LPCSTR* paths, LPCSTR user, LPCSTR password) {
  FtpLibrary& ftp = Library();
  if (!ftp.Bind()) {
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
  for (int i = 0; i < count && paths && paths[i]; ++i) {
    std::string local = paths[i];
    size_t cut = local.find_last_of("/\\");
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
