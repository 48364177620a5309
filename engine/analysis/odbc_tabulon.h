// Database look-ups: columns of an outside ODBC table shown beside client addresses or
// authenticated user names in the reports. One connection for the report, with a statement
// prepared per look-up kind; the key is always a bound parameter.
#pragma once

#include <string>
#include <vector>

#include "hitcore/profile.h"
#include "report_writer.h"

namespace hitcore {

// Connects to the look-up's data source (nothing when connected already); false when its
// settings are incomplete or the connection fails (shown).
[[nodiscard]] bool ConnectTabulonDatabase(TabulonStruct* lookup);
// Prepares the kind's statement once per connection: the client's own query text, else
// "SELECT * FROM <Table> WHERE <KeyColumn> = ?" with both names checked and quoted.
[[nodiscard]] bool PrepareTabulonQuery(CorvexEntry* profile, TabulonKind kind);
// The row of `key`: its look-up columns in report order (numbers 0, 1, ... until one is
// missing), formatted by their SQL type; no row gives none. False when the statement fails.
[[nodiscard]] bool LookupTabulon(CorvexEntry* profile, TabulonKind kind, const char* key,
                                 std::vector<std::string>& columns);
// Drops the statements and the connection and releases the library.
void CloseTabulonDatabase();

// The look-ups as the report writer's services.
const ReportLookupServices* SessionLookupServices();

}  // namespace hitcore
