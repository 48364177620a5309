// The remote web server: its settings from [Defaults] of quorvane.ini, the listening thread,
// one thread per connection (at most kMaxConnections at once, each with a read deadline), the
// clean-up of idle sessions and old reports in quiet periods, and the access log Remote.log.
#pragma once

#include <cstdint>
#include <string>

#include "common/remote.h"

namespace host {

constexpr int kMaxConnections = 64;

// A copy of the process-wide settings record as the last StartRemoteServer left it.
RemoteServerSettings ServerSettings();
// Reads the settings and starts or stops the server and the access log to match them; a
// running server whose address or port changed is stopped (its sessions end) and bound anew.
// Safe from the UI thread and from connection threads.
void StartRemoteServer();
// Stops the server and waits for its listening thread (program exit).
void StopRemoteServer();
// True while the listening socket is open.
bool RemoteServerRunning();
// The port the server listens on (0 when stopped).
int RemoteServerPort();
// Seconds a request may take to arrive ([Defaults] WebReadTimeout, default 30, 1 to 300).
int RemoteReadTimeoutSeconds();
// The clean-up of a quiet period: idle sessions and reports older than WebNoDays.
void CleanUpRemoteServer();
// Appends a line to Remote.log when the log is open.
void WriteRemoteLog(const std::string& line);

}  // namespace host
