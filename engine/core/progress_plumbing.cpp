/*
 * Turns whichever client callback is registered into a single answer, go on or stop, and holds the
 * window, cancel word and stop flags in the engine state's Progress record. The two setters also
 * connect unpacking to the cancel word. A stop answer from a callback sets cancelSeen, which is
 * separate from the cancel word and the abort flag that CancelRequested reads.
 */
#include "progress_plumbing.h"

#include "engine_state.h"
#include "hitcore/client.h"
#include "hitcore/session.h"
#include "log_unpack.h"

namespace {

hitcore::ProgressPlumbing& Plumbing() { return hitcore::Engine().Progress; }

// What the progress callback gets in place of a text when it is only polled.
constexpr char kPollText[] = "";

// The client's own variable is read at each call, so it must stay valid as long as it is
// installed.
bool CancelWordSet() {
  const hitcore::ProgressPlumbing& p = Plumbing();
  return p.cancelWord && *p.cancelWord != 0;
}

// Unpacking reports to the progress window and stops on the cancel word.
bool PumpAndCheckCancel(void*) { return CancelWordSet(); }

const UnpackFeedback kUnpackFeedback{nullptr, nullptr, nullptr, PumpAndCheckCancel};

}  // namespace

int DispatchIdleCallback(int poll, void* a, LPCSTR b, LONG c, int d, LONG e) {
  // At most one callback runs, in the order Progress, Continue, Idle. Their answers differ in
  // sense: Progress stops on one particular value, Continue on 0, and Idle cannot stop.
  const hitcore::ClientCallbacks& callbacks = hitcore::Engine().Callbacks;
  int answer = kIdleNoCallback;
  if (callbacks.Progress) {
    int r = poll ? callbacks.Progress(nullptr, kPollText, 0, -1, 0) : callbacks.Progress(a, b, c, d, e);
    answer = r == REALTIME_PROGRESS_STOP ? kIdleCancelled : kIdleGoOn;
  } else if (callbacks.Continue) {
    int r = callbacks.Continue(poll ? static_cast<WORD>(0xFFFF) : static_cast<WORD>(d));
    answer = r != 0 ? kIdleGoOn : kIdleCancelled;
  } else if (callbacks.Idle) {
    callbacks.Idle();
    answer = kIdleGoOn;
  }
  if (answer == kIdleCancelled) Plumbing().cancelSeen = true;
  return answer;
}

HWND ProgressWindow() { return Plumbing().window; }
bool CancelRequested(const hitcore::ProgressPlumbing& p) { return (p.cancelWord && *p.cancelWord != 0) || p.abort; }
bool CancelRequested() { return CancelRequested(Plumbing()); }
void RaiseEngineAbort() { Plumbing().abort = true; }
bool CancelSeen() { return Plumbing().cancelSeen; }
void ClearCancelSeen() { Plumbing().cancelSeen = false; }

// The cancel word is left alone, so a client that has it set must clear it itself.
void ClearEngineAbort() {
  Plumbing().abort = false;
  Plumbing().cancelSeen = false;
}

extern "C" {

HWND CVX_SetProgressHWND(HWND window) {
  Plumbing().window = window;
  // Both setters install the same feedback, so either may be called first or alone.
  SetUnpackFeedback(&kUnpackFeedback);
  return window;
}

int* CVX_SetCancelBOOL(int* cancelWord) {
  Plumbing().cancelWord = cancelWord;
  SetUnpackFeedback(&kUnpackFeedback);
  return cancelWord;
}

}  // extern "C"
