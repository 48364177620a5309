// Keeping a profile's real-time report event (the scheduled event that writes the profile's
// background report at its real-time interval) in step with an edit of the profile; both modules
// do it alike around their own records.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "module_events.h"
#include "module_state.h"
#include "qvwin.h"

namespace qvmod {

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
