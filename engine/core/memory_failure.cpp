/*
 * Holds one process-wide flag that a thread raises when an allocation fails and that the caller
 * reads and clears in one atomic step. It also sets the worker count for analysis.
 */
#include "memory_failure.h"

#include <algorithm>
#include <atomic>

#include "engine_settings.h"
#include "engine_state.h"
#include "hitcore/session.h"

namespace hitcore {

namespace {

std::atomic<bool> g_memoryFailed{false};

}  // namespace

void NoteMemoryFailure() { g_memoryFailed.store(true); }

bool TakeMemoryFailure() { return g_memoryFailed.exchange(false); }

}  // namespace hitcore

extern "C" {

BOOL CVX_TakeMemoryFailure() { return hitcore::TakeMemoryFailure() ? 1 : 0; }

int CVX_SetAnalysisWorkers(int workers) {
  int& setting = hitcore::Engine().Settings.AnalysisWorkers;
  const int before = setting;
  // Out-of-range counts are pulled into range, not refused: 0 becomes 1.
  setting = std::clamp(workers, 1, kMaxAnalysisWorkers);
  return before;
}

}  // extern "C"
