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

void ShowSectionStatus(const char* family, UpdateStatusProc status) {
  if (!status) return;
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

void WriteReportTable(ReportWrite& run, AnalysisContext* context, MarkerText& out, const char* marker,
                      const char* family, SummaryTable* table, int tableIndex, int firstRow, UpdateStatusProc status,
                      int rowsAsked) {
  out.Reset();
  ShowSectionStatus(family, status);
  const std::string_view whole(marker);
  const std::string_view suffix = whole.substr(std::min(whole.size(), std::strlen(family)));
  const ReportTableEntry& entry = ReportTableAt(context, tableIndex);
  const auto is = [&](std::string_view name) { return StartsNoCase(suffix, name); };

  if (is("BeginSection")) {
    out.text = "%%BookMark%%";
    out.bookmark = 1;
    return;
  }
  if (is("EndSection")) {
    out.text = entry.empty ? "%%Remove%%" : "%%Keep%%";
    out.bookmark = 1;
    return;
  }
  if (is("BeginChapter")) {
    out.text = "%%BookMarkChapter%%";
    out.bookmark = 1;
    return;
  }
  if (is("EndChapter")) {
    out.text = entry.empty ? "%%RemoveChapter%%" : "%%Keep%%";
    out.bookmark = 1;
    return;
  }

  const int fromEnd = qvp::EqualNoCase(family, "TopBottom") ? 1 : 0;
  const DWORD n = static_cast<DWORD>(ParseBracketNumber(marker));
  const NameTableItem* row = GetTableRow(table, fromEnd, n);

  if (is("Title")) {
    const std::string name = row && row->qvString ? row->qvString : "";
    if (name.empty()) {
      out.DropLine();
    } else if (IsTitledFamily(family)) {
      const ReportLookupServices& services = run.Services();
      if (QualifiesForTitle(context, name) && services.fetchPageTitle &&
          !services.fetchPageTitle(context, name.c_str(), out.text, status)) {
        out.text.clear();
      }
    } else if (qvp::EqualNoCase(family, "TopCompanies")) {
      out.text = OrganisationOf(context, name, status);
    } else {
      out.text = name;
    }
    return;
  }

  // The search details: row n, detail m.
  const DWORD m = static_cast<DWORD>(ParseBracketSecondNumber(marker));
  const bool engines = StartsNoCase(whole, "TopSearchEnginesKeywordDetail");
  const bool keywords = StartsNoCase(whole, "TopSearchKeywordsEngineDetail");
  if (engines || keywords) {
    const std::string_view detail = whole.substr(std::strlen("TopSearchEnginesKeywordDetail"));
    const bool rowName = StartsNoCase(detail, engines ? "EngineName" : "KeywordName");
    const bool detailName = StartsNoCase(detail, engines ? "KeywordName" : "EngineName");
    if (rowName || detailName) {
      char text[kVariableBufferSize];
      if (rowName) {
        GetSearchItemName(context, table, n, static_cast<int>(m), text, sizeof text);
      } else {
        GetSearchDetailText(context, table, n, m, text, sizeof text);
      }
      out.text = text;
      if (out.text.empty() && (detailName || m == 0)) out.bookmark = 1;
      return;
    }
    const DWORD hits = GetSearchDetailHits(table, n, m);
    if (StartsNoCase(detail, "Hits") || StartsNoCase(detail, "AsPercent")) {
      if (hits == 0) {
        out.DropLine();
      } else {
        out.text = StartsNoCase(detail, "Hits")
                       ? Number(hits)
                       : FormatPercent(hits, SumTableHits(table, table ? table->qvCount : 0, 0));
      }
      return;
    }
    if (StartsNoCase(detail, "Users")) {
      const DWORD sessions = GetSearchDetailSessions(table, n, m);
      if (sessions == 0) {
        out.DropLine();
      } else {
        out.text = Number(sessions);
      }
      return;
    }
  }

  const DWORD allHits = table ? SumTableHits(table, table->qvCount, 0) : 0;
  const DWORD totalTo = static_cast<DWORD>(rowsAsked >= 0 ? rowsAsked : entry.rows) + 1;
  const DWORD totalFrom = static_cast<DWORD>(firstRow);
  // A row element: its text, or the line dropped when the row does not exist.
  const auto rowText = [&](const std::string& text) {
    if (row) {
      out.text = text;
    } else {
      out.DropLine();
    }
  };

  if (is("Desc")) {
    std::string text;
    if (row && row->qvString) {
      const std::string name = row->qvString;
      if (IsFamily(family, {"TopCountries", "TopVisitors"})) {
        text = GetCountryName(context, name.substr(0, kCountryCodeLength).c_str());
      } else if (qvp::EqualNoCase(family, "TopStates")) {
        text = GetStateName(context, name.substr(0, kCountryCodeLength).c_str());
      } else if (qvp::EqualNoCase(family, "TopPaths")) {
        text = GetPathRowText(context, table, fromEnd, n);
      } else if (IsDocumentFamily(family)) {
        text = LocalFileAddress(name);
      } else {
        text = name;
      }
    }
    if (text.empty()) {
      out.DropLine();
    } else {
      out.text = std::move(text);
    }
    return;
  }
  if (is("Path")) {
    // The writer's own list markup around escaped page names.
    const std::vector<std::string> pages = row ? DecodePathPages(context, row->qvString) : std::vector<std::string>();
    if (pages.empty()) {
      out.DropLine();
      return;
    }
    const bool escape = run.escapeHtml;
    for (size_t k = 0; k < pages.size(); ++k) {
      out.text += k == 0 ? "<B>" : "<I>";
      out.text += std::to_string(k + 1) + ". ";
      if (escape) {
        AppendHtmlEscaped(out.text, pages[k]);
      } else {
        out.text += pages[k];
      }
      out.text += k == 0 ? "</B>" : "</I>";
      out.text += "<BR>";
    }
    out.markup = true;
    return;
  }
  if (is("Hits")) return rowText(Number(row ? row->qvTotalByHits : 0));
  if (is("AsPercent")) return rowText(FormatPercent(row ? row->qvTotalByHits : 0, allHits));
  if (is("Users")) return rowText(Number(row ? row->qvTotalByUsers : 0));
  if (is("Time")) {
    const DWORD seconds = GetTableItemAvgTime(table, fromEnd, n);
    return rowText(seconds ? Duration(seconds) : std::string());
  }
  if (is("TotalHits")) {
    out.text = Number(SumTableHits(table, totalTo, totalFrom));
    return;
  }
  if (is("TotalUsers")) {
    out.text = Number(SumTableUsers(table, totalTo, totalFrom));
    return;
  }
  if (is("TotalAsPercent")) {
    out.text = FormatPercent(SumTableHits(table, totalTo, totalFrom), allHits);
    return;
  }
  if (is("Bytes") || is("NonCachedBytes")) return rowText(Kilobytes(row ? row->qvTotalBytes : 0.0));
  if (is("TotalBytes")) {
    out.text = Kilobytes(SumTableBytes(table, totalTo, totalFrom));
    return;
  }
  if (is("NonCachedAsPercent")) {
    return rowText(FormatPercent(row ? row->qvNonCachedTotalByHits : 0, row ? row->qvTotalByHits : 0));
  }
  if (is("DebugTableName")) {
    std::string_view name(family);
    if (StartsNoCase(name, "DebugTable")) name.remove_prefix(10);
    out.text = name;
    return;
  }
  if (is("DebugElemCount")) {
    out.text = Number(table ? table->qvCount : 0);
    return;
  }
  if (is("DebugElemTopCount")) {
    out.text = Number(table ? table->TopCount : 0);
    return;
  }
  if (is("DebugElemDelCount")) {
    out.text = Number(table ? table->DeleteCount : 0);
    return;
  }
  if (is("DebugElemNameSize")) {
    DWORD size = 0;
    NameTableItem** rows = GetTableRows(table);
    for (DWORD r = 0; rows && table->items && r < table->qvCount; ++r) {
      size += static_cast<DWORD>((rows[r] && rows[r]->qvString ? std::strlen(rows[r]->qvString) : 0) + 1);
    }
    out.text = Number(size);
    return;
  }
  if (is("DebugElemSize")) {
    out.text = Number((table ? table->qvCount : 0) * kItemRecordSize);
    return;
  }
  if (is("Graph")) {
    if (run.chartWriter) {
      run.chartWriter(ChartElement{context, marker, family, table, tableIndex, firstRow, status, &run}, out);
    } else {
      out.DropLine();
    }
    return;
  }
  if (is("NoeditGraph")) {
    out.DropLine();
    return;
  }
  // Anything else: an empty text.
}

}  // namespace hitcore
