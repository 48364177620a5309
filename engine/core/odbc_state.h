// What the ODBC areas keep engine-wide: the driver manager binding, the row index of the ODBC
// log source held for a report, and the database look-up connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "odbc_api.h"

// One row of an ODBC log table as the reader gets it: its time and its text line.
struct OdbcLogRow {
  uint32_t time = 0;
  std::string line;
};

// The rows of an "odbc:" source, read once, in table order or (indexed) in time order.
struct OdbcLogRows {
  std::string connection;  // the connection text after "odbc:"
  std::vector<OdbcLogRow> rows;
};

// The look-up connection: a library load of its own, one prepared statement per look-up kind.
struct TabulonState {
  std::unique_ptr<OdbcLibrary> lib;
  std::unique_ptr<OdbcConnection> connection;
  std::unique_ptr<OdbcStatement> statement[2];  // client addresses, authenticated users
  ~TabulonState();
};

struct OdbcEngineState {
  std::string libraryName;              // tests: where the driver manager is loaded from
  std::unique_ptr<OdbcLibrary> library;  // the engine's binding
  bool loadFailed = false;
  std::shared_ptr<OdbcLogRows> held;    // the index kept for the report (IndexODBCLogRows)
  TabulonState tabulon;
  ~OdbcEngineState();
};

// The engine's ODBC state (made at the first use).
OdbcEngineState& OdbcState();
