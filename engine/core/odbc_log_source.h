// Web-server logs kept in an ODBC table ("odbc:" + connection text): each row becomes one
// comma-separated line of the IIS form, row n at positions n x 100 .. n x 100 + 99. The rows
// are read once when the source opens; indexing for a report keeps them in time order until
// the report's log set is closed.
#pragma once

#include <cstdint>
#include <string>

#include "log_handle.h"

// The shared ODBC log source (the engine description's seam).
extern const OdbcLogSourceOps kOdbcLogSourceOps;

// Date fields of a timestamp in the regional date order (0 M/D/Y, 1 D/M/Y, 2 Y/M/D), then
// the time, none zero-padded: "12/14/2026, 9:5:3".
std::string FormatODBCTimestamp(int order, int year, int month, int day, int hour, int minute, int second);
// A date-time text as a driver gives it ("2026-12-14 09:05:03", "12/14/2026 3:05:03 PM") in the
// form above: a "yyyy-mm-dd" date in the regional order, "AM"/"PM" folded into a 24-hour hour.
std::string ConvertODBCTimeText(int order, const std::string& text);

// The row at `position` as its line (CR LF ended), its length and the next position: 3 with a
// line, 1 at the end.
[[nodiscard]] int ReadODBCLogLine(LogHandle* log, uint64_t position, char* buffer, uint32_t capacity, uint32_t* length,
                                  uint64_t* next);
// Reads and sorts the rows of "odbc:" + `connectionText` by time and holds them for the report
// (1), or 0 when the source cannot be read or the client cancelled.
[[nodiscard]] bool IndexODBCLogRows(const char* connectionText);
// Frees what the handle holds (its rows stay held when indexed).
void ReleaseODBCLogHandle(LogHandle* log);
// Frees the source's rows and the held index (CVX_CloseODBC).
void CloseODBCLogSource(LogHandle* log);

extern "C" {
// Closes an ODBC log source and drops the row index held for the report (null: the index only).
QV_EXPORT void CVX_CloseODBC(LogHandle* log);
}
