#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qvwin/env.h"
#include "engine_test_support.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/filter.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/profile.h"
#include "hitcore/realtime.h"
#include "hitcore/report.h"
#include "hitcore/report_analysis.h"
#include "hitcore/session.h"
#include "hitcore/trenddb.h"
#include "log_settings.h"
#include "logset_test_support.h"
#include "progress_plumbing.h"
#include "realtime_steps.h"
#include "report_session.h"
#include "report_writer.h"
#include "shuffled_log_support.h"
#include "small_disk_support.h"
#include "writer_test_support.h"

namespace realtime_test {
namespace {

namespace fs = std::filesystem;
using logtest::At;

constexpr DWORD kDay = 86400;
const DWORD kMar4 = At(2024, 3, 4);  // a Monday

const char* const kAgents[] = {"Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)", "Mozilla/4.7 [en] (X11; I; Linux)"};

// One combined-log line.
std::string Line(DWORD t, const std::string& host, const std::string& url, int status, int bytes,
                 const std::string& referrer, const char* agent) {
  const time_t when = t;
  struct tm f {};
  gmtime_r(&when, &f);
  char text[512];
  std::snprintf(text, sizeof text, "%s - - [%02d/%s/%04d:%02d:%02d:%02d +0000] \"GET %s HTTP/1.0\" %d %d \"%s\" \"%s\"\n",
                host.c_str(), f.tm_mday, logtest::kMonths[f.tm_mon], f.tm_year + 1900, f.tm_hour, f.tm_min, f.tm_sec,
                url.c_str(), status, bytes, referrer.c_str(), agent);
  return text;
}

// One day of visits: every host visits once, at its own hour, within that hour; `salt` varies the
// pages from day to day.
std::string DayOfVisits(DWORD dayStart, int salt) {
  static const char* const kHosts[] = {"10.0.0.1", "www.acme.de", "10.0.0.3", "gw.example.com", "10.0.0.5"};
  std::string text;
  for (int k = 0; k < 5; ++k) {
    const DWORD t = dayStart + (2 + 4 * k) * 3600 + 60 * salt;
    const std::string referrer = k % 2 == 0 ? "http://www.google.com/search?q=blue+widgets" : "-";
    const char* agent = kAgents[(k + salt) % 2];
    text += Line(t, kHosts[k], "/index.html", 200, 1000 + k, referrer, agent);
    text += Line(t + 20, kHosts[k], "/products/p" + std::to_string((k + salt) % 3) + ".html", 200, 2000, "-", agent);
    text += Line(t + 21, kHosts[k], "/img/logo.gif", k == 1 ? 304 : 200, 300, "-", agent);
    if (k == 3) text += Line(t + 40, kHosts[k], "/missing.html", 404, 0, "-", agent);
    text += Line(t + 90 + k, kHosts[k], "/order.html", 200, 500, "-", agent);
  }
  return text;
}

// The last second of the log: two records that the update holds back.
std::string FinalSecond(DWORD t) {
  return Line(t, "10.9.9.9", "/late.html", 200, 10, "-", kAgents[0]) +
         Line(t, "10.9.9.9", "/late.html", 200, 10, "-", kAgents[0]);
}

void Append(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// What the progress callback heard, and what it answers.
struct Progress {
  static inline int calls = 0;
  static inline int stopAfter = -1;  // answers 7 on this call
  static inline RealtimeAbortDoneProc abortWith = nullptr;  // asked for on call 4
  static inline int doneCalls = 0;
  static int Callback(void*, LPCSTR, LONG, int, LONG) {
    ++calls;
    if (abortWith && calls == 4) CVX_AbortRealtimeAnalysis(abortWith);
    return calls == stopAfter ? REALTIME_PROGRESS_STOP : 1;
  }
  static void Done() { ++doneCalls; }
  static void Reset() {
    calls = 0;
    stopAfter = -1;
    abortWith = nullptr;
    doneCalls = 0;
  }
};

std::vector<UINT> g_shownIds;
std::vector<std::string> g_shownTexts;
void RecordError(HWND, LPCSTR, LPCSTR message, UINT, UINT messageId, int) {
  g_shownIds.push_back(messageId);
  g_shownTexts.emplace_back(message ? message : "");
}

class RealtimeTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(Register(Language(), RecordError), 0);
    g_shownIds.clear();
    g_shownTexts.clear();
    InstallReportAnalysis();
    ResetRealtimeRuntime();
    Progress::Reset();
    log_ = dir_ / "access.log";
    dir_.Write("qvm_site/Template/ENGLISH.RPL", "<Site>\r\n{Site}\r\n");
  }
  void TearDown() override {
    CloseRealtimeDatabase(OpenedRealtimeDatabase());
    SetRealtimeMonthlyLayout(IntervalLayout::ByRange, 0);
    if (profile_) {
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    EngineTest::TearDown();
  }

  // Forgets the profile made by an earlier case of a test, with its trend database.
  void DropProfile() {
    if (!profile_) return;
    CVX_DeleteRealtimeDatabase(profile_);
    FreeFiltersForProfile(profile_);
    std::free(profile_);
    profile_ = nullptr;
  }
  void MakeProfile() {
    profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    std::strcpy(profile_->Description, "Site");
    std::snprintf(profile_->LogFilePath, sizeof profile_->LogFilePath, "%s", log_.c_str());
    profile_->Filters = CreateNewIncludeFilter();
    std::strcpy(profile_->Filters->Name, "Everything");
    profile_->SpindrelFlag = SpindrelFiles;
    profile_->RealtimeAnalysis = 1;
    ASSERT_EQ(CVX_CreateCorvexEntry(profile_), 0);
    GenerateCorvexFilePath(profilePath_, profile_);
  }

  // Updates until the database is up to date: the number of calls that stored or completed a day.
  int UpdateToEnd() {
    int more = 0;
    for (int calls = 0; calls < 50; ++calls) {
      const int r = CVX_UpdateRealtime(nullptr, profile_, Progress::Callback);
      if (r != REALTIME_UPDATE_MORE) {
        EXPECT_EQ(r, REALTIME_UPDATE_DONE);
        return more;
      }
      ++more;
    }
    ADD_FAILURE() << "the update never ends";
    return more;
  }

  std::string DayFolder() const { return setFolder_ + profile_->Name + ".dat/daily/"; }

  // Per stored day: (CurrentTime, hits of the day's counters), read through the database.
  std::vector<std::pair<DWORD, DWORD>> StoredDays() {
    std::vector<std::pair<DWORD, DWORD>> days;
    RealtimeDatabase* db = OpenRealtimeDatabase(profile_, profilePath_, 0, 0, 0);
    EXPECT_NE(db, nullptr);
    if (!db) return days;
    MasterTableEntry entry{};
    while (ReadNextMasterEntry(db, &entry)) {
      HGLOBAL handle = AllocAnalysisContext();
      auto* day = static_cast<AnalysisContext*>(GlobalLock(handle));
      DWORD hits = 0;
      const WORD read = ReadPeriodFile(&entry, db, day);
      EXPECT_TRUE(read == kPeriodLoaded || entry.CurrentTime == 0) << entry.StartTime;
      for (DWORD h : day->templateTable.hits) hits += h;
      days.emplace_back(entry.CurrentTime, hits);
      GlobalUnlock(handle);
      DestroyAnalysisContext(handle);
    }
    CloseRealtimeDatabase(db);
    return days;
  }

  std::string log_;
  CorvexEntry* profile_ = nullptr;
  char profilePath_[MAX_PATH] = {};
};

// ---- Counted totals of a finished analysis ----

using ItemTotals = std::tuple<DWORD, DWORD, double, DWORD, DWORD, DWORD, std::vector<DWORD>, std::vector<DWORD>>;

std::vector<DWORD> IntervalList(const NameTableItem* item, int intervals, DWORD (*value)(const NameTableItem*, DWORD)) {
  std::vector<DWORD> list;
  for (int k = 0; k < intervals; ++k) list.push_back(value(item, static_cast<DWORD>(k)));
  return list;
}

std::map<std::string, ItemTotals> TableTotals(AnalysisContext* context, int n, int intervals) {
  std::map<std::string, ItemTotals> rows;
  const SummaryTable* table = ContextTable(context, n);
  for (DWORD slot = 0; table && table->items && slot < table->qvCount + table->DeleteCount; ++slot) {
    const NameTableItem* item = table->items[slot];
    if (!item || item->qvDeleted || !item->qvString) continue;
    std::string name = item->qvString;
    if (n == TableSearchKeywords || n == TableSearchEngines) {
      for (DWORD k = 0; item->searchWords && k < item->qvTopNamesCount; ++k) {
        name.append("|").append(item->searchWords[k]->text).append(":").append(std::to_string(item->searchWords[k]->qvHits));
        name.append("/").append(std::to_string(item->searchWords[k]->qvSessions));
      }
    }
    rows[name] = {item->qvTotalByHits, item->qvTotalByUsers, item->qvTotalBytes, item->qvNonCachedTotalByHits,
                  item->qvTimeOnPages, item->qvTimeOnPagesCount,
                  IntervalList(item, intervals, ItemIntervalHits), IntervalList(item, intervals, ItemIntervalUsers)};
  }
  return rows;
}

void ExpectSameDays(const TemplateTable& a, const TemplateTable& b) {
  EXPECT_EQ(a.daysCounted, b.daysCounted);
  EXPECT_EQ(std::make_tuple(a.weekdayHits, a.weekdayUsers, a.weekdayDays),
            std::make_tuple(b.weekdayHits, b.weekdayUsers, b.weekdayDays));
  EXPECT_EQ(std::make_tuple(a.weekendHits, a.weekendUsers, a.weekendDays),
            std::make_tuple(b.weekendHits, b.weekendUsers, b.weekendDays));
  for (const auto day : {&TemplateTable::busiestDayByHits, &TemplateTable::quietestDayByHits,
                         &TemplateTable::busiestDayByUsers, &TemplateTable::quietestDayByUsers}) {
    EXPECT_STREQ((a.*day).label, (b.*day).label);
    EXPECT_EQ((a.*day).value, (b.*day).value) << (a.*day).label;
  }
}

void ExpectSameCounts(AnalysisContext* summary, AnalysisContext* merged) {
  ASSERT_EQ(merged->intervalCount, summary->intervalCount);
  ASSERT_EQ(merged->intervalSeconds, summary->intervalSeconds);
  const TemplateTable& a = summary->templateTable;
  const TemplateTable& b = merged->templateTable;
  EXPECT_EQ(std::vector<DWORD>(a.hits, a.hits + 32), std::vector<DWORD>(b.hits, b.hits + 32));
  EXPECT_EQ(std::vector<DWORD>(a.visits, a.visits + 32), std::vector<DWORD>(b.visits, b.visits + 32));
  EXPECT_EQ(std::vector<DWORD>(a.cachedHits, a.cachedHits + 32), std::vector<DWORD>(b.cachedHits, b.cachedHits + 32));
  EXPECT_EQ(std::vector<DWORD>(a.failedHits, a.failedHits + 32), std::vector<DWORD>(b.failedHits, b.failedHits + 32));
  EXPECT_EQ(std::vector<double>(a.bytes, a.bytes + 32), std::vector<double>(b.bytes, b.bytes + 32));
  EXPECT_EQ(std::vector<DWORD>(a.domesticVisits, a.domesticVisits + 32),
            std::vector<DWORD>(b.domesticVisits, b.domesticVisits + 32));
  EXPECT_EQ(a.DocumentHits, b.DocumentHits);
  EXPECT_EQ(a.Failed404, b.Failed404);
  EXPECT_EQ(a.UserSessionsTime, b.UserSessionsTime);
  EXPECT_EQ(a.UserSessionsTimeCount, b.UserSessionsTimeCount);
  ExpectSameDays(a, b);
  for (int n = 0; n < ReportTableCount; ++n) {
    if (n == TableGeneralStats || n == TableTechnicalStats || n == TableActivityStats) continue;
    // A path is counted in the first interval of the analysis that closes its visit: the range's
    // first for a summary report, the visit's day for a stored day.
    const int intervals = n == TablePaths ? 0 : summary->intervalCount;
    EXPECT_EQ(TableTotals(summary, n, intervals), TableTotals(merged, n, intervals)) << ReportTableName(n);
  }
}

// A summary report of [from, to] of the profile's log, every table counted, and the real-time
// report of the whole days from `from` on (the update pass first), their analyses handed to
// `check`. The log set keeps records up to one second after the summary's end, so `to` is two
// seconds before a held-back final second.
void CompareWithSummary(CorvexEntry* profile, const char* profilePath, const std::string& folder,
                        DWORD from, DWORD to, DWORD days, const std::function<void(AnalysisContext*, AnalysisContext*)>& check) {
  HGLOBAL session = nullptr;
  char output[MAX_PATH] = "./out";
  WORD error = 0;
  const std::string fileName = std::string(profile->Name) + ".wlp";
  ASSERT_EQ(CVX_Cre8Report(nullptr, 0, profile, fileName.c_str(), "Site", output, sizeof output, &session, 76, 0,
                           from, static_cast<LONG>(to), kReportSummary, 0, nullptr, nullptr, "T", nullptr, 0, &error),
            0);
  {
    auto* opened = static_cast<ReportSession*>(GlobalLock(session));
    ASSERT_NE(opened->Analysis, nullptr);
    for (int n = 0; n < ReportTableCount; ++n) ReportTableAt(opened->Analysis, n).needed = 1;  // every table counted
    GlobalUnlock(session);
  }
  for (int steps = 0; steps < 1000 && CVX_PeekReport(0, session, nullptr, &error) == 0; ++steps) {
  }
  ASSERT_EQ(error, 0);
  auto* s = static_cast<ReportSession*>(GlobalLock(session));
  HGLOBAL summaryHandle = FinishSessionAnalysis(s);
  ASSERT_NE(summaryHandle, nullptr);
  auto* summary = static_cast<AnalysisContext*>(GlobalLock(summaryHandle));

  profile->SpindrelFlag = SpindrelFiles;  // re-read by the session
  profile->RealtimeAnalysis = 1;
  auto* rs = static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession)));
  rs->ModeFlag = 1;
  EXPECT_EQ(PrepareRealtimeReport({profile, profilePath, from, from + days * kDay - 1, (folder + "/out.htm").c_str(), "",
                                  rs, profile->LogFilePath, nullptr, false}),
            kPrepareReady);
  EXPECT_EQ(OpenedRealtimeDatabase(), nullptr);
  if (rs->Analysis) {
    FinishReportTables(rs->Analysis, 1);
    EXPECT_EQ(rs->Analysis->reportStart, from);
    check(summary, rs->Analysis);
  } else {
    ADD_FAILURE() << "no real-time report";
  }
  FreeSessionAnalysis(rs);
  std::free(rs);
  GlobalUnlock(summaryHandle);
  GlobalUnlock(session);
  CVX_CloseReport(0, session, &error);
}

// A real-time report of the whole range counts what a summary report of the same log counts, but
// the records of the log's last second, which the update holds back. (Visits are closed day by
// day, so the fixture's visits stay within their days.)
TEST_F(RealtimeTest, WholeRangeMatchesSummaryReport) {
  const DWORD last = kMar4 + 2 * kDay + 23 * 3600;
  dir_.Write("access.log", DayOfVisits(kMar4, 0) + DayOfVisits(kMar4 + kDay, 1) + DayOfVisits(kMar4 + 2 * kDay, 2) +
                               FinalSecond(last));
  dir_.Write("keywords.ini", "[SearchEngines]\r\nEngine1=Google\r\n[Google]\r\nID1=google.\r\nKeywordIndicator1=?q=\r\n");
  MakeProfile();
  CompareWithSummary(profile_, profilePath_, dir_.path(), kMar4, last - 2, 3,
                     [](AnalysisContext* summary, AnalysisContext* trend) { ExpectSameCounts(summary, trend); });
  // The last day is stored up to its last record before the held-back second.
  const auto days = StoredDays();
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].first, kMar4 + kDay);  // complete
  EXPECT_EQ(days[2].first, kMar4 + 2 * kDay + 18 * 3600 + 2 * 60 + 94);
}

// Web servers write a line when its request ends, stamped with its start: a log whose lines stand
// out of order by up to a minute, across midnights too, is stored whole, each record in its own
// day, whether the update reads it at once or in parts appended between updates (the first part
// ending inside a shuffled minute, or just after a midnight whose day still has records to come).
TEST_F(RealtimeTest, LinesOutOfOrderAreCountedInTheirOwnDays) {
  const std::vector<shuffledlog::Line> lines = shuffledlog::Build(kMar4, 3);
  ASSERT_TRUE(shuffledlog::CrossesMidnightOutOfOrder(lines));
  const DWORD last = kMar4 + 2 * kDay + 23 * 3600;
  size_t afterMidnight = 0;  // just behind the first line of the second day
  while (lines[afterMidnight].time < kMar4 + kDay) ++afterMidnight;
  size_t noon = 0;  // inside the shuffled minute of the second day's noon
  while (lines[noon].time < kMar4 + kDay + 12 * 3600) ++noon;
  struct Case {
    const char* what;
    size_t split;      // lines of the first part (all lines: one part)
    bool loopAfter;    // the real-time loop runs after the append, else only the report's update pass
  };
  const Case cases[] = {
      {"whole log at once", lines.size(), false},
      {"split inside a shuffled minute", noon + 3, true},
      {"split just after midnight", afterMidnight + 8, false},
  };
  dir_.Write("keywords.ini", "[SearchEngines]\r\nEngine1=Google\r\n[Google]\r\nID1=google.\r\nKeywordIndicator1=?q=\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DropProfile();
    if (c.split < lines.size()) {
      dir_.Write("access.log", shuffledlog::Text(lines, 0, c.split));
      MakeProfile();
      UpdateToEnd();
      if (c.split == afterMidnight + 8) {
        // The first day waits at its end for late records; the second holds its records before
        // the first one of the part's newest second, which may have more records to come.
        const size_t newest = static_cast<size_t>(
            std::max_element(lines.begin(), lines.begin() + static_cast<long>(c.split),
                             [](const shuffledlog::Line& a, const shuffledlog::Line& b) { return a.time < b.time; }) -
            lines.begin());
        DWORD secondDay = 0;
        for (size_t n = 0; n < newest; ++n) secondDay += lines[n].time >= kMar4 + kDay ? 1 : 0;
        ASSERT_GT(secondDay, 0u);
        const auto days = StoredDays();
        ASSERT_EQ(days.size(), 2u);
        EXPECT_EQ(days[0].first, kMar4 + kDay - 1);
        EXPECT_EQ(days[1].second, secondDay);
      }
      Append(log_, shuffledlog::Text(lines, c.split, lines.size()) + FinalSecond(last));
      if (c.loopAfter) UpdateToEnd();
    } else {
      dir_.Write("access.log", shuffledlog::Text(lines, 0, lines.size()) + FinalSecond(last));
      MakeProfile();
    }
    // The summary and the stored days count each record in its own day.
    const std::vector<uint32_t> successes = shuffledlog::LinesPerDay(lines, kMar4, 3, true);
    CompareWithSummary(profile_, profilePath_, dir_.path(), kMar4, last - 2, 3,
                       [&successes](AnalysisContext* summary, AnalysisContext* trend) {
                         ExpectSameCounts(summary, trend);
                         EXPECT_EQ(trend->templateTable.busiestDayByHits.value,
                                   *std::max_element(successes.begin(), successes.end()));
                         EXPECT_EQ(trend->templateTable.quietestDayByHits.value,
                                   *std::min_element(successes.begin(), successes.end()));
                       });
    const std::vector<uint32_t> perDay = shuffledlog::LinesPerDay(lines, kMar4, 3);
    const auto days = StoredDays();
    ASSERT_EQ(days.size(), 3u);
    for (size_t d = 0; d < 3; ++d) EXPECT_EQ(days[d].second, perDay[d]) << "day " << d;
  }
}

// The summary's day figures of a shuffled log from a Friday to a Sunday: each day's own hits and
// visits, whatever the line order and however many workers count, and the trend report's.
TEST_F(RealtimeTest, SummaryDaysOfLinesOutOfOrderAreTheirOwn) {
  const DWORD friday = At(2024, 3, 1);
  const std::vector<shuffledlog::Line> lines = shuffledlog::Build(friday, 3);
  ASSERT_TRUE(shuffledlog::CrossesMidnightOutOfOrder(lines));
  const DWORD last = friday + 2 * kDay + 23 * 3600;
  dir_.Write("access.log", shuffledlog::Text(lines, 0, lines.size()) + FinalSecond(last));
  dir_.Write("keywords.ini", "[SearchEngines]\r\nEngine1=Google\r\n[Google]\r\nID1=google.\r\nKeywordIndicator1=?q=\r\n");
  const std::vector<uint32_t> hits = shuffledlog::LinesPerDay(lines, friday, 3, true);
  std::vector<uint32_t> visits(3, 0);  // every host visits once, on one day
  std::vector<std::string> seen;
  for (const shuffledlog::Line& line : lines) {
    const std::string host = line.text.substr(0, line.text.find(' '));
    if (std::find(seen.begin(), seen.end(), host) != seen.end()) continue;
    seen.push_back(host);
    ++visits[(line.time - friday) / kDay];
  }
  const char* const labels[] = {"March 01, 2024", "March 02, 2024", "March 03, 2024"};
  // The first of equal days stands.
  auto busiest = [](const std::vector<uint32_t>& v) { return std::max_element(v.begin(), v.end()) - v.begin(); };
  auto quietest = [](const std::vector<uint32_t>& v) { return std::min_element(v.begin(), v.end()) - v.begin(); };
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    hitcore::Engine().Settings.AnalysisWorkers = workers;
    DropProfile();
    MakeProfile();
    CompareWithSummary(profile_, profilePath_, dir_.path(), friday, last - 2, 3,
                       [&](AnalysisContext* summary, AnalysisContext* trend) {
                         const TemplateTable& t = summary->templateTable;
                         EXPECT_EQ(std::make_tuple(t.daysCounted, t.weekdayDays, t.weekendDays),
                                   std::make_tuple(3u, 1u, 2u));
                         EXPECT_EQ(std::make_tuple(t.weekdayHits, t.weekdayUsers), std::make_tuple(hits[0], visits[0]));
                         EXPECT_EQ(std::make_tuple(t.weekendHits, t.weekendUsers),
                                   std::make_tuple(hits[1] + hits[2], visits[1] + visits[2]));
                         EXPECT_STREQ(t.busiestDayByHits.label, labels[busiest(hits)]);
                         EXPECT_EQ(t.busiestDayByHits.value, hits[static_cast<size_t>(busiest(hits))]);
                         EXPECT_STREQ(t.quietestDayByHits.label, labels[quietest(hits)]);
                         EXPECT_EQ(t.quietestDayByHits.value, hits[static_cast<size_t>(quietest(hits))]);
                         EXPECT_STREQ(t.busiestDayByUsers.label, labels[busiest(visits)]);
                         EXPECT_EQ(t.busiestDayByUsers.value, visits[static_cast<size_t>(busiest(visits))]);
                         EXPECT_STREQ(t.quietestDayByUsers.label, labels[quietest(visits)]);
                         EXPECT_EQ(t.quietestDayByUsers.value, visits[static_cast<size_t>(quietest(visits))]);
                         ExpectSameCounts(summary, trend);
                       });
  }
}

// ---- Updating day by day ----

constexpr DWORD kDayHits = 21;  // records of DayOfVisits

// The time of a day's last record before the log's final second (host 5's last page).
DWORD LastVisitRecord(DWORD dayStart, int salt) { return dayStart + 18 * 3600 + 60 * salt + 94; }

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string PeriodName(DWORD dayStart) {
  char name[20];
  std::snprintf(name, sizeof name, "%08x.dat", static_cast<unsigned>(dayStart));
  return name;
}

// The log's stored part rewritten with the same times and lengths but other pages: an update
// that counted those records again would show the new names.
void DisguiseLog(const std::string& path) {
  std::string text = qvtest::ReadAll(path);
  for (size_t at = text.find("/index.html"); at != std::string::npos; at = text.find("/index.html", at)) text[at + 1] = 'x';
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

TEST_F(RealtimeTest, AppendedDayIsAddedAloneAndTheLastSecondWaits) {
  const DWORD day2 = kMar4 + kDay;
  const DWORD day3 = kMar4 + 2 * kDay;
  dir_.Write("access.log", DayOfVisits(kMar4, 0) + DayOfVisits(day2, 1) + FinalSecond(day2 + 23 * 3600));
  MakeProfile();
  EXPECT_EQ(UpdateToEnd(), 1);  // day 1 completed, then day 2 stored up to its last second
  using Days = std::vector<std::pair<DWORD, DWORD>>;
  EXPECT_EQ(StoredDays(), (Days{{day2, kDayHits}, {LastVisitRecord(day2, 1), kDayHits}}));
  EXPECT_EQ(profile_->RealtimeUpToDate, 1u);
  EXPECT_EQ(profile_->SpindrelFirstDate, kMar4);
  const ino_t day1File = InodeOf(DayFolder() + PeriodName(kMar4));
  ASSERT_NE(day1File, 0u);

  DisguiseLog(log_);
  Append(log_, DayOfVisits(day3, 2) + FinalSecond(day3 + 23 * 3600));
  EXPECT_EQ(UpdateToEnd(), 1);  // day 2 gets its last second and completes, then day 3
  EXPECT_EQ(StoredDays(), (Days{{day2, kDayHits}, {day3, kDayHits + 2}, {LastVisitRecord(day3, 2), kDayHits}}));
  EXPECT_EQ(InodeOf(DayFolder() + PeriodName(kMar4)), day1File);  // not written again

  // Only records after what was stored were counted: day 2 holds no disguised page.
  RealtimeDatabase* db = OpenRealtimeDatabase(profile_, profilePath_, 0, 0, 0);
  ASSERT_NE(db, nullptr);
  MasterTableEntry entry{};
  SetEntryPointer(db, 1);
  ASSERT_TRUE(ReadNextMasterEntry(db, &entry));
  writertest::TestContext day;
  ASSERT_EQ(ReadPeriodFile(&entry, db, day.get()), kPeriodLoaded);
  EXPECT_EQ(FindNameSlot(day.Table(TableDocuments), "/xndex.html"), kNoSlot);
  EXPECT_NE(FindNameSlot(day.Table(TableDocuments), "/late.html"), kNoSlot);
  CloseRealtimeDatabase(db);
}

// Makes the n-th and every later matching operation fail.
struct FaultCase {
  const char* what;
  qvp::FaultPoint point;
  std::string suffix;
  int from;  // 1 = the first matching operation
};

TEST_F(RealtimeTest, InterruptedUpdateKeepsEveryWholeDay) {
  const DWORD day2 = kMar4 + kDay;
  const DWORD day3 = kMar4 + 2 * kDay;
  const FaultCase cases[] = {
      {"disk full while the day is written", qvp::FaultPoint::Write, ".new", 1},
      {"master file not replaced", qvp::FaultPoint::Rename, "master.dat", 2},  // the first extends it
      {"stopped between commit and rename", qvp::FaultPoint::Rename, PeriodName(day2), 1},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    DropProfile();
    dir_.Write("access.log", DayOfVisits(kMar4, 0) + DayOfVisits(day2, 1) + FinalSecond(day2 + 23 * 3600));
    MakeProfile();
    UpdateToEnd();
    Append(log_, DayOfVisits(day3, 2) + FinalSecond(day3 + 23 * 3600));

    int seen = 0;
    env_.SetFaultHook([&c, &seen](qvp::FaultPoint point, std::string_view path) {
      const bool match = point == c.point && path.size() >= c.suffix.size() &&
                         path.substr(path.size() - c.suffix.size()) == c.suffix;
      return match && ++seen >= c.from ? EIO : 0;
    });
    g_shownIds.clear();
    // Works on day 2. The step's answer only says whether to call again; a failed write shows
    // its message, checked below.
    (void)CVX_UpdateRealtime(nullptr, profile_, Progress::Callback);
    env_.SetFaultHook({});
    EXPECT_GE(seen, c.from);
    if (c.from == 1 && c.point == qvp::FaultPoint::Rename) {
      EXPECT_EQ(g_shownIds, std::vector<UINT>{});  // the day is stored: its rename waits for the next open
    } else {
      EXPECT_EQ(g_shownIds, (std::vector<UINT>{kTextDatabaseWriteError, 0}));  // and the day not stored
    }

    // Readable, and every day whole: day 2 as before, or with its last second.
    const auto days = StoredDays();
    ASSERT_GE(days.size(), 2u);
    EXPECT_EQ(days[0], std::make_pair(day2, kDayHits));
    EXPECT_TRUE(days[1] == std::make_pair(LastVisitRecord(day2, 1), kDayHits) ||
                days[1] == std::make_pair(day3, kDayHits + 2));

    UpdateToEnd();
    using Days = std::vector<std::pair<DWORD, DWORD>>;
    EXPECT_EQ(StoredDays(), (Days{{day2, kDayHits}, {day3, kDayHits + 2}, {LastVisitRecord(day3, 2), kDayHits}}));
    for (const auto& file : fs::directory_iterator(DayFolder())) EXPECT_NE(file.path().extension(), ".new");
  }
}

// A log cut short or rotated while a day is read from it stores nothing of that day and says
// so, naming the log: the update pass shows it, a report run fails with it as its reason and
// writes no report. A later update reads the day whole. The change is made from the callback
// the update calls for every record it reads.
TEST_F(RealtimeTest, LogChangedWhileADayIsReadStoresNothingOfIt) {
  constexpr DWORD kDayLines = 600;
  const DWORD day2 = kMar4 + kDay;
  std::string day1;
  for (DWORD i = 0; i < kDayLines; ++i)
    day1 += Line(kMar4 + 60 * i, "10.0.0." + std::to_string(i % 50), "/p" + std::to_string(i % 9) + ".html", 200, 100,
                 "-", kAgents[i % 2]);
  const std::string original = day1 + DayOfVisits(day2, 1) + FinalSecond(day2 + 23 * 3600);
  dir_.Write("qvm_site/Template/template.var", "<P>%%TopDocumentsHits[0]%%</P>\r\n");
  fs::create_directories(dir_ / "out");
  const std::string report = dir_ / "out/site.htm";
  HGLOBAL sections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
  static std::function<void()> change;
  static int calls;
  static const auto changeOnCall50 = [] {
    if (++calls == 50 && change) change();
  };
  const DWORD reloadSize = hitcore::Engine().Settings.LogFileReloadSize;
  const struct {
    const char* what;
    std::function<void()> change;
    DWORD reloadSize;  // the log is opened again every so many bytes (0: as set)
  } cases[] = {
      {"cut short", [&] { fs::resize_file(log_, 20000); }, 0},
      {"rotated",
       [&] {
         fs::rename(log_, log_ + ".1");
         dir_.Write("access.log", DayOfVisits(day2, 1));
       },
       0},
      // Between the rotation's rename and the new log's creation, seen when the log is opened again.
      {"rotated away", [&] { fs::rename(log_, log_ + ".1"); }, 4096},
  };
  for (const auto& c : cases) {
    hitcore::Engine().Settings.LogFileReloadSize = c.reloadSize ? c.reloadSize : reloadSize;
    for (const bool reportRun : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (reportRun ? " in a report run" : " in an update pass"));
      DropProfile();
      fs::remove(log_ + ".1");
      dir_.Write("access.log", original);
      MakeProfile();
      g_shownTexts.clear();
      change = c.change;
      calls = 0;
      const std::string expected = "The log file " + log_ + " changed while it was read.";
      if (reportRun) {
        char path[MAX_PATH];
        std::snprintf(path, sizeof path, "%s", report.c_str());
        const WORD done = CVX_DoRealtime(profile_, path, "Test", [](WORD) { return (changeOnCall50(), 1); }, nullptr,
                                         3, kMar4, day2 + kDay - 1, nullptr, nullptr, sections, 1, 0);
        EXPECT_EQ(done, REALTIME_REPORT_FAILED);
        EXPECT_FALSE(fs::exists(report));
        char reason[SUMMARY_ERROR_SIZE] = "";
        CVX_GetSummaryErrMsg(reason);
        EXPECT_EQ(std::string(reason), expected);
        EXPECT_TRUE(g_shownTexts.empty()) << testing::PrintToString(g_shownTexts);
      } else {
        (void)CVX_UpdateRealtime(nullptr, profile_, [](void*, LPCSTR, LONG, int, LONG) { return (changeOnCall50(), 1); });
        ASSERT_EQ(g_shownTexts.size(), 1u) << testing::PrintToString(g_shownTexts);
        EXPECT_EQ(g_shownTexts[0], expected);
      }
      change = nullptr;
      ASSERT_GE(calls, 50);
      for (const auto& [current, hits] : StoredDays()) EXPECT_TRUE(hits == 0 || hits == kDayLines) << hits;

      fs::remove(log_ + ".1");
      dir_.Write("access.log", original);
      UpdateToEnd();
      const auto days = StoredDays();
      ASSERT_FALSE(days.empty());
      EXPECT_EQ(days.front(), std::make_pair(day2, kDayLines));
    }
  }
  hitcore::Engine().Settings.LogFileReloadSize = reloadSize;
  GlobalFree(sections);
}

TEST_F(RealtimeTest, StopsAbortsAndProfilesWithoutDatabase) {
  dir_.Write("access.log", DayOfVisits(kMar4, 0) + FinalSecond(kMar4 + 23 * 3600));
  MakeProfile();

  EXPECT_EQ(CVX_AbortRealtimeAnalysis(Progress::Done), 0);  // nothing runs: the routine is not kept
  // Calls: 1 the first poll, 2 before the walk back over the log's last second, 3 the day
  // started, 4 and on one per record.
  for (int stop : {1, 2, 3, 5}) {
    Progress::Reset();
    Progress::stopAfter = stop;
    EXPECT_EQ(CVX_UpdateRealtime(nullptr, profile_, Progress::Callback), REALTIME_UPDATE_STOPPED) << stop;
    EXPECT_EQ(Progress::calls, stop);
    if (fs::exists(DayFolder())) {
      EXPECT_EQ(StoredDays(), (std::vector<std::pair<DWORD, DWORD>>{{0, 0}})) << stop;
    }
  }
  EXPECT_EQ(Progress::doneCalls, 0);

  Progress::Reset();
  Progress::abortWith = Progress::Done;  // asked from the host's message loop, mid-update
  EXPECT_EQ(CVX_UpdateRealtime(nullptr, profile_, Progress::Callback), REALTIME_UPDATE_STOPPED);
  EXPECT_EQ(Progress::doneCalls, 1);
  EXPECT_EQ(Progress::calls, 4);  // the record being counted was the last
  EXPECT_EQ(StoredDays(), (std::vector<std::pair<DWORD, DWORD>>{{0, 0}}));  // the day's records dropped
  EXPECT_EQ(Realtime().running, 0);
  EXPECT_EQ(OpenedRealtimeDatabase(), nullptr);

  Progress::Reset();
  EXPECT_EQ(UpdateToEnd(), 0);
  EXPECT_EQ(StoredDays(), (std::vector<std::pair<DWORD, DWORD>>{{LastVisitRecord(kMar4, 0), kDayHits}}));
  EXPECT_EQ(Progress::doneCalls, 0);

  profile_->RealtimeAnalysis = 0;
  profile_->RealtimeUpToDate = 0;
  EXPECT_EQ(CVX_UpdateRealtime(nullptr, profile_, Progress::Callback), REALTIME_UPDATE_DONE);
  EXPECT_EQ(profile_->RealtimeUpToDate, 1u);
}

// A profile that forces a date order has it only while its own days are read.
TEST_F(RealtimeTest, PreparingLeavesTheForcedDateOrderAsItFoundIt) {
  dir_.Write("access.log", DayOfVisits(kMar4, 0) + FinalSecond(kMar4 + 23 * 3600));
  MakeProfile();
  profile_->LogFileFormat = 9;  // day-month-year
  struct Case {
    DWORD start;
    bool updateOnly;
    WORD code;
  };
  // The update alone, a whole report, and a range after the data (a failure).
  for (const Case& c : {Case{kMar4, true, kPrepareReady}, Case{kMar4, false, kPrepareReady},
                        Case{kMar4 + 5 * kDay, false, kPrepareNoData}}) {
    LogParserConfig().forcedFormat = 0;
    auto* rs = static_cast<ReportSession*>(std::calloc(1, sizeof(ReportSession)));
    rs->ModeFlag = 1;
    EXPECT_EQ(PrepareRealtimeReport({profile_, profilePath_, c.start, c.start + kDay - 1, (dir_ / "out.htm").c_str(),
                                     "", rs, profile_->LogFilePath, nullptr, c.updateOnly}),
              c.code)
        << c.start << c.updateOnly;
    EXPECT_EQ(LogParserConfig().forcedFormat, 0) << c.start << c.updateOnly;
    FreeSessionAnalysis(rs);
    std::free(rs);
  }
}

TEST_F(RealtimeTest, OldUpdateRunsEveryProfileToTheEnd) {
  dir_.Write("access.log", DayOfVisits(kMar4, 0) + DayOfVisits(kMar4 + kDay, 1) + FinalSecond(kMar4 + kDay + 23 * 3600));
  MakeProfile();
  CorvexEntry plain{};  // keeps no database
  CorvexEntry* profiles[] = {profile_, nullptr, &plain};
  EXPECT_EQ(OLD_UpdateRealtime(3, profiles, Progress::Callback), 0);
  EXPECT_EQ(StoredDays(), (std::vector<std::pair<DWORD, DWORD>>{{kMar4 + kDay, kDayHits},
                                                               {LastVisitRecord(kMar4 + kDay, 1), kDayHits}}));
  EXPECT_EQ(std::make_pair(profile_->RealtimeUpToDate, plain.RealtimeUpToDate), std::make_pair(1u, 1u));
  EXPECT_EQ(Realtime().running, 0);
}

// ---- Reports from the stored days ----

int g_continued = 0;
int ContinueReport(WORD) {
  ++g_continued;
  return 1;
}
int g_beforeOutput = 0;
void BeforeOutput() { ++g_beforeOutput; }

TEST_F(RealtimeTest, DoRealtimeWritesTheStoredDaysInTheReportLanguage) {
  const char* const english[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* const german[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  std::string englishRpl, germanRpl, shortNames;
  for (int k = 0; k < 7; ++k) {
    englishRpl += "<" + std::string(english[k]) + ">\r\n{" + english[k] + "}\r\n";
    germanRpl += "<" + std::string(english[k]) + ">\r\n{" + german[k] + "}\r\n";
    shortNames += std::string(k ? ", " : "") + "<" + english[k] + ">";
  }
  dir_.Write("qvm_site/Template/ENGLISH.RPL", englishRpl);
  dir_.Write("qvm_site/Template/GERMAN.RPL", germanRpl);
  dir_.Write("qvm_site/REPORT.INI", "[Weekdays]\r\nShort=" + shortNames + "\r\n");
  dir_.Write("qvm_site/Template/template.var",
             "<P>%%TopDocumentsDesc[0]%%=%%TopDocumentsHits[0]%%</P>\r\n<P>%%TopWeekdaysDesc[1]%%</P>\r\n");
  fs::create_directories(dir_ / "out");
  dir_.Write("access.log", DayOfVisits(kMar4, 0) + DayOfVisits(kMar4 + kDay, 1) + FinalSecond(kMar4 + kDay + 23 * 3600));
  MakeProfile();
  HGLOBAL sections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
  char report[MAX_PATH];
  std::snprintf(report, sizeof report, "%s", (dir_ / "out/site.htm").c_str());

  // Update only: the days are stored, nothing is written.
  EXPECT_EQ(CVX_DoRealtime(profile_, report, "Test", ContinueReport, nullptr, 3, kMar4, kMar4 + 2 * kDay - 1,
                           BeforeOutput, nullptr, sections, 1, 1),
            kPrepareReady);
  EXPECT_EQ(StoredDays().size(), 2u);
  EXPECT_FALSE(fs::exists(report));

  g_continued = 0;
  g_beforeOutput = 0;
  EXPECT_EQ(CVX_DoRealtime(profile_, report, "Test", ContinueReport, nullptr, 3, kMar4, kMar4 + 2 * kDay,
                           BeforeOutput, "GERMAN", sections, 1, 0),
            REALTIME_REPORT_DONE);
  EXPECT_EQ(qvtest::ReadAll(report), "<P>/index.html=10</P>\r\n<P>Mo</P>\r\n");
  EXPECT_EQ(g_beforeOutput, 1);
  EXPECT_GT(g_continued, 0);
  EXPECT_EQ(OpenedRealtimeDatabase(), nullptr);
  EXPECT_EQ(hitcore::Engine().Callbacks.Continue, nullptr);
  for (const auto& file : fs::directory_iterator(dir_ / "qvm_site/Template")) {
    EXPECT_EQ(file.path().filename().string().rfind("TEMP", 0), std::string::npos) << "working template left";
  }

  // A range after the log holds no stored day; a profile without a database writes nothing.
  fs::remove(report);
  EXPECT_EQ(CVX_DoRealtime(profile_, report, "Test", ContinueReport, nullptr, 3, kMar4 + 10 * kDay,
                           kMar4 + 11 * kDay, nullptr, nullptr, sections, 1, 0),
            REALTIME_REPORT_FAILED);
  EXPECT_EQ(OpenedRealtimeDatabase(), nullptr);
  profile_->SpindrelFlag = SpindrelNone;
  EXPECT_EQ(CVX_DoRealtime(profile_, report, "Test", ContinueReport, nullptr, 3, kMar4, kMar4 + 2 * kDay, nullptr,
                           nullptr, sections, 1, 0),
            REALTIME_REPORT_DONE);
  EXPECT_FALSE(fs::exists(report));
  GlobalFree(sections);
}

// A day the log has no record of is stored all the same (as an empty day), so that every day
// whose entry says it is stored has its file.
TEST_F(RealtimeTest, ADayWithoutRecordsIsStoredAsAnEmptyDay) {
  const DWORD day3 = kMar4 + 2 * kDay;
  dir_.Write("access.log", DayOfVisits(kMar4, 0) + DayOfVisits(day3, 2) + FinalSecond(day3 + 23 * 3600));
  dir_.Write("qvm_site/Template/template.var", "<P>%%TopDocumentsHits[0]%%</P>\r\n");
  MakeProfile();
  UpdateToEnd();
  using Days = std::vector<std::pair<DWORD, DWORD>>;
  EXPECT_EQ(StoredDays(), (Days{{kMar4 + kDay, kDayHits}, {day3, 0}, {LastVisitRecord(day3, 2), kDayHits}}));
  EXPECT_TRUE(fs::exists(DayFolder() + PeriodName(kMar4 + kDay)));
  HGLOBAL sections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
  char report[MAX_PATH];
  std::snprintf(report, sizeof report, "%s", (dir_ / "site.htm").c_str());
  EXPECT_EQ(CVX_DoRealtime(profile_, report, "Test", ContinueReport, nullptr, 3, kMar4, kMar4 + 3 * kDay, nullptr,
                           nullptr, sections, 1, 0),
            REALTIME_REPORT_DONE);
  EXPECT_EQ(g_shownTexts, std::vector<std::string>{});
  // The empty day adds nothing: the top page counts the two days' visits to it.
  EXPECT_EQ(qvtest::ReadAll(report), "<P>10</P>\r\n");
  GlobalFree(sections);
}

// A damaged store, or one that another copy holds, is refused with a message of its own that
// names the file and the day (or the copy), never the "no data in the range" of an empty range,
// and never a report from what is left of it.
TEST_F(RealtimeTest, RefusedDatabasesGetTheirOwnMessage) {
  const DWORD day2 = kMar4 + kDay;
  const DWORD day3 = kMar4 + 2 * kDay;
  dir_.Write("access.log", DayOfVisits(kMar4, 0) + DayOfVisits(day2, 1) + DayOfVisits(day3, 2) +
                               FinalSecond(day3 + 23 * 3600));
  dir_.Write("qvm_site/Template/template.var", "<P>%%TopDocumentsHits[0]%%</P>\r\n");
  MakeProfile();
  UpdateToEnd();
  const std::string folder = DayFolder();
  const std::string master = folder + "master.dat";
  const std::string day2File = folder + PeriodName(day2);
  const std::string saved = dir_ / "saved";
  fs::copy(folder, saved);
  auto entryField = [&master](int entry, int offset) { return 448 + 64 * entry + offset; };

  struct Case {
    const char* what;
    std::function<void()> damage;
    WORD result;
    std::string file;   // named in the message
    std::string words;  // also in the message
  } cases[] = {
      {"stored time before its day",
       [&] {
         std::string b = qvtest::ReadAll(master);
         const DWORD before = day2 - 3600;
         for (int i = 0; i < 4; ++i) b[entryField(1, 28 + i)] = static_cast<char>(before >> (8 * i));
         dir_.Write("qvm_site/datfiles/" + std::string(profile_->Name) + ".dat/daily/master.dat", b);
       },
       REALTIME_REPORT_DAMAGED, master, "day Mar/5/2024"},
      {"bit flip in master.dat",
       [&] {
         std::string b = qvtest::ReadAll(master);
         b[entryField(1, 31)] ^= 0x01;
         dir_.Write("qvm_site/datfiles/" + std::string(profile_->Name) + ".dat/daily/master.dat", b);
       },
       REALTIME_REPORT_DAMAGED, master, "day Mar/5/2024"},
      {"period file missing", [&] { fs::remove(day2File); }, REALTIME_REPORT_DAMAGED, day2File, "day Mar/5/2024"},
      {"period file empty", [&] { fs::resize_file(day2File, 0); }, REALTIME_REPORT_DAMAGED, day2File,
       "day Mar/5/2024"},
      {"period file truncated", [&] { fs::resize_file(day2File, fs::file_size(day2File) - 100); },
       REALTIME_REPORT_DAMAGED, day2File, "day Mar/5/2024"},
      {"held by another copy", [] {}, REALTIME_REPORT_IN_USE, folder.substr(0, folder.size() - 1),
       "in use by another copy"},
  };
  HGLOBAL sections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
  char report[MAX_PATH];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    fs::copy(saved, folder);
    c.damage();
    const std::string master0 = qvtest::ReadAll(master);
    int holder = -1;
    if (c.result == REALTIME_REPORT_IN_USE) {
      holder = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    g_shownTexts.clear();
    std::snprintf(report, sizeof report, "%s", (dir_ / "site.htm").c_str());
    EXPECT_EQ(CVX_DoRealtime(profile_, report, "Test", ContinueReport, nullptr, 3, kMar4, kMar4 + 3 * kDay, nullptr,
                             nullptr, sections, 1, 0),
              c.result);
    if (holder >= 0) close(holder);
    EXPECT_FALSE(fs::exists(dir_ / "site.htm"));
    EXPECT_EQ(OpenedRealtimeDatabase(), nullptr);
    EXPECT_EQ(qvtest::ReadAll(master), master0);  // nothing was stored over the damage
    ASSERT_EQ(g_shownTexts.size(), 1u) << testing::PrintToString(g_shownTexts);
    EXPECT_NE(g_shownTexts[0].find(c.file), std::string::npos) << g_shownTexts[0];
    EXPECT_NE(g_shownTexts[0].find(c.words), std::string::npos) << g_shownTexts[0];
  }

  // The real-time loop is refused too, and says so once while the same damage stays.
  fs::remove_all(folder);
  fs::copy(saved, folder);
  cases[1].damage();
  g_shownTexts.clear();
  for (int call = 0; call < 2; ++call) {
    profile_->RealtimeUpToDate = 0;
    EXPECT_EQ(CVX_UpdateRealtime(nullptr, profile_, Progress::Callback), REALTIME_UPDATE_DONE);
    EXPECT_EQ(profile_->RealtimeUpToDate, 1u);
  }
  ASSERT_EQ(g_shownTexts.size(), 1u);
  EXPECT_NE(g_shownTexts[0].find(master), std::string::npos) << g_shownTexts[0];
  GlobalFree(sections);
}

// A disk that fills while the trend database is written: the update stops at the first day
// that cannot be stored and fails, naming the repository and the disk's reason once, never
// "no data"; the days stored before stay readable, and with space again the next run adds the
// rest. Small disks: a tmpfs holding the repository, filled to leave room for some days.
TEST_F(RealtimeTest, FullDiskFailsTheUpdateAndKeepsTheDaysStoredBefore) {
  constexpr int kDays = 6;
  constexpr uint64_t kPage = 4096;
  const std::string repository = dir_ / "repository";
  fs::create_directories(repository);
  std::string log;
  for (int d = 0; d < kDays; ++d) log += DayOfVisits(kMar4 + d * kDay, d);
  dir_.Write("access.log", log + FinalSecond(kMar4 + (kDays - 1) * kDay + 23 * 3600));
  dir_.Write("qvm_site/Template/template.var", "<P>%%TopDocumentsHits[0]%%</P>\r\n");

  QVTEST_ON_SMALL_DISK(repository, 4 << 20, [&] {
    MakeProfile();
    std::snprintf(profile_->SpindrelRepository, sizeof profile_->SpindrelRepository, "%s", repository.c_str());
    const std::string days = repository + "/daily/";
    auto startAfresh = [&] {
      CVX_DeleteRealtimeDatabase(profile_);
      profile_->SpindrelFirstDate = profile_->SpindrelLastDate = 0;
    };
    // With room: the space each stored day takes, one real-time step per day.
    const uint64_t empty = qvtest::FreeBytes(repository);
    std::vector<uint64_t> used;
    for (int d = 0; d < kDays; ++d) {
      ASSERT_NE(CVX_UpdateRealtime(nullptr, profile_, Progress::Callback), REALTIME_UPDATE_STOPPED);
      used.push_back(empty - qvtest::FreeBytes(repository));
    }
    const auto stored = StoredDays();
    ASSERT_EQ(stored.size(), static_cast<size_t>(kDays));
    ASSERT_GT(used[0], 3 * kPage);  // the day list, and a day larger than a page
    ASSERT_GT(used[3] - used[2], 2 * kPage);

    const std::string full = qvp::SystemErrorText(ERROR_DISK_FULL);
    HGLOBAL sections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
    char report[MAX_PATH];
    struct Case {
      const char* what;
      uint64_t left;  // bytes free when the run starts
      int daysKept;   // -1: not even the day list could be written
    } cases[] = {
        {"full after three days", used[2] + kPage, 3},
        {"full at the first day", 2 * kPage, 0},
        {"full before the day list", 0, -1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      startAfresh();
      fs::remove(dir_ / "site.htm");
      const std::string filler = qvtest::FillDisk(repository, c.left);
      g_shownIds.clear();
      g_shownTexts.clear();
      std::snprintf(report, sizeof report, "%s", (dir_ / "site.htm").c_str());
      EXPECT_EQ(CVX_DoRealtime(profile_, report, "Test", ContinueReport, nullptr, 3, kMar4, kMar4 + kDays * kDay - 1,
                               nullptr, nullptr, sections, 1, 0),
                REALTIME_REPORT_NOT_STORED);
      EXPECT_FALSE(fs::exists(dir_ / "site.htm"));
      EXPECT_EQ(OpenedRealtimeDatabase(), nullptr);
      // Text 5675 once, then the reason with the repository.
      EXPECT_EQ(g_shownIds, (std::vector<UINT>{kTextDatabaseWriteError, 0})) << testing::PrintToString(g_shownTexts);
      ASSERT_EQ(g_shownTexts.size(), 2u);
      EXPECT_NE(g_shownTexts[1].find(repository), std::string::npos) << g_shownTexts[1];
      EXPECT_NE(g_shownTexts[1].find(full), std::string::npos) << g_shownTexts[1];
      char summary[SUMMARY_ERROR_SIZE] = "";
      CVX_GetSummaryErrMsg(summary);
      EXPECT_EQ(summary, g_shownTexts[1]);

      // What was stored stays whole and readable: the days before the full disk, no others.
      if (c.daysKept < 0) {
        EXPECT_FALSE(fs::exists(days + "master.dat"));
      } else {
        const auto kept = StoredDays();
        ASSERT_EQ(kept.size(), static_cast<size_t>(kDays));
        for (int d = 0; d < kDays; ++d) {
          EXPECT_EQ(kept[d], d < c.daysKept ? stored[d] : std::make_pair(DWORD{0}, DWORD{0})) << d;
        }
      }
      for (const auto& file : fs::directory_iterator(days)) {
        const std::string name = file.path().filename();
        EXPECT_TRUE(name == "master.dat" || name.size() == 12) << "left behind: " << name;
      }

      // With space again the next run stores the rest.
      fs::remove(filler);
      EXPECT_EQ(CVX_DoRealtime(profile_, report, "Test", ContinueReport, nullptr, 3, kMar4, kMar4 + kDays * kDay - 1,
                               nullptr, nullptr, sections, 1, 0),
                REALTIME_REPORT_DONE);
      EXPECT_EQ(StoredDays(), stored);
    }
    GlobalFree(sections);

    // The real-time loop: the step that cannot store its day fails, and says so once while the
    // disk stays full.
    startAfresh();
    const std::string filler = qvtest::FillDisk(repository, used[2] + kPage);
    g_shownTexts.clear();
    int answer = REALTIME_UPDATE_MORE;
    for (int calls = 0; calls < 10 && answer == REALTIME_UPDATE_MORE; ++calls) {
      answer = CVX_UpdateRealtime(nullptr, profile_, Progress::Callback);
    }
    EXPECT_EQ(answer, REALTIME_UPDATE_FAILED);
    EXPECT_EQ(CVX_UpdateRealtime(nullptr, profile_, Progress::Callback), REALTIME_UPDATE_FAILED);
    ASSERT_EQ(g_shownTexts.size(), 2u) << testing::PrintToString(g_shownTexts);
    EXPECT_NE(g_shownTexts[1].find(full), std::string::npos) << g_shownTexts[1];
    const auto kept = StoredDays();
    ASSERT_EQ(kept.size(), static_cast<size_t>(kDays));
    EXPECT_EQ(std::vector(kept.begin(), kept.begin() + 3), std::vector(stored.begin(), stored.begin() + 3));
    EXPECT_EQ(kept[3], std::make_pair(DWORD{0}, DWORD{0}));
    fs::remove(filler);
    UpdateToEnd();
    EXPECT_EQ(StoredDays(), stored);
  });
}

// ---- Ranges ----

TEST(RealtimeRange, CodesOnAFakeClock) {
  struct Case {
    DWORD now;
    int code;
    DWORD start;  // given
    DWORD end;
    DWORD wantStart;
    DWORD wantEnd;
  };
  qvp::InstalledEnv env;
  const DWORD wed = At(2024, 3, 13, 15, 37, 42);  // a Wednesday of a leap year
  const DWORD sun = At(2024, 3, 10, 9, 0, 0);
  const DWORD feb = At(2024, 2, 20, 12, 0, 0);
  const DWORD logFirst = At(2024, 1, 1, 6);
  const DWORD logLast = At(2024, 3, 1, 10);
  auto day = [](int y, int m, int d) { return At(y, m, d); };
  auto dayEnd = [](int y, int m, int d) { return At(y, m, d, 23, 59, 59); };
  const Case cases[] = {
      {wed, 2, 0, 0, At(2024, 3, 13, 15, 23), wed},
      {wed, 3, 0, 0, At(2024, 3, 13, 14, 40), wed},
      {wed, 4, 0, 0, At(2024, 3, 13, 4), wed},
      {wed, 4, At(2024, 3, 13, 12), 0, wed, wed},  // would start before the given start
      {wed, 5, 0, 0, day(2024, 3, 13), dayEnd(2024, 3, 13)},
      {wed, 6, 0, 0, day(2024, 3, 12), dayEnd(2024, 3, 12)},
      {wed, 7, 0, 0, day(2024, 3, 10), dayEnd(2024, 3, 16)},
      {sun, 7, 0, 0, day(2024, 3, 10), dayEnd(2024, 3, 16)},
      {wed, 8, 0, 0, day(2024, 3, 3), dayEnd(2024, 3, 9)},
      {wed, 9, 0, 0, day(2024, 3, 7), dayEnd(2024, 3, 13)},
      {wed, 10, 0, 0, day(2024, 3, 3), dayEnd(2024, 3, 16)},
      {wed, 11, 0, 0, day(2024, 2, 25), dayEnd(2024, 3, 9)},
      {wed, 12, 0, 0, day(2024, 2, 29), dayEnd(2024, 3, 13)},
      {wed, 13, 0, 0, day(2024, 3, 1), dayEnd(2024, 3, 31)},
      {wed, 14, 0, 0, day(2024, 2, 1), dayEnd(2024, 2, 29)},
      {wed, 15, 0, 0, day(2024, 2, 13), dayEnd(2024, 3, 13)},
      {wed, 16, 0, 0, day(2024, 1, 1), dayEnd(2024, 3, 31)},
      {feb, 17, 0, 0, day(2023, 10, 1), dayEnd(2023, 12, 31)},
      {wed, 18, 0, 0, day(2024, 1, 1), dayEnd(2024, 6, 30)},
      {wed, 19, 0, 0, day(2023, 7, 1), dayEnd(2023, 12, 31)},
      {wed, 20, 0, 0, day(2024, 1, 1), dayEnd(2024, 12, 31)},
      {wed, 22, 0, 0, day(2023, 1, 1), dayEnd(2023, 12, 31)},
      {wed, 24, 0, 0, day(2023, 1, 1), dayEnd(2024, 12, 31)},
      {wed, 25, logFirst, logLast, day(2024, 3, 1), dayEnd(2024, 3, 1)},
      {wed, 26, logFirst, logLast, day(2024, 2, 29), dayEnd(2024, 2, 29)},
      {wed, 34, logFirst, logLast, day(2024, 2, 1), dayEnd(2024, 2, 29)},
      {wed, 42, logFirst, logLast, day(2024, 1, 1), dayEnd(2024, 1, 1)},
      {wed, 43, logFirst, logLast, day(2023, 12, 31), dayEnd(2024, 1, 6)},
      {wed, 0, logFirst, logLast, wed, wed},
      {wed, 49, logFirst, logLast, wed, wed},
  };
  for (const Case& c : cases) {
    env.SetFakeClock(uint64_t{c.now} * 1000);
    DWORD start = c.start;
    DWORD end = c.end;
    CVX_CalculateRealtimeReportRange(c.code, &start, &end);
    EXPECT_EQ(start, c.wantStart) << "code " << c.code;
    EXPECT_EQ(end, c.wantEnd) << "code " << c.code;
  }

  // The year codes that lay a report out by calendar month, and the slots they give.
  DWORD start = 0, end = 0;
  CVX_CalculateRealtimeReportRange(21, &start, &end);
  EXPECT_EQ(RealtimeMonthlyLayout(), IntervalLayout::OneYearMonthly);
  EXPECT_EQ(GetMonthInterval(At(2024, 3, 20)), 2u);
  EXPECT_EQ(GetMonthInterval(At(2023, 12, 31)), 0u);
  EXPECT_EQ(GetMonthInterval(At(2025, 1, 1)), 11u);
  CVX_CalculateRealtimeReportRange(24, &start, &end);
  EXPECT_EQ(RealtimeMonthlyLayout(), IntervalLayout::TwoYearMonthly);
  EXPECT_EQ(GetTwoYearMonthInterval(At(2024, 3, 20)), 14u);
  CVX_CalculateRealtimeReportRange(5, &start, &end);
  EXPECT_EQ(RealtimeMonthlyLayout(), IntervalLayout::ByRange);
}

// ---- Merging ----

TEST(RealtimeMerge, PathStepsFollowTheReportsPages) {
  writertest::TestContext report;
  writertest::TestContext day;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) day.Add(TableDocuments, name, 1);
  for (const char* name : {"r0", "r1", "r2", "f", "r4", "r5", "r6", "r7", "r8", "d"}) report.Add(TableDocuments, name, 1);
  for (const char* name : {"x", "y", "form"}) day.Add(TableForms, name, 1);
  for (const char* name : {"q0", "q1", "q2", "q3", "form"}) report.Add(TableForms, name, 1);
  NameTableItem* twoSteps = day.Add(TablePaths, "0000000300000005", 1);
  NameTableItem* form = day.Add(TablePaths, "00010002", 1);
  NameTableItem* unmatched = day.Add(TablePaths, "00000002", 1);
  RemapPathTable(report.get(), day.get(), day.Table(TablePaths));
  EXPECT_STREQ(twoSteps->qvString, "0000000900000003");  // not 9 twice
  EXPECT_STREQ(form->qvString, "00010004");
  EXPECT_STREQ(unmatched->qvString, "00000002");  // the form pass leaves document steps alone
  EXPECT_EQ(FindNameSlot(day.Table(TablePaths), "00010004"), 1);
}

TEST(RealtimeMerge, HoursMapOntoTheReportsIntervals) {
  writertest::TestContext report;
  const DWORD start = At(2024, 3, 4, 10);
  SetIntervalLayout(report.get(), 8, 24, 3600, start, start + 86399);
  EXPECT_EQ(MapMergeInterval(report.get(), 1, 0, 0, 10, At(2024, 3, 4)), 0u);    // 10:00 of the first day
  EXPECT_EQ(MapMergeInterval(report.get(), 1, 0, 13, 10, At(2024, 3, 4)), 13u);  // 23:00
  EXPECT_EQ(MapMergeInterval(report.get(), 1, 1, 0, 10, At(2024, 3, 5)), 14u);   // 00:00 of the next day
  SetIntervalLayout(report.get(), 9, 7, 86400, At(2024, 3, 4), At(2024, 3, 10, 23, 59, 59));
  EXPECT_EQ(MapMergeInterval(report.get(), RoundIntervalToHours(report.get()), 2, 5, 0, At(2024, 3, 6)), 2u);
  SetRealtimeMonthlyLayout(IntervalLayout::OneYearMonthly, At(2024, 1, 1));
  report->intervalLayout = IntervalLayout::OneYearMonthly;
  EXPECT_EQ(MapMergeInterval(report.get(), 744, 40, 0, 0, At(2024, 3, 9)), 2u);
  SetRealtimeMonthlyLayout(IntervalLayout::ByRange, 0);
  // A range computed for another report meanwhile leaves this report's months as they are.
  EXPECT_EQ(MapMergeInterval(report.get(), 744, 40, 0, 0, At(2024, 3, 9)), 2u);

  TemplateTable sum{};
  sum.quietestDayByHits.value = kNoValueYet;
  TemplateTable quiet{};
  std::strcpy(quiet.Today, "March 09, 2024");
  quiet.TodayDateTime = At(2024, 3, 9, 8);  // a Saturday without hits
  MergeSummaryByDay(&sum, quiet);
  EXPECT_EQ(sum.quietestDayByHits.value, kNoValueYet);
  EXPECT_EQ(std::make_tuple(sum.daysCounted, sum.weekendDays, sum.weekdayDays), std::make_tuple(1u, 1u, 0u));
}

TEST(RealtimeMerge, IntervalsAndShownTablesOfAMergedReport) {
  writertest::TestContext report;
  report->reportStart = At(2024, 3, 4, 12);
  report->reportEnd = At(2024, 3, 6) - 1;  // 36 hours
  ChooseReportIntervals(report.get());
  EXPECT_EQ(std::make_tuple(report->reportStart, report->reportEnd, report->intervalSeconds, report->intervalCount),
            std::make_tuple(At(2024, 3, 4), At(2024, 3, 5, 23, 59, 59), 86400u, WORD{2}));
  report->reportStart = At(2024, 3, 4, 10, 30);
  report->reportEnd = At(2024, 3, 4, 20, 10);
  ChooseReportIntervals(report.get());
  EXPECT_EQ(std::make_tuple(report->reportStart, report->intervalSeconds, report->intervalCount, report->intervalScale),
            std::make_tuple(At(2024, 3, 4, 10), 3600u, WORD{11}, WORD{8}));

  report.Add(TableBrowsers, "Only one", 3);
  report.Add(TableDocuments, "/a", 3);
  report.Add(TableDocuments, "/b", 1);
  FlagReportTables(report.get());
  EXPECT_EQ(ReportTableAt(report.get(), TableBrowsers).needed, 0);
  EXPECT_EQ(ReportTableAt(report.get(), TableDocuments).needed, 1);
  EXPECT_EQ(ReportTableAt(report.get(), TableTopBottom).needed, 1);
  EXPECT_EQ(ReportTableAt(report.get(), TableGeneralStats).needed, 1);
  const ReportTableEntry& referrers = ReportTableAt(report.get(), TableReferrers);
  EXPECT_EQ(std::make_pair(referrers.needed, referrers.empty),
            std::make_pair(LONG{0}, LONG{1}));
}

}  // namespace
}  // namespace realtime_test
