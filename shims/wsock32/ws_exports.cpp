// "WSOCK32.DLL": start-up and clean-up, the host look-ups, and the table of exported names.
#include <atomic>
#include <cstring>
#include <vector>

#include "qvwin/module.h"
#include "ws_exports.h"
#include "ws_internal.h"

namespace ws {

namespace {
// Successful start-ups not yet matched by a clean-up. Threads share it, so it is atomic; Startup
// adds one after filling in its answer, and Cleanup takes one away without going below zero.
std::atomic<int> g_starts{0};
}

bool Started() {
  if (g_starts.load() > 0) return true;
  SetError(WSANOTINITIALISED);
  return false;
}

int Startup(WORD version, LPWSADATA data) {
  // The low byte is the major version and the high byte the minor: 0x0101 asks for 1.1, 0x0002 for
  // 2.0 (accepted), and 0x0001 for 1.0 (refused).
  const int major = version & 0xFF, minor = version >> 8;
  // This is a 1.1 library: any request for 1.1 or later is answered with 1.1.
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  // A start-up failure is the return value itself; the thread's error and the count stay as they
  // were, so a refused start-up needs no clean-up.
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wVersion = data->wHighVersion = 0x0101;
  std::strcpy(data->szDescription, "WinSock 1.1 over POSIX sockets");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 32767;
  data->iMaxUdpDg = 65467;
  g_starts.fetch_add(1);
  return 0;
}

int Cleanup() {
  int n = g_starts.load();
  // A failed exchange reloads n, so the zero test is repeated on the fresh value. When two threads
  // race at a count of 1, one takes it to 0 and the other gets WSANOTINITIALISED.
  do {
    if (n <= 0) {
      SetError(WSANOTINITIALISED);
      return SOCKET_ERROR;
    }
  } while (!g_starts.compare_exchange_weak(n, n - 1));
  // n still holds the count before this call, so 1 means that this call brought it to zero.
  if (n == 1) {
    // As WinSock does, the last clean-up closes what the program left open.
    StopNotifier();
    // StopNotifier has joined the polling thread by now, so no descriptor is closed while that
    // thread polls it.
    CloseAll();
    StopAsyncLookups();
  }
  return 0;
}

namespace {

// The thread's host entry: valid until the thread's next look-up, as WinSock keeps it.
hostent* ThreadHostent(const HostAnswer& answer) {
  if (answer.error) {
    SetError(answer.error);
    return nullptr;
  }
  // Each thread has its own buffer, so a look-up on one thread leaves another's result alone. The
  // buffer grows when needed and does not shrink.
  thread_local std::vector<char> storage;
  // On a thread's first look-up the size is 0, so this call just measures; the second one writes.
  size_t need = PackHostent(answer, storage.data(), storage.size());
  if (need > storage.size()) {
    // The entry holds pointers into its own buffer, so it is packed again in the grown storage,
    // not copied there.
    storage.assign(need, 0);
    PackHostent(answer, storage.data(), storage.size());
  }
  return reinterpret_cast<hostent*>(storage.data());
}

}  // namespace
}  // namespace ws

using namespace ws;

int WINAPI WsaStartup(WORD version, LPWSADATA data) { return Startup(version, data); }
int WINAPI WsaCleanup(void) { return Cleanup(); }

int WINAPI WsaAsyncSelect(SOCKET s, HWND window, UINT message, LONG events) {
  if (!Started()) return SOCKET_ERROR;
  return AsyncSelect(s, window, message, events);
}

hostent* WINAPI WsGetHostByName(const char* name) {
  if (!Started()) return nullptr;
  if (!name) {
    SetError(WSAEFAULT);
    return nullptr;
  }
  return ThreadHostent(ResolveName(name));
}

hostent* WINAPI WsGetHostByAddr(const char* address, int length, int type) {
  if (!Started()) return nullptr;
  // A length below 4 is a fault, while a longer one, such as 16, falls to the next test and is an
  // unsupported family.
  if (!address || length < 4) {
    SetError(WSAEFAULT);
    return nullptr;
  }
  if (type != AF_INET || length != 4) {
    SetError(WSAEAFNOSUPPORT);
    return nullptr;
  }
  uint32_t a;
  // The bytes may be unaligned, hence the copy; they stay in network order, as ResolveAddress
  // passes them on.
  std::memcpy(&a, address, 4);
  return ThreadHostent(ResolveAddress(a));
}

HANDLE WINAPI WsaAsyncGetHostByAddr(HWND window, UINT message, const char* address, int length, int type,
                                    char* buffer, int bufferLength) {
  if (!Started()) return nullptr;
  return AsyncGetHostByAddr(window, message, address, length, type, buffer, bufferLength);
}

int WINAPI WsaCancelAsyncRequest(HANDLE request) {
  if (!Started()) return SOCKET_ERROR;
  return CancelAsyncRequest(request);
}

// The cast drops the function's type, so the compiler cannot check that a signature matches the
// name it is exported under.
#define QV_WS_EXPORT(name, fn) {name, reinterpret_cast<void*>(&fn)}

QV_NAMED_EXPORTS = {
    QV_WS_EXPORT("WSACleanup", WsaCleanup),
    QV_WS_EXPORT("WSAStartup", WsaStartup),
    QV_WS_EXPORT("WSAAsyncSelect", WsaAsyncSelect),
    QV_WS_EXPORT("WSACancelAsyncRequest", WsaCancelAsyncRequest),
    QV_WS_EXPORT("connect", WsConnect),
    QV_WS_EXPORT("socket", WsSocket),
    QV_WS_EXPORT("gethostbyname", WsGetHostByName),
    QV_WS_EXPORT("WSAAsyncGetHostByAddr", WsaAsyncGetHostByAddr),
    QV_WS_EXPORT("gethostbyaddr", WsGetHostByAddr),
    QV_WS_EXPORT("send", WsSend),
    QV_WS_EXPORT("recv", WsRecv),
    QV_WS_EXPORT("closesocket", WsCloseSocket),
    QV_WS_EXPORT("htons", WsHtons),
    QV_WS_EXPORT("getsockopt", WsGetSockOpt),
    QV_WS_EXPORT("inet_addr", WsInetAddr),
    QV_WS_EXPORT("WSAGetLastError", WsaGetLastError),
    QV_WS_EXPORT("ioctlsocket", WsIoctlSocket),
    QV_WS_EXPORT("gethostname", WsGetHostName),
    QV_WS_EXPORT("bind", WsBind),
    QV_WS_EXPORT("select", WsSelect),
    QV_WS_EXPORT("listen", WsListen),
    QV_WS_EXPORT("accept", WsAccept),
    {nullptr, nullptr},
};
