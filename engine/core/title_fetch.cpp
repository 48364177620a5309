// CVX_GetHTML_Title: a page fetched into a temporary file of the set folder (or a local file
// read in place), its title found and remembered in the title cache. The fetch is synchronous
// for the caller; the transfer's messages come to the engine's hidden "HTMLURL" window while
// the caller's callback dispatches messages.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "engine_state.h"
#include "engine_texts.h"
#include "hitcore/settings.h"
#include "hitcore/titles.h"
#include "io_helpers.h"
#include "log_sources.h"
#include "net_connect.h"
#include "qvshell/nethelp.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "title_cache.h"
#include "title_scan.h"
#include "transfer_state.h"

namespace hitcore {

struct TitleFetch {
  UrlKind kind = UrlKind::kLocal;
  bool connectionOpen = false;
  bool active = false;
  HWND window = nullptr;
  int status = 0;  // HTTP status, 0 until the status line arrived
  uint64_t total = kUnknownSize;
  uint64_t done = 0;
  std::string held;  // HTTP bytes before the end of the header
  net::Socket socket = net::kInvalidSocket;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string tempPath;
  int idleSeconds = 0;
  uint64_t lastReported = kUnknownSize;
};

namespace {

constexpr const char* kTitleClass = "HTMLURL";
constexpr UINT_PTR kTitleIdleTimer = 1;
constexpr int kReceiveSize = 1023;
constexpr int kReadsPerEvent = 256;
constexpr size_t kLongestHeader = 64 * 1024;
constexpr LRESULT kEnded = 0xFFFF;

LRESULT CALLBACK TitleWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

TitleFetch* Running() { return Titles().fetch; }

bool Failed(bool* error) {
  *error = true;
  return false;
}

void Report(UpdateStatusProc status, const std::string& text) {
  if (!status) return;
  std::string copy = text;
  status(0, copy.data(), 0);
}

// "%ld bytes received. %d%%" with the count and percent put in by hand: the format is a text
// of the language library.
std::string BytesText(uint64_t done, uint64_t total) {
  const std::string format = LoadEngineString(5604);
  const uint64_t percent = total == 0 || total == kUnknownSize ? 0 : done * 100 / total;
  const std::string values[] = {std::to_string(done), std::to_string(percent)};
  std::string out;
  int next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
    } else if (format[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (next < 2 && format.compare(i, 3, "%ld") == 0) {
      out += values[next++];
      i += 2;
    } else if (next < 2 && format[i + 1] == 'd') {
      out += values[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

bool CreateTitleWindow(TitleFetch& f) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &TitleWndProc;
    wc.hInstance = EngineInstance();
    wc.lpszClassName = kTitleClass;
    registered = RegisterClassA(&wc) != 0;
    if (!registered) return false;
  }
  f.window = CreateWindowExA(0, kTitleClass, "HTML_URL Window", WS_POPUP | WS_DLGFRAME | WS_MINIMIZEBOX, 0, 0, 10, 10,
                             nullptr, nullptr, EngineInstance(), nullptr);
  return f.window != nullptr;
}

void DestroyTitleWindow(TitleFetch& f) {
  if (f.window) DestroyWindow(f.window);
  f.window = nullptr;
}

void EndTitleTransfer(TitleFetch& f) {
  if (!f.connectionOpen) return;
  f.connectionOpen = false;
  const net::Calls* c = net::Bound();
  if (f.kind == UrlKind::kFtp) {
    if (c && f.active) c->FtpAbort();
    CloseFtpConnection();
  } else if (f.socket != net::kInvalidSocket) {
    if (c) c->closesocket(f.socket);
    f.socket = net::kInvalidSocket;
  }
}

// Ends the transfer with what arrived (an FTP transfer still running is aborted); the wait ends.
LRESULT Finish(TitleFetch& f, LRESULT result) {
  EndTitleTransfer(f);
  f.active = false;
  f.total = f.done;
  return result;
}

bool WriteBody(TitleFetch& f, const char* data, size_t size) {
  DWORD written = 0;
  if (size && (!WriteFile(f.file, data, static_cast<DWORD>(size), &written, nullptr) || written != size)) return false;
  f.done += size;
  return true;
}

// Takes received bytes: the status line and header first (only 200 and the body of a 302 are
// kept), then the body into the temporary file. False when the transfer ends here.
bool TakeBytes(TitleFetch& f, const char* data, size_t size) {
  if (f.status != 0 && f.held.empty()) return WriteBody(f, data, size);
  f.held.append(data, size);
  if (f.status == 0) {
    const size_t check = std::min<size_t>(4, f.held.size());
    if (!qvp::EqualNoCase(std::string_view(f.held).substr(0, check), std::string_view("HTTP").substr(0, check)))
      return false;
    size_t blank = f.held.find(' ');
    if (blank == std::string::npos || f.held.find_first_of("\r\n") == std::string::npos)
      return f.held.size() < kLongestHeader;
    f.status = std::atoi(f.held.c_str() + blank + 1);
    if (f.status != 200 && f.status != 302) return false;
  }
  size_t end = std::string::npos, endLength = 0;
  for (const char* mark : {"\r\n\r\n", "\r\r", "\n\n"}) {
    end = f.held.find(mark);
    if (end != std::string::npos) {
      endLength = std::strlen(mark);
      break;
    }
  }
  if (end == std::string::npos) return f.held.size() < kLongestHeader;
  std::string header = f.held.substr(0, end);
  std::transform(header.begin(), header.end(), header.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t length = header.find("content-length:");
  if (length != std::string::npos) f.total = std::strtoull(header.c_str() + length + 15, nullptr, 10);
  std::string body = f.held.substr(end + endLength);
  f.held.clear();
  return WriteBody(f, body.data(), body.size());
}

LRESULT OnSocket(TitleFetch& f, LPARAM event) {
  const net::Calls* c = net::Bound();
  if (!c || f.socket == net::kInvalidSocket) return 0;
  f.idleSeconds = 0;
  char buffer[kReceiveSize];
  bool refused = false;  // the answer is not one to read on
  auto take = [&](const char* bytes, size_t n) {
    if (!TakeBytes(f, bytes, n)) return refused = true, false;
    return f.active;
  };
  if (LOWORD(event) == net::kFdRead) {
    if (!f.active) return 0;
    switch (ReadWatchedSocket(*c, f.socket, buffer, kReadsPerEvent, take)) {
      case SocketReadEnd::kStopped: return refused ? Finish(f, kEnded) : 0;
      case SocketReadEnd::kGone: return Finish(f, 0);
      case SocketReadEnd::kFailed: return Finish(f, kEnded);
      default: return 0;
    }
  }
  if (LOWORD(event) != net::kFdClose) return 0;
  if (f.active) (void)ReadWatchedSocket(*c, f.socket, buffer, INT_MAX, take);
  if (refused) return Finish(f, kEnded);
  Finish(f, 0);
  f.total = f.done = GetFileSize64(f.file);
  return 0;
}

LRESULT CALLBACK TitleWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TitleFetch* f = Running();
  switch (message) {
    case WM_CREATE:
      if (f) f->idleSeconds = 0;
      SetTimer(window, kTitleIdleTimer, 1000, nullptr);
      return 0;
    case WM_DESTROY:
      KillTimer(window, kTitleIdleTimer);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      if (f && ++f->idleSeconds > Engine().Settings.TransferTimeout) return Finish(*f, kEnded);
      return 0;
    case kFtpRecvMessage:
      if (!f) return 0;
      f->idleSeconds = 0;
      if (wParam == 1) {
        f->active = false;
        Finish(*f, 0);
      } else if (lParam > 0) {
        f->done = static_cast<uint64_t>(lParam);
      }
      return 0;
    case kSocketMessage:
      return f ? OnSocket(*f, lParam) : 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Until the transfer ended (or, over HTTP, all announced bytes arrived).
void Wait(TitleFetch& f, UpdateStatusProc status) {
  while (f.active && !(f.kind == UrlKind::kHttp && f.done == f.total)) {
    if (f.done != f.lastReported) {
      f.lastReported = f.done;
      Report(status, BytesText(f.done, f.total));
    } else if (status) {
      status(0, nullptr, 0);
    }
    PumpMessages();
    // A short pause rather than a wait for the next message: the idle timer runs on the
    // program's clock, which only a sleep moves while it is a test's fake clock.
    if (f.active) Sleep(5);
  }
}

std::string ReadFirstBytes(const std::string& path, size_t count) {
  std::string bytes(count, '\0');
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return {};
  bytes.resize(std::fread(bytes.data(), 1, count, in));
  std::fclose(in);
  return bytes.substr(0, bytes.find_first_of("\r\n"));
}

// FTP: log in, size from the listing, then the file into the temporary file. False when the
// fetch failed (with *error set for failures past the log-in).
bool FetchFtp(TitleFetch& f, const std::string& host, WORD port, const std::string& path, const char* user,
              const char* password, UpdateStatusProc status, bool* error) {
  const net::Calls* c = net::Bound();
  if (!c || !c->FtpLogin) return Failed(error);
  c->FtpSetSynchronousMode();
  c->FtpSetDefaultPort(port);
  Report(status, StatusText(5601, user, host));
  if (c->FtpLogin(host.c_str(), user, password, nullptr, 0) != 0) return false;
  Report(status, LoadEngineString(5602));
  if (c->FtpDir(path.c_str(), f.tempPath.c_str(), TRUE, nullptr, 0) == 0) {
    uint64_t size = ListingLineSize(ReadFirstBytes(f.tempPath, 300));
    if (size) f.total = size;
  }
  DeleteFileA(f.tempPath.c_str());
  if (!CreateTitleWindow(f)) {
    CloseFtpConnection();
    return Failed(error);
  }
  c->FtpSetAsynchronousMode();
  if (Engine().Settings.FTPPassive) c->FtpSetPassiveMode(TRUE);
  f.active = f.connectionOpen = true;
  f.done = 0;
  if (c->FtpRecvFile(path.c_str(), f.tempPath.c_str(), 'I', TRUE, f.window, kFtpRecvMessage) != 0) {
    f.active = f.connectionOpen = false;
    DeleteFileA(f.tempPath.c_str());
    CloseFtpConnection();
    DestroyTitleWindow(f);
    return Failed(error);
  }
  Report(status, StatusText(5603, path));
  LONG bytes = c->FtpBytesToBeTransferred();
  if (bytes > 0) f.total = static_cast<uint64_t>(bytes);
  Wait(f, status);
  Report(status, LoadEngineString(5605));
  EndTitleTransfer(f);
  DestroyTitleWindow(f);
  Report(status, LoadEngineString(5606));
  return true;
}

std::string ModuleText(const char* key) {
  char text[256] = "";
  GetModuleProfileString("Defaults", key, "", text, sizeof text);
  return text;
}

// HTTP: the page (or the proxy's copy of it) into the temporary file.
bool FetchHttp(TitleFetch& f, const std::string& host, WORD port, const std::string& path, const char* user,
               const char* password, UpdateStatusProc status, bool* error) {
  Report(status, StatusText(5607, user, host));
  sockaddr_in address{};
  bool viaProxy = false;
  if (!net::Bound() || !ResolveHttpAddress(host, port, &address, &viaProxy)) return Failed(error);
  f.total = kUnknownSize;
  f.done = 0;
  Report(status, LoadEngineString(5608));
  if (!CreateTitleWindow(f)) return Failed(error);
  ConnectFailure why;
  f.socket = ConnectWatched(address, f.window, kSocketMessage, &why);
  if (f.socket == net::kInvalidSocket) {
    DestroyTitleWindow(f);
    return Failed(error);
  }
  f.connectionOpen = true;
  f.file = CreateFileA(f.tempPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  if (f.file == INVALID_HANDLE_VALUE) {
    EndTitleTransfer(f);
    DestroyTitleWindow(f);
    return Failed(error);
  }
  Report(status, LoadEngineString(5609));
  f.active = true;
  f.status = 0;
  Report(status, StatusText(5603, path));
  HttpRequestOptions options;
  options.viaProxy = viaProxy;
  options.port = port;
  options.proxyCredential = viaProxy ? Engine().Settings.ProxyAuthorization : std::string();
  options.serverCredential = user[0] ? qvui::Base64(std::string(user) + ":" + password) : std::string();
  options.referrer = ModuleText("HttpReferrer");
  options.from = ModuleText("HttpFrom");
  const std::string request = BuildLogRequest(host + path, kRangeNone, 0, options);
  const net::Calls* c = net::Bound();
  bool sent = !request.empty() &&
              c->send(f.socket, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size());
  if (sent) Wait(f, status);
  Report(status, LoadEngineString(5605));
  f.active = false;
  EndTitleTransfer(f);
  DestroyTitleWindow(f);
  CloseHandle(f.file);
  f.file = INVALID_HANDLE_VALUE;
  Report(status, LoadEngineString(5606));
  if (!sent) {
    DeleteFileA(f.tempPath.c_str());
    return Failed(error);
  }
  return true;
}

// Marks the fetch as the one the window serves for as long as it runs.
class RunningFetch {
 public:
  explicit RunningFetch(TitleFetch* f) { Titles().fetch = f; }
  ~RunningFetch() { Titles().fetch = nullptr; }
  RunningFetch(const RunningFetch&) = delete;
  RunningFetch& operator=(const RunningFetch&) = delete;
};

WORD GetTitle(int mode, const std::string& url, const char* user, const char* password, std::string* title,
              UpdateStatusProc status, bool* error) {
  if (GetModuleProfileInt("Defaults", "NoHTMLTitles", 0) == 1) return 0;
  if (LookupTitleCache(url, title)) return 1;
  if (Running()) return 0;  // asked again from inside a fetch's callback
  // A page that cannot be fetched is not asked for again before its entry expires.
  StoreTitleCache(url, std::nullopt);
  TitleFetch f;
  RunningFetch running(&f);
  f.tempPath = SetFolderFile("TEMP2.TMP");
  DeleteFileA(f.tempPath.c_str());
  Report(status, StatusText(5600, url));
  std::string path, host;
  WORD port = 0;
  f.kind = static_cast<UrlKind>(ParseLogFileURL(url, &path, &host, &port));
  std::string file = f.tempPath;
  const bool remote = f.kind == UrlKind::kFtp || f.kind == UrlKind::kHttp;
  if (f.kind == UrlKind::kFtp) {
    if (!FetchFtp(f, host, port, path, user, password, status, error)) return 0;
  } else if (f.kind == UrlKind::kHttp) {
    if (!FetchHttp(f, host, port, path, user, password, status, error)) return 0;
  } else if (f.kind == UrlKind::kLocal) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    const std::string folder(SetFolder());
    file = NormalizeLogPath(buffer, folder.c_str(), sizeof buffer) ? buffer : path;
    if (auto found = qvp::ResolveExisting(file)) file = *found;
  } else {
    return 0;
  }
  const TitleScan scan = ScanTitleFile(file, mode == 1, title);
  if (remote) DeleteFileA(f.tempPath.c_str());
  if (scan == TitleScan::kCannotOpen && remote) *error = true;
  if (scan != TitleScan::kFound) return 0;
  StoreTitleCache(url, *title);
  return 1;
}

}  // namespace

}  // namespace hitcore

extern "C" WORD CVX_GetHTML_Title(int mode, LPCSTR url, LPCSTR user, LPCSTR password, LPSTR title,
                                  UpdateStatusProc status, LONG* errorFlag) {
  if (title) title[0] = '\0';
  if (!url || !title) return 0;
  std::string text;
  bool error = false;
  WORD found = hitcore::GetTitle(mode, url, user ? user : "", password ? password : "", &text, status, &error);
  if (error && errorFlag) *errorFlag = 1;
  std::snprintf(title, 81, "%s", text.c_str());
  return found;
}

// The title fetch window's procedure under the name the engines export it by.
extern "C" QV_EXPORT LRESULT CALLBACK HTML_URL_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return hitcore::TitleWndProc(window, message, wParam, lParam);
}
