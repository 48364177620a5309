// The module's event list (heap records of the module's event form) and the host records made
// from its events. The list functions take the module lock (ProfileArrayLock) themselves; a
// caller that frees a record holds it across taking the record out and freeing it.
#pragma once

#include <cstddef>
#include <cstdio>

#include "common/plugin.h"

namespace qvmod {

// Appends the record, calloc'ed (the list takes it); false when memory runs out.
bool AddEventRecord(void* record);
// Takes the record out of the list without freeing it; false when it is not listed.
bool RemoveEventRecord(void* record);
// Number of listed events.
int EventCount();
// The listed event at `index` (0 .. EventCount() - 1); null when the index is no longer listed.
void* EventRecordAt(int index);
// True while `record` is listed (not yet taken out and freed).
bool EventRecordListed(const void* record);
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

// Fills the host's record of an event (either module's form): repeat 5 when the record does not
// repeat, RunOnce for remote jobs, the real-time flag (which makes the record's Remote 2), the
// record as ModuleEvent.
template <typename Record>
void FillScheduledEvent(Record* record, ProfileSummary* summary, bool realtime, ScheduledEvent* out) {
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

}  // namespace qvmod
