// The remote web server: its settings from [Defaults] of quorvane.ini, the connection loop
// (remote_loop.h: every connection held by one thread until its request has arrived, complete
// requests answered by a pool of workers), the clean-up of idle sessions and old reports in
// quiet periods, and the access log Remote.log.
#pragma once

#include <cstdint>
#include <string>

#include "common/remote.h"

namespace host {

// A copy of the process-wide settings record as the last StartRemoteServer left it.
RemoteServerSettings ServerSettings();
// Reads the settings and starts or stops the server and the access log to match them; a
// running server whose address or port changed is stopped (its sessions end) and bound anew.
// Safe from the UI thread and from the workers.
void StartRemoteServer();
// Whether the settings ask for the server (StartRemoteServer would start it).
bool RemoteServerEnabled();
// Stops the server, waits for its loop and briefly for answers being written (program exit).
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
