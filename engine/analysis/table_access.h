// How the report writer reads the report tables. "Row n" with a from-end flag of 1 means row
// qvCount - 1 - n. A missing items array, an empty table or a row beyond qvCount gives 0, an
// empty text or null.
#pragma once

#include <string>
#include <vector>

#include "hitcore/analysis.h"
#include "qvwin/types.h"

namespace hitcore {

// The row-order array when set, else the items array (null for none).
NameTableItem** GetTableRows(const SummaryTable* table);
// Row n of the table, or null when it does not exist.
NameTableItem* GetTableRow(const SummaryTable* table, int fromEnd, DWORD n);

// The row's name (empty for none).
std::string GetTableItemName(const SummaryTable* table, int fromEnd, DWORD n);
DWORD GetTableItemHits(const SummaryTable* table, int fromEnd, DWORD n);
// qvTotalByUsers of the row.
DWORD GetTableItemValue(const SummaryTable* table, int fromEnd, DWORD n);
DWORD GetTableItemIntervalHits(const SummaryTable* table, int fromEnd, DWORD n, DWORD k);
DWORD GetTableItemIntervalUsers(const SummaryTable* table, int fromEnd, DWORD n, DWORD k);
DWORD GetTableItemNonCachedHits(const SummaryTable* table, int fromEnd, DWORD n);
double GetTableItemBytes(const SummaryTable* table, int fromEnd, DWORD n);
// Average seconds on the row's pages: qvTimeOnPages / qvTimeOnPagesCount, 0 when either is 0.
DWORD GetTableItemAvgTime(const SummaryTable* table, int fromEnd, DWORD n);

// Hits (users) of the first row named `name` without regard to case, 0 when there is none.
DWORD GetTableHitsByName(const SummaryTable* table, const char* name);
DWORD GetTableUsersByName(const SummaryTable* table, const char* name);

// Sums over rows from .. min(to, qvCount) - 1.
DWORD SumTableHits(const SummaryTable* table, DWORD to, DWORD from);
DWORD SumTableUsers(const SummaryTable* table, DWORD to, DWORD from);
double SumTableBytes(const SummaryTable* table, DWORD to, DWORD from);
// For each row of the range, the hits (users) of the row of `other` with the same name, summed.
DWORD SumHitsOfNamesIn(const SummaryTable* table, DWORD to, DWORD from, const SummaryTable* other);
DWORD SumUsersOfNamesIn(const SummaryTable* table, DWORD to, DWORD from, const SummaryTable* other);

// Longest decoded path text (the page names joined by "\r\n").
constexpr size_t kMaxPathText = 4090;
// The pages of a paths-table name: each 8-digit hexadecimal group names (high 16 bits 1: form,
// else document) the row of the forms or documents table with that qvOriginalIndex (low 16
// bits). Stops at the first group that names no row or an unnamed one, and before a page that
// would make the joined text longer than kMaxPathText. Names are cut to 1023 characters.
std::vector<std::string> DecodePathPages(AnalysisContext* context, const char* name);
// The page names of row n of the paths table joined by "\r\n"; empty when the row does not exist.
std::string GetPathRowText(AnalysisContext* context, const SummaryTable* paths, int fromEnd, DWORD n);

}  // namespace hitcore
