// The profile pages' calls for a trend database kept in ODBC tables (profile SpindrelFlag 2,
// data source in ODBCSpindrel, an odbc.ini data source name or a full connection text).
#pragma once

#include "hitcore/profile.h"
#include "qvwin/types.h"

extern "C" {

// Creates the ten tables in the profile's data source: TRUE only when all ten were made now.
QV_EXPORT BOOL CVX_CreateODBCTables(CorvexEntry* profile);
// The same run: TRUE when it stopped at a table that existed (those before it are made).
QV_EXPORT BOOL CVX_DoODBCTablesExist(CorvexEntry* profile);
// Drops the ten tables of a profile whose trend database is kept in ODBC tables.
QV_EXPORT void CVX_DeleteODBCDatabase(CorvexEntry* profile);

}  // extern "C"
