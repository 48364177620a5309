// One real-time pass: every real-time profile's module brings its trend database up to date,
// sweep after sweep, until no module has work left or the pass is stopped.
#pragma once

#include "qvwin/types.h"

namespace host {

constexpr UINT kTextRealtimePaused = 32006;
constexpr UINT kTextRealtimeComplete = 32007;

// Runs the pass; true when it ended stopped (a module's 4 or the user's stop request). A profile
// whose update failed (3) has its reason, as its module logged it, on the second status line.
bool RunRealtimeLoop(HWND panel);

}  // namespace host
