// The scheduler's event list.
#include "event_list.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <tuple>

#include "host_state.h"
#include "qvwin/thread.h"
#include "qvwin/time.h"

namespace host {
namespace {

// Keeps the modules' event records in running order and determines which is due next. Events are
// appended unsorted; ReorderScheduledEvents then sorts them and has ChooseNextEvent scan the list,
// which at program start first settles each record through ComputeNextRunTime. Times are seconds
// since 1970, and this helper supplies the length of a monthly step. The next event points at one
// of the listed records, so removing or clearing must reset it too.
int DaysInMonthOf(uint32_t time) {
  time_t t = static_cast<time_t>(time);
  struct tm tm {};
  gmtime_r(&t, &tm);
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = tm.tm_year + 1900;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return tm.tm_mon == 1 && leap ? 29 : kDays[tm.tm_mon];
}

// The sort key: one-shot first, then enabled, then immediate, then the earliest time.
std::tuple<int, int, int, uint32_t> SortKey(const ScheduledEvent* e) {
  // Each comparison gives 0 when the flag is 1, and 0 sorts first. An enabled one-shot that is not
  // immediate gets 0, 0, 1 and its time.
  return {e->RunOnce != 1, e->Active != 1, e->Immediate != 1, e->Time};
}

}  // namespace

EventListState& EventList() {
  static EventListState state;
  return state;
}

uint32_t SchedulerNow() { return static_cast<uint32_t>(qvp::UnixNow()); }

bool AppendEventPointer(ScheduledEvent* event) {
  try {
    EventList().events.push_back(event);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int RemoveScheduledEvent(ScheduledEvent* event) {
  auto& events = EventList().events;
  int at = FindEventIndex(event);
  if (at < 0) return -1;
  events.erase(events.begin() + at);
  // Prevents a pointer to a record its module may release; a successor is chosen at the next
  // ChooseNextEvent.
  if (EventList().nextEvent == event) EventList().nextEvent = nullptr;
  if (events.empty()) {
    events.shrink_to_fit();
    return 0;
  }
  return at;
}

int FindEventIndex(const ScheduledEvent* event) {
  const auto& events = EventList().events;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] == event) return static_cast<int>(i);
  }
  return -1;
}

void ComputeNextRunTime(ScheduledEvent* e, uint32_t now) {
  int64_t unit = 0;
  switch (e->RepeatType) {
    case EventRepeat::kMinutes: unit = 60; break;
    case EventRepeat::kHours: unit = 3600; break;
    case EventRepeat::kDays: unit = 86400; break;
    case EventRepeat::kWeeks: unit = 604800; break;
    // The month is that of Time before the step, so 15 January moves 31 days to 15 February.
    case EventRepeat::kMonths: unit = int64_t{DaysInMonthOf(e->Time)} * 86400; break;
    default: unit = 0; break;
  }
  const auto step = static_cast<uint32_t>(static_cast<int32_t>(unit * e->RepeatIncrement));
  // One step is added even when Time is still ahead. With 30 minutes, Time 1000 and now 5000, it
  // goes through 2800 and 4600 to 6400.
  e->Time += step;
  if (e->RepeatType == EventRepeat::kNone) {
    // The step was 0 here, so Time is unchanged and an event whose time has come is switched off.
    if (now >= e->Time) e->Active = 0;
    return;
  }
  while (e->Time < now) {
    // A repeat increment of 0 would otherwise keep this loop going for ever.
    if (step == 0) {
      e->Active = 0;
      break;
    }
    e->Time += step;
  }
}

// A passed event without repetition ends up disabled again, which also ends the loop.
void SettleAtStartup(ScheduledEvent* e, uint32_t now) {
  e->Immediate = 0;
  e->Active = 1;
  while (e->Time < now && e->Active == 1) ComputeNextRunTime(e, now);
}

void SortScheduledEvents() {
  auto& events = EventList().events;
  // Stable, so events with equal keys keep their previous order.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScheduledEvent* a, const ScheduledEvent* b) { return SortKey(a) < SortKey(b); });
}

void ChooseNextEvent(bool startup, uint32_t now) {
  auto& list = EventList();
  list.nextEvent = nullptr;
  bool immediateTaken = false;
  for (ScheduledEvent* e : list.events) {
    // Settling clears Immediate, so at startup the choice falls to the earliest enabled time.
    if (startup) SettleAtStartup(e, now);
    if (e->Immediate == 1) {
      // Once one immediate event is taken, nextEvent is set and timed events no longer compete. On
      // equal times the earlier list entry stays.
      if (!immediateTaken || e->Time < list.nextEvent->Time) {
        list.nextEvent = e;
        e->Active = 1;
        immediateTaken = true;
      }
    } else if (e->Active == 1 && !immediateTaken) {
      if (!list.nextEvent || e->Time < list.nextEvent->Time) list.nextEvent = e;
    }
  }
}

void ReorderScheduledEvents(bool startup) {
  SortScheduledEvents();
  ChooseNextEvent(startup, SchedulerNow());
}

int ReplaceEventProfile(ProfileSummary* oldProfile, ProfileSummary* newProfile) {
  SchedulerLock lock;
  int changed = 0;
  for (ScheduledEvent* e : EventList().events) {
    if (e->Profile == oldProfile) {
      e->Profile = newProfile;
      changed = 1;
    }
  }
  return changed;
}

void ClearEventList() {
  SchedulerLock lock;
  EventList().events.clear();
  EventList().events.shrink_to_fit();
  EventList().nextEvent = nullptr;
}

SchedulerLock::SchedulerLock() {
  // The owning thread may wait on this mutex again, so nested locks work, each with its own
  // release. Without a mutex handle the lock does nothing.
  if (State().schedulerMutex) WaitForSingleObject(State().schedulerMutex, INFINITE);
}

SchedulerLock::~SchedulerLock() {
  if (State().schedulerMutex) ReleaseMutex(State().schedulerMutex);
}

}  // namespace host
