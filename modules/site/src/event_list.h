// The module's event list (heap copies of EventFileRecord) and the host records made from its
// events: FillScheduledEvent and the real-time report event of a profile.
#pragma once

#include "report_job.h"

namespace site {

// Appends the record (the list takes it); false when memory runs out.
bool AddEventToList(EventFileRecord* record);
// Takes the record out of the list without freeing it; false when it is not listed.
bool RemoveEventFromList(EventFileRecord* record);
// Number of listed events (tests).
int EventCount();
// Frees every record and the host records made for real-time events.
void FreeEventList();

// Fills the host's record of an event: repeat 5 when the record does not repeat, RunOnce for
// remote jobs, the real-time flag (which makes the record's Remote 2), the record as ModuleEvent.
void FillScheduledEvent(EventFileRecord* record, ProfileSummary* summary, bool realtime, ScheduledEvent* out);
// Creates or refreshes the profile's real-time report event (kept in its ListValue); the
// summary, when null, comes from host callback 8. Null when memory runs out.
ScheduledEvent* UpdateRealtimeEvent(CorvexEntry* profile, ProfileSummary* summary);

}  // namespace site
