// The ODBC trend store's tables, connection and master rows, and the backend through which
// the trend database handle reaches them.
#include "odbc_trend_store.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis_engine.h"
#include "hitcore/trend_odbc.h"
#include "trend_store.h"

namespace trendodbc {
namespace {

// CreateTable caps each declared text width at this value. The widest text column in kTables is
// 250, so the cap currently changes nothing.
constexpr int kTextLengthLimit = 254;

// Indexed by TableId, so the order of the tables must match that enum. A column length of 0 means
// an integer column, any other value a text column of that width. Column order is also the
// parameter order of the generated inserts, so moving a column means moving its binding too. Every
// table has StartTime, which DeleteDayRows relies on. The 30-wide columns match the limit of 29
// characters in DoubleToIntegerText.
const std::vector<Table> kTables = {
    {"QVLogMasterTable", {{"StartTime", 0}, {"CurrentTime", 0}, {"EndTime", 0}, {"Today", 60}}, {"StartTime"}},
    {"QVLogTemplateTable",
     {{"StartTime", 0}, {"TodayDateTime", 0}, {"Today", 60}, {"TodaysHits", 0}, {"TodaysUsers", 0},
      {"UserSessionsTimeCount", 0}, {"UserSessionsTime", 0}, {"DocumentHits", 0}, {"FormHits", 0},
      {"FailedFormHits", 0}, {"Failed500", 0}, {"Failed501", 0}, {"Failed502", 0}, {"Failed503", 0},
      {"Failed400", 0}, {"Failed401", 0}, {"Failed402", 0}, {"Failed403", 0}, {"Failed404", 0},
      {"TopTablesCount", 0}, {"TopTablesPtr", 0}, {"TopUsersPtr", 0}},
     {"StartTime"}},
    {"QVLogSummaryTable",
     {{"StartTime", 0}, {"SummaryTableType", 0}, {"TopCount", 0}, {"qvCount", 0}, {"DeleteCount", 0},
      {"DeleteListHead", 0}, {"DateListHead", 0}, {"DateListTail", 0}, {"TopTableListHead", 0},
      {"TopTableListTail", 0}, {"ChunkSize", 0}, {"SortIndexCount", 0}},
     {"StartTime", "SummaryTableType"}},
    {"QVLogNameTable",
     {{"StartTime", 0}, {"SummaryTableType", 0}, {"qvArrayOrder", 0}, {"qvOverflow", 0}, {"qvTopFlag", 0},
      {"qvDeleted", 0}, {"qvPrevLink", 0}, {"qvNextLink", 0}, {"qvLastDateTime", 0}, {"qvOriginalIndex", 0},
      {"qvTotalByHits", 0}, {"qvTotalByUsers", 0}, {"qvNonCachedTotalByHits", 0}, {"qvTotalBytes", 30},
      {"qvLastPageWasForm", 0}, {"qvLastPageTime", 0}, {"qvLastPageEntryItem", 0}, {"qvTimeOnPages", 0},
      {"qvTimeOnPagesCount", 0}, {"qvTopNamesCount", 0}, {"qvString", 250}, {"qvBanned", 0}},
     {"StartTime", "SummaryTableType"}},
    {"QVLogTopNameTable",
     {{"StartTime", 0}, {"NameTableIndex", 0}, {"NameTableType", 0}, {"TopNameValue", 0}},
     {"StartTime", "NameTableIndex", "NameTableType"}},
    {"QVLogDwordIntervalTable",
     {{"StartTime", 0}, {"SummaryTableType", 0}, {"qvArrayOrder", 0}, {"DataType", 0}, {"IntervalNumber", 0},
      {"intervalValue", 0}},
     {"StartTime", "SummaryTableType", "qvArrayOrder", "DataType"}},
    {"QVLogDoubleIntervalTable",
     {{"StartTime", 0}, {"SummaryTableType", 0}, {"qvArrayOrder", 0}, {"DataType", 0}, {"IntervalNumber", 0},
      {"intervalValue", 30}},
     {"StartTime", "SummaryTableType", "qvArrayOrder", "DataType"}},
    {"QVLogSortIndexTable",
     {{"StartTime", 0}, {"SummaryTableType", 0}, {"qvArrayOrder", 0}, {"SortIndex", 0}},
     {"StartTime", "SummaryTableType"}},
    {"QVLogSearchEngine",
     {{"StartTime", 0}, {"Engine", 250}, {"Keyword", 250}, {"qvHits", 0}, {"qvSessions", 0}},
     {"StartTime", "Engine"}},
    {"QVLogSearchKeyword",
     {{"StartTime", 0}, {"Keyword", 250}, {"Engine", 250}, {"qvHits", 0}, {"qvSessions", 0}},
     {"StartTime", "Keyword"}},
};

// The driver's name for a type, from the first row of its type list; false (with the box)
// when the driver gives none.
bool TypeName(Store& s, SQLSMALLINT type, const char* label, const char* fallback, std::string* out) {
  OdbcStatement st(s.connection);
  bool ok = st.valid() && OdbcOk(s.connection.lib()->api.GetTypeInfo(st.handle(), type)) && OdbcOk(st.Fetch()) &&
            st.GetText(1, out);
  if (!ok) {
    ShowOdbcMessage("Debug", std::string("Fetch column type failed for ") + label);
    return false;
  }
  if (out->size() > 255) out->resize(255);
  // The fallback covers only a driver that answers with an empty name; a failed query or fetch has
  // already returned false above.
  if (out->empty()) *out = fallback;
  return true;
}

bool StateIs(const OdbcDiagnostic& d, std::initializer_list<const char*> states) {
  for (const char* st : states) {
    if (d.state == st) return true;
  }
  return false;
}

// Whether the data source lists the table.
bool TableExists(Store& s, const char* name) {
  OdbcStatement st(s.connection);
  if (!st.valid()) return false;
  // SQLTables takes a non-const pointer, so the name is copied into a writable buffer.
  std::string table = name;
  SQLCHAR type[] = "TABLE";
  if (!OdbcOk(s.connection.lib()->api.Tables(st.handle(), nullptr, 0, nullptr, 0,
                                             reinterpret_cast<SQLCHAR*>(table.data()), SQL_NTS, type, SQL_NTS))) {
    return false;
  }
  std::string found;
  while (OdbcOk(st.Fetch())) {
    // Result column 3 is the table name. The comparison ignores case because a data source may
    // report names in another case than the one used here.
    if (st.GetText(3, &found) && strcasecmp(found.c_str(), name) == 0) return true;
  }
  return false;
}

// Returns 1 when the table is already there, 2 when something failed and 3 when table and index
// were created and committed. CreateTrendTables and the exported functions pass these codes on.
int CreateTable(Store& s, const Table& t, const std::string& textType, const std::string& intType) {
  if (TableExists(s, t.name)) return 1;
  std::string sql = "CREATE TABLE " + s.Col(t.name) + " (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const Column& c = t.columns[i];
    if (i) sql += ", ";
    sql += s.Col(c.name) + " ";
    // With a text type of "varchar", {"Today", 60} becomes the quoted name followed by
    // varchar(60), while a length of 0 gives the bare integer type.
    sql += c.length ? textType + "(" + std::to_string(std::min(c.length, kTextLengthLimit)) + ")" : intType;
  }
  sql += ")";
  OdbcStatement st(s.connection);
  SQLRETURN r = st.ExecDirect(sql);
  if (!OdbcOk(r)) {
    // Copied before the rollback, so that the checks and the message below work on the failed
    // CREATE's own diagnostic.
    const OdbcDiagnostic d = st.LastError();
    s.connection.Rollback();
    // The first two states are the ODBC 2 and ODBC 3 codes for a table that already exists, which
    // can still turn up here although TableExists did not find it. S1000 is only a general error,
    // so it counts as the same case just when the native code is 955.
    if (StateIs(d, {"S0001", "42S01"}) || (d.state == "S1000" && d.native == 955)) return 1;
    ShowOdbcMessage("ODBC Error", d.message);
    return 2;
  }
  std::string index = "CREATE INDEX " + s.Col((std::string("IDX") + t.name).c_str()) + " ON " + s.Col(t.name) + " (";
  for (size_t i = 0; i < t.index.size(); ++i) index += std::string(i ? ", " : "") + s.Col(t.index[i]) + " ASC";
  index += ")";
  OdbcStatement ix(s.connection);
  r = ix.ExecDirect(index);
  if (!OdbcOk(r)) {
    const OdbcDiagnostic d = ix.LastError();
    // These states say that the index already exists. That is not treated as a failure: control
    // falls through to the commit.
    if (!StateIs(d, {"S0011", "42S11"})) {
      s.connection.Rollback();
      ShowOdbcMessage("ODBC Error", d.message);
      return 2;
    }
  }
  // The table counts as created only once the commit has succeeded.
  return s.connection.Commit() ? 3 : 2;
}

// ---- Master rows ----

bool LoadMasterRowList(Store& s) {
  // Both are reset before the query, so a failed load leaves an empty list and a successful one
  // starts reading again at the oldest day.
  s.starts.clear();
  s.cursor = 0;
  OdbcStatement st(s.connection);
  const std::string start = s.Col("StartTime");
  if (st.Report(st.ExecDirect("SELECT " + start + " FROM " + s.Name(kMaster) + " ORDER BY " + start + " ASC"),
                "SQLExecDirect") == SQL_ERROR) {
    s.connection.Rollback();
    return false;
  }
  uint32_t v = 0;
  while (OdbcOk(st.Fetch()) && st.GetInt(1, &v)) s.starts.push_back(v);
  // The result set is closed before the commit ends the transaction it was read in.
  st.CloseCursor();
  // The column holds the 32-bit pattern as a signed integer: days from 2038 on sort below
  // 1970 there, and are put back in their place here.
  std::sort(s.starts.begin(), s.starts.end());
  return s.connection.Commit();
}

// Expects a statement already prepared with InsertSql for kMaster, and binds its four values in
// the column order of that table. EnsureMasterRows reuses one statement for many days, so the
// previous row's parameters are cleared first.
bool InsertMasterRow(OdbcStatement& insert, const MasterTableEntry& e) {
  char label[64];
  FormatPeriodLabel(PeriodDay, e.StartTime, label, sizeof label);
  insert.ClearParams();
  insert.AddInt(e.StartTime);
  insert.AddInt(e.CurrentTime);
  insert.AddInt(e.EndTime);
  insert.AddText(label);
  return OdbcOk(insert.Report(insert.Execute(), "Write MasterTable"));
}

// Adds whole days so that the master rows cover first..last (a 0 time extends nothing). False
// when it fails, with *refused set when the data source did not take the new rows.
bool EnsureMasterRows(Store& s, DWORD first, DWORD last, bool* refused) {
  *refused = false;
  // Coverage is judged by what the data source holds now, not by a list loaded earlier.
  if (!LoadMasterRowList(s)) return false;
  if (first == 0 || last == 0) return true;
  // Only the first and last rows are compared. Rows starting at 864000 and 950400 cover a first of
  // 864000 or later and a last below 1036800. The sum is made in 64 bits so that a day start near
  // the top of the 32-bit range cannot wrap.
  if (!s.starts.empty() && first >= s.starts.front() && uint64_t{last} < uint64_t{s.starts.back()} + kSecondsPerDay) {
    return true;
  }
  OdbcStatement insert(s.connection);
  if (!OdbcOk(insert.Report(insert.Prepare(InsertSql(s, kMaster)), "SQLPrepare"))) return false;
  // Adds one row a day, beginning with the day that holds from. With untilLast false, until is the
  // start of a day already present and is left out; with true, the day containing until is still
  // added. From 864000 until 1000000 with untilLast, the rows are 864000 and 950400, because the
  // second day ends at 1036799.
  auto addDays = [&](DWORD from, DWORD until, bool untilLast) {
    for (DWORD d = GetPeriodStart(PeriodDay, from); d <= kLastDayStart; d += kSecondsPerDay) {
      if (!untilLast && d >= until) break;
      if (!InsertMasterRow(insert, MakeMasterEntry(d))) return false;
      if (untilLast && d + kSecondsPerDay - 1 >= until) break;
    }
    return true;
  };
  bool ok = true;
  // The existing range is extended at either end. With days starting at multiples of 86400, rows
  // 864000 to 950400, a first of 700000 and a last of 1100000, the front gains 691200 and 777600
  // and the back gains 1036800.
  if (s.starts.empty()) {
    ok = addDays(first, last, true);
  } else {
    if (first < s.starts.front()) ok = addDays(first, s.starts.front(), false);
    const DWORD lastEnd = s.starts.back() + kSecondsPerDay - 1;
    if (ok && lastEnd < last && s.starts.back() < kLastDayStart) ok = addDays(s.starts.back() + kSecondsPerDay, last, true);
  }
  // All added days share one transaction, so a failure on any of them takes back the others as
  // well.
  if (!ok || !s.connection.Commit()) {
    s.connection.Rollback();
    *refused = true;
    return false;
  }
  // Reloading puts the new days into the list in order and sets the cursor back to the first.
  return LoadMasterRowList(s);
}

// Null both for a null handle and for one without an open store, so callers need only one test.
Store* StoreOf(const RealtimeDatabase* db) { return db ? static_cast<Store*>(db->odbc) : nullptr; }

// The data source a connection text names, for messages: never the whole text, which may hold a
// password.
std::string SourceName(std::string_view text) {
  // A text without any '=' is taken to be the bare data source name.
  if (text.find('=') == std::string_view::npos) return std::string(text);
  while (!text.empty()) {
    const size_t end = std::min(text.find(';'), text.size());
    const std::string_view pair = text.substr(0, end);
    // The min keeps the last pair, which may have no closing semicolon, from removing more than is
    // left.
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t equals = pair.find('=');
    // Testing equals first guarantees that three characters are there to compare.
    // "DRIVER=x;DSN=Stats;UID=y" skips the first pair and returns "Stats"; a text with pairs but
    // no DSN ends up as "ODBC".
    if (equals == 3 && strncasecmp(pair.data(), "DSN", 3) == 0) return std::string(pair.substr(4));
  }
  return "ODBC";
}

// The web-log profile the handle was opened for (this store serves only the web-log engine).
CorvexEntry* ProfileOf(const RealtimeDatabase* db) { return static_cast<CorvexEntry*>(db->profile); }

// Records that the profile's data source did not take the day's rows (day 0: its master rows),
// with the driver's reason when it gave one.
void RefuseOdbcWrite(const RealtimeDatabase* db, DWORD day) {
  // Takes the message reported last, which is why the writing paths discard any older one before
  // they start; otherwise an earlier failure could be given as the reason.
  std::string reason = TakeReportedOdbcMessage();
  if (reason.empty()) reason = "the data source did not take the rows.";
  const char* text = ProfileOf(db)->ODBCSpindrel;
  // The length is bounded by the field's size, so a text that fills the field without a terminator
  // is not read past its end.
  const std::string source = SourceName(std::string_view(text, strnlen(text, sizeof ProfileOf(db)->ODBCSpindrel)));
  RefuseTrendWrite(source, day, reason, false);
}

// ---- Backend ----

void ReleaseProfileConnection(CorvexEntry* profile) {
  // The connection belongs to the open handle, which closes it; the profile only points at it.
  if (profile) profile->SpindrelConnection = nullptr;
}

// The store stays in the unique_ptr until every step has succeeded, so an early return destroys it
// and leaves db and the profile unchanged. Autocommit is switched off because the rest of the code
// groups its writes with explicit commits and rollbacks.
bool Open(RealtimeDatabase* db, DWORD first, DWORD last, BOOL tableCheck) {
  OdbcLibrary* lib = EngineOdbc();
  if (!lib || !db || !db->profile) return false;
  auto store = std::make_unique<Store>(lib);
  (void)TakeReportedOdbcMessage();
  // A data source that cannot be reached fails the run with the driver's reason, never as an
  // empty or stopped one.
  if (!store->connection.Connect(ProfileOf(db)->ODBCSpindrel, true) || !store->connection.SetAutocommit(false)) {
    RefuseOdbcWrite(db, 0);
    return false;
  }
  // A data source used for the first time gets its tables here rather than failing every read;
  // one only looked at holds no days yet, and asking its missing tables would be an error.
  const bool exists = TableExists(*store, kTables[kMaster].name);
  // Only code 2 stops the opening; tables found to exist (1) are as good as new ones (3).
  if (tableCheck && !exists && CreateTrendTables(*store) == 2) return false;
  bool refused = false;
  (void)TakeReportedOdbcMessage();
  // With tableCheck the master rows are extended to cover first..last. Without it nothing is
  // written: existing rows are loaded, and a source without the master table gives an empty list,
  // so the first ReadNextEntry returns FALSE.
  const bool loaded = tableCheck ? EnsureMasterRows(*store, first, last, &refused)
                                 : !exists || LoadMasterRowList(*store);
  if (!loaded) {
    // Set only when adding rows failed; a failed load or prepare returns false without recording a
    // refused write.
    if (refused) RefuseOdbcWrite(db, 0);
    return false;
  }
  db->kind = SpindrelOdbc;
  // Ownership passes to the handle here, and Close deletes the store. The profile receives only a
  // borrowed copy of the pointer.
  db->odbc = store.release();
  ProfileOf(db)->SpindrelConnection = db->odbc;
  return true;
}

void Close(RealtimeDatabase* db) {
  Store* s = StoreOf(db);
  if (!s) return;
  // Cleared only if the profile still points at this store, so that a pointer set by another open
  // handle survives. It happens before the delete, so the profile is not left with a dangling
  // pointer.
  if (db->profile && ProfileOf(db)->SpindrelConnection == s) ProfileOf(db)->SpindrelConnection = nullptr;
  delete s;
  db->odbc = nullptr;
}

// Reads the row for the day under the cursor afresh instead of keeping a result set open between
// calls. The cursor moves on only after a complete read, so a failed call leaves it on the same
// day.
BOOL ReadNextEntry(RealtimeDatabase* db, MasterTableEntry* entry) {
  Store* s = StoreOf(db);
  if (!s || s->cursor >= s->starts.size()) return FALSE;
  OdbcStatement st(s->connection);
  st.AddInt(s->starts[s->cursor]);
  const std::string sql = "SELECT " + s->Col("StartTime") + ", " + s->Col("EndTime") + ", " + s->Col("CurrentTime") +
                          " FROM " + s->Name(kMaster) + " WHERE " + s->Col("StartTime") + " = ?";
  if (st.Report(st.ExecDirect(sql), "SQLExecDirect") == SQL_ERROR || !OdbcOk(st.Fetch())) {
    s->connection.Rollback();
    return FALSE;
  }
  MasterTableEntry e{};
  // The result positions follow the SELECT above, where EndTime comes before CurrentTime, unlike
  // the order in kTables.
  if (!st.GetInt(1, &e.StartTime) || !st.GetInt(2, &e.EndTime) || !st.GetInt(3, &e.CurrentTime)) return FALSE;
  st.CloseCursor();
  (void)s->connection.Commit();
  *entry = e;
  ++s->cursor;
  return TRUE;
}

void SetEntryPointer(RealtimeDatabase* db, DWORD n) {
  Store* s = StoreOf(db);
  if (!s) {
    ShowOdbcMessage("Fatal Error", db ? "Calling SetODBCEntryPointer with no ODBC connection"
                                      : "Calling SetODBCEntryPointer with no DB connection");
    return;
  }
  // n is a zero-based index into the sorted list of days. It is not checked here; a value past the
  // end makes the next ReadNextEntry return FALSE.
  s->cursor = n;
}

void ResetToLastEntry(RealtimeDatabase* db) {
  Store* s = StoreOf(db);
  if (!s) {
    ShowOdbcMessage("Fatal Error", db ? "Calling ResetToLastODBCEntry with no ODBC connection"
                                      : "Calling ResetToLastODBCEntry with no DB connection");
    return;
  }
  // Undoes the step made by the last successful ReadNextEntry, so the same day is read again. At
  // the start of the list it stays at 0.
  if (s->cursor > 0) --s->cursor;
}

// Replaces the row by deleting and inserting it in one transaction, so if either half fails the
// rollback brings the old row back. The day is chosen by entry->StartTime, not by the cursor.
BOOL RewriteLastEntry(RealtimeDatabase* db, const MasterTableEntry* entry) {
  Store* s = StoreOf(db);
  if (!s || !entry) {
    ShowOdbcMessage("Fatal Error", db ? "Calling RewriteLastODBCEntry with no ODBC connection"
                                      : "Calling RewriteLastODBCEntry with no DB connection");
    return FALSE;
  }
  (void)TakeReportedOdbcMessage();
  OdbcStatement del(s->connection);
  del.AddInt(entry->StartTime);
  OdbcStatement insert(s->connection);
  const bool ok =
      OdbcOk(del.Report(del.ExecDirect("DELETE FROM " + s->Name(kMaster) + " WHERE " + s->Col("StartTime") + " = ?"),
                        "Write MasterTable")) &&
      OdbcOk(insert.Report(insert.Prepare(InsertSql(*s, kMaster)), "SQLPrepare")) &&
      InsertMasterRow(insert, *entry) && s->connection.Commit();
  if (!ok) {
    s->connection.Rollback();
    RefuseOdbcWrite(db, entry->StartTime);
    return FALSE;
  }
  // Leaves the cursor just after the rewritten day, as if it had just been read: a day at index 4
  // sets it to 5. A day not yet in the list forces a reload, which puts the cursor back to 0.
  auto at = std::find(s->starts.begin(), s->starts.end(), entry->StartTime);
  if (at != s->starts.end()) {
    s->cursor = static_cast<size_t>(at - s->starts.begin()) + 1;
  } else {
    (void)LoadMasterRowList(*s);
  }
  return TRUE;
}

WORD WritePeriod(const MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis) {
  Store* s = StoreOf(db);
  if (!s || !entry || !analysis) return kPeriodOdbcWriteFailed;
  (void)TakeReportedOdbcMessage();
  const WORD written = WriteODBCTables(*s, entry, analysis);
  // Only this result is recorded as a refused write; any other code goes back to the caller
  // unchanged.
  if (written == kPeriodWriteFailed) RefuseOdbcWrite(db, entry->StartTime);
  return written;
}

WORD ReadPeriod(const MasterTableEntry* entry, RealtimeDatabase* db, AnalysisContext* analysis) {
  Store* s = StoreOf(db);
  return s && entry && analysis ? ReadODBCTables(*s, entry, analysis) : kPeriodDamaged;
}

void DropTables(RealtimeDatabase* db) {
  if (Store* s = StoreOf(db)) DropTrendTables(*s);
}

// The two exports' common run: connect with the export's own failure texts and create.
int CreateForProfile(CorvexEntry* profile) {
  // A null profile and an ODBC library that cannot be had both end as code 2. The store below is
  // local, so it lasts only for this call and is never attached to the profile.
  OdbcLibrary* lib = profile ? EngineOdbc() : nullptr;
  if (!lib) return 2;
  Store s(lib);
  if (!s.connection.Connect(profile->ODBCSpindrel, true, "Error allocating SQL connection",
                            "Error connecting to driver") ||
      !s.connection.SetAutocommit(false)) {
    return 2;
  }
  return CreateTrendTables(s);
}

}  // namespace

// The initialisers are positional and must follow the member order of TrendOdbcBackend; note that
// rewriting comes before resetting.
const TrendOdbcBackend kBackend = {ReleaseProfileConnection, Open,       Close,      ReadNextEntry, SetEntryPointer,
                                   RewriteLastEntry,         ResetToLastEntry, WritePeriod, ReadPeriod, DropTables};

const std::vector<Table>& Tables() { return kTables; }

std::string Store::Name(TableId t) const { return Col(kTables[t].name); }

std::string Store::Col(const char* c) const {
  std::string out;
  // Every name here is the store's own and plain, so quoting cannot fail.
  (void)connection.Quote(c, &out);
  return out;
}

// Lists the columns in kTables order and adds one group of placeholders per row, so parameters are
// bound row by row. Two rows of kMaster end in VALUES (?, ?, ?, ?), (?, ?, ?, ?). At least one row
// is needed, since zero would leave nothing after VALUES.
std::string InsertSql(const Store& s, TableId t, size_t rows) {
  const Table& table = kTables[t];
  std::string sql = "INSERT INTO " + s.Name(t) + " (";
  std::string row = "(";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    sql += std::string(i ? ", " : "") + s.Col(table.columns[i].name);
    row += i ? ", ?" : "?";
  }
  row += ")";
  sql += ") VALUES ";
  sql.reserve(sql.size() + rows * (row.size() + 2));
  for (size_t r = 0; r < rows; ++r) sql += (r ? ", " : "") + row;
  return sql;
}

bool TakesColumnArrays(const Store& s) { return strncasecmp(s.connection.dbms().c_str(), "PostgreSQL", 10) == 0; }

// Takes one array parameter per column instead of one value per cell, so the text stays the same
// for any number of rows. For kMaster it ends in unnest(?::integer[], ?::integer[], ?::integer[],
// ?::text[]). unnest pairs elements by position and pads shorter arrays with nulls, so all arrays
// must have the same length.
std::string ColumnArrayInsertSql(const Store& s, TableId t) {
  const Table& table = kTables[t];
  std::string sql = "INSERT INTO " + s.Name(t) + " (";
  std::string arrays;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    sql += std::string(i ? ", " : "") + s.Col(table.columns[i].name);
    arrays += std::string(i ? ", " : "") + (table.columns[i].length ? "?::text[]" : "?::integer[]");
  }
  return sql + ") SELECT * FROM unnest(" + arrays + ")";
}

size_t RowsPerInsert(const Store& s, TableId t) {
  // Parameters one statement may carry, by the DBMS the driver names (below each one's limit;
  // PostgreSQL's client library refuses a parameter description longer than 30,000 bytes).
  struct Limit {
    const char* dbms;
    size_t parameters;
  };
  static constexpr Limit kLimits[] = {
      {"PostgreSQL", 7000}, {"SQLite", 999}, {"MySQL", 32000}, {"MariaDB", 32000}, {"Microsoft SQL Server", 2000}};
  constexpr size_t kBatchRows = 500;
  // Column arrays carry any number of rows: the batch is bounded for the memory it takes.
  if (TakesColumnArrays(s)) return 20000;
  const std::string& dbms = s.connection.dbms();
  for (const Limit& l : kLimits) {
    if (strncasecmp(dbms.c_str(), l.dbms, strlen(l.dbms)) == 0) {
      // SQLite's 999 parameters over the 22 columns of QVLogNameTable give 45 rows, or 990
      // parameters. MySQL's 32000 over the 4 master columns would give 8000, which is cut to 500.
      return std::clamp<size_t>(l.parameters / kTables[t].columns.size(), 1, kBatchRows);
    }
  }
  // For a DBMS not in the list nothing is assumed about its limits, so rows go in one at a time.
  return 1;
}

// Removes the day from every table, its master row included. It stops at the first failure and
// neither commits nor rolls back, so the caller must end the transaction.
bool DeleteDayRows(Store& s, DWORD start) {
  for (int t = 0; t < kTableCount; ++t) {
    OdbcStatement st(s.connection);
    st.AddInt(start);
    if (!OdbcOk(st.Report(st.ExecDirect("DELETE FROM " + s.Name(static_cast<TableId>(t)) + " WHERE " +
                                        s.Col("StartTime") + " = ?"),
                          "SQLExecDirect"))) {
      return false;
    }
  }
  return true;
}

int CreateTrendTables(Store& s) {
  std::string textType, intType;
  if (!TypeName(s, SQL_VARCHAR, "SQL_VARCHAR", "VARCHAR2", &textType) ||
      !TypeName(s, SQL_INTEGER, "SQL_INTEGER", "NUMBER(10,0)", &intType)) {
    s.connection.Rollback();
    return 2;
  }
  (void)s.connection.Commit();
  for (const Table& t : kTables) {
    const int r = CreateTable(s, t, textType, intType);
    // The first table that already exists or fails ends the run with its code. Tables created
    // before it remain, as CreateTable commits each one.
    if (r != 3) return r;
  }
  return 3;
}

void DropTrendTables(Store& s) {
  for (const Table& t : kTables) {
    OdbcStatement st(s.connection);
    // A table that cannot be dropped, for instance because it is missing, does not stop the
    // others. Each drop is committed by itself, so a later rollback cannot undo it.
    if (!OdbcOk(st.ExecDirect("DROP TABLE " + s.Col(t.name)))) {
      s.connection.Rollback();
      continue;
    }
    (void)s.connection.Commit();
  }
}

std::string DoubleToIntegerText(double value) {
  // Large enough for any double: "%f" writes up to 309 digits, a sign, the point and six decimals.
  char text[400];
  snprintf(text, sizeof text, "%f", value);
  std::string out = text;
  const size_t dot = out.find('.');
  // Cuts the decimals off instead of rounding to a whole number, so 1234.9 gives "1234". "%f" has
  // already rounded to six places, though, so 2.9999999 gives "3".
  if (dot != std::string::npos) out.resize(dot);
  // The count includes a minus sign. A longer text would not fit the 30-wide columns with room to
  // spare, so it is reported and an empty text returned, which TextToDouble reads as 0.
  if (out.size() >= 30) {
    ShowOdbcMessage("ODBC Error", "Double value larger than 29 digits");
    return {};
  }
  return out;
}

double TextToDouble(const std::string& text) { return text.empty() ? 0.0 : strtod(text.c_str(), nullptr); }

}  // namespace trendodbc

extern "C" {

// TRUE only when this call created the whole set; tables that were already there give FALSE, just
// as a failure does.
QV_EXPORT BOOL CVX_CreateODBCTables(CorvexEntry* profile) { return trendodbc::CreateForProfile(profile) == 3; }

// The answer comes from the same create run, so it is more than a lookup: on a source without the
// tables, that run creates them and the result is FALSE.
QV_EXPORT BOOL CVX_DoODBCTablesExist(CorvexEntry* profile) { return trendodbc::CreateForProfile(profile) == 1; }

QV_EXPORT void CVX_DeleteODBCDatabase(CorvexEntry* profile) {
  if (!profile || profile->SpindrelFlag != SpindrelOdbc) return;
  char path[MAX_PATH] = {};
  RealtimeDatabase* db = OpenRealtimeDatabase(profile, path, 0, 0, FALSE);
  // DropTables finds its connection through the handle, so one has to be opened first. The
  // handle's own kind is tested as well as the profile's flag, and the handle is closed whether or
  // not anything was dropped.
  if (db && db->kind == SpindrelOdbc) trendodbc::kBackend.DropTables(db);
  CloseRealtimeDatabase(db);
}

}  // extern "C"
