// The elements of the report tables: a row's name, title or description, its counts and
// percentages, totals, section bookmarks, the search details and the path lists. Charts are
// drawn by the chart writer that the chart integration installs.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine_state.h"
#include "engine_texts.h"
#include "error_display.h"
#include "hitcore/analysis_setup.h"
#include "qvwin/qvpath.h"
#include "report_labels.h"
#include "report_writer.h"
#include "table_access.h"
#include "text_utf8.h"

namespace hitcore {

namespace {


constexpr size_t kCountryCodeLength = 40;
constexpr DWORD kItemRecordSize = 348;  // bytes of one row as the stored forms count them

using qvp::StartsNoCase;

bool IsFamily(const char* family, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (qvp::EqualNoCase(family, name)) return true;
  }
  return false;
}

// Families whose "Title" is the fetched page title.
bool IsTitledFamily(const char* family) {
  return IsFamily(family, {"TopDocuments", "TopBottom", "TopEntry", "TopExit", "TopSinglePage"});
}
// Families whose "Desc" turns local file names into file addresses.
bool IsDocumentFamily(const char* family) {
  return IsTitledFamily(family) || IsFamily(family, {"TopDownloads", "TopDirectory"});
}

std::string Number(DWORD value) {
  char text[16];
  snprintf(text, sizeof text, "%" PRIu32, value);
  return text;
}

constexpr auto& Duration = FormatDuration;

std::string Kilobytes(double bytes) { return FormatNumberWithCommas((bytes + 1023.0) / 1024.0); }

void ShowSectionStatus(ReportWrite& run, const char* family, UpdateStatusProc status) {
  if (!status || run.shownSection == family) return;
  run.shownSection = family;
  std::string text = FormatEngineText(LoadEngineString(kTextSection), family);
  status(0, text.data(), 0);
}

// Whether the page title of a document name is fetched: the name's part before its first ':'
// begins the home page, no title fetch failed yet, and (with UseHTMLTitleExtensions) its
// extension is one of FetchTitleTypes.
bool QualifiesForTitle(const AnalysisContext* context, const std::string& name) {
  if (context->titleFailure) return false;
  const std::string_view part = std::string_view(name).substr(0, name.find(':'));
  if (!StartsNoCase(context->homePage, part)) return false;
  if (!Engine().Settings.UseHTMLTitleExtensions) return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  const TextList& types = context->FetchTitleTypes;
  for (WORD i = 0; i < types.count; ++i) {
    if (types.items[i] && qvp::EqualNoCase(types.items[i], extension)) return true;
  }
  return false;
}

// The organisation of a domain, or of its last two labels when the whole domain is unknown.
std::string OrganisationOf(AnalysisContext* context, const std::string& domain, UpdateStatusProc status) {
  ReportWriterState& state = WriterState();
  if (!state.organisationsChecked) {
    state.organisationsChecked = true;
    VerifyOrganizationFile(context, status);
  }
  OrganizationRecord record{};
  if (LookupOrganization(context, context->organisationFileSize, domain.c_str(), &record))
    return OrganizationName(record);
  const size_t last = domain.rfind('.');
  const size_t secondLast = last == std::string::npos || last == 0 ? std::string::npos : domain.rfind('.', last - 1);
  if (secondLast == std::string::npos) return {};
  record = OrganizationRecord{};
  if (LookupOrganization(context, context->organisationFileSize, domain.c_str() + secondLast + 1, &record))
    return OrganizationName(record);
  return {};
}

}  // namespace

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
  for (size_t i = text.size(); i-- > 5;) {
    if (text[i] == '\\') text[i] = '/';
  }
  return text;
}

namespace {

// One element of a report table being written: the call's inputs and the row the marker names.
struct TableElement {
  ReportWrite& run;
  AnalysisContext* context;
  MarkerText& out;
  const char* marker;
  const char* family;
  SummaryTable* table;
  int tableIndex;
  int firstRow;
  UpdateStatusProc status;
  int rowsAsked;
  const ReportTableEntry& entry;
  int fromEnd;                // TopBottom counts its rows from the end
  DWORD n;                    // the row the marker's bracket names
  const NameTableItem* row;   // null when that row does not exist

  // Hits of the whole table.
  DWORD AllHits() const { return table ? SumTableHits(table, table->qvCount, 0) : 0; }
  // The rows the totals run over: from the first row shown to the last one asked for.
  DWORD TotalTo() const { return static_cast<DWORD>(rowsAsked >= 0 ? rowsAsked : entry.rows) + 1; }
  DWORD TotalFrom() const { return static_cast<DWORD>(firstRow); }
  // A row element: its text, or the line dropped when the row does not exist.
  void RowText(const std::string& text) {
    if (row) {
      out.text = text;
    } else {
      out.DropLine();
    }
  }
};

// Each writer returns whether the element was its own; only the search details can decline.
using ElementWriter = bool (*)(TableElement&);

bool WriteBeginSection(TableElement& e) {
  e.out.text = "%%BookMark%%";
  e.out.bookmark = 1;
  return true;
}

bool WriteEndSection(TableElement& e) {
  e.out.text = e.entry.empty ? "%%Remove%%" : "%%Keep%%";
  e.out.bookmark = 1;
  return true;
}

bool WriteBeginChapter(TableElement& e) {
  e.out.text = "%%BookMarkChapter%%";
  e.out.bookmark = 1;
  return true;
}

bool WriteEndChapter(TableElement& e) {
  e.out.text = e.entry.empty ? "%%RemoveChapter%%" : "%%Keep%%";
  e.out.bookmark = 1;
  return true;
}

bool WriteTitle(TableElement& e) {
  const std::string name = e.row && e.row->qvString ? e.row->qvString : "";
  if (name.empty()) {
    e.out.DropLine();
  } else if (IsTitledFamily(e.family)) {
    e.run.shownSection.clear();  // fetching a title may show its own status
    const ReportLookupServices& services = e.run.Services();
    std::string title;
    // A page's title is HTML text ("Fish &amp; Chips"); the writer escapes what it shows, so it
    // takes the characters, not their references.
    if (QualifiesForTitle(e.context, name) && services.fetchPageTitle &&
        services.fetchPageTitle(e.context, name.c_str(), title, e.status)) {
      e.out.text = DecodeHtmlCharacters(title);
    } else {
      e.out.text.clear();
    }
  } else if (qvp::EqualNoCase(e.family, "TopCompanies")) {
    e.run.shownSection.clear();  // the organisation file's check may show its own status
    e.out.text = OrganisationOf(e.context, name, e.status);
  } else {
    e.out.text = name;
  }
  return true;
}

// The search details: row n, detail m. Declines a detail it does not know, which is then
// matched as an ordinary element.
bool WriteSearchDetail(TableElement& e) {
  const std::string_view whole(e.marker);
  const DWORD n = e.n;
  const DWORD m = static_cast<DWORD>(ParseBracketSecondNumber(e.marker));
  const bool engines = StartsNoCase(whole, "TopSearchEnginesKeywordDetail");
  // Both forms' prefixes have the same length.
  const std::string_view detail = whole.substr(std::strlen("TopSearchEnginesKeywordDetail"));
  const bool rowName = StartsNoCase(detail, engines ? "EngineName" : "KeywordName");
  const bool detailName = StartsNoCase(detail, engines ? "KeywordName" : "EngineName");
  if (rowName || detailName) {
    char text[kVariableBufferSize];
    if (rowName) {
      GetSearchItemName(e.context, e.table, n, static_cast<int>(m), text, sizeof text);
    } else {
      GetSearchDetailText(e.context, e.table, n, m, text, sizeof text);
    }
    e.out.text = text;
    if (e.out.text.empty() && (detailName || m == 0)) e.out.bookmark = 1;
    return true;
  }
  const DWORD hits = GetSearchDetailHits(e.table, n, m);
  if (StartsNoCase(detail, "Hits") || StartsNoCase(detail, "AsPercent")) {
    if (hits == 0) {
      e.out.DropLine();
    } else {
      e.out.text = StartsNoCase(detail, "Hits")
                       ? Number(hits)
                       : FormatPercent(hits, SumTableHits(e.table, e.table ? e.table->qvCount : 0, 0));
    }
    return true;
  }
  if (StartsNoCase(detail, "Users")) {
    const DWORD sessions = GetSearchDetailSessions(e.table, n, m);
    if (sessions == 0) {
      e.out.DropLine();
    } else {
      e.out.text = Number(sessions);
    }
    return true;
  }
  return false;
}

bool WriteDesc(TableElement& e) {
  std::string text;
  if (e.row && e.row->qvString) {
    const std::string name = e.row->qvString;
    if (IsFamily(e.family, {"TopCountries", "TopVisitors"})) {
      text = GetCountryName(e.context, name.substr(0, kCountryCodeLength).c_str());
    } else if (qvp::EqualNoCase(e.family, "TopStates")) {
      text = GetStateName(e.context, name.substr(0, kCountryCodeLength).c_str());
    } else if (qvp::EqualNoCase(e.family, "TopPaths")) {
      text = GetPathRowText(e.context, e.table, e.fromEnd, e.n);
    } else if (IsDocumentFamily(e.family)) {
      text = LocalFileAddress(name);
    } else {
      text = name;
    }
  }
  if (text.empty()) {
    e.out.DropLine();
  } else {
    e.out.text = std::move(text);
  }
  return true;
}

// The writer's own list markup around escaped page names.
bool WritePath(TableElement& e) {
  const std::vector<std::string> pages =
      e.row ? DecodePathPages(e.context, e.row->qvString) : std::vector<std::string>();
  if (pages.empty()) {
    e.out.DropLine();
    return true;
  }
  std::string& text = e.out.text;
  for (size_t k = 0; k < pages.size(); ++k) {
    text += k == 0 ? "<B>" : "<I>";
    text += std::to_string(k + 1) + ". ";
    if (e.run.escapeHtml) {
      AppendHtmlEscaped(text, pages[k]);
    } else {
      text += pages[k];
    }
    text += k == 0 ? "</B>" : "</I>";
    text += "<BR>";
  }
  e.out.markup = true;
  return true;
}

bool WriteHits(TableElement& e) {
  e.RowText(Number(e.row ? e.row->qvTotalByHits : 0));
  return true;
}

bool WriteAsPercent(TableElement& e) {
  e.RowText(FormatPercent(e.row ? e.row->qvTotalByHits : 0, e.AllHits()));
  return true;
}

bool WriteUsers(TableElement& e) {
  e.RowText(Number(e.row ? e.row->qvTotalByUsers : 0));
  return true;
}

bool WriteTime(TableElement& e) {
  const DWORD seconds = GetTableItemAvgTime(e.table, e.fromEnd, e.n);
  e.RowText(seconds ? Duration(seconds) : std::string());
  return true;
}

bool WriteTotalHits(TableElement& e) {
  e.out.text = Number(SumTableHits(e.table, e.TotalTo(), e.TotalFrom()));
  return true;
}

bool WriteTotalUsers(TableElement& e) {
  e.out.text = Number(SumTableUsers(e.table, e.TotalTo(), e.TotalFrom()));
  return true;
}

bool WriteTotalAsPercent(TableElement& e) {
  e.out.text = FormatPercent(SumTableHits(e.table, e.TotalTo(), e.TotalFrom()), e.AllHits());
  return true;
}

bool WriteBytes(TableElement& e) {
  e.RowText(Kilobytes(e.row ? e.row->qvTotalBytes : 0.0));
  return true;
}

bool WriteTotalBytes(TableElement& e) {
  e.out.text = Kilobytes(SumTableBytes(e.table, e.TotalTo(), e.TotalFrom()));
  return true;
}

bool WriteNonCachedAsPercent(TableElement& e) {
  e.RowText(FormatPercent(e.row ? e.row->qvNonCachedTotalByHits : 0, e.row ? e.row->qvTotalByHits : 0));
  return true;
}

bool WriteDebugTableName(TableElement& e) {
  std::string_view name(e.family);
  if (StartsNoCase(name, "DebugTable")) name.remove_prefix(10);
  e.out.text = name;
  return true;
}

bool WriteDebugElemCount(TableElement& e) {
  e.out.text = Number(e.table ? e.table->qvCount : 0);
  return true;
}

bool WriteDebugElemTopCount(TableElement& e) {
  e.out.text = Number(e.table ? e.table->TopCount : 0);
  return true;
}

bool WriteDebugElemDelCount(TableElement& e) {
  e.out.text = Number(e.table ? e.table->DeleteCount : 0);
  return true;
}

bool WriteDebugElemNameSize(TableElement& e) {
  DWORD size = 0;
  NameTableItem** rows = GetTableRows(e.table);
  for (DWORD r = 0; rows && e.table->items && r < e.table->qvCount; ++r) {
    size += static_cast<DWORD>((rows[r] && rows[r]->qvString ? std::strlen(rows[r]->qvString) : 0) + 1);
  }
  e.out.text = Number(size);
  return true;
}

bool WriteDebugElemSize(TableElement& e) {
  e.out.text = Number((e.table ? e.table->qvCount : 0) * kItemRecordSize);
  return true;
}

bool WriteGraph(TableElement& e) {
  if (e.run.chartWriter) {
    e.run.shownSection.clear();  // a chart shows texts of its own
    e.run.chartWriter(
        ChartElement{e.context, e.marker, e.family, e.table, e.tableIndex, e.firstRow, e.status, &e.run}, e.out);
  } else {
    e.out.DropLine();
  }
  return true;
}

bool DropLine(TableElement& e) {
  e.out.DropLine();
  return true;
}

struct ElementKind {
  std::string_view prefix;
  ElementWriter write;
  bool wholeMarker = false;  // the prefix is matched on the whole marker, not behind the family
};

// Walked in order; the first kind whose prefix begins the marker (case-insensitive) and whose
// writer accepts it writes the element. No prefix here begins a later one.
constexpr ElementKind kElementKinds[] = {
    {"BeginSection", WriteBeginSection},
    {"EndSection", WriteEndSection},
    {"BeginChapter", WriteBeginChapter},
    {"EndChapter", WriteEndChapter},
    {"Title", WriteTitle},
    {"TopSearchEnginesKeywordDetail", WriteSearchDetail, true},
    {"TopSearchKeywordsEngineDetail", WriteSearchDetail, true},
    {"Desc", WriteDesc},
    {"Path", WritePath},
    {"Hits", WriteHits},
    {"AsPercent", WriteAsPercent},
    {"Users", WriteUsers},
    {"Time", WriteTime},
    {"TotalHits", WriteTotalHits},
    {"TotalUsers", WriteTotalUsers},
    {"TotalAsPercent", WriteTotalAsPercent},
    {"Bytes", WriteBytes},
    {"NonCachedBytes", WriteBytes},
    {"TotalBytes", WriteTotalBytes},
    {"NonCachedAsPercent", WriteNonCachedAsPercent},
    {"DebugTableName", WriteDebugTableName},
    {"DebugElemCount", WriteDebugElemCount},
    {"DebugElemTopCount", WriteDebugElemTopCount},
    {"DebugElemDelCount", WriteDebugElemDelCount},
    {"DebugElemNameSize", WriteDebugElemNameSize},
    {"DebugElemSize", WriteDebugElemSize},
    {"Graph", WriteGraph},
    {"NoeditGraph", DropLine},
};

}  // namespace

void WriteReportTable(ReportWrite& run, AnalysisContext* context, MarkerText& out, const char* marker,
                      const char* family, SummaryTable* table, int tableIndex, int firstRow, UpdateStatusProc status,
                      int rowsAsked) {
  out.Reset();
  ShowSectionStatus(run, family, status);
  const std::string_view whole(marker);
  const std::string_view suffix = whole.substr(std::min(whole.size(), std::strlen(family)));
  const int fromEnd = qvp::EqualNoCase(family, "TopBottom") ? 1 : 0;
  const DWORD n = static_cast<DWORD>(ParseBracketNumber(marker));
  TableElement element{run,       context, out, marker, family, table, tableIndex, firstRow, status, rowsAsked,
                       ReportTableAt(context, tableIndex), fromEnd, n, GetTableRow(table, fromEnd, n)};
  for (const ElementKind& kind : kElementKinds) {
    if (StartsNoCase(kind.wholeMarker ? whole : suffix, kind.prefix) && kind.write(element)) return;
  }
  // Anything else: an empty text.
}

}  // namespace hitcore
