#include "event_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "profile_ops.h"
#include "qvwin.h"
#include "site_module.h"

namespace site {

namespace {

// Both lists are guarded by the module lock (ProfileArrayLock): remote report requests and
// deletions reach them from the web server's connection threads.
std::vector<EventFileRecord*> g_events;
// Host records made by the module (stored, new and real-time events), freed with the list.
std::vector<ScheduledEvent*> g_hostEvents;
EventCursors g_cursors;

}  // namespace

bool AddEventToList(EventFileRecord* record) {
  std::lock_guard g(ProfileArrayLock());
  try {
    g_events.push_back(record);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool RemoveEventFromList(EventFileRecord* record) {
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

EventFileRecord* EventAt(int index) {
  std::lock_guard g(ProfileArrayLock());
  // Another thread may have shortened the list since the caller counted it.
  return index >= 0 && static_cast<size_t>(index) < g_events.size() ? g_events[static_cast<size_t>(index)] : nullptr;
}

bool EventListed(const EventFileRecord* record) {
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
  for (EventFileRecord* r : g_events) std::free(r);
  g_events.clear();
  for (ScheduledEvent* e : g_hostEvents) std::free(e);
  g_hostEvents.clear();
  g_cursors = EventCursors();
}

void FillScheduledEvent(EventFileRecord* record, ProfileSummary* summary, bool realtime, ScheduledEvent* out) {
  out->Profile = summary;
  out->RepeatType = record->RepeatIncrement ? record->RepeatType : EventRepeat::kNone;
  out->RepeatIncrement = record->RepeatIncrement;
  out->Active = record->Active;
  out->Immediate = record->Immediate;
  out->Time = record->Time;
  out->RunOnce = record->Remote == 1 ? 1 : 0;
  out->Realtime = realtime ? 1 : 0;
  if (realtime) record->Remote = 2;
  out->ModuleEvent = record;
  std::snprintf(out->EventFile, sizeof out->EventFile, "%s", record->EventFile);
}

ScheduledEvent* UpdateRealtimeEvent(CorvexEntry* profile, ProfileSummary* summary) {
  auto* event = static_cast<ScheduledEvent*>(profile->ListValue);
  EventFileRecord* record = event ? static_cast<EventFileRecord*>(event->ModuleEvent) : nullptr;
  bool fresh = !event || !record;
  if (fresh) {
    event = static_cast<ScheduledEvent*>(std::calloc(1, sizeof(ScheduledEvent)));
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
  if (fresh) {
    if (!AddEventToList(record)) {
      std::free(event);
      std::free(record);
      return nullptr;
    }
    if (!TrackHostEvent(event)) {
      RemoveEventFromList(record);
      std::free(event);
      std::free(record);
      return nullptr;
    }
    profile->ListValue = event;
  }
  if (!summary) CallFindProfile(profile, &summary);
  FillScheduledEvent(record, summary, true, event);
  return event;
}

}  // namespace site
