// What every HTTP connection of the engine shares: where to connect (the proxy or the server)
// and a connected socket whose events go to a window.
#pragma once

#include <netinet/in.h>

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

}  // namespace hitcore
