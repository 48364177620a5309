// The scheduler's run side.
#include "scheduler.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "command_line_jobs.h"
#include "dialog_helpers.h"
#include "event_list.h"
#include "host_state.h"
#include "module_host.h"
#include "progress_display.h"
#include "qvshell/dates.h"
#include "qvshell/schedlog.h"
#include "qvwin.h"

namespace host {
namespace {

// Collects the scheduled events of the modules into one list and starts at most one due event per
// timer tick. SchedulerTick picks the event under the lock, RunScheduledEvent settles its next
// time and calls the module with the lock released, and FinishScheduledEventRun re-sorts the list
// and clears the run flags, so a run must be followed by its finish. The list holds plain pointers
// to records that are deleted through their modules. The flags in Scheduler() keep a tick from
// starting a run inside another.
constexpr UINT kTextDisabled = 5728;
constexpr UINT kTextNow = 9105;
constexpr UINT kTextDays = 11080;
constexpr UINT kTextSeconds = 10175;
constexpr UINT kTextMinutes = 10176;
constexpr UINT kTextHours = 10177;

ModuleFunctionLookup g_lookup = nullptr;
CountDownProc g_countDown = nullptr;

PSL_Proc ModuleFunction(const ScheduledEvent* event, int functionId) {
  // Without a profile there is no module id to look up, so callers treat such an event like one
  // whose module lacks the operation.
  if (!event || !event->Profile) return nullptr;
  int moduleId = event->Profile->ModuleId;
  return g_lookup ? g_lookup(moduleId, functionId) : GetModuleFunction(moduleId, functionId);
}

// A language text, or the English text when the language library lacks it.
std::string Text(UINT id, const char* fallback) {
  char buffer[256];
  LoadLangText(id, buffer);
  return buffer[0] ? std::string(buffer) : std::string(fallback);
}

// The text must hold one %d for the count. A value of 65537 would show as 1.
std::string FormatCount(UINT id, const char* fallback, uint32_t value) {
  std::string format = Text(id, fallback);
  char out[300];
  // The number is shown from its low 16 bits.
  std::snprintf(out, sizeof out, format.c_str(), static_cast<int>(static_cast<uint16_t>(value)));
  return out;
}

void SetStatus(HWND panel, const std::string& text) {
  Scheduler().statusText = text;
  if (panel && IsWindow(panel)) SetDlgItemTextA(panel, kStatusLine1, text.c_str());
}

// Deletes the event through its module and drops its pointer.
void DeleteEvent(HWND panel, ScheduledEvent* event) {
  // The function is looked up while the record still exists, and the pointer leaves the list
  // before the module gets the record. Without a delete operation only the list entry goes.
  if (auto del = reinterpret_cast<PSL_DeleteScheduledEventProc>(ModuleFunction(event, PSL_ID_DeleteScheduledEvent))) {
    RemoveScheduledEvent(event);
    del(panel, event);
  } else {
    RemoveScheduledEvent(event);
  }
}

// Appends the events the module hands out to `to` (a real-time one gets its next run time at
// once) and marks the module listed: a module hands out its events once a run.
void CollectModuleEvents(HWND window, SupportLibraryEntry* m, std::vector<ScheduledEvent*>& to, uint32_t now) {
  // Set before the look-up, so a module without the operation is not asked again by
  // AddJoinedModuleEvents.
  m->eventsListed = true;
  PSL_Proc proc = g_lookup ? g_lookup(m->moduleId, PSL_ID_FindScheduledEvent) : GetSupportFunction(m, PSL_ID_FindScheduledEvent);
  if (!proc) return;
  auto find = reinterpret_cast<PSL_FindScheduledEventProc>(proc);
  ScheduledEvent* previous = nullptr;
  ScheduledEvent* out = nullptr;
  // A null previous asks for the first event, and each event found is passed back to get the one
  // after it.
  while (find(window, previous, &out) == 1 && out) {
    try {
      to.push_back(out);
    } catch (const std::bad_alloc&) {
      break;
    }
    if (out->Realtime) ComputeNextRunTime(out, now);
    previous = out;
    // Cleared so that a call returning 1 without setting an event ends the loop instead of adding
    // the last one twice.
    out = nullptr;
  }
}

}  // namespace

SchedulerState& Scheduler() {
  static SchedulerState state;
  return state;
}

void SetModuleFunctionLookup(ModuleFunctionLookup lookup) { g_lookup = lookup; }
void SetCountDownProc(CountDownProc proc) { g_countDown = proc; }

int EnumerateScheduledEvents(HWND window) {
  std::vector<ScheduledEvent*> fresh;
  uint32_t now = SchedulerNow();
  for (SupportLibraryEntry* m = FirstSupportLibrary(); m; m = m->next) CollectModuleEvents(window, m, fresh, now);
  // The new list is built aside and swapped in whole; nextEvent is cleared because it may point to
  // an event of the old list.
  EventList().events.swap(fresh);
  EventList().nextEvent = nullptr;
  return static_cast<int>(EventList().events.size());
}

int LoadScheduledEvents(HWND window) {
  SchedulerLock lock;
  int count = EnumerateScheduledEvents(window);
  ReorderScheduledEvents(true);
  return count;
}

int AddJoinedModuleEvents(HWND window) {
  SchedulerLock lock;
  auto& events = EventList().events;
  const size_t first = events.size();
  uint32_t now = SchedulerNow();
  for (SupportLibraryEntry* m = FirstSupportLibrary(); m; m = m->next) {
    if (!m->eventsListed) CollectModuleEvents(window, m, events, now);
  }
  // New to this run, so settled as at program start; the events listed before keep their state.
  for (size_t i = first; i < events.size(); ++i) SettleAtStartup(events[i], now);
  // As for an added event: while a run goes on, its end re-sorts.
  if (events.size() > first && !EventList().runInProgress) ReorderScheduledEvents(false);
  return static_cast<int>(events.size() - first);
}

bool NextEventDue(uint32_t now) {
  const ScheduledEvent* e = EventList().nextEvent;
  if (!e || e->Active != 1) return false;
  // A run-now request ignores the time: at now 100 an event with Time 160 is due only when
  // Immediate is 1.
  if (e->Immediate != 1 && now < e->Time) return false;
  // A command line's report runs even so: its program or requester waits for it to end.
  if (!Scheduler().scheduledItemsEnabled && e->RunOnce != 1 && e->Realtime == 0 && !IsCommandLineEvent(e)) return false;
  return true;
}

void SchedulerTick(HWND panel, bool realtimePassRan) {
  ShowNextEventStatus(panel);
  SchedulerState& s = Scheduler();
  if (s.exiting || s.tickInProgress || s.handlingCommand || realtimePassRan) return;
  // The count-down and the message pump inside a run can deliver another timer tick; the flag
  // makes that tick return after its status line.
  s.tickInProgress = true;
  ScheduledEvent* due = nullptr;
  {
    SchedulerLock lock;
    if (NextEventDue(SchedulerNow())) due = EventList().nextEvent;
  }
  if (due) {
    // Decided once, so the run and its finish treat the event alike.
    bool commandLine = IsCommandLineEvent(due);
    RunScheduledEvent(panel, due, commandLine);
    FinishScheduledEventRun(panel, due, commandLine);
  }
  s.tickInProgress = false;
}

void RunScheduledEvent(HWND panel, ScheduledEvent* event, bool commandLine) {
  SchedulerState& s = Scheduler();
  // A run that is skipped or has no start operation leaves 0 for FinishScheduledEventRun to pass
  // on.
  s.lastRunResult = 0;
  if (s.exiting) return;
  uint32_t now = SchedulerNow();
  {
    SchedulerLock lock;
    if (event->Immediate == 0 || commandLine) {
      ComputeNextRunTime(event, now);
    } else if (event->RepeatType == EventRepeat::kNone && now >= event->Time) {
      // A run-now request does not consume a later scheduled time, only a due one-shot time.
      event->Active = 0;
    }
    // Cleared before the count-down, so a skipped run-now request is not tried again on the next
    // tick.
    event->Immediate = 0;
    s.eventRunning = true;
    EventList().runInProgress = true;
    EventList().running = event;
  }
  s.lastRunResult = 0;
  if (!commandLine && event->RunOnce != 1 && g_countDown && !g_countDown(panel, event)) return;
  PumpWaitingMessages();
  // A start function implies a profile, since ModuleFunction returns null without one; the log
  // entry below relies on that to read Description.
  auto start = reinterpret_cast<PSL_StartScheduledEventProc>(ModuleFunction(event, PSL_ID_StartScheduledEvent));
  if (start) {
    char timeText[32] = {};
    char dateText[32] = {};
    GetIntlLocalDateTime(timeText, dateText, static_cast<int64_t>(qvp::UnixNow()));
    const std::string stamp = std::string(dateText) + " " + timeText;
    if (!qvui::WriteSchedulerLogEntry({{stamp, "", event->Profile->Description}}, nullptr)) {
      qvp::SayOnStderr("quorvane: the scheduler log cannot be written");
    }
    // While this state is set, ShowNextEventStatus leaves the status line alone.
    Progress().activityState = kActivityRunning;
    s.lastRunResult = start(panel, event);
    Progress().activityState = kActivityIdle;
  }
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

void FinishScheduledEventRun(HWND panel, ScheduledEvent* event, bool commandLine) {
  SchedulerLock lock;
  // A command line's report runs once: it leaves the list (the module keeps its record).
  if (event->RunOnce || commandLine) RemoveScheduledEvent(event);
  ReorderScheduledEvents(false);
  ShowNextEventStatus(panel);
  EventList().runInProgress = false;
  EventList().running = nullptr;
  if (commandLine) FinishCommandLineRun(event, Scheduler().lastRunResult);
  Scheduler().eventRunning = false;
  // Comes last, once the flags of the finished run are cleared.
  StartRealtimeCountdown();
}

void RemoveProfileEvents(HWND panel, const ProfileSummary* profile) {
  auto& events = EventList().events;
  bool changed = false;
  // Walks from the end because DeleteEvent takes the entry out of the vector, which shifts only
  // entries already visited.
  for (size_t i = events.size(); i-- > 0;) {
    ScheduledEvent* e = events[i];
    if (!e->Profile || std::strcmp(e->Profile->ProfileFile, profile->ProfileFile) != 0) continue;
    DeleteEvent(panel, e);
    changed = true;
  }
  if (changed) ReorderScheduledEvents(false);
}

bool RemoveRemoteReportEvents(const char* reportFolder) {
  // Modules are asked with a leading tilde and forward slashes: the folder a\b becomes ~a/b.
  std::string text = std::string("~") + reportFolder;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  SchedulerLock lock;
  if (EventList().running && EventList().running->RunOnce) return false;
  auto& events = EventList().events;
  bool changed = false;
  for (size_t i = events.size(); i-- > 0;) {
    ScheduledEvent* e = events[i];
    auto claims = reinterpret_cast<PSL_RemoteRequestProc>(ModuleFunction(e, PSL_ID_RemoteRequest));
    // An event whose module lacks the operation, or does not claim the folder, stays in the list.
    if (!claims || !claims(text.c_str(), e->ModuleEvent)) continue;
    DeleteEvent(State().panel, e);
    changed = true;
  }
  if (changed) ReorderScheduledEvents(false);
  return true;
}

void ShowNextEventStatus(HWND panel) {
  if (Progress().activityState == kActivityRunning) return;
  if (!Scheduler().scheduledItemsEnabled) {
    SetStatus(panel, Text(kTextDisabled, "Scheduled reports disabled"));
    return;
  }
  const ScheduledEvent* next = EventList().nextEvent;
  if (!next) {
    SetStatus(panel, "");
    return;
  }
  uint32_t now = SchedulerNow();
  // The test also keeps the unsigned subtraction from wrapping when the time has passed.
  if (now < next->Time) {
    SetStatus(panel, FormatIntervalText(next->Time - now));
  } else {
    SetStatus(panel, Text(kTextNow, "Report: now..."));
  }
}

std::string FormatIntervalText(uint32_t seconds) {
  // Divisions round down and the limits belong to the smaller unit: 60 gives 60 seconds, 119 gives
  // 1 minute, 3600 gives 60 minutes, 86400 gives 24 hours and 90000 gives 1 day.
  if (seconds > 86400) return FormatCount(kTextDays, "Report in %d days...", seconds / 86400);
  if (seconds <= 60) return FormatCount(kTextSeconds, "Report in %d seconds...", seconds);
  if (seconds <= 3600) return FormatCount(kTextMinutes, "Report in %d minutes...", seconds / 60);
  return FormatCount(kTextHours, "Report in %d hours...", seconds / 3600);
}

}  // namespace host
