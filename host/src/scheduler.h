// The scheduler's run side: building the event list from the modules, the panel's 2-second
// tick that starts the first due event, the run and its completion, removing the events of a
// profile or of a remote report, and the next-event status line.
#pragma once

#include <cstdint>
#include <string>

#include "common/plugin.h"
#include "qvwin/types.h"

namespace host {

struct SchedulerState {
  bool scheduledItemsEnabled = true;  // not [Defaults] DisableScheduledItems
  bool eventRunning = false;          // from the start of a run to its finish
  bool tickInProgress = false;
  bool exiting = false;               // set by the panel when the program ends
  bool handlingCommand = false;       // set by the panel while it handles a command
  int lastRunResult = 0;              // what the module's start call of the last run returned
  std::string statusText;             // the last text put into the first status line
};
SchedulerState& Scheduler();

// Looks up a module's operation by module id and function id (the module host by default).
using ModuleFunctionLookup = PSL_Proc (*)(int moduleId, int functionId);
// Replaces the look-up (tests); null restores the module host's.
void SetModuleFunctionLookup(ModuleFunctionLookup lookup);
// Shows the count-down before an unattended run; true to start, false to skip the occurrence.
using CountDownProc = bool (*)(HWND panel, ScheduledEvent* event);
// Installs the count-down; without one the run starts at once.
void SetCountDownProc(CountDownProc proc);

// Under the mutex: rebuilds the list from every module's scheduled events (real-time events get
// their next run time at once); returns the count. The caller reorders with the start-up flag.
int EnumerateScheduledEvents(HWND window);
// Takes the mutex: builds the list and reorders it as at program start.
int LoadScheduledEvents(HWND window);
// Takes the mutex: adds the events of the modules whose events were not asked for yet (modules
// that joined later), settled as at program start, and reorders as for an added event; the
// events listed stay, with their state. Returns the number added.
int AddJoinedModuleEvents(HWND window);

// The panel's timer tick: status line, then at most one due event run; a real-time pass in the
// same tick starts none.
void SchedulerTick(HWND panel, bool realtimePassRan);
// Runs one event without the mutex: next time, count-down (not for a command line's report), log
// line, the module's start call.
void RunScheduledEvent(HWND panel, ScheduledEvent* event, bool commandLine);
// Takes the mutex: drops a one-shot job or a command line's report, reorders, shows the status,
// clears the run flags and ends the command line's job with the run's result.
void FinishScheduledEventRun(HWND panel, ScheduledEvent* event, bool commandLine);
// True when the chosen next event is due at `now` (caller owns the mutex).
bool NextEventDue(uint32_t now);

// Under the mutex: deletes through the module every event of the profile's file, then reorders.
void RemoveProfileEvents(HWND panel, const ProfileSummary* profile);
// Takes the mutex: deletes the pending events the modules claim for the remote report folder.
// False, with nothing deleted, while a one-shot job is being run: it may be this report's,
// whose records the run is using.
[[nodiscard]] bool RemoveRemoteReportEvents(const char* reportFolder);

// The first status line: disabled, the count-down to the next event, "now", or empty.
void ShowNextEventStatus(HWND panel);
// The count-down text for a number of seconds.
std::string FormatIntervalText(uint32_t seconds);

}  // namespace host
