// The web-log engine's report tables: the page titles of its document tables, the organisation
// names, the search details, the path lists and the average time on pages; the columns every
// engine shows alike are the trunk's (table_columns.h). Charts are drawn by the chart writer
// that the chart integration installs.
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
#include "table_columns.h"
#include "text_utf8.h"

namespace hitcore {

namespace {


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
// Whether the page title of a document name is fetched: the name's part before its first ':'
// begins the home page, no title fetch failed yet, and (with UseHTMLTitleExtensions) its
// extension is one of FetchTitleTypes.
bool QualifiesForTitle(const AnalysisContext* context, const std::string& name) {
  if (context->titleFailure) return false;
  const std::string_view part = std::string_view(name).substr(0, name.find(':'));
  if (!StartsNoCase(context->homePage, part)) return false;
  return TitleTypeWanted(context, name);
}

bool LookupWebOrganisation(const void* data, const char* domain, OrganizationRecord* record) {
  const AnalysisContext* context = static_cast<const AnalysisContext*>(data);
  return LookupOrganization(context, context->organisationFileSize, domain, record) != 0;
}

// The organisation of a domain; the organisation file is checked once first.
std::string OrganisationOf(AnalysisContext* context, const std::string& domain, UpdateStatusProc status) {
  ReportWriterState& state = WriterState();
  if (!state.organisationsChecked) {
    state.organisationsChecked = true;
    VerifyOrganizationFile(context, status);
  }
  return OrganisationOfDomain(domain, LookupWebOrganisation, context);
}

}  // namespace

namespace {

// One element of a web report table: the shared columns' record with the web context.
struct TableElement {
  TableColumns columns;
  AnalysisContext* context;
  int tableIndex;
  UpdateStatusProc status;
};

// Each writer returns whether the element was its own; only the search details can decline.
using ElementWriter = bool (*)(TableElement&);

bool WriteTitle(TableElement& e) {
  const std::string name = e.columns.row && e.columns.row->qvString ? e.columns.row->qvString : "";
  if (name.empty()) {
    e.columns.out.DropLine();
  } else if (IsTitledFamily(e.columns.family)) {
    e.columns.run.shownSection.clear();  // fetching a title may show its own status
    const ReportLookupServices& services = e.columns.run.Services();
    std::string title;
    // A page's title is HTML text ("Fish &amp; Chips"); the writer escapes what it shows, so it
    // takes the characters, not their references.
    if (QualifiesForTitle(e.context, name) && services.fetchPageTitle &&
        services.fetchPageTitle(e.context, name.c_str(), title, e.status)) {
      e.columns.out.text = DecodeHtmlCharacters(title);
    } else {
      e.columns.out.text.clear();
    }
  } else if (qvp::EqualNoCase(e.columns.family, "TopCompanies")) {
    e.columns.run.shownSection.clear();  // the organisation file's check may show its own status
    e.columns.out.text = OrganisationOf(e.context, name, e.status);
  } else {
    WriteRowName(e.columns);
  }
  return true;
}

// The search details: row n, detail m. Declines a detail it does not know, which is then
// matched as an ordinary element.
bool WriteSearchDetail(TableElement& e) {
  const std::string_view whole(e.columns.marker);
  const DWORD n = e.columns.n;
  const DWORD m = static_cast<DWORD>(ParseBracketSecondNumber(e.columns.marker));
  const bool engines = StartsNoCase(whole, "TopSearchEnginesKeywordDetail");
  // Both forms' prefixes have the same length.
  const std::string_view detail = whole.substr(std::strlen("TopSearchEnginesKeywordDetail"));
  const bool rowName = StartsNoCase(detail, engines ? "EngineName" : "KeywordName");
  const bool detailName = StartsNoCase(detail, engines ? "KeywordName" : "EngineName");
  if (rowName || detailName) {
    char text[kVariableBufferSize];
    if (rowName) {
      GetSearchItemName(e.context, e.columns.table, n, static_cast<int>(m), text, sizeof text);
    } else {
      GetSearchDetailText(e.context, e.columns.table, n, m, text, sizeof text);
    }
    e.columns.out.text = text;
    if (e.columns.out.text.empty() && (detailName || m == 0)) e.columns.out.bookmark = 1;
    return true;
  }
  const DWORD hits = GetSearchDetailHits(e.columns.table, n, m);
  if (StartsNoCase(detail, "Hits") || StartsNoCase(detail, "AsPercent")) {
    if (hits == 0) {
      e.columns.out.DropLine();
    } else {
      e.columns.out.text = StartsNoCase(detail, "Hits")
                       ? RowNumber(hits)
                       : FormatPercent(hits, e.columns.AllHits());
    }
    return true;
  }
  if (StartsNoCase(detail, "Users")) {
    const DWORD sessions = GetSearchDetailSessions(e.columns.table, n, m);
    if (sessions == 0) {
      e.columns.out.DropLine();
    } else {
      e.columns.out.text = RowNumber(sessions);
    }
    return true;
  }
  return false;
}

bool WriteDesc(TableElement& e) {
  TableColumns& c = e.columns;
  if (!qvp::EqualNoCase(c.family, "TopPaths")) {
    WriteRowDescription(c, e.context->vocabulary);
    return true;
  }
  std::string text = c.row && c.row->qvString ? GetPathRowText(e.context, c.table, c.fromEnd, c.n) : std::string();
  if (text.empty()) {
    c.out.DropLine();
  } else {
    c.out.text = std::move(text);
  }
  return true;
}

// The writer's own list markup around escaped page names.
bool WritePath(TableElement& e) {
  const std::vector<std::string> pages =
      e.columns.row ? DecodePathPages(e.context, e.columns.row->qvString) : std::vector<std::string>();
  if (pages.empty()) {
    e.columns.out.DropLine();
    return true;
  }
  std::string& text = e.columns.out.text;
  for (size_t k = 0; k < pages.size(); ++k) {
    text += k == 0 ? "<B>" : "<I>";
    text += std::to_string(k + 1) + ". ";
    if (e.columns.run.escapeHtml) {
      AppendHtmlEscaped(text, pages[k]);
    } else {
      text += pages[k];
    }
    text += k == 0 ? "</B>" : "</I>";
    text += "<BR>";
  }
  e.columns.out.markup = true;
  return true;
}

bool WriteTime(TableElement& e) {
  TableColumns& c = e.columns;
  const DWORD seconds = GetTableItemAvgTime(c.table, c.fromEnd, c.n);
  c.RowText(seconds ? FormatDuration(seconds) : std::string());
  return true;
}

bool WriteGraph(TableElement& e) {
  TableColumns& c = e.columns;
  WriteTableGraph(c, ChartElement{e.context, e.context->vocabulary, e.context->templateTable.bytes,
                                  e.context->analysisLogKind, c.marker, c.family, c.table, e.tableIndex, c.firstRow,
                                  e.status, &c.run});
  return true;
}

bool DropLine(TableElement& e) {
  e.columns.out.DropLine();
  return true;
}

struct ElementKind {
  std::string_view prefix;
  ElementWriter write;
  bool wholeMarker = false;  // the prefix is matched on the whole marker, not behind the family
};

// The web tables' own columns; each is tested where it stands among the shared ones.
constexpr ElementKind kTitleKinds[] = {
    {"Title", WriteTitle},
    {"TopSearchEnginesKeywordDetail", WriteSearchDetail, true},
    {"TopSearchKeywordsEngineDetail", WriteSearchDetail, true},
    {"Desc", WriteDesc},
    {"Path", WritePath},
};
constexpr ElementKind kTimeKinds[] = {{"Time", WriteTime}};
constexpr ElementKind kGraphKinds[] = {{"Graph", WriteGraph}, {"NoeditGraph", DropLine}};

template <size_t N>
bool WriteOwnKind(TableElement& e, std::string_view whole, std::string_view column, const ElementKind (&kinds)[N]) {
  for (const ElementKind& kind : kinds) {
    if (StartsNoCase(kind.wholeMarker ? whole : column, kind.prefix) && kind.write(e)) return true;
  }
  return false;
}

}  // namespace

void WriteReportTable(ReportWrite& run, AnalysisContext* context, MarkerText& out, const char* marker,
                      const char* family, SummaryTable* table, int tableIndex, int firstRow, UpdateStatusProc status,
                      int rowsAsked) {
  out.Reset();
  ShowSectionStatus(run, family, status);
  const std::string_view whole(marker);
  const std::string_view column = ColumnOf(whole, family);
  const int fromEnd = qvp::EqualNoCase(family, "TopBottom") ? 1 : 0;
  const DWORD n = static_cast<DWORD>(ParseBracketNumber(marker));
  TableElement e{TableColumns{run, out, marker, family, table, ReportTableAt(context, tableIndex), firstRow, rowsAsked,
                              fromEnd, n, GetTableRow(table, fromEnd, n), kItemRecordSize},
                 context, tableIndex, status};
  TableColumns& c = e.columns;
  if (WriteSectionBookmark(c, column) || WriteOwnKind(e, whole, column, kTitleKinds) || WriteRowColumn(c, column) ||
      WriteOwnKind(e, whole, column, kTimeKinds) || WriteTableTotal(c, column) || WriteDebugFigure(c, column) ||
      WriteOwnKind(e, whole, column, kGraphKinds)) {
    return;
  }
  // Anything else: an empty text.
}

}  // namespace hitcore
