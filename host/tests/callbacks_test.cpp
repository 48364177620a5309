// Host callbacks and the scheduler's event list they change.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "event_list.h"
#include "host_callbacks.h"
#include "host_state.h"
#include "module_host.h"
#include "qvwin/thread.h"

namespace callbacks_test {
namespace {

// Checks the callbacks that change the host's profile and event lists, and the scheduler functions
// that sort events, choose the next one and move its time on. The lists are global and hold the
// addresses of the tests' own records, so the fixture creates the scheduler mutex before each of
// its tests and empties the lists afterwards. The two tests without the fixture call the scheduler
// functions directly with fixed times.
ProfileSummary MakeProfile(const char* description, void* record) {
  ProfileSummary p{};
  std::snprintf(p.Description, sizeof p.Description, "%s", description);
  p.ModuleProfile = record;
  return p;
}

// timegm reads the fields as UTC, so the value does not depend on the machine's time zone. Months
// count from 0 and years from 1900 in struct tm.
uint32_t Utc(int year, int month, int day, int hour) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  return static_cast<uint32_t>(timegm(&t));
}

class CallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::State().schedulerMutex = CreateMutexA(nullptr, FALSE, host::kSchedulerMutexName);
  }
  void TearDown() override {
    host::ClearEventList();
    host::FreeProfileArray(nullptr);
    CloseHandle(host::State().schedulerMutex);
    host::State().schedulerMutex = nullptr;
    // Left set, this flag would make the next test's events be appended instead of sorted.
    host::EventList().runInProgress = false;
  }
};

TEST_F(CallbackTest, UniqueNameIgnoresOwnEntryAndComparesCase) {
  // Never read: only their addresses matter, as two distinct module records.
  int a, b;
  ProfileSummary first = MakeProfile("Shop", &a), second = MakeProfile("News", &b);
  {
    qvp::MutexLock g(&host::Profiles().lock);
    host::Profiles().entries = {&first, &second};
  }
  ProfileSummary candidate = MakeProfile("Shop", nullptr);
  // The second argument is the entry to leave out. Without `first` nobody else is called "Shop"
  // and the answer is 1; leaving out `second` keeps `first` in the comparison, and the answer is
  // 3.
  EXPECT_EQ(host::UniqueProfileNameCallback(&candidate, &first), 1);
  EXPECT_EQ(host::UniqueProfileNameCallback(&candidate, &second), 3);
  // `first` is compared here too, but "shop" differs from "Shop" in case and so counts as free.
  ProfileSummary other = MakeProfile("shop", nullptr);
  EXPECT_EQ(host::UniqueProfileNameCallback(&other, &second), 1);
}

TEST_F(CallbackTest, AddedProfileIsFoundByItsModuleRecord) {
  int record, unknown;
  ProfileSummary p = MakeProfile("Shop", &record);
  // Starts out non-null, so the null below proves that a failed search clears it.
  ProfileSummary* out = &p;
  EXPECT_EQ(host::FindProfileCallback(&record, &out), 3);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(host::AddProfileCallback(&p), 1);
  EXPECT_EQ(host::FindProfileCallback(&record, &out), 1);
  // The list hands back the very pointer that was added, not a copy, so the record must outlive
  // its entry.
  EXPECT_EQ(out, &p);
  EXPECT_EQ(host::FindProfileCallback(&unknown, &out), 3);
}

TEST_F(CallbackTest, EventsAreSortedOnAddUnlessARunIsInProgress) {
  const uint32_t now = host::SchedulerNow();
  int r1, r2, r3;
  ScheduledEvent late{}, early{}, during{};
  late.Time = now + 7200, late.Active = 1, late.RepeatType = EventRepeat::kNone, late.ModuleEvent = &r1;
  early.Time = now + 3600, early.Active = 1, early.RepeatType = EventRepeat::kNone, early.ModuleEvent = &r2;
  during.Time = now + 60, during.Active = 1, during.RepeatType = EventRepeat::kNone, during.ModuleEvent = &r3;
  // The later event is added first, so the order checked below can only come from sorting.
  EXPECT_EQ(host::AddScheduledEventCallback(&late), 1);
  EXPECT_EQ(host::AddScheduledEventCallback(&early), 1);
  EXPECT_EQ(host::EventList().events, (std::vector<ScheduledEvent*>{&early, &late}));
  EXPECT_EQ(host::EventList().nextEvent, &early);

  host::EventList().runInProgress = true;
  // Due in 60 seconds, this event would lead a sorted list; finding it last shows that the order
  // was left alone.
  EXPECT_EQ(host::AddScheduledEventCallback(&during), 1);
  EXPECT_EQ(host::EventList().events.back(), &during);  // appended, not sorted
  host::EventList().runInProgress = false;

  ScheduledEvent* found = nullptr;
  EXPECT_EQ(host::FindScheduledEventCallback(&r2, &found), 1);
  EXPECT_EQ(found, &early);
  EXPECT_EQ(host::DeleteScheduledEventCallback(&early), 1);
  EXPECT_EQ(host::FindScheduledEventCallback(&r2, &found), 3);
  EXPECT_EQ(found, nullptr);
  // Deleting an event that is not listed changes nothing.
  EXPECT_EQ(host::DeleteScheduledEventCallback(&early), 1);
  // `late` and `during` remain.
  EXPECT_EQ(host::EventList().events.size(), 2u);
}

TEST(NextRunTime, AdvancesByItsRepeat) {
  struct Case {
    const char* what;
    int32_t type, increment;
    uint32_t time, now, expectTime;
    int32_t expectActive;
  };
  const uint32_t now = Utc(2026, 6, 10, 12);
  // The daily case is 3 days and 2 hours behind, so four steps of a day bring it 22 hours ahead. A
  // month after 31 January is 31 February, which runs over to 3 March in 2027 and to 2 March in
  // 2028. The monthly cases pass 0 as the present, which shows that a repeating event moves on at
  // least once even when its time lies ahead. An increment of 0 could never reach the future, so
  // that event is switched off with its time unchanged.
  const Case cases[] = {
      {"daily, missed three days and two hours", EventRepeat::kDays, 1, now - 3 * 86400 - 7200, now,
       now + 86400 - 7200, 1},
      {"monthly from 31 January, common year", EventRepeat::kMonths, 1, Utc(2027, 1, 31, 10), 0, Utc(2027, 3, 3, 10), 1},
      {"monthly from 31 January, leap year", EventRepeat::kMonths, 1, Utc(2028, 1, 31, 10), 0, Utc(2028, 3, 2, 10), 1},
      {"monthly from 30 April", EventRepeat::kMonths, 1, Utc(2027, 4, 30, 10), 0, Utc(2027, 5, 30, 10), 1},
      {"weekly with increment 0 in the past", EventRepeat::kWeeks, 0, now - 10, now, now - 10, 0},
      {"run once, due", EventRepeat::kNone, 0, now - 10, now, now - 10, 0},
      {"run once, ahead", EventRepeat::kNone, 0, now + 10, now, now + 10, 1},
  };
  for (const Case& c : cases) {
    ScheduledEvent e{};
    e.RepeatType = c.type;
    e.RepeatIncrement = c.increment;
    e.Time = c.time;
    e.Active = 1;
    host::ComputeNextRunTime(&e, c.now);
    EXPECT_EQ(e.Time, c.expectTime) << c.what;
    EXPECT_EQ(e.Active, c.expectActive) << c.what;
  }
}

TEST(NextEvent, ImmediateWinsThenOneShotOrderThenEarliest) {
  ScheduledEvent normal{}, oneShot{}, immediate{};
  normal.Active = 1, normal.Time = 100;
  oneShot.Active = 1, oneShot.RunOnce = 1, oneShot.Immediate = 1, oneShot.Time = 300;
  immediate.Active = 1, immediate.Immediate = 1, immediate.Time = 200;
  host::EventList().events = {&normal, &oneShot, &immediate};
  // The expected order is the reverse of the times: the run-once event at 300 leads, then the
  // immediate one at 200, then the normal one at 100.
  host::SortScheduledEvents();
  EXPECT_EQ(host::EventList().events, (std::vector<ScheduledEvent*>{&oneShot, &immediate, &normal}));
  // The choice does not follow the list order: `oneShot` stands first but is later than
  // `immediate`, and `normal` is earliest of all but not immediate.
  host::ChooseNextEvent(false, 50);
  EXPECT_EQ(host::EventList().nextEvent, &immediate);  // the earlier of two immediate events
  // At start-up every flag of a run-now request is cleared and every event enabled again.
  normal.Active = 0;
  // With the immediate flags gone time alone decides, and 100 wins although `normal` was switched
  // off just before.
  host::ChooseNextEvent(true, 50);
  EXPECT_EQ(host::EventList().nextEvent, &normal);
  EXPECT_EQ(oneShot.Immediate, 0);
  // No fixture cleans up here, so the addresses of the locals are taken out of the global list
  // before they go out of scope.
  host::EventList().events.clear();
  host::EventList().nextEvent = nullptr;
}

}  // namespace
}  // namespace callbacks_test
