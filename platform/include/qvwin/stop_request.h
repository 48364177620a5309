// A stop of the program asked from outside (a signal, the service manager). Parts that may wait
// on something the user-interface thread cannot interrupt, such as a database statement, add a
// handler; the stop runs them on the thread that receives it, before the user-interface thread
// hears of the stop.
#pragma once

#include "qvwin/types.h"

namespace qvp {

using StopHandler = void (*)();

// Adds the handler (once, however often it is added); RemoveStopHandler takes it away again,
// as a library that goes must before its code is unmapped.
QVPLAT_API void AddStopHandler(StopHandler handler);
QVPLAT_API void RemoveStopHandler(StopHandler handler);
// Runs every handler, on the calling thread.
QVPLAT_API void RunStopHandlers();

}  // namespace qvp
