// The scheduler's list of scheduled events of all modules: pointers to module-owned records,
// kept ordered (one-shot jobs, enabled, immediate, earliest time first) with the next event
// chosen. Every caller owns ZA40_SchedulerMutex unless a line says the function takes it.
#pragma once

#include <cstdint>
#include <vector>

#include "common/plugin.h"

namespace host {

struct EventListState {
  std::vector<ScheduledEvent*> events;
  ScheduledEvent* nextEvent = nullptr;
  bool runInProgress = false;  // a scheduled run is going on: additions are not re-sorted
  ScheduledEvent* running = nullptr;  // the event of that run: its module record is in use
};

// The one list.
EventListState& EventList();
// Current time as the scheduler compares it: seconds since 1970 (the platform's clock).
uint32_t SchedulerNow();

// Appends the pointer; false when memory runs out (the list unchanged).
bool AppendEventPointer(ScheduledEvent* event);
// Removes the pointer keeping the order of the others; its former index, or -1 when absent.
int RemoveScheduledEvent(ScheduledEvent* event);
// The pointer's position, or -1.
int FindEventIndex(const ScheduledEvent* event);
// Advances Time by the repeat step until it is no longer in the past; may clear Active.
void ComputeNextRunTime(ScheduledEvent* event, uint32_t now);
// As at program start: enabled, not immediate, a time that passed moved on without a run.
void SettleAtStartup(ScheduledEvent* event, uint32_t now);
// Orders the list: one-shot jobs, enabled, immediate, then by Time.
void SortScheduledEvents();
// Chooses the next event; with `startup` every event is enabled again and passed times move on.
void ChooseNextEvent(bool startup, uint32_t now);
// SortScheduledEvents, then ChooseNextEvent.
void ReorderScheduledEvents(bool startup);
// Takes the mutex: points every event of `oldProfile` at `newProfile`; 1 when any changed.
int ReplaceEventProfile(ProfileSummary* oldProfile, ProfileSummary* newProfile);
// Takes the mutex: forgets every pointer (the records stay with their modules).
void ClearEventList();

// Owns ZA40_SchedulerMutex for its lifetime (waits without limit).
class SchedulerLock {
 public:
  SchedulerLock();
  ~SchedulerLock();
  SchedulerLock(const SchedulerLock&) = delete;
  SchedulerLock& operator=(const SchedulerLock&) = delete;
};

}  // namespace host
