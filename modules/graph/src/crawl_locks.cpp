/*
 * Builds a recursive, time-limited mutex from a plain mutex, a depth count and a condition
 * variable, and puts the crawl's waits on top of it. A wait is a loop of short tries, so a stop
 * request is noticed between two of them. LinkMutexHold ties such a wait and its matching release
 * to a scope.
 */
#include "crawl_locks.h"

#include <chrono>

namespace {
// A wait looks at the stop flag this often.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
}  // namespace

bool LinkCrawlMutex::TryLockFor(std::chrono::milliseconds wait) {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  if (!free_.wait_for(lock, wait, [this] { return depth_ == 0; })) return false;
  owner_ = me;
  depth_ = 1;
  return true;
}

void LinkCrawlMutex::Unlock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the owner's outermost unlock goes on to clear the owner and wake a waiter: after two
    // locks the first call takes the depth from 2 to 1 and returns here.
    if (depth_ == 0 || owner_ != std::this_thread::get_id() || --depth_ > 0) return;
    owner_ = std::thread::id();
  }
  free_.notify_one();
}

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
    if (mutex->TryLockFor(kWaitSlice)) return 1;
  }
}

void ReleaseLinkMutex(LinkMutexHandle mutex) {
  if (mutex != nullptr) mutex->Unlock();
}

LinkMutexHold::LinkMutexHold(LinkAnalysisDataStruct* record, LinkMutex which)
    : mutex_(record->mutexes[which]), held_(WaitForMutexPumping(record, mutex_) != 0) {}

LinkMutexHold::~LinkMutexHold() {
  if (held_) ReleaseLinkMutex(mutex_);
}
