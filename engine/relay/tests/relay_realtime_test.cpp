// The proxy trend database's update: days stored from a growing proxy log in real-time steps,
// each record counted once however the log grows, a full disk leaving the database as it was,
// the database deleted, and the steps on a profile without real-time analysis.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hitcore/realtime.h"
#include "hitcore/report.h"
#include "hitcore/trenddb.h"
#include "proxy_filters.h"
#include "proxy_session_support.h"
#include "relay_analysis.h"
#include "relay_realtime.h"
#include "relay_trend.h"
#include "relay_session.h"
#include "relay_update.h"
#include "trend_files.h"

namespace relay_realtime_test {
namespace {

using namespace relaytest;

namespace fs = std::filesystem;

int KeepGoing(void*, LPCSTR, LONG, int, LONG) { return 0; }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProxyRealtimeTest : public ProxySessionFixture {
 protected:
  void SetUp() override {
    ProxySessionFixture::SetUp();
    logPath_ = dir_ / "proxy.log";
  }
  void TearDown() override {
    relay::FreeFiltersForProfile(&profile_);
    ProxySessionFixture::TearDown();
  }

  // The profile of the log with real-time analysis and a trend database; its times as the last
  // refresh recorded them.
  void MakeRealtimeProfile(DWORD first, DWORD last) {
    MakeProfile(logPath_);
    relay::FreeFiltersForProfile(&profile_);
    ASSERT_EQ(relay::ReadProxyProfile((datfiles_ + "00000001.prx").c_str(), &profile_), 1);
    // As the module's profile list names it.
    std::strcpy(profile_.Name, "00000001");
    std::strcpy(profile_.Extension, "prx");
    profile_.Spindrel = 1;
    profile_.RealtimeAnalysis = 1;
    profile_.FirstRecordTime = first;
    profile_.LastRecordTime = last;
  }

  // Real-time steps until the database is up to date (each stores at most one day).
  int UpdateUntilDone() {
    int result = REALTIME_UPDATE_MORE;
    for (int step = 0; step < 40 && result == REALTIME_UPDATE_MORE; ++step)
      result = relay::UpdateRealtime(nullptr, &profile_, KeepGoing);
    return result;
  }

  std::string DayFolder() const { return datfiles_ + "00000001.dat/daily"; }

  // Requests stored per day: the hits of every client-address row of each stored day that
  // holds any.
  std::map<DWORD, DWORD> StoredHits() {
    std::map<DWORD, DWORD> hits;
    if (!fs::exists(DayFolder() + "/master.dat")) return hits;
    TrendProfile trend;
    trend.storage = SpindrelFiles;
    trend.folder = datfiles_ + "00000001.dat";
    RealtimeDatabase* db = OpenTrendDatabase(trend, 0, 0, FALSE);
    EXPECT_NE(db, nullptr);
    if (!db) return hits;
    MasterTableEntry entry{};
    while (ReadNextMasterEntry(db, &entry)) {
      if (entry.CurrentTime == 0) continue;
      relay::AnalysisContext* day = relay::AllocAnalysisContext();
      EXPECT_EQ(relay::ReadPeriodFile(&entry, db, day), kPeriodLoaded);
      const SummaryTable* users = relay::ContextTable(day, relay::TopUsers);
      DWORD sum = 0;
      for (DWORD n = 0; users && users->items && n < users->qvCount + users->DeleteCount; ++n)
        if (users->items[n] && !users->items[n]->qvDeleted) sum += users->items[n]->qvTotalByHits;
      if (sum != 0) hits[entry.StartTime] = sum;
      relay::FreePeriodTableItems(&day->templateTable);
      relay::DestroyAnalysisContext(day, FALSE);
    }
    CloseRealtimeDatabase(db);
    return hits;
  }

  // A log of the generated requests of the week's first `days` days, and its profile.
  void LogOfFirstDays(unsigned seed, int count, DWORD days) {
    std::vector<Request> kept;
    for (const Request& r : Traffic(Form::kBracketed, seed, count))
      if (r.time < kWeekStart + days * 86400) kept.push_back(r);
    ASSERT_FALSE(kept.empty());
    dir_.Write("proxy.log", Log(Form::kBracketed, kept));
    MakeRealtimeProfile(kWeekStart, kept.back().time);
  }

  static std::map<DWORD, DWORD> CountByDay(const std::vector<Request>& requests, DWORD before) {
    std::map<DWORD, DWORD> count;
    for (const Request& r : requests)
      if (r.time < before) ++count[r.time - r.time % 86400];
    return count;
  }

  std::string logPath_;
};

// Three days, then two more appended (with a line of day 4 standing among those of day 5): the
// second run stores only what is new, and every day holds exactly its own requests.
TEST_F(ProxyRealtimeTest, TwoRunsStoreEachRecordOnce) {
  std::vector<Request> requests = Traffic(Form::kBracketed, 7, 600);
  std::vector<Request> first, second;
  for (const Request& r : requests) (r.time < kWeekStart + 3 * 86400 ? first : second).push_back(r);
  std::vector<Request> later;
  for (const Request& r : second)
    if (r.time < kWeekStart + 5 * 86400) later.push_back(r);
  ASSERT_GT(first.size(), 100u);
  // A late line of day 4 written among day 5's, a minute after its own time.
  Request late = later.front();
  late.time = kWeekStart + 4 * 86400 - 60;
  std::string log = Log(Form::kBracketed, first);
  dir_.Write("proxy.log", log);
  MakeRealtimeProfile(kWeekStart, first.back().time);

  EXPECT_EQ(UpdateUntilDone(), REALTIME_UPDATE_DONE);
  // The log's final second waits in the log for the rest of it.
  std::map<DWORD, DWORD> expected = CountByDay(first, first.back().time);
  EXPECT_EQ(StoredHits(), expected);
  EXPECT_EQ(profile_.SpindrelFirstDate, kWeekStart);

  std::string appended;
  for (const Request& r : later) {
    appended += Line(Form::kBracketed, r);
    if (r.time >= kWeekStart + 4 * 86400 + 60 && !late.client.empty()) {
      appended += Line(Form::kBracketed, late);
      late.client.clear();
    }
  }
  // A line well past the end closes the fifth day.
  Request closing = later.back();
  closing.time = kWeekStart + 6 * 86400 + 43200;
  appended += Line(Form::kBracketed, closing);
  dir_.Write("proxy.log", log + appended);
  profile_.LastRecordTime = closing.time;
  EXPECT_EQ(UpdateUntilDone(), REALTIME_UPDATE_DONE);

  std::vector<Request> all = first;
  all.insert(all.end(), later.begin(), later.end());
  late.time = kWeekStart + 4 * 86400 - 60;
  all.push_back(late);
  expected = CountByDay(all, closing.time);
  EXPECT_EQ(StoredHits(), expected);

  profile_.SpindrelFirstDate = profile_.SpindrelLastDate = 0;
  relay::GetSpindrelDateRange(&profile_);
  EXPECT_EQ(profile_.SpindrelFirstDate, kWeekStart);
  EXPECT_EQ(profile_.SpindrelLastDate, kWeekStart + 7 * 86400 - 1);  // the closing line's day
}

// A day whose pending write fails (a full disk): the step fails with the database's reason, and
// master.dat and the stored days are as they were.
TEST_F(ProxyRealtimeTest, AFullDiskLeavesTheDatabaseAsItWas) {
  LogOfFirstDays(11, 300, 2);
  ASSERT_EQ(relay::UpdateRealtime(nullptr, &profile_, KeepGoing), REALTIME_UPDATE_MORE);  // day 1 stored
  const std::map<DWORD, DWORD> before = StoredHits();
  ASSERT_EQ(before.size(), 1u);
  const std::string master = ReadBytes(DayFolder() + "/master.dat");

  env_.SetFaultHook([](qvp::FaultPoint point, std::string_view path) {
    return point == qvp::FaultPoint::Write && path.ends_with(".new") ? ENOSPC : 0;
  });
  EXPECT_EQ(relay::UpdateRealtime(nullptr, &profile_, KeepGoing), REALTIME_UPDATE_FAILED);
  env_.SetFaultHook({});
  EXPECT_EQ(LastTrendRefusal(), TrendRefusal::NotStored);
  EXPECT_EQ(ReadBytes(DayFolder() + "/master.dat"), master);
  EXPECT_EQ(StoredHits(), before);
  for (const auto& file : fs::directory_iterator(DayFolder()))
    EXPECT_NE(file.path().extension(), ".new") << file.path();

  // With room again the day is stored.
  EXPECT_EQ(UpdateUntilDone(), REALTIME_UPDATE_DONE);
  EXPECT_EQ(StoredHits().size(), 2u);
}

TEST_F(ProxyRealtimeTest, DeletingRemovesTheDatabase) {
  std::vector<Request> requests = Traffic(Form::kBracketed, 3, 100);
  dir_.Write("proxy.log", Log(Form::kBracketed, requests));
  MakeRealtimeProfile(kWeekStart, requests.back().time);
  EXPECT_EQ(UpdateUntilDone(), REALTIME_UPDATE_DONE);
  ASSERT_TRUE(fs::exists(DayFolder() + "/master.dat"));
  relay::DestroyRealtimeDatabase(profile_);
  EXPECT_FALSE(fs::exists(datfiles_ + "00000001.dat"));
}

// The steps on profiles that keep no database, or whose log times were never recorded: nothing
// is made, and the real-time loop is told there is nothing to do.
TEST_F(ProxyRealtimeTest, ProfilesWithoutADatabaseToUpdate) {
  std::vector<Request> requests = Traffic(Form::kBracketed, 5, 50);
  dir_.Write("proxy.log", Log(Form::kBracketed, requests));
  struct Case {
    const char* what;
    uint16_t spindrel;
    int32_t realtime;
    DWORD first;
  } cases[] = {
      {"no real-time analysis", 1, 0, kWeekStart},
      {"no trend database", 0, 1, kWeekStart},
      {"log times never recorded", 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRealtimeProfile(c.first, c.first ? requests.back().time : 0);
    profile_.Spindrel = c.spindrel;
    profile_.RealtimeAnalysis = c.realtime;
    EXPECT_EQ(relay::UpdateRealtime(nullptr, &profile_, KeepGoing), REALTIME_UPDATE_DONE);
    relay::ProxyProfile* list[] = {&profile_};
    EXPECT_EQ(relay::OldUpdateRealtime(1, list, KeepGoing), 0);
    EXPECT_FALSE(fs::exists(datfiles_ + "00000001.dat/daily/master.dat"));
  }
}

// A stop asked by the progress callback ends the step as stopped, and a stop asked outside
// it is answered with the number of updates running.
TEST_F(ProxyRealtimeTest, AStopEndsTheStep) {
  std::vector<Request> requests = Traffic(Form::kBracketed, 9, 200);
  dir_.Write("proxy.log", Log(Form::kBracketed, requests));
  MakeRealtimeProfile(kWeekStart, requests.back().time);
  EXPECT_EQ(relay::UpdateRealtime(nullptr, &profile_, [](void*, LPCSTR, LONG, int, LONG) { return 7; }),
            REALTIME_UPDATE_STOPPED);
  EXPECT_EQ(CVX_AbortRealtimeAnalysis(nullptr), 0);
  EXPECT_TRUE(StoredHits().empty());
}

// A stored day whose file is damaged, or is a web-log engine's day, is refused naming the file
// and the day (and the engine that wrote it); the update of that day then stores nothing.
TEST_F(ProxyRealtimeTest, DamagedAndForeignDaysAreRefused) {
  std::ifstream in(QV_RELAY_FIXTURES "/../../../tests/fixtures/trenddb/day.dat", std::ios::binary);
  const std::string webDay((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(webDay.size(), 512u);
  LogOfFirstDays(13, 60, 2);
  ASSERT_EQ(UpdateUntilDone(), REALTIME_UPDATE_DONE);
  const std::string dayFile = DayFolder() + "/" + "386e9500.dat";  // 2 January 2000
  ASSERT_TRUE(fs::exists(dayFile));
  const std::string own = ReadBytes(dayFile);
  struct Case {
    const char* what;
    std::string bytes;
    const char* named;
  } cases[] = {
      {"cut short", own.substr(0, own.size() - 100), "386e9500.dat"},
      {"a web-log day", webDay, "web-log engine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(dayFile, std::ios::binary | std::ios::trunc) << c.bytes; }
    TrendProfile trend;
    trend.storage = SpindrelFiles;
    trend.folder = datfiles_ + "00000001.dat";
    RealtimeDatabase* db = OpenTrendDatabase(trend, 0, 0, FALSE);
    ASSERT_NE(db, nullptr);
    MasterTableEntry entry{};
    ASSERT_TRUE(ReadNextMasterEntry(db, &entry));
    relay::AnalysisContext* day = relay::AllocAnalysisContext();
    EXPECT_EQ(relay::ReadPeriodFile(&entry, db, day), kPeriodDamaged);
    EXPECT_EQ(LastTrendRefusal(), TrendRefusal::Damaged);
    EXPECT_NE(std::string(LastTrendRefusalText()).find(c.named), std::string::npos) << LastTrendRefusalText();
    relay::DestroyAnalysisContext(day, FALSE);
    CloseRealtimeDatabase(db);
  }
}

// ---- Reports of stored days ----

void NoStatus(int, LPSTR, int) {}

std::string ErrorText() {
  char text[SUMMARY_ERROR_SIZE];
  return CVX_GetSummaryErrMsg(text);
}

class ProxyRealtimeReportTest : public ProxyRealtimeTest {
 protected:
  void SetUp() override {
    ProxyRealtimeTest::SetUp();
    ASSERT_TRUE(figures_.Use(dir_));
    fs::create_directories(dir_ / "out");
  }

  // The report of the range written from the trend database; `peek` asked meanwhile.
  WORD DatabaseReport(DWORD start, DWORD end, const std::string& path, SummaryPeekMessageProc peek = nullptr) {
    std::string text = path;
    return relay::DoRealtime(&profile_, text.data(), "", peek, NoStatus, 3, start, end, nullptr, nullptr,
                             figures_.handle, figures_.count, 0);
  }

  // The report of the range written by one session reading the whole log.
  std::string OnePassReport(DWORD start, DWORD end) {
    reportPath_ = dir_ / "out/onepass.htm";
    return SessionReport(start, end, figures_.handle, figures_.count);
  }

  // The figure lines of a report (those of the template's kinds), kind by kind as sets: rows
  // of equal counts, and a user's sites, may stand in either order. A user's name stands on the
  // first of its site rows only: each row gets it here.
  static std::map<char, std::set<std::string>> Figures(const std::string& report) {
    std::map<char, std::set<std::string>> figures;
    std::istringstream in(report);
    std::string user;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() < 2 || line[1] != '|' || std::string("HYUDSW").find(line[0]) == std::string::npos) continue;
      std::string figure = line.substr(2);
      if (line[0] == 'D') {
        if (figure[0] != '|') user = figure.substr(0, figure.find('|'));
        else figure = user + figure;
      }
      figures[line[0]].insert(figure);
    }
    return figures;
  }

  // Files the report's working template left in the module's template folder.
  size_t WorkingTemplates() const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "qvm_relay/Template"))
      count += entry.path().filename().string().rfind("TEMP", 0) == 0;
    return count;
  }

  FiguresSections figures_;
};

// Five days stored by the real-time steps (a later line on day 6 holds back the log's final
// second), then reports of whole days within them and reaching before the log: every figure
// equals that of a one-pass report of the same range. (Days are stored whole: the tables of a
// range that cuts a day count the whole day.)
TEST_F(ProxyRealtimeReportTest, DatabaseReportEqualsAOnePassReport) {
  std::vector<Request> requests;
  for (const Request& r : Traffic(Form::kBracketed, 21, 900))
    if (r.time < kWeekStart + 5 * 86400) requests.push_back(r);
  Request last = requests.back();
  last.time = kWeekStart + 5 * 86400 + 43200;
  requests.push_back(last);
  dir_.Write("proxy.log", Log(Form::kBracketed, requests));
  MakeRealtimeProfile(kWeekStart, last.time);
  ASSERT_EQ(UpdateUntilDone(), REALTIME_UPDATE_DONE);

  struct Range {
    const char* what;
    DWORD start, end;
  } ranges[] = {
      {"three whole days", kWeekStart + 86400, kWeekStart + 4 * 86400 - 1},
      {"two days before the log through its first", kWeekStart - 2 * 86400, kWeekStart + 86400 - 1},
      {"a day before the log through its five days", kWeekStart - 86400, kWeekStart + 5 * 86400 - 1},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.what);
    const std::string path = dir_ / "out/database.htm";
    ASSERT_EQ(DatabaseReport(r.start, r.end, path), REALTIME_REPORT_DONE) << ErrorText();
    const auto fromDatabase = Figures(qvtest::ReadAll(path));
    const auto onePass = Figures(OnePassReport(r.start, r.end));
    ASSERT_EQ(fromDatabase.count('H'), 1u);
    EXPECT_FALSE(fromDatabase.at('D').empty());
    EXPECT_EQ(fromDatabase, onePass);
    EXPECT_EQ(WorkingTemplates(), 0u);
  }
}

// A stop during the merge ends the report as stopped, writes nothing and leaves nothing behind;
// the database reports afterwards. A profile without a trend database gets 0 and no report.
TEST_F(ProxyRealtimeReportTest, AStopDuringTheMergeWritesNothing) {
  LogOfFirstDays(23, 400, 4);
  ASSERT_EQ(UpdateUntilDone(), REALTIME_UPDATE_DONE);
  const std::string path = dir_ / "out/database.htm";
  static int calls;
  calls = 0;
  // Asked before the merge, then before each day: the third call falls in the merge.
  const SummaryPeekMessageProc stopThird = [](WORD) { return ++calls < 3 ? 1 : 0; };
  EXPECT_EQ(DatabaseReport(kWeekStart, kWeekStart + 3 * 86400 - 1, path, stopThird), REALTIME_REPORT_CANCELLED);
  EXPECT_GE(calls, 3);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(WorkingTemplates(), 0u);
  EXPECT_EQ(DatabaseReport(kWeekStart, kWeekStart + 3 * 86400 - 1, path), REALTIME_REPORT_DONE);
  EXPECT_TRUE(fs::exists(path));

  fs::remove(path);
  profile_.Spindrel = 0;
  EXPECT_EQ(DatabaseReport(kWeekStart, kWeekStart + 3 * 86400 - 1, path), REALTIME_REPORT_DONE);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace relay_realtime_test
