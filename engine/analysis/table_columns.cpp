// The columns both engines' report tables show alike, and the order of the tables that show
// their "Others" row last.
#include "table_columns.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine_state.h"
#include "engine_texts.h"
#include "error_display.h"
#include "qvwin/qvpath.h"
#include "report_labels.h"
#include "table_access.h"

namespace hitcore {

namespace {

// Writes the text of one report table element into c.out, choosing the figure by the part of the
// marker behind the family name. The bookmark, row, total and debug writers test that part against
// their own names and return false when none fits, so a caller can try them one after another. Row
// figures drop the output line when the row is missing, while totals and debug figures write a
// number regardless. ShownRows builds a view that reads like an ordinary table, and its reordered
// rows live in run.othersLast. run.shownSection is shared too: the status display sets it and the
// graph clears it.
constexpr size_t kCountryCodeLength = 40;

using qvp::StartsNoCase;

bool IsFamily(const char* family, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (qvp::EqualNoCase(family, name)) return true;
  }
  return false;
}

void Bookmark(TableColumns& c, const char* code) {
  c.out.text = code;
  c.out.bookmark = 1;
}

}  // namespace

// Ignores firstRow and rowsAsked, so percentages stay relative to the whole table even where the
// totals leave out row 0.
DWORD TableColumns::AllHits() const { return table ? SumTableHits(table, table->qvCount, 0) : 0; }

// Callers format their text before the row is checked here, which is why they pass 0 for a missing
// row.
void TableColumns::RowText(const std::string& text) {
  if (row) {
    out.text = text;
  } else {
    out.DropLine();
  }
}

std::string_view ColumnOf(std::string_view marker, const char* family) {
  // Only the family's length is used. "TopStatesHits" with "TopStates" gives "Hits"; the min keeps
  // substr from throwing on a shorter marker.
  return marker.substr(std::min(marker.size(), std::strlen(family)));
}

void ShowSectionStatus(ReportWrite& run, const char* family, UpdateStatusProc status) {
  // WriteTableGraph clears shownSection, so the first element after a chart reports its section
  // again.
  if (!status || run.shownSection == family) return;
  run.shownSection = family;
  std::string text = FormatEngineText(LoadEngineString(kTextSection), family);
  status(0, text.data(), 0);
}

std::string RowNumber(DWORD value) {
  char text[16];
  snprintf(text, sizeof text, "%" PRIu32, value);
  return text;
}

// 1025 bytes give exactly 2.0, but 1024 give 1.999, so rounding up relies on the formatter cutting
// the fraction off.
std::string Kilobytes(double bytes) { return FormatNumberWithCommas((bytes + 1023.0) / 1024.0); }

bool WriteSectionBookmark(TableColumns& c, std::string_view column) {
  if (StartsNoCase(column, "BeginSection")) {
    Bookmark(c, "%%BookMark%%");
  } else if (StartsNoCase(column, "EndSection")) {
    // The begin code is the same for empty and filled sections; only the end code carries the
    // outcome.
    Bookmark(c, c.entry.empty ? "%%Remove%%" : "%%Keep%%");
  } else if (StartsNoCase(column, "BeginChapter")) {
    Bookmark(c, "%%BookMarkChapter%%");
  } else if (StartsNoCase(column, "EndChapter")) {
    Bookmark(c, c.entry.empty ? "%%RemoveChapter%%" : "%%Keep%%");
  } else {
    return false;
  }
  return true;
}

bool WriteRowColumn(TableColumns& c, std::string_view column) {
  const NameTableItem* row = c.row;
  if (StartsNoCase(column, "Hits")) {
    c.RowText(RowNumber(row ? row->qvTotalByHits : 0));
  } else if (StartsNoCase(column, "AsPercent")) {
    c.RowText(FormatPercent(row ? row->qvTotalByHits : 0, c.AllHits()));
  } else if (StartsNoCase(column, "Users")) {
    c.RowText(RowNumber(row ? row->qvTotalByUsers : 0));
  } else if (StartsNoCase(column, "Bytes") || StartsNoCase(column, "NonCachedBytes")) {
    c.RowText(Kilobytes(row ? row->qvTotalBytes : 0.0));
  } else if (StartsNoCase(column, "NonCachedAsPercent")) {
    // Measured against the row's own hits, not the table's as in "AsPercent".
    c.RowText(FormatPercent(row ? row->qvNonCachedTotalByHits : 0, row ? row->qvTotalByHits : 0));
  } else {
    return false;
  }
  return true;
}

// With firstRow 1 and 10 rows asked, TotalTo is 11 and the sums cover rows 1 to 10, or fewer when
// the table ends earlier.
bool WriteTableTotal(TableColumns& c, std::string_view column) {
  if (StartsNoCase(column, "TotalHits")) {
    c.out.text = RowNumber(SumTableHits(c.table, c.TotalTo(), c.TotalFrom()));
  } else if (StartsNoCase(column, "TotalUsers")) {
    c.out.text = RowNumber(SumTableUsers(c.table, c.TotalTo(), c.TotalFrom()));
  } else if (StartsNoCase(column, "TotalAsPercent")) {
    // The divisor still includes a row 0 that the sum leaves out, so the result can stay below 100
    // percent with every named row shown.
    c.out.text = FormatPercent(SumTableHits(c.table, c.TotalTo(), c.TotalFrom()), c.AllHits());
  } else if (StartsNoCase(column, "TotalBytes")) {
    c.out.text = Kilobytes(SumTableBytes(c.table, c.TotalTo(), c.TotalFrom()));
  } else {
    return false;
  }
  return true;
}

bool WriteDebugFigure(TableColumns& c, std::string_view column) {
  const SummaryTable* table = c.table;
  if (StartsNoCase(column, "DebugTableName")) {
    std::string_view name(c.family);
    // 10 is the length of "DebugTable".
    if (StartsNoCase(name, "DebugTable")) name.remove_prefix(10);
    c.out.text = name;
  } else if (StartsNoCase(column, "DebugElemCount")) {
    c.out.text = RowNumber(table ? table->qvCount : 0);
  } else if (StartsNoCase(column, "DebugElemTopCount")) {
    c.out.text = RowNumber(table ? table->TopCount : 0);
  } else if (StartsNoCase(column, "DebugElemDelCount")) {
    c.out.text = RowNumber(table ? table->DeleteCount : 0);
  } else if (StartsNoCase(column, "DebugElemNameSize")) {
    DWORD size = 0;
    NameTableItem** rows = GetTableRows(table);
    // rows is tested first because it is null for a null table, which keeps table->items from
    // being read.
    for (DWORD r = 0; rows && table->items && r < table->qvCount; ++r) {
      // The added 1 is the terminating NUL: names of 3 and 5 characters count 4 + 6 = 10. A row
      // without a name still counts 1.
      size += static_cast<DWORD>((rows[r] && rows[r]->qvString ? std::strlen(rows[r]->qvString) : 0) + 1);
    }
    c.out.text = RowNumber(size);
  } else if (StartsNoCase(column, "DebugElemSize")) {
    c.out.text = RowNumber((table ? table->qvCount : 0) * c.itemSize);
  } else {
    return false;
  }
  return true;
}

void WriteRowName(TableColumns& c) {
  if (c.row && c.row->qvString && *c.row->qvString) {
    c.out.text = c.row->qvString;
  } else {
    c.out.DropLine();
  }
}

bool TitleTypeWanted(const ReportContextCommon* context, const std::string& name) {
  if (!Engine().Settings.UseHTMLTitleExtensions) return true;
  const size_t dot = name.rfind('.');
  // While the option is on, a name without a dot has no type to match and is refused.
  if (dot == std::string::npos) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  const TextList& types = context->FetchTitleTypes;
  for (WORD i = 0; i < types.count; ++i) {
    if (types.items[i] && qvp::EqualNoCase(types.items[i], extension)) return true;
  }
  return false;
}

std::string OrganisationOfDomain(const std::string& domain, OrganisationLookup lookup, const void* data) {
  OrganizationRecord record{};
  if (lookup(data, domain.c_str(), &record)) return OrganizationName(record);
  const size_t last = domain.rfind('.');
  const size_t secondLast = last == std::string::npos || last == 0 ? std::string::npos : domain.rfind('.', last - 1);
  if (secondLast == std::string::npos) return {};
  // Cleared so that nothing the first look-up left behind mixes with the second.
  record = OrganizationRecord{};
  if (lookup(data, domain.c_str() + secondLast + 1, &record)) return OrganizationName(record);
  return {};
}

bool IsDocumentFamily(const char* family) {
  return IsFamily(family, {"TopDocuments", "TopBottom", "TopEntry", "TopExit", "TopSinglePage", "TopDownloads",
                           "TopDirectory"});
}

// The result points into the words or is the code pointer itself, so both must outlive its use.
const char* CountryNameIn(const VocabularyWords* words, const char* code) {
  if (!code) code = "";
  const std::string* name = words ? FindNameEntry(words->countries, code) : nullptr;
  return name ? name->c_str() : code;
}

const char* StateNameIn(const VocabularyWords* words, const char* code) {
  if (!code) code = "";
  const std::string* name = words ? FindNameEntry(words->states, code) : nullptr;
  return name ? name->c_str() : code;
}

void WriteRowDescription(TableColumns& c, const VocabularyWords* words) {
  std::string text;
  if (c.row && c.row->qvString) {
    const std::string name = c.row->qvString;
    if (IsFamily(c.family, {"TopCountries", "TopVisitors"})) {
      // An unlisted code comes back as a pointer into the temporary substring; assigning it to
      // text copies it before the temporary goes.
      text = CountryNameIn(words, name.substr(0, kCountryCodeLength).c_str());
    } else if (qvp::EqualNoCase(c.family, "TopStates")) {
      text = StateNameIn(words, name.substr(0, kCountryCodeLength).c_str());
    } else if (IsDocumentFamily(c.family)) {
      text = LocalFileAddress(name);
    } else {
      text = name;
    }
  }
  // Covers a missing row, a null name and an empty one alike.
  if (text.empty()) {
    c.out.DropLine();
  } else {
    c.out.text = std::move(text);
  }
}

void WriteTableGraph(TableColumns& c, const ChartElement& element) {
  if (c.run.chartWriter) {
    c.run.shownSection.clear();  // a chart shows texts of its own
    c.run.chartWriter(element, c.out);
  } else {
    c.out.DropLine();
  }
}

// A local file name as a file address: "file:///..\x" is placed behind the client's data
// folder, and the backslashes behind the scheme become slashes.
std::string LocalFileAddress(const std::string& name) {
  if (!StartsNoCase(name, "file:")) return name;
  std::string text = name;
  if (name.compare(5, 5, "///..") == 0) {
    const std::string folder(SetFolder());
    const bool separated = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    // An absolute POSIX folder brings its own leading slash.
    text = (folder.starts_with('/') ? "file://" : "file:///") + folder + (separated ? "" : "/") + name.substr(8);
  }
  // Runs from the last character down to index 5, the first behind "file:".
  for (size_t i = text.size(); i-- > 5;) {
    if (text[i] == '\\') text[i] = '/';
  }
  return text;
}

// ---- Tables whose "Others" row is shown last ----

int FirstRowAfterOthers(const SummaryTable* table) {
  const NameTableItem* first = GetTableRow(table, 0, 0);
  return first && first->qvOverflow == 1 ? 1 : 0;
}

// Bytes are not considered: a row holding only bytes passes for one that counted nothing.
bool RowCounted(const NameTableItem* row) { return row && (row->qvTotalByHits || row->qvTotalByUsers); }

SummaryTable* ShownRows(ReportWrite& run, SummaryTable* table, bool countedOnly, SummaryTable& view) {
  if (!table || !table->items) return table;
  const DWORD first = static_cast<DWORD>(FirstRowAfterOthers(table));
  // Nothing to move or trim, so the view stays untouched.
  if (first == 0 && !countedOnly) return table;
  NameTableItem** rows = GetTableRows(table);
  DWORD named = table->qvCount > first ? table->qvCount - first : 0;
  // Trims from the end and stops at the first counted row, so an uncounted row between counted
  // ones stays.
  if (countedOnly) {
    while (named > 0 && !RowCounted(rows[first + named - 1])) --named;
  }
  // An "Others" row that counted nothing is left out altogether, not moved to the end.
  const NameTableItem* others = first == 1 && RowCounted(rows[0]) ? rows[0] : nullptr;
  NameTableItem** shown = rows + first;
  DWORD count = named;
  if (others) {
    // Every element of the table asks again: the rows are put in order once per report.
    auto kept = std::find_if(run.othersLast.begin(), run.othersLast.end(), [&](const OthersLastRows& k) {
      // named is part of the key because the same table gives a shorter order when trimmed by
      // countedOnly.
      return k.table == table && k.rows == rows && k.named == named && k.others == others;
    });
    if (kept == run.othersLast.end()) {
      OthersLastRows made;
      made.table = table;
      made.rows = rows;
      made.named = named;
      made.others = others;
      // Copies row pointers, not rows: Others, A, B becomes A, B, Others, and the table keeps its
      // own order.
      made.order.assign(rows + first, rows + first + named);
      made.order.push_back(rows[0]);
      run.othersLast.push_back(std::move(made));
      kept = run.othersLast.end() - 1;
    }
    // Points into the run's kept order, so the view must not be used after that entry is gone.
    shown = kept->order.data();
    count = named + 1;
  }
  view = SummaryTable{};
  view.size = table->size;
  view.version = table->version;
  // Both are set because GetTableRows prefers rowOrder while other readers test items. The view
  // only borrows these rows and must not free them.
  view.items = view.rowOrder = shown;
  view.qvCount = view.itemCapacity = count;
  return &view;
}

}  // namespace hitcore
