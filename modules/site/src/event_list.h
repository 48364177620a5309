// The module's event list of EventFileRecord heap copies, and the real-time report event of a
// profile. The list functions take the module lock (ProfileArrayLock) themselves; a caller that
// frees a record holds it across taking the record out and freeing it.
#pragma once

#include <cstddef>

#include "module_events.h"
#include "report_job.h"
#include "site_module.h"

namespace site {

// The trunk's event list (module_events.h) over this module's records.
bool AddEventToList(EventFileRecord* record);
bool RemoveEventFromList(EventFileRecord* record);
EventFileRecord* EventAt(int index);
bool EventListed(const EventFileRecord* record);

// Creates or refreshes the profile's real-time report event (kept in its ListValue); the
// summary, when null, comes from host callback 8. Null when memory runs out.
ScheduledEvent* UpdateRealtimeEvent(CorvexEntry* profile, ProfileSummary* summary);

}  // namespace site
