// The module's ODBC binding, one per process: the driver manager loaded through the engine's
// loader, an environment and at most one open connection, shared by the profile pages and the
// database look-up wizard. Failures are shown in boxes: these are interactive paths only.
#pragma once

#include <string>
#include <vector>

#include "qvwin/types.h"
#include "site_module.h"

namespace site {

// Connects the binding to `text` (a connection text, or a bare data source name) without a
// prompt: 1 connected (left open), 0 failed (shown, everything released).
int ConnectODBCDataSource(HWND owner, const char* text);
// Lets the user choose one of the driver manager's data sources and connects to it: 1 with the
// completed connection text in `text` (at most `size` - 1 bytes), else 0 and `text` empty.
// Without `keepOpen` the binding is released afterwards.
int BrowseODBCDataSource(HWND owner, char* text, size_t size, bool keepOpen);
// Releases whatever the binding holds.
void CloseODBCConnection();
// True while the binding holds an open connection.
bool ODBCConnected();

// The user and system data sources the driver manager knows, as listed; empty when the
// library cannot be loaded.
std::vector<std::string> ListODBCDataSources();
// The names of the connected data source's tables; empty without a connection or on failure
// (shown).
std::vector<std::string> ListODBCTables();
// One column of a table as the driver lists it.
struct OdbcColumnInfo {
  std::string name;
  int32_t number = 0;  // position among the table's columns, from 1
  int32_t type = 0;    // ODBC SQL data type
};
// The columns of `table` of the connected data source in the driver's order (a name too long
// for a profile is left out, its number kept). Only the table of that name counts: catalog
// names are patterns, so "a_b" would also match "axb".
std::vector<OdbcColumnInfo> ListODBCColumns(const std::string& table);

}  // namespace site
