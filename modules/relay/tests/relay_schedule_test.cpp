// Scheduled proxy reports: enumeration of stored and real-time events, and adding, editing and
// deleting events through "Schedule Report" driven headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "event_files.h"
#include "memorized.h"
#include "module_events.h"
#include "module_resource_ids.h"
#include "qvshell/dates.h"
#include "qvshell/link_text.h"
#include "qvwin/env.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "relay_schedule.h"
#include "relay_test_support.h"

namespace relay_schedule_test {
namespace {

using namespace proxy;

// 14 December 2026 12:00:00 UTC (the tests run with TZ=UTC).
constexpr uint64_t kNowMs = 1797249600000ull;
// Event times are in seconds while the fake clock takes milliseconds, which gives 1797249600 here.
constexpr uint32_t kNow = static_cast<uint32_t>(kNowMs / 1000);

// The clock stands still at noon, so start times and the choice between past and future come out
// the same on each run. Events are made either as files in the data folder or through the dialog,
// then checked both in memory and in the stored file.
class RelayScheduleTest : public relaytest::RelayModuleTest {
 protected:
  void SetUp() override {
    // The clock is set before the base SetUp so that whatever runs there already sees the fixed
    // time.
    env_.SetFakeClock(kNowMs);
    RelayModuleTest::SetUp();
  }
  void WriteEvent(const char* file, const char* setName) {
    EventFileRecord r{};
    // A file without a Version is not taken for an event, so the record needs this value to be
    // listed.
    r.Version = 256;
    r.Active = 1;
    r.Time = kNow + 3600;
    std::strcpy(r.SetName, setName);
    // The extension is in capitals and one caller gives the profile name in lower case, so the
    // match with the profile is tested without regard to case.
    std::strcpy(r.SetExtension, "PRX");
    std::strcpy(r.Memorized, "Weekly");
    std::strcpy(r.SaveAs, "file:///srv/weekly.htm");
    EXPECT_TRUE(WriteEventFile(Datfile(file).c_str(), r, kEventSection));
  }
  void WriteMemorized(const char* file, const char* description, const char* saveAs, const char* user = "",
                      const char* password = "") {
    auto r = std::make_unique<MemorizedReport>();
    std::strcpy(r->Description, description);
    std::strcpy(r->SaveReportAs, saveAs);
    std::strcpy(r->SaveToUserName, user);
    std::strcpy(r->SaveToPassword, password);
    ASSERT_EQ(WriteMemorizedReport(Datfile(file).c_str(), r.get()), 1);
  }
  std::vector<ScheduledEvent*> EnumerateAll() {
    std::vector<ScheduledEvent*> events;
    // The variable starts as null and is not reset between calls. The loop ends at the first
    // answer other than kDone.
    ScheduledEvent* out = nullptr;
    while (LogFindScheduleEvent(nullptr, nullptr, &out) == PslResult::kDone) events.push_back(out);
    return events;
  }
  // A new event saved through the dialog with the fields the script sets.
  ScheduledEvent* SaveNew(const qvtest::DialogScript& fill) {
    // The dialog is modal, so its script has to be waiting before the edit function is called. It
    // runs inside that call, which is why it may hold fill by reference.
    qvtest::OnDialog(kScheduleDialog, [&](HWND dlg) {
      // An ASSERT that fails in the script leaves only the script, and OK is pressed all the same.
      // The dialog therefore closes and the test does not hang.
      fill(dlg);
      qvtest::PressOk(dlg);
    });
    ScheduledEvent* out = nullptr;
    // A null event asks for a new one, which comes back through the last argument.
    EXPECT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kDone);
    return out;
  }

  qvp::InstalledEnv env_;
};

TEST_F(RelayScheduleTest, StoredEventsOfKnownProfilesThenRealtimeEvents) {
  relay::ProxyProfile* a = AddProfile("0000000A", "Gateway");
  relay::ProxyProfile* b = AddProfile("0000000B", "Branch");
  // With real-time reports on, the profile yields an event of its own that has no file.
  b->RealtimeReports = 1;
  b->RealtimeReportFrequency = 1;
  b->RealtimeReportInterval = 2;
  std::strcpy(b->ReportSaveToPath, "file:///srv/rt.htm");
  WriteEvent("prx0000.pas", "0000000a");  // the profile's file name, matched without regard to case
  WriteEvent("prx0001.pas", "DEADBEEF");  // its profile was deleted
  Write(Datfile("prx0002.pas"), "[Main]\r\nActive=1\r\n");  // no Version: no event

  std::vector<ScheduledEvent*> events = EnumerateAll();
  // Three files and one real-time profile give two events: one file names a profile that is gone
  // and one has no Version. The stored event comes before the real-time one.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->Profile, SummaryOf(a));
  EXPECT_STREQ(events[0]->EventFile, Datfile("prx0000.pas").c_str());
  EXPECT_EQ(events[0]->Realtime, 0);
  EXPECT_STREQ(static_cast<EventFileRecord*>(events[0]->ModuleEvent)->SaveAs, "file:///srv/weekly.htm");

  // Every 2 hours: unit 1, increment 2, no file, Remote 2, kept in the profile.
  const ScheduledEvent* rt = events[1];
  EXPECT_EQ(rt->Profile, SummaryOf(b));
  EXPECT_EQ(rt->Realtime, 1);
  EXPECT_EQ(rt->RepeatType, EventRepeat::kHours);
  EXPECT_EQ(rt->RepeatIncrement, 2);
  EXPECT_EQ(rt->EventFile[0], '\0');
  auto* record = static_cast<EventFileRecord*>(rt->ModuleEvent);
  EXPECT_EQ(record->Remote, 2);
  EXPECT_STREQ(record->SaveAs, "file:///srv/rt.htm");
  // Profile and event point at each other, so deleting the event has to clear this pointer, as
  // checked below.
  EXPECT_EQ(b->ScheduledEvent, rt);
  EXPECT_TRUE(std::filesystem::exists(Datfile("prx0001.pas"))) << "skipped, not removed";

  // Deleting an event takes its file; the real-time one leaves its profile.
  EXPECT_EQ(LogDeleteScheduleEvent(nullptr, events[0]), PslResult::kDone);
  EXPECT_FALSE(std::filesystem::exists(Datfile("prx0000.pas")));
  EXPECT_EQ(LogDeleteScheduleEvent(nullptr, events[1]), PslResult::kDone);
  EXPECT_EQ(b->ScheduledEvent, nullptr);
  // Three events were held, two from files and one from the profile. Two have been deleted, and
  // the one left is the event that the enumeration passed over.
  EXPECT_EQ(qvmod::EventCount(), 1) << "the event of the deleted profile stays listed";
}

TEST_F(RelayScheduleTest, NewEventStartsAheadForTheFirstProfileAndReportAndIsStoredOnSave) {
  AddProfile("0000000A", "Gateway");
  relay::ProxyProfile* branch = AddProfile("0000000B", "Branch");
  WriteMemorized("00000001.MSS", "Weekly", "ftp://ftp.example.com/up/weekly.htm", "upload", "pw1");
  // The gap is filled first.
  Write(Datfile("prx0000.pas"), "[Main]\r\n");
  // Numbers 0 and 2 are now taken, so the new event must be stored as prx0001.pas. These files
  // hold no event, yet their names count as used.
  Write(Datfile("prx0002.pas"), "[Main]\r\n");

  // The fields are copied before the script changes them, so the first values can be checked after
  // the dialog has closed.
  std::string shownProfile, shownTime, shownDate, shownMemorized, shownPath;
  ScheduledEvent* out = SaveNew([&](HWND dlg) {
    shownProfile = qvtest::GetText(dlg, ScheduleId::kProfileList);
    shownTime = qvtest::GetText(dlg, ScheduleId::kStartTime);
    shownDate = qvtest::GetText(dlg, ScheduleId::kStartDate);
    shownMemorized = qvtest::GetText(dlg, ScheduleId::kMemorizedList);
    shownPath = qvtest::GetText(dlg, ScheduleId::kPathField);
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, ScheduleId::kProfileList, "Branch"));
    // The year becomes 2005, which lies before the fake clock. Together with the repeat count of 0
    // this makes an event that can no longer run, so it is stored as inactive.
    qvtest::SetText(dlg, ScheduleId::kStartDate, "12/20/05");  // two-digit years below 70 are 20xx
    qvtest::SetText(dlg, ScheduleId::kRepeatCount, "0");
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, ScheduleId::kRepeatUnit, "Week(s)"));
  });
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(shownProfile, "Gateway");
  char aheadTime[32] = "", aheadDate[32] = "";
  // A new event is proposed 300 seconds ahead, at 12:05:00 by the fake clock. The expected texts
  // come from the same formatting function, so they follow the locale's format.
  GetIntlLocalDateTime(aheadTime, aheadDate, kNow + 300);
  EXPECT_EQ(shownTime, aheadTime);
  EXPECT_EQ(shownDate, aheadDate);
  EXPECT_EQ(shownMemorized, "Weekly");
  EXPECT_EQ(shownPath, "ftp.example.com/up/weekly.htm");
  EXPECT_STREQ(out->EventFile, Datfile("prx0001.pas").c_str());
  EXPECT_EQ(out->Profile, SummaryOf(branch));

  EventFileRecord back{};
  ASSERT_TRUE(ReadEventFile(out->EventFile, &back, kEventSection));
  EXPECT_EQ(back.Version, 256);
  EXPECT_EQ(back.Active, 0) << "a run-once event in the past is stored inactive";
  // Only the date was changed, so the proposed 12:05:00 stays and is joined with the new day.
  EXPECT_EQ(back.Time, 1135080300u);  // 20 December 2005 12:05:00
  EXPECT_EQ(back.RepeatIncrement, 0);
  // The unit chosen is stored even with a count of 0: weeks are 3, days 2 and hours 1.
  EXPECT_EQ(back.RepeatType, 3);
  EXPECT_STREQ(back.SetName, "0000000B");
  EXPECT_STREQ(back.SetDescription, "Branch");
  EXPECT_STREQ(back.Memorized, "Weekly");
  EXPECT_STREQ(back.SaveAs, "ftp://ftp.example.com/up/weekly.htm");
  // The script never touches the target or the login, so these come from the memorized report.
  EXPECT_STREQ(back.SaveAsUsername, "upload");
  EXPECT_STREQ(back.SaveAsPassword, "pw1");
  // ReadEventFile gives the password back in plain form, so the raw text of the file has to be
  // searched to see how it is stored.
  const std::string stored = Read(out->EventFile);
  EXPECT_EQ(stored.find("pw1"), std::string::npos) << "the password is stored protected";
  EXPECT_NE(stored.find("SaveAsPassword=Encrypt://"), std::string::npos);
  // The keys in their stored order.
  size_t at = 0;
  for (const char* key : {"Version=", "Immediate=", "Active=", "Time=", "RepeatIncrement=", "RepeatType=", "Remote=",
                          "Memorized=", "Server=", "SetName=", "SetExtension=", "SetDescription=", "SaveAs=",
                          "SaveAsUsername=", "SaveAsPassword="}) {
    // Each key is searched for behind the one before, so a key out of order is not found. The line
    // break in front ties the match to the start of a line, which keeps "Time=" from matching the
    // end of a longer key.
    size_t found = stored.find(std::string("\r\n") + key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found + 1;
  }
}

TEST_F(RelayScheduleTest, EditRewritesOnSaveOnlyAndAFileTargetKeepsTheLogin) {
  relay::ProxyProfile* a = AddProfile("0000000A", "Gateway");
  WriteMemorized("00000001.MSS", "Weekly", "file:///srv/weekly.htm");
  EventFileRecord r{};
  r.Version = 256;
  r.Active = 1;
  r.Time = kNow + 600;
  std::strcpy(r.SetName, "0000000A");
  std::strcpy(r.SetExtension, "prx");
  std::strcpy(r.SetDescription, "Gateway");
  std::strcpy(r.Memorized, "Weekly");
  std::strcpy(r.SaveAs, "ftp://ftp.example.com/old.htm");
  std::strcpy(r.SaveAsUsername, "keep");
  std::strcpy(r.SaveAsPassword, "kept");
  ASSERT_TRUE(WriteEventFile(Datfile("prx0000.pas").c_str(), r, kEventSection));
  // The exact bytes are kept to show that Cancel does not write the file, not even with equal
  // content.
  const std::string before = Read(Datfile("prx0000.pas"));
  std::vector<ScheduledEvent*> events = EnumerateAll();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0]->Profile, SummaryOf(a));

  // Cancel after changing the fields: nothing is written, the record stays.
  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) {
    qvtest::SetText(dlg, ScheduleId::kRepeatCount, "9");
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, ScheduleId::kLinkList, "file:///"));
    qvtest::PressCancel(dlg);
  });
  ScheduledEvent* out = nullptr;
  EXPECT_EQ(LogEditScheduleEvent(nullptr, events[0], &out), PslResult::kFailed);
  EXPECT_EQ(Read(Datfile("prx0000.pas")), before);
  // The record in memory must be unchanged too, so the dialog may not put its fields into the
  // record before the save.
  EXPECT_STREQ(static_cast<EventFileRecord*>(events[0]->ModuleEvent)->SaveAs, "ftp://ftp.example.com/old.htm");

  // Save with a file target: the FTP login stays as it was.
  qvtest::OnDialog(kScheduleDialog, [](HWND dlg) {
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, ScheduleId::kLinkList, "file:///"));
    qvtest::SetText(dlg, ScheduleId::kPathField, "/srv/new.htm");
    qvtest::SetText(dlg, ScheduleId::kRepeatCount, "2");
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, ScheduleId::kRepeatUnit, "Day(s)"));
    qvtest::PressOk(dlg);
  });
  ASSERT_EQ(LogEditScheduleEvent(nullptr, events[0], &out), PslResult::kDone);
  // The same event comes back, so pointers held from the enumeration stay good after an edit.
  EXPECT_EQ(out, events[0]);
  EXPECT_EQ(out->RepeatType, 2);
  EventFileRecord back{};
  ASSERT_TRUE(ReadEventFile(Datfile("prx0000.pas").c_str(), &back, kEventSection));
  char path[MAX_PATH] = "";
  // The stored link is taken apart before it is compared, so the test depends on its kind and path
  // and not on how the two are joined.
  EXPECT_EQ(SplitLinkText(path, sizeof path, back.SaveAs), kLinkFile);
  EXPECT_STREQ(path, "/srv/new.htm");
  EXPECT_STREQ(back.SaveAsUsername, "keep");
  EXPECT_STREQ(back.SaveAsPassword, "kept");
  EXPECT_EQ(back.RepeatIncrement, 2);
  EXPECT_EQ(back.Active, 1);
  // The file holds the record in memory: written again, it is the same bytes.
  const std::string again = Datfile("again.pas");
  // Writing the record in memory to a second file and comparing the bytes shows that no field was
  // saved without also being updated in memory.
  ASSERT_TRUE(WriteEventFile(again.c_str(), *static_cast<EventFileRecord*>(out->ModuleEvent), kEventSection));
  EXPECT_EQ(Read(again), Read(Datfile("prx0000.pas")));
}

// Each refused Save names what is wrong in the proxy module's own texts and leaves the dialog
// open with what was typed; the corrected fields are then saved.
TEST_F(RelayScheduleTest, RefusedSavesKeepTheDialogOpenUntilTheFieldsAreRight) {
  AddProfile("0000000A", "Gateway");
  qvp::MessageBoxRecorder boxes;
  // The pairs are a blank time, a blank date, a month 13 and an hour 25. Each has a single fault,
  // and the messages expected below follow the same order.
  const std::pair<const char*, const char*> refused[] = {
      {"", "12/14/26"}, {"10:00:00", ""}, {"10:00:00", "13/45/26"}, {"25:61:00", "12/14/26"}};
  std::vector<bool> open;
  ScheduledEvent* out = SaveNew([&](HWND dlg) {
    for (const auto& [time, date] : refused) {
      qvtest::SetText(dlg, ScheduleId::kStartTime, time);
      qvtest::SetText(dlg, ScheduleId::kStartDate, date);
      // OK is pressed inside the script, which can go on because a refused save leaves the dialog
      // open. The press that succeeds is the one SaveNew makes afterwards.
      qvtest::PressOk(dlg);
      // Both conditions matter: it must be the same window, not one opened anew, and the date
      // typed must still be in it.
      open.push_back(qvtest::FindDialog(kScheduleDialog) == dlg && qvtest::GetText(dlg, ScheduleId::kStartDate) == date);
    }
    qvtest::SetText(dlg, ScheduleId::kStartTime, "23:59:59");
    qvtest::SetText(dlg, ScheduleId::kStartDate, "12/31/2026");
  });
  EXPECT_EQ(open, std::vector<bool>(4, true));
  std::vector<std::string> captions;
  // Joining caption and text lets one comparison check the wording, the number of boxes and their
  // order.
  for (const auto& box : boxes.boxes()) captions.push_back(box.caption + ": " + box.text);
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "Time and/or Date Fields Blank: The time and date fields must contain valid entries to "
                          "create a scheduled event.",
                          "Time and/or Date Fields Blank: The time and date fields must contain valid entries to "
                          "create a scheduled event.",
                          "Invalid Date: The date field does not contain a valid date.",
                          "Invalid Title: The time field does not contain a valid time."}));
  ASSERT_NE(out, nullptr);
  // This time is ahead of the fake clock, so the event is active even though it runs once.
  EXPECT_EQ(out->Time, 1798761599u);  // 31 December 2026 23:59:59
  EXPECT_EQ(out->Active, 1);
}

TEST_F(RelayScheduleTest, EditWithoutProfilesIsRefused) {
  // The pointer starts with a value that is not null, so the check below proves that a refusal
  // clears it.
  ScheduledEvent* out = reinterpret_cast<ScheduledEvent*>(1);
  EXPECT_EQ(LogEditScheduleEvent(nullptr, nullptr, &out), PslResult::kFailed);
  EXPECT_EQ(out, nullptr);
}

TEST_F(RelayScheduleTest, OlderAddDialogTakesTheChosenMemorizedReport) {
  WriteMemorized("00000001.MSS", "Weekly", "file:///srv/weekly.htm");
  WriteMemorized("00000002.MSS", "Daily", "file:///srv/daily.htm");
  EventFileRecord r{};
  // A leftover server name is put in to show that OK empties the field.
  std::strcpy(r.Server, "old");
  qvtest::OnDialog(741, [](HWND dlg) {
    ASSERT_TRUE(qvtest::ChooseComboItem(dlg, ScheduleId::kMemorizedList, "Daily"));
    qvtest::PressOk(dlg);
  });
  // The record travels as the dialog's parameter, and the dialog procedure fills it in place. It
  // therefore has to live until the call returns, which a local variable does here.
  EXPECT_EQ(DialogBoxParamA(Module().language, MAKEINTRESOURCEA(741), nullptr, &SchedulerAddDlg,
                            reinterpret_cast<LPARAM>(&r)),
            IDOK);
  EXPECT_EQ(r.Version, 256);
  EXPECT_EQ(r.Active, 1);
  // This dialog stamps the current time itself, without the 300 seconds that a new event gets in
  // the other one.
  EXPECT_EQ(r.Time, kNow);
  EXPECT_STREQ(r.Memorized, "Daily");
  EXPECT_STREQ(r.Server, "");
}

}  // namespace
}  // namespace relay_schedule_test
