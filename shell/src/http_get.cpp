// The asynchronous HTTP GET: a socket per request notifies the hidden "HITCORE_GET" window of
// its events; the window's procedure sends the request, stores what arrives and tells the
// caller at the end. The window exists exactly while a request runs.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "qvshell/net_libraries.h"
#include "qvshell/nethelp.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/message.h"
#include "qvwin/qvpath.h"
#include "qvwin/styles.h"
#include "qvwin/window.h"
#include "qvwin/winsock.h"

namespace {

// Downloads a URL into a local file over HTTP/1.0 while the caller carries on. CVX_HTTP_Get checks
// its input, finds the address of the host or proxy, opens the file and a non-blocking socket, and
// lists the request. From then on HttpGetWndProc drives it: the connect event sends the text, read
// events fill the file and the close event ends it. The end is posted to the caller's window with
// an error code, 0 for success. One lock guards the list, the window and the proxy settings.
constexpr char kClassName[] = "HITCORE_GET";
constexpr size_t kMaxRequest = 1023;

// The file and socket have no destructor to close them, so a request that has opened them must
// leave through Finish or AbandonRequest.
struct Request {
  SOCKET socket = INVALID_SOCKET;
  std::string text;
  FILE* file = nullptr;
  HWND notify = nullptr;
  UINT message = 0;
};

struct Proxy {
  bool enabled = false;
  std::string text, login;  // login: Base64 of "user:password"
  // The address and port below count only once this is true. A failed look-up leaves it false, so
  // the next request tries again.
  bool resolved = false;
  DWORD address = 0;
  int port = 80;
};

qvp::Mutex g_requestsLock;
std::list<std::unique_ptr<Request>> g_requests GUARDED_BY(g_requestsLock);  // newest first
HWND g_window GUARDED_BY(g_requestsLock) = nullptr;
Proxy g_proxy GUARDED_BY(g_requestsLock);

template <typename P>
P Ws(WinsockFn fn) {
  return reinterpret_cast<P>(WinsockProc(fn));
}

// Null text counts as having no line break.
bool HasLineBreak(LPCSTR text) { return text && std::strpbrk(text, "\r\n"); }

// The hidden window, made with the first request.
HWND OpenWindow() REQUIRES(g_requestsLock) {
  if (g_window) return g_window;
  WNDCLASSA wc{};
  wc.lpfnWndProc = HttpGetWndProc;
  wc.lpszClassName = kClassName;
  // CloseWindowIfIdle unregisters the class together with the window, so the name is free again
  // for the next first request.
  if (!RegisterClassA(&wc)) return nullptr;
  g_window = CreateWindowExA(0, kClassName, "URL Window", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                             0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!g_window) UnregisterClassA(kClassName, nullptr);
  return g_window;
}

// Destroys the window when no request is left.
void CloseWindowIfIdle() REQUIRES(g_requestsLock) {
  if (!g_requests.empty() || !g_window) return;
  HWND window = g_window;
  g_window = nullptr;
  // DestroyWindow calls HttpGetWndProc directly while the lock is held. That works because the
  // procedure passes on every message but its socket message before it takes the lock.
  DestroyWindow(window);
  UnregisterClassA(kClassName, nullptr);
}

// A request that could not start: its file and socket are closed, nobody is told.
int AbandonRequest(Request& r, bool socketMade) REQUIRES(g_requestsLock) {
  // The request is not in the list yet, so the window goes only if no other request is using it.
  // The 0 is the failure result that CVX_HTTP_Get returns.
  std::fclose(r.file);
  if (socketMade) Ws<WsCloseSocketProc>(WinsockFn::closesocket)(r.socket);
  CloseWindowIfIdle();
  return 0;
}

// Ends a request: its file and socket are closed and the caller is told `error`.
void Finish(std::list<std::unique_ptr<Request>>::iterator it, WPARAM error) REQUIRES(g_requestsLock) {
  // Taken out of the list before the erase, which would otherwise destroy the request while its
  // file and socket are still needed.
  std::unique_ptr<Request> r = std::move(*it);
  g_requests.erase(it);
  // fclose writes out buffered data, so a full disk may show up only here. An earlier error takes
  // precedence.
  if (r->file && std::fclose(r->file) != 0 && error == 0) error = HTTPGET_WRITE_FAILED;
  Ws<WsCloseSocketProc>(WinsockFn::closesocket)(r->socket);
  // Posted, not sent, so the caller's procedure does not run inside this lock and may start
  // another download.
  if (r->notify) PostMessageA(r->notify, r->message, error, 0);
}

// Receives what is waiting into the request's file; false when the file refused it.
bool Store(Request& r) {
  char buf[1024];
  // One recv for each read event is enough, since Winsock posts FD_READ again while data remains.
  // The bytes are written as they come, so the file begins with the HTTP status line and headers.
  int n = Ws<WsRecvProc>(WinsockFn::recv)(r.socket, buf, int(sizeof buf - 1), 0);
  if (n <= 0 || !r.file) return true;
  return std::fwrite(buf, 1, size_t(n), r.file) == size_t(n);
}

bool SendAll(const Request& r) {
  auto send = Ws<WsSendProc>(WinsockFn::send);
  size_t done = 0;
  // send may take fewer bytes than offered, so the loop goes on from where it stopped.
  while (done < r.text.size()) {
    int n = send(r.socket, r.text.data() + done, int(r.text.size() - done), 0);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::string BuildRequest(const std::string& host, const std::string& path, bool viaProxy, const std::string& proxyLogin,
                         LPCSTR user, LPCSTR password, LPCSTR referrer, LPCSTR agent) {
  std::string t;
  if (viaProxy) {
    // A proxy needs the full URL to know where to forward the request; a server asked directly
    // gets the path alone.
    t = "GET http://" + host + path + " HTTP/1.0\r\nHost: " + host + "\r\n";
    if (!proxyLogin.empty()) t += "Proxy-Authorization: Basic " + proxyLogin + "\r\n";
  } else {
    t = "GET " + path + " HTTP/1.0\r\n";
  }
  if (agent) t += std::string("User-Agent: ") + agent + "\r\n";
  if (referrer) t += std::string("Referrer: ") + referrer + "\r\n";
  // A null password counts as empty, so user "ann" encodes "ann:". An empty user sends no header
  // at all.
  if (user && *user) t += "Authorization: Basic " + qvui::Base64(std::string(user) + ":" + (password ? password : "")) + "\r\n";
  t += "Accept: */*\r\nAccept: image/gif\r\nAccept: image/x-xbitmap\r\nAccept: image/jpeg\r\n\r\n";
  return t;
}

}  // namespace

namespace qvui {

void SetHttpProxy(bool enabled, std::string_view proxy, std::string_view user, std::string_view password) {
  qvp::MutexLock lock(&g_requestsLock);
  // Resetting the whole record also clears the resolved mark, so the next request looks up the new
  // proxy.
  g_proxy = Proxy{};
  g_proxy.enabled = enabled;
  g_proxy.text = proxy;
  if (!user.empty()) g_proxy.login = Base64(std::string(user) + ":" + std::string(password));
}

}  // namespace qvui

extern "C" {

// Returns 1 once the connection is under way, and the end is then posted to `window`. After a 0 no
// message follows.
int CVX_HTTP_Get(LPCSTR url, LPCSTR file, LPCSTR user, LPCSTR password, LPCSTR referrer, LPCSTR agent, HWND window,
                 UINT message) {
  if (!WinsockProc(WinsockFn::socket) || !file) return 0;
  char path[1024], host[60];
  int port = 80;
  if (SplitURL(path, url, host, &port) != 2) return 0;
  // No text may add a header line or end the request early.
  if (HasLineBreak(user) || HasLineBreak(password) || HasLineBreak(referrer) || HasLineBreak(agent)) return 0;

  qvp::MutexLock lock(&g_requestsLock);
  if (g_proxy.enabled && !g_proxy.text.empty() && !g_proxy.resolved) {
    std::string name = g_proxy.text;
    int proxyPort = 80;
    if (size_t colon = name.find(':'); colon != std::string::npos) {
      // "cache:8080" becomes the name "cache" and port 8080; without a colon the port is 80.
      proxyPort = std::atoi(name.c_str() + colon + 1);
      name.resize(colon);
    }
    DWORD address = 0xFFFFFFFFu;
    GetHostByName(name.c_str(), &address);
    if (address != 0xFFFFFFFFu && proxyPort > 0 && proxyPort < 65536) {
      g_proxy.resolved = true;
      g_proxy.address = address;
      g_proxy.port = proxyPort;
    }
  }
  // If the proxy's name cannot be resolved, the request goes straight to the host.
  const bool viaProxy = g_proxy.enabled && g_proxy.resolved;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  if (viaProxy) {
    // Addresses from GetHostByName are already in network byte order; only the port needs
    // converting.
    target.sin_addr.s_addr = g_proxy.address;
    target.sin_port = htons(uint16_t(g_proxy.port));
  } else {
    DWORD address = 0xFFFFFFFFu;
    GetHostByName(host, &address);
    if (address == 0xFFFFFFFFu) return 0;
    target.sin_addr.s_addr = address;
    target.sin_port = htons(uint16_t(port));
  }
  auto r = std::make_unique<Request>();
  r->text = BuildRequest(host, path, viaProxy, g_proxy.login, user, password, referrer, agent);
  // Tested before the window, file and socket exist, so there is nothing to undo.
  if (r->text.size() > kMaxRequest) return 0;
  r->notify = window;
  r->message = message;

  HWND hidden = OpenWindow();
  if (!hidden) return 0;
  std::string local = qvp::ResolveForCreate(file);
  // Removing the name first makes fopen create a new file instead of overwriting one that is still
  // open or linked elsewhere.
  unlink(local.c_str());
  r->file = std::fopen(local.c_str(), "wb");
  if (!r->file) {
    CloseWindowIfIdle();
    return 0;
  }
  r->socket = Ws<WsSocketProc>(WinsockFn::socket)(AF_INET, SOCK_STREAM, 0);
  if (r->socket == INVALID_SOCKET) return AbandonRequest(*r, false);
  // Must come before connect: it makes the socket non-blocking and ensures that the connect event
  // is reported. That is why WSAEWOULDBLOCK below is the normal answer and not a failure.
  if (Ws<WsaAsyncSelectProc>(WinsockFn::WSAAsyncSelect)(r->socket, hidden, HTTPGET_SOCKET_MESSAGE,
                                                        FD_READ | FD_CONNECT | FD_CLOSE) != 0)
    return AbandonRequest(*r, true);
  if (Ws<WsConnectProc>(WinsockFn::connect)(r->socket, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 &&
      Ws<WsaGetLastErrorProc>(WinsockFn::WSAGetLastError)() != WSAEWOULDBLOCK)
    return AbandonRequest(*r, true);
  // The lock has been held since before the connect, so an event handled on another thread cannot
  // look for this socket until it is listed.
  g_requests.push_front(std::move(r));
  return 1;
}

LRESULT CALLBACK HttpGetWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != HTTPGET_SOCKET_MESSAGE) return DefWindowProcA(window, message, wParam, lParam);
  qvp::MutexLock lock(&g_requestsLock);
  auto it = g_requests.begin();
  while (it != g_requests.end() && (*it)->socket != SOCKET(wParam)) ++it;
  // Events may still be queued for a request that has already ended; they match no socket and are
  // left to the default procedure.
  if (it == g_requests.end()) return DefWindowProcA(window, message, wParam, lParam);
  // Finish destroys the request, so this reference must not be used after it.
  Request& r = **it;
  const WORD event = WSAGETSELECTEVENT(lParam), error = WSAGETSELECTERROR(lParam);
  if (event == FD_READ) {
    if (!Store(r)) Finish(it, HTTPGET_WRITE_FAILED);
  } else if (event == FD_CONNECT) {
    if (error) Finish(it, error);
    else if (!SendAll(r)) Finish(it, Ws<WsaGetLastErrorProc>(WinsockFn::WSAGetLastError)());
  } else if (event == FD_CLOSE) {
    // A connection that broke is not a complete response.
    Finish(it, error);
  }
  bool last = g_requests.empty();
  CloseWindowIfIdle();
  // With no request left the window has just been destroyed, so the default procedure is not
  // called on it.
  return last ? 0 : DefWindowProcA(window, message, wParam, lParam);
}

}  // extern "C"
