// The trend-database maintenance dialog driven headless over a database the engine stored
// from a fixture log: which days each button deletes, what the next trend report counts, and a
// deletion stopped by a failing disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "db_maintenance.h"
#include "hitcore/filter.h"
#include "profile_ops.h"
#include "qvshell/dates.h"
#include "qvwin/msgbox.h"
#include "qvwin/env.h"
#include "qvwin/qvfault.h"
#include "qvwin/testapi.h"
#include "site_test_support.h"
// After the module's headers: the engine's client header defines the progress messages as macros.
#include "hitcore/realtime.h"
#include "hitcore/templates.h"

namespace db_maintenance_test {
namespace {

using namespace site;
namespace fs = std::filesystem;
constexpr DWORD kDay = 86400;
constexpr DWORD kMar1 = 1709251200;  // 2024-03-01 00:00:00, zone-free
constexpr int kDays = 5;

int HitsOfDay(int k) { return k + 2; }  // day k (0-based) of the fixture holds this many hits

int Progress(void*, LPCSTR, LONG, int, LONG) { return 1; }
int Continue(WORD) { return 1; }

std::string DateText(DWORD t) {
  char time[32] = "", date[32] = "";
  GetIntlDateTime(time, date, t);
  return date;
}

class DbMaintenanceTest : public ::testing::Test {
 protected:
  qvp::InstalledEnv env_;
  void SetUp() override {
    slot_ = CVX_Register(DataFolder().c_str(), 60, kEngineClientId, nullptr, nullptr, module_.pack(), nullptr, nullptr);
    ASSERT_NE(slot_, kNoSlot);
    std::string log;
    for (int k = 0; k < kDays; ++k) {
      for (int i = 0; i < HitsOfDay(k); ++i) log += sitetest::AccessLine(i + 1, 1 + k, i, i, 100);
    }
    // The log's last second is held back by the update: two records no day counts.
    log += "10.0.0.9 - - [05/Mar/2024:23:59:59 +0000] \"GET /late.html HTTP/1.0\" 200 1\r\n";
    log += "10.0.0.9 - - [05/Mar/2024:23:59:59 +0000] \"GET /late.html HTTP/1.0\" 200 1\r\n";
    folder_.Write("logs/access.log", log);
    folder_.Write("qvm_site/Template/template.var", "<P>%%HeaderTotalHits%%</P>\r\n");
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::strcpy(profile_->Description, "Trend Site");
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", folder_.Path("logs/access.log").c_str());
    profile_->Filters = CreateNewIncludeFilter();
    std::strcpy(profile_->Filters->Name, "Everything");
    profile_->SpindrelFlag = 1;
    profile_->RealtimeAnalysis = 1;
    ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    ASSERT_EQ(AddProfileToList(profile_), 1);
    for (int step = 0; step < 50 && CVX_UpdateRealtime(nullptr, profile_, Progress) == REALTIME_UPDATE_MORE; ++step) {
    }
    // A trend report brings the days up to date from the log first: with the log emptied it
    // shows what the database holds.
    folder_.Write("logs/access.log", "");
  }
  void TearDown() override {
    FreeModuleLists();
    CVX_DeRegister(slot_);
  }

  std::vector<std::string> ListedDays(HWND dialog) {
    std::vector<std::string> days;
    HWND list = GetDlgItem(dialog, DbMaintId::kDays);
    for (LRESULT i = 0, n = SendMessageA(list, LB_GETCOUNT, 0, 0); i < n; ++i) {
      char text[32] = "";
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      days.emplace_back(text);
    }
    return days;
  }

  // Runs the dialog with `act` on it; the days it listed before and after.
  std::pair<std::vector<std::string>, std::vector<std::string>> Run(const std::function<void(HWND)>& act) {
    std::pair<std::vector<std::string>, std::vector<std::string>> seen;
    int token = qvtest::OnDialog(kDbMaintenanceDialog, [&](HWND dialog) {
      qvtest::PumpUntilIdle();
      seen.first = ListedDays(dialog);
      act(dialog);
      seen.second = ListedDays(dialog);
      qvtest::Click(dialog, DbMaintId::kClose);
    });
    LogDatabaseMaintenance(nullptr);
    qvtest::RemoveDialogScript(token);
    return seen;
  }

  // Total hits of a trend report over the whole log.
  std::string ReportedHits() {
    char report[MAX_PATH];
    std::snprintf(report, sizeof report, "%s", folder_.Path("out/trend.htm").c_str());
    fs::create_directories(folder_.Path("out"));
    HGLOBAL sections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
    WORD r = CVX_DoRealtime(profile_, report, "Test", Continue, nullptr, 3, kMar1, kMar1 + kDays * kDay - 1, nullptr,
                            nullptr, sections, 1, 0);
    GlobalFree(sections);
    EXPECT_EQ(r, REALTIME_REPORT_DONE);
    return folder_.Read("out/trend.htm");
  }

  static std::string Hits(int total) { return "<P>" + std::to_string(total) + "</P>\r\n"; }

  sitetest::ProgramFolder folder_;
  sitetest::LinkedModule module_;
  WORD slot_ = kNoSlot;
  CorvexEntry* profile_ = nullptr;
};

TEST_F(DbMaintenanceTest, EachButtonDeletesItsDaysAndTheTrendReportCountsTheRest) {
  std::vector<std::string> all;
  int total = 0;
  for (int k = 0; k < kDays; ++k) {
    all.push_back(DateText(kMar1 + k * kDay));
    total += HitsOfDay(k);
  }
  ASSERT_EQ(ReportedHits(), Hits(total));

  struct Case {
    const char* name;
    int button;
    std::vector<std::pair<int, std::string>> fields;
    std::vector<int> gone;  // fixture days deleted
  };
  const Case cases[] = {
      {"highlighted", DbMaintId::kDeleteDay, {}, {2}},
      {"before keeps the typed day", DbMaintId::kDeleteBefore, {{DbMaintId::kBeforeDate, all[1]}}, {0}},
      {"after", DbMaintId::kDeleteAfter, {{DbMaintId::kAfterDate, all[3]}}, {4}},
      {"between the same date", DbMaintId::kDeleteBetween, {{DbMaintId::kFromDate, all[1]}, {DbMaintId::kToDate, all[1]}}, {}},
      {"between consecutive days", DbMaintId::kDeleteBetween, {{DbMaintId::kFromDate, all[0]}, {DbMaintId::kToDate, all[1]}}, {}},
      {"between three days", DbMaintId::kDeleteBetween, {{DbMaintId::kFromDate, all[0]}, {DbMaintId::kToDate, all[2]}}, {1}},
  };
  std::vector<bool> deleted(kDays, false);
  for (const Case& c : cases) {
    auto [before, after] = Run([&](HWND dialog) {
      if (c.button == DbMaintId::kDeleteDay) {
        ASSERT_TRUE(qvtest::ChooseListItem(dialog, DbMaintId::kDays, all[2].c_str()));
      }
      for (const auto& [id, text] : c.fields) qvtest::SetText(dialog, id, text.c_str());
      ASSERT_TRUE(qvtest::Click(dialog, c.button));
    });
    std::vector<std::string> expected;
    for (int k : c.gone) {
      deleted[static_cast<size_t>(k)] = true;
      total -= HitsOfDay(k);
    }
    for (int k = 0; k < kDays; ++k)
      if (!deleted[static_cast<size_t>(k)]) expected.push_back(all[static_cast<size_t>(k)]);
    EXPECT_EQ(after, expected) << c.name;
    EXPECT_EQ(ReportedHits(), Hits(total)) << c.name;
  }
  // Entries stay: the day list of the file still has a place for every day.
  std::string master = folder_.Read(std::string("qvm_site/datfiles/") + profile_->Name + ".dat/daily/master.dat");
  EXPECT_EQ(master.size(), 448u + 64u * kDays);
}

TEST_F(DbMaintenanceTest, InvalidDateIsRefusedAndEverythingGoes) {
  qvp::MessageBoxRecorder boxes;
  auto [before, after] = Run([](HWND dialog) {
    qvtest::SetText(dialog, DbMaintId::kBeforeDate, "13/45/24");
    qvtest::Click(dialog, DbMaintId::kDeleteBefore);
  });
  EXPECT_EQ(after, before);
  EXPECT_EQ(boxes.last().text, "The date field does not contain a valid date.");
  EXPECT_EQ(before.size(), static_cast<size_t>(kDays));
  auto [all, none] = Run([](HWND dialog) { qvtest::Click(dialog, DbMaintId::kDeleteAll); });
  EXPECT_EQ(all.size(), static_cast<size_t>(kDays));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(fs::exists(folder_.Path(std::string("qvm_site/datfiles/") + profile_->Name + ".dat")));
}

// A deletion that the disk stops part way leaves a database that reads: every day it still
// lists is counted, every day it cleared is not. A day list not rewritten is said, with why; a
// period file left behind holds no listed day and is no failure.
TEST_F(DbMaintenanceTest, InterruptedDeletionLeavesAReadableDatabase) {
  struct Case {
    const char* name;
    qvp::FaultPoint point;
    const char* pathPart;
    int failOn;  // the n-th such operation fails
    bool said;
  };
  const Case cases[] = {
      {"day list not replaced", qvp::FaultPoint::Rename, "master.dat", 2, true},
      {"day list not synced", qvp::FaultPoint::Fsync, "master.dat", 2, true},
      {"period file not removed", qvp::FaultPoint::Remove, ".dat", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int seen = 0;
    env_.SetFaultHook([&](qvp::FaultPoint point, std::string_view path) {
      if (point != c.point || path.find(c.pathPart) == std::string_view::npos) return 0;
      return ++seen == c.failOn ? EIO : 0;
    });
    std::vector<std::pair<std::string, std::string>> boxes;
    qvp::MessageBoxHook previous =
        qvp::SetMessageBoxHook([&](HWND, std::string_view text, std::string_view caption, UINT) {
          boxes.emplace_back(caption, text);
          return IDOK;
        });
    auto [before, after] = Run([&](HWND dialog) {
      qvtest::SetText(dialog, DbMaintId::kAfterDate, DateText(kMar1).c_str());
      qvtest::Click(dialog, DbMaintId::kDeleteAfter);
    });
    qvp::SetMessageBoxHook(previous);
    env_.SetFaultHook({});
    if (c.said) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].first, "Database Maintenance");
      const std::string lead = "The days could not be deleted from the trend database of 'Trend Site': ";
      EXPECT_EQ(boxes[0].second.rfind(lead, 0), 0u) << boxes[0].second;
      // The engine's reason: the database and the disk's answer.
      EXPECT_NE(boxes[0].second.find("qvm_site/datfiles/"), std::string::npos) << boxes[0].second;
      EXPECT_NE(boxes[0].second.find("The system cannot write to the specified device."), std::string::npos)
          << boxes[0].second;
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes[0].second;
    }
    ASSERT_LT(after.size(), before.size() + 1);
    int total = 0;
    for (int k = 0; k < kDays; ++k)
      if (std::find(after.begin(), after.end(), DateText(kMar1 + k * kDay)) != after.end()) total += HitsOfDay(k);
    EXPECT_EQ(ReportedHits(), Hits(total));
  }
}

}  // namespace
}  // namespace db_maintenance_test
