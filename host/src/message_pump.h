// Pumping the user-interface thread's messages while long work runs on it.
#pragma once

#include "qvwin/types.h"

namespace host {

// Takes every waiting message off the queue, translating and dispatching it; a WM_QUIT is
// posted again and ends the pumping. The last PeekMessage result.
BOOL PumpMessages();
// PumpMessages, then while a scheduled run or real-time pass is going on gives up the rest of
// the time slice once every CPUUsage + 1 calls (never at 100).
void CPUUsageYield();

}  // namespace host

// The idle callback the program hands the engines: pumps the waiting messages.
extern "C" __attribute__((visibility("default"))) void PeekMessageCallback();
