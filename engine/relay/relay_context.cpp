// The proxy analysis context: its words, its stored summary block, its report-table list, table
// headers and rows, and the lists of the session summary rows.
#include "relay_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "le_bytes.h"
#include "table_support.h"

namespace relay {

namespace {

// The position is the report table id, so the order must follow ProxyTableId. Entries 30 and 31
// name engines and keywords as the template does, although their rows are counted in tables 31 and
// 30.
constexpr const char* kTableNames[kProxyTableCount] = {
    "TopWeekdays",      "TopHours",          "TopExtensions",       "TopSuffixes",        "TopCountries",
    "TopForms",         "TopDownloads",      "TopDocuments",        "TopDirectory",       "TopCompanies",
    "TopVisitedSites",  "TopReferers",       "TopBrowsers",         "TopPlatforms",       "TopCities",
    "TopStates",        "TopVisitors",       "TopServerErrors",     "TopClientErrors",    "TopFormErrors",
    "GeneralStats",     "TechnicalStats",    "ActivityStats",       "TopSpiders",         "TopNetscape",
    "TopExplorer",      "TopUploads",        "TopAuthUsers",        "TopBandwidth",       "TopUsers",
    "TopSearchEngines", "TopSearchKeywords", "DetailedProxyStatus", "SummaryProxyStatus",
};

// The stored summary block, walked field by field at its offsets; one walk serves both
// directions (Encoder and Decoder below).
template <class Codec, class Table>
void WalkTemplateTable(Codec& c, Table& t) {
  // The offsets are the file format and do not depend on how TemplateTable is laid out in memory.
  // Moving a member is harmless, but changing a number here makes stored blocks unreadable.
  c.u32(0, t.size);
  c.u32(4, t.version);
  c.u32(8, t.TodayDateTime);
  c.text(12, t.Today, kDayLabelSize);
  // The array order is the stored order. The decltype gives pointers to const when an Encoder
  // walks a const table and writable ones for a Decoder.
  decltype(&t.TodaysHits) const dayWords[] = {&t.TodaysHits,   &t.TodaysUsers,  &t.daysCounted, &t.weekdayHits,
                             &t.weekdayUsers, &t.weekdayDays,  &t.weekendHits, &t.weekendUsers,
                             &t.weekendDays,  &t.UserSessionsTimeCount, &t.UserSessionsTime};
  // Four bytes a counter from 72: daysCounted, at n = 2, lies at 80, and the eleventh ends at 116,
  // where the day records begin.
  for (size_t n = 0; n < std::size(dayWords); ++n) c.u32(72 + 4 * n, *dayWords[n]);
  decltype(&t.busiestDayByHits) const days[] = {&t.busiestDayByHits, &t.quietestDayByHits, &t.busiestDayByUsers, &t.quietestDayByUsers};
  for (size_t n = 0; n < std::size(days); ++n) {
    c.text(116 + 64 * n, days[n]->label, kDayLabelSize);
    // A day record takes 64 bytes, label first: for the quietest day by hits (n = 1) the label is
    // at 180 and the value kDayLabelSize bytes after it.
    c.u32(116 + 64 * n + kDayLabelSize, days[n]->value);
  }
  c.row(372, t.visits);
  c.row(500, t.domesticVisits);
  c.row(628, t.internationalVisits);
  c.row(756, t.unresolvedVisits);
  c.u32(884, t.DocumentHits);
  // This row ends at 1016 and the next begins at 1144. The bytes between belong to no counter:
  // they are stored as zeros and passed over when read.
  c.row(888, t.hits);
  c.row(1144, t.cachedHits);
  for (size_t k = 0; k < kMaxIntervals; ++k) c.f64(1272 + 8 * k, t.bytes[k]);
  c.row(1528, t.failedHits);
  // The last interval row ends at 1784; nothing is kept from there up to the failure counters at
  // 3320.
  c.row(1656, t.otherMethodHits);
  decltype(&t.Failed500) const failed[] = {&t.Failed1000, &t.Failed10061, &t.Failed10065, &t.Failed11001, &t.Failed500,
                           &t.Failed501,  &t.Failed502,   &t.Failed503,   &t.Failed504,   &t.Failed505,
                           &t.Failed400,  &t.Failed401,   &t.Failed402,   &t.Failed403,   &t.Failed404,
                           &t.Failed405,  &t.Failed406,   &t.Failed407};
  for (size_t n = 0; n < std::size(failed); ++n) c.u32(3320 + 4 * n, *failed[n]);
  c.u32(3392, t.TopTablesCount);
}

// Takes values where Decoder takes references, under the same method names, so the one walk
// compiles for both. A method the walk gains must be added to both.
struct Encoder {
  uint8_t* out;
  void u32(size_t at, DWORD v) { lebytes::PutU32(out + at, v); }
  void f64(size_t at, double v) { lebytes::PutF64(out + at, v); }
  void text(size_t at, const char* v, size_t width) { lebytes::PutText(out + at, v, width); }
  void row(size_t at, const IntervalRow& v) {
    for (size_t k = 0; k < kMaxIntervals; ++k) u32(at + 4 * k, v[k]);
  }
};

struct Decoder {
  const uint8_t* in;
  void u32(size_t at, DWORD& v) { v = lebytes::GetU32(in + at); }
  void f64(size_t at, double& v) { v = lebytes::GetF64(in + at); }
  void text(size_t at, char* v, size_t width) {
    memcpy(v, in + at, width);
    // A stored label that fills its whole field loses its last character here, so that the text in
    // memory is terminated whatever the block holds.
    v[width - 1] = 0;
  }
  void row(size_t at, IntervalRow& v) {
    for (size_t k = 0; k < kMaxIntervals; ++k) u32(at + 4 * k, v[k]);
  }
};

// A table header with its size and version words and empty lists.
void InitTableHeader(SummaryTable* table) {
  table->size = kProxyTableHeaderSize;
  table->version = kAnalysisVersion;
  InitNameTableWith(nullptr, table, 0);
}

// Index of `value` in a sorted list, or where it goes.
DWORD LowerBound(const DWORD* values, DWORD count, DWORD value) {
  // Gives `count` when every value is smaller. In {3, 7, 9}, 7 gives 1 (found) and 8 gives 2 (its
  // place), so the caller must compare the value at the index to tell the two apart.
  return static_cast<DWORD>(std::lower_bound(values, values + count, value) - values);
}

}  // namespace

// ---- Stored summary ----

void EncodeTemplateTable(const TemplateTable& table, DWORD tablesOffset, DWORD usersOffset, uint8_t* out) {
  // The walk leaves gaps between some fields, so the block is cleared first; otherwise leftover
  // memory would be stored in them.
  memset(out, 0, kProxyTemplateTableSize);
  Encoder encoder{out};
  WalkTemplateTable(encoder, table);
  // The two table pointers are left out of the walk because an address means nothing in a file;
  // the caller supplies where the tables lie.
  encoder.u32(3396, tablesOffset);
  encoder.u32(3400, usersOffset);
}

// The whole table is overwritten, its two pointers included, without releasing what they point to,
// so the caller must have freed or kept those tables beforehand.
void DecodeTemplateTable(const uint8_t* in, TemplateTable* table, DWORD* tablesOffset, DWORD* usersOffset) {
  *table = TemplateTable{};
  Decoder decoder{in};
  WalkTemplateTable(decoder, *table);
  if (tablesOffset) *tablesOffset = lebytes::GetU32(in + 3396);
  if (usersOffset) *usersOffset = lebytes::GetU32(in + 3400);
}

// ---- Context ----

AnalysisContext* AllocAnalysisContext() {
  auto* context = static_cast<AnalysisContext*>(AnalysisAllocZeroed(sizeof(AnalysisContext)));
  if (!context) return nullptr;
  context->size = kProxyContextSize;
  context->version = kAnalysisVersion;
  context->templateTable.size = kProxyContextSize;
  context->templateTable.version = kAnalysisVersion;
  // Zeroed memory would not read as "no file", since the invalid handle is not 0.
  context->organisationFile = INVALID_HANDLE_VALUE;
  // Per-interval counts are kept unless the caller turns this off for an analysis that needs
  // totals only.
  context->userSiteIntervals = true;
  InitReportTableList(context);
  return context;
}

void InitReportTableList(AnalysisContext* context) {
  for (DWORD n = 0; n < kProxyTableCount; ++n) {
    context->reportTables[n] = ReportTableEntry{kTableNames[n], 0, 1, 0, 0};
  }
  // Must come after the loop, which resets every entry, these three included.
  for (int n : {GeneralStats, TechnicalStats, ActivityStats}) context->reportTables[n].needed = 1;
}

const char* ProxyTableName(int n) {
  return n >= 0 && n < static_cast<int>(kProxyTableCount) ? kTableNames[n] : nullptr;
}

// The pointer and count are set only once the headers are ready, so a failure leaves the summary
// unchanged. An array already held is replaced, not freed.
BOOL AllocSummaryTables(TemplateTable* summary) {
  auto* tables = static_cast<SummaryTable*>(AnalysisAllocZeroed(kProxyTableCount * sizeof(SummaryTable)));
  if (!tables) return 0;
  for (DWORD n = 0; n < kProxyTableCount; ++n) {
    InitTableHeader(&tables[n]);
    // A report's tables keep every name they count (documents by the tens of thousands), and
    // none of their rows is a visitor's (those are the session summary's).
    tables[n].fullerIndex = true;
    tables[n].shortRows = true;
  }
  summary->TopTablesPtr = tables;
  summary->TopTablesCount = kProxyTableCount;
  return 1;
}

// Unlike the report tables, this one leaves fullerIndex and shortRows unset, because its rows are
// the visitors'.
BOOL AllocSessionSummary(TemplateTable* summary) {
  auto* table = static_cast<SummaryTable*>(AnalysisAllocZeroed(sizeof(SummaryTable)));
  if (!table) return 0;
  InitTableHeader(table);
  summary->TopUsersPtr = table;
  return 1;
}

// The text stays the vocabulary's own and must not be used after the vocabulary is released.
const char* OthersText(const AnalysisContext* context) {
  return context && context->vocabulary ? context->vocabulary->generic[kOthers].c_str() : "Others";
}

BOOL InitNameTable(AnalysisContext* context, SummaryTable* table, DWORD create) {
  return InitNameTableWith(OthersText(context), table, create);
}

NameTableItem* FindOrAddRow(AnalysisContext* context, int n, const char* name, DWORD* slot) {
  return name ? FindOrAddRow(context, n, name, strlen(name), nullptr, slot) : nullptr;
}

// Both look-ups are brought to slot + 1, so that 0 can mean failure: a recent row in slot 4 gives
// 5 and is read from items[4]. On failure `*slot` is not written.
NameTableItem* FindOrAddRow(AnalysisContext* context, int n, const char* name, size_t length, const DWORD* hash,
                            DWORD* slot) {
  SummaryTable* table = ContextTable(context, n);
  if (!table || !name) return nullptr;
  // Consecutive records often name the row counted last (the same hour, status or browser):
  // it is tried before the name is hashed.
  const LONG recent = NameIndexFindRecent(table, name, length);
  // The look-up passes over rows of another length and compares the rest without a call.
  DWORD found = recent != kNoSlot ? static_cast<DWORD>(recent) + 1
                                  : FindOrAddName(table, hash ? MeasuredName(name, length, *hash) : MeasuredName(name, length));
  if (!found) return nullptr;
  NoteRecentName(table, found - 1);
  // Rows are added by table number but the flag belongs to a report id: an engine added to table
  // 31 clears the flag of report table 30.
  context->reportTables[TableOfReportId(n)].empty = 0;
  NameTableItem* row = table->items[found - 1];
  if (slot) *slot = found - 1;
  return row;
}

// Reached from FindOrAddLabelRow when its hint is 0 or no longer fits. A row in slot 0 leaves the
// hint at 1; after a failure the 0 makes the next call look the name up again.
NameTableItem* FindOrAddLabelRowByName(AnalysisContext* context, int n, const char* label, DWORD* hint) {
  DWORD slot = 0;
  NameTableItem* row = FindOrAddRow(context, n, label, &slot);
  *hint = row ? slot + 1 : 0;
  return row;
}

// ---- Session summary rows ----

BOOL AllocTopNameTables(NameTableItem* row) {
  // Only for session summary rows: other rows use the same place for their UserSiteLists, which
  // this test would take for finished lists.
  if (row->topNames) return 1;
  auto* lists = static_cast<TopNameTable*>(AnalysisAllocZeroed(kVisitorTopNames * sizeof(TopNameTable)));
  if (!lists) return 0;
  for (DWORD n = 0; n < kVisitorTopNames; ++n) {
    lists[n].size = 14;
    lists[n].version = kAnalysisVersion;
  }
  row->topNames = lists;
  // A count other than 0 is what makes ListsOf return null for this row, so its lists are never
  // read as UserSiteLists.
  row->qvTopNamesCount = kVisitorTopNames;
  return 1;
}

// Adding 7 to {3, 9} finds place 1, moves the 9 up and gives {3, 7, 9}; adding 7 again returns 0.
// A result of 0 is therefore not necessarily a failure.
BOOL AddTopNameValue(AnalysisContext*, NameTableItem* row, int entry, DWORD value) {
  if (entry < 0 || static_cast<DWORD>(entry) >= kVisitorTopNames) return 0;
  if (!AllocTopNameTables(row)) return 0;
  TopNameTable& list = row->topNames[entry];
  // Kept in value order, so a visitor with many rows is searched, not scanned.
  const DWORD at = LowerBound(list.steps, list.count, value);
  if (at < list.count && list.steps[at] == value) return 0;
  // Room is made before any value moves or the count grows, so a refusal loses no entry.
  if (!ReserveTopNameValue(list, sizeof(DWORD))) return 0;
  // The ranges overlap, hence memmove. A value larger than all others has `at` equal to the count
  // and moves nothing.
  memmove(list.steps + at + 1, list.steps + at, (list.count - at) * sizeof(DWORD));
  list.steps[at] = value;
  ++list.count;
  return 1;
}

// ---- Release ----

void FreeNameTableItems(SummaryTable* table) {
  if (!table) return;
  if (table->items) {
    for (DWORD slot = 0; slot < SlotsInUse(table); ++slot) {
      // Must run before FreeNameTable, while the rows that lead to the lists still exist. Unused
      // slots are null, and session summary rows yield no lists here.
      if (NameTableItem* row = table->items[slot]) FreeUserSiteLists(row);
    }
  }
  FreeNameTable(table);
  table->size = kProxyTableHeaderSize;
}

}  // namespace relay
