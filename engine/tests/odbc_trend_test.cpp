// The trend database in ODBC tables against real data sources (SQLite, and PostgreSQL where
// the machine can start one): day-by-day updates give the same report as the file store,
// hostile names come back unchanged, and a failed write leaves its day as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "report_folder_support.h"
#include "hitcore/analysis.h"
#include "hitcore/filter.h"
#include "hitcore/realtime.h"
#include "hitcore/report.h"
#include "hitcore/report_analysis.h"
#include "hitcore/trend_odbc.h"
#include "hitcore/trenddb.h"
#include "logset_test_support.h"
#include "odbc_api.h"
#include "odbc_test_support.h"
#include "odbc_trend_store.h"
#include "realtime_steps.h"
#include "report_writer.h"
#include "shuffled_log_support.h"

namespace odbc_trend_test {
namespace {

namespace fs = std::filesystem;
using logtest::At;

const std::string kDist = QV_TEST_PROGRAM_DIR;
constexpr DWORD kDay = 86400;
const DWORD kMar4 = At(2024, 3, 4);

std::vector<std::string> g_errors;
void RecordError(HWND, LPCSTR caption, LPCSTR message, UINT, UINT, int) {
  g_errors.push_back(std::string(caption ? caption : "") + ": " + (message ? message : ""));
}

// One combined-log line at `t`.
std::string Line(DWORD t, const std::string& host, const std::string& user, const std::string& url, int status,
                 const std::string& referrer) {
  const time_t when = t;
  struct tm f {};
  gmtime_r(&when, &f);
  char text[700];
  std::snprintf(text, sizeof text,
                "%s - %s [%02d/%s/%04d:%02d:%02d:%02d +0000] \"GET %s HTTP/1.0\" %d %d \"%s\" \"Mozilla/4.0 "
                "(compatible; MSIE 5.0; Windows 98)\"\n",
                host.c_str(), user.c_str(), f.tm_mday, logtest::kMonths[f.tm_mon], f.tm_year + 1900, f.tm_hour,
                f.tm_min, f.tm_sec, url.c_str(), status, 100 + static_cast<int>(t % 900), referrer.c_str());
  return text;
}

// Names that would end or change an SQL statement pasted together from text, or an array literal
// of a batch's column (quotes, backslashes, braces, commas, NULL).
const char* const kHostileUrls[] = {"/it's.html", "/a';DROP_TABLE_QVLogNameTable;--.html", "/x--y\\{1,NULL}.html",
                                    "/c/*note*/.html", "/q'';.html"};
const char* const kHostileUsers[] = {"o'brien", "ann;--\\", "bob/*", "\"eve\""};

// A day of visits from five hosts, with search referrers and hostile pages and user names.
std::string DayOfVisits(DWORD dayStart, int salt) {
  static const char* const kHosts[] = {"10.0.0.1", "www.acme.de", "10.0.0.3", "gw.example.com", "10.0.0.5"};
  static const char* const kSearch[] = {"http://www.google.com/search?q=blue+widgets",
                                        "http://www.google.com/search?q=red's+widgets",
                                        "http://search.yahoo.com/bin/search?p=blue+widgets"};
  std::string text;
  for (int k = 0; k < 5; ++k) {
    const DWORD t = dayStart + (2 + 4 * k) * 3600 + 60 * salt;
    const std::string user = k % 2 ? kHostileUsers[(k + salt) % 4] : "-";
    text += Line(t, kHosts[k], user, "/index.html", 200, kSearch[(k + salt) % 3]);
    text += Line(t + 20, kHosts[k], user, kHostileUrls[(k + salt) % 5], 200, "-");
    text += Line(t + 21, kHosts[k], user, "/img/logo.gif", k == 1 ? 304 : 200, "-");
    if (k == 3) text += Line(t + 40, kHosts[k], user, "/missing.html", 404, "-");
    text += Line(t + 90 + k, kHosts[k], user, "/order.html", 200, "-");
  }
  return text;
}

void Append(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  ASSERT_EQ(std::fclose(f), 0);
}

int ContinueReport(WORD) { return 1; }

// The report without the lines that say when it was made.
std::string Comparable(const std::string& page) {
  std::string out;
  size_t at = 0;
  while (at < page.size()) {
    size_t end = page.find('\n', at);
    if (end == std::string::npos) end = page.size();
    const std::string line = page.substr(at, end - at);
    if (line.find("enerated") == std::string::npos && line.find("Time taken") == std::string::npos) out += line + "\n";
    at = end + 1;
  }
  return out;
}

class OdbcTrendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (odbctest::SqliteDriver().empty()) GTEST_SKIP() << "no SQLite ODBC driver";
    root_ = dir_.path() + "/";
    enginetest::CopyReportProgramFiles(kDist, root_);
    fs::create_directories(root_ + "out");
    fs::create_directories(root_ + "odbc");
    setFolder_ = root_ + "qvm_site/datfiles/";
    slot_ = enginetest::RegisterReportFolder(root_, &language_, RecordError);
    ASSERT_NE(slot_, 0xFFFF);
    InstallReportAnalysis();
    ResetRealtimeRuntime();
    g_errors.clear();
    log_ = root_ + "access.log";
    odbctest::FreshDatabase("QvTrend");
    odbctest::WriteIni();
  }
  void TearDown() override {
    CloseRealtimeDatabase(OpenedRealtimeDatabase());
    for (CorvexEntry* p : profiles_) {
      FreeFiltersForProfile(p);
      std::free(p);
    }
    if (sections_) GlobalFree(sections_);
    hitcore::ResetWriterState();
    if (slot_ != 0xFFFF) CVX_DeRegister(slot_);
    hitcore::ResetEngineState();
    if (language_) FreeLibrary(language_);
    qvp::SetProgramDir("");
  }

  CorvexEntry* MakeProfile(const char* description, WORD kind, const std::string& dsn) {
    auto* p = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    profiles_.push_back(p);
    std::snprintf(p->Description, sizeof p->Description, "%s", description);
    std::snprintf(p->LogFilePath, sizeof p->LogFilePath, "%s", log_.c_str());
    std::snprintf(p->ODBCSpindrel, sizeof p->ODBCSpindrel, "%s", dsn.c_str());
    p->Filters = CreateNewIncludeFilter();
    std::strcpy(p->Filters->Name, "Everything");
    p->SpindrelFlag = kind;
    p->RealtimeAnalysis = 1;
    EXPECT_EQ(CVX_CreateCorvexEntry(p), 0);
    return p;
  }

  // Updates until the database holds the log: false when it never got there.
  bool UpdateToEnd(CorvexEntry* p) {
    for (int calls = 0; calls < 50; ++calls) {
      const int r = CVX_UpdateRealtime(nullptr, p, nullptr);
      if (r != REALTIME_UPDATE_MORE) return r == REALTIME_UPDATE_DONE;
    }
    return false;
  }

  // The profile's report of the whole range with every section of the shipped template.
  std::string Report(CorvexEntry* p, const std::string& name) {
    if (!sections_) {
      char header[4096];
      EXPECT_TRUE(CVX_ReadTemplateSectionList((root_ + "qvm_site/Template/template.var").c_str(), &sectionCount_,
                                              &sections_, header));
      auto* list = static_cast<TemplateSectionInfo*>(GlobalLock(sections_));
      for (WORD i = 0; i < sectionCount_; ++i) list[i].Selected = 1;
      GlobalUnlock(sections_);
    }
    char report[MAX_PATH];
    fs::create_directories(root_ + "out/" + name);
    std::snprintf(report, sizeof report, "%s", (root_ + "out/" + name + "/site.htm").c_str());
    EXPECT_EQ(CVX_DoRealtime(p, report, "Standard", ContinueReport, nullptr, 3, kMar4, kMar4 + 4 * kDay - 1, nullptr,
                             "English", sections_, sectionCount_, 0),
              REALTIME_REPORT_DONE);
    return qvtest::ReadAll(report);
  }

  // Both stores fed the same log day by day, then their reports compared.
  void ExpectSameReportsAs(const std::string& dsn) {
    CorvexEntry* files = MakeProfile("Site", SpindrelFiles, "");
    CorvexEntry* odbc = MakeProfile("Site", SpindrelOdbc, dsn);
    std::string log;
    for (int day = 0; day < 3; ++day) {
      const std::string more = DayOfVisits(kMar4 + day * kDay, day);
      log += more;
      Append(log_, more);
      ASSERT_TRUE(UpdateToEnd(files)) << day;
      ASSERT_TRUE(UpdateToEnd(odbc)) << day;
    }
    const std::string fromFiles = Report(files, "files");
    const std::string fromOdbc = Report(odbc, "odbc");
    EXPECT_EQ(g_errors, std::vector<std::string>{});
    ASSERT_GT(fromFiles.size(), 1000u);
    EXPECT_EQ(Comparable(fromOdbc), Comparable(fromFiles));
    // The hostile names reached the report (HTML-escaped) through the store.
    for (const char* name : {"/it's.html", "/a';DROP_TABLE_QVLogNameTable;--.html", "/c/*note*/.html", "o'brien",
                             "ann;--\\", "/x--y\\{1,NULL}.html"}) {
      EXPECT_NE(fromOdbc.find(name), std::string::npos) << name;
    }
  }

  friend void ExpectShuffledLogStoredWhole(OdbcTrendTest& test, const std::string& dsn);

  qvtest::TempDir dir_;
  std::string root_, setFolder_, log_;
  HINSTANCE language_ = nullptr;
  WORD slot_ = 0xFFFF;
  std::vector<CorvexEntry*> profiles_;
  HGLOBAL sections_ = nullptr;
  WORD sectionCount_ = 0;
};

TEST_F(OdbcTrendTest, SqliteStoreGivesTheFileStoresReport) {
  ExpectSameReportsAs("QvTrend");
}

TEST_F(OdbcTrendTest, PostgresStoreGivesTheFileStoresReport) {
  odbctest::PostgresServer server;
  if (!server.why().empty()) GTEST_SKIP() << "no PostgreSQL server: " << server.why();
  ExpectSameReportsAs("QvShared");
}

// Per stored day: (CurrentTime, hits of its counters), read back through the store.
std::vector<std::pair<DWORD, DWORD>> StoredDays(CorvexEntry* p);

// A log whose lines stand out of order by up to a minute, across midnights, read in two parts
// appended between updates (the first ending just after a midnight): every store holds each
// record in its own day, and the stores give one report.
void ExpectShuffledLogStoredWhole(OdbcTrendTest& test, const std::string& dsn);

// SQL run on the test's data source through the engine's binding; false when a statement fails.
bool RunSql(const std::string& dsn, const std::vector<std::string>& statements) {
  OdbcLibrary* lib = EngineOdbc();
  if (!lib) return false;
  OdbcConnection c(lib);
  if (!c.Connect(dsn)) return false;
  for (const std::string& sql : statements) {
    OdbcStatement st(c);
    if (!OdbcOk(st.ExecDirect(sql))) return false;
  }
  return true;
}

// Which of the store's tables the data source lists.
std::vector<std::string> ListedTables(const std::string& dsn) {
  std::vector<std::string> names;
  OdbcLibrary* lib = EngineOdbc();
  OdbcConnection c(lib);
  if (!lib || !c.Connect(dsn)) return names;
  OdbcStatement st(c);
  SQLCHAR type[] = "TABLE";
  if (!OdbcOk(lib->api.Tables(st.handle(), nullptr, 0, nullptr, 0, nullptr, 0, type, SQL_NTS))) return names;
  std::string name;
  while (OdbcOk(st.Fetch()) && st.GetText(3, &name)) {
    if (name.rfind("QVLog", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Per stored day: (CurrentTime, hits of its counters), read back through the store.
std::vector<std::pair<DWORD, DWORD>> StoredDays(CorvexEntry* p) {
  std::vector<std::pair<DWORD, DWORD>> days;
  char path[MAX_PATH] = {};
  GenerateCorvexFilePath(path, p);
  RealtimeDatabase* db = OpenRealtimeDatabase(p, path, 0, 0, 0);
  if (!db) return days;
  MasterTableEntry entry{};
  while (ReadNextMasterEntry(db, &entry)) {
    HGLOBAL handle = AllocAnalysisContext();
    auto* day = static_cast<AnalysisContext*>(GlobalLock(handle));
    DWORD hits = 0;
    if (ReadPeriodFile(&entry, db, day) == kPeriodLoaded) {
      for (DWORD h : day->templateTable.hits) hits += h;
    }
    days.emplace_back(entry.CurrentTime, hits);
    GlobalUnlock(handle);
    DestroyAnalysisContext(handle);
  }
  CloseRealtimeDatabase(db);
  return days;
}

DWORD Lines(const std::string& text) { return static_cast<DWORD>(std::count(text.begin(), text.end(), '\n')); }

// A day whose rows cannot all be written keeps what it held: the write's earlier statements,
// the deletion of the day's old rows among them, are rolled back with it. The update fails
// (never stopped or done), naming the data source and the driver's reason.
TEST_F(OdbcTrendTest, AFailedDayWriteLeavesTheStoredDayAsItWas) {
  ASSERT_TRUE(RunSql("QvTrend", {}));
  CorvexEntry* p = MakeProfile("Site", SpindrelOdbc, "QvTrend");
  ASSERT_TRUE(CVX_CreateODBCTables(p));
  // The update keeps back the log's last second: a marker line stands there.
  const std::string morning = DayOfVisits(kMar4, 0);
  const DWORD marker = kMar4 + 20 * 3600;
  Append(log_, morning + Line(marker, "10.9.9.9", "-", "/late.html", 200, "-"));
  ASSERT_TRUE(UpdateToEnd(p));
  using Days = std::vector<std::pair<DWORD, DWORD>>;
  const Days before = StoredDays(p);
  const DWORD lastVisit = kMar4 + 18 * 3600 + 94;  // the morning's last record: host 5's last page
  ASSERT_EQ(before, (Days{{lastVisit, Lines(morning)}}));

  // Any row naming the poisoned page makes the driver refuse the statement.
  ASSERT_TRUE(RunSql("QvTrend", {"CREATE TRIGGER poison BEFORE INSERT ON QVLogNameTable WHEN NEW.qvString = "
                                 "'/poison.html' BEGIN SELECT RAISE(ABORT, 'refused'); END"}));
  Append(log_, Line(marker + 60, "10.9.9.9", "-", "/poison.html", 200, "-") +
                   Line(marker + 120, "10.9.9.9", "-", "/later.html", 200, "-"));
  g_errors.clear();
  EXPECT_EQ(CVX_UpdateRealtime(nullptr, p, nullptr), REALTIME_UPDATE_FAILED);
  EXPECT_EQ(StoredDays(p), before);
  ASSERT_FALSE(g_errors.empty());
  EXPECT_NE(g_errors[0].find("Write NameTable"), std::string::npos) << g_errors[0];
  auto namesTheSource = [](const std::string& text) {
    return text.find("QvTrend") != std::string::npos && text.find("Mar/4/2024") != std::string::npos &&
           text.find("refused") != std::string::npos;
  };
  EXPECT_TRUE(namesTheSource(g_errors.back())) << testing::PrintToString(g_errors);

  // A report over the day fails the same way, whether it only updates or also writes.
  char report[MAX_PATH];
  std::snprintf(report, sizeof report, "%s", (root_ + "out/site.htm").c_str());
  for (const int updateOnly : {1, 0}) {
    SCOPED_TRACE(updateOnly);
    g_errors.clear();
    EXPECT_EQ(CVX_DoRealtime(p, report, "Standard", ContinueReport, nullptr, 3, kMar4, kMar4 + kDay - 1, nullptr,
                             "English", nullptr, 0, updateOnly),
              REALTIME_REPORT_NOT_STORED);
    EXPECT_FALSE(fs::exists(report));
    ASSERT_FALSE(g_errors.empty());
    EXPECT_TRUE(namesTheSource(g_errors.back())) << testing::PrintToString(g_errors);
    char summary[SUMMARY_ERROR_SIZE] = "";
    CVX_GetSummaryErrMsg(summary);
    EXPECT_TRUE(namesTheSource(summary)) << summary;
  }
  EXPECT_EQ(StoredDays(p), before);

  // Without the trigger the day takes the new records.
  ASSERT_TRUE(RunSql("QvTrend", {"DROP TRIGGER poison"}));
  ASSERT_TRUE(UpdateToEnd(p));
  EXPECT_EQ(StoredDays(p), (Days{{marker + 60, Lines(morning) + 2}}));
}

// A store looked at before its first update (the profile list reads its dates) holds no days
// and says nothing: its tables are made by the update, which asks no missing table either.
TEST_F(OdbcTrendTest, AStoreNotYetMadeReadsAsEmptyWithoutErrors) {
  odbctest::PostgresServer server;
  std::vector<std::string> sources = {"QvTrend"};
  if (server.why().empty()) sources.push_back("QvShared");
  Append(log_, DayOfVisits(kMar4, 0) + Line(kMar4 + 20 * 3600, "10.9.9.9", "-", "/late.html", 200, "-"));
  for (const std::string& dsn : sources) {
    SCOPED_TRACE(dsn);
    CorvexEntry* p = MakeProfile("Site", SpindrelOdbc, dsn);
    g_errors.clear();
    EXPECT_EQ(StoredDays(p), (std::vector<std::pair<DWORD, DWORD>>{}));
    EXPECT_EQ(ListedTables(dsn), std::vector<std::string>{});
    ASSERT_TRUE(UpdateToEnd(p));
    EXPECT_EQ(StoredDays(p).size(), 1u);
    EXPECT_EQ(g_errors, std::vector<std::string>{});
  }
}

// A database that is gone fails the update and the report with the driver's reason: never
// "done" with nothing stored, never a stop.
TEST_F(OdbcTrendTest, ALostDatabaseFailsTheRunWithItsReason) {
  CorvexEntry* p = nullptr;
  const std::string morning = DayOfVisits(kMar4, 0);
  const DWORD marker = kMar4 + 20 * 3600;
  {
    odbctest::PostgresServer server;
    if (!server.why().empty()) GTEST_SKIP() << "no PostgreSQL server: " << server.why();
    p = MakeProfile("Site", SpindrelOdbc, "QvShared");
    Append(log_, morning + Line(marker, "10.9.9.9", "-", "/late.html", 200, "-"));
    ASSERT_TRUE(UpdateToEnd(p));
  }
  Append(log_, Line(marker + 60, "10.9.9.9", "-", "/later.html", 200, "-"));
  auto namesTheReason = [](const std::string& text) {
    return text.find("QvShared") != std::string::npos && text.find("onnect") != std::string::npos;
  };
  g_errors.clear();
  EXPECT_EQ(CVX_UpdateRealtime(nullptr, p, nullptr), REALTIME_UPDATE_FAILED);
  ASSERT_FALSE(g_errors.empty());
  EXPECT_TRUE(namesTheReason(g_errors.back())) << testing::PrintToString(g_errors);
  // A data source has no database file and no disk to blame: no text 5675 (shown by its id alone).
  for (const std::string& shown : g_errors) EXPECT_NE(shown, ": ") << testing::PrintToString(g_errors);
  char report[MAX_PATH];
  std::snprintf(report, sizeof report, "%s", (root_ + "out/site.htm").c_str());
  g_errors.clear();
  EXPECT_EQ(CVX_DoRealtime(p, report, "Standard", ContinueReport, nullptr, 3, kMar4, kMar4 + kDay - 1, nullptr,
                           "English", nullptr, 0, 0),
            REALTIME_REPORT_NOT_STORED);
  char summary[SUMMARY_ERROR_SIZE] = "";
  CVX_GetSummaryErrMsg(summary);
  EXPECT_TRUE(namesTheReason(summary)) << summary;
  EXPECT_FALSE(fs::exists(report));
}

// A server that takes the connection and never answers holds the run only for the login
// time-out of the module settings.
TEST_F(OdbcTrendTest, AServerThatNeverAnswersFailsAfterTheLoginTimeout) {
  if (odbctest::FirstMatch("/usr/lib/*/odbc/psqlodbcw.so").empty()) GTEST_SKIP() << "no PostgreSQL ODBC driver";
  ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "ODBCLoginTimeout", "1", (root_ + "qvm_site/qvm_site.ini").c_str()));
  qvtest::LoopbackSocket silent;  // listens, never accepts: connections wait in its backlog
  const std::string text = "Driver=PostgreSQL;Servername=127.0.0.1;Port=" + std::to_string(silent.port()) +
                           ";Database=postgres;Username=qv";
  CorvexEntry* p = MakeProfile("Site", SpindrelOdbc, text);
  Append(log_, DayOfVisits(kMar4, 0) + Line(kMar4 + 20 * 3600, "10.9.9.9", "-", "/late.html", 200, "-"));
  g_errors.clear();
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(CVX_UpdateRealtime(nullptr, p, nullptr), REALTIME_UPDATE_FAILED);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
  ASSERT_FALSE(g_errors.empty());
  EXPECT_NE(g_errors.back().find("timeout"), std::string::npos) << testing::PrintToString(g_errors);
}

// A stop while the data source holds a statement (here a trigger that waits ten minutes)
// cancels it: the day's write ends at once as stopped, with nothing stored and nothing shown.
// The stops keep coming, so they also meet the statements before (reading the stored days) and
// statements just ending: wherever one lands, the update and the report run end as stopped,
// never as up to date or as a database fault.
TEST_F(OdbcTrendTest, AStopCancelsAStatementTheServerHolds) {
  odbctest::PostgresServer server;
  if (!server.why().empty()) GTEST_SKIP() << "no PostgreSQL server: " << server.why();
  CorvexEntry* p = MakeProfile("Site", SpindrelOdbc, "QvShared");
  ASSERT_TRUE(CVX_CreateODBCTables(p));
  ASSERT_TRUE(RunSql("QvShared", {"CREATE FUNCTION qv_slow() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(600); "
                                  "RETURN NEW; END $$ LANGUAGE plpgsql",
                                  "CREATE TRIGGER slow BEFORE INSERT ON \"QVLogNameTable\" FOR EACH ROW EXECUTE "
                                  "FUNCTION qv_slow()",
                                  "COMMIT"}));
  Append(log_, DayOfVisits(kMar4, 0) + Line(kMar4 + 20 * 3600, "10.9.9.9", "-", "/late.html", 200, "-"));
  std::atomic<bool> done{false};
  // The stop comes from another thread, as a signal's does, until the update has ended.
  std::thread stopper([&done] {
    while (!done) {
      CancelRunningOdbcStatements();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  g_errors.clear();
  const auto began = std::chrono::steady_clock::now();
  const int r = CVX_UpdateRealtime(nullptr, p, nullptr);
  char report[MAX_PATH];
  std::snprintf(report, sizeof report, "%s", (root_ + "out/site.htm").c_str());
  const int reported = CVX_DoRealtime(p, report, "Standard", ContinueReport, nullptr, 3, kMar4, kMar4 + kDay - 1,
                                      nullptr, "English", nullptr, 0, 0);
  done = true;
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
  EXPECT_EQ(r, REALTIME_UPDATE_MORE);
  EXPECT_EQ(reported, REALTIME_REPORT_CANCELLED);
  EXPECT_EQ(g_errors, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(report));
  for (const auto& day : StoredDays(p)) EXPECT_EQ(day.second, 0u);
}

// The number in the first column of the first row a query gives (-1 when it fails).
long long QueryNumber(const std::string& dsn, const std::string& sql) {
  OdbcLibrary* lib = EngineOdbc();
  OdbcConnection c(lib);
  if (!lib || !c.Connect(dsn)) return -1;
  OdbcStatement st(c);
  uint32_t n = 0;
  if (!OdbcOk(st.ExecDirect(sql)) || !OdbcOk(st.Fetch()) || !st.GetInt(1, &n)) return -1;
  return n;
}

// A busy day's rows go in batches, many rows to a statement, on SQLite and PostgreSQL alike;
// the report read back is the file store's.
TEST_F(OdbcTrendTest, ADaysRowsAreWrittenInBatches) {
  std::string day;
  for (int i = 0; i < 300; ++i) {
    const DWORD t = kMar4 + 3600 + i * 60;
    day += Line(t, "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200), "-",
                "/page" + std::to_string(i % 700) + ".html", i % 9 ? 200 : 404, "-");
  }
  Append(log_, day + Line(kMar4 + 23 * 3600, "10.9.9.9", "-", "/late.html", 200, "-"));
  odbctest::PostgresServer server;
  std::vector<std::string> sources = {"QvTrend"};
  if (server.why().empty()) sources.push_back("QvShared");
  CorvexEntry* files = MakeProfile("Site", SpindrelFiles, "");
  ASSERT_TRUE(UpdateToEnd(files));
  const std::string fromFiles = Report(files, "files");
  for (const std::string& dsn : sources) {
    SCOPED_TRACE(dsn);
    CorvexEntry* p = MakeProfile("Site", SpindrelOdbc, dsn);
    ASSERT_TRUE(CVX_CreateODBCTables(p));
    const uint64_t before = OdbcStatementRuns();
    EXPECT_EQ(CVX_UpdateRealtime(nullptr, p, nullptr), REALTIME_UPDATE_DONE);
    const uint64_t runs = OdbcStatementRuns() - before;
    long long rows = 0;
    for (const char* table : {"QVLogNameTable", "QVLogDwordIntervalTable", "QVLogTopNameTable", "QVLogSortIndexTable"}) {
      const long long n = QueryNumber(dsn, std::string("SELECT COUNT(*) FROM \"") + table + "\"");
      ASSERT_GE(n, 0) << table;
      rows += n;
    }
    EXPECT_GT(rows, 1000);
    EXPECT_LT(runs * 20, static_cast<uint64_t>(rows)) << runs << " statements for " << rows << " rows";
    EXPECT_TRUE(Comparable(Report(p, dsn)) == Comparable(fromFiles));
  }
  EXPECT_EQ(g_errors, std::vector<std::string>{});
}

// Engine times past 2^31 (days from 2038 on) are kept whole: stored as the 32-bit pattern,
// bound as parameters, and read back as the day and times they were.
TEST_F(OdbcTrendTest, DaysFrom2038OnKeepTheirTimes) {
  const DWORD day = At(2040, 2, 1);
  ASSERT_GT(day, 0x80000000u);
  const std::string visits = DayOfVisits(day, 0);
  Append(log_, visits + Line(day + 20 * 3600, "10.9.9.9", "-", "/late.html", 200, "-"));
  // SQLite keeps integers in 64 bits, PostgreSQL's integer column in 32.
  odbctest::PostgresServer server;
  std::vector<std::string> sources = {"QvTrend"};
  if (server.why().empty()) sources.push_back("QvShared");
  for (const std::string& dsn : sources) {
    SCOPED_TRACE(dsn);
    CorvexEntry* p = MakeProfile("Site", SpindrelOdbc, dsn);
    ASSERT_TRUE(UpdateToEnd(p));
    using Days = std::vector<std::pair<DWORD, DWORD>>;
    EXPECT_EQ(StoredDays(p), (Days{{day + 18 * 3600 + 94, Lines(visits)}}));
  }
  EXPECT_EQ(g_errors, std::vector<std::string>{});
}

// The existence check creates the tables that come before the first one found and says so;
// dropping the store lets it be created whole again.
TEST_F(OdbcTrendTest, TablesAreCreatedUpToTheFirstThatExists) {
  ASSERT_TRUE(RunSql("QvTrend", {"CREATE TABLE QVLogNameTable (StartTime integer)"}));
  CorvexEntry* p = MakeProfile("Site", SpindrelOdbc, "QvTrend");
  EXPECT_TRUE(CVX_DoODBCTablesExist(p));
  using Names = std::vector<std::string>;
  EXPECT_EQ(ListedTables("QvTrend"),
            (Names{"QVLogMasterTable", "QVLogNameTable", "QVLogSummaryTable", "QVLogTemplateTable"}));
  EXPECT_FALSE(CVX_CreateODBCTables(p));
  CVX_DeleteODBCDatabase(p);
  EXPECT_EQ(ListedTables("QvTrend"), Names{});
  EXPECT_TRUE(CVX_CreateODBCTables(p));
  EXPECT_EQ(ListedTables("QvTrend").size(), 10u);

  // A data source that cannot be reached makes neither call succeed.
  std::snprintf(p->ODBCSpindrel, sizeof p->ODBCSpindrel, "NoSuchSource");
  g_errors.clear();
  EXPECT_FALSE(CVX_CreateODBCTables(p));
  EXPECT_FALSE(CVX_DoODBCTablesExist(p));
  ASSERT_FALSE(g_errors.empty());
  EXPECT_NE(g_errors[0].find("Error connecting to driver"), std::string::npos) << g_errors[0];
}

// A report's database look-up goes to the profile's data source: with "only entries found"
// the visitors table shows the rows the database knows, each with its columns, escaped.
TEST_F(OdbcTrendTest, ReportsShowTheLookedUpColumnsOfTheVisitors) {
  odbctest::FreshDatabase("QvOwners");
  ASSERT_TRUE(odbctest::RunSqlDirect(
      "QvOwners", {"CREATE TABLE owners (host varchar(100), owner varchar(100), rooms integer)",
                   "INSERT INTO owners VALUES ('10.0.0.3', 'Smith & <Sons>', 12)",
                   "INSERT INTO owners VALUES ('gw.example.com', 'o''brien', 3)"}));
  std::filesystem::remove(root_ + "qvm_site/Template/template.var");
  std::ofstream(root_ + "qvm_site/Template/template.var", std::ios::binary)
      << "<P>%%TopUsersDesc[0]%%|%%TopUserTabulonData%%</P>\r\n<P>%%TopUsersDesc[1]%%|%%TopUserTabulonData%%</P>\r\n"
         "<P>%%TopUsersDesc[2]%%|%%TopUserTabulonData%%</P>\r\n%%Close_TabulonDomain%%\r\n";
  CorvexEntry* p = MakeProfile("Site", SpindrelFiles, "");
  TabulonDataStruct rooms{SQL_INTEGER, 3, "rooms", 1, nullptr};
  TabulonDataStruct owner{SQL_VARCHAR, 2, "owner", 0, &rooms};
  TabulonStruct lookup{};
  lookup.Enabled = 1;
  lookup.ShowOnly = 1;
  std::snprintf(lookup.DSN, sizeof lookup.DSN, "QvOwners");
  std::snprintf(lookup.Table, sizeof lookup.Table, "owners");
  std::snprintf(lookup.KeyColumn, sizeof lookup.KeyColumn, "host");
  lookup.Columns = &owner;
  p->TabulonIP = &lookup;
  Append(log_, DayOfVisits(kMar4, 0) + Line(kMar4 + 20 * 3600, "10.9.9.9", "-", "/late.html", 200, "-"));
  ASSERT_TRUE(UpdateToEnd(p));
  HGLOBAL sections = GlobalAlloc(GHND, sizeof(TemplateSectionInfo));
  char report[MAX_PATH];
  std::snprintf(report, sizeof report, "%s", (root_ + "out/site.htm").c_str());
  EXPECT_EQ(CVX_DoRealtime(p, report, "Standard", ContinueReport, nullptr, 3, kMar4, kMar4 + kDay - 1, nullptr,
                           "English", sections, 1, 0),
            REALTIME_REPORT_DONE);
  GlobalFree(sections);
  p->TabulonIP = nullptr;
  const std::string page = qvtest::ReadAll(report);
  EXPECT_NE(page.find("<P>10.0.0.3|Smith &amp; &lt;Sons&gt;<BR>12</P>"), std::string::npos) << page;
  EXPECT_NE(page.find("<P>gw.example.com|o'brien<BR>3</P>"), std::string::npos) << page;
  EXPECT_EQ(page.find("10.0.0.1"), std::string::npos) << page;
  EXPECT_EQ(g_errors, std::vector<std::string>{});
}

// Doubles are stored as the decimal text of their integer part; beyond 29 digits nothing is
// stored and the failure is shown.
TEST_F(OdbcTrendTest, DoublesBecomeIntegerTexts) {
  EXPECT_EQ(trendodbc::DoubleToIntegerText(1234567.9), "1234567");
  EXPECT_EQ(trendodbc::DoubleToIntegerText(0), "0");
  EXPECT_EQ(trendodbc::TextToDouble("1234567"), 1234567.0);
  EXPECT_EQ(trendodbc::TextToDouble(""), 0.0);
  g_errors.clear();
  EXPECT_EQ(trendodbc::DoubleToIntegerText(1e30), "");
  EXPECT_EQ(g_errors, std::vector<std::string>{"ODBC Error: Double value larger than 29 digits"});
}

void ExpectShuffledLogStoredWhole(OdbcTrendTest& test, const std::string& dsn) {
  const std::vector<shuffledlog::Line> lines = shuffledlog::Build(kMar4, 3);
  ASSERT_TRUE(shuffledlog::CrossesMidnightOutOfOrder(lines));
  size_t split = 0;
  while (lines[split].time < kMar4 + 2 * kDay) ++split;
  split += 2;
  CorvexEntry* files = test.MakeProfile("Site", SpindrelFiles, "");
  CorvexEntry* odbc = test.MakeProfile("Site", SpindrelOdbc, dsn);
  Append(test.log_, shuffledlog::Text(lines, 0, split));
  ASSERT_TRUE(test.UpdateToEnd(files));
  ASSERT_TRUE(test.UpdateToEnd(odbc));
  // The final second is held back by the update.
  const std::string last = shuffledlog::CombinedLine(kMar4 + 2 * kDay + 23 * 3600, "10.9.9.9", "/late.html", 200, 10, "-", 0);
  Append(test.log_, shuffledlog::Text(lines, split, lines.size()) + last + last);
  ASSERT_TRUE(test.UpdateToEnd(files));
  ASSERT_TRUE(test.UpdateToEnd(odbc));

  const std::vector<uint32_t> perDay = shuffledlog::LinesPerDay(lines, kMar4, 3);
  for (CorvexEntry* p : {files, odbc}) {
    const auto days = StoredDays(p);
    ASSERT_EQ(days.size(), 3u);
    for (size_t d = 0; d < 3; ++d) EXPECT_EQ(days[d].second, perDay[d]) << "store " << p->SpindrelFlag << " day " << d;
  }
  const std::string fromFiles = test.Report(files, "files");
  const std::string fromOdbc = test.Report(odbc, "odbc");
  EXPECT_EQ(g_errors, std::vector<std::string>{});
  ASSERT_GT(fromFiles.size(), 1000u);
  EXPECT_EQ(Comparable(fromOdbc), Comparable(fromFiles));
}

TEST_F(OdbcTrendTest, SqliteStoreHoldsEveryLineOfAShuffledLog) {
  ExpectShuffledLogStoredWhole(*this, "QvTrend");
}

TEST_F(OdbcTrendTest, PostgresStoreHoldsEveryLineOfAShuffledLog) {
  odbctest::PostgresServer server;
  if (!server.why().empty()) GTEST_SKIP() << "no PostgreSQL server: " << server.why();
  ExpectShuffledLogStoredWhole(*this, "QvShared");
}

}  // namespace
}  // namespace odbc_trend_test
