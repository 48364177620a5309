// How the engine's long operations talk to their client: the progress window and the cancel
// word the client hands in, and the one dispatcher through which every long operation asks
// the client's registered callback whether to go on.
#pragma once

#include "qvwin/types.h"

namespace hitcore {
struct ProgressPlumbing;
}  // namespace hitcore

// Answers of DispatchIdleCallback.
enum : int {
  kIdleNoCallback = 1,  // no callback is registered
  kIdleCancelled = 2,   // the user asked to stop
  kIdleGoOn = 3,
};

// Asks the client's registered callback whether to go on. The real-time progress callback is
// called with (a, b, c, d, e), or when `poll` is set with (null, "", 0, -1, 0), and answers
// cancel by returning 7; the report writer's continue callback gets d (0xFFFF when polling)
// and answers cancel by returning 0; the plain idle callback only pumps messages.
int DispatchIdleCallback(int poll, void* a, LPCSTR b, LONG c, int d, LONG e);

// The window given to CVX_SetProgressHWND (null when none).
HWND ProgressWindow();
// True when the client's cancel word is set (stop reading or cancel) or the host-name ring
// saw a cancel answer (RaiseEngineAbort).
bool CancelRequested();
// The same on the engine state's plumbing, for a caller that holds it (once a record).
bool CancelRequested(const hitcore::ProgressPlumbing& plumbing);
// The host-name ring's cancel: a cancel answer seen while it waited for look-ups.
void RaiseEngineAbort();
// True when DispatchIdleCallback answered "cancelled" since ClearCancelSeen.
bool CancelSeen();
void ClearCancelSeen();
// Clears the abort raised by the ring and the cancel answer seen; run when a session starts.
void ClearEngineAbort();
