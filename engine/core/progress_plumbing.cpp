#include "progress_plumbing.h"

#include "engine_state.h"
#include "hitcore/client.h"
#include "hitcore/session.h"
#include "log_unpack.h"

namespace {

struct ProgressPlumbing {
  HWND window = nullptr;
  int* cancelWord = nullptr;
  bool abort = false;       // raised by the host-name ring
  bool cancelSeen = false;  // a callback answered "cancel"
};

ProgressPlumbing g_plumbing;

// What the progress callback gets in place of a text when it is only polled.
constexpr char kPollText[] = "";

bool CancelWordSet() { return g_plumbing.cancelWord && *g_plumbing.cancelWord != 0; }

// Unpacking reports to the progress window and stops on the cancel word.
bool PumpAndCheckCancel(void*) { return CancelWordSet(); }

const UnpackFeedback kUnpackFeedback{nullptr, nullptr, nullptr, PumpAndCheckCancel};

}  // namespace

int DispatchIdleCallback(int poll, void* a, LPCSTR b, LONG c, int d, LONG e) {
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
  if (answer == kIdleCancelled) g_plumbing.cancelSeen = true;
  return answer;
}

HWND ProgressWindow() { return g_plumbing.window; }
bool CancelRequested() { return CancelWordSet() || g_plumbing.abort; }
void RaiseEngineAbort() { g_plumbing.abort = true; }
bool CancelSeen() { return g_plumbing.cancelSeen; }
void ClearCancelSeen() { g_plumbing.cancelSeen = false; }

void ClearEngineAbort() {
  g_plumbing.abort = false;
  g_plumbing.cancelSeen = false;
}

void ResetProgressPlumbing() {
  const UnpackFeedback* previous = SetUnpackFeedback(nullptr);
  if (previous != &kUnpackFeedback) SetUnpackFeedback(previous);
  g_plumbing = ProgressPlumbing{};
}

extern "C" {

HWND CVX_SetProgressHWND(HWND window) {
  g_plumbing.window = window;
  SetUnpackFeedback(&kUnpackFeedback);
  return window;
}

int* CVX_SetCancelBOOL(int* cancelWord) {
  g_plumbing.cancelWord = cancelWord;
  SetUnpackFeedback(&kUnpackFeedback);
  return cancelWord;
}

}  // extern "C"
