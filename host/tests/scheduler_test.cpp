/*
 * Tests the scheduler without its dialogs: how the next run time is computed, how a waiting time
 * is worded, and what one tick does with the event list. The tick tests replace the module lookup
 * with functions that append to g_calls, so the order of calls into a module can be compared as
 * strings. A test adds records to the list, reorders it so that the next event is chosen, then
 * ticks and checks the log of calls and the changed records. The list holds pointers to records
 * owned by the fixture, and time passes only when a test advances the fake clock.
 */
#include "scheduler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "event_list.h"
#include "host_callbacks.h"
#include "host_test_support.h"
#include "progress_display.h"
#include "qvwin/env.h"
#include "qvwin/time.h"

namespace scheduler_test {
namespace {

// Builds expected times from calendar dates. timegm reads the fields as UTC, so the results don't
// depend on the machine's time zone, and unsigned 32 bits reach far enough for the dates in 2100.
uint32_t Utc(int year, int month, int day, int hour = 0, int minute = 0) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return static_cast<uint32_t>(timegm(&tm));
}

// One row: the event's time and repeat rule, the moment of the computation, and the time and
// active flag expected afterwards.
struct NextRunCase {
  const char* name;
  uint32_t time;
  int type;
  int increment;
  uint32_t now;
  uint32_t expectedTime;
  int expectedActive;
};

// A repeating event moves in whole steps from its old time, not from now. With a two-hour step and
// now three hours later, the result is four hours after the old time. A time equal to now counts
// as due. A step of 0 could never get past now, so that event is switched off with its time
// unchanged.
TEST(NextRunTime, Table) {
  const uint32_t t = Utc(2026, 3, 10, 10);
  // A month is as many days as the month of the old time has, and that length is kept for every
  // step. From 31 January 2023 one step of 31 days gives 3 March, and a second gives 3 April. Two
  // months from 31 December are 62 days, ending on 3 March.
  const NextRunCase cases[] = {
      {"minutes", t, EventRepeat::kMinutes, 15, t, t + 900, 1},
      {"hours catch up", t, EventRepeat::kHours, 2, t + 3 * 3600, t + 4 * 3600, 1},
      {"daily missed three days", t, EventRepeat::kDays, 1, t + 3 * 86400 + 2 * 3600, t + 4 * 86400, 1},
      {"weekly", t, EventRepeat::kWeeks, 2, t, t + 14 * 86400, 1},
      {"weekly step 0 passed", t, EventRepeat::kWeeks, 0, t + 60, t, 0},
      {"month of 31 days, common year", Utc(2023, 1, 31, 10), EventRepeat::kMonths, 1, Utc(2023, 1, 31, 10),
       Utc(2023, 3, 3, 10), 1},
      {"month of 31 days, leap year", Utc(2024, 1, 31, 10), EventRepeat::kMonths, 1, Utc(2024, 1, 31, 10),
       Utc(2024, 3, 2, 10), 1},
      {"month of 30 days", Utc(2026, 4, 30, 10), EventRepeat::kMonths, 1, Utc(2026, 4, 30, 10),
       Utc(2026, 5, 30, 10), 1},
      {"February 2000 has 29 days", Utc(2000, 2, 1), EventRepeat::kMonths, 1, Utc(2000, 2, 1), Utc(2000, 3, 1), 1},
      {"February 2100 has 28 days", Utc(2100, 2, 1), EventRepeat::kMonths, 1, Utc(2100, 2, 1), Utc(2100, 3, 1), 1},
      {"month catch-up repeats the first month's days", Utc(2023, 1, 31, 10), EventRepeat::kMonths, 1,
       Utc(2023, 4, 1), Utc(2023, 4, 3, 10), 1},
      {"two months, year end", Utc(2026, 12, 31), EventRepeat::kMonths, 2, Utc(2026, 12, 31), Utc(2027, 3, 3), 1},
      {"once, due", t, EventRepeat::kNone, 0, t, t, 0},
      {"once, not yet due", t, EventRepeat::kNone, 0, t - 1, t, 1},
      {"after 2038", 4000000000u, EventRepeat::kDays, 1, 4000000000u, 4000086400u, 1},
  };
  for (const NextRunCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduledEvent e{};
    e.Time = c.time;
    e.RepeatType = c.type;
    e.RepeatIncrement = c.increment;
    e.Active = 1;
    // The current time is passed in, so these cases need no fake clock.
    host::ComputeNextRunTime(&e, c.now);
    EXPECT_EQ(e.Time, c.expectedTime);
    EXPECT_EQ(e.Active, c.expectedActive);
  }
}

// Each limit still belongs to the smaller unit: 60 stays in seconds and 61 becomes minutes. The
// division drops the remainder, so 3601 seconds read as 1 hours.
TEST(FormatIntervalText, Ranges) {
  EXPECT_EQ(host::FormatIntervalText(60), "Report in 60 seconds...");
  EXPECT_EQ(host::FormatIntervalText(61), "Report in 1 minutes...");
  EXPECT_EQ(host::FormatIntervalText(3600), "Report in 60 minutes...");
  EXPECT_EQ(host::FormatIntervalText(3601), "Report in 1 hours...");
  EXPECT_EQ(host::FormatIntervalText(86400), "Report in 24 hours...");
  EXPECT_EQ(host::FormatIntervalText(86401), "Report in 1 days...");
}

// A module that records the scheduler's calls.
std::vector<std::string> g_calls;

// The suffix "!idle" is added when the host has not marked an activity as running before the call.
// Each expected "start:name" therefore checks that state as well.
int StartEvent(HWND, ScheduledEvent* e) {
  const bool running = host::Progress().activityState == host::kActivityRunning;
  g_calls.push_back(std::string("start:") + e->EventFile + (running ? "" : "!idle"));
  return 1;
}
int DeleteEvent(HWND, ScheduledEvent* e) {
  g_calls.push_back(std::string("delete:") + e->EventFile);
  return 1;
}
// Logs the text the host passes and reports a match only for an event whose record holds the same
// text. A null record never matches.
int RemoteRequest(const char* text, void* record) {
  g_calls.push_back(std::string("remote:") + text);
  return record && std::strcmp(static_cast<const char*>(record), text) == 0;
}
// Takes the place of the lookup in loaded modules. Only module 1 exists here, and an unknown
// function gives null. The casts are valid only because the host calls each function through its
// real signature again.
PSL_Proc Lookup(int moduleId, int functionId) {
  if (moduleId != 1) return nullptr;
  switch (functionId) {
    case PSL_ID_StartScheduledEvent: return reinterpret_cast<PSL_Proc>(&StartEvent);
    case PSL_ID_DeleteScheduledEvent: return reinterpret_cast<PSL_Proc>(&DeleteEvent);
    case PSL_ID_RemoteRequest: return reinterpret_cast<PSL_Proc>(&RemoteRequest);
    default: return nullptr;
  }
}

// Holds the records that the list points to, and installs the clock, the recording lookup and a
// fresh scheduler state for each test.
class SchedulerTickTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  static constexpr uint32_t kNow = 1800000000u;

  void SetUp() override {
    env_.SetFakeClock(uint64_t{kNow} * 1000);
    host::SetModuleFunctionLookup(&Lookup);
    host::Scheduler() = host::SchedulerState{};
    g_calls.clear();
    std::snprintf(profile_.Description, sizeof profile_.Description, "Site A");
    std::snprintf(profile_.ProfileFile, sizeof profile_.ProfileFile, "sitea.wlp");
    profile_.ModuleId = 1;
    // A copy that differs only in its file name, so a removal by profile cannot tell the two apart
    // by description or module.
    other_ = profile_;
    std::snprintf(other_.ProfileFile, sizeof other_.ProfileFile, "siteb.wlp");
  }
  void TearDown() override {
    // Empties the list while the records still exist, then takes the hooks out so that later tests
    // don't call into this one's functions.
    host::ClearEventList();
    host::SetModuleFunctionLookup(nullptr);
    host::SetCountDownProc(nullptr);
  }
  // An event record as a module keeps it, not listed yet.
  ScheduledEvent* Make(const char* name, uint32_t time, int type = EventRepeat::kDays, int runOnce = 0) {
    // Each call takes the next of eight slots, and the addresses stay the same for the whole test.
    auto& e = events_[count_++];
    e = ScheduledEvent{};
    e.Profile = &profile_;
    std::snprintf(e.EventFile, sizeof e.EventFile, "%s", name);
    e.Time = time;
    e.RepeatType = type;
    e.RepeatIncrement = type == EventRepeat::kNone ? 0 : 1;
    e.Active = 1;
    e.RunOnce = runOnce;
    return &e;
  }
  // Lists the event but does not choose the next one, so most tests reorder the list before they
  // tick.
  ScheduledEvent* Add(const char* name, uint32_t time, int type = EventRepeat::kDays, int runOnce = 0) {
    ScheduledEvent* e = Make(name, time, type, runOnce);
    host::AppendEventPointer(e);
    return e;
  }
  // The false says that no real-time pass ran in this tick; a true would hold scheduled events
  // back.
  void Tick() {
    host::SchedulerTick(nullptr, false);
  }
  // Binary mode keeps the carriage returns that the tests look for. A file that does not exist
  // reads as an empty string.
  std::string ReadLog() const {
    std::ifstream in(folder_.Folder() + "SCHEDLOG.TXT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  hosttest::ProgramFolder folder_;
  ProfileSummary profile_{};
  ProfileSummary other_{};
  ScheduledEvent events_[8];
  int count_ = 0;
};

// Start-up settles what was missed without running it. The daily event, three days and two hours
// late, takes four daily steps and lands 22 hours ahead. The one that does not repeat has no later
// time and is switched off.
TEST_F(SchedulerTickTest, StartUpEnablesEventsAndMovesPassedTimesWithoutRunning) {
  ScheduledEvent* daily = Add("daily", kNow - 3 * 86400 - 2 * 3600);
  // Both flags are set to the opposite of what start-up should leave, so the checks below prove
  // that it resets them.
  daily->Active = 0;
  daily->Immediate = 1;
  ScheduledEvent* once = Add("once", kNow - 10, EventRepeat::kNone);
  {
    // The inner scope releases the lock before the tick runs.
    host::SchedulerLock lock;
    host::ReorderScheduledEvents(true);
  }
  EXPECT_EQ(daily->Time, kNow + 22 * 3600);
  EXPECT_EQ(daily->Active, 1);
  EXPECT_EQ(daily->Immediate, 0);
  EXPECT_EQ(once->Active, 0);
  EXPECT_EQ(host::EventList().nextEvent, daily);
  Tick();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(host::Scheduler().statusText, "Report in 22 hours...");
}

// Two events are due, but a tick starts only one, the one waiting longest. Its time moves on a
// day, which lets the other come first in the next tick.
TEST_F(SchedulerTickTest, DueEventsRunOnePerTickEarliestFirst) {
  ScheduledEvent* later = Add("later", kNow - 10);
  ScheduledEvent* earlier = Add("earlier", kNow - 20);
  Add("future", kNow + 500);
  host::ReorderScheduledEvents(false);

  Tick();
  ASSERT_EQ(g_calls, std::vector<std::string>{"start:earlier"});
  EXPECT_EQ(earlier->Time, kNow - 20 + 86400);
  // Both marks of a run must be reset once the module returns.
  EXPECT_FALSE(host::Scheduler().eventRunning);
  EXPECT_EQ(host::Progress().activityState, host::kActivityIdle);
  EXPECT_NE(ReadLog().find("\t\tSite A\r\n"), std::string::npos);

  env_.AdvanceClock(2000);
  Tick();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"start:earlier", "start:later"}));
  EXPECT_EQ(later->Time, kNow - 10 + 86400);
  env_.AdvanceClock(2000);
  Tick();
  EXPECT_EQ(g_calls.size(), 2u);
  // The clock has moved 4 seconds, so 496 seconds remain, which is 8 whole minutes.
  EXPECT_EQ(host::Scheduler().statusText, "Report in 8 minutes...");
}

// Two flagged events go before one that is already overdue. Between the two, the earlier time
// decides: 40 seconds ahead beats 50, even though the other is a one-shot job.
TEST_F(SchedulerTickTest, ImmediateEventWinsAndTheEarlierImmediateFirst) {
  Add("due", kNow - 100);
  ScheduledEvent* job = Add("job", kNow + 50, EventRepeat::kNone, 1);
  job->Immediate = 1;
  ScheduledEvent* now = Add("runnow", kNow + 40);
  now->Immediate = 1;
  host::ReorderScheduledEvents(false);
  EXPECT_EQ(host::EventList().nextEvent, now);
  Tick();
  EXPECT_EQ(g_calls, std::vector<std::string>{"start:runnow"});
  // A run-now request does not consume the scheduled time.
  EXPECT_EQ(now->Time, kNow + 40);
  // The clock has not moved. Running the first event cleared its request, so the second flagged
  // one is next.
  Tick();
  EXPECT_EQ(g_calls.back(), "start:job");
  EXPECT_EQ(host::FindEventIndex(job), -1);  // one-shot jobs leave the list
}

// Running it early leaves both its time and its active flag alone, so it runs again when the hour
// is up. Only that run, at the scheduled time, uses it up.
TEST_F(SchedulerTickTest, RunNowOfOnceEventBeforeItsTimeKeepsItEnabled) {
  ScheduledEvent* once = Add("once", kNow + 3600, EventRepeat::kNone);
  once->Immediate = 1;
  host::ReorderScheduledEvents(false);
  Tick();
  EXPECT_EQ(g_calls, std::vector<std::string>{"start:once"});
  EXPECT_EQ(once->Active, 1);
  EXPECT_EQ(once->Time, kNow + 3600);
  env_.AdvanceClock(3600 * 1000);
  Tick();
  EXPECT_EQ(g_calls.back(), "start:once");
  EXPECT_EQ(once->Active, 0);
}

// With the items disabled, a normal event is neither run nor moved on, so it is still overdue. A
// one-shot job ignores the setting.
TEST_F(SchedulerTickTest, DisabledItemsStillRunOneShotJobs) {
  host::Scheduler().scheduledItemsEnabled = false;
  ScheduledEvent* normal = Add("normal", kNow - 5);
  host::ReorderScheduledEvents(false);
  Tick();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(normal->Time, kNow - 5);
  EXPECT_EQ(host::Scheduler().statusText, "Scheduled reports disabled");
  Add("job", kNow - 10, EventRepeat::kNone, 1);
  host::ReorderScheduledEvents(false);
  Tick();
  EXPECT_EQ(g_calls, std::vector<std::string>{"start:job"});
}

// False is the answer of a cancelled count-down.
bool SkipCountDown(HWND, ScheduledEvent*) { return false; }

// The time moves on a day although nothing ran; otherwise the count-down would come back at the
// next tick. No line for the profile reaches the log.
TEST_F(SchedulerTickTest, CancelledCountDownSkipsTheOccurrence) {
  host::SetCountDownProc(&SkipCountDown);
  ScheduledEvent* e = Add("daily", kNow - 5);
  host::ReorderScheduledEvents(false);
  Tick();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(e->Time, kNow - 5 + 86400);
  EXPECT_EQ(ReadLog().find("Site A"), std::string::npos);
}

TEST_F(SchedulerTickTest, EmptyListAndBusyTicksStartNothing) {
  Tick();
  EXPECT_EQ(host::Scheduler().statusText, "");
  Add("due", kNow - 5);
  host::ReorderScheduledEvents(false);
  // Two separate reasons to hold back are tried in turn, first the tick's argument and then the
  // command flag. The status text shows that the event was seen as due both times.
  host::SchedulerTick(nullptr, true);  // a real-time pass ran in this tick
  host::Scheduler().handlingCommand = true;
  Tick();
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(host::Scheduler().statusText, "Report: now...");
}

TEST_F(SchedulerTickTest, RemovesProfileAndRemoteReportEvents) {
  ScheduledEvent* a = Add("a", kNow + 10);
  ScheduledEvent* b = Add("b", kNow + 20);
  b->Profile = &other_;
  ScheduledEvent* c = Add("c", kNow + 30);
  // A writable array, since the record's field is set from a non-const pointer.
  char remote[] = "~alice/7";
  c->ModuleEvent = remote;
  host::RemoveProfileEvents(nullptr, &other_);
  EXPECT_EQ(g_calls, std::vector<std::string>{"delete:b"});
  EXPECT_EQ(host::FindEventIndex(b), -1);
  g_calls.clear();
  // The caller's "alice\7" reaches the module as "~alice/7": the host puts a tilde in front and
  // turns the backslash round before it asks.
  EXPECT_TRUE(host::RemoveRemoteReportEvents("alice\\7"));
  EXPECT_EQ(host::FindEventIndex(c), -1);
  EXPECT_EQ(host::FindEventIndex(a), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"remote:~alice/7", "delete:c", "remote:~alice/7"}));
  EXPECT_EQ(host::EventList().nextEvent, a);
}

// What each module (by id) hands out when asked for its events: each event once a run, as the
// modules do.
std::map<int, std::vector<ScheduledEvent*>> g_handOut;

// The host's call carries no module id, so the id is a template argument and each instance empties
// its own queue. An id without an entry gets an empty queue and ends at once.
template <int kModuleId>
int FindOnce(HWND, ScheduledEvent*, ScheduledEvent** out) {
  std::vector<ScheduledEvent*>& left = g_handOut[kModuleId];
  if (left.empty()) return PslResult::kEnd;
  *out = left.front();
  left.erase(left.begin());
  return PslResult::kDone;
}

// Only the search for events differs between the modules. Everything else goes to the recording
// lookup, which knows module 1 alone.
PSL_Proc JoinLookup(int moduleId, int functionId) {
  if (functionId != PSL_ID_FindScheduledEvent) return Lookup(moduleId, functionId);
  if (moduleId == 1) return reinterpret_cast<PSL_Proc>(&FindOnce<1>);
  if (moduleId == 2) return reinterpret_cast<PSL_Proc>(&FindOnce<2>);
  return nullptr;
}

// A module a report run left unloaded joins after the list was made: its events are added, settled
// as at start, while the events listed before (which their module hands out only once), a
// command line's report and a real-time event added since stay as they were; nothing is listed
// twice, and the command line's report still runs first.
TEST_F(SchedulerTickTest, JoinedModuleAddsItsEventsAndKeepsThoseListed) {
  folder_.AddModule("qvm_record");  // id 1
  folder_.AddModule("qvm_noted");   // id 2, no command-line reports: left unloaded
  host::DeferModulesWithoutReports(true);
  // One module, not two: the second is put off while the switch is on, and the switch is turned
  // off again right after.
  ASSERT_EQ(host::LoadSupportLibraries(folder_.Folder().c_str()), 1);
  host::DeferModulesWithoutReports(false);
  host::SetModuleFunctionLookup(&JoinLookup);
  ScheduledEvent* disabled = Make("disabled", kNow + 7200);
  ScheduledEvent* stored = Make("stored", kNow + 3600);
  g_handOut = {{1, {disabled, stored}}};
  ASSERT_EQ(host::LoadScheduledEvents(nullptr), 2);
  disabled->Active = 0;  // as the scheduler dialog leaves it
  ScheduledEvent* report = Make("report", kNow, EventRepeat::kNone);
  report->Immediate = 1;
  ScheduledEvent* realtime = Make("realtime", kNow - 60, EventRepeat::kMinutes);
  realtime->Realtime = 1;
  // These two come in through the callback and not from a module's queue, so asking the modules
  // again could not bring them back.
  for (ScheduledEvent* e : {report, realtime}) ASSERT_EQ(host::AddScheduledEventCallback(e), 1);

  // One event missed while the program was not running, one to come.
  ScheduledEvent* missed = Make("missed", kNow - 2 * 3600);
  ScheduledEvent* later = Make("later", kNow + 600);
  g_handOut[2] = {missed, later};
  ASSERT_EQ(host::LoadDeferredModules(), 1);
  EXPECT_EQ(host::AddJoinedModuleEvents(nullptr), 2);
  // A second call adds nothing, because the module that joined has already been dealt with.
  EXPECT_EQ(host::AddJoinedModuleEvents(nullptr), 0);
  // One-shot jobs, enabled, immediate, by time; the disabled event last and still disabled.
  EXPECT_EQ(host::EventList().events,
            (std::vector<ScheduledEvent*>{report, realtime, later, stored, missed, disabled}));
  EXPECT_EQ(disabled->Active, 0);
  EXPECT_EQ(realtime->Time, kNow);
  // Two hours late plus one daily step is 22 hours ahead, which places it after the stored event
  // that is one hour ahead.
  EXPECT_EQ(missed->Time, kNow - 2 * 3600 + 86400);
  EXPECT_EQ(host::EventList().nextEvent, report);
  Tick();
  EXPECT_EQ(g_calls, std::vector<std::string>{"start:report"});
}

}  // namespace
}  // namespace scheduler_test
