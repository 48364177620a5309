// Database look-ups against a real SQLite data source: the key's row gives its columns in
// report order, a missing row gives none, and neither key nor names can change the statement.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "odbc_api.h"
#include "odbc_tabulon.h"
#include "odbc_test_support.h"

namespace odbc_tabulon_test {
namespace {

using namespace hitcore;

// Global because RecordError is a plain function with no fixture to write to. SetUp empties it, so
// a test counts only the messages raised since then.
std::vector<std::string> g_errors;
void RecordError(HWND, LPCSTR caption, LPCSTR message, UINT, UINT, int) {
  g_errors.push_back(std::string(caption ? caption : "") + ": " + (message ? message : ""));
}

// The profile points at lookup_, which heads the linked columns_; all are members, so the pointers
// hold for the whole test and a test can edit lookup_ in place.
class TabulonTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    if (odbctest::SqliteDriver().empty()) GTEST_SKIP() << "no SQLite ODBC driver";
    EngineTest::SetUp();
    ASSERT_EQ(Register(nullptr, RecordError), 0);
    g_errors.clear();
    odbctest::FreshDatabase("QvOwners");
    odbctest::WriteIni();
    // SQL doubles a quote inside a literal, so the stored owner is Acme ' Sons and the second host
    // is x' OR '1'='1.
    ASSERT_TRUE(odbctest::RunSqlDirect(
        "QvOwners", {"CREATE TABLE owners (host varchar(100), owner varchar(100), rooms integer, rent double)",
                     "INSERT INTO owners VALUES ('10.0.0.1', 'Acme '' Sons', 12, 2.5)",
                     "INSERT INTO owners VALUES ('x'' OR ''1''=''1', 'hostile', 1, 1)"}));
    std::snprintf(lookup_.DSN, sizeof lookup_.DSN, "QvOwners");
    std::snprintf(lookup_.Table, sizeof lookup_.Table, "owners");
    std::snprintf(lookup_.KeyColumn, sizeof lookup_.KeyColumn, "host");
    lookup_.Enabled = 1;
    // Report order: rent, owner, then rooms at 3 after a gap, which ends the list.
    columns_[0] = {SQL_DOUBLE, 4, "rent", 0, &columns_[1]};
    columns_[1] = {SQL_VARCHAR, 2, "owner", 1, &columns_[2]};
    // No column has position 2, so a found row yields two values and the 12 rooms never appear.
    columns_[2] = {SQL_INTEGER, 3, "rooms", 3, nullptr};
    lookup_.Columns = &columns_[0];
    profile_.TabulonIP = &lookup_;
  }
  void TearDown() override {
    CloseTabulonDatabase();
    EngineTest::TearDown();
  }

  std::vector<std::string> Lookup(const char* key) {
    // The leftover entry shows that a look-up empties the vector even when no row matches.
    std::vector<std::string> columns = {"stale"};
    // A missing row still counts as success; only the empty result tells it apart.
    EXPECT_TRUE(LookupTabulon(&profile_, TabulonKind::Address, key, columns)) << key;
    return columns;
  }

  TabulonStruct lookup_{};
  TabulonDataStruct columns_[3]{};
  CorvexEntry profile_{};
};

TEST_F(TabulonTest, RowsGiveTheirColumnsInReportOrder) {
  ASSERT_TRUE(ConnectTabulonDatabase(&lookup_));
  ASSERT_TRUE(PrepareTabulonQuery(&profile_, TabulonKind::Address));
  using Columns = std::vector<std::string>;
  EXPECT_EQ(Lookup("10.0.0.1"), (Columns{"2.500000", "Acme ' Sons"}));
  EXPECT_EQ(Lookup("10.0.0.9"), Columns{});
  // The key is a value, never a part of the statement.
  EXPECT_EQ(Lookup("x' OR '1'='1"), (Columns{"1.000000", "hostile"}));
  // Pasted into the SQL, this key would match every row; bound as a value it matches none.
  EXPECT_EQ(Lookup("' OR 1=1 --"), Columns{});
  EXPECT_EQ(g_errors, std::vector<std::string>{});
}

TEST_F(TabulonTest, IncompleteOrUnsafeSettingsAreRefused) {
  TabulonStruct incomplete = lookup_;
  // An empty key column is refused at connect without a message, since the count of one below
  // includes no earlier error.
  incomplete.KeyColumn[0] = 0;
  EXPECT_FALSE(ConnectTabulonDatabase(&incomplete));

  std::snprintf(lookup_.Table, sizeof lookup_.Table, "owners; DROP TABLE owners");
  // Connecting accepts the bad table name; it is refused only when the query is prepared.
  ASSERT_TRUE(ConnectTabulonDatabase(&lookup_));
  EXPECT_FALSE(PrepareTabulonQuery(&profile_, TabulonKind::Address));
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].rfind("ODBC Error: ", 0), 0u) << g_errors[0];
  CloseTabulonDatabase();

  std::snprintf(lookup_.DSN, sizeof lookup_.DSN, "NoSuchSource");
  // Drops the table-name error so that the next count covers the failed connection alone.
  g_errors.clear();
  EXPECT_FALSE(ConnectTabulonDatabase(&lookup_));
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_NE(g_errors[0].find("Error connecting to driver"), std::string::npos) << g_errors[0];
}

}  // namespace
}  // namespace odbc_tabulon_test
