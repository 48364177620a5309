// The proxy report tables: the trunk's shared columns, with the page titles of TopDocuments
// only (no credentials, no site address compared), the Time column of user rows summed over
// their sites, and the user-on-site detail tables. There is no path column and no search detail.
#include "relay_report_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine_state.h"
#include "hitcore/titles.h"
#include "qvwin/qvpath.h"
#include "relay_analysis.h"
#include "relay_report.h"
#include "report_labels.h"
#include "table_access.h"
#include "table_columns.h"
#include "text_utf8.h"

namespace relay {

namespace {

using hitcore::MarkerText;
using hitcore::TableColumns;
using qvp::StartsNoCase;

constexpr size_t kNameSize = 260;  // a detail name as the accessors give it

// ---- The detail lists ----

enum class DetailList { SiteUsers, SiteAuthUsers, UserSites };

// Place k of row n's list in time order (the index is built once and kept with the row). With
// `context` a site row's lists are made when it has none yet.
const UserOnSiteRecord* DetailRecord(SummaryTable* table, DWORD n, DWORD k, DetailList list,
                                     AnalysisContext* context = nullptr) {
  NameTableItem* row = hitcore::GetTableRow(table, 0, n);
  if (!row) return nullptr;
  if (list != DetailList::UserSites) (void)SiteRowLists(context, row);
  switch (list) {
    case DetailList::SiteUsers:
      if (!BuildUserIndex(row)) return nullptr;
      return k < ListsOf(row)->userCount ? ListsOf(row)->userIndex[k] : nullptr;
    case DetailList::SiteAuthUsers:
      if (!BuildAuthUserIndex(row)) return nullptr;
      return k < ListsOf(row)->authUserCount ? ListsOf(row)->authUserIndex[k] : nullptr;
    case DetailList::UserSites:
      if (!BuildSiteIndex(row)) return nullptr;
      return k < ListsOf(row)->siteCount ? ListsOf(row)->siteIndex[k] : nullptr;
  }
  return nullptr;
}

// A field of place k of row n's list; 0 when the row or place does not exist.
template <auto Field>
auto FieldOf(SummaryTable* table, DWORD n, DWORD k, DetailList list) {
  const UserOnSiteRecord* record = DetailRecord(table, n, k, list);
  return record ? record->*Field : decltype(record->*Field){};
}
constexpr auto kHits = &UserOnSiteRecord::hits;
constexpr auto kVisits = &UserOnSiteRecord::visits;
constexpr auto kBytes = &UserOnSiteRecord::bytes;
constexpr auto kTime = &UserOnSiteRecord::timeOnSite;

// One detail family: its table and the list its rows show.
struct DetailFamily {
  std::string_view prefix;
  int reportId;
  DetailList list;
};
constexpr DetailFamily kDetailFamilies[] = {
    {"TopVisitedSitesUserDetail", TopVisitedSites, DetailList::SiteUsers},
    {"TopVisitedSitesAuthUsersDetail", TopVisitedSites, DetailList::SiteAuthUsers},
    {"TopUsersSiteDetail", TopUsers, DetailList::UserSites},
    {"TopAuthUsersSiteDetail", TopAuthUsers, DetailList::UserSites},
};

// Sets the text; an empty one drops the line when `drop`.
void DetailText(MarkerText& out, std::string text, bool drop) {
  if (text.empty() && drop) {
    out.DropLine();
  } else {
    out.text = std::move(text);
  }
}

// A detail column of `family` for row n, place k of `table`.
void WriteDetail(AnalysisContext* context, MarkerText& out, const DetailFamily& family, std::string_view column,
                 SummaryTable* table, DWORD n, DWORD k) {
  const bool siteFamily = family.list != DetailList::UserSites;
  char name[kNameSize] = "";
  const WORD row = static_cast<WORD>(std::min<DWORD>(n, 0xFFFF));
  const bool rowExists = n <= 0xFFFF;
  if (StartsNoCase(column, "SiteName")) {
    if (!siteFamily) {
      if (rowExists) GetUserSiteName(context, table, row, k, name, sizeof name);
      DetailText(out, name, true);
    } else if (k == 0) {
      if (rowExists) GetSiteRowName(context, table, row, 0, name, sizeof name);
      DetailText(out, name, true);
    }
    return;
  }
  if (StartsNoCase(column, "UserName")) {
    if (siteFamily) {
      if (rowExists && family.list == DetailList::SiteUsers) GetSiteUserName(context, table, row, k, name, sizeof name);
      if (rowExists && family.list == DetailList::SiteAuthUsers) {
        GetSiteAuthUserName(context, table, row, k, name, sizeof name);
      }
      DetailText(out, name, true);
    } else if (k == 0) {
      if (rowExists) GetUserRowName(context, table, row, 0, name, sizeof name);
      DetailText(out, name, true);
    }
    return;
  }
  const UserOnSiteRecord* record = DetailRecord(table, n, k, family.list, context);
  if (StartsNoCase(column, "Hits")) {
    DetailText(out, record && record->hits ? hitcore::RowNumber(record->hits) : std::string(), true);
  } else if (StartsNoCase(column, "Bandwidth")) {
    DetailText(out, record && record->bytes != 0 ? hitcore::Kilobytes(record->bytes) : std::string(), false);
  } else if (StartsNoCase(column, "AsPercent")) {
    DetailText(out,
               record && record->hits
                   ? hitcore::FormatPercent(record->hits, hitcore::SumTableHits(table, table ? table->qvCount : 0, 0))
                   : std::string(),
               true);
  } else if (StartsNoCase(column, "Users")) {
    DetailText(out, record && record->visits ? hitcore::RowNumber(record->visits) : std::string(), true);
  } else if (StartsNoCase(column, "Time")) {
    DetailText(out, record && record->timeOnSite ? hitcore::FormatDuration(record->timeOnSite) : std::string(), true);
  }
}

// ---- Titles ----

bool LookupProxyOrganisation(const void* data, const char* domain, OrganizationRecord* record) {
  return LookupOrganization(static_cast<const AnalysisContext*>(data), domain, record) != 0;
}

// The page title of a TopDocuments row: fetched without credentials while no fetch of this
// report has failed, for the page types the settings ask for.
void WriteDocumentTitle(hitcore::ReportWrite& run, AnalysisContext* context, TableColumns& c, UpdateStatusProc status) {
  if (!c.row) {
    c.out.DropLine();
    return;
  }
  const std::string name = c.row->qvString ? c.row->qvString : "";
  if (context->titleFailure || run.settings.noHtmlTitles == 1 || !hitcore::TitleTypeWanted(context, name)) return;
  run.shownSection.clear();  // the fetch shows texts of its own
  char title[81] = "";
  if (CVX_GetHTML_Title(0, name.c_str(), "", "", title, status, &context->titleFailure) == 1) {
    // A page's title is HTML text; the writer escapes what it shows, so it takes the characters.
    c.out.text = DecodeHtmlCharacters(title);
  }
}

void WriteTitle(hitcore::ReportWrite& run, AnalysisContext* context, TableColumns& c, UpdateStatusProc status) {
  const std::string_view whole(c.marker);
  if (StartsNoCase(whole, "TopDocuments")) {
    WriteDocumentTitle(run, context, c, status);
  } else if (StartsNoCase(whole, "TopCompanies")) {
    const std::string domain = c.row && c.row->qvString ? c.row->qvString : "";
    if (domain.empty()) {
      c.out.DropLine();
    } else {
      c.out.text = hitcore::OrganisationOfDomain(domain, LookupProxyOrganisation, context);
    }
  } else {
    hitcore::WriteRowName(c);
  }
}

const VocabularyWords* WordsOf(const AnalysisContext* context) {
  return context->vocabulary;
}

// The section's chart, drawn by the run's chart writer from the proxy's interval bytes.
void WriteGraph(hitcore::ReportWrite& run, AnalysisContext* context, TableColumns& c, int reportId,
                UpdateStatusProc status) {
  hitcore::WriteTableGraph(c, hitcore::ChartElement{context, WordsOf(context), context->templateTable.bytes, 0,
                                                    c.marker, c.family, c.table, reportId, c.firstRow, status, &run});
}

const ReportTableEntry kNoEntry{};

}  // namespace

DWORD GetSiteUserHits(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kHits>(table, n, k, DetailList::SiteUsers);
}
DWORD GetSiteUserVisits(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kVisits>(table, n, k, DetailList::SiteUsers);
}
double GetSiteUserBytes(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kBytes>(table, n, k, DetailList::SiteUsers);
}
DWORD GetSiteUserTime(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kTime>(table, n, k, DetailList::SiteUsers);
}
DWORD GetSiteAuthUserHits(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kHits>(table, n, k, DetailList::SiteAuthUsers);
}
DWORD GetSiteAuthUserVisits(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kVisits>(table, n, k, DetailList::SiteAuthUsers);
}
double GetSiteAuthUserBytes(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kBytes>(table, n, k, DetailList::SiteAuthUsers);
}
DWORD GetSiteAuthUserTime(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kTime>(table, n, k, DetailList::SiteAuthUsers);
}
DWORD GetUserSiteHits(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kHits>(table, n, k, DetailList::UserSites);
}
DWORD GetUserSiteVisits(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kVisits>(table, n, k, DetailList::UserSites);
}
double GetUserSiteBytes(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kBytes>(table, n, k, DetailList::UserSites);
}
DWORD GetUserSiteTime(SummaryTable* table, DWORD n, DWORD k) {
  return FieldOf<kTime>(table, n, k, DetailList::UserSites);
}

DWORD GetTableItemTime(const SummaryTable* table, DWORD row) {
  const NameTableItem* item = hitcore::GetTableRow(table, 0, row);
  if (!item) return 0;
  const UserSiteLists* lists = ListsOf(item);
  if (lists && lists->siteCount > 0) {
    uint64_t seconds = 0;
    for (DWORD i = 0; i < lists->siteCount; ++i) seconds += lists->sites[i]->timeOnSite;
    return static_cast<DWORD>(std::min<uint64_t>(seconds, std::numeric_limits<DWORD>::max()));
  }
  return hitcore::GetTableItemAvgTime(table, 0, row);
}

void WriteReportTable(hitcore::ReportWrite& run, AnalysisContext* context, MarkerText& out, const char* marker,
                      const char* section, SummaryTable* table, int reportId, int firstRow, UpdateStatusProc status) {
  out.Reset();
  hitcore::ShowSectionStatus(run, section, status);
  const std::string_view whole(marker);
  const std::string_view column = hitcore::ColumnOf(whole, section);
  const DWORD n = static_cast<DWORD>(ParseBracketNumber(marker));
  const bool listed = context && reportId >= 0 && reportId < static_cast<int>(kProxyTableCount);
  const ReportTableEntry& entry = listed ? context->reportTables[reportId] : kNoEntry;
  TableColumns c{run, out, marker, section, table, entry, firstRow, -1, 0, n, hitcore::GetTableRow(table, 0, n),
                 kProxyItemSize};
  if (hitcore::WriteSectionBookmark(c, column)) return;
  if (StartsNoCase(column, "Title")) {
    if (context) WriteTitle(run, context, c, status);
    return;
  }
  for (const DetailFamily& family : kDetailFamilies) {
    if (!StartsNoCase(whole, family.prefix)) continue;
    if (context) {
      const DWORD k = static_cast<DWORD>(ParseBracketSecondNumber(marker));
      // The caller's table is the one whose row n its row columns show; without one, the family's.
      WriteDetail(context, out, family, whole.substr(family.prefix.size()),
                  table ? table : ContextTable(context, family.reportId), n, k);
    }
    return;
  }
  if (StartsNoCase(column, "Desc")) {
    hitcore::WriteRowDescription(c, context ? WordsOf(context) : nullptr);
    return;
  }
  if (hitcore::WriteRowColumn(c, column)) return;
  if (StartsNoCase(column, "Time")) {
    const DWORD seconds = GetTableItemTime(table, n);
    c.RowText(seconds ? hitcore::FormatDuration(seconds) : std::string());
    return;
  }
  if (hitcore::WriteTableTotal(c, column) || hitcore::WriteDebugFigure(c, column)) return;
  if (StartsNoCase(column, "Graph") || StartsNoCase(column, "NoeditGraph")) {
    if (context) WriteGraph(run, context, c, reportId, status);
    return;
  }
  // Anything else: an empty text.
}

}  // namespace relay
