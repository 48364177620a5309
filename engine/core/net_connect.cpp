/*
 * Picks the address for an HTTP connection, opens a socket whose read and close events arrive as
 * window messages, and reads what that socket holds. The address is resolved first, then connected
 * to, and the socket is read in bounded pieces as events come.
 */
#include "net_connect.h"

#include <cstdlib>

#include "engine_state.h"
#include "hitcore/settings.h"
#include "qvshell/nethelp.h"

namespace hitcore {

namespace {
constexpr DWORD kNoAddress = 0xFFFFFFFF;
}

SocketReadEnd ReadWatchedSocket(const net::Calls& c, net::Socket s, std::span<char> buffer, int reads,
                                const std::function<bool(const char*, size_t)>& take) {
  const int size = static_cast<int>(buffer.size());
  for (int i = 0; i < reads; ++i) {
    const int n = c.recv(s, buffer.data(), size, 0);
    if (n == 0) return SocketReadEnd::kClosed;
    if (n < 0) {
      const int error = c.WSAGetLastError();
      // WSAAsyncSelect makes the socket non-blocking, so having no data waiting shows up as this
      // error and does not mean the connection failed.
      if (error == net::kWsaEWouldBlock) return SocketReadEnd::kEmpty;
      return error == net::kWsaENotSock ? SocketReadEnd::kGone : SocketReadEnd::kFailed;
    }
    if (!take(buffer.data(), static_cast<size_t>(n))) return SocketReadEnd::kStopped;
  }
  return SocketReadEnd::kLimit;
}

bool ResolveHttpAddress(const std::string& host, WORD port, sockaddr_in* out, bool* viaProxy) {
  const EngineSettings& s = Engine().Settings;
  *viaProxy = false;
  DWORD address = kNoAddress;
  if (s.ProxyEnable && !s.HttpProxy.empty()) {
    std::string name = s.HttpProxy;
    WORD proxyPort = 80;
    size_t colon = name.find(':');
    // A setting of "proxy:8080" gives the name "proxy" and port 8080; without a colon port 80
    // stays.
    if (colon != std::string::npos) {
      proxyPort = static_cast<WORD>(std::atoi(name.c_str() + colon + 1));
      name.resize(colon);
    }
    GetHostByName(name.c_str(), &address);
    if (address != kNoAddress) {
      port = proxyPort;
      *viaProxy = true;
    }
  }
  // Also reached when the proxy's name does not resolve: the connection then goes direct, with the
  // caller's port still unchanged.
  if (address == kNoAddress) GetHostByName(host.c_str(), &address);
  if (address == kNoAddress) return false;
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(port);
  out->sin_addr.s_addr = address;
  return true;
}

net::Socket ConnectWatched(const sockaddr_in& address, HWND window, UINT message, ConnectFailure* why) {
  const net::Calls* c = net::Bound();
  *why = ConnectFailure::kNone;
  net::Socket s = c ? c->socket(AF_INET, SOCK_STREAM, 0) : net::kInvalidSocket;
  if (s == net::kInvalidSocket) {
    *why = ConnectFailure::kSocket;
    return s;
  }
  // Connect must come before WSAAsyncSelect: on a non-blocking socket it would return at once with
  // an error and be taken for a refusal.
  if (c->connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *why = ConnectFailure::kRefused;
  } else if (c->WSAAsyncSelect(s, window, message, net::kFdRead | net::kFdClose) == net::kSocketError) {
    *why = ConnectFailure::kWatch;
  } else {
    return s;
  }
  c->closesocket(s);
  return net::kInvalidSocket;
}

}  // namespace hitcore
