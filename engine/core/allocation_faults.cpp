/*
 * Turns one environment setting into at most one deliberate failure per analysis. The setting is
 * parsed at the first check and kept for the life of the process. Each check steps a shared
 * counter if the setting covers its point, and RestartAllocationFaults must run as an analysis
 * starts to zero that counter.
 */
#include "allocation_faults.h"

#ifdef QV_TEST_HOOKS

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace hitcore {

namespace {

struct FaultSetting {
  bool workers = false;   // worker records count
  bool sessions = false;  // records counted on the session's thread count
  bool report = false;    // report markers count
  bool lines = false;     // log lines copied count
  long at = 0;            // 0: no fault
};

FaultSetting ReadSetting() {
  FaultSetting s;
  const char* text = std::getenv("QV_TEST_FAIL_ALLOCATION");
  if (!text) return s;
  const std::string_view value(text);
  const size_t colon = value.find(':');
  if (colon == std::string_view::npos) return s;
  const std::string_view where = value.substr(0, colon);
  s.workers = where == "worker" || where == "analysis";
  s.sessions = where == "analysis";
  s.report = where == "report";
  s.lines = where == "line";
  // Text that is not a number reads as 0, which means no fault.
  s.at = std::atol(text + colon + 1);
  return s;
}

const FaultSetting& Setting() {
  static const FaultSetting setting = ReadSetting();
  return setting;
}

std::atomic<long> g_count{0};
std::atomic<bool> g_analysing{false};  // an analysis was set up: log lines count

}  // namespace

bool AllocationFails(AllocationPoint point) {
  const FaultSetting& s = Setting();
  if (s.at <= 0) return false;
  const bool counts = (point == AllocationPoint::WorkerRecord && s.workers) ||
                      (point == AllocationPoint::SessionRecord && s.sessions) ||
                      (point == AllocationPoint::ReportMarker && s.report) ||
                      (point == AllocationPoint::LogLine && s.lines && g_analysing.load());
  // Points not covered leave the counter alone. With "worker:3" the third record finds 2 and
  // fails; the fourth finds 3 and passes. The atomic step lets just one thread meet the number.
  return counts && g_count.fetch_add(1) + 1 == s.at;
}

void CheckAllocationFault(AllocationPoint point) {
  if (AllocationFails(point)) throw std::bad_alloc();
}

void RestartAllocationFaults() {
  g_count.store(0);
  g_analysing.store(true);
}

}  // namespace hitcore

#endif  // QV_TEST_HOOKS
