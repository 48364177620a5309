// Reading a profile's logs from end to end: summary sessions and profile statistics against
// counts made from each fixture (extended logs, range ends, gaps without requests, forced date
// orders, an unterminated last line).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_state.h"
#include "engine_test_support.h"
#include "log_handle.h"
#include "hitcore/filter.h"
#include "hitcore/profile.h"
#include "hitcore/session.h"
#include "log_settings.h"
#include "log_test_support.h"
#include "logset_test_support.h"
#include "report_session.h"

namespace report_reading_test {
namespace {

using logtest::At;

// An analysis that keeps the time of every record handed to it.
struct TimeRecorder {
  static inline std::vector<uint32_t> times;
  static int Setup(WORD, ReportSession*, int) { return 1; }
  static int Analyze(ReportSession*, HitRecord* record) {
    times.push_back(record->time);
    return 1;
  }
  ReportAnalysisHooks hooks{Setup, nullptr, Analyze, nullptr, nullptr};
  const ReportAnalysisHooks* previous = GetReportAnalysisHooks();
  TimeRecorder() {
    times.clear();
    SetReportAnalysisHooks(&hooks);
  }
  ~TimeRecorder() { SetReportAnalysisHooks(previous); }
};

// Extended-format lines: a header naming `fields`, then one line per time.
std::string W3CLog(const std::vector<uint32_t>& times, bool timeFirst = false) {
  std::string text = std::string("#Software: test\n#Version: 1.0\n#Fields: ") +
                     (timeFirst ? "time date" : "date time") + " c-ip cs-method cs-uri-stem sc-status sc-bytes\n";
  for (uint32_t t : times) {
    time_t at = t;
    struct tm tm {};
    gmtime_r(&at, &tm);
    char date[40], clock[40];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    text += std::string(timeFirst ? clock : date) + " " + (timeFirst ? date : clock) + " 10.0.0.1 GET /p.html 200 512\n";
  }
  return text;
}

std::string CommonLog(const std::vector<uint32_t>& times) { return logtest::MakeLog(times).bytes; }

std::vector<uint32_t> Minutes(uint32_t first, int count) {
  std::vector<uint32_t> times;
  for (int i = 0; i < count; ++i) times.push_back(first + 60u * static_cast<uint32_t>(i));
  return times;
}

class ReportReadingTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    slot_ = Register();
  }
  void TearDown() override {
    if (profile_) {
      FreeFiltersForProfile(profile_);
      std::free(profile_);
    }
    EngineTest::TearDown();
  }

  // Stores a profile reading `log` with the given LogFileFormat code; its file name.
  std::string Store(const std::string& log, int format = 0) {
    CorvexEntry p{};
    std::strcpy(p.Description, "Site");
    std::snprintf(p.LogFilePath, sizeof p.LogFilePath, "%s", log.c_str());
    p.LogFileFormat = format;
    EXPECT_EQ(CVX_CreateCorvexEntry(&p), 0);
    FreeFiltersForProfile(&p);
    return std::string(p.Name) + "." + p.Extension;
  }

  // Runs a summary session of [from, to] over the profile to its end: the record times the
  // analysis was given. The session must end without an error unless `endError` takes it.
  std::vector<uint32_t> Summary(const std::string& file, uint32_t from, uint32_t to, WORD* endError = nullptr) {
    TimeRecorder recorder;
    if (!profile_) profile_ = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    char output[MAX_PATH] = "./out";
    HGLOBAL session = nullptr;
    WORD error = 0;
    WORD r = CVX_Cre8Report(nullptr, slot_, profile_, file.c_str(), "Site", output, sizeof output, &session, 76, 0, from,
                            static_cast<LONG>(to), kReportSummary, 0, nullptr, nullptr, "Title", nullptr, 0, &error);
    if (r != 0 || !session) return {};
    for (int steps = 0; steps < 100000; ++steps) {
      if (CVX_PeekReport(slot_, session, nullptr, &error) != 0) break;
    }
    if (endError)
      *endError = error;
    else
      EXPECT_EQ(error, 0);
    EXPECT_EQ(ADT_GetReportRecCount(session), TimeRecorder::times.size());
    CVX_CloseReport(slot_, session, nullptr);
    return TimeRecorder::times;
  }

  // The profile's first and last log times as the profile list refreshes them.
  std::pair<uint32_t, uint32_t> Refresh(const std::string& file) {
    CorvexEntry* p = CVX_GetSet(file.c_str());
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    EXPECT_EQ(LogFastRefresh(p, nullptr, 0, nullptr), 1);
    std::pair<uint32_t, uint32_t> span{p->FirstRecordTime, p->LastRecordTime};
    FreeFiltersForProfile(p);
    std::free(p);
    return span;
  }

  readertest::ScopedTZ tz_{"UTC0"};
  WORD slot_ = 0;
  CorvexEntry* profile_ = nullptr;
};

constexpr uint32_t kEverything = 0xFFFFFFF0u;

TEST_F(ReportReadingTest, ExtendedLogsAreReadToTheirLastRecord) {
  for (int count : {3, 40, 600}) {  // 600 lines pass the 16 KB a last record is looked for in
    SCOPED_TRACE(count);
    std::vector<uint32_t> times = Minutes(At(2024, 3, 1, 8), count);
    std::string file = Store(dir_.Write("ex" + std::to_string(count) + ".log", W3CLog(times)));
    EXPECT_EQ(Refresh(file), std::make_pair(times.front(), times.back()));
    EXPECT_EQ(Summary(file, times.front(), times.back()), times);
    EXPECT_EQ(Summary(file, 0, kEverything), times);
    EXPECT_EQ(Summary(file, times[1], times[count - 2]), std::vector<uint32_t>(times.begin() + 1, times.end() - 1));
  }
  // A second header with other columns: the records behind it, the last one too, are read
  // through its columns, wherever it lies against the 4 KB blocks it is looked for in.
  std::vector<uint32_t> before = Minutes(At(2024, 3, 1), 300), after = Minutes(At(2024, 3, 2), 5);
  std::vector<uint32_t> all = before;
  all.insert(all.end(), after.begin(), after.end());
  for (size_t tail : {size_t{0}, size_t{4096}, size_t{4099}, size_t{4100}}) {
    SCOPED_TRACE(tail);
    std::string second = W3CLog(after, true);
    size_t length = second.size() - second.find("#Fields:");  // from the header to the end
    if (tail) second.insert(second.rfind("/p.html") + 7, tail - length, 'x');
    std::string file = Store(dir_.Write("restart.log", W3CLog(before) + second));
    EXPECT_EQ(Refresh(file), std::make_pair(before.front(), after.back()));
    EXPECT_EQ(Summary(file, 0, kEverything), all);
    EXPECT_EQ(Summary(file, after[1], after[3]), std::vector<uint32_t>(after.begin() + 1, after.begin() + 4));
  }
  // However far the last record lies behind the second header.
  std::vector<uint32_t> many = Minutes(At(2024, 3, 2), 12000);
  std::string second = W3CLog(many, true);
  ASSERT_GT(second.size(), 512u * 1024);
  all = before;
  all.insert(all.end(), many.begin(), many.end());
  std::string file = Store(dir_.Write("far.log", W3CLog(before) + second));
  EXPECT_EQ(Refresh(file), std::make_pair(before.front(), many.back()));
  EXPECT_EQ(Summary(file, 0, kEverything), all);
  EXPECT_EQ(Summary(file, many[8000], many[8010]),
            std::vector<uint32_t>(many.begin() + 8000, many.begin() + 8011));
  // A growing log is reopened every so many bytes; the columns stay those in force where the
  // reading is.
  const DWORD reload = hitcore::Engine().Settings.LogFileReloadSize;
  hitcore::Engine().Settings.LogFileReloadSize = 64 * 1024;
  EXPECT_EQ(Summary(file, 0, kEverything), all);
  hitcore::Engine().Settings.LogFileReloadSize = reload;
}

TEST_F(ReportReadingTest, RangeEndsWithItsLastSecond) {
  const uint32_t day1 = At(2024, 3, 1), day2 = At(2024, 3, 2), day3 = At(2024, 3, 3);
  std::vector<uint32_t> times = {day1 + 10, day2 - 1, day2, day2 + 1, day3 - 1, day3, day3 + 3600};
  std::string file = Store(dir_.Write("days.log", CommonLog(times)));
  struct Case {
    uint32_t from, to;
  } cases[] = {{day1, day2 - 1}, {day2, day3 - 1}, {day2, day2}, {day3, day3 + 7200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    std::vector<uint32_t> expected;
    for (uint32_t t : times) {
      if (t >= c.from && t <= c.to) expected.push_back(t);
    }
    EXPECT_EQ(Summary(file, c.from, c.to), expected);
  }
}

TEST_F(ReportReadingTest, RegionWithoutARequestIsAGap) {
  std::vector<uint32_t> first = Minutes(At(2024, 3, 1), 100), second = Minutes(At(2024, 3, 2), 100);
  struct Case {
    const char* name;
    std::string gap;
  } cases[] = {
      {"long line", std::string(120 * 1024, 'x') + "\n"},
      {"zero bytes", std::string(120 * 1024, '\0')},
      {"zero bytes and a line end", std::string(120 * 1024, '\0') + "\n"},
  };
  std::vector<uint32_t> all = first;
  all.insert(all.end(), second.begin(), second.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = Store(dir_.Write("gap.log", CommonLog(first) + c.gap + CommonLog(second)));
    EXPECT_EQ(Summary(file, first.front(), second.back()), all);
    EXPECT_EQ(Summary(file, 0, kEverything), all);
    EXPECT_EQ(Summary(file, second[10], second[20]), std::vector<uint32_t>(second.begin() + 10, second.begin() + 21));
  }
}

TEST_F(ReportReadingTest, ReadFailureEndsTheSessionWithAnError) {
  // The engine's reader, failing from the third record on as a read error would.
  static const LogReaderHooks* engine = GetLogReaderHooks();
  static int reads;
  LogReaderHooks failing = *engine;
  failing.readRecord = [](LogHandle* log, uint64_t pos, HitRecord* record, uint64_t* next, uint32_t window) -> WORD {
    return ++reads >= 3 ? WORD{kReadFailed} : engine->readRecord(log, pos, record, next, window);
  };
  failing.readFrom = nullptr;  // no chunk reads past the failing reader
  reads = 0;
  SetLogReaderHooks(&failing);
  std::vector<uint32_t> times = Minutes(At(2024, 3, 1), 5);
  std::string file = Store(dir_.Write("a.log", CommonLog(times)));
  WORD error = 0;
  EXPECT_EQ(Summary(file, 0, kEverything, &error).size(), 2u);
  EXPECT_EQ(error, kSessionCannotOpen);
  SetLogReaderHooks(engine);
}

TEST_F(ReportReadingTest, ForcedDateOrderLastsForTheSession) {
  // Days above 12 read only as day-month-year.
  std::vector<uint32_t> times = {At(2024, 3, 13, 7), At(2024, 3, 14, 8), At(2024, 3, 20, 9)};
  std::string iis, tab;
  for (uint32_t t : times) {
    time_t at = t;
    struct tm tm {};
    gmtime_r(&at, &tm);
    char line[256];
    std::snprintf(line, sizeof line,
                  "1.2.3.4, -, %d/%d/%d, %d:00:00, W3SVC1, SRV, 10.0.0.1, 45, 163, 3223, 200, 0, GET, /a.htm, -,\r\n",
                  tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour);
    iis += line;
    std::snprintf(line, sizeof line, "%02d/%02d/%d %02d:00:00\t1.2.3.4\t-\tx\t-\tGET\t/a.htm\t-\tx\t-\t200\t512\tx\n",
                  tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour);
    tab += line;
  }
  for (const std::string& log : {iis, tab}) {
    std::string file = Store(dir_.Write("dmy.log", log), 9);
    LogParserConfig().forcedFormat = 0;
    EXPECT_EQ(Refresh(file), std::make_pair(times.front(), times.back()));
    EXPECT_EQ(Summary(file, times.front(), times.back()), times);
    EXPECT_EQ(Summary(file, 0, kEverything), times);
    EXPECT_EQ(LogParserConfig().forcedFormat, 0);  // restored once the session is closed
  }
}

TEST_F(ReportReadingTest, ReferrerLogKeepsItsTimeFromStatisticsToReport) {
  // Referrer-log records carry the time their kind was first seen: the statistics and a later
  // report of exactly their span see the same records.
  const std::string log = "http://a.example/ -> /a.htm\nhttp://b.example/ -> /b.htm\nhttp://c.example/ -> /c.htm\n";
  const size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  env_.SetFakeClock(uint64_t{At(2024, 3, 1, 12)} * 1000);
  std::string file = Store(dir_.Write("referrers.log", log));
  const auto [first, last] = Refresh(file);
  EXPECT_EQ(first, last);
  env_.AdvanceClock(90 * 1000);
  EXPECT_EQ(Summary(file, first, last), std::vector<uint32_t>(lines, first));
}

TEST_F(ReportReadingTest, UnterminatedLastLineIsARecord) {
  std::vector<uint32_t> times = Minutes(At(2024, 3, 1), 4);
  std::string log = CommonLog(times);
  log.pop_back();
  std::string file = Store(dir_.Write("open.log", log));
  EXPECT_EQ(Refresh(file), std::make_pair(times.front(), times.back()));
  EXPECT_EQ(Summary(file, times.front(), times.back()), times);
  EXPECT_EQ(Summary(file, 0, kEverything), times);
  EXPECT_EQ(Summary(file, times.front(), times[2]), std::vector<uint32_t>(times.begin(), times.begin() + 3));
}

}  // namespace
}  // namespace report_reading_test
