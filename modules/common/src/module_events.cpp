#include "module_events.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "profile_store.h"
#include "qvwin.h"

namespace qvmod {

namespace {

// Both lists are guarded by the module lock (ProfileArrayLock): remote report requests and
// deletions reach them from the web server's connection threads.
std::vector<void*> g_events;
// Host records made by the module (stored, new and real-time events), freed with the list.
std::vector<ScheduledEvent*> g_hostEvents;
EventCursors g_cursors;

}  // namespace

bool AddEventRecord(void* record) {
  std::lock_guard g(ProfileArrayLock());
  try {
    g_events.push_back(record);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool RemoveEventRecord(void* record) {
  std::lock_guard g(ProfileArrayLock());
  auto it = std::find(g_events.begin(), g_events.end(), record);
  if (it == g_events.end()) return false;
  g_events.erase(it);
  return true;
}

int EventCount() {
  std::lock_guard g(ProfileArrayLock());
  return static_cast<int>(g_events.size());
}

void* EventRecordAt(int index) {
  std::lock_guard g(ProfileArrayLock());
  // Another thread may have shortened the list since the caller counted it.
  return index >= 0 && static_cast<size_t>(index) < g_events.size() ? g_events[static_cast<size_t>(index)] : nullptr;
}

bool EventRecordListed(const void* record) {
  std::lock_guard g(ProfileArrayLock());
  return std::find(g_events.begin(), g_events.end(), record) != g_events.end();
}

EventCursors& Cursors() { return g_cursors; }

bool TrackHostEvent(ScheduledEvent* event) {
  std::lock_guard g(ProfileArrayLock());
  try {
    g_hostEvents.push_back(event);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ForgetHostEvent(ScheduledEvent* event) {
  std::lock_guard g(ProfileArrayLock());
  auto it = std::find(g_hostEvents.begin(), g_hostEvents.end(), event);
  if (it != g_hostEvents.end()) g_hostEvents.erase(it);
}

void FreeEventList() {
  std::lock_guard g(ProfileArrayLock());
  for (void* r : g_events) std::free(r);
  g_events.clear();
  for (ScheduledEvent* e : g_hostEvents) std::free(e);
  g_hostEvents.clear();
  g_cursors = EventCursors();
}

}  // namespace qvmod
