#include "event_list.h"

#include <cstdlib>

#include "profile_ops.h"
#include "qvwin.h"
#include "realtime_event.h"
#include "site_module.h"

namespace site {

bool AddEventToList(EventFileRecord* record) { return AddEventRecord(record); }
bool RemoveEventFromList(EventFileRecord* record) { return RemoveEventRecord(record); }
EventFileRecord* EventAt(int index) { return static_cast<EventFileRecord*>(EventRecordAt(index)); }
bool EventListed(const EventFileRecord* record) { return EventRecordListed(record); }

ScheduledEvent* UpdateRealtimeEvent(CorvexEntry* profile, ProfileSummary* summary) {
  return UpdateRealtimeEventOf<EventFileRecord>(profile, &profile->ListValue, summary,
                                                [](EventFileRecord* record, const CorvexEntry& p) {
                                                  record->ActivityType = 3;
                                                  CopyText(record->SaveAsFilename, sizeof record->SaveAsFilename,
                                                           p.ReportSaveToPath);
                                                });
}

}  // namespace site
