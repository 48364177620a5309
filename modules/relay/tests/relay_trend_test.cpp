// A proxy profile's trend database through the module: real-time steps (function 13) over a
// generated proxy log, stopping them (function 24), and the maintenance dialog listing the
// stored days and deleting chosen ones while the engine goes on reading the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qvshell/dates.h"
#include "qvwin/msgbox.h"
#include "qvwin/testapi.h"
#include "relay_maintenance.h"
#include "relay_realtime.h"
#include "relay_test_support.h"

namespace relay_trend_test {
namespace {

using namespace proxy;

// Every day value in these tests is a count of seconds that is a multiple of this, so day d of the
// log starts at kMar10 + d * kDay with no time zone or daylight saving applied.
constexpr DWORD kDay = 86400;
constexpr DWORD kMar10 = 1710028800;  // 10 March 2024, 0:00
constexpr int kDays = 4;

int KeepGoing(ProfileSummary*, const char*, int32_t, int, int32_t) { return 0; }

// SetUp sets this back to 0, because the count would otherwise carry over from one test to the
// next in the same process.
int g_doneCalls = 0;
void Done() { ++g_doneCalls; }
// Asks the module to stop while the engine reports progress.
int StopNow(ProfileSummary*, const char*, int32_t, int, int32_t) {
  // The stop request is made from inside the running step. The callback returns 0 just as
  // KeepGoing does, so it is this call, not the return value, that ends the step.
  LogAbortRealtime(nullptr, &Done);
  return 0;
}

std::string Two(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// `kDays` days of proxy requests in the bracketed form, a few an hour.
std::string ProxyLog() {
  std::string log;
  // Each day gets 8 hours (0, 3, ... 21) with 3 requests each, so 24 lines a day and 96 in all.
  // The stamps carry -0700, yet the tests expect days by the clock as written: shifted to UTC,
  // 21:00 on the 13th would be 04:00 on the 14th and make a fifth day.
  for (int d = 0; d < kDays; ++d) {
    for (int h = 0; h < 24; h += 3) {
      for (int k = 0; k < 3; ++k) {
        log += "10.0.0." + std::to_string(k + 1) + " - - [" + Two(10 + d) + "/Mar/2024:" + Two(h) + ":" +
               Two(10 * k) + ":00 -0700] \"GET http://site" + std::to_string(k) + ".example.com/p" +
               std::to_string(h) + ".htm HTTP/1.0\" 200 " + std::to_string(1000 + 10 * h + k) + "\r\n";
      }
    }
  }
  return log;
}

// The tests use this both to type dates into the dialog and to state the rows they expect, so both
// follow whatever date format GetIntlDateTime produces. The time half is dropped.
std::string DateText(DWORD t) {
  char time[32] = "", date[32] = "";
  GetIntlDateTime(time, date, t);
  return date;
}

class RelayTrendTest : public relaytest::RelayModuleTest {
 protected:
  void SetUp() override {
    RelayModuleTest::SetUp();
    g_doneCalls = 0;
    Write(Path("logs/proxy.log"), ProxyLog());
    // Installed anew for every test, so a StopNow left by an earlier one cannot stop the steps of
    // the next.
    KeepCallback(HCB_RealtimeProgress, reinterpret_cast<HostCallback>(&KeepGoing));
  }

  // A stored profile of the log with a trend database and real-time analysis, refreshed as the
  // panel refreshes it.
  relay::ProxyProfile* TrendProfile(const char* name, const char* description) {
    relay::ProxyProfile* p = AddProfile(name, description);
    std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "%s", Path("logs/proxy.log").c_str());
    // AddProfile has already filled the host summary by now, so these fields are set, saved and
    // then followed by a refresh. The returned record belongs to the module's store and must not
    // be freed by the test.
    p->Spindrel = 1;
    p->RealtimeAnalysis = 1;
    char file[MAX_PATH];
    BuildProxyProfileFilename(file, p);
    EXPECT_NE(UpdateProxyProfile(file, p), 0);
    EXPECT_EQ(LogRefreshProfile(nullptr, SummaryOf(p)), PslResult::kDone);
    return p;
  }
  // Repeats the step while it returns 1 and hands back the first other result; the tests expect 6
  // once the log has been worked through. The limit of 40 steps makes a run that does not finish
  // return 1 and fail the comparison instead of hanging.
  int UpdateUntilDone(relay::ProxyProfile* p) {
    int result = 1;
    for (int step = 0; step < 40 && result == 1; ++step) result = LogUpdateRealtime(nullptr, SummaryOf(p));
    return result;
  }
  static std::vector<DWORD> AllDays() {
    std::vector<DWORD> days;
    for (int d = 0; d < kDays; ++d) days.push_back(kMar10 + d * kDay);
    return days;
  }
  // A day's file is named by its start in eight hex digits: 10 March, 1710028800, is 65ecf800.dat
  // in the profile's daily folder.
  std::string DayFile(const relay::ProxyProfile* p, DWORD day) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.dat", static_cast<unsigned>(day));
    return Datfile(std::string(p->Name) + ".dat/daily/" + name);
  }
  // A log that does not exist reads as an empty string, so a search for a warning in it simply
  // finds nothing.
  std::string SchedulerLog() { return Read(Path("SCHEDLOG.TXT")); }
};

TEST_F(RelayTrendTest, RealtimeStepsFillTheDatabaseThatMaintenanceLists) {
  relay::ProxyProfile* p = TrendProfile("0000000A", "Gateway");
  EXPECT_EQ(UpdateUntilDone(p), 6);
  // The log's -0700 stamps must come out as exactly the four zone-free day starts, in ascending
  // order.
  EXPECT_EQ(ListDatabasePeriods(p), AllDays());
  for (DWORD day : AllDays()) EXPECT_TRUE(std::filesystem::exists(DayFile(p, day))) << day;
}

TEST_F(RelayTrendTest, AbortStopsTheRunningStep) {
  relay::ProxyProfile* p = TrendProfile("0000000A", "Gateway");
  KeepCallback(HCB_RealtimeProgress, reinterpret_cast<HostCallback>(&StopNow));
  EXPECT_EQ(LogUpdateRealtime(nullptr, SummaryOf(p)), 4);
  EXPECT_EQ(g_doneCalls, 1);
  // Without this swap each further step would ask for its own stop again and UpdateUntilDone would
  // end at 4.
  KeepCallback(HCB_RealtimeProgress, reinterpret_cast<HostCallback>(&KeepGoing));
  EXPECT_EQ(UpdateUntilDone(p), 6) << "the next step goes on";
  // With no step running, an abort is still accepted, and the completion callback may be null.
  EXPECT_EQ(LogAbortRealtime(nullptr, nullptr), PslResult::kDone);
}

TEST_F(RelayTrendTest, CompressedOrOdbcLogsSwitchTheirOptionOffOnceAndForAll) {
  struct Case {
    uint16_t flags;
    int spindrel, realtime;
    int wantSpindrel, wantRealtime;
    const char* warning;
  } cases[] = {
      {0x10, 0, 1, 0, 0, "includes ZIP or GZ files"},
      {0x08, 0, 1, 0, 0, "includes ZIP or GZ files"},
      {0x20, 1, 1, 0, 0, "specifies an ODBC data source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // All cases share one profile name, so the log is removed each time to count the warnings of
    // the current case alone. SummaryOf goes by record address and therefore finds the newest
    // profile.
    std::filesystem::remove(Path("SCHEDLOG.TXT"));
    relay::ProxyProfile* p = AddProfile("0000000C", "Compressed");
    p->LogSourceFlags = c.flags;
    p->Spindrel = static_cast<uint16_t>(c.spindrel);
    p->RealtimeAnalysis = c.realtime;
    char file[MAX_PATH];
    BuildProxyProfileFilename(file, p);
    ASSERT_NE(UpdateProxyProfile(file, p), 0);
    std::vector<std::string> boxes;
    qvp::MessageBoxHook previous = qvp::SetMessageBoxHook([&](HWND, std::string_view text, std::string_view, UINT) {
      boxes.emplace_back(text);
      return IDOK;
    });
    EXPECT_EQ(LogUpdateRealtime(nullptr, SummaryOf(p)), PslResult::kNotApplicable);
    // The second call meets options the first has already switched off. It must give the same
    // answer without a second warning.
    EXPECT_EQ(LogUpdateRealtime(nullptr, SummaryOf(p)), PslResult::kNotApplicable);
    // The hook captures a local by reference and has to be gone before the ASSERT checks below,
    // which leave the test at once when they fail.
    qvp::SetMessageBoxHook(previous);
    EXPECT_TRUE(boxes.empty()) << "nobody waits at a real-time step";
    const std::string log = SchedulerLog();
    const size_t first = log.find(c.warning);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("'Compressed'"), std::string::npos);
    EXPECT_EQ(log.find(c.warning, first + 1), std::string::npos) << "warned once";
    EXPECT_EQ(p->Spindrel, c.wantSpindrel);
    EXPECT_EQ(p->RealtimeAnalysis, c.wantRealtime);
    // Reading the file into a separate record shows that the switched-off options were saved, not
    // just changed in memory. The module's store does not own this record, so the test frees its
    // filters itself.
    relay::ProxyProfile stored{};
    ASSERT_NE(ReadProxyProfile(file, &stored, 0), 0);
    EXPECT_EQ(stored.Spindrel, c.wantSpindrel);
    EXPECT_EQ(stored.RealtimeAnalysis, c.wantRealtime);
    FreeFiltersForProfile(&stored);
  }
}

TEST_F(RelayTrendTest, DialogListsDaysAndDeletesTheChosenOnesLeavingTheRestReadable) {
  relay::ProxyProfile* p = TrendProfile("0000000A", "Gateway");
  // Its Spindrel stays 0 from the zeroed record, which is what keeps it out of the dialog's
  // profile list.
  relay::ProxyProfile* none = AddProfile("0000000B", "No database");
  (void)none;
  ASSERT_EQ(UpdateUntilDone(p), 6);
  const std::vector<DWORD> days = AllDays();

  std::vector<std::string> profiles, listed, afterDay, afterBefore, boxes;
  qvp::MessageBoxHook previous = qvp::SetMessageBoxHook([&](HWND, std::string_view, std::string_view caption, UINT) {
    boxes.emplace_back(caption);
    return IDOK;
  });
  auto items = [](HWND dlg, int id) {
    std::vector<std::string> out;
    HWND list = GetDlgItem(dlg, id);
    for (LRESULT i = 0; i < SendMessageA(list, LB_GETCOUNT, 0, 0); ++i) {
      char text[64] = "";
      // LB_GETTEXT is given no buffer size, so a row must fit in 63 characters plus the
      // terminator, as the short names and dates here do.
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  };
  // The script is registered first because LogDatabaseMaintenance runs the dialog and returns only
  // after the script has clicked Close.
  qvtest::OnDialog(qvmod::kDbMaintenanceDialog, [&](HWND dlg) {
    qvtest::PumpUntilIdle();
    profiles = items(dlg, qvmod::DbMaintId::kProfiles);
    listed = items(dlg, qvmod::DbMaintId::kDays);
    // The highlighted day: 11 March.
    ASSERT_TRUE(qvtest::ChooseListItem(dlg, qvmod::DbMaintId::kDays, DateText(days[1]).c_str()));
    qvtest::Click(dlg, qvmod::DbMaintId::kDeleteDay);
    afterDay = items(dlg, qvmod::DbMaintId::kDays);
    // A typed date that is none deletes nothing.
    qvtest::SetText(dlg, qvmod::DbMaintId::kBeforeDate, "02/30/24");
    qvtest::Click(dlg, qvmod::DbMaintId::kDeleteBefore);
    // Before 11 March: the 10th.
    qvtest::SetText(dlg, qvmod::DbMaintId::kBeforeDate, DateText(days[1]).c_str());
    // The bound itself is excluded. The 11th is already gone, so this takes the 10th and leaves
    // the 12th and 13th.
    qvtest::Click(dlg, qvmod::DbMaintId::kDeleteBefore);
    afterBefore = items(dlg, qvmod::DbMaintId::kDays);
    // Between two equal dates: nothing.
    qvtest::SetText(dlg, qvmod::DbMaintId::kFromDate, DateText(days[3]).c_str());
    qvtest::SetText(dlg, qvmod::DbMaintId::kToDate, DateText(days[3]).c_str());
    qvtest::Click(dlg, qvmod::DbMaintId::kDeleteBetween);
    qvtest::Click(dlg, qvmod::DbMaintId::kClose);
  });
  EXPECT_EQ(LogDatabaseMaintenance(nullptr), 0);
  qvp::SetMessageBoxHook(previous);

  EXPECT_EQ(profiles, std::vector<std::string>{"Gateway"}) << "a profile without a database is not offered";
  std::vector<std::string> all;
  for (DWORD d : days) all.push_back(DateText(d));
  EXPECT_EQ(listed, all);
  EXPECT_EQ(afterDay, (std::vector<std::string>{all[0], all[2], all[3]}));
  EXPECT_EQ(afterBefore, (std::vector<std::string>{all[2], all[3]}));
  // The one box comes from 30 February; neither the deletions that worked nor the equal dates
  // brought one up.
  EXPECT_EQ(boxes, std::vector<std::string>{"Invalid Date"});
  EXPECT_FALSE(std::filesystem::exists(DayFile(p, days[0])));
  EXPECT_FALSE(std::filesystem::exists(DayFile(p, days[1])));
  EXPECT_TRUE(std::filesystem::exists(DayFile(p, days[2])));
  EXPECT_EQ(ListDatabasePeriods(p), (std::vector<DWORD>{days[2], days[3]}));

  // A freed entry whose day matches is taken again; equal bounds take nothing.
  EXPECT_EQ(DeleteDatabasePeriods(p, days[1], 0, qvmod::DayDeletion::kOn), 1);
  EXPECT_EQ(DeleteDatabasePeriods(p, days[3], days[3], qvmod::DayDeletion::kBetween), 0);
  // After is exclusive too: with the 12th as the bound only the 13th goes, so the count is 1 and
  // the 12th remains.
  EXPECT_EQ(DeleteDatabasePeriods(p, days[2], 0, qvmod::DayDeletion::kAfter), 1);
  EXPECT_EQ(ListDatabasePeriods(p), (std::vector<DWORD>{days[2]}));

  // The engine goes on with the database: the days kept are still its, and the ones freed that
  // the log still holds are stored again.
  EXPECT_EQ(UpdateUntilDone(p), 6);
  // Which freed days come back is left open. The test requires only that the 12th survived and
  // that each listed day has its file.
  const std::vector<DWORD> after = ListDatabasePeriods(p);
  EXPECT_NE(std::find(after.begin(), after.end(), days[2]), after.end());
  for (DWORD day : after) EXPECT_TRUE(std::filesystem::exists(DayFile(p, day))) << day;
}

TEST_F(RelayTrendTest, MissingOrShortDayListListsAndDeletesNothing) {
  relay::ProxyProfile* p = AddProfile("0000000A", "Gateway");
  p->Spindrel = 1;
  EXPECT_TRUE(ListDatabasePeriods(p).empty());
  EXPECT_EQ(DeleteDatabasePeriods(p, kMar10, 0, qvmod::DayDeletion::kAfter), 0);
  // 100 bytes are too few for a day list, and the result must be the same as with no file at all:
  // an empty list, not an error.
  Write(Datfile("0000000A.dat/daily/master.dat"), std::string(100, '\0'));
  EXPECT_TRUE(ListDatabasePeriods(p).empty());
}

// A deletion the day list refuses is not passed over in silence: the box names the profile and
// why, and the days stay.
TEST_F(RelayTrendTest, FailedDeletionSaysWhy) {
  relay::ProxyProfile* p = TrendProfile("0000000A", "Gateway");
  ASSERT_EQ(UpdateUntilDone(p), 6);
  const std::string master = Datfile("0000000A.dat/daily/master.dat");
  // A day list that cannot be opened for writing: a folder has taken its place.
  std::filesystem::rename(master, master + ".kept");
  // Opening a folder for writing fails whatever rights the user has, whereas a read-only file
  // would not stop a privileged user.
  std::filesystem::create_directory(master);
  std::vector<std::pair<std::string, std::string>> boxes;
  qvp::MessageBoxHook previous = qvp::SetMessageBoxHook([&](HWND, std::string_view text, std::string_view caption, UINT) {
    boxes.emplace_back(caption, text);
    return IDOK;
  });
  qvtest::OnDialog(qvmod::kDbMaintenanceDialog, [&](HWND dlg) {
    qvtest::PumpUntilIdle();
    // After 10 March would pick the 11th to the 13th, so there are days to delete and the refusal
    // has something to report.
    qvtest::SetText(dlg, qvmod::DbMaintId::kAfterDate, DateText(kMar10).c_str());
    qvtest::Click(dlg, qvmod::DbMaintId::kDeleteAfter);
    qvtest::Click(dlg, qvmod::DbMaintId::kClose);
  });
  EXPECT_EQ(LogDatabaseMaintenance(nullptr), 0);
  qvp::SetMessageBoxHook(previous);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "Database Maintenance");
  EXPECT_EQ(boxes[0].second, "The days could not be deleted from the trend database of 'Gateway': cannot open " +
                                 master + ": Is a directory");
  // The folder has to go before the rename, since a file cannot be renamed over a directory. The
  // four days listed afterwards show that the failed deletion changed nothing.
  std::filesystem::remove(master);
  std::filesystem::rename(master + ".kept", master);
  EXPECT_EQ(ListDatabasePeriods(p), AllDays());
}

// Two-digit years are taken as 20xx even at 69: 12/31/69 gives 3155673600, the last day of 2069.
// That is above the signed 32-bit limit of 2147483647, so day starts have to stay unsigned.
TEST(DayStarts, TypedDatesAreZoneFreeMidnights) {
  struct Case {
    const char* text;
    DWORD want;
  } cases[] = {{"03/10/24", kMar10}, {"3/11/2024", kMar10 + kDay}, {"01/01/05", 1104537600}, {"12/31/69", 3155673600u}};
  for (const Case& c : cases) EXPECT_EQ(qvmod::DateTextToDayStart(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace relay_trend_test
