// Message pumping.
#include "message_pump.h"

#include "host_state.h"
#include "progress_display.h"
#include "qvwin/message.h"
#include "qvwin/time.h"

namespace host {
namespace {
// Calls left before the next Sleep(0); it keeps its value between runs, since calls made while no
// activity is running return before touching it.
int g_yieldCounter = 0;
}  // namespace

BOOL PumpMessages() {
  MSG m;
  BOOL got = FALSE;
  while ((got = PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))) {
    if (m.message == WM_QUIT) {
      // Posted again so that the message loop further out still sees the quit and ends.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return got;
}

void CPUUsageYield() {
  PumpMessages();
  if (Progress().activityState != kActivityRunning) return;
  if (g_yieldCounter != 0) {
    --g_yieldCounter;
    return;
  }
  // With cpuUsage 3, this call reloads the counter and the next three only count down.
  g_yieldCounter = State().cpuUsage;
  if (State().cpuUsage < 100) Sleep(0);
}

}  // namespace host

void PeekMessageCallback() { host::PumpMessages(); }
