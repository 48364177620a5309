#include "crawl_locks.h"

#include <chrono>

namespace {
// A wait looks at the stop flag this often.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
}  // namespace

bool CreateLinkMutexes(LinkAnalysisDataStruct* record) {
  for (int i = 0; i < 4; ++i) record->mutexes[i] = &record->mutexObjects[i];
  record->mutexes[kDebugLogMutex] = &record->mutexObjects[kDnsLookupMutex];
  return true;
}

void CloseLinkMutexes(LinkAnalysisDataStruct* record) {
  for (LinkMutexHandle& mutex : record->mutexes) mutex = nullptr;
}

int WaitForMutexPumping(LinkAnalysisDataStruct* record, LinkMutexHandle mutex) {
  if (mutex == nullptr) return 1;
  for (;;) {
    if (record != nullptr && record->StopRequested()) return 0;
    if (mutex->try_lock_for(kWaitSlice)) return 1;
  }
}

void ReleaseLinkMutex(LinkMutexHandle mutex) {
  if (mutex != nullptr) mutex->unlock();
}

LinkMutexHold::LinkMutexHold(LinkAnalysisDataStruct* record, LinkMutex which)
    : mutex_(record->mutexes[which]), held_(WaitForMutexPumping(record, mutex_) != 0) {}

LinkMutexHold::~LinkMutexHold() {
  if (held_) ReleaseLinkMutex(mutex_);
}
