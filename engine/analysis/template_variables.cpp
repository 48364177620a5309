// The template variables: header figures, statistics, day and hour summaries, error counts,
// style values, column switches and database look-ups; names that begin with a report-table
// family are handed to the table elements.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine_description.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/settings.h"
#include "qvwin/qvpath.h"
#include "log_settings.h"
#include "report_labels.h"
#include "report_writer.h"
#include "table_access.h"
#include "table_columns.h"

namespace hitcore {

namespace {

constexpr DWORD kSecondsPerDay = 86400;
constexpr DWORD kItemRecordSize = 348;

struct Variable {
  ReportWrite& run;
  const ReportJob& job;
  AnalysisContext* context;
  const char* name;
  MarkerText& out;
  UpdateStatusProc status;
  std::string_view view;  // the name, measured once: every marker is compared with many names
};

// A marker is compared with a hundred names or so before it is known, and most differ within
// their first letters: those are looked at here, inline, before the full comparison. Setting the
// 0x20 bit makes the two cases of a letter one byte and leaves equal bytes equal, so a
// difference seen here is a difference without case too.
bool HeadsMayMatch(std::string_view text, std::string_view prefix) {
  const size_t head = std::min<size_t>(prefix.size(), 8);
  for (size_t i = 0; i < head; ++i)
    if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
  return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && HeadsMayMatch(text, prefix) && qvp::StartsNoCase(text, prefix);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && HeadsMayMatch(a, b) && qvp::EqualNoCase(a, b);
}

std::string Number(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "%" PRIu64, value);
  return text;
}

bool IsReferrerOrAgentLog(const AnalysisContext* context) {
  return context->analysisLogKind == 7 || context->analysisLogKind == 8;
}

void SetRemove(MarkerText& out) {
  out.text = "%%Remove%%";
  out.bookmark = 1;
}

void SetRemoveColumn(MarkerText& out) {
  out.text = "%%RemoveColumn%%";
  out.bookmark = 1;
}

// Intervals the header sums run over: those of the context's interval scale.
DWORD SummedIntervals(const AnalysisContext* context) {
  const IntervalScale& scale = context->vocabulary ? ScaleAt(*context->vocabulary, context->intervalScale)
                                                   : BuiltInScales()[std::min<size_t>(context->intervalScale,
                                                                                      BuiltInScales().size() - 1)];
  return std::min<DWORD>(scale.intervals, kMaxIntervals);
}

uint64_t IntervalSum(const AnalysisContext* context, const IntervalCounters& counters) {
  uint64_t sum = 0;
  for (DWORD k = 0; k < SummedIntervals(context); ++k) sum += counters[k];
  return sum;
}

// Days of the report up to now; a part of a day counts as a day.
DWORD DaysOfReport(const AnalysisContext* context) {
  const DWORD end = std::min(context->reportEnd, EngineNow());
  if (end <= context->reportStart) return 0;
  return (end - context->reportStart + kSecondsPerDay - 1) / kSecondsPerDay;
}

std::string PerDay(uint64_t value, DWORD days) { return days ? Number(value / days) : "0"; }

// FormatPercent over sums that may exceed 32 bits (their ratio is what counts).
std::string Percent(uint64_t a, uint64_t b) {
  while (a > 0xFFFFFFFFu || b > 0xFFFFFFFFu) {
    a >>= 1;
    b >>= 1;
  }
  return FormatPercent(static_cast<DWORD>(a), static_cast<DWORD>(b));
}

SummaryTable* Table(const AnalysisContext* context, int n) {
  return ContextTable(const_cast<AnalysisContext*>(context), n);
}

// The name of the row with the most (fewest) hits, the first of equal rows; empty without rows.
std::string ExtremeRowName(const SummaryTable* table, bool most) {
  NameTableItem** rows = GetTableRows(table);
  if (!rows || !table->items) return {};
  const NameTableItem* best = nullptr;
  for (DWORD n = 0; n < table->qvCount; ++n) {
    const NameTableItem* row = rows[n];
    if (!row) continue;
    if (!best || (most ? row->qvTotalByHits > best->qvTotalByHits : row->qvTotalByHits < best->qvTotalByHits))
      best = row;
  }
  return best && best->qvString ? best->qvString : "";
}

// The rows the template asks of table `index`. The list names entry 39 "TopSearchEngines" and
// entry 40 "TopSearchKeywords", the other way round from the tables, and the template's markers
// are counted under the entry of their name: a search table's rows are under the other entry.
int RowsAsked(AnalysisContext* context, int index) {
  if (index == TableSearchKeywords) return ReportTableAt(context, TableSearchEngines).rows;
  if (index == TableSearchEngines) return ReportTableAt(context, TableSearchKeywords).rows;
  return -1;
}

void Family(Variable& v, const char* marker, const char* family, int index) {
  SummaryTable view;
  SummaryTable* table = ShownRows(v.run, Table(v.context, index), false, view);
  WriteReportTable(v.run, v.context, v.out, marker, family, table, index, 0, v.status, RowsAsked(v.context, index));
}

// ---- Settings and header ----

struct HeaderName {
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
  const TemplateTable& s = Summary(v);
  return s.FormHits > s.FailedFormHits ? s.FormHits - s.FailedFormHits : 0;
}
uint64_t SuccessfulHits(const Variable& v) {
  const uint64_t hits = Hits(v);
  const uint64_t failed = FailedHits(v);
  return hits > failed ? hits - failed : 0;
}

const HeaderName kHeaderNames[] = {
    {"ZovevevuvPath", false,
     [](Variable& v) {
       const std::string path = v.context->imagePagePath;
       const size_t cut = path.find_last_of("/\\:");
       v.out.text = cut == std::string::npos ? "" : path.substr(0, path[cut] == ':' ? cut + 1 : cut);
     }},
    {"ZovevevuvINIFile", false,
     [](Variable& v) {
       char folder[MAX_PATH] = "";
       CVX_GetMainPath(folder);
       v.out.text = std::string(folder) + hitcore::ThisEngine().settingsFile;
     }},
    {"MSWordAutoExitOrNot", false, [](Variable&) {}},
    {"MSWordAutoPrintOrNot", false, [](Variable& v) { v.out.DropLine(); }},
    {"MSWordProgressWindow", false,
     [](Variable& v) {
       if (!v.status) return;
       char text[kVariableBufferSize] = "";
       v.status(0, text, 1);
       text[sizeof text - 1] = '\0';
       v.out.text = text;
     }},
    {"TitleLogDescription", false, [](Variable& v) { v.out.text = v.context->profileDescription; }},
    {"HeaderWebDomain", false, [](Variable& v) { v.out.text = v.context->headerText1; }},
    {"HeaderGeneratedOn", false, [](Variable& v) { v.out.text = v.context->generatedOnText; }},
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
    {"HeaderAveragePageImprPerDay", false,
     [](Variable& v) { v.out.text = PerDay(Summary(v).DocumentHits, DaysOfReport(v.context)); }},
    {"HeaderAverageHitsPerDay", false,
     [](Variable& v) { v.out.text = PerDay(SuccessfulHits(v), DaysOfReport(v.context)); }},
    {"HeaderAverageUsersPerDay", true, [](Variable& v) { v.out.text = PerDay(Visits(v), DaysOfReport(v.context)); }},
    {"HeaderAverageUsersTime", true,
     [](Variable& v) {
       const TemplateTable& s = Summary(v);
       const DWORD seconds = s.UserSessionsTimeCount ? s.UserSessionsTime / s.UserSessionsTimeCount : 0;
       v.out.text = seconds ? FormatDuration(seconds) : "N/A";
     }},
    {"GeneralStatsHeaderSearchEnginesHits", false,
     [](Variable& v) {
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

// Hits or users of the weekday rows named by the vocabulary's short names `indexes` (0 Sunday).
DWORD WeekdaySum(const Variable& v, std::initializer_list<int> indexes, bool users) {
  const SummaryTable* table = Table(v.context, TableWeekdays);
  if (!v.context->vocabulary) return 0;
  DWORD sum = 0;
  for (int i : indexes) {
    const char* name = v.context->vocabulary->shortWeekdays[i].c_str();
    sum += users ? GetTableUsersByName(table, name) : GetTableHitsByName(table, name);
  }
  return sum;
}

DWORD HourSum(const AnalysisContext* context, const SummaryTable* hours, bool afterHours, bool users) {
  if (!context->vocabulary) return 0;
  const HourList& list = afterHours ? context->vocabulary->afterHours : context->vocabulary->workHours;
  DWORD sum = 0;
  for (uint16_t i = 0; i < std::min<uint16_t>(list.count, 24); ++i) {
    char name[24];
    snprintf(name, sizeof name, "%02u:00-%02u:59", list.hours[i], list.hours[i]);
    sum += users ? GetTableUsersByName(hours, name) : GetTableHitsByName(hours, name);
  }
  return sum;
}

std::string ShareOrZero(DWORD sum, DWORD all) { return sum ? FormatPercent(sum, all) : "0"; }

bool WeekdayAndHourNames(Variable& v) {
  const std::string_view name(v.name);
  const SummaryTable* weekdays = Table(v.context, TableWeekdays);
  const SummaryTable* hours = Table(v.context, TableHours);
  // Summed only for the names that show a share: every marker passes through here.
  const auto allWeekdayHits = [weekdays] { return weekdays ? SumTableHits(weekdays, weekdays->qvCount, 0) : 0; };
  const auto allHourHits = [hours] { return hours ? SumTableHits(hours, hours->qvCount, 0) : 0; };
  const auto weekday = {1, 2, 3, 4, 5};
  const auto weekend = {0, 6};
  if (EqualNoCase(name, "TopWeekdaysWeekdayHits")) {
    v.out.text = Number(WeekdaySum(v, weekday, false));
  } else if (EqualNoCase(name, "TopWeekdaysWeekdayAsPercent")) {
    v.out.text = ShareOrZero(WeekdaySum(v, weekday, false), allWeekdayHits());
  } else if (EqualNoCase(name, "TopWeekdaysWeekdayUsers")) {
    v.out.text = Number(WeekdaySum(v, weekday, true));
  } else if (EqualNoCase(name, "TopWeekdaysWeekendHits")) {
    v.out.text = Number(WeekdaySum(v, weekend, false));
  } else if (EqualNoCase(name, "TopWeekdaysWeekendAsPercent")) {
    v.out.text = ShareOrZero(WeekdaySum(v, weekend, false), allWeekdayHits());
  } else if (EqualNoCase(name, "TopWeekdaysWeekendUsers")) {
    v.out.text = Number(WeekdaySum(v, weekend, true));
  } else if (EqualNoCase(name, "TopHoursWorkHoursHits")) {
    v.out.text = Number(SumWorkHoursHits(v.context, hours));
  } else if (EqualNoCase(name, "TopHoursWorkHoursAsPercent")) {
    v.out.text = ShareOrZero(SumWorkHoursHits(v.context, hours), allHourHits());
  } else if (EqualNoCase(name, "TopHoursWorkHoursUsers")) {
    v.out.text = Number(HourSum(v.context, hours, false, true));
  } else if (EqualNoCase(name, "TopHoursAfterHoursHits")) {
    v.out.text = Number(SumAfterHoursHits(v.context, hours));
  } else if (EqualNoCase(name, "TopHoursAfterHoursAsPercent")) {
    v.out.text = ShareOrZero(SumAfterHoursHits(v.context, hours), allHourHits());
  } else if (EqualNoCase(name, "TopHoursAfterHoursUsers")) {
    v.out.text = Number(HourSum(v.context, hours, true, true));
  } else {
    return false;
  }
  return true;
}

// ---- Families ----

struct FamilyName {
  std::string_view prefix;
  int table;
};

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

const FamilyName kFamiliesAfterAds[] = {
    {"TopAdClicks", TableAdClicks},         {"TopAdViews", TableAdViews},
    {"AgentLogTopSpiders", TableSpiders},   {"TopSpiders", TableSpiders},
    {"AgentLogTopNetscape", TableNetscape}, {"TopNetscape", TableNetscape},
    {"AgentLogTopExplorer", TableExplorer}, {"TopExplorer", TableExplorer},
    {"TopUploads", TableUploads},
};

template <size_t N>
bool FamilyOf(Variable& v, const FamilyName (&families)[N]) {
  for (const FamilyName& f : families) {
    if (!StartsNoCase(v.view, f.prefix)) continue;
    if (f.table == TableBandwidth) {
      // The bandwidth table shows its one row (the report's bytes per interval) only; a view of
      // the table keeps any further row owned by the table.
      if (v.context->templateTable.TopTablesCount <= TableBandwidth) return false;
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

const LookupKind kAuthLookup{TabulonKind::AuthUser,        "TopAuthUsers",           TableAuthUsers,
                             "TopAuthUsersDesc",           "TopAuthUsersHits",       "TopAuthUsersAsPercent",
                             "TopAuthUsersUsers",          "TopAuthUsersTabulonTitle", "TopAuthUsersTabulonData",
                             "Close_TabulonAuthUser"};
const LookupKind kAddressLookup{TabulonKind::Address,  "TopUsers",            TableClientHosts,
                                "TopUsersDesc",        "TopUsersHits",        "TopUsersAsPercent",
                                "TopUsersUsers",       "TopUserTabulonTitle", "TopUserTabulonData",
                                "Close_TabulonDomain"};

TabulonStruct* LookupOf(const Variable& v, const LookupKind& kind) {
  if (!v.job.profile) return nullptr;
  TabulonStruct* lookup = kind.kind == TabulonKind::Address ? v.job.profile->TabulonIP : v.job.profile->TabulonAuthUser;
  return lookup && lookup->Enabled ? lookup : nullptr;
}

// The looked-up columns as the report shows them: each escaped, joined by "<BR>".
std::string JoinLookupColumns(const ReportWrite& run, const std::vector<std::string>& columns) {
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

char* MarkerWithRow(char (&buffer)[64], const char* element, DWORD row) {
  snprintf(buffer, sizeof buffer, "%s[%" PRIu32 "]", element, row);
  return buffer;
}

bool LookupBlock(Variable& v, const LookupKind& kind) {
  ReportWrite& state = v.run;
  const ReportLookupServices& services = v.run.Services();
  DWORD& currentRow = kind.kind == TabulonKind::Address ? state.ipCurrentRow : state.authCurrentRow;
  DWORD& counter = kind.kind == TabulonKind::Address ? state.ipCounter : state.authCounter;
  std::string& lookupText = kind.kind == TabulonKind::Address ? state.ipLookupText : state.authLookupText;
  TabulonStruct* lookup = LookupOf(v, kind);
  char marker[64];

  if (StartsNoCase(v.view, kind.desc)) {
    const bool ready = lookup && services.connectTabulon && services.prepareTabulon && services.lookupTabulon &&
                       services.connectTabulon(lookup) && services.prepareTabulon(v.job.profile, kind.kind);
    if (!ready) {
      Family(v, v.name, kind.family, kind.table);
      return true;
    }
    lookupText.clear();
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
      lookupText = services.lookupTabulon(v.job.profile, kind.kind, v.out.text.c_str(), columns)
                       ? JoinLookupColumns(v.run, columns)
                       : std::string();
      if (v.out.text.empty() || !lookup->ShowOnly || !lookupText.empty()) break;
    }
    return true;
  }
  for (std::string_view element : {kind.hits, kind.percent, kind.users}) {
    if (!StartsNoCase(v.view, element)) continue;
    const char* name = lookup && lookup->ShowOnly ? MarkerWithRow(marker, element.data(), currentRow) : v.name;
    Family(v, name, kind.family, kind.table);
    return true;
  }
  if (StartsNoCase(v.view, kind.title)) {
    v.out.text = lookup ? lookup->ReportTitle : "";
    return true;
  }
  if (StartsNoCase(v.view, kind.data)) {
    v.out.text = lookupText;
    v.out.markup = true;
    return true;
  }
  if (StartsNoCase(v.view, kind.close)) {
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
  SummaryTable* visitors = v.context->templateTable.TopUsersPtr;
  SummaryTable view{};
  // With countedOnly the rows are always given as the view.
  if (visitors && visitors->items) ShownRows(v.run, visitors, true, view);
  const std::string_view suffix = std::string_view(v.name).substr(std::strlen("TopUserSessions"));
  const bool sectionEnd = StartsNoCase(suffix, "EndSection");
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
  const DWORD shown = static_cast<DWORD>(ReportTableAt(v.context, TableAds).rows) + 1;
  const std::string_view name(v.name);

  struct Total {
    std::string_view name;
    bool clicksTable;
    bool users;
  };
  for (const Total& t : {Total{"TopAds_Views_TotalUsers", false, true}, Total{"TopAds_Views_TotalHits", false, false},
                         Total{"TopAds_Clicks_TotalUsers", true, true}, Total{"TopAds_Clicks_TotalHits", true, false}}) {
    if (!StartsNoCase(name, t.name)) continue;
    const SummaryTable* other = t.clicksTable ? clicks : views;
    v.out.text = Number(t.users ? SumUsersOfNamesIn(ads, shown, 0, other) : SumHitsOfNamesIn(ads, shown, 0, other));
    return true;
  }
  if (StartsNoCase(name, "TopAds_Views_TotalAsPercent") || StartsNoCase(name, "TopAds_Clicks_TotalAsPercent")) {
    const SummaryTable* other = StartsNoCase(name, "TopAds_Views") ? views : clicks;
    v.out.text = FormatPercent(SumHitsOfNamesIn(ads, shown, 0, other), SumHitsOfNamesIn(ads, allAds, 0, other));
    return true;
  }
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
  const std::string descMarker = "TopAdsDesc" + std::string(bracket == std::string_view::npos ? "" : name.substr(bracket));
  Family(v, descMarker.c_str(), "TopAds", TableAds);
  if (v.out.bookmark) return true;
  const std::string ad = v.out.text;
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
    v.out.text = "0%";
  }
  return true;
}

// ---- After the families ----

const char* StyleValue(const ReportStyle& s, std::string_view name, int bracket) {
  const bool odd = bracket % 2 == 0;  // rows counted from 0: row 0 is the first, odd row
  if (StartsNoCase(name, "Style_RepeatRowTextColor")) return odd ? s.OddRowTextColor : s.EvenRowTextColor;
  if (StartsNoCase(name, "Style_RepeatRowBackgroundColor"))
    return odd ? s.OddRowBackgroundColor : s.EvenRowBackgroundColor;
  struct Field {
    std::string_view name;
    const char* value;
  };
  const Field fields[] = {
      {"Style_BackgroundColor", s.PageBackgroundColor},
      {"Style_StandardTextColor", s.PageTextColor},
      {"Style_SectionBackgroundColor", s.SectionBackgroundColor},
      {"Style_SectionTextColor", s.SectionTextColor},
      {"Style_TitleBackgroundColor", s.TitleBackgroundColor},
      {"Style_TitleTextColor", s.TitleTextColor},
      {"Style_SubTitleBackgroundColor", s.SubTitleBackgroundColor},
      {"Style_SubTitleTextColor", s.SubTitleTextColor},
      {"Style_OddRowBackgroundColor", s.OddRowBackgroundColor},
      {"Style_OddRowTextColor", s.OddRowTextColor},
      {"Style_EvenRowBackgroundColor", s.EvenRowBackgroundColor},
      {"Style_EvenRowTextColor", s.EvenRowTextColor},
      {"Style_TableFrameColor", s.TableFrameColor},
      {"Style_BackgroundPicture", s.BackgroundPicture},
      {"Style_LogoPicture", s.LogoFile},
      {"Style_LogoFile", s.LogoFile},
      {"Style_StandardFontName", s.StandardFontName},
      {"Style_SectionFontName", s.SectionFontName},
      {"Style_TitleFontName", s.TitleFontName},
      {"Style_SubTitleFontName", s.SubTitleFontName},
      {"Style_TableFontName", s.TableFontName},
      {"Style_NumberAlignment", s.NumberAlignment},
  };
  for (const Field& f : fields) {
    if (EqualNoCase(name, f.name)) return f.value;
  }
  return nullptr;
}

// Table item counts and name sizes over every report table and the visitor table.
void TotalsOverTables(const AnalysisContext* context, DWORD& items, DWORD& nameSize) {
  items = 0;
  nameSize = 0;
  const TemplateTable& s = context->templateTable;
  const auto add = [&](const SummaryTable* table) {
    if (!table) return;
    items += table->qvCount;
    NameTableItem** rows = GetTableRows(table);
    for (DWORD n = 0; rows && table->items && n < table->qvCount; ++n) {
      if (rows[n] && rows[n]->qvString) nameSize += static_cast<DWORD>(std::strlen(rows[n]->qvString) + 1);
    }
  };
  for (DWORD n = 0; s.TopTablesPtr && n < s.TopTablesCount; ++n) add(&s.TopTablesPtr[n]);
  add(s.TopUsersPtr);
}

int AfterFamilies(Variable& v) {
  const std::string_view name(v.name);
  const ReportStyle& style = v.context->style;
  if (EqualNoCase(name, "ReportProcessTime")) {
    const DWORD now = EngineNow();
    v.out.text = FormatDuration(now > v.context->creationTime ? now - v.context->creationTime : 0);
    return 1;
  }
  if (StartsNoCase(name, "TopTotalsDebugElem")) {
    DWORD items = 0;
    DWORD nameSize = 0;
    TotalsOverTables(v.context, items, nameSize);
    if (StartsNoCase(name, "TopTotalsDebugElemCount")) {
      v.out.text = Number(items);
      return 1;
    }
    if (StartsNoCase(name, "TopTotalsDebugElemNameSize")) {
      v.out.text = Number(nameSize);
      return 1;
    }
    if (StartsNoCase(name, "TopTotalsDebugElemSize")) {
      v.out.text = Number(static_cast<uint64_t>(items) * kItemRecordSize);
      return 1;
    }
  }
  if (StartsNoCase(name, "Style_")) {
    if (EqualNoCase(name, "Style_FrameWidth")) {
      v.out.text = std::to_string(style.FrameWidth);
      return 1;
    }
    const char* value = StyleValue(style, name, ParseBracketNumber(v.name));
    if (!value) return 0;
    v.out.text = value;
    return 1;
  }
  if (StartsNoCase(name, "BeginShortDescription") || StartsNoCase(name, "BeginLongDescription") ||
      StartsNoCase(name, "BeginColumn_")) {
    v.out.text = "%%BookMarkColumn%%";
    v.out.bookmark = 1;
    return 1;
  }
  if (StartsNoCase(name, "EndShortDescription")) {
    if (style.LongDescription) SetRemoveColumn(v.out);
    return 1;
  }
  if (StartsNoCase(name, "EndLongDescription")) {
    if (!style.LongDescription) SetRemoveColumn(v.out);
    return 1;
  }
  if (StartsNoCase(name, "EndColumn_")) {
    struct Column {
      std::string_view name;
      bool kept;
    };
    const Column columns[] = {
        {"EndColumn_Hits", style.TableColumns[0] != 0},
        {"EndColumn_PercentOfTotal", style.TableColumns[1] != 0},
        {"EndColumn_UserSessions", style.TableColumns[2] != 0},
        {"EndColumn_TabulonAuthUsers", LookupOf(v, kAuthLookup) != nullptr},
        {"EndColumn_TabulonDomain", LookupOf(v, kAddressLookup) != nullptr},
    };
    for (const Column& c : columns) {
      if (!StartsNoCase(name, c.name)) continue;
      if (!c.kept) SetRemoveColumn(v.out);
      return 1;
    }
    return 1;
  }
  if (StartsNoCase(name, "ColumnCount_")) {
    int count = ParseBracketNumber(v.name);
    struct Counted {
      std::string_view name;
      unsigned flags;  // bit i: column flag i is counted
    };
    const Counted counted[] = {{"ColumnCount_HPU[", 7}, {"ColumnCount_HP[", 3}, {"ColumnCount_HU[", 5},
                               {"ColumnCount_PU[", 6}};
    for (const Counted& c : counted) {
      if (!StartsNoCase(name, c.name)) continue;
      for (int flag = 0; flag < 3; ++flag) {
        if ((c.flags >> flag & 1) && !style.TableColumns[flag]) --count;
      }
      break;
    }
    v.out.text = std::to_string(count);
    return 1;
  }
  if (StartsNoCase(name, "ReportHeader")) {
    v.out.text = v.context->reportTitle;
    return 1;
  }
  return 0;
}

}  // namespace

DWORD SumWorkHoursHits(AnalysisContext* context, const SummaryTable* hours) {
  return HourSum(context, hours, false, false);
}

DWORD SumAfterHoursHits(AnalysisContext* context, const SummaryTable* hours) {
  return HourSum(context, hours, true, false);
}

void SummaryByDayVariable(AnalysisContext* context, const char* name, MarkerText& out) {
  if (IsReferrerOrAgentLog(context)) {
    SetRemove(out);
    return;
  }
  const TemplateTable& s = context->templateTable;
  const DWORD weekendDivisor = s.weekendDays > 1 ? (s.weekendDays + 1) / 2 : s.weekendDays;
  const auto ratio = [](DWORD value, DWORD days) { return Number(days ? value / days : 0); };
  const SummaryTable* weekdays = ContextTable(context, TableWeekdays);
  const std::string_view n(name);
  if (EqualNoCase(n, "SummaryByDayAvgUsersOnWeekdays")) {
    out.text = ratio(s.weekdayUsers, s.weekdayDays);
  } else if (EqualNoCase(n, "SummaryByDayAvgHitsOnWeekdays")) {
    out.text = ratio(s.weekdayHits, s.weekdayDays);
  } else if (EqualNoCase(n, "SummaryByDayAvgUsersOnWeekends")) {
    out.text = ratio(s.weekendUsers, weekendDivisor);
  } else if (EqualNoCase(n, "SummaryByDayAvgHitsOnWeekends")) {
    out.text = ratio(s.weekendHits, weekendDivisor);
  } else if (EqualNoCase(n, "SummaryByDayMostActiveDayOfWeek")) {
    out.text = ExtremeRowName(weekdays, true);
  } else if (EqualNoCase(n, "SummaryByDayLeastActiveDayOfWeek")) {
    out.text = ExtremeRowName(weekdays, false);
  } else if (EqualNoCase(n, "SummaryByDayMostActiveDayEver")) {
    out.text = std::string(s.busiestDayByHits.label, strnlen(s.busiestDayByHits.label, sizeof s.busiestDayByHits.label));
  } else if (EqualNoCase(n, "SummaryByDayMostActiveDayEverHits")) {
    out.text = Number(s.busiestDayByHits.value);
  } else if (EqualNoCase(n, "SummaryByDayLeastActiveDayEver")) {
    out.text =
        std::string(s.quietestDayByHits.label, strnlen(s.quietestDayByHits.label, sizeof s.quietestDayByHits.label));
  } else if (EqualNoCase(n, "SummaryByDayLeastActiveDayEverHits")) {
    out.text = s.quietestDayByHits.value == kNoValueYet ? "N/A" : Number(s.quietestDayByHits.value);
  }
}

int GetTemplateVariable(ReportWrite& run, const ReportJob& job, AnalysisContext* context, const char* name,
                        MarkerText& out, UpdateStatusProc status) {
  out.Reset();
  Variable v{run, job, context, name, out, status, std::string_view(name)};
  const std::string_view n(name);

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
    out.text = ExtremeRowName(ContextTable(context, TableHours), EqualNoCase(n, "SummaryByHourMostActiveHour"));
    return 1;
  }
  if (WeekdayAndHourNames(v)) return 1;
  if (FamilyOf(v, kFamiliesBeforeUsers)) return 1;
  if (UsersBlock(v)) return 1;
  if (FamilyOf(v, kFamiliesAfterUsers)) return 1;
  if (AdsBlock(v)) return 1;
  if (FamilyOf(v, kFamiliesAfterAds)) return 1;
  const int known = AfterFamilies(v);
  if (!known) out.Reset();
  return known;
}

}  // namespace hitcore
