#include "event_list.h"

#include <cstdlib>

#include "profile_ops.h"
#include "qvwin.h"
#include "site_module.h"

namespace site {

bool AddEventToList(EventFileRecord* record) { return AddEventRecord(record); }
bool RemoveEventFromList(EventFileRecord* record) { return RemoveEventRecord(record); }
EventFileRecord* EventAt(int index) { return static_cast<EventFileRecord*>(EventRecordAt(index)); }
bool EventListed(const EventFileRecord* record) { return EventRecordListed(record); }

}  // namespace site
