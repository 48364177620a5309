/*
 * Gives the trunk's event list this module's record type and keeps one real-time report event for
 * a profile. UpdateRealtimeEvent reaches the event through ListValue and the record through
 * ModuleEvent, builds both when either is absent, and rewrites the record from the profile on
 * every call.
 */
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

ScheduledEvent* UpdateRealtimeEvent(CorvexEntry* profile, ProfileSummary* summary) {
  auto* event = static_cast<ScheduledEvent*>(profile->ListValue);
  EventFileRecord* record = event ? static_cast<EventFileRecord*>(event->ModuleEvent) : nullptr;
  bool fresh = !event || !record;
  if (fresh) {
    event = static_cast<ScheduledEvent*>(std::calloc(1, sizeof(ScheduledEvent)));
    // Zeroed memory matters here: the fields not set below stay 0.
    record = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
    if (!event || !record) {
      std::free(event);
      std::free(record);
      return nullptr;
    }
  }
  record->ActivityType = 3;
  CopyText(record->SetName, sizeof record->SetName, profile->Name);
  CopyText(record->SetExtension, sizeof record->SetExtension, profile->Extension);
  CopyText(record->SetDescription, sizeof record->SetDescription, profile->Description);
  record->RepeatIncrement = static_cast<uint16_t>(profile->RealtimeReportInterval);
  record->RepeatType = profile->RealtimeReportFrequency;
  record->Time = static_cast<uint32_t>(qvp::UnixNow());
  record->Active = 1;
  record->Version = 256;
  record->Remote = 2;
  CopyText(record->SaveAsFilename, sizeof record->SaveAsFilename, profile->ReportSaveToPath);
  record->Memorized[0] = '\0';
  record->Server[0] = '\0';
  // Only a new pair is registered, after its record is filled. ListValue is set last, so a failed
  // step leaves it unchanged.
  if (fresh) {
    if (!AddEventToList(record)) {
      std::free(event);
      std::free(record);
      return nullptr;
    }
    if (!TrackHostEvent(event)) {
      // The record is already listed, so it is taken out before its memory goes.
      RemoveEventFromList(record);
      std::free(event);
      std::free(record);
      return nullptr;
    }
    profile->ListValue = event;
  }
  // Runs for new and reused events alike, so the scheduled event follows the rewritten record.
  if (!summary) CallFindProfile(profile, &summary);
  FillScheduledEvent(record, summary, true, event);
  return event;
}

}  // namespace site
