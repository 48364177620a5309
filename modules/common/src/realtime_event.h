// The real-time report event of a profile: the scheduled event that writes the profile's
// background report at its real-time interval. It lives in the module's event list and in a
// field of the profile record; both modules keep it alike around their own records.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "module_events.h"
#include "module_state.h"
#include "qvwin.h"

namespace qvmod {

// Creates or refreshes the event kept in `*slot` from the profile's interval (its
// `fillModule(record, profile)` sets the record's own fields: activity, report target). The
// summary, when null, comes from host callback 8. Null when memory runs out.
template <class Record, class Profile, class FillModule>
ScheduledEvent* UpdateRealtimeEventOf(Profile* profile, void** slot, ProfileSummary* summary, FillModule fillModule) {
  auto* event = static_cast<ScheduledEvent*>(*slot);
  Record* record = event ? static_cast<Record*>(event->ModuleEvent) : nullptr;
  const bool fresh = !event || !record;
  if (fresh) {
    event = static_cast<ScheduledEvent*>(std::calloc(1, sizeof(ScheduledEvent)));
    record = static_cast<Record*>(std::calloc(1, sizeof(Record)));
    if (!event || !record) {
      std::free(event);
      std::free(record);
      return nullptr;
    }
  }
  CopyText(record->SetName, sizeof record->SetName, profile->Name);
  CopyText(record->SetExtension, sizeof record->SetExtension, profile->Extension);
  CopyText(record->SetDescription, sizeof record->SetDescription, profile->Description);
  record->RepeatIncrement = static_cast<uint16_t>(profile->RealtimeReportInterval);
  record->RepeatType = profile->RealtimeReportFrequency;
  record->Time = static_cast<uint32_t>(qvp::UnixNow());
  record->Active = 1;
  record->Version = 256;
  record->Remote = 2;
  record->Memorized[0] = '\0';
  record->Server[0] = '\0';
  fillModule(record, *profile);
  if (fresh) {
    if (!AddEventRecord(record)) {
      std::free(event);
      std::free(record);
      return nullptr;
    }
    if (!TrackHostEvent(event)) {
      RemoveEventRecord(record);
      std::free(event);
      std::free(record);
      return nullptr;
    }
    *slot = event;
  }
  if (!summary) CallFindProfile(profile, &summary);
  FillScheduledEvent(record, summary, true, event);
  return event;
}

// After a confirmed edit: real-time reports switched on, or their interval changed, create or
// refresh the event (`update`), and a new one goes to the host; switched off, the host deletes
// the event the profile had.
template <class Profile, class Update>
void SyncRealtimeEventOf(Profile* profile, void* slot, bool wasOn, int32_t oldInterval, uint16_t oldFrequency,
                         Update update) {
  if (profile->RealtimeReports) {
    if (!wasOn || profile->RealtimeReportInterval != oldInterval || profile->RealtimeReportFrequency != oldFrequency) {
      ScheduledEvent* event = update();
      if (event && !wasOn) CallAddScheduledEvent(event);
    }
  } else if (wasOn && slot) {
    CallDeleteScheduledEvent(static_cast<ScheduledEvent*>(slot));
  }
}

}  // namespace qvmod
