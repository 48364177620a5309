// The module's event list (heap copies of EventFileRecord) and the host records made from its
// events: FillScheduledEvent and the real-time report event of a profile. The list functions
// take the module lock (ProfileArrayLock) themselves; a caller that frees a record holds it
// across taking the record out and freeing it.
#pragma once

#include <cstddef>

#include "report_job.h"

namespace site {

// Appends the record (the list takes it); false when memory runs out.
bool AddEventToList(EventFileRecord* record);
// Takes the record out of the list without freeing it; false when it is not listed.
bool RemoveEventFromList(EventFileRecord* record);
// Number of listed events.
int EventCount();
// The listed event at `index` (0 .. EventCount() - 1); null when the index is no longer listed.
EventFileRecord* EventAt(int index);
// True while `record` is listed (not yet taken out and freed).
bool EventListed(const EventFileRecord* record);
// Frees every record, the host records the module made for its events, and resets the cursors.
void FreeEventList();

// Enumeration state: the list loads once per run; the cursors walk the stored events, then
// the profiles for their real-time events.
struct EventCursors {
  bool loaded = false;
  int nextStored = 0;
  size_t nextProfile = 0;
};
EventCursors& Cursors();
// Host records handed out by the module: kept so that unloading frees what the host never
// asked to delete. Forget drops one that is freed elsewhere.
bool TrackHostEvent(ScheduledEvent* event);
void ForgetHostEvent(ScheduledEvent* event);

// Fills the host's record of an event: repeat 5 when the record does not repeat, RunOnce for
// remote jobs, the real-time flag (which makes the record's Remote 2), the record as ModuleEvent.
void FillScheduledEvent(EventFileRecord* record, ProfileSummary* summary, bool realtime, ScheduledEvent* out);
// Creates or refreshes the profile's real-time report event (kept in its ListValue); the
// summary, when null, comes from host callback 8. Null when memory runs out.
ScheduledEvent* UpdateRealtimeEvent(CorvexEntry* profile, ProfileSummary* summary);

}  // namespace site
