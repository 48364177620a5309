// The template variables: header figures, statistics, day and hour summaries, error counts,
// style values, column switches and database look-ups; names that begin with a report-table
// family are handed to the table elements.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine_description.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/settings.h"
#include "qvwin/qvpath.h"
#include "log_settings.h"
#include "report_labels.h"
#include "report_writer.h"
#include "shared_variables.h"
#include "table_access.h"
#include "table_columns.h"

namespace hitcore {

namespace {

// Passed on by AfterFamilies in TableTotalsInput, beside the tables and their count.
constexpr DWORD kItemRecordSize = 348;

// What the handlers of one marker share. GetTemplateVariable builds it on its stack and passes it
// down by reference; name and view point at the caller's text, so nothing may keep either beyond
// the call. Handlers answer by writing into out, which is the caller's own object.
struct Variable {
  ReportWrite& run;
  const ReportJob& job;
  AnalysisContext* context;
  const char* name;
  MarkerText& out;
  UpdateStatusProc status;
  std::string_view view;  // the name, measured once: every marker is compared with many names
};

bool StartsNoCase(std::string_view text, std::string_view prefix) { return VariableStartsWith(text, prefix); }
bool EqualNoCase(std::string_view a, std::string_view b) { return VariableIs(a, b); }
std::string Number(uint64_t value) { return NumberText(value); }

// For these two kinds the headers marked removable and the whole day summary are replaced by the
// removal text.
bool IsReferrerOrAgentLog(const AnalysisContext* context) {
  return context->analysisLogKind == 7 || context->analysisLogKind == 8;
}

// Sets bookmark as well as the text. AdsBlock tests that field before it uses out.text as an ad's
// name, so the two must be set together.
void SetRemove(MarkerText& out) {
  out.text = "%%Remove%%";
  out.bookmark = 1;
}

// The qualified call is needed: inside this unnamed namespace the two-argument form hides the
// three-argument function of the same name.
uint64_t IntervalSum(const AnalysisContext* context, const IntervalCounters& counters) {
  return hitcore::IntervalSum(*context, context->vocabulary, counters);
}

DWORD DaysOfReport(const AnalysisContext* context) {
  return hitcore::DaysOfReport(context->reportStart, context->reportEnd, EngineNow());
}

std::string Percent(uint64_t a, uint64_t b) { return PercentOfSums(a, b); }

// The cast is there because ContextTable takes a non-const context. Callers that use the result
// directly have to allow for null, as the search totals and AdsBlock do.
SummaryTable* Table(const AnalysisContext* context, int n) {
  return ContextTable(const_cast<AnalysisContext*>(context), n);
}

// The rows the template asks of table `index`. The list names entry 39 "TopSearchEngines" and
// entry 40 "TopSearchKeywords", the other way round from the tables, and the template's markers
// are counted under the entry of their name: a search table's rows are under the other entry.
int RowsAsked(AnalysisContext* context, int index) {
  // The entries are crossed on purpose: for TableSearchKeywords the count comes from the entry of
  // TableSearchEngines, and the other way round. Other tables give -1, which is not a row count.
  if (index == TableSearchKeywords) return ReportTableAt(context, TableSearchEngines).rows;
  if (index == TableSearchEngines) return ReportTableAt(context, TableSearchKeywords).rows;
  return -1;
}

// The marker is a parameter of its own because LookupBlock and AdsBlock pass names with a row
// number they made themselves. The local view is storage that ShownRows may fill and return, so it
// has to live until WriteReportTable is done.
void Family(Variable& v, const char* marker, const char* family, int index) {
  SummaryTable view;
  SummaryTable* table = ShownRows(v.run, Table(v.context, index), false, view);
  WriteReportTable(v.run, v.context, v.out, marker, family, table, index, 0, v.status, RowsAsked(v.context, index));
}

// ---- Settings and header ----

struct HeaderName {
  // One header marker and how its text is made. The lambdas in the table capture nothing, so they
  // convert to plain function pointers.
  std::string_view name;
  bool removable;  // "%%Remove%%" for referrer and agent logs
  void (*text)(Variable& v);
};

const TemplateTable& Summary(const Variable& v) { return v.context->templateTable; }
uint64_t Visits(const Variable& v) { return IntervalSum(v.context, Summary(v).visits); }
uint64_t Hits(const Variable& v) { return IntervalSum(v.context, Summary(v).hits); }
uint64_t FailedHits(const Variable& v) { return IntervalSum(v.context, Summary(v).failedHits); }
// The forms not counted as failed (answered 2xx or 3xx).
DWORD SucceededForms(const Variable& v) {
  // The counters are unsigned, so the subtraction is made only when it cannot wrap: 10 forms with
  // 3 failed give 7, while 3 forms with 5 failed give 0.
  const TemplateTable& s = Summary(v);
  return s.FormHits > s.FailedFormHits ? s.FormHits - s.FailedFormHits : 0;
}
// Both sums are taken first and compared, for the same reason as in SucceededForms: a failed count
// equal to or above the hits gives 0 instead of a huge unsigned number.
uint64_t SuccessfulHits(const Variable& v) {
  const uint64_t hits = Hits(v);
  const uint64_t failed = FailedHits(v);
  return hits > failed ? hits - failed : 0;
}

// Serves four markers. It gathers the same figures for each of them, and HeaderAverageText picks
// the average by the marker's name in v.view. The hits it passes are the successful ones, not all
// hits.
void HeaderAverage(Variable& v) {
  const TemplateTable& s = Summary(v);
  HeaderAverageFigures figures{SuccessfulHits(v), Visits(v), s.DocumentHits, s.UserSessionsTime,
                               s.UserSessionsTimeCount, DaysOfReport(v.context)};
  HeaderAverageText(v.view, figures, v.out);
}

// Matched on the whole name, so unlike the family tables below the order of entries does not
// matter. An entry marked true gives the removal text for referrer and agent logs, and its
// function is then not called.
const HeaderName kHeaderNames[] = {
    {"HeaderWebDomain", false, [](Variable& v) { v.out.text = v.context->headerText1; }},
    {"HeaderReportRange", true, [](Variable& v) { v.out.text = v.context->reportRangeText; }},
    {"HeaderHomePagePath", true, [](Variable& v) { v.out.text = v.context->homePage; }},
    {"HeaderCountry", false, [](Variable& v) { v.out.text = GetCountryName(v.context, v.context->country); }},
    {"HeaderHomePageHits", true,
     [](Variable& v) { v.out.text = Number(IntervalSum(v.context, Summary(v).homePageHits)); }},
    {"HeaderPageTotalPageImpressions", false, [](Variable& v) { v.out.text = Number(Summary(v).DocumentHits); }},
    {"HeaderTotalHits", false, [](Variable& v) { v.out.text = Number(SuccessfulHits(v)); }},
    {"HeaderTotalUsers", true, [](Variable& v) { v.out.text = Number(Visits(v)); }},
    {"HeaderUSAUsersPercent", true,
     [](Variable& v) { v.out.text = Percent(IntervalSum(v.context, Summary(v).domesticVisits), Visits(v)); }},
    {"HeaderInternationalUsersPercent", true,
     [](Variable& v) { v.out.text = Percent(IntervalSum(v.context, Summary(v).internationalVisits), Visits(v)); }},
    {"HeaderOriginUnknownUsersPercent", true,
     [](Variable& v) { v.out.text = Percent(IntervalSum(v.context, Summary(v).numericVisits), Visits(v)); }},
    {"HeaderAveragePageImprPerDay", false, HeaderAverage},
    {"HeaderAverageHitsPerDay", false, HeaderAverage},
    {"HeaderAverageUsersPerDay", true, HeaderAverage},
    {"HeaderAverageUsersTime", true, HeaderAverage},
    {"GeneralStatsHeaderSearchEnginesHits", false,
     [](Variable& v) {
       // Sums over the table's full qvCount, not over the rows the template shows; a context
       // without this table gives 0.
       const SummaryTable* t = Table(v.context, TableSearchEngines);
       v.out.text = Number(t ? SumTableHits(t, t->qvCount, 0) : 0);
     }},
    {"GeneralStatsSearchKeywordsHits", false,
     [](Variable& v) {
       const SummaryTable* t = Table(v.context, TableSearchKeywords);
       v.out.text = Number(t ? SumTableHits(t, t->qvCount, 0) : 0);
     }},
    // Technical statistics and errors.
    {"TechnicalStatsTotalHits", true, [](Variable& v) { v.out.text = Number(Hits(v)); }},
    {"TechnicalStatsSuccessfulHits", true, [](Variable& v) { v.out.text = Number(SuccessfulHits(v)); }},
    {"TechnicalStatsFailedHits", true, [](Variable& v) { v.out.text = Number(FailedHits(v)); }},
    {"TechnicalStatsFailedHitsAsPercent", true, [](Variable& v) { v.out.text = Percent(FailedHits(v), Hits(v)); }},
    {"TechnicalStatsCachedHits", true,
     [](Variable& v) { v.out.text = Number(IntervalSum(v.context, Summary(v).cachedHits)); }},
    {"TechnicalStatsCachedHitsAsPercent", true,
     [](Variable& v) { v.out.text = Percent(IntervalSum(v.context, Summary(v).cachedHits), Hits(v)); }},
    {"FormsSubmittedSuccess", false, [](Variable& v) { v.out.text = Number(SucceededForms(v)); }},
    {"FormsSubmittedFailed", false, [](Variable& v) { v.out.text = Number(Summary(v).FailedFormHits); }},
    {"FormsSubmittedFailedAsPercent", false,
     [](Variable& v) { v.out.text = FormatPercent(Summary(v).FailedFormHits, Summary(v).FormHits); }},
    {"WebServerError_500", false, [](Variable& v) { v.out.text = Number(Summary(v).Failed500); }},
    {"WebServerError_501", false, [](Variable& v) { v.out.text = Number(Summary(v).Failed501); }},
    {"WebServerError_502", false, [](Variable& v) { v.out.text = Number(Summary(v).Failed502); }},
    {"WebServerError_503", false, [](Variable& v) { v.out.text = Number(Summary(v).Failed503); }},
    {"WebClientError_400", false, [](Variable& v) { v.out.text = Number(Summary(v).Failed400); }},
    {"WebClientError_401", false, [](Variable& v) { v.out.text = Number(Summary(v).Failed401); }},
    {"WebClientError_402", false, [](Variable& v) { v.out.text = Number(Summary(v).Failed402); }},
    {"WebClientError_403", false, [](Variable& v) { v.out.text = Number(Summary(v).Failed403); }},
    {"WebClientError_404", false, [](Variable& v) { v.out.text = Number(Summary(v).Failed404); }},
};

// ---- Weekdays and hours ----

// ---- Families ----

struct FamilyName {
  // Has to view a string literal: FamilyOf passes prefix.data() on as a C string, which needs the
  // NUL that follows the literal.
  std::string_view prefix;
  int table;
};

// The first matching prefix wins, so a longer one must stand before a shorter one it begins with.
// TopSearchEnginesKeywordDetail comes before TopSearchEngines; after it, its markers would be
// written under the shorter family's name.
const FamilyName kFamiliesBeforeUsers[] = {
    {"TopWeekdays", TableWeekdays},
    {"TopHours", TableHours},
    {"TopExtensions", TableExtensions},
    {"TopBandwidth", TableBandwidth},
    {"TopSearchEnginesKeywordDetail", TableSearchEngines},
    {"TopSearchKeywordsEngineDetail", TableSearchKeywords},
    {"TopSearchEngines", TableSearchEngines},
    {"TopSearchKeywords", TableSearchKeywords},
    {"TopSuffixes", TableSuffixes},
    {"TopCities", TableCities},
    {"TopStates", TableStates},
    {"TopVisitors", TableVisitorOrigin},
    {"TopServerErrors", TableServerErrors},
    {"TopClientErrors", TableClientErrors},
    {"TopFormErrors", TableFormResults},
    {"RefererLogTopReferers", TableReferrers},
    {"TopReferers", TableReferrers},
    {"RefererLogTopReferingSites", TableReferringSites},
    {"TopReferingSites", TableReferringSites},
    {"AgentLogTopBrowsers", TableBrowsers},
    {"TopBrowsers", TableBrowsers},
};

// Several families may share one table: TopBottom and TopDocuments both read TableDocuments, and
// the AgentLog form of the platforms reads the same table as the plain one. The family name passed
// to WriteReportTable still tells them apart.
const FamilyName kFamiliesAfterUsers[] = {
    {"AgentLogTopPlatforms", TablePlatforms},
    {"TopPlatforms", TablePlatforms},
    {"TopCompanies", TableOrganisations},
    {"TopCountries", TableCountries},
    {"TopForms", TableForms},
    {"TopDownloads", TableDownloads},
    {"TopDocuments", TableDocuments},
    {"TopDirectory", TableDirectories},
    {"TopBottom", TableDocuments},
    {"TopEntry", TableEntryPages},
    {"TopExit", TableExitPages},
    {"TopSinglePage", TableSinglePage},
    {"TopPaths", TablePaths},
};

// TopAdClicks and TopAdViews do not begin with TopAds, so AdsBlock lets them through to this list.
const FamilyName kFamiliesAfterAds[] = {
    {"TopAdClicks", TableAdClicks},         {"TopAdViews", TableAdViews},
    {"AgentLogTopSpiders", TableSpiders},   {"TopSpiders", TableSpiders},
    {"AgentLogTopNetscape", TableNetscape}, {"TopNetscape", TableNetscape},
    {"AgentLogTopExplorer", TableExplorer}, {"TopExplorer", TableExplorer},
    {"TopUploads", TableUploads},
};

// Writes the element of the first family whose prefix begins the marker and returns true. False
// leaves out untouched, so that GetTemplateVariable can try its next block.
template <size_t N>
bool FamilyOf(Variable& v, const FamilyName (&families)[N]) {
  for (const FamilyName& f : families) {
    if (!StartsNoCase(v.view, f.prefix)) continue;
    if (f.table == TableBandwidth) {
      // The bandwidth table shows its one row (the report's bytes per interval) only; a view of
      // the table keeps any further row owned by the table.
      if (v.context->templateTable.TopTablesCount <= TableBandwidth) return false;
      // The count was checked just above because the table is dereferenced here. The copy is
      // shallow and shares the items; only its own qvCount is cut, so 3 rows become 1 and 0 stays
      // 0.
      SummaryTable view = *Table(v.context, TableBandwidth);
      view.qvCount = std::min<DWORD>(view.qvCount, 1);
      WriteReportTable(v.run, v.context, v.out, v.name, f.prefix.data(), &view, f.table, 0, v.status);
      return true;
    }
    Family(v, v.name, f.prefix.data(), f.table);
    return true;
  }
  return false;
}

// ---- Database look-ups and the user tables ----

struct LookupKind {
  // The marker names of one kind of look-up, so that LookupBlock can serve both kinds with the
  // same code. Its string views must cover literals, as desc and the row elements are also read
  // through data() as C strings.
  TabulonKind kind;
  const char* family;
  int table;
  std::string_view desc;  // "TopUsersDesc"
  std::string_view hits;  // the three row elements that follow the looked-up rows
  std::string_view percent;
  std::string_view users;
  std::string_view title;  // "TopUserTabulonTitle"
  std::string_view data;
  std::string_view close;
};

// The title and data names here begin with TopAuthUsers, so UsersBlock must try this look-up
// before its plain TopAuthUsers case, which would otherwise take them.
const LookupKind kAuthLookup{TabulonKind::AuthUser,        "TopAuthUsers",           TableAuthUsers,
                             "TopAuthUsersDesc",           "TopAuthUsersHits",       "TopAuthUsersAsPercent",
                             "TopAuthUsersUsers",          "TopAuthUsersTabulonTitle", "TopAuthUsersTabulonData",
                             "Close_TabulonAuthUser"};
// The title and data names begin with TopUser followed by T, so the plain TopUsers case in
// UsersBlock would not match them; LookupBlock alone answers them.
const LookupKind kAddressLookup{TabulonKind::Address,  "TopUsers",            TableClientHosts,
                                "TopUsersDesc",        "TopUsersHits",        "TopUsersAsPercent",
                                "TopUsersUsers",       "TopUserTabulonTitle", "TopUserTabulonData",
                                "Close_TabulonDomain"};

// Null stands for no look-up at all: no profile in the job, none set for this kind, or one that is
// not enabled. Callers need no further test of Enabled.
TabulonStruct* LookupOf(const Variable& v, const LookupKind& kind) {
  if (!v.job.profile) return nullptr;
  TabulonStruct* lookup = kind.kind == TabulonKind::Address ? v.job.profile->TabulonIP : v.job.profile->TabulonAuthUser;
  return lookup && lookup->Enabled ? lookup : nullptr;
}

// The looked-up columns as the report shows them: each escaped, joined by "<BR>".
std::string JoinLookupColumns(const ReportWrite& run, const std::vector<std::string>& columns) {
  // The separator is added only once there is text, so leading empty columns leave no blank line:
  // an empty column, A and B give A and B with one break, while A, an empty column and B give two
  // breaks between them.
  std::string text;
  for (const std::string& column : columns) {
    if (!text.empty()) text += "<BR>";
    if (run.escapeHtml) {
      AppendHtmlEscaped(text, column);
    } else {
      text += column;
    }
  }
  return text;
}

// Builds a marker for a row chosen by the code: TopUsersDesc and row 2 give TopUsersDesc[2]. The
// result is the caller's buffer, so it is good until that buffer is reused or goes out of scope;
// snprintf cuts longer text to 63 characters.
char* MarkerWithRow(char (&buffer)[64], const char* element, DWORD row) {
  snprintf(buffer, sizeof buffer, "%s[%" PRIu32 "]", element, row);
  return buffer;
}

// Answers the markers of one look-up and carries state between them in ReportWrite. The Desc
// element picks the row and stores its looked-up text; the hits, percent, users and data elements
// that follow in the template read what it left. Each kind has its own row, counter and text, so
// the two sections do not disturb each other.
bool LookupBlock(Variable& v, const LookupKind& kind) {
  ReportWrite& state = v.run;
  const ReportLookupServices& services = v.run.Services();
  DWORD& currentRow = kind.kind == TabulonKind::Address ? state.ipCurrentRow : state.authCurrentRow;
  DWORD& counter = kind.kind == TabulonKind::Address ? state.ipCounter : state.authCounter;
  std::string& lookupText = kind.kind == TabulonKind::Address ? state.ipLookupText : state.authLookupText;
  TabulonStruct* lookup = LookupOf(v, kind);
  char marker[64];

  if (StartsNoCase(v.view, kind.desc)) {
    // The tests run left to right, so nothing is prepared unless the connection succeeded, and no
    // service is called that was not supplied. When any of them fails, the row is written as a
    // plain table element.
    const bool ready = lookup && services.connectTabulon && services.prepareTabulon && services.lookupTabulon &&
                       services.connectTabulon(lookup) && services.prepareTabulon(v.job.profile, kind.kind);
    if (!ready) {
      Family(v, v.name, kind.family, kind.table);
      return true;
    }
    lookupText.clear();
    // With ShowOnly, rows without looked-up text are skipped. If the counter is at 0 and rows 0
    // and 1 find nothing but row 2 does, the loop runs three times and leaves currentRow at 2 and
    // the counter at 3, where the next Desc marker goes on. Without ShowOnly it runs once, for the
    // row in the marker.
    for (;;) {
      const char* name = v.name;
      if (lookup->ShowOnly) {
        currentRow = counter++;
        name = MarkerWithRow(marker, kind.desc.data(), currentRow);
      } else {
        currentRow = static_cast<DWORD>(ParseBracketNumber(v.name));
      }
      Family(v, name, kind.family, kind.table);
      std::vector<std::string> columns;
      // The key is the row's text that Family has just written to out, so the look-up must come
      // after it. A failed look-up clears the stored text, so that the data element does not
      // repeat an earlier row's columns.
      lookupText = services.lookupTabulon(v.job.profile, kind.kind, v.out.text.c_str(), columns)
                       ? JoinLookupColumns(v.run, columns)
                       : std::string();
      // An empty row text also ends the loop; without that test it would go on counting past the
      // last row when no further look-up succeeds.
      if (v.out.text.empty() || !lookup->ShowOnly || !lookupText.empty()) break;
    }
    return true;
  }
  for (std::string_view element : {kind.hits, kind.percent, kind.users}) {
    if (!StartsNoCase(v.view, element)) continue;
    // With ShowOnly the row number in the template's marker no longer fits, since rows were
    // skipped. After a Desc that settled on row 2, the hits marker is read as TopUsersHits[2]
    // whatever number it carries.
    const char* name = lookup && lookup->ShowOnly ? MarkerWithRow(marker, element.data(), currentRow) : v.name;
    Family(v, name, kind.family, kind.table);
    return true;
  }
  if (StartsNoCase(v.view, kind.title)) {
    v.out.text = lookup ? lookup->ReportTitle : "";
    return true;
  }
  if (StartsNoCase(v.view, kind.data)) {
    // Flagged as markup because the text holds break tags of its own; JoinLookupColumns has
    // already escaped the columns where the report asks for it.
    v.out.text = lookupText;
    v.out.markup = true;
    return true;
  }
  if (StartsNoCase(v.view, kind.close)) {
    // Writes no text, but returns true so that the marker counts as known.
    if (services.closeTabulon) services.closeTabulon();
    return true;
  }
  return false;
}

// The visitor table, with report-table entry 0 for the rest. It is shown through a view of the
// visitors that counted something, with "Others" after them when visits were folded into it, so
// that its rows are the visitors ranked from 1; whether the section shows is the view's own
// affair, not that of the weekdays behind entry 0.
void VisitorsElement(Variable& v) {
  // The view starts zeroed, so a missing visitor table behaves like one with no rows: qvCount is 0
  // and the section and chapter ends below ask for removal.
  SummaryTable* visitors = v.context->templateTable.TopUsersPtr;
  SummaryTable view{};
  // With countedOnly the rows are always given as the view.
  if (visitors && visitors->items) ShownRows(v.run, visitors, true, view);
  // The caller has checked that the name begins with TopUserSessions; substr would throw on a
  // shorter name.
  const std::string_view suffix = std::string_view(v.name).substr(std::strlen("TopUserSessions"));
  const bool sectionEnd = StartsNoCase(suffix, "EndSection");
  // With no visitors to show, the end markers are answered here and WriteReportTable is not
  // reached. The end of a section and the end of a chapter use different removal texts.
  if ((sectionEnd || StartsNoCase(suffix, "EndChapter")) && view.qvCount == 0) {
    v.out.Reset();
    v.out.text = sectionEnd ? "%%Remove%%" : "%%RemoveChapter%%";
    v.out.bookmark = 1;
    return;
  }
  // Its totals cover the rows the template asks of the visitors, not those of the weekdays.
  WriteReportTable(v.run, v.context, v.out, v.name, "TopUserSessions", &view, 0, 0, v.status,
                   VisitorTableRows(v.context));
}

// The order matters. Each look-up goes before the plain family of its table, which takes the
// elements the look-up left. TopUserSessions must be tested before TopUsers, because without
// regard to case the first begins with the second and would be shown from the client hosts.
bool UsersBlock(Variable& v) {
  if (LookupBlock(v, kAuthLookup)) return true;
  if (StartsNoCase(v.view, "TopAuthUsers")) {
    Family(v, v.name, "TopAuthUsers", TableAuthUsers);
    return true;
  }
  if (LookupBlock(v, kAddressLookup)) return true;
  if (StartsNoCase(v.view, "TopUserSessions")) {
    VisitorsElement(v);
    return true;
  }
  if (StartsNoCase(v.view, "TopUsers")) {
    Family(v, v.name, "TopUsers", TableClientHosts);
    return true;
  }
  return false;
}

// ---- Ads ----

bool AdsBlock(Variable& v) {
  // Once a name begins with TopAds this block answers it in full. Plain table elements come first,
  // then totals over the ads, then the figures of a single ad, which need its name from the ads
  // table.
  if (!StartsNoCase(v.view, "TopAds")) return false;
  for (const char* element : {"TopAdsDesc", "TopAdsDebugTableName", "TopAdsDebugElemCount", "TopAdsDebugElemNameSize",
                              "TopAdsDebugElemSize", "TopAdsBeginSection", "TopAdsEndSection", "TopAdsBeginChapter",
                              "TopAdsEndChapter"}) {
    if (StartsNoCase(v.view, element)) {
      Family(v, v.name, "TopAds", TableAds);
      return true;
    }
  }
  const SummaryTable* ads = Table(v.context, TableAds);
  const SummaryTable* views = Table(v.context, TableAdViews);
  const SummaryTable* clicks = Table(v.context, TableAdClicks);
  const DWORD allAds = ads ? ads->qvCount : 0;
  // One more than the rows the template asks: 10 rows give 11. The totals use this limit, while
  // allAds covers the whole table.
  const DWORD shown = static_cast<DWORD>(ReportTableAt(v.context, TableAds).rows) + 1;
  const std::string_view name(v.name);

  struct Total {
    std::string_view name;
    bool clicksTable;
    bool users;
  };
  // The two flags choose the table to add up and whether users or hits are added:
  // TopAds_Clicks_TotalUsers sums the users of the clicks table over the names of the shown ads.
  for (const Total& t : {Total{"TopAds_Views_TotalUsers", false, true}, Total{"TopAds_Views_TotalHits", false, false},
                         Total{"TopAds_Clicks_TotalUsers", true, true}, Total{"TopAds_Clicks_TotalHits", true, false}}) {
    if (!StartsNoCase(name, t.name)) continue;
    const SummaryTable* other = t.clicksTable ? clicks : views;
    v.out.text = Number(t.users ? SumUsersOfNamesIn(ads, shown, 0, other) : SumHitsOfNamesIn(ads, shown, 0, other));
    return true;
  }
  // The share of the shown ads in all ads: with 30 hits on the shown ones and 120 on all,
  // FormatPercent gets 30 and 120.
  if (StartsNoCase(name, "TopAds_Views_TotalAsPercent") || StartsNoCase(name, "TopAds_Clicks_TotalAsPercent")) {
    const SummaryTable* other = StartsNoCase(name, "TopAds_Views") ? views : clicks;
    v.out.text = FormatPercent(SumHitsOfNamesIn(ads, shown, 0, other), SumHitsOfNamesIn(ads, allAds, 0, other));
    return true;
  }
  // Clicks against views of the same shown ads. The totals have to be answered before the
  // single-ad cases, whose last prefix, TopAds_ClickThru_, would also match them.
  if (StartsNoCase(name, "TopAds_ClickThru_TotalUsers")) {
    v.out.text = FormatPercent(SumUsersOfNamesIn(ads, shown, 0, clicks), SumUsersOfNamesIn(ads, shown, 0, views));
    return true;
  }
  if (StartsNoCase(name, "TopAds_ClickThru_TotalHits")) {
    v.out.text = FormatPercent(SumHitsOfNamesIn(ads, shown, 0, clicks), SumHitsOfNamesIn(ads, shown, 0, views));
    return true;
  }

  // One ad's figures: its name first, through the row of the marker's number.
  const size_t bracket = name.rfind('[');
  // Moves the row number to the name element: TopAds_Views_Hits[3] asks for TopAdsDesc[3], and a
  // marker without a bracket asks for TopAdsDesc.
  const std::string descMarker = "TopAdsDesc" + std::string(bracket == std::string_view::npos ? "" : name.substr(bracket));
  Family(v, descMarker.c_str(), "TopAds", TableAds);
  // A bookmark means the answer is not a plain ad name, so it is left as written and not looked
  // up.
  if (v.out.bookmark) return true;
  // Copied, because out.text is about to be overwritten with the figure.
  const std::string ad = v.out.text;
  // Views and clicks are matched to the ad by name, not by row, as each table has rows of its own.
  const DWORD viewHits = GetTableHitsByName(views, ad.c_str());
  const DWORD clickHits = GetTableHitsByName(clicks, ad.c_str());
  if (StartsNoCase(name, "TopAds_Views_Hits")) {
    v.out.text = Number(viewHits);
  } else if (StartsNoCase(name, "TopAds_Views_Users")) {
    v.out.text = Number(GetTableUsersByName(views, ad.c_str()));
  } else if (StartsNoCase(name, "TopAds_Views_AsPercent")) {
    v.out.text = FormatPercent(viewHits, SumHitsOfNamesIn(ads, allAds, 0, views));
  } else if (StartsNoCase(name, "TopAds_Clicks_Hits")) {
    v.out.text = Number(clickHits);
  } else if (StartsNoCase(name, "TopAds_Clicks_Users")) {
    v.out.text = Number(GetTableUsersByName(clicks, ad.c_str()));
  } else if (StartsNoCase(name, "TopAds_Clicks_AsPercent")) {
    v.out.text = FormatPercent(clickHits, SumHitsOfNamesIn(ads, allAds, 0, clicks));
  } else if (StartsNoCase(name, "TopAds_ClickThru_Hits")) {
    v.out.text = FormatPercent(clickHits, viewHits);
  } else if (StartsNoCase(name, "TopAds_ClickThru_Users")) {
    v.out.text = FormatPercent(GetTableUsersByName(clicks, ad.c_str()), GetTableUsersByName(views, ad.c_str()));
  } else if (StartsNoCase(name, "TopAds_ClickThru_")) {
    // Takes the click-through elements not matched above, so it has to stay after the more exact
    // names.
    v.out.text = "0%";
  }
  return true;
}

// ---- After the families ----

int AfterFamilies(Variable& v) {
  // Tells the last handler whether each look-up is in use, so that the column markers can follow
  // the same test as the rows.
  const ColumnSwitch lookupColumns[] = {
      {"EndColumn_TabulonAuthUsers", LookupOf(v, kAuthLookup) != nullptr},
      {"EndColumn_TabulonDomain", LookupOf(v, kAddressLookup) != nullptr},
  };
  const TemplateTable& s = v.context->templateTable;
  // The count is passed as 0 when there is no table array, so the two always agree.
  const TableTotalsInput totals{s.TopTablesPtr, s.TopTablesPtr ? s.TopTablesCount : 0, s.TopUsersPtr,
                                kItemRecordSize};
  return ReportTailVariable(v.name, *v.context, totals, lookupColumns, &EngineNow, v.out);
}

}  // namespace

// Shares SumHourRows with SumAfterHoursHits; the first flag is the only difference between the two
// calls.
DWORD SumWorkHoursHits(AnalysisContext* context, const SummaryTable* hours) {
  return SumHourRows(context->vocabulary, hours, false, false);
}

DWORD SumAfterHoursHits(AnalysisContext* context, const SummaryTable* hours) {
  return SumHourRows(context->vocabulary, hours, true, false);
}

void SummaryByDayVariable(AnalysisContext* context, const char* name, MarkerText& out) {
  if (IsReferrerOrAgentLog(context)) {
    SetRemove(out);
    return;
  }
  SummaryByDayText(name, DayFiguresOf(context->templateTable), ContextTable(context, TableWeekdays), out);
}

// Tries the handlers in turn until one knows the name. The result is 1 when an earlier block
// answered, otherwise what AfterFamilies returns, with 0 for an unknown name. out is emptied
// first, so handlers may rely on starting without text or bookmark.
int GetTemplateVariable(ReportWrite& run, const ReportJob& job, AnalysisContext* context, const char* name,
                        MarkerText& out, UpdateStatusProc status) {
  out.Reset();
  Variable v{run, job, context, name, out, status, std::string_view(name)};
  const std::string_view n(name);

  if (SetupTextVariable(n, *context, status, out)) return 1;
  for (const HeaderName& h : kHeaderNames) {
    if (!EqualNoCase(n, h.name)) continue;
    if (h.removable && IsReferrerOrAgentLog(context)) {
      SetRemove(out);
    } else {
      h.text(v);
    }
    return 1;
  }
  if (StartsNoCase(n, "SummaryByDay")) {
    SummaryByDayVariable(context, name, out);
    return 1;
  }
  if (EqualNoCase(n, "SummaryByHourMostActiveHour") || EqualNoCase(n, "SummaryByHourLeastActiveHour")) {
    // Both markers end here; the flag is true for the most active hour and false for the least
    // active.
    out.text = ExtremeRowName(ContextTable(context, TableHours), EqualNoCase(n, "SummaryByHourMostActiveHour"));
    return 1;
  }
  if (WeekdayHourVariable(n, context->vocabulary, Table(context, TableWeekdays), Table(context, TableHours), out))
    return 1;
  // From here on names are matched by prefix, and each block returns false to hand the name to the
  // next. Keep the exact matches above and this order when adding a family.
  if (FamilyOf(v, kFamiliesBeforeUsers)) return 1;
  if (UsersBlock(v)) return 1;
  if (FamilyOf(v, kFamiliesAfterUsers)) return 1;
  if (AdsBlock(v)) return 1;
  if (FamilyOf(v, kFamiliesAfterAds)) return 1;
  const int known = AfterFamilies(v);
  // Clears what a handler may have written before the name turned out to be unknown.
  if (!known) out.Reset();
  return known;
}

}  // namespace hitcore
