// Web-server logs kept in an ODBC table, read from a real SQLite data source: rows become IIS
// lines in time order, hostile values pass unchanged, and what cannot be read is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "log_handle.h"
#include "log_handle_source.h"
#include "log_reader.h"
#include "odbc_api.h"
#include "odbc_log_source.h"
#include "odbc_test_support.h"

namespace odbc_log_source_test {
namespace {

std::vector<std::string> g_errors;
void RecordError(HWND, LPCSTR caption, LPCSTR message, UINT, UINT, int) {
  g_errors.push_back(std::string(caption ? caption : "") + ": " + (message ? message : ""));
}

TEST(OdbcTimeText, DriverTextsBecomeTheLinesDateAndTime) {
  const struct {
    int order;
    const char* text;
    const char* line;
  } cases[] = {
      {0, "2024-03-04 09:05:03", "03/04/2024, 9:05:03"},
      {1, "2024-03-04 09:05:03", "04/03/2024, 9:05:03"},
      {2, "2024-03-04 09:05:03", "2024/03/04, 9:05:03"},
      {0, "3/4/2024 12:15:00 PM", "3/4/2024, 12:15:00"},
      {0, "3/4/2024 12:15:00 AM", "3/4/2024, 0:15:00"},
      {0, "3/4/2024 3:15:00 PM", "3/4/2024, 15:15:00"},
      {0, "3/4/2024 11.15.00", "3/4/2024, 11.15.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertODBCTimeText(c.order, c.text), c.line) << c.text;
  EXPECT_EQ(FormatODBCTimestamp(0, 2024, 3, 4, 9, 5, 3), "3/4/2024, 9:5:3");
  EXPECT_EQ(FormatODBCTimestamp(1, 2024, 3, 4, 9, 5, 3), "4/3/2024, 9:5:3");
  EXPECT_EQ(FormatODBCTimestamp(2, 2024, 3, 4, 9, 5, 3), "2024/3/4, 9:5:3");
}

class OdbcLogSourceTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    if (odbctest::SqliteDriver().empty()) GTEST_SKIP() << "no SQLite ODBC driver";
    EngineTest::SetUp();
    ASSERT_EQ(Register(nullptr, RecordError), 0);
    g_errors.clear();
    odbctest::FreshDatabase("QvLog");
    odbctest::WriteIni();
  }

  // Runs the statements on the data source; false when one fails.
  bool Sql(const std::vector<std::string>& statements) {
    OdbcLibrary* lib = EngineOdbc();
    if (!lib) return false;
    OdbcConnection c(lib);
    if (!c.Connect("QvLog")) return false;
    for (const std::string& sql : statements) {
      OdbcStatement st(c);
      if (!OdbcOk(st.ExecDirect(sql))) return false;
    }
    return true;
  }

  // Every line of the source, read through the handle layer as the record reader reads it.
  std::vector<std::string> ReadLines(const char* path, uint64_t* size) {
    std::vector<std::string> lines;
    LogHandle* log = LogCreateFile(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0);
    if (log == INVALID_LOG_HANDLE) return lines;
    *size = LogGetFileSize(log);
    LogHandleSource source(log);
    char buffer[4096];
    for (uint64_t pos = 0;;) {
      uint32_t length = 0;
      uint64_t next = pos;
      if (source.ReadRow(pos, buffer, sizeof buffer, &length, &next) != kReadRecord) break;
      lines.emplace_back(buffer, length);
      pos = next;
    }
    CVX_CloseODBC(log);
    LogCloseHandle(log);
    return lines;
  }
};

constexpr const char kIisTable[] =
    "CREATE TABLE weblog (ClientHost varchar(255), username varchar(255), LogTime datetime, service varchar(255), "
    "machine varchar(255), serverip varchar(50), processingtime int, bytesrecvd int, bytessent int, "
    "servicestatus int, win32status int, operation varchar(255), target varchar(255), parameters varchar(255))";

std::string Row(const char* host, const char* user, const char* time, int sent, const char* target) {
  return std::string("INSERT INTO weblog VALUES ('") + host + "', " + user + ", '" + time +
         "', 'W3SVC1', 'WEB1', '10.0.0.9', 15, 200, " + std::to_string(sent) + ", 200, 0, 'GET', '" + target +
         "', '-')";
}

// Rows out of time order come back sorted, each as its IIS line; values that would end an SQL
// statement pass unchanged; a row whose time is not a time is left out.
TEST_F(OdbcLogSourceTest, IndexedRowsComeInTimeOrderAsIisLines) {
  ASSERT_TRUE(Sql({kIisTable, Row("10.0.0.2", "'o''brien;--'", "2024-03-04 10:00:05", 300, "/b.html"),
                   Row("10.0.0.1", "NULL", "2024-03-04 09:05:03", 100, "/it''s;DROP TABLE weblog;--.html"),
                   Row("10.0.0.3", "'ann'", "not a time", 5, "/c.html"),
                   Row("10.0.0.4", "'eve'", "2024-03-04 09:30:00", 400, "/*x*/.html")}));
  ASSERT_TRUE(IndexODBCLogRows("QvLog"));
  uint64_t size = 0;
  const std::vector<std::string> lines = ReadLines("odbc:QvLog", &size);
  const std::vector<std::string> expected = {
      "10.0.0.1, -, 3/4/2024, 9:5:3, W3SVC1, WEB1, 10.0.0.9, 15, 200, 100, 200, 0, GET, "
      "/it's;DROP TABLE weblog;--.html, -, \r\n",
      "10.0.0.4, eve, 3/4/2024, 9:30:0, W3SVC1, WEB1, 10.0.0.9, 15, 200, 400, 200, 0, GET, /*x*/.html, -, \r\n",
      "10.0.0.2, o'brien;--, 3/4/2024, 10:0:5, W3SVC1, WEB1, 10.0.0.9, 15, 200, 300, 200, 0, GET, /b.html, -, \r\n"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(size, 100u * expected.size());
  EXPECT_EQ(g_errors, std::vector<std::string>{});
}

// An empty table is a log of size 0 whose first read ends it; an "MS Access" source reads
// table "logfile" with its time as text.
TEST_F(OdbcLogSourceTest, EmptyTablesAndAccessSources) {
  ASSERT_TRUE(Sql({kIisTable}));
  uint64_t size = 1;
  EXPECT_EQ(ReadLines("odbc:QvLog", &size), std::vector<std::string>{});
  EXPECT_EQ(size, 0u);

  ASSERT_TRUE(Sql({"DROP TABLE weblog",
                   "CREATE TABLE logfile (ClientHost varchar(255), username varchar(255), LogTime varchar(40), "
                   "service varchar(255), machine varchar(255), serverip varchar(50), processingtime int, "
                   "bytesrecvd int, bytessent int, servicestatus int, win32status int, operation varchar(255), "
                   "target varchar(255), parameters varchar(255))",
                   "INSERT INTO logfile VALUES ('10.0.0.1', 'ann', '3/4/2024 3:15:07 PM', 'W3SVC1', 'WEB1', "
                   "'10.0.0.9', 15, 200, 100, 200, 0, 'GET', '/a.html', '-')"}));
  const std::vector<std::string> lines = ReadLines("odbc:DSN=QvLog;Description=MS Access", &size);
  EXPECT_EQ(lines, std::vector<std::string>{"10.0.0.1, ann, 3/4/2024, 15:15:07, W3SVC1, WEB1, 10.0.0.9, 15, 200, "
                                            "100, 200, 0, GET, /a.html, -, \r\n"});
}

// A table whose name is not a plain name is never pasted into a statement; without the driver
// manager no ODBC source opens.
TEST_F(OdbcLogSourceTest, UnsafeTableNamesAndAMissingLibraryAreRefused) {
  ASSERT_TRUE(Sql({"CREATE TABLE \"web log; DROP TABLE x\" (a int)"}));
  uint64_t size = 0;
  EXPECT_EQ(LogCreateFile("odbc:QvLog", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0), INVALID_LOG_HANDLE);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].rfind("ODBC Error: ", 0), 0u) << g_errors[0];

  // A data source that is not there is refused with the driver manager's reason.
  g_errors.clear();
  EXPECT_EQ(LogOpenForReading("odbc:DSN=NoSuchSource"), INVALID_LOG_HANDLE);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].rfind("ODBC Error: SQLDriverConnect: ", 0), 0u) << g_errors[0];

  SetOdbcLibraryName("libqv-no-such-odbc.so.9");
  EXPECT_FALSE(IndexODBCLogRows("QvLog"));
  EXPECT_EQ(ReadLines("odbc:QvLog", &size), std::vector<std::string>{});
}

}  // namespace
}  // namespace odbc_log_source_test
