// One real-time step of a proxy profile, and stopping it.
#pragma once

#include "relay_module.h"

namespace proxy {

// Function 13: a ZIP or gzip log ends real-time analysis, an ODBC log the trend database (each
// with its warning, stored in the profile); then the engine's update of the trend database, or
// 6 when the profile keeps none and analyses nothing in real time.
int LogUpdateRealtime(HWND window, ProfileSummary* summary);
// Function 24: asks the running update to stop; `done` hears when it has. 1.
int LogAbortRealtime(HWND window, PSL_CompletionRoutine done);
// True while a real-time step runs: the module's errors then go to the scheduler log.
bool RealtimePassRunning();

}  // namespace proxy
