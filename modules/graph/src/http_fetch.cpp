/*
 * Carries out one request for one link: look up the server, connect, send, collect the answer and
 * copy what it says into the link's record. FetchUrl drives these steps on a worker thread, and
 * the steps talk to each other through the thread record's event bits, state, socket and receive
 * buffer. Sockets are non-blocking and are polled in short slices, so a wait can end on a time-out
 * or a stop request. In folder mode a disk file is dressed up as an HTTP answer, so that the same
 * parser serves both. StartLinkWinsock must have succeeded before a fetch uses the network.
 */
#include "http_fetch.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "crawl_engine.h"
#include "crawl_locks.h"
#include "file_types.h"
#include "http_response.h"
#include "link_database.h"
#include "qvshell/helpers.h"
#include "qvwin/module.h"
#include "qvwin/winsock.h"
#include "tag_scan.h"
#include "url_tools.h"

namespace {

// WinSock, bound by name once and kept for the life of the process.
struct LinkWinsock {
  HMODULE module = nullptr;
  WsaStartupProc startup = nullptr;
  WsaCleanupProc cleanup = nullptr;
  WsSocketProc socket = nullptr;
  WsConnectProc connect = nullptr;
  WsSendProc send = nullptr;
  WsRecvProc recv = nullptr;
  WsCloseSocketProc closesocket = nullptr;
  WsIoctlSocketProc ioctlsocket = nullptr;
  WsSelectProc select = nullptr;
  WsGetSockOptProc getsockopt = nullptr;
  WsaGetLastErrorProc lastError = nullptr;
};
// Held while the table is filled, and around startup and cleanup. The socket calls read the table
// without it, so binding has to be finished before workers start fetching.
std::mutex g_winsockLock;
LinkWinsock g_ws;

template <typename P>
void Bind(P* slot, const char* name) {
  *slot = reinterpret_cast<P>(GetProcAddress(g_ws.module, name));
}

constexpr size_t kReceiveStep = 65536;
// One answer is refused beyond this, as a memory failure would be.
constexpr size_t kMaxAnswer = 64u << 20;
// A worker looks at its socket and the stop flag this often.
constexpr int kPollSliceMs = 50;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsWeb(const LinkDatabaseItem& item) { return item.urlType == kUrlHttp || item.urlType == kUrlHttps; }

bool TimedOut(const LinkAnalysisDataStruct* record, int64_t since) {
  // The time-out is kept in seconds, and the product is taken in 64 bits so that a large setting
  // cannot overflow. Exactly the limit is still in time.
  return NowMs() - since > static_cast<int64_t>(record->currentTimeout.load()) * 1000;
}

// The file a folder-mode record names.
std::string FolderFile(const LinkAnalysisDataStruct* record, const LinkDatabaseItem& item) {
  const char* path = std::strcmp(item.path, "/") == 0 ? record->startingPage : item.path;
  std::string file = std::string(record->localPath) + path;
  for (char& c : file) {
    if (c == '\\') c = '/';
  }
  return file;
}

// Turns socket readiness into event bits; reads arriving data.
void PollSocket(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread, uint32_t wanted) {
  const SOCKET s = thread->socket;
  // Nothing can be selected here, but the caller polls in a loop, and the sleep keeps that loop
  // from spinning.
  if (s == INVALID_SOCKET || s == kPseudoSocket) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
    return;
  }
  WSAFDSET readable, writable, failed;
  WSA_FD_ZERO(&readable);
  WSA_FD_ZERO(&writable);
  WSA_FD_ZERO(&failed);
  const int state = thread->state.load();
  // Reading is watched during sending too, so an answer that starts before the request is fully
  // out is collected at once.
  if (state == kStateSending || state == kStateReceiving) WSA_FD_SET(s, &readable);
  if ((wanted & (kEventConnected | kEventWritable)) != 0) WSA_FD_SET(s, &writable);
  // A connect that fails shows in the failed set.
  WSA_FD_SET(s, &failed);
  timeval slice{0, kPollSliceMs * 1000};
  const int ready = g_ws.select(0, &readable, &writable, &failed, &slice);
  if (ready == SOCKET_ERROR || WSA_FD_ISSET(s, &failed)) {
    thread->events |= kEventError;
    return;
  }
  if (WSA_FD_ISSET(s, &writable)) {
    // A non-blocking connect reports its end by becoming writable. SO_ERROR then tells whether it
    // succeeded, so writability alone is not taken as a connection.
    if ((wanted & kEventConnected) != 0) {
      int error = 0;
      int length = sizeof error;
      const int got = g_ws.getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
      thread->events |= (got == 0 && error == 0) ? kEventConnected : kEventError;
    } else {
      thread->events |= kEventWritable;
    }
  }
  if (WSA_FD_ISSET(s, &readable)) {
    thread->events |= kEventRead;
    ReceiveResponseData(record, thread);
  }
}

// Stores the reason in the link first and then raises the error bit, which makes
// WaitForThreadEvent give up on its next pass.
void SetReceiveFailure(LinkAnalysisThreadStruct* thread, int32_t status) {
  if (thread->current != nullptr) thread->current->status = status;
  thread->events |= kEventError;
}

// The answer text of a file in folder mode.
void ReceiveFromFile(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread) {
  LinkDatabaseItem* item = thread->current;
  const std::string file = FolderFile(record, *item);
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) {
    SetReceiveFailure(thread, kStatusReceiveError);
    return;
  }
  std::tm tm{};
  const std::time_t mtime = info.st_mtime;
  localtime_r(&mtime, &tm);
  char head[256];
  // The file's size and time are written as response headers, so ParseServerResponse reads them as
  // it would a server's. The status is a fixed 200, because a file that cannot be found has
  // already returned above.
  std::snprintf(head, sizeof head, "HTTP/1.0 200\r\nContent-length: %lld\r\nLast-Modified: %s, %02d %s %d %02d:%02d:%02d GMT\r\n\r\n",
                static_cast<long long>(info.st_size), kLinkDayNames[tm.tm_wday % 7], tm.tm_mday, kLinkMonthNames[tm.tm_mon % 12],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string answer(head);
  // A link that has only been asked with HEAD gets the headers alone. FetchUrl sets this flag
  // before the request, so the body is there for a GET.
  if ((item->crawlFlags & kCrawlGetSent) != 0) {
    if (static_cast<size_t>(info.st_size) > kMaxAnswer) {
      SetReceiveFailure(thread, kStatusMemoryError);
      return;
    }
    std::ifstream in(file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      SetReceiveFailure(thread, kStatusReceiveError);
      return;
    }
    answer += body;
  }
  // The whole answer is in place after this one call and no close event is raised, which is why
  // FetchUrl does not wait for one in folder mode.
  thread->received.assign(answer.begin(), answer.end());
  thread->bytesReceived = answer.size();
}

// Resolves `name` on a helper thread so that the wait stays bounded by the time-out and the
// stop flag; the helper may outlive the wait.
struct LookupState {
  // Shared between the waiting worker and its helper; the mutex covers the three fields below it,
  // so a finished flag is never seen without its result.
  std::mutex mutex;
  bool done = false;
  bool found = false;
  uint32_t address = 0;
};

bool SystemResolve(const std::string& name, uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  // The hints ask for IPv4 only, and the first address found is taken. It stays in network byte
  // order, the form in which ConnectToServer puts it into the socket address.
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
  *address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(result);
  return true;
}

std::mutex g_resolverLock;
LinkHostResolver g_defaultResolver;

LinkHostResolver DefaultResolver() {
  std::lock_guard<std::mutex> lock(g_resolverLock);
  return g_defaultResolver ? g_defaultResolver : LinkHostResolver(SystemResolve);
}

bool IsDottedAddress(const std::string& name) {
  // A rough test on characters alone. "10.0.1" passes it, is then refused by inet_pton and ends as
  // a resolve error without a name look-up.
  return !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
}

std::string NormaliseLineEnds(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // A CR LF pair is taken as one line end, while a lone CR or LF becomes a full pair:
      // "a\nb\r\nc" comes out with two line ends, not three.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

void SetLinkHostResolver(LinkHostResolver resolver) {
  std::lock_guard<std::mutex> lock(g_resolverLock);
  g_defaultResolver = std::move(resolver);
}

bool StartLinkWinsock() {
  std::lock_guard<std::mutex> lock(g_winsockLock);
  // The library is loaded and bound on the first call only, but WSAStartup runs on each call.
  // Windows counts those calls, so each successful start needs its own StopLinkWinsock.
  if (g_ws.module == nullptr) {
    g_ws.module = LoadLibraryA("WSOCK32.DLL");
    if (g_ws.module == nullptr) return false;
    Bind(&g_ws.startup, "WSAStartup");
    Bind(&g_ws.cleanup, "WSACleanup");
    Bind(&g_ws.socket, "socket");
    Bind(&g_ws.connect, "connect");
    Bind(&g_ws.send, "send");
    Bind(&g_ws.recv, "recv");
    Bind(&g_ws.closesocket, "closesocket");
    Bind(&g_ws.ioctlsocket, "ioctlsocket");
    Bind(&g_ws.select, "select");
    Bind(&g_ws.getsockopt, "getsockopt");
    Bind(&g_ws.lastError, "WSAGetLastError");
  }
  if (!g_ws.startup || !g_ws.cleanup || !g_ws.socket || !g_ws.connect || !g_ws.send || !g_ws.recv ||
      !g_ws.closesocket || !g_ws.ioctlsocket || !g_ws.select || !g_ws.getsockopt || !g_ws.lastError) {
    return false;
  }
  WSADATA data;
  return g_ws.startup(MAKEWORD(1, 1), &data) == 0;
}

void StopLinkWinsock() {
  std::lock_guard<std::mutex> lock(g_winsockLock);
  if (g_ws.cleanup != nullptr) g_ws.cleanup();
}

void CloseItemSocket(LinkAnalysisThreadStruct* thread) {
  const SOCKET s = thread->socket;
  // The pseudo socket of mail links and folder mode was never opened, so it must not reach
  // closesocket. Resetting the handle afterwards lets the failure paths and FetchUrl both call
  // this without closing a socket twice.
  if (s != INVALID_SOCKET && s != kPseudoSocket && g_ws.closesocket != nullptr) g_ws.closesocket(s);
  thread->socket = INVALID_SOCKET;
  if (thread->current != nullptr) thread->current->socket = -1;
}

bool WriteDebugLog(LinkAnalysisDataStruct* record, std::string_view text) {
  // Having no log counts as success, because callers treat false as a failed request.
  if (record->debugLog == nullptr) return true;
  LinkMutexHold hold(record, kDebugLogMutex);
  if (!hold.held()) return false;
  return std::fwrite(text.data(), 1, text.size(), record->debugLog) == text.size() && std::fflush(record->debugLog) == 0;
}

void ReceiveResponseData(LinkAnalysisDataStruct* record, LinkAnalysisThreadStruct* thread) {
  if (record->StopRequested()) return;
  if (record->searchMode == 1) {
    ReceiveFromFile(record, thread);
    return;
  }
  // Each read restarts the clock that WaitForThreadEvent checks, so the time-out limits silence
  // and not the length of a download.
  thread->lastActivity = NowMs();
  SetThreadState(thread, kStateReceiving);
  // Keeps one full step free behind the bytes already received, since recv is told it may write
  // that much. With 100 bytes held, the buffer must be at least 65636 long.
  if (thread->received.size() < thread->bytesReceived + kReceiveStep) thread->received.resize(thread->bytesReceived + kReceiveStep);
  const int n = g_ws.recv(thread->socket, thread->received.data() + thread->bytesReceived, static_cast<int>(kReceiveStep), 0);
  if (n > 0) {
    thread->bytesReceived += static_cast<size_t>(n);
    if (thread->bytesReceived > kMaxAnswer) {
      SetReceiveFailure(thread, kStatusMemoryError);
      return;
    }
    thread->received.resize(thread->bytesReceived + kReceiveStep);
  } else if (n == 0) {
    // A result of 0 means the server has closed its side, which is how the end of an answer is
    // recognised. WSAEWOULDBLOCK below only means that nothing is waiting yet.
    thread->events |= kEventClosed;
  } else if (g_ws.lastError() != WSAEWOULDBLOCK) {
    SetReceiveFailure(thread, kStatusReceiveError);
  }
}

// Polls until a wanted bit is set and returns 1, or closes the socket and returns 0. The order of
// the tests matters: an error beats a wanted event, and a wanted event beats the close, so a
// caller waiting for the close itself succeeds while one waiting to write fails. The link's
// timeoutCode is set only when time ran out, not for a stop or an error.
int WaitForThreadEvent(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread,
                       uint32_t wanted, int32_t timeoutCode) {
  thread->lastActivity = NowMs();
  for (;;) {
    const uint32_t events = thread->events.load();
    if (record->StopRequested() || (events & kEventError) != 0) break;
    if ((events & wanted) != 0) return 1;
    if ((events & kEventClosed) != 0) break;
    if (TimedOut(record, thread->lastActivity)) {
      CloseItemSocket(thread);
      SetThreadState(thread, kStateAborted);
      item->timeoutCode = timeoutCode;
      return 0;
    }
    PollSocket(record, thread, wanted);
  }
  CloseItemSocket(thread);
  SetThreadState(thread, kStateAborted);
  return 0;
}

int ResolveServerAddress(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread,
                         const char* serverName) {
  const bool proxy = record->proxyHost[0] != '\0';
  const bool web = IsWeb(*item);
  const bool startServer = web && IsStartServer(record, serverName, item->port);
  int port = 80;
  // A proxy's port overrides everything, as the connection goes to the proxy. Otherwise the link's
  // own port wins over the default of its kind: an FTP link with port 2121 uses 2121, and one with
  // port 0 uses 21.
  if (proxy) port = record->proxyPort;
  else if (item->port != 0) port = item->port;
  else if (item->urlType == kUrlFtp) port = 21;
  else if (item->urlType == kUrlGopher) port = 70;
  else if (item->urlType == kUrlNews) port = 119;
  thread->port = htons(static_cast<uint16_t>(port));
  // The start server's address is looked up once and then reused. Testing this before taking the
  // lock spares those links from queueing behind another worker's look-up.
  if (startServer && record->startAddressValid.load()) {
    thread->address = record->startAddress.load();
    return 1;
  }
  // Stays held until the function returns, through the whole wait below, so one worker at a time
  // resolves a name.
  LinkMutexHold hold(record, kDnsLookupMutex);
  if (!hold.held()) return 0;
  std::string name = ((item->crawlFlags & kCrawlOutside) != 0 && !web) ? item->path : serverName;
  if (item->urlType == kUrlFtp && StartsWithNoCase(name, "ftp://")) name.erase(0, 6);
  if (item->urlType == kUrlGopher && StartsWithNoCase(name, "gopher://")) name.erase(0, 9);
  if (item->urlType == kUrlNews) {
    if (StartsWithNoCase(name, "news:")) name.erase(0, 5);
    else if (StartsWithNoCase(name, "snews://")) name.erase(0, 8);
  }
  name = name.substr(0, name.find('/'));
  uint32_t address = 0;
  if (IsDottedAddress(name)) {
    in_addr parsed{};
    if (inet_pton(AF_INET, name.c_str(), &parsed) != 1) {
      item->status = kStatusResolveError;
      return 0;
    }
    address = parsed.s_addr;
  } else {
    auto state = std::make_shared<LookupState>();
    LinkHostResolver resolve = record->resolver ? record->resolver : DefaultResolver();
    try {
      // The helper gets copies of the name and the resolver and its own reference to the state,
      // nothing of the record, link or thread. It can therefore finish after this function has
      // returned on a stop or time-out.
      std::thread([state, resolve, name] {
        uint32_t found = 0;
        const bool ok = resolve(name, &found);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->found = ok;
        state->address = found;
      }).detach();
    } catch (...) {
      item->status = kStatusSelectError;
      return 0;
    }
    const int64_t start = NowMs();
    for (;;) {
      {
        // The result is checked before the stop flag and the clock, so an answer that has already
        // arrived is used even when time has just run out.
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->done) {
          if (!state->found) {
            item->status = kStatusResolveError;
            return 0;
          }
          address = state->address;
          break;
        }
      }
      if (record->StopRequested()) return 0;
      if (TimedOut(record, start)) {
        item->timeoutCode = kTimeoutResolve;
        item->status = kStatusResolveError;
        SetThreadState(thread, kStateAborted);
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread->events |= kEventResolved;
  }
  thread->address = address;
  if (startServer) {
    // The address is stored before the flag that announces it. In the other order a worker could
    // see the flag and read an address that is not there yet.
    record->startAddress = address;
    record->startAddressValid = true;
  }
  return 1;
}

// Returns the socket, a pseudo socket where no connection is needed, or -1. Mail links are only
// checked for their form, and in folder mode the file merely has to exist. On failure the link's
// status gives the reason, except after a stop, which leaves it without a connect error.
intptr_t ConnectToServer(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread) {
  if (item->urlType == kUrlMailto) {
    if (IsValidEmailAddress(item->path)) return static_cast<intptr_t>(kPseudoSocket);
    item->status = kStatusBadEmail;
    return -1;
  }
  if (record->searchMode == 1) {
    struct stat info {};
    if (stat(FolderFile(record, *item).c_str(), &info) != 0) {
      item->status = kStatusBroken;
      return -1;
    }
    thread->socket = kPseudoSocket;
    return static_cast<intptr_t>(kPseudoSocket);
  }
  const char* server = record->proxyHost[0] != '\0' ? record->proxyHost : item->host;
  if (ResolveServerAddress(record, item, thread, server) == 0) return -1;
  SetThreadState(thread, kStateResolved);
  const SOCKET s = g_ws.socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    item->status = kStatusInvalidSocket;
    return -1;
  }
  thread->socket = s;
  // Must be set before connect, which would otherwise block beyond the reach of the time-out and
  // the stop flag.
  DWORD nonBlocking = 1;
  if (g_ws.ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    CloseItemSocket(thread);
    item->status = kStatusSelectError;
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = thread->port;
  address.sin_addr.s_addr = thread->address;
  if (g_ws.connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    const int error = g_ws.lastError();
    // These two codes mean that the connect is under way, and WaitForThreadEvent then waits for
    // its outcome.
    if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
      CloseItemSocket(thread);
      item->status = kStatusConnectError;
      return -1;
    }
  }
  if (WaitForThreadEvent(record, item, thread, kEventConnected, kTimeoutConnect) == 0) {
    CloseItemSocket(thread);
    if (!record->StopRequested()) item->status = kStatusConnectError;
    return -1;
  }
  SetThreadState(thread, kStateConnected);
  return static_cast<intptr_t>(s);
}

std::string ChooseCookie(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item) {
  LinkMutexHold hold(record, kCookieMutex);
  if (!hold.held()) return {};
  // The first stored cookie whose host and path cover the link is used, so the order of storing
  // decides between several that fit.
  for (const LinkCookieEntry& cookie : record->cookies) {
    if (IsUrlBelow(record, cookie.host, cookie.path, item.host, item.path)) return cookie.value;
  }
  return {};
}

// A header that does not parse, or a value already stored, still returns 1, since the page itself
// is good. A 0 means a stop or lack of memory, and ParseServerResponse then gives up on the
// answer.
int StoreCookie(LinkAnalysisDataStruct* record, const LinkDatabaseItem& item, std::string_view setCookie) {
  LinkCookieEntry entry{};
  if (!ParseSetCookie(setCookie, item.host, item.path, &entry)) return 1;
  LinkMutexHold hold(record, kCookieMutex);
  if (!hold.held()) return 0;
  for (const LinkCookieEntry& cookie : record->cookies) {
    if (EqualsNoCase(cookie.value, entry.value)) return 1;
  }
  try {
    record->cookies.push_back(entry);
  } catch (const std::bad_alloc&) {
    record->cookies.clear();
    g_linkMemoryFailure = 1;
    return 0;
  }
  return 1;
}

int SendHttpRequest(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread,
                    const char* method) {
  if (record->searchMode == 1) {
    ReceiveResponseData(record, thread);
    return (thread->events.load() & kEventError) == 0 ? 1 : 0;
  }
  HttpRequestParts parts;
  parts.method = method;
  parts.host = item->host;
  parts.path = item->path;
  parts.hostPort = (item->port == 0 || item->port == 443) ? 80 : item->port;
  parts.viaProxy = record->proxyHost[0] != '\0';
  if (parts.viaProxy) parts.proxyLogin = record->proxyLogin;
  // Credentials go only over plain http to the site itself: a link's own pair to its host,
  // the profile's pair to the start server alone.
  std::string user, password;
  if (item->urlType == kUrlHttp && (item->crawlFlags & kCrawlOutside) == 0) {
    user = ReadLinkText(record, *item, LinkTextField::User);
    password = ReadLinkText(record, *item, LinkTextField::Password);
    // If either half of the link's own pair is missing, both are replaced, so a user name is not
    // sent with a password from the other source.
    if ((user.empty() || password.empty()) && IsStartServer(record, item->host, item->port)) {
      user = record->username;
      password = record->password;
    }
  }
  parts.user = user;
  parts.password = password;
  std::string cookie;
  cookie = ChooseCookie(record, *item);
  parts.cookie = cookie;
  parts.userAgent = record->userAgent;
  if (!BuildHttpRequest(parts, &thread->text)) {
    item->status = kStatusTransmitError;
    return 0;
  }
  // Logged before sending and with the credentials masked. In debug mode a log that cannot be
  // written fails the request.
  if (record->HasFlag(kLinkDebugMode) && !WriteDebugLog(record, MaskRequestCredentials(thread->text))) {
    item->status = kStatusTransmitError;
    return 0;
  }
  SetThreadState(thread, kStateSending);
  size_t sent = 0;
  while (sent < thread->text.size()) {
    // The bit from the last round has to go, or the wait would return at once without asking the
    // socket. A send may take only part of the text: if 600 of 1000 bytes went out, the next one
    // starts at byte 600.
    thread->events &= ~kEventWritable;
    if (WaitForThreadEvent(record, item, thread, kEventWritable, kTimeoutTransmit) == 0) {
      if (!record->StopRequested()) item->status = kStatusTransmitError;
      return 0;
    }
    const int n = g_ws.send(thread->socket, thread->text.data() + sent, static_cast<int>(thread->text.size() - sent), 0);
    if (n > 0) sent += static_cast<size_t>(n);
    else if (n == SOCKET_ERROR && g_ws.lastError() != WSAEWOULDBLOCK) {
      item->status = kStatusTransmitError;
      return 0;
    }
  }
  SetThreadState(thread, kStateReceiving);
  return 1;
}

int ParseServerResponse(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread,
                        int method) {
  // A view into the receive buffer, not a copy, so the buffer must stay untouched until parsing is
  // over.
  const std::string_view text(thread->received.data(), thread->bytesReceived);
  if (record->HasFlag(kLinkDebugMode)) {
    const std::string address = (item->crawlFlags & kCrawlOutside) != 0 && IsWeb(*item)
                                    ? FormatUrlForDisplay(*item, 1)
                                    : std::string(item->path);
    std::string entry = "Server response for " + std::string(method == 0 ? "HEAD" : "GET") + " on: " + address + "\r\n";
    entry += NormaliseLineEnds(text.substr(0, 256)) + "\r\n";
    if (!WriteDebugLog(record, entry)) return 0;
  }
  // An answer without a status line (nothing at all, or not HTTP) ended before it began.
  item->status = ParseHttpStatus(text);
  if (item->status == 0) {
    item->status = kStatusPrematureDisconnect;
    return 0;
  }
  std::string target;
  const bool redirect = GetHeaderValue(text, "URI", &target, 512) || GetHeaderValue(text, "Location", &target, 512);
  if (redirect) {
    // Only the first redirect of a chain saves the original path and status, because the path is
    // overwritten further down and later hops would replace the true source.
    if (++item->redirectCount == 1) {
      SetLinkText(record, item, LinkTextField::RedirectSource, item->path);
      item->firstStatus = item->status;
    }
  }
  LinkCrawlCounters& counters = record->counters;
  if (item->status == kStatusOk) {
    if (method == 0) ++counters.headOk, item->crawlFlags |= kCrawlHeadOk;
    else ++counters.getOk, item->crawlFlags |= kCrawlContentSeen;
  } else {
    ++(method == 0 ? counters.headOther : counters.getOther);
    // A refusal such as 404 is a finished result: the call returns 1 with the status set, and the
    // link's size, date, title and texts stay as they were.
    if (!redirect) return 1;
  }
  std::string value;
  item->size = GetHeaderValue(text, "Content-length", &value, 32) ? std::max(0, std::atoi(value.c_str())) : 0;
  item->lastModified = 0;
  if (GetHeaderValue(text, "Last-Modified", &value, 64)) item->lastModified = ParseLastModified(value);
  if (GetHeaderValue(text, "Set-Cookie", &value, 512) && StoreCookie(record, *item, value) == 0) return 0;
  // Content is seen when the answer carries a body; without a length its size is the body's.
  const std::string_view body = HttpBody(text);
  if (!body.empty()) {
    item->crawlFlags |= kCrawlContentSeen;
    if (item->size == 0) item->size = static_cast<int32_t>(body.size());
  }
  if (item->status != kStatusOk && redirect) {
    if (item->fileType == kFileMap) {
      item->status = kStatusOk;
    } else if (item->redirectCount >= record->redirectCutoff) {
      // A chain this long (a loop, most often) never reaches a page.
      item->status = kStatusTooManyRedirects;
    } else {
      // The target is resolved against the link's present host and port, so this has to come
      // before those fields are overwritten. Nothing is requested here: the link is pointed at its
      // new address and flagged, and the next FetchUrl clears the flag. If the target is not
      // allowed, the link keeps its old address and its redirect status.
      const ParsedUrl url = ParseUrl(record, item->host, item->port, target);
      // A link that was outside stays outside; one sent away from the site becomes outside,
      // and is followed there only when outside links of its kind are checked. An address the
      // profile excludes is never asked for, whoever sends the crawler there.
      const uint32_t outside = (item->crawlFlags | url.urlFlags) & kCrawlOutside;
      const int32_t type = url.urlType == kUrlHttps ? kUrlHttps : (url.urlType == kUrlUndefined ? kUrlHttp : url.urlType);
      if ((outside == 0 || IsServerLinkEnabled(record, type)) && !IsExcludedByFilter(record, url.host, url.path)) {
        item->crawlFlags |= kCrawlRedirected;
        item->urlType = type;
        std::snprintf(item->host, sizeof item->host, "%s", url.host.c_str());
        std::snprintf(item->path, sizeof item->path, "%s", url.path.c_str());
        item->port = url.port;
        SetLinkText(record, item, LinkTextField::User, url.user);
        SetLinkText(record, item, LinkTextField::Password, url.password);
        item->crawlFlags = (item->crawlFlags & ~kCrawlOutside) | outside;
      }
    }
  }
  std::string href;
  if (FindBaseHref(body, &href)) {
    std::string host, path;
    SplitUrl(href, &host, &path, false);
    // A base without a server part keeps the page's host and port.
    if (!host.empty()) {
      item->port = TakeServerPort(&host, 4);
      std::snprintf(item->host, sizeof item->host, "%s", host.c_str());
    }
    // Keeps the folder part up to and including the last slash: "/docs/a.html" gives "/docs/".
    // With no slash, npos + 1 wraps to 0 and the base becomes empty.
    SetLinkText(record, item, LinkTextField::Base, path.substr(0, path.rfind('/') + 1));
  }
  if (((item->crawlFlags & kCrawlContentSeen) != 0 || method == 1) && item->fileType == kFileHtml) {
    SetLinkText(record, item, LinkTextField::Title, ExtractPageTitle(body));
    SetLinkText(record, item, LinkTextField::MetaText, ExtractMetaText(body));
  }
  // The general time-out takes over once an answer has been parsed to the end; the early returns
  // above leave the current one in force.
  record->currentTimeout = record->generalPurposeTimeout;
  return 1;
}

// Names the file by the link's index, next to the database. For database "/data/crawl.dat", index
// 12 and path "/a/page.html?x=1" the result is "/data/12.htm". At most three characters of the
// extension are kept, ending at the first that is not a letter or digit, and "HTM" stands in when
// none remain.
std::string QVLA_ComputeSaveFilename(const LinkAnalysisDataStruct* record, const LinkDatabaseItem& item) {
  std::string folder = record->databaseFile;
  folder.erase(folder.rfind('/') + 1);
  std::string_view path(item.path);
  path = path.substr(0, path.find('?'));
  path = path.substr(path.rfind('/') + 1);
  const size_t dot = path.rfind('.');
  std::string extension;
  if (dot != std::string_view::npos) {
    for (char c : path.substr(dot + 1, 3)) {
      if (!std::isalnum(static_cast<unsigned char>(c))) break;
      extension += c;
    }
  }
  if (extension.empty()) extension = "HTM";
  return folder + std::to_string(item.index) + "." + extension;
}

int FetchUrl(LinkAnalysisDataStruct* record, LinkDatabaseItem* item, LinkAnalysisThreadStruct* thread, int method) {
  thread->current = item;
  item->socket = -1;
  thread->socket = INVALID_SOCKET;
  thread->bytesReceived = 0;
  // Back to one step; the bytes count says what holds an answer, so nothing is cleared. A
  // block grown for a big answer goes back too: idle workers hold no more than one step.
  if (thread->received.capacity() > 16 * kReceiveStep) std::vector<char>().swap(thread->received);
  thread->received.resize(kReceiveStep);
  item->downloadTime = 0;
  item->crawlFlags &= ~kCrawlRedirected;
  if (method == 0) item->crawlFlags |= kCrawlHeadSent, ++record->counters.headSent;
  else item->crawlFlags |= kCrawlGetSent, ++record->counters.getSent;
  // A path with a query is requested with GET even when the method is 0. The flags, the counters
  // and ParseServerResponse still go by the method passed in.
  const bool query = std::strchr(item->path, '?') != nullptr;
  const int64_t start = NowMs();
  thread->events = 0;
  int ok = 0;
  const intptr_t s = ConnectToServer(record, item, thread);
  if (s != -1 && !record->StopRequested()) {
    item->socket = static_cast<int32_t>(s);
    // For links of other kinds the connection, or a well-formed mail address, is proof enough.
    // They count as seen without a request and leave here, before the shared ending below.
    if (!IsWeb(*item)) {
      CloseItemSocket(thread);
      item->crawlFlags |= kCrawlContentSeen;
      return 1;
    }
    ok = SendHttpRequest(record, item, thread, query ? "GET" : (method == 0 ? "HEAD" : "GET"));
    // The answer is complete only when the server closes the connection, so the close is the event
    // to wait for.
    if (ok && record->searchMode != 1) ok = WaitForThreadEvent(record, item, thread, kEventClosed, kTimeoutDisconnect);
    if (ok && record->searchMode == 1) SetThreadState(thread, kStateDisconnected);
    if (ok) {
      item->downloadTime = static_cast<int32_t>(NowMs() - start);
      record->counters.bytesReceived += static_cast<int64_t>(thread->bytesReceived);
      record->counters.downloadMs += item->downloadTime;
      // Derived from the byte total and not summed per answer, which would lose the remainders:
      // three answers of 700 bytes make 2 kilobytes here, while adding them singly would give 0.
      record->counters.kilobytes = static_cast<int32_t>(record->counters.bytesReceived.load() / 1024);
      ok = ParseServerResponse(record, item, thread, method);
    }
  }
  // The connection is given up before the file is written, and the received bytes stay in the
  // thread's buffer for that. A stop noticed now returns 0 even if the answer was parsed.
  CloseItemSocket(thread);
  if (record->StopRequested()) return 0;
  if (ok && record->HasFlag(kLinkWriteDataFiles) && thread->bytesReceived > 0 &&
      (item->crawlFlags & kCrawlContentSeen) != 0) {
    // The record's size comes from the server: never more than the body that arrived.
    const std::string_view body = HttpBody(std::string_view(thread->received.data(), thread->bytesReceived));
    const size_t size = std::min(body.size(), static_cast<size_t>(std::max(0, item->size)));
    const std::string file = QVLA_ComputeSaveFilename(record, *item);
    ok = QVUI_WriteEntireFile(file.c_str(), body.data() + body.size() - size, static_cast<DWORD>(size)) ? 1 : 0;
  }
  return ok;
}
