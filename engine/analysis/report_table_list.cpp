// An analysis's report-table list: which tables the working template asks for and how many
// rows, found by scanning the template's "%%...%%" markers; and the row-order pointers readers use.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstring>
#include <string>
#include <string_view>

#include "engine_description.h"
#include "hitcore/analysis.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "table_support.h"

namespace {

constexpr size_t kScanWindow = 10240;
constexpr size_t kMarkerCopy = 255;


void ClearEntry(ReportTableEntry& entry) {
  entry.needed = 0;
  entry.empty = 1;
  entry.rows = 0;
  entry.spare = 0;
}

WORD LargerRows(WORD rows, const char* marker) {
  return static_cast<WORD>(std::clamp(ParseBracketNumber(marker), static_cast<int>(rows), 0xFFFF));
}

// The table's name in the engine's description.
const char* DescribedName(int n) { return hitcore::ThisEngine().tables[static_cast<size_t>(n)].name; }

// The names' lengths, so the scan of a template's thousands of markers measures no names.
struct NameLengths {
  size_t n[ReportTableCount];
  NameLengths() {
    for (int i = 0; i < ReportTableCount; ++i) n[i] = strlen(DescribedName(i));
  }
};

unsigned char FoldedByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b | 0x20) : b;
}

// The context's tables by the first letter of their names (case folded), each list in table
// order, so a marker is compared with the few names that can begin it. Unusable when a name is
// empty: that one begins every marker.
struct TablesByLetter {
  int8_t first[256];
  int8_t next[ReportTableCount];
  bool usable = true;

  explicit TablesByLetter(const AnalysisContext* context) {
    std::fill(std::begin(first), std::end(first), int8_t{-1});
    for (int i = ReportTableCount - 1; i >= 0; --i) {
      const char* name = context->reportTables[i].name;
      if (!name || !*name) {
        usable = false;
        return;
      }
      const unsigned char letter = FoldedByte(name[0]);
      next[i] = first[letter];
      first[letter] = static_cast<int8_t>(i);
    }
  }
};

// Marks the first table whose name begins `marker`, trying tables [i, ReportTableCount) or,
// with `byLetter`, those of the marker's first letter.
bool MarkTable(AnalysisContext* context, std::string_view marker, int i, const TablesByLetter* byLetter) {
  static const NameLengths lengths;
  for (; i >= 0 && i < ReportTableCount; i = byLetter ? byLetter->next[i] : i + 1) {
    ReportTableEntry& entry = context->reportTables[i];
    const std::string_view name(entry.name, entry.name == DescribedName(i) ? lengths.n[i] : strlen(entry.name));
    // Most markers differ from a name within its first four letters.
    if (marker.size() < name.size() || (name.size() > 3 && (marker[3] | 0x20) != (name[3] | 0x20))) continue;
    if (!qvp::StartsNoCase(marker, name)) continue;
    entry.needed = 1;
    entry.rows = LargerRows(entry.rows, marker.data());
    return true;
  }
  return false;
}

// `marker` is NUL-terminated at its end.
void MarkTableOfMarker(AnalysisContext* context, std::string_view marker, const TablesByLetter* byLetter) {
  // The visitors' markers also name "TopUsers" by their beginning, as they always have.
  if (qvp::StartsNoCase(marker, "TopUserSessions")) {
    context->visitorTableRows = LargerRows(context->visitorTableRows, marker.data());
  }
  if (byLetter && byLetter->usable) {
    if (!marker.empty()) MarkTable(context, marker, byLetter->first[FoldedByte(marker[0])], byLetter);
    return;
  }
  MarkTable(context, marker, 0, nullptr);
}

// Reads a decimal number as the settings readers do: blanks, an optional sign, digits.
int ReadNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = (*text++ == '-');
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

void InitReportTableList(AnalysisContext* context) {
  for (int n = 0; n < ReportTableCount; ++n) {
    context->reportTables[n].name = DescribedName(n);
    ClearEntry(context->reportTables[n]);
  }
  context->visitorTableRows = 0;
  context->reportTables[TableGeneralStats].needed = 1;
  context->reportTables[TableTechnicalStats].needed = 1;
  context->reportTables[TableActivityStats].needed = 1;
  context->reportTablesReady = 1;
}

ReportTableEntry* GetReportTableList(AnalysisContext* context) {
  if (!context->reportTablesReady) InitReportTableList(context);
  return context->reportTables;
}

ReportTableEntry& ReportTableAt(AnalysisContext* context, int n) { return GetReportTableList(context)[n]; }

const char* ReportTableName(int n) { return n >= 0 && n < ReportTableCount ? DescribedName(n) : ""; }

WORD VisitorTableRows(AnalysisContext* context) { return context->visitorTableRows; }

int ParseBracketNumber(const char* marker) {
  const char* open = strrchr(marker, '[');
  return open ? ReadNumber(open + 1) : 0;
}

int ParseBracketSecondNumber(const char* marker) {
  const char* open = strrchr(marker, '[');
  if (!open) return 0;
  const char* comma = strchr(open, ',');
  return comma ? ReadNumber(comma + 1) : 0;
}

namespace {

// The first "%%" of [p, end), or null: a '%' is looked for a block at a time, and most of those
// found in a template are a marker's.
const char* FindDoublePercent(const char* p, const char* end) {
  while (end - p >= 2) {
    p = static_cast<const char*>(memchr(p, '%', static_cast<size_t>(end - p - 1)));
    if (!p) return nullptr;
    if (p[1] == '%') return p;
    ++p;
  }
  return nullptr;
}

}  // namespace

size_t ScanMarkersWith(const char* text, size_t length, TemplateMarkerProc mark, void* user) {
  size_t resume = 0;
  size_t at = 0;
  while (at + 1 < length) {
    const char* open = FindDoublePercent(text + at, text + length);
    if (!open) break;
    const size_t begin = static_cast<size_t>(open - text) + 2;
    const char* close = begin < length ? FindDoublePercent(text + begin, text + length) : nullptr;
    if (!close) {
      // No marker closed yet: the next window starts at this opening, so a marker cut by the
      // window's end is not lost.
      if (resume == 0) resume = static_cast<size_t>(open - text);
      break;
    }
    char marker[kMarkerCopy + 1];
    const size_t markerLength = std::min(static_cast<size_t>(close - (text + begin)), kMarkerCopy);
    memcpy(marker, text + begin, markerLength);
    marker[markerLength] = 0;
    mark(user, std::string_view(marker, markerLength));
    at = static_cast<size_t>(close - text) + 2;
    resume = at;
  }
  return resume;
}

void ScanTemplateMarkers(const char* templatePath, TemplateMarkerProc mark, void* user) {
  HANDLE file = CreateFileA(templatePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // A marker cut by the end of a window is read again at the start of the next one.
  char window[kScanWindow];
  size_t held = 0;
  for (;;) {
    const DWORD ask = static_cast<DWORD>(kScanWindow - held);
    DWORD got = 0;
    if (!ReadFile(file, window + held, ask, &got, nullptr)) got = 0;
    const size_t length = held + got;
    size_t consumed = ScanMarkersWith(window, length, mark, user);
    if (got < ask) break;
    if (consumed == 0) consumed = length;
    held = length - consumed;
    memmove(window, window + consumed, held);
  }
  CloseHandle(file);
}

bool MarkEntryOfMarker(ReportTableEntry* entries, int count, std::string_view marker) {
  for (int i = 0; i < count; ++i) {
    ReportTableEntry& entry = entries[i];
    if (!entry.name || !qvp::StartsNoCase(marker, entry.name)) continue;
    entry.needed = 1;
    entry.rows = LargerRows(entry.rows, std::string(marker).c_str());
    return true;
  }
  return false;
}

void ClearReportTableEntries(ReportTableEntry* entries, int count) {
  for (int i = 0; i < count; ++i) ClearEntry(entries[i]);
}

namespace {

struct MarkingContext {
  AnalysisContext* context;
  TablesByLetter byLetter;
};

void MarkContextTable(void* user, std::string_view marker) {
  auto* marking = static_cast<MarkingContext*>(user);
  MarkTableOfMarker(marking->context, marker, &marking->byLetter);
}

}  // namespace

size_t ScanMarkersInText(AnalysisContext* context, const char* text, size_t length) {
  GetReportTableList(context);
  MarkingContext marking{context, TablesByLetter(context)};
  return ScanMarkersWith(text, length, MarkContextTable, &marking);
}

void ScanTemplateForTables(AnalysisContext* context, const char* templatePath) {
  ReportTableEntry* tables = GetReportTableList(context);
  for (int n = 0; n < ReportTableCount; ++n) ClearEntry(tables[n]);
  context->visitorTableRows = 0;
  MarkingContext marking{context, TablesByLetter(context)};
  ScanTemplateMarkers(templatePath, MarkContextTable, &marking);
  ClearEntry(tables[TableObsoletePaths]);
}

NameTableItem** GetTableRowsChecked(const SummaryTable* table, DWORD n) {
  if (!table || !table->items || n >= table->qvCount) return nullptr;
  return table->rowOrder ? table->rowOrder : table->items;
}

void ResetTableRowOrder(SummaryTable* table) {
  if (table->items && table->rowOrder) table->rowOrder = nullptr;
}

void ResetAllTableRowOrders(HGLOBAL handle) {
  auto* context = static_cast<AnalysisContext*>(GlobalLock(handle));
  if (!context) return;
  for (DWORD n = 0; n < context->templateTable.TopTablesCount; ++n) {
    if (context->templateTable.TopTablesPtr) ResetTableRowOrder(&context->templateTable.TopTablesPtr[n]);
  }
  GlobalUnlock(handle);
}
