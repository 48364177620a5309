// A web server that logs into an ODBC table: the real program's report of an "odbc:" profile
// (a SQLite data source named in the test's odbc.ini) is the report of the same rows as a text
// log, whatever order the table keeps them in.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../engine/tests/odbc_test_support.h"
#include "program_test_support.h"
#include "qvwin.h"
#include "qvwin/controls.h"
#include "test_support.h"

namespace odbc_log_run_test {
namespace {

namespace fs = std::filesystem;
using progtest::ProgramCopy;
using progtest::ProgramProcess;

bool PanelControlsExist() {
  qvp::RegisterControlClasses();
  WNDCLASSA wc{};
  return GetClassInfoA(nullptr, "SysListView32", &wc) && GetClassInfoA(nullptr, "SysTabControl32", &wc);
}

// One row: its time (minutes after 4 March 2024 08:00), its insert and its line.
struct LogRow {
  int minute;
  std::string insert;
  std::string line;
};

LogRow MakeRow(int minute, const std::string& host, const std::string& user, const std::string& target, int status,
               int bytes) {
  const int hour = 8 + minute / 60, min = minute % 60;
  auto quoted = [](std::string v) {
    for (size_t at = v.find('\''); at != std::string::npos; at = v.find('\'', at + 2)) v.insert(at, "'");
    return "'" + v + "'";
  };
  char time[40];
  std::snprintf(time, sizeof time, "2024-03-04 %02d:%02d:17", hour, min);
  LogRow r;
  r.minute = minute;
  r.insert = "INSERT INTO weblog VALUES (" + quoted(host) + ", " + quoted(user) + ", '" + time +
             "', 'W3SVC1', 'WEB1', '10.0.0.9', 15, 200, " + std::to_string(bytes) + ", " + std::to_string(status) +
             ", 0, 'GET', " + quoted(target) + ", '-')";
  r.line = host + ", " + user + ", 3/4/2024, " + std::to_string(hour) + ":" + std::to_string(min) + ":17, W3SVC1, "
           "WEB1, 10.0.0.9, 15, 200, " + std::to_string(bytes) + ", " + std::to_string(status) + ", 0, GET, " +
           target + ", -, \r\n";
  return r;
}

// The page without the lines that say when and how fast it was made.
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

std::string Statistic(const std::string& report, const std::string& label) {
  const std::string head = "<TD>" + label + "</TD><TD CLASS=\"n\">";
  size_t at = report.find(head);
  if (at == std::string::npos) return "(no row " + label + ")";
  at += head.size();
  return report.substr(at, report.find("</TD>", at) - at);
}

class OdbcLogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
    if (odbctest::SqliteDriver().empty()) GTEST_SKIP() << "no SQLite ODBC driver";
    fs::create_directories(Data());
  }
  fs::path Data() const { return copy.dir() / "qvm_site/datfiles"; }
  // The profile and its memorized report; both reports go to folders of the same name.
  void AddProfile(const std::string& name, const std::string& log) const {
    std::ofstream(Data() / (name + ".wlp"), std::ios::binary)
        << "[Profile]\r\nVersion=4\r\nDescription=Site\r\nLogFilePath=" << log << "\r\n";
    std::ofstream(Data() / (name + ".MSS"), std::ios::binary)
        << "[General]\r\nDescription=Site report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
           "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs="
        << Report(name) << "\r\n\r\n[Content]\r\n";
  }
  std::string Report(const std::string& name) const { return copy.dir() / ("Reports/" + name + "/site.htm"); }
  int Run(const std::string& name, std::string* errors) const {
    ProgramProcess run(copy, {"/rf", name + ".wlp", name + ".MSS"});
    const int status = run.Wait();
    *errors = run.Errors();
    return status;
  }

  ProgramCopy copy;
};

TEST_F(OdbcLogRun, OdbcProfileReportsLikeTheSameRowsAsATextLog) {
  const char* const kHosts[] = {"10.0.0.1", "www.acme.de", "10.0.0.3", "gw.example.com"};
  const char* const kUsers[] = {"-", "o'brien;--", "ann", "bob/*"};
  const char* const kTargets[] = {"/index.html", "/it's;DROP TABLE weblog;--.html", "/a.html", "/b/*c*/.html",
                                  "/missing.html"};
  std::vector<LogRow> rows;
  for (int i = 0; i < 60; ++i) {
    rows.push_back(MakeRow((i * 37) % 600, kHosts[i % 4], kUsers[i % 4], kTargets[i % 5], i % 5 == 4 ? 404 : 200,
                           100 + 7 * i));
  }
  // The table keeps the rows out of time order; the text log has them in order.
  std::vector<std::string> sql = {
      "CREATE TABLE weblog (ClientHost varchar(255), username varchar(255), LogTime datetime, service varchar(255), "
      "machine varchar(255), serverip varchar(50), processingtime int, bytesrecvd int, bytessent int, "
      "servicestatus int, win32status int, operation varchar(255), target varchar(255), parameters varchar(255))"};
  for (const LogRow& r : rows) sql.push_back(r.insert);
  odbctest::FreshDatabase("QvWebLog");
  odbctest::WriteIni();
  ASSERT_TRUE(odbctest::RunSqlDirect("QvWebLog", sql));
  std::stable_sort(rows.begin(), rows.end(), [](const LogRow& a, const LogRow& b) { return a.minute < b.minute; });
  std::string text;
  for (const LogRow& r : rows) text += r.line;
  fs::create_directories(copy.dir() / "logs");
  std::ofstream(copy.dir() / "logs/weblog.log", std::ios::binary) << text;

  AddProfile("TEXT", copy.dir() / "logs/weblog.log");
  AddProfile("ODBC", "odbc:QvWebLog");
  std::string errors;
  ASSERT_EQ(Run("TEXT", &errors), 0) << errors;
  ASSERT_EQ(Run("ODBC", &errors), 0) << errors;
  const std::string fromText = qvtest::ReadAll(Report("TEXT"));
  const std::string fromOdbc = qvtest::ReadAll(Report("ODBC"));
  EXPECT_EQ(Statistic(fromOdbc, "All hits"), std::to_string(rows.size()));
  EXPECT_EQ(Comparable(fromOdbc), Comparable(fromText));
  EXPECT_NE(fromOdbc.find("/it's;DROP TABLE weblog;--.html"), std::string::npos);
  EXPECT_NE(fromOdbc.find("o'brien;--"), std::string::npos);
}

// True when a connection waiting on `listener` began as a PostgreSQL client does (a startup,
// SSL or GSS request: a length word, then the protocol's code). Other tests' processes probe
// ports they believe free, and one may land on this one: their connections say something else
// or nothing.
bool PostgresClientCame(int listener) {
  pollfd waiting{listener, POLLIN, 0};
  while (poll(&waiting, 1, 0) == 1) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return false;
    unsigned char head[8] = {};
    size_t got = 0;
    pollfd data{fd, POLLIN, 0};
    while (got < sizeof head && poll(&data, 1, 500) == 1) {
      const ssize_t n = recv(fd, head + got, sizeof head - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    const uint32_t code = (uint32_t{head[4]} << 24) | (uint32_t{head[5]} << 16) | (uint32_t{head[6]} << 8) | head[7];
    if (got == sizeof head && (code == 0x00030000 || code == 80877103 || code == 80877104)) return true;
  }
  return false;
}

// A report request touches only its own profile's trend database: another profile's ODBC store
// (here a server that would take the connection and never answer) is not connected to.
TEST_F(OdbcLogRun, AReportRunLeavesOtherProfilesStoresAlone) {
  if (odbctest::FirstMatch("/usr/lib/*/odbc/psqlodbcw.so").empty()) GTEST_SKIP() << "no PostgreSQL ODBC driver";
  odbctest::WriteIni();
  // Should the store be reached all the same, the run is not held long by it.
  const std::string ini = copy.dir() / "qvm_site/qvm_site.ini";
  ASSERT_TRUE(WritePrivateProfileStringA("Defaults", "ODBCLoginTimeout", "1", ini.c_str()));
  qvtest::LoopbackSocket silent;
  fs::create_directories(copy.dir() / "logs");
  std::ofstream(copy.dir() / "logs/site.log", std::ios::binary)
      << "10.0.0.1 - - [04/Mar/2024:08:00:00 +0000] \"GET /index.html HTTP/1.0\" 200 100\n"
         "10.0.0.2 - - [04/Mar/2024:09:00:00 +0000] \"GET /a.html HTTP/1.0\" 200 200\n";
  AddProfile("TEXT", copy.dir() / "logs/site.log");
  std::ofstream(Data() / "OTHER.wlp", std::ios::binary)
      << "[Profile]\r\nVersion=4\r\nDescription=Other\r\nLogFilePath=" << (copy.dir() / "logs/site.log")
      << "\r\nSpindrelFlag=2\r\nODBCSpindrel=Driver=PostgreSQL;Servername=127.0.0.1;Port=" << silent.port()
      << ";Database=postgres;Username=qv\r\n";
  std::string errors;
  ASSERT_EQ(Run("TEXT", &errors), 0) << errors;
  EXPECT_NE(Statistic(qvtest::ReadAll(Report("TEXT")), "All hits"), "(no row All hits)");
  EXPECT_FALSE(PostgresClientCame(silent.fd())) << "the other profile's store was connected to";
}

// A stop (SIGTERM) while the trend store's server holds a statement of the run (a trigger that
// waits ten minutes) cancels the statement: the run ends at once as cancelled.
TEST_F(OdbcLogRun, AStopEndsARunWaitingOnItsTrendStore) {
  odbctest::WriteIni();
  odbctest::PostgresServer server;
  if (!server.why().empty()) GTEST_SKIP() << "no PostgreSQL server: " << server.why();
  fs::create_directories(copy.dir() / "logs");
  const std::string log = copy.dir() / "logs/site.log";
  auto lines = [](int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) {
      text += "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200) + " - - [04/Mar/2024:" +
              (i / 60 < 10 ? "0" : "") + std::to_string(i / 60) + ":" + (i % 60 < 10 ? "0" : "") +
              std::to_string(i % 60) + ":00 +0000] \"GET /p" + std::to_string(i) + ".html HTTP/1.0\" 200 100\n";
    }
    return text;
  };
  std::ofstream(log, std::ios::binary) << lines(0, 100);
  AddProfile("TREND", log);
  std::ofstream(Data() / "TREND.wlp", std::ios::binary | std::ios::app)
      << "SpindrelFlag=2\r\nRealtimeAnalysis=1\r\nODBCSpindrel=QvShared\r\n";
  std::string errors;
  ASSERT_EQ(Run("TREND", &errors), 0) << errors;
  ASSERT_TRUE(odbctest::RunSqlDirect(
      "QvShared", {"CREATE FUNCTION qv_slow() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(600); RETURN NEW; END $$ "
                   "LANGUAGE plpgsql",
                   "CREATE TRIGGER slow BEFORE INSERT ON \"QVLogNameTable\" FOR EACH ROW EXECUTE FUNCTION qv_slow()"}));
  std::ofstream(log, std::ios::binary | std::ios::app) << lines(100, 200);

  ProgramProcess run(copy, {"/rf", "TREND.wlp", "TREND.MSS"});
  // Until the server sleeps in the trigger (the query fails, dividing by 0, while it does not).
  const std::string sleeping = "SELECT 1 / COUNT(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!odbctest::RunSqlDirect("QvShared", {sleeping})) {
    ASSERT_TRUE(run.Running()) << run.Errors();
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(std::chrono::seconds(30)), 1) << run.Errors();
  const std::string schedlog = qvtest::ReadAll(copy.dir() / "SCHEDLOG.TXT");
  EXPECT_NE(schedlog.find("Report cancelled by user."), std::string::npos) << schedlog;
}

}  // namespace
}  // namespace odbc_log_run_test
