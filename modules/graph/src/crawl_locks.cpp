#include "crawl_locks.h"

#include "qvwin/thread.h"

namespace {
const char* const kMutexNames[5] = {"DatabaseMutex", "InlistMutex", "CookieMutex", "DNSLookupMutex", "DNSLookupMutex"};
// A wait looks at the stop flag this often.
constexpr DWORD kWaitSliceMs = 20;
}  // namespace

bool CreateLinkMutexes(LinkAnalysisDataStruct* record) {
  bool all = true;
  for (int i = 0; i < 5; ++i) {
    if (record->mutexes[i] == nullptr) record->mutexes[i] = CreateMutexA(nullptr, FALSE, kMutexNames[i]);
    if (record->mutexes[i] == nullptr) all = false;
  }
  return all;
}

void CloseLinkMutexes(LinkAnalysisDataStruct* record) {
  for (HANDLE& mutex : record->mutexes) {
    if (mutex != nullptr) CloseHandle(mutex);
    mutex = nullptr;
  }
}

int WaitForMutexPumping(LinkAnalysisDataStruct* record, HANDLE mutex) {
  if (mutex == nullptr) return 1;
  for (;;) {
    if (record != nullptr && record->StopRequested()) return 0;
    const DWORD result = WaitForSingleObject(mutex, kWaitSliceMs);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return 1;
    if (result == WAIT_FAILED) return 0;
  }
}

void ReleaseLinkMutex(HANDLE mutex) {
  if (mutex != nullptr) ReleaseMutex(mutex);
}

LinkMutexHold::LinkMutexHold(LinkAnalysisDataStruct* record, LinkMutex which)
    : mutex_(record->mutexes[which]), held_(WaitForMutexPumping(record, mutex_) != 0) {}

LinkMutexHold::~LinkMutexHold() {
  if (held_) ReleaseLinkMutex(mutex_);
}
