// The columns of a report table that every engine's table writer shows alike: the section and
// chapter bookmarks, a row's name and description, its counters, the section's totals, the
// debug figures and the graph; and the order of the tables that show their "Others" row last.
// Each engine's WriteReportTable matches its own columns and hands the rest to these.
#pragma once

#include <string>
#include <string_view>

#include "hitcore/analysis_setup.h"  // OrganizationRecord
#include "hitcore/client.h"  // UpdateStatusProc
#include "hitcore/name_tables.h"
#include "hitcore/report_context.h"
#include "hitcore/vocabulary.h"
#include "qvwin/types.h"
#include "report_writer.h"  // ReportWrite, MarkerText, OthersLastRows

namespace hitcore {

// One element of a report table being written: the call's inputs and the row the marker names.
struct TableColumns {
  ReportWrite& run;
  MarkerText& out;
  const char* marker;
  const char* family;
  SummaryTable* table;
  const ReportTableEntry& entry;  // the table's entry in the engine's report-table list
  int firstRow;                   // the first row the totals count (1 leaves out row 0)
  int rowsAsked;                  // -1: the entry's row count
  int fromEnd;                    // rows count from the table's end
  DWORD n;                        // the row the marker's bracket names
  const NameTableItem* row;       // null when that row does not exist
  DWORD itemSize;                 // bytes one row counts in the debug figures

  // Hits of the whole table.
  DWORD AllHits() const;
  // The rows the totals run over: from the first row shown to the last one asked for.
  DWORD TotalTo() const { return static_cast<DWORD>(rowsAsked >= 0 ? rowsAsked : entry.rows) + 1; }
  DWORD TotalFrom() const { return static_cast<DWORD>(firstRow); }
  // A row element: its text, or the line dropped when the row does not exist.
  void RowText(const std::string& text);
};

// The marker's part after the family name (empty when the marker is no longer).
std::string_view ColumnOf(std::string_view marker, const char* family);
// "Section %s" to the status callback, once for each run of elements of one family.
void ShowSectionStatus(ReportWrite& run, const char* family, UpdateStatusProc status);

// Each writer below writes the column when `column` begins with one of its names (without
// case) and returns true; else it leaves `out` alone and returns false.

// "BeginSection", "EndSection", "BeginChapter", "EndChapter": the bookmark codes.
bool WriteSectionBookmark(TableColumns& c, std::string_view column);
// "Hits", "AsPercent", "Users", "Bytes", "NonCachedBytes", "NonCachedAsPercent" of row n.
bool WriteRowColumn(TableColumns& c, std::string_view column);
// "TotalHits", "TotalUsers", "TotalAsPercent", "TotalBytes".
bool WriteTableTotal(TableColumns& c, std::string_view column);
// "DebugTableName", "DebugElemCount", "DebugElemTopCount", "DebugElemDelCount",
// "DebugElemNameSize", "DebugElemSize".
bool WriteDebugFigure(TableColumns& c, std::string_view column);

// The row's name as its title; the line is dropped when the row does not exist or has none.
void WriteRowName(TableColumns& c);
// Whether a page name's title is fetched by its type: always, unless the engine's
// UseHTMLTitleExtensions is on; then only when the text after its last '.' is one of the
// context's FetchTitleTypes (without case).
bool TitleTypeWanted(const ReportContextCommon* context, const std::string& name);
// The organisation of a domain through `lookup`, or of its last two labels when the whole domain
// is unknown; empty when neither is found.
typedef bool (*OrganisationLookup)(const void* data, const char* domain, OrganizationRecord* record);
std::string OrganisationOfDomain(const std::string& domain, OrganisationLookup lookup, const void* data);
// The "Desc" text of a row name: the country or state name of the country and state families,
// the file address of document names, else the name. Empty names drop the line.
void WriteRowDescription(TableColumns& c, const VocabularyWords* words);
// Families whose "Desc" turns local file names into file addresses.
bool IsDocumentFamily(const char* family);
// The country (state) name of a code in the words, the code itself when not listed.
const char* CountryNameIn(const VocabularyWords* words, const char* code);
const char* StateNameIn(const VocabularyWords* words, const char* code);

// "Graph": the section's chart drawn by the run's chart writer (no writer: the line is dropped).
void WriteTableGraph(TableColumns& c, const ChartElement& element);

// Rows as a report text: "%u"; bytes as kilobytes rounded up, with commas.
std::string RowNumber(DWORD value);
std::string Kilobytes(double bytes);

// ---- Tables whose "Others" row is shown last ----

// First shown row of the families that leave out an "Others" row 0.
int FirstRowAfterOthers(const SummaryTable* table);
// Whether the row counted anything.
bool RowCounted(const NameTableItem* row);
// The rows a table shows. A table whose row 0 is its "Others" item lists its named rows from row
// 0 and "Others" after them when it holds anything, so that its rows count from the first name;
// `countedOnly` also leaves out the named rows that counted nothing (sorted, they come last).
// The result is the table itself, or `view` over the rows shown (kept in the run).
SummaryTable* ShownRows(ReportWrite& run, SummaryTable* table, bool countedOnly, SummaryTable& view);

}  // namespace hitcore
