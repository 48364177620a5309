// Scheduling with the module linked in: enumeration of stored and real-time events, deleting
// events, and adding and editing them through the "Schedule Report" dialog.
#include "schedule_events.h"
#include "login_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "event_files.h"
#include "event_list.h"
#include "memorized.h"
#include "profile_ops.h"
#include "qvshell/link_text.h"
#include "qvwin/env.h"
#include "qvwin/msgbox.h"
#include "qvwin/qvfault.h"
#include "qvwin/testapi.h"
#include "qvwin/time.h"
#include "module_resource_ids.h"
#include "site_test_support.h"

namespace schedule_events_test {
namespace {

using namespace site;

// FindProfile is a plain function with no context argument, so it reaches the running test's
// summaries through this pointer. SetUp sets it and TearDown clears it; a lookup outside that span
// would dereference null.
std::list<ProfileSummary>* g_summaries = nullptr;

// Host callback 8: the summary of a listed profile; 3 for one the host does not know.
int FindProfile(void* record, ProfileSummary** out) {
  *out = nullptr;
  // Matching is by address of the module's profile record, not by name. The loop runs on after a
  // hit, which is harmless because AddProfile gives each record one summary.
  for (ProfileSummary& s : *g_summaries)
    if (s.ModuleProfile == record) *out = &s;
  // 1 means found and 3 means unknown; *out was cleared first, so a failed lookup leaves null and
  // not a stale pointer.
  return *out ? 1 : 3;
}

// 14 December 2026 12:00:00 UTC (CTest runs with TZ=UTC).
constexpr uint64_t kNowMs = 1797249600000ull;
// The seconds value 1797249600 still fits in 32 bits, so the narrowing loses nothing. Event times
// in the tests are written as offsets from it.
constexpr uint32_t kNow = static_cast<uint32_t>(kNowMs / 1000);

// Each test gets a fresh program folder, a linked module and a fixed clock. The tests put profiles
// and event files in place first and then drive the module through LogFindScheduleEvent,
// LogEditScheduleEvent and LogDeleteScheduleEvent, with dialog handlers standing in for the user.
class ScheduleEventsTest : public ::testing::Test {
 protected:
  // The test's own clock and fault hook, the real ones again when the test ends.
  qvp::InstalledEnv env_;

  // The clock is frozen before any event is made, so that past and future start times come out the
  // same on each run. The callback is registered last, once g_summaries points at the list it
  // searches.
  void SetUp() override {
    env_.SetFakeClock(kNowMs);
    g_summaries = &summaries_;
    DataFolder();
    KeepCallback(HCB_FindProfile, reinterpret_cast<HostCallback>(&FindProfile));
  }
  // Dialog handlers capture locals of the test body by reference, and one registered with -1 is
  // still installed at the end. They are cleared here so none can run against variables that are
  // gone.
  void TearDown() override {
    qvtest::ClearDialogScripts();
    g_summaries = nullptr;
  }

  // Adds a profile to the module's list and gives the fake host a matching summary. The entry
  // comes zeroed from calloc, so fields not set here are 0 or empty; the test never frees it after
  // handing it over. With realtime set, frequency 1 and interval 6 are what the enumeration test
  // later sees as a repeat of 6 hours.
  CorvexEntry* AddProfile(const char* name, const char* description, bool realtime = false) {
    auto* p = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::strcpy(p->Name, name);
    std::strcpy(p->Extension, "wlp");
    std::strcpy(p->Description, description);
    if (realtime) {
      p->RealtimeReports = 1;
      p->RealtimeReportFrequency = 1;
      p->RealtimeReportInterval = 6;
      std::strcpy(p->ReportSaveToPath, "file:///srv/rt.htm");
    }
    EXPECT_EQ(AddProfileToList(p), 1);
    // The summary is added before it is filled, and then tied to the entry through ModuleProfile,
    // the field FindProfile and SummaryOf compare. Without that last step the profile would be
    // unknown to the host.
    summaries_.emplace_back();
    FillProfileSummary(p, &summaries_.back());
    summaries_.back().ModuleProfile = p;
    return p;
  }
  // The returned pointer stays valid while more profiles are added, because summaries_ is a
  // std::list and its elements do not move. Tests compare it directly with the Profile pointer in
  // an event.
  ProfileSummary* SummaryOf(const CorvexEntry* p) {
    for (ProfileSummary& s : summaries_)
      if (s.ModuleProfile == p) return &s;
    return nullptr;
  }
  std::string Datfile(const char* name) const { return folder_.Path("qvm_site/datfiles/") + name; }
  // Writes an active event that starts one hour after the fake now, in the form the module reads
  // back. The extension is upper case here and lower case in AddProfile, so each event found this
  // way also shows that the extension's case does not matter. The names are copied unchecked and
  // must fit their fields.
  void WriteEvent(const char* file, const char* setName, const char* memorized = "Daily") {
    EventFileRecord r{};
    r.Version = 256;
    r.Active = 1;
    r.Time = kNow + 3600;
    r.ActivityType = 3;
    std::strcpy(r.SetName, setName);
    std::strcpy(r.SetExtension, "WLP");
    std::strcpy(r.Memorized, memorized);
    std::strcpy(r.SaveAsFilename, "file:///srv/daily.htm");
    EXPECT_TRUE(WriteEventFile(Datfile(file).c_str(), r, kEventSection));
  }
  // The record is zeroed by make_unique, so unset options are 0. A failed ASSERT leaves just this
  // helper, and the calling test goes on without the report.
  void WriteMemorized(const char* file, const char* description, const char* saveAs) {
    auto r = std::make_unique<MemorizedReport>();
    std::strcpy(r->Description, description);
    std::strcpy(r->SaveReportAs, saveAs);
    ASSERT_EQ(WriteMemorizedReport(folder_.Path(std::string("qvm_site/datfiles/") + file).c_str(), r.get()), 1);
  }
  // Collects events until the module reports something other than kDone, and checks that the
  // output pointer is null by then. The position is kept by the module and the end is final, so a
  // second call in the same test would give an empty list. The pointers belong to the module and
  // go stale when their event is deleted.
  std::vector<ScheduledEvent*> EnumerateAll() {
    std::vector<ScheduledEvent*> events;
    ScheduledEvent* out = nullptr;
    while (LogFindScheduleEvent(nullptr, nullptr, &out) == PslResult::kDone) events.push_back(out);
    EXPECT_EQ(out, nullptr);
    return events;
  }
  // Counts files whose extension is exactly ".las", by adding the comparison result as 0 or 1.
  // Tests use it to show that no extra event file was left behind.
  int LasFileCount() const {
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(folder_.Path("qvm_site/datfiles")))
      n += e.path().extension() == ".las";
    return n;
  }

  // Members are built in this order and destroyed in reverse: the module goes before the folder
  // holding its files, and env_, declared above, goes last.
  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  std::list<ProfileSummary> summaries_;
};

TEST_F(ScheduleEventsTest, EnumerationHandsOutStoredThenRealtimeEventsThenEnds) {
  CorvexEntry* a = AddProfile("0000000A", "Main Site", true);
  CorvexEntry* b = AddProfile("0000000B", "Shop", true);
  CorvexEntry* c = AddProfile("0000000C", "Intranet");
  WriteEvent("log0000.las", "0000000a");  // file name matched without regard to case
  WriteEvent("log0001.las", "0000000C");
  WriteEvent("log0002.las", "DEADBEEF");  // its profile was deleted
  folder_.Write("qvm_site/datfiles/log0003.las", "[Main]\r\nActive=1\r\n");  // no Version: not an event
  // A command-line event queued before the first enumeration already reached the host.
  auto* queued = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
  // This record names an existing profile, so it is left out of the enumeration because it was
  // queued earlier and not because its profile is missing.
  std::strcpy(queued->SetName, "0000000A");
  std::strcpy(queued->SetExtension, "wlp");
  ASSERT_TRUE(AddEventToList(queued));

  std::vector<ScheduledEvent*> events = EnumerateAll();
  // Four is two stored events, for A and C, plus two real-time ones, for A and B. The event of the
  // deleted profile, the file without a version and the queued record do not count.
  ASSERT_EQ(events.size(), 4u);
  // The two stored events are compared as a set, since the order in which the event files are
  // found is not fixed. What is fixed is that they come before the real-time ones.
  std::set<const ProfileSummary*> stored = {events[0]->Profile, events[1]->Profile};
  EXPECT_EQ(stored, (std::set<const ProfileSummary*>{SummaryOf(a), SummaryOf(c)}));
  for (int i = 0; i < 2; ++i) {
    const ScheduledEvent* e = events[i];
    auto* record = static_cast<EventFileRecord*>(e->ModuleEvent);
    EXPECT_STREQ(e->EventFile, record->EventFile);
    // rfind with position 0 is a starts-with test: the path must be a full one inside the data
    // folder, whichever of the files it is.
    EXPECT_EQ(std::string(e->EventFile).rfind(folder_.Path("qvm_site/datfiles/log000"), 0), 0u);
    EXPECT_EQ(e->Time, kNow + 3600);
    EXPECT_EQ(e->RepeatType, EventRepeat::kNone);
    EXPECT_EQ(e->Realtime, 0);
  }
  EXPECT_EQ(events[2]->Profile, SummaryOf(a));
  EXPECT_EQ(events[3]->Profile, SummaryOf(b));
  for (ScheduledEvent* e : {events[2], events[3]}) {
    EXPECT_EQ(e->Realtime, 1);
    EXPECT_EQ(e->RepeatType, EventRepeat::kHours);
    EXPECT_EQ(e->RepeatIncrement, 6);
    EXPECT_EQ(e->EventFile[0], '\0');
    // Real-time events have no file, and their record is marked with Remote 2. The one-shot remote
    // job in the delete test uses 1 instead.
    EXPECT_EQ(static_cast<EventFileRecord*>(e->ModuleEvent)->Remote, 2);
  }
  // A real-time profile keeps a pointer to its event in ListValue; profile C has stored events but
  // no real-time one, so its pointer stays null.
  EXPECT_EQ(a->ListValue, events[2]);
  EXPECT_EQ(c->ListValue, nullptr);

  // The output starts as a valid pointer so that the check below proves the call clears it.
  ScheduledEvent* out = events[0];
  EXPECT_EQ(LogFindScheduleEvent(nullptr, nullptr, &out), PslResult::kEnd);  // the end stays the end
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(std::filesystem::exists(Datfile("log0002.las")));  // skipped, not removed
}

// The result is a zero-based position in the profile list, so "Shop" gives 1. A miss gives 0 as
// well, which callers cannot tell from a match on the first profile; "shop" misses because case
// counts.
TEST_F(ScheduleEventsTest, ProfileByDescriptionIsExactAndDefaultsToTheFirst) {
  AddProfile("0000000A", "Main Site");
  AddProfile("0000000B", "Shop");
  EXPECT_EQ(FindProfileByDescription("Shop"), 1);
  EXPECT_EQ(FindProfileByDescription("shop"), 0);
  EXPECT_EQ(FindProfileByDescription("Nothing"), 0);
}

TEST_F(ScheduleEventsTest, DeleteRemovesTheFileAndFreesOnlyListedEvents) {
  CorvexEntry* a = AddProfile("0000000A", "Main Site", true);
  WriteEvent("log0000.las", "0000000A");
  std::vector<ScheduledEvent*> events = EnumerateAll();
  // One stored and one real-time event, in that order, so events[0] is the one with a file and
  // events[1] the one tied to the profile.
  ASSERT_EQ(events.size(), 2u);
  ASSERT_EQ(EventCount(), 2);

  EXPECT_EQ(LogDeleteScheduleEvent(nullptr, events[0]), PslResult::kDone);
  EXPECT_FALSE(std::filesystem::exists(Datfile("log0000.las")));
  EXPECT_EQ(EventCount(), 1);

  // The real-time event goes too; the profile makes a new one when asked again.
  EXPECT_EQ(LogDeleteScheduleEvent(nullptr, events[1]), PslResult::kDone);
  // The profile's pointer has to be cleared along with the event, or it would point at freed
  // memory and no new event would be made for it.
  EXPECT_EQ(a->ListValue, nullptr);
  EXPECT_EQ(EventCount(), 0);
  ScheduledEvent* again = UpdateRealtimeEvent(a, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(a->ListValue, again);

  // A one-shot remote job's record is not in the list: left alone.
  EventFileRecord remote{};
  // The record and the event live on the stack, so an attempt to free them would be an error. The
  // call must still report success and leave ModuleEvent in place.
  remote.Remote = 1;
  ScheduledEvent job{};
  job.ModuleEvent = &remote;
  EXPECT_EQ(LogDeleteScheduleEvent(nullptr, &job), PslResult::kDone);
  EXPECT_EQ(job.ModuleEvent, &remote);
  // The one event counted is the real-time event made again above; the remote job neither added
  // nor removed anything.
  EXPECT_EQ(EventCount(), 1);
}

TEST_F(ScheduleEventsTest, EditRefusesWithoutProfilesAndForOtherActivities) {
  // The handler is registered with -1 so that it stays in place for both calls. It counts each
  // opening and cancels, so a dialog shown by mistake fails the last check and does not hang the
  // test.
  int shown = 0;
  qvtest::OnDialog(
      kScheduleDialog,
      [&](HWND dlg) {
        ++shown;
        qvtest::PressCancel(dlg);
      },
      -1);
  // A made-up non-null address, never dereferenced, shows that the refusal itself resets the
  // output to null.
  ScheduledEvent* out = reinterpret_cast<ScheduledEvent*>(1);
  EXPECT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kFailed);
  EXPECT_EQ(out, nullptr);

  AddProfile("0000000A", "Main Site");
  EventFileRecord logView{};
  // A profile exists now, so the refusal can come only from the activity type: the events this
  // dialog saves carry type 3, and this one carries 0.
  logView.ActivityType = 0;
  ScheduledEvent event{};
  event.ModuleEvent = &logView;
  EXPECT_EQ(LogEditScheduleEvent(nullptr, &event, &out), PslResult::kFailed);
  EXPECT_EQ(shown, 0);
}

// A new event: the dialog's first memorized report and its target, the start typed in the
// user's format, and a saved event that cannot run any more is stored disabled.
TEST_F(ScheduleEventsTest, NewEventIsStoredOnSaveOnly) {
  // "Main Site" is added first and so is the default choice. Picking "Shop" in the dialog then
  // proves that the selection is what gets stored.
  AddProfile("0000000A", "Main Site");
  CorvexEntry* shop = AddProfile("0000000B", "Shop");
  WriteMemorized("00000001.MSS", "Daily", "ftp://ftp.example.com/up/daily.htm");

  struct Case {
    const char* time;
    const char* date;
    const char* repeat;
    uint32_t expectTime;
    int expectActive;
  };
  // Noon is the fake now. 09:30:00 lies 2.5 hours back, which is 9000 seconds, and 13:00:05 lies
  // 3605 seconds ahead.
  const Case cases[] = {
      {"09:30:00", "12/14/26", "0", kNow - 9000, 0},   // past, no repeat: disabled
      {"09:30:00", "12/14/26", "2", kNow - 9000, 1},   // past but repeating
      {"13:00:05", "12/14/26", "0", kNow + 3605, 1},   // still to come
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repeat + std::string(" ") + c.time);
    std::string seenMemorized, seenPath, seenLink;
    // The handler runs while LogEditScheduleEvent is still waiting on the dialog. It reads the
    // initial fields before changing anything, so the seen values are the dialog's own defaults,
    // taken from the memorized report.
    qvtest::OnDialog(kScheduleDialog, [&](HWND dlg) {
      seenMemorized = qvtest::GetText(dlg, ScheduleId::kMemorizedList);
      seenLink = qvtest::GetText(dlg, ScheduleId::kLinkList);
      seenPath = qvtest::GetText(dlg, ScheduleId::kPathField);
      ASSERT_TRUE(qvtest::ChooseComboItem(dlg, ScheduleId::kProfileList, "Shop"));
      qvtest::SetText(dlg, ScheduleId::kStartTime, c.time);
      qvtest::SetText(dlg, ScheduleId::kStartDate, c.date);
      qvtest::SetText(dlg, ScheduleId::kRepeatCount, c.repeat);
      ASSERT_TRUE(qvtest::ChooseComboItem(dlg, ScheduleId::kRepeatUnit, "Day(s)"));
      qvtest::PressOk(dlg);
    });
    ScheduledEvent* out = nullptr;
    ASSERT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kDone);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(seenMemorized, "Daily");
    EXPECT_EQ(seenLink, "ftp://");
    EXPECT_EQ(seenPath, "ftp.example.com/up/daily.htm");
    char expectFile[16];
    // Files from earlier rounds remain, so each new event must take the next number: log0000.las,
    // log0001.las, log0002.las.
    std::snprintf(expectFile, sizeof expectFile, "log%04d.las", n++);
    EXPECT_STREQ(out->EventFile, Datfile(expectFile).c_str());
    EXPECT_EQ(out->Profile, SummaryOf(shop));
    EXPECT_EQ(out->Time, c.expectTime);
    EXPECT_EQ(out->Active, c.expectActive);

    // The file is read back separately from the returned event, so the stored form and the one in
    // memory are both checked.
    EventFileRecord back{};
    ASSERT_TRUE(ReadEventFile(out->EventFile, &back, kEventSection));
    EXPECT_EQ(back.Version, 256);
    EXPECT_EQ(back.ActivityType, 3);
    EXPECT_EQ(back.Active, c.expectActive);
    EXPECT_EQ(back.Time, c.expectTime);
    // Unit 2 stands for days here and is stored even in the rounds where the count is 0.
    EXPECT_EQ(back.RepeatType, 2);
    EXPECT_STREQ(back.SetName, "0000000B");
    EXPECT_STREQ(back.SetDescription, "Shop");
    EXPECT_STREQ(back.Memorized, "Daily");
    EXPECT_STREQ(back.SaveAsFilename, "ftp://ftp.example.com/up/daily.htm");
    EXPECT_EQ(static_cast<EventFileRecord*>(out->ModuleEvent)->Time, c.expectTime);
  }
  EXPECT_EQ(EventCount(), 3);

  // Cancelled: nothing stored, no file.
  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) { qvtest::PressCancel(dlg); });
  ScheduledEvent* out = nullptr;
  EXPECT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kFailed);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(EventCount(), 3);
  EXPECT_EQ(LasFileCount(), 3);
}

// For an FTP destination the path button opens the server login; the event keeps the login.
TEST_F(ScheduleEventsTest, FtpDestinationLoginIsKeptWithTheEvent) {
  AddProfile("0000000A", "Main Site");
  WriteMemorized("00000001.MSS", "Daily", "ftp://ftp.example.com/up/daily.htm");
  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) {
    // The login handler is installed from inside the schedule handler, before the path button is
    // clicked, because that click is what opens the login dialog.
    qvtest::OnDialog(kFtpLoginDialog, [](HWND login) {
      EXPECT_EQ(qvtest::GetText(login, LoginId::kUser), "");
      qvtest::SetText(login, LoginId::kUser, "uploader");
      qvtest::SetText(login, LoginId::kPassword, "Up-load-1");
      qvtest::Click(login, LoginId::kOk);
    });
    EXPECT_TRUE(qvtest::Click(dlg, ScheduleId::kPathButton));
    // The login is typed before the event has a file. Pressing OK on the schedule dialog is what
    // writes user, password and target together.
    qvtest::PressOk(dlg);
  });
  ScheduledEvent* out = nullptr;
  ASSERT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kDone);
  EventFileRecord back{};
  ASSERT_TRUE(ReadEventFile(out->EventFile, &back, kEventSection));
  EXPECT_STREQ(back.SaveAsFilename, "ftp://ftp.example.com/up/daily.htm");
  EXPECT_STREQ(back.SaveAsUsername, "uploader");
  EXPECT_STREQ(back.SaveAsPassword, "Up-load-1");
}

// "&New" opens Create Report to memorize settings; the new report becomes the event's.
TEST_F(ScheduleEventsTest, NewMemorizedReportBecomesTheEvents) {
  AddProfile("0000000A", "Main Site");
  WriteMemorized("00000001.MSS", "Daily", "file:///srv/daily.htm");
  std::string chosen;
  // This handler must be in place before the schedule dialog runs, since the click on the New
  // button there opens Create Report.
  qvtest::OnDialog(kCreateReportDialog, [](HWND dlg) {
    qvtest::SetText(dlg, CrId::kName, "Monthly");
    qvtest::Click(dlg, CrId::kStart);
  });
  qvtest::OnDialog(kScheduleDialog, [&](HWND dlg) {
    ASSERT_TRUE(qvtest::Click(dlg, ScheduleId::kNewMemorized));
    // Pending messages are worked off before the list is read, so that the new report has been
    // memorized and selected by then.
    qvtest::PumpUntilIdle();
    chosen = qvtest::GetText(dlg, ScheduleId::kMemorizedList);
    qvtest::PressOk(dlg);
  });
  ScheduledEvent* out = nullptr;
  ASSERT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kDone);
  EXPECT_EQ(chosen, "Monthly");
  EXPECT_STREQ(static_cast<EventFileRecord*>(out->ModuleEvent)->Memorized, "Monthly");
  // The event only refers to the report by name, so the report must also exist in its own right
  // under that name.
  EXPECT_TRUE(FindMemorizedReport(kMemorizedSummary, "Monthly", false, nullptr, nullptr));
}

TEST_F(ScheduleEventsTest, MailTargetShowsTheAddressFieldAndJoinsAddressAndFile) {
  AddProfile("0000000A", "Main Site");
  bool mailShown = false, buttonHidden = false;
  qvtest::OnDialog(kScheduleDialog, [&](HWND dlg) {
    // With no memorized report the dialog starts with a file target, so the mail field is hidden
    // and the path shows its default name.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, ScheduleId::kMailField)));
    EXPECT_EQ(qvtest::GetText(dlg, ScheduleId::kPathField), ".\\REPORT.HTM");
    EXPECT_EQ(qvtest::GetText(dlg, ScheduleId::kPathExample), "/home/www/reports/report.htm") << "a path of this system";
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, ScheduleId::kLinkList, "mailto:"));
    EXPECT_EQ(qvtest::GetText(dlg, ScheduleId::kPathExample), "report.htm");
    // Visibility is read inside the handler, while the windows exist, and checked after the call.
    // The path button must vanish as the mail field and its label appear.
    mailShown = IsWindowVisible(GetDlgItem(dlg, ScheduleId::kMailField)) && IsWindowVisible(GetDlgItem(dlg, ScheduleId::kMailLabel));
    buttonHidden = !IsWindowVisible(GetDlgItem(dlg, ScheduleId::kPathButton));
    qvtest::SetText(dlg, ScheduleId::kMailField, "ann@example.com");
    qvtest::SetText(dlg, ScheduleId::kPathField, "report.htm");
    qvtest::PressOk(dlg);
  });
  ScheduledEvent* out = nullptr;
  ASSERT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kDone);
  EXPECT_TRUE(mailShown);
  EXPECT_TRUE(buttonHidden);
  auto* record = static_cast<EventFileRecord*>(out->ModuleEvent);
  // The parts are joined as link type, address, slash and file name. The second half of the test
  // relies on the same slash to split them again.
  EXPECT_STREQ(record->SaveAsFilename, "mailto:ann@example.com/report.htm");

  // Opened again, the target shows split into address and file name.
  std::string link, address, path;
  qvtest::OnDialog(kScheduleDialog, [&](HWND dlg) {
    link = qvtest::GetText(dlg, ScheduleId::kLinkList);
    address = qvtest::GetText(dlg, ScheduleId::kMailField);
    path = qvtest::GetText(dlg, ScheduleId::kPathField);
    qvtest::PressCancel(dlg);
  });
  ScheduledEvent* again = nullptr;
  // The handler cancels, and a cancelled edit reports kFailed even though nothing went wrong.
  EXPECT_EQ(LogEditScheduleEvent(nullptr, out, &again), PslResult::kFailed);
  EXPECT_EQ(link, "mailto:");
  EXPECT_EQ(address, "ann@example.com");
  EXPECT_EQ(path, "report.htm");
}

TEST_F(ScheduleEventsTest, SaveKeepsTheDialogOpenOnBadStartFields) {
  AddProfile("0000000A", "Main Site");
  struct Case {
    const char* time;
    const char* date;
    const char* caption;
  };
  // Covers a blank field, a month of 13, a day February lacks, an hour past 23 and a time without
  // seconds. Each must be refused with its own caption.
  const Case cases[] = {
      {"", "12/14/26", "Time and/or Date Fields Blank"},
      {"10:00:00", "", "Time and/or Date Fields Blank"},
      {"10:00:00", "13/14/26", "Invalid Date"},
      {"10:00:00", "02/30/26", "Invalid Date"},
      {"24:00:00", "12/14/26", "Invalid Title"},
      {"10:00", "12/14/26", "Invalid Title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.time) + " " + c.date);
    // A new recorder for each case starts its count at zero, so exactly one box per refused save
    // can be required.
    qvp::MessageBoxRecorder boxes;
    bool stayedOpen = false;
    qvtest::OnDialog(kScheduleDialog, [&](HWND dlg) {
      qvtest::SetText(dlg, ScheduleId::kStartTime, c.time);
      qvtest::SetText(dlg, ScheduleId::kStartDate, c.date);
      qvtest::PressOk(dlg);
      // The window must still exist and be the same dialog, not a new one opened in its place. The
      // Cancel after it is needed for the modal call to return.
      stayedOpen = IsWindow(dlg) && qvtest::FindDialog(kScheduleDialog) == dlg;
      qvtest::PressCancel(dlg);
    });
    ScheduledEvent* out = nullptr;
    EXPECT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kFailed);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().caption, c.caption);
  }
  EXPECT_EQ(LasFileCount(), 0);
}

// The dialog edits a copy: Cancel leaves the record and its file as they were, Save rewrites
// the file, and an event without a file never gets one.
// A disk that refuses the event file: the edit or the new event is not saved, and the user is
// told which file failed.
TEST_F(ScheduleEventsTest, EventFileThatCannotBeWrittenIsReportedAndChangesNothing) {
  AddProfile("0000000A", "Main Site");
  WriteMemorized("00000001.MSS", "Daily", "file:///srv/daily.htm");
  WriteEvent("log0000.las", "0000000A", "Daily");
  std::vector<ScheduledEvent*> events = EnumerateAll();
  ASSERT_EQ(events.size(), 1u);
  ScheduledEvent* event = events[0];
  auto* record = static_cast<EventFileRecord*>(event->ModuleEvent);
  // A full copy of the record, compared byte by byte after the failed save, shows that the edit
  // did not reach the record before the write succeeded.
  const EventFileRecord copy = *record;
  const std::string before = folder_.Read("qvm_site/datfiles/log0000.las");
  // Fails writes to .las paths with "no space left" and returns 0, no fault, for everything else,
  // so the dialog can still load its reports and profiles.
  env_.SetFaultHook([](qvp::FaultPoint point, std::string_view path) {
    return point == qvp::FaultPoint::Write && path.find(".las") != std::string_view::npos ? ENOSPC : 0;
  });
  qvp::MessageBoxRecorder boxes;
  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) {
    qvtest::SetText(dlg, ScheduleId::kRepeatCount, "3");
    qvtest::PressOk(dlg);
  });
  ScheduledEvent* out = nullptr;
  EXPECT_EQ(LogEditScheduleEvent(nullptr, event, &out), PslResult::kFailed);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(std::memcmp(record, &copy, sizeof copy), 0);
  EXPECT_EQ(folder_.Read("qvm_site/datfiles/log0000.las"), before);
  ASSERT_FALSE(boxes.boxes().empty());
  // The box has to name the file by its full path, so the user can tell which event was not saved.
  EXPECT_NE(boxes.last().text.find(Datfile("log0000.las")), std::string::npos) << boxes.last().text;

  // The second half saves a new event under the same fault. The list must keep its length, and the
  // failed file must not remain in the folder.
  const int listed = EventCount();
  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) { qvtest::PressOk(dlg); });
  EXPECT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kFailed);
  env_.SetFaultHook(nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(EventCount(), listed);
  EXPECT_EQ(LasFileCount(), 1);
  // log0000.las is taken, so the new event would have been log0001.las, and that is the name the
  // box must give.
  EXPECT_NE(boxes.last().text.find(Datfile("log0001.las")), std::string::npos) << boxes.last().text;
}

// An event whose stored report path is longer than its field opens with a box naming it and
// an empty path field, never a cut path; the target saved in its place replaces it in the file.
TEST_F(ScheduleEventsTest, OverlongStoredTargetIsNamedAndReplacedOnSave) {
  AddProfile("0000000A", "Main Site");
  WriteMemorized("00000001.MSS", "Daily", "file:///srv/daily.htm");
  WriteEvent("log0000.las", "0000000A", "Daily");
  // The path is 5 + 200 + 1 + 131 + 9 = 346 characters long. It is put into the file as text
  // below, because WriteEvent copies the target into a field that cannot hold it.
  const std::string longPath = "/srv/" + std::string(200, 'r') + "/" + std::string(131, 's') + "/site.htm";
  std::string text = folder_.Read("qvm_site/datfiles/log0000.las");
  const std::string stored = "SaveAsFilename=file:///srv/daily.htm";
  ASSERT_NE(text.find(stored), std::string::npos);
  folder_.Write("qvm_site/datfiles/log0000.las", text.replace(text.find(stored), stored.size(), "SaveAsFilename=" + longPath));
  std::vector<ScheduledEvent*> events = EnumerateAll();
  ASSERT_EQ(events.size(), 1u);
  qvp::MessageBoxRecorder boxes;
  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) {
    EXPECT_EQ(qvtest::GetText(dlg, ScheduleId::kPathField), "");
    qvtest::SetText(dlg, ScheduleId::kPathField, "/srv/short.htm");
    qvtest::PressOk(dlg);
  });
  ScheduledEvent* out = nullptr;
  ASSERT_EQ(LogEditScheduleEvent(nullptr, events[0], &out), PslResult::kDone);
  ASSERT_GE(boxes.count(), 1u);
  // The first box must show the whole path although the target field could not take it, which is
  // why it is kept apart in OverlongSaveAs.
  EXPECT_NE(boxes.boxes()[0].text.find(longPath), std::string::npos) << boxes.boxes()[0].text;
  EventFileRecord back{};
  ASSERT_TRUE(ReadEventFile(events[0]->EventFile, &back, kEventSection));
  char target[260];
  EXPECT_EQ(::SplitLinkText(target, sizeof target, back.SaveAsFilename), kLinkFile);
  EXPECT_STREQ(target, "/srv/short.htm");
  // Saving the replacement must also clear the overlong path, or the next opening would warn about
  // it again.
  EXPECT_STREQ(back.OverlongSaveAs, "");
}

TEST_F(ScheduleEventsTest, EditWritesTheFileOnlyOnSave) {
  CorvexEntry* a = AddProfile("0000000A", "Main Site");
  AddProfile("0000000B", "Shop");
  WriteMemorized("00000001.MSS", "Daily", "file:///srv/daily.htm");
  WriteMemorized("00000002.MSS", "Weekly", "file:///srv/weekly.htm");
  WriteEvent("log0000.las", "0000000A", "Daily");
  std::vector<ScheduledEvent*> events = EnumerateAll();
  ASSERT_EQ(events.size(), 1u);
  ScheduledEvent* event = events[0];
  auto* record = static_cast<EventFileRecord*>(event->ModuleEvent);
  std::string before = folder_.Read("qvm_site/datfiles/log0000.las");
  // Taken before the first edit. It serves to check that Cancel changed nothing, and later as the
  // template for the command-line event.
  EventFileRecord copy = *record;

  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) {
    qvtest::ChooseComboItem(dlg, ScheduleId::kProfileList, "Shop");
    qvtest::ChooseComboItem(dlg, ScheduleId::kMemorizedList, "Weekly");
    qvtest::SetText(dlg, ScheduleId::kRepeatCount, "3");
    qvtest::PressCancel(dlg);
  });
  ScheduledEvent* out = nullptr;
  EXPECT_EQ(LogEditScheduleEvent(nullptr, event, &out), PslResult::kFailed);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(folder_.Read("qvm_site/datfiles/log0000.las"), before);
  EXPECT_EQ(std::memcmp(record, &copy, sizeof copy), 0);
  EXPECT_EQ(event->Profile, SummaryOf(a));

  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) {
    // The first edit chose "Weekly" and was cancelled, so the reopened dialog must still show
    // "Daily".
    EXPECT_EQ(qvtest::GetText(dlg, ScheduleId::kMemorizedList), "Daily");
    qvtest::ChooseComboItem(dlg, ScheduleId::kMemorizedList, "Weekly");
    qvtest::SetText(dlg, ScheduleId::kStartTime, "18:00:00");
    qvtest::SetText(dlg, ScheduleId::kStartDate, "12/15/26");
    qvtest::SetText(dlg, ScheduleId::kRepeatCount, "1");
    qvtest::ChooseComboItem(dlg, ScheduleId::kRepeatUnit, "Week(s)");
    qvtest::PressOk(dlg);
  });
  ASSERT_EQ(LogEditScheduleEvent(nullptr, event, &out), PslResult::kDone);
  // An edit updates the given event in place and hands the same pointer back, so pointers held by
  // the host stay good.
  EXPECT_EQ(out, event);
  EXPECT_EQ(event->RepeatType, EventRepeat::kWeeks);
  // 18:00 on 15 December is 24 + 6 = 30 hours after the fake now.
  EXPECT_EQ(event->Time, kNow + 30 * 3600);
  EventFileRecord back{};
  ASSERT_TRUE(ReadEventFile(event->EventFile, &back, kEventSection));
  EXPECT_STREQ(back.Memorized, "Weekly");
  char target[260];
  EXPECT_EQ(::SplitLinkText(target, sizeof target, back.SaveAsFilename), kLinkFile);
  EXPECT_STREQ(target, "/srv/weekly.htm");  // the chosen report's target
  EXPECT_EQ(back.RepeatIncrement, 1);
  EXPECT_EQ(back.Time, kNow + 30 * 3600);

  // A command-line event has no file: saving it changes the record only.
  auto* queued = static_cast<EventFileRecord*>(std::calloc(1, sizeof(EventFileRecord)));
  *queued = copy;
  // The copied record still names log0000.las; without clearing the name, saving would rewrite
  // that event's file.
  queued->EventFile[0] = '\0';
  ASSERT_TRUE(AddEventToList(queued));
  ScheduledEvent commandLine{};
  FillScheduledEvent(queued, SummaryOf(a), false, &commandLine);
  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) {
    qvtest::SetText(dlg, ScheduleId::kRepeatCount, "4");
    qvtest::PressOk(dlg);
  });
  ASSERT_EQ(LogEditScheduleEvent(nullptr, &commandLine, &out), PslResult::kDone);
  EXPECT_EQ(queued->RepeatIncrement, 4);
  // Still the one file from the start, so the event without a file did not get one on save.
  EXPECT_EQ(LasFileCount(), 1);
}

// The memorized-report list's entries are drawn 36 pixels high: its closed field lies clear of
// the label under it, and no two shown controls overlap.
TEST_F(ScheduleEventsTest, ShownControlsDoNotOverlap) {
  AddProfile("0000000A", "Main Site");
  WriteMemorized("00000001.MSS", "Daily", "file:///srv/daily.htm");
  std::vector<std::string> covered;
  qvtest::OnDialog(kScheduleDialog, [&](HWND dlg) {
    // What each shown control covers: a closed drop-down its field, the others their window.
    std::vector<std::pair<HWND, RECT>> shown;
    // Walks the dialog's direct children from the first through their sibling chain; hidden ones
    // are skipped, since controls that are never shown together may share a place.
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      if (!IsWindowVisible(c)) continue;
      RECT r;
      GetWindowRect(c, &r);
      char cls[32] = "";
      GetClassNameA(c, cls, sizeof cls);
      // A combo box's window can include its drop-down list, which would overlap whatever lies
      // below. Its bottom is therefore set to the top plus one item height plus 8, for example 36
      // + 8 = 44 pixels.
      if (std::strcmp(cls, "ComboBox") == 0)
        r.bottom = r.top + static_cast<LONG>(SendMessageA(c, CB_GETITEMHEIGHT, 0, 0)) + 8;
      shown.emplace_back(c, r);
    }
    // Compares each pair once. Rectangles that merely touch at an edge do not count, as
    // IntersectRect reports only a non-empty intersection.
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j) {
        RECT both;
        if (IntersectRect(&both, &shown[i].second, &shown[j].second))
          covered.push_back(std::to_string(GetDlgCtrlID(shown[i].first)) + " and " +
                            std::to_string(GetDlgCtrlID(shown[j].first)));
      }
    // Guards the premise of the test: with lower entries the memorized-report list could not reach
    // the label under it. A failed query returns a negative value and fails here too.
    EXPECT_GE(SendMessageA(GetDlgItem(dlg, ScheduleId::kMemorizedList), CB_GETITEMHEIGHT, 0, 0), 36);
    qvtest::PressCancel(dlg);
  });
  ScheduledEvent* out = nullptr;
  EXPECT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kFailed);
  // Comparing with an empty list, and not just testing for emptiness, makes a failure print the
  // control ids of the overlapping pairs.
  EXPECT_EQ(covered, std::vector<std::string>{});
}

}  // namespace
}  // namespace schedule_events_test
