// Reading the report tables row by row, and decoding the paths table.
#include "table_access.h"

#include <algorithm>
#include <cstring>

#include "table_support.h"

namespace hitcore {

namespace {

// A longer name is cut to this many characters in DecodePathPages, not rejected.
constexpr size_t kMaxPageName = 1023;
// Hex digits that stand for one page in a stored path; at four bits each, eight of them fill a
// DWORD exactly.
constexpr size_t kPathGroup = 8;
// The upper 16 bits of a path group that select the forms table; any other value there selects
// documents.
constexpr DWORD kFormKind = 1;

// Gives -1 for a non-digit, so the caller can tell it from the valid digit 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The row of the table whose qvOriginalIndex is `index`, or null.
const NameTableItem* RowByOriginalIndex(const SummaryTable* table, DWORD index) {
  NameTableItem** rows = GetTableRows(table);
  if (!rows) return nullptr;
  // The rows may be in report order, so a row's position need not be its original index and the
  // field itself has to be searched for.
  for (DWORD n = 0; n < table->qvCount; ++n) {
    if (rows[n] && rows[n]->qvOriginalIndex == index) return rows[n];
  }
  return nullptr;
}

// Sums over the half-open range from `from` to `to`, the end coming first in the argument list.
// With 5 rows, to = 10 and from = 2, rows 2, 3 and 4 are added; a start at or past the end gives
// zero. The sum has the getter's type, so DWORD sums wrap at 32 bits while bytes add up as double.
template <class Value>
Value SumRows(const SummaryTable* table, DWORD to, DWORD from, Value (*get)(const NameTableItem*)) {
  NameTableItem** rows = GetTableRows(table);
  Value sum{};
  if (!rows) return sum;
  const DWORD end = std::min(to, table->qvCount);
  for (DWORD n = from; n < end; ++n) {
    if (rows[n]) sum += get(rows[n]);
  }
  return sum;
}

DWORD HitsOf(const NameTableItem* row) { return row->qvTotalByHits; }
DWORD UsersOf(const NameTableItem* row) { return row->qvTotalByUsers; }
double BytesOf(const NameTableItem* row) { return row->qvTotalBytes; }

}  // namespace

// The sorted order wins when the table has one, so a row number here means a place in the report,
// not a slot in `items`. The array still belongs to the table.
NameTableItem** GetTableRows(const SummaryTable* table) {
  if (!table) return nullptr;
  return table->rowOrder ? table->rowOrder : table->items;
}

// A nonzero `fromEnd` counts back from the last row: of 5 rows, n = 0 gives index 4. Refusing n >=
// qvCount first keeps that unsigned subtraction from wrapping. The entry itself can still be null,
// which the getters below check.
NameTableItem* GetTableRow(const SummaryTable* table, int fromEnd, DWORD n) {
  if (!table || !table->items || n >= table->qvCount) return nullptr;
  NameTableItem** rows = GetTableRows(table);
  return rows[fromEnd ? table->qvCount - 1 - n : n];
}

// A missing row and a row without a name both give an empty string.
std::string GetTableItemName(const SummaryTable* table, int fromEnd, DWORD n) {
  const NameTableItem* row = GetTableRow(table, fromEnd, n);
  return row && row->qvString ? std::string(row->qvString) : std::string();
}

DWORD GetTableItemHits(const SummaryTable* table, int fromEnd, DWORD n) {
  const NameTableItem* row = GetTableRow(table, fromEnd, n);
  return row ? row->qvTotalByHits : 0;
}

// The value is the row's user count.
DWORD GetTableItemValue(const SummaryTable* table, int fromEnd, DWORD n) {
  const NameTableItem* row = GetTableRow(table, fromEnd, n);
  return row ? row->qvTotalByUsers : 0;
}

DWORD GetTableItemIntervalHits(const SummaryTable* table, int fromEnd, DWORD n, DWORD k) {
  const NameTableItem* row = GetTableRow(table, fromEnd, n);
  return row ? ItemIntervalHits(row, k) : 0;
}

DWORD GetTableItemIntervalUsers(const SummaryTable* table, int fromEnd, DWORD n, DWORD k) {
  const NameTableItem* row = GetTableRow(table, fromEnd, n);
  return row ? ItemIntervalUsers(row, k) : 0;
}

DWORD GetTableItemNonCachedHits(const SummaryTable* table, int fromEnd, DWORD n) {
  const NameTableItem* row = GetTableRow(table, fromEnd, n);
  return row ? row->qvNonCachedTotalByHits : 0;
}

double GetTableItemBytes(const SummaryTable* table, int fromEnd, DWORD n) {
  const NameTableItem* row = GetTableRow(table, fromEnd, n);
  return row ? row->qvTotalBytes : 0.0;
}

DWORD GetTableItemAvgTime(const SummaryTable* table, int fromEnd, DWORD n) {
  const NameTableItem* row = GetTableRow(table, fromEnd, n);
  // The count must be nonzero before the division, which drops the fraction: 100 over 3 gives 33.
  if (!row || row->qvTimeOnPages == 0 || row->qvTimeOnPagesCount == 0) return 0;
  return row->qvTimeOnPages / row->qvTimeOnPagesCount;
}

// The first row whose name matches without regard to case decides. A result of 0 means either no
// such name or a row with no hits.
DWORD GetTableHitsByName(const SummaryTable* table, const char* name) {
  NameTableItem** rows = GetTableRows(table);
  if (!rows || !table->items) return 0;
  for (DWORD n = 0; n < table->qvCount; ++n) {
    if (rows[n] && rows[n]->qvString && NamesEqualNoCase(rows[n]->qvString, name)) return rows[n]->qvTotalByHits;
  }
  return 0;
}

DWORD GetTableUsersByName(const SummaryTable* table, const char* name) {
  NameTableItem** rows = GetTableRows(table);
  if (!rows || !table->items) return 0;
  for (DWORD n = 0; n < table->qvCount; ++n) {
    if (rows[n] && rows[n]->qvString && NamesEqualNoCase(rows[n]->qvString, name)) return rows[n]->qvTotalByUsers;
  }
  return 0;
}

DWORD SumTableHits(const SummaryTable* table, DWORD to, DWORD from) { return SumRows(table, to, from, HitsOf); }
DWORD SumTableUsers(const SummaryTable* table, DWORD to, DWORD from) { return SumRows(table, to, from, UsersOf); }
double SumTableBytes(const SummaryTable* table, DWORD to, DWORD from) { return SumRows(table, to, from, BytesOf); }

// Names come from `table`, figures from `other`. A name absent from `other` adds nothing, and one
// listed twice in the range is counted twice. Each name costs a scan of `other`.
DWORD SumHitsOfNamesIn(const SummaryTable* table, DWORD to, DWORD from, const SummaryTable* other) {
  NameTableItem** rows = GetTableRows(table);
  if (!rows) return 0;
  DWORD sum = 0;
  for (DWORD n = from; n < std::min(to, table->qvCount); ++n) {
    if (rows[n] && rows[n]->qvString) sum += GetTableHitsByName(other, rows[n]->qvString);
  }
  return sum;
}

DWORD SumUsersOfNamesIn(const SummaryTable* table, DWORD to, DWORD from, const SummaryTable* other) {
  NameTableItem** rows = GetTableRows(table);
  if (!rows) return 0;
  DWORD sum = 0;
  for (DWORD n = from; n < std::min(to, table->qvCount); ++n) {
    if (rows[n] && rows[n]->qvString) sum += GetTableUsersByName(other, rows[n]->qvString);
  }
  return sum;
}

// Decodes as far as it can: the first group that is not hex, names no row or would overfill the
// text ends the list, and the pages before it are kept. Fewer than eight characters left at the
// end are ignored.
std::vector<std::string> DecodePathPages(AnalysisContext* context, const char* name) {
  std::vector<std::string> pages;
  const SummaryTable* forms = ContextTable(context, TableForms);
  const SummaryTable* documents = ContextTable(context, TableDocuments);
  size_t textLength = 0;
  const size_t length = name ? std::strlen(name) : 0;
  for (size_t at = 0; at + kPathGroup <= length; at += kPathGroup) {
    DWORD value = 0;
    bool hex = true;
    for (size_t i = 0; i < kPathGroup && hex; ++i) {
      const int digit = HexDigit(name[at + i]);
      hex = digit >= 0;
      value = (value << 4) | static_cast<DWORD>(digit < 0 ? 0 : digit);
    }
    if (!hex) break;
    // "0001000A" gives 0x0001000A: the upper half 1 picks forms, the lower half asks for original
    // index 10.
    const SummaryTable* table = (value >> 16) == kFormKind ? forms : documents;
    const NameTableItem* row = RowByOriginalIndex(table, value & 0xFFFF);
    if (!row || !row->qvString || !row->qvString[0]) break;
    std::string page(row->qvString, std::min(std::strlen(row->qvString), kMaxPageName));
    // The 2 is the line break GetPathRowText puts between pages, so the limit holds for the joined
    // text: pages of 10 and 20 characters take 32.
    const size_t added = page.size() + (pages.empty() ? 0 : 2);
    if (textLength + added > kMaxPathText) break;
    textLength += added;
    pages.push_back(std::move(page));
  }
  return pages;
}

std::string GetPathRowText(AnalysisContext* context, const SummaryTable* paths, int fromEnd, DWORD n) {
  const NameTableItem* row = GetTableRow(paths, fromEnd, n);
  std::string text;
  if (!row) return text;
  for (const std::string& page : DecodePathPages(context, row->qvString)) {
    // Decoded pages are never empty, so an empty text here means the first page.
    if (!text.empty()) text += "\r\n";
    text += page;
  }
  return text;
}

}  // namespace hitcore
