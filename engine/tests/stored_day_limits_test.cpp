// A stored day keeps its visitors and client hosts within the table limit however many there
// are, with the totals whole, and a day below the limit is stored exactly as it always was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "hitcore/analysis.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/realtime.h"
#include "hitcore/report_analysis.h"
#include "hitcore/session.h"
#include "hitcore/trenddb.h"
#include "logset_test_support.h"
#include "period_file_format.h"
#include "realtime_steps.h"
#include "report_session.h"
#include "report_writer.h"
#include "table_support.h"

namespace stored_day_limits_test {
namespace {

using logtest::At;

constexpr DWORD kCachedTime = 1800;
constexpr int kHosts = 30;
const DWORD kMar4 = At(2024, 3, 4);
const DWORD kLast = kMar4 + 23 * 3600;  // the log's final second, held back by the update

struct Hit {
  DWORD time;
  std::string host;
  std::string url;
};

std::string LineOf(const Hit& h) {
  const time_t when = h.time;
  struct tm f {};
  gmtime_r(&when, &f);
  char text[320];
  std::snprintf(text, sizeof text, "%s - - [%02d/%s/%04d:%02d:%02d:%02d +0000] \"GET %s HTTP/1.0\" 200 100 \"-\" \"-\"\n",
                h.host.c_str(), f.tm_mday, logtest::kMonths[f.tm_mon], f.tm_year + 1900, f.tm_hour, f.tm_min, f.tm_sec,
                h.url.c_str());
  return text;
}

// `hosts` hosts on one day, each visiting twice, the visits 10 hours apart and interleaved, a
// host's pages a minute apart. Host 0 reads far more than anyone else on its first visit.
std::vector<Hit> Fixture(DWORD day = kMar4, int hosts = kHosts) {
  std::vector<Hit> hits;
  for (int k = 0; k < hosts; ++k) {
    const std::string host = "10.2.0." + std::to_string(k + 1);
    for (int v = 0; v < 2; ++v) {
      const DWORD start = day + 3600 + 600u * k + v * 10 * 3600;
      const int pages = k == 0 && v == 0 ? 60 : 1 + (k * 7 + v) % 5;
      for (int p = 0; p < pages; ++p) hits.push_back({start + 60u * p, host, "/p" + std::to_string(p % 4) + ".html"});
    }
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.time < b.time; });
  return hits;
}

std::string LogOf(const std::vector<Hit>& hits, DWORD last = kLast) {
  std::string log;
  for (const Hit& h : hits) log += LineOf(h);
  return log + LineOf({last, "10.9.9.9", "/late.html"});
}

// What the test counts of a table: live rows by kind, and hits and users over all of them.
struct Rows {
  DWORD top = 0, cached = 0, plain = 0;
  DWORD hits = 0, users = 0;
  bool others = false;
  std::map<std::string, DWORD> hitsByName;
};
Rows RowsOf(const SummaryTable* table) {
  Rows r;
  for (DWORD slot = 0; table && table->items && slot < table->qvCount + table->DeleteCount; ++slot) {
    const NameTableItem* item = table->items[slot];
    if (!item || item->qvDeleted) continue;
    r.hits += item->qvTotalByHits;
    r.users += item->qvTotalByUsers;
    if (item->qvOverflow) {
      r.others = true;
      continue;
    }
    r.hitsByName[item->qvString] += item->qvTotalByHits;
    if (item->qvTopFlag) {
      ++r.top;
    } else if (item->qvLastDateTime != 0 || table->DateListHead != kNoSlot) {
      ++r.cached;
    } else {
      ++r.plain;
    }
  }
  return r;
}

class StoredDayLimitsTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Register(Language()), 0);
    InstallReportAnalysis();
    ResetRealtimeRuntime();
    dir_.Write("qvm_site/Template/ENGLISH.RPL", "<Site>\r\n{Site}\r\n");
    dir_.Write("access.log", LogOf(Fixture()));
  }
  void TearDown() override {
    CloseRealtimeDatabase(OpenedRealtimeDatabase());
    hitcore::ResetWriterState();
    for (CorvexEntry* p : profiles_) {
      FreeFiltersForProfile(p);
      std::free(p);
    }
    EngineTest::TearDown();
  }

  // A profile whose trend database is brought up to date with the log; its stored day's bytes.
  std::string StoreDay() {
    auto* p = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    profiles_.push_back(p);
    std::strcpy(p->Description, "Site");
    std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "%s", (dir_ / "access.log").c_str());
    p->Filters = CreateNewIncludeFilter();
    std::strcpy(p->Filters->Name, "Everything");
    p->SpindrelFlag = SpindrelFiles;
    p->RealtimeAnalysis = 1;
    EXPECT_EQ(CVX_CreateCorvexEntry(p), 0);
    for (int calls = 0; calls < 10; ++calls) {
      if (CVX_UpdateRealtime(nullptr, p, [](void*, LPCSTR, LONG, int, LONG) { return 1; }) != REALTIME_UPDATE_MORE) break;
    }
    char name[20];
    std::snprintf(name, sizeof name, "%08x.dat", static_cast<unsigned>(kMar4));
    return qvtest::ReadAll(dir_ / ("qvm_site/datfiles/" + std::string(p->Name) + ".dat/daily/" + name));
  }

  // The merged report of [kMar4, last day's end] of the first profile.
  ReportSession* Merge(DWORD days) {
    auto* rs = static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession)));
    rs->ModeFlag = 1;
    char profilePath[MAX_PATH];
    GenerateCorvexFilePath(profilePath, profiles_[0]);
    EXPECT_EQ(PrepareRealtimeReport({profiles_[0], profilePath, kMar4, kMar4 + days * 86400 - 1,
                                    (dir_ / "out.htm").c_str(), "", rs, profiles_[0]->LogFilePath, nullptr, false}),
              kPrepareReady);
    return rs;
  }

  std::vector<CorvexEntry*> profiles_;
};

TEST_F(StoredDayLimitsTest, ADayFarAboveTheLimitKeepsItsTablesWithinIt) {
  constexpr DWORD kLimit = 5;
  dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nMaxCachedCount=5\r\n");
  const std::string bytes = StoreDay();
  ASSERT_FALSE(bytes.empty());
  TemplateTable day{};
  ASSERT_TRUE(DecodePeriodFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &day));

  // The test's own count: hits and visits, the heaviest host, and the hosts whose visit was
  // still open at the day's last analysed record.
  const std::vector<Hit> hits = Fixture();
  std::map<std::string, DWORD> hostHits, lastSeen;
  DWORD visits = 0;
  for (const Hit& h : hits) {
    if (!lastSeen.count(h.host) || h.time - lastSeen[h.host] > kCachedTime) ++visits;
    lastSeen[h.host] = h.time;
    ++hostHits[h.host];
  }
  const DWORD end = hits.back().time;
  const auto open = static_cast<DWORD>(std::count_if(lastSeen.begin(), lastSeen.end(), [&](const auto& seen) {
    return seen.second + kCachedTime >= end;
  }));
  ASSERT_LT(open + kLimit, static_cast<DWORD>(kHosts)) << "the fixture must pass the limit";

  for (const SummaryTable* table : {day.TopUsersPtr, &day.TopTablesPtr[TableClientHosts]}) {
    SCOPED_TRACE(table == day.TopUsersPtr ? "visitors" : "client hosts");
    Rows r = RowsOf(table);
    EXPECT_LE(r.top, kLimit - 1);
    EXPECT_EQ(r.plain, 0u);
    EXPECT_LE(r.cached, open);
    EXPECT_TRUE(r.others);
    EXPECT_EQ(r.hits, static_cast<DWORD>(hits.size()));
    EXPECT_EQ(r.users, visits);
    EXPECT_EQ(r.hitsByName["10.2.0.1"], hostHits["10.2.0.1"]) << "the heaviest host keeps its row";
  }
  FreeSessionNameTables(&day);

  // The merged report of the day: the same totals, "Others" as the first row, not as a name.
  ReportSession* rs = Merge(1);
  ASSERT_NE(rs->Analysis, nullptr);
  for (const SummaryTable* table : {rs->Analysis->templateTable.TopUsersPtr,
                                    ContextTable(rs->Analysis, TableClientHosts)}) {
    Rows r = RowsOf(table);
    EXPECT_TRUE(HasOthersItem(table));
    EXPECT_EQ(r.hitsByName.count("Others"), 0u);
    EXPECT_EQ(r.hits, static_cast<DWORD>(hits.size()));
    EXPECT_EQ(r.users, visits);
  }
  FreeSessionAnalysis(rs);
  std::free(rs);
}

// A day whose hosts fill the limit exactly is stored byte for byte as with the default limit.
TEST_F(StoredDayLimitsTest, ADayWithinTheLimitIsStoredAsWithoutIt) {
  const std::string unbounded = StoreDay();
  dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nMaxCachedCount=" + std::to_string(kHosts + 1) + "\r\n");
  const std::string atLimit = StoreDay();
  ASSERT_FALSE(unbounded.empty());
  EXPECT_TRUE(unbounded == atLimit);
}

// A day within the limit, then one past it: the merged client hosts and visitors take the
// second day's "Others" as their first row, never as a client named "Others".
TEST_F(StoredDayLimitsTest, ALaterDayPastTheLimitGivesTheMergedTablesTheirOthersRow) {
  dir_.Write("qvm_site/qvm_site.ini", "[Defaults]\r\nMaxCachedCount=5\r\n");
  std::vector<Hit> hits = Fixture(kMar4, 3);
  for (const Hit& h : Fixture(kMar4 + 86400, kHosts)) hits.push_back(h);
  dir_.Write("access.log", LogOf(hits, kLast + 86400));
  ASSERT_FALSE(StoreDay().empty());
  ReportSession* rs = Merge(2);
  ASSERT_NE(rs->Analysis, nullptr);
  for (const SummaryTable* table : {rs->Analysis->templateTable.TopUsersPtr,
                                    ContextTable(rs->Analysis, TableClientHosts)}) {
    Rows r = RowsOf(table);
    EXPECT_TRUE(HasOthersItem(table));
    EXPECT_EQ(r.hitsByName.count("Others"), 0u);
    EXPECT_EQ(r.hits, static_cast<DWORD>(hits.size()));
  }
  FreeSessionAnalysis(rs);
  std::free(rs);
}

}  // namespace
}  // namespace stored_day_limits_test
