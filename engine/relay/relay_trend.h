// The proxy trend database: the proxy form of a period file (the user-on-site sections in front
// of the shared tables, the 388-byte rows with their list offsets, the 3404-byte summary block)
// and the pieces of a database report that merge stored days into a report analysis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "period_file_format.h"
#include "relay_context.h"
#include "relay_period_form.h"

namespace relay {

// ---- Period files ----

// The day held by a proxy TemplateTable.
StoredDay StoredDayOf(TemplateTable* summary);

// Writes the day of `summary` as a period file into `sink`: after the 512-byte header the
// client-address and authenticated-user sections, the tables, the session summary table and
// the 3404-byte block. Inconsistent user-on-site lists are shown (caption "Error") and fail the
// write, as a failed sink does; the sink then holds a partial file. 1 / 0.
[[nodiscard]] BOOL WriteTemplateTable(TemplateTable* summary, PeriodSink* sink);

// Rebuilds a stored day into `out` (its tables, session summary table and user-on-site records,
// every list pointing to records in memory). A file with fewer tables gets the missing ones
// empty. 0 for a damaged file (what is wrong into `*why` when given), with nothing left in `out`.
[[nodiscard]] BOOL RelocateTemplateTable(const uint8_t* data, size_t size, TemplateTable* out,
                                         const char** why = nullptr);

// Frees every table of the day (rows, their names, lists and user-on-site records), the table
// array and the session summary table; the pointers are cleared.
void FreePeriodTableItems(TemplateTable* summary);

}  // namespace relay
