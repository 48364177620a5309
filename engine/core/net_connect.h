// What every HTTP connection of the engine shares: where to connect (the proxy or the server)
// and a connected socket whose events go to a window.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "net_calls.h"
#include "qvwin/types.h"

namespace hitcore {

// The address to connect to for `host`:`port`: the proxy's when one is set and resolves (then
// *viaProxy), else the host's. False when neither resolves.
bool ResolveHttpAddress(const std::string& host, WORD port, sockaddr_in* address, bool* viaProxy);

enum class ConnectFailure { kNone, kSocket, kRefused, kWatch };

// A stream socket connected to `address` whose FD_READ and FD_CLOSE events come to `window` as
// `message`; kInvalidSocket (nothing left open) with the reason otherwise.
net::Socket ConnectWatched(const sockaddr_in& address, HWND window, UINT message, ConnectFailure* why);

// Why a read of what a watched socket holds stopped.
enum class SocketReadEnd {
  kLimit,    // `reads` pieces were read: the rest waits for the next event
  kStopped,  // the taker said stop
  kEmpty,    // nothing more for now
  kClosed,   // the other side closed the connection
  kGone,     // the socket was closed under the reader
  kFailed,   // the connection failed
};

// Reads what `s` holds, `buffer.size()` bytes at a time and at most `reads` times, handing each
// piece to `take` until it answers false. One event's worth at a time keeps the caller's messages
// flowing; after FD_CLOSE a caller drains what is left with no bound.
[[nodiscard]] SocketReadEnd ReadWatchedSocket(const net::Calls& calls, net::Socket s, std::span<char> buffer,
                                              int reads,
                                              const std::function<bool(const char* bytes, size_t count)>& take);

}  // namespace hitcore
