// The trend database kept in ten tables of an ODBC data source: one master row per stored
// day and, keyed by the day's StartTime, its counters, report tables, items, detail lists,
// interval counters and sort indexes. A day is replaced whole inside one transaction, so a
// failed or stopped write leaves the day as it was.
//
// Integer columns hold 32-bit values (as the driver's SQL_INTEGER type, bit pattern kept);
// doubles are decimal texts of their integer part; -1 list links are stored as 0x0FFFFFFD.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hitcore/trenddb.h"
#include "odbc_api.h"

namespace trendodbc {

// SummaryTableType of the VisitorTable's rows and of the TemplateTable's own interval rows.
constexpr DWORD kVisitorTableType = 0x0FFFFFFF;
constexpr DWORD kTemplateRowsType = 0x0FFFFFFE;
// How -1 is stored in the link and list-head columns.
constexpr DWORD kStoredNoSlot = 0x0FFFFFFD;

enum TableId : int {
  kMaster, kTemplate, kSummary, kName, kTopName, kDwordInterval, kDoubleInterval, kSortIndex, kSearchEngine,
  kSearchKeyword, kTableCount
};

struct Column {
  const char* name;
  int length;  // text columns: their length; 0 = integer
};

struct Table {
  const char* name;
  std::vector<Column> columns;
  std::vector<const char*> index;
};

// The ten tables in creation order.
const std::vector<Table>& Tables();

// The store's side of an open RealtimeDatabase.
struct Store {
  explicit Store(OdbcLibrary* lib) : connection(lib) {}
  OdbcConnection connection;
  std::vector<DWORD> starts;  // the master rows' StartTime values, ascending
  size_t cursor = 0;          // the next master row to read
  std::string Name(TableId t) const;    // the table's quoted name
  std::string Col(const char* c) const;  // a column's quoted name
};

// "INSERT INTO t (c1, ...) VALUES (?, ...)", with `rows` groups of markers after VALUES.
std::string InsertSql(const Store& s, TableId t, size_t rows = 1);
// How many rows of the table one insert statement takes on this data source: 1 where the
// DBMS is not known to take several rows in one VALUES list, else as many as its limit of
// parameters per statement allows, up to a batch.
size_t RowsPerInsert(const Store& s, TableId t);
// Whether the data source takes a batch as one array per column (PostgreSQL): a statement of a
// few parameters however many rows it carries, which the server unpacks far faster than a
// VALUES list of thousands of markers.
bool TakesColumnArrays(const Store& s);
// "INSERT INTO t (c1, ...) SELECT * FROM unnest(?::integer[], ?::text[], ...)": one parameter per
// column, each an array literal of the batch's values in that column.
std::string ColumnArrayInsertSql(const Store& s, TableId t);
// Deletes the day's rows from every table (inside the caller's transaction).
[[nodiscard]] bool DeleteDayRows(Store& s, DWORD start);
// Creates the tables in order: 3 all created, 1 creation stopped at one that existed, 2 error.
int CreateTrendTables(Store& s);
void DropTrendTables(Store& s);

// Writes the analysis as the entry's day, its master row included, and commits: 7, or with
// nothing changed 4 when the client stopped, 6 when a statement failed (reported).
WORD WriteODBCTables(Store& s, const MasterTableEntry* entry, AnalysisContext* analysis);
// Loads the day into the analysis: 23, 22 without a stored day, 24 damaged or unreadable, 8
// stopped.
WORD ReadODBCTables(Store& s, const MasterTableEntry* entry, AnalysisContext* analysis);

// The stored form of a double's integer part ("" and the box beyond 29 digits), and back.
std::string DoubleToIntegerText(double value);
double TextToDouble(const std::string& text);

// The trend database's ODBC store as the trunk's trend framework calls it (the web-log
// engine's description names it).
extern const TrendOdbcBackend kBackend;

}  // namespace trendodbc
