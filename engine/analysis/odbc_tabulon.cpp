/*
 * Fetches extra report columns from an outside ODBC table, keyed by a client address or a user
 * name. The steps build on each other through the session's shared TabulonState: connecting stores
 * the library and connection there, preparing adds one statement per kind, and a look-up runs that
 * statement, so it returns false until the earlier steps have succeeded. Closing empties the state
 * again. The report writer reaches all of this through a constant table of callbacks, which also
 * carries a page title fetch.
 */
#include "odbc_tabulon.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "odbc_api.h"
#include "hitcore/titles.h"
#include "odbc_state.h"

namespace hitcore {
namespace {

TabulonStruct* LookupOf(CorvexEntry* profile, TabulonKind kind) {
  if (!profile) return nullptr;
  return kind == TabulonKind::Address ? profile->TabulonIP : profile->TabulonAuthUser;
}

// Index into TabulonState's statement array, with the same split as LookupOf: addresses use 0,
// every other kind 1.
int Slot(TabulonKind kind) { return kind == TabulonKind::Address ? 0 : 1; }

// One column's value as the report shows it: texts as they are, integers and doubles by their
// C formats; false when the driver cannot give it.
bool FormatColumn(OdbcStatement& st, const OdbcLibrary& lib, const TabulonDataStruct& c, std::string* out) {
  const int n = c.ColumnNumber;
  switch (c.DataType) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: {
      double v = 0;
      SQLLEN indicator = 0;
      if (!OdbcOk(lib.api.GetData(st.handle(), static_cast<SQLUSMALLINT>(n), SQL_C_DOUBLE, &v, 0, &indicator))) {
        return false;
      }
      char text[400];
      // 400 bytes hold any finite double: the largest has 309 digits before the point, plus sign,
      // point, six decimals and terminator. A NULL column prints as 0.000000.
      snprintf(text, sizeof text, "%f", indicator == SQL_NULL_DATA ? 0.0 : v);
      *out = text;
      return true;
    }
    case SQL_INTEGER:
    case SQL_SMALLINT: {
      uint32_t v = 0;
      if (!st.GetInt(n, &v)) return false;
      *out = std::to_string(static_cast<int32_t>(v));
      return true;
    }
    default:
      return st.GetText(n, out);
  }
}

const ReportLookupServices kServices = [] {
  ReportLookupServices s;
  s.connectTabulon = [](TabulonStruct* lookup) { return ConnectTabulonDatabase(lookup); };
  s.prepareTabulon = [](CorvexEntry* profile, TabulonKind kind) { return PrepareTabulonQuery(profile, kind); };
  s.lookupTabulon = [](CorvexEntry* profile, TabulonKind kind, const char* key, std::vector<std::string>& columns) {
    return LookupTabulon(profile, kind, key, columns);
  };
  s.closeTabulon = CloseTabulonDatabase;
  s.fetchPageTitle = [](AnalysisContext* context, const char* name, std::string& title, UpdateStatusProc status) {
    char text[81] = "";
    bool found = CVX_GetHTML_Title(0, name, context->homePageUserName, context->homePagePassword, text, status,
                                   &context->titleFailure) == 1;
    title = text;
    return found;
  };
  return s;
}();

}  // namespace

bool ConnectTabulonDatabase(TabulonStruct* lookup) {
  TabulonState& t = OdbcState().tabulon;
  if (t.connection) return true;
  if (!lookup || !lookup->DSN[0] || !lookup->Table[0] || !lookup->KeyColumn[0] || !lookup->Columns) return false;
  t.lib = LoadOdbcLibrary();
  if (!t.lib) {
    ShowOdbcMessage("Zovevevuv", "Error loading ODBC library");
    return false;
  }
  auto connection = std::make_unique<OdbcConnection>(t.lib.get());
  if (!connection->Connect(lookup->DSN, false, "Error allocating SQL connection", "Error connecting to driver")) {
    t.lib.reset();
    return false;
  }
  // Stored only after a successful connect, so a set pointer means connected, which the early
  // return above and PrepareTabulonQuery rely on.
  t.connection = std::move(connection);
  return true;
}

bool PrepareTabulonQuery(CorvexEntry* profile, TabulonKind kind) {
  TabulonState& t = OdbcState().tabulon;
  TabulonStruct* lookup = LookupOf(profile, kind);
  if (!t.connection || !lookup) return false;
  auto& statement = t.statement[Slot(kind)];
  if (statement) return true;
  // The client's text is sent as it stands. LookupTabulon binds exactly one text parameter, so
  // such a query needs one marker, like the built one.
  std::string sql = lookup->QueryText;
  if (sql.empty()) {
    std::string table, key;
    if (!t.connection->Quote(lookup->Table, &table) || !t.connection->Quote(lookup->KeyColumn, &key)) {
      ShowOdbcMessage("ODBC Error", "The look-up's table or key column is not a plain name.");
      return false;
    }
    sql = "SELECT * FROM " + table + " WHERE " + key + " = ?";
  }
  auto st = std::make_unique<OdbcStatement>(*t.connection);
  if (!OdbcOk(st->Report(st->Prepare(sql), "SQLPrepare"))) return false;
  // Kept only once prepared, so a failed prepare is tried again on the next call.
  statement = std::move(st);
  return true;
}

bool LookupTabulon(CorvexEntry* profile, TabulonKind kind, const char* key, std::vector<std::string>& columns) {
  columns.clear();
  TabulonState& t = OdbcState().tabulon;
  TabulonStruct* lookup = LookupOf(profile, kind);
  OdbcStatement* st = t.statement[Slot(kind)].get();
  if (!st || !lookup) return false;
  // The statement is reused for every key, so the previous key's parameter has to go first.
  st->ClearParams();
  st->AddText(key ? key : "");
  if (!OdbcOk(st->Report(st->Execute(), "SQLExecute"))) return false;
  SQLRETURN r = st->Fetch();
  if (r == SQL_NO_DATA) {
    st->CloseCursor();
    return true;
  }
  if (!OdbcOk(st->Report(r, "SQLFetch"))) return false;
  // The look-up columns in report order; drivers give a row's values in column order.
  std::vector<const TabulonDataStruct*> shown;
  // Takes sequence numbers from 0 up to the first gap: columns numbered 0, 1 and 3 show only 0 and
  // 1. Of two columns with the same number, the first in the list wins.
  for (int seq = 0;; ++seq) {
    const TabulonDataStruct* column = nullptr;
    for (const TabulonDataStruct* c = lookup->Columns; c && !column; c = c->Next) {
      if (c->ReportSequence == seq) column = c;
    }
    if (!column) break;
    shown.push_back(column);
  }
  // Reading goes by ascending column number and output by report order: report columns 5, 2 are
  // read as 2, 5 and returned as 5, 2.
  std::vector<const TabulonDataStruct*> byColumn = shown;
  std::sort(byColumn.begin(), byColumn.end(),
            [](const TabulonDataStruct* a, const TabulonDataStruct* b) { return a->ColumnNumber < b->ColumnNumber; });
  std::map<int, std::string> values;
  for (const TabulonDataStruct* c : byColumn) {
    // A column shown twice is read once, since a second SQLGetData on it may find nothing left.
    if (values.count(c->ColumnNumber)) continue;
    if (!FormatColumn(*st, *t.lib, *c, &values[c->ColumnNumber])) {
      st->Report(SQL_ERROR, "SQLGetData");
      st->CloseCursor();
      return false;
    }
  }
  for (const TabulonDataStruct* c : shown) columns.push_back(values[c->ColumnNumber]);
  st->CloseCursor();
  return true;
}

void CloseTabulonDatabase() {
  TabulonState& t = OdbcState().tabulon;
  // Statements go before their connection, and the connection before the library whose functions
  // it calls.
  for (auto& s : t.statement) s.reset();
  t.connection.reset();
  t.lib.reset();
}

const ReportLookupServices* SessionLookupServices() { return &kServices; }

}  // namespace hitcore
