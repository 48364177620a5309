// The proxy report's template variables and header counters. What both engines' reports give
// alike is the trunk's (shared_variables.h); here are the proxy's own figures, its error
// counters, its cache-status sections and its table sections.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "log_settings.h"  // EngineNow
#include "relay_report.h"
#include "relay_variables.h"
#include "shared_variables.h"

namespace relay {

using hitcore::MarkerText;
using hitcore::NumberText;
using hitcore::VariableIs;
using hitcore::VariableStartsWith;

namespace {

// ComputeHeaderCounters fills it and HeaderFigure only reads it, so the HeaderTotal and HeaderAvg
// variables taken from it give the figures of the last computation, whichever context they are
// being formatted for.
HeaderCounters gHeader{};
std::atomic<HeaderClock> gClock{nullptr};

// The pointer is loaded once, so the null test and the call use the same value even if
// SetHeaderClock stores another in between.
DWORD Now() {
  const HeaderClock clock = gClock.load();
  return clock ? clock() : EngineNow();
}

// The one day count behind both the stored HeaderAvg counters and the HeaderAverage texts. It is
// worked out anew on each call, with the clock's reading at that moment.
DWORD DaysOfReport(const AnalysisContext* context) {
  return hitcore::DaysOfReport(context->reportStart, context->reportEnd, Now());
}

// Adds in 64 bits, so that large interval counts do not wrap at 32. The count comes from the
// vocabulary's interval scale, so it is capped at the row's length; 0 intervals give 0.
uint64_t Sum(const IntervalRow& row, DWORD intervals) {
  uint64_t sum = 0;
  for (DWORD k = 0; k < std::min<DWORD>(intervals, kMaxIntervals); ++k) sum += row[k];
  return sum;
}

// Whole bytes: "%f" cut at the decimal point, so no 32-bit limit and no separators.
std::string WholeBytes(double bytes) {
  // Large enough for any double: the greatest one prints 309 digits, the point and six decimals.
  char text[400];
  snprintf(text, sizeof text, "%f", bytes);
  // "%f" rounds to six decimals before the cut: 1234.75 gives "1234", but 1.9999999 is printed as
  // "2.000000" and gives "2".
  if (char* point = strchr(text, '.')) *point = 0;
  return text;
}

// The rows of a table, counting its "Others" row once it has rows: tables filled from a log make
// that row only when they overflow, tables merged from period files always hold it.
DWORD RowCount(AnalysisContext* context, int n) {
  const SummaryTable* table = ContextTable(context, n);
  if (!table || !table->items || table->qvCount == 0) return 0;
  // Either array is read over the same qvCount entries; null entries are skipped by the test
  // below.
  NameTableItem* const* rows = table->rowOrder ? table->rowOrder : table->items;
  for (DWORD row = 0; row < table->qvCount; ++row) {
    // The "Others" row is already among the counted rows, so it must not be added again: 11 plain
    // rows and "Others" give 12.
    if (rows[row] && rows[row]->qvOverflow) return table->qvCount;
  }
  // No "Others" row was found, so one is added: 12 plain rows give 13.
  return table->qvCount + 1;
}

// The user-on-site hits of the client addresses (authenticated users' records are not added).
DWORD UserOnSiteHits(AnalysisContext* context) {
  const SummaryTable* users = ContextTable(context, TopUsers);
  DWORD hits = 0;
  // The null tests stand in the loop conditions, here and for the site lists, so a missing table,
  // row or list adds nothing and the result is 0 at least.
  for (DWORD n = 0; users && users->items && n < users->qvCount; ++n) {
    const UserSiteLists* lists = users->items[n] ? ListsOf(users->items[n]) : nullptr;
    for (DWORD k = 0; lists && lists->sites && k < lists->siteCount; ++k) {
      if (lists->sites[k]) hits += lists->sites[k]->hits;
    }
  }
  return hits;
}

// What the handlers need for one variable, put together by GetTemplateVariable. It holds
// references and a view of the caller's name, so it must not outlive that call. `name` and `view`
// are the same text: one for the functions that take a C string, the other for comparisons.
struct Variable {
  hitcore::ReportWrite& run;
  AnalysisContext* context;
  const char* name;
  std::string_view view;
  MarkerText& out;
  UpdateStatusProc status;
  DWORD intervals;  // the interval scale's count, over which the header sums run
};

// Passes both the variable's full name and the section's name, because one section can be reached
// by several longer names. The row number in `firstRow` goes on to WriteReportTable unchanged.
void Section(Variable& v, const char* section, SummaryTable* table, int reportId, int firstRow = 0) {
  WriteReportTable(v.run, v.context, v.out, v.name, section, table, reportId, firstRow, v.status);
}

// The proxy's figures named exactly, in the order they are compared.
bool HeaderFigure(Variable& v) {
  AnalysisContext* context = v.context;
  const TemplateTable& t = context->templateTable;
  const std::string_view n = v.view;
  const uint64_t visits = Sum(t.visits, v.intervals);
  const uint64_t hits = Sum(t.hits, v.intervals);
  // Successful hits are the hits less these, held at 0: 100 hits with 30 failed give 70, while 30
  // hits with 100 failed give 0 instead of wrapping to a huge unsigned number.
  const uint64_t failed = Sum(t.failedHits, v.intervals);
  const uint64_t cached = Sum(t.cachedHits, v.intervals);
  struct Figure {
    std::string_view name;
    uint64_t value;
  };
  // Built on each call, since the values belong to this context and the current counters.
  // HeaderTotalSurfSessions and HeaderTotalUsers both come from the visits row, but the first was
  // summed over all kMaxIntervals and the second runs over the scale's intervals only, so the two
  // can differ.
  const Figure figures[] = {
      {"HeaderTotalSurfSessions", gHeader.surfSessions},
      {"HeaderTotalUniqueUsers", gHeader.uniqueUsers},
      {"HeaderTotalSitesVisited", gHeader.sitesVisited},
      {"HeaderTotalHits", gHeader.hits},
      {"HeaderAvgSurfSessions", gHeader.avgSurfSessions},
      {"HeaderAvgUniqueUsers", gHeader.avgUniqueUsers},
      {"HeaderAvgSitesVisited", gHeader.avgSitesVisited},
      {"HeaderAvgHits", gHeader.avgHits},
      {"HeaderPageTotalPageImpressions", t.DocumentHits},
      {"HeaderTotalUsers", visits},
      {"TechnicalStatsTotalHits", hits},
      {"TechnicalStatsSuccessfulHits", hits > failed ? hits - failed : 0},
      {"TechnicalStatsFailedHits", failed},
      {"TechnicalStatsCachedHits", cached},
      {"WebServerError_500", t.Failed500},
      {"WebServerError_501", t.Failed501},
      {"WebServerError_502", t.Failed502},
      {"WebServerError_503", t.Failed503},
      {"WebServerError_504", t.Failed504},
      {"WebServerError_505", t.Failed505},
      {"WebClientError_400", t.Failed400},
      {"WebClientError_401", t.Failed401},
      {"WebClientError_402", t.Failed402},
      {"WebClientError_403", t.Failed403},
      {"WebClientError_404", t.Failed404},
      {"WebClientError_405", t.Failed405},
      {"WebClientError_406", t.Failed406},
      {"WebClientError_407", t.Failed407},
  };
  for (const Figure& f : figures) {
    if (!VariableIs(n, f.name)) continue;
    v.out.text = NumberText(f.value);
    return true;
  }
  // The branch is empty on purpose of its result: nothing is written, the marker stays as Reset
  // left it, and the true below keeps the later handlers from trying the name.
  if (VariableIs(n, "HeaderWebDomain")) {
  } else if (VariableIs(n, "HeaderReportRange")) {
    v.out.text = context->reportRangeText;
  } else if (VariableIs(n, "HeaderCountry")) {
    // Without a vocabulary, or with a country it does not list, the context's own country text is
    // shown.
    const std::string* name = context->vocabulary ? FindNameEntry(context->vocabulary->countries, context->country)
                                                  : nullptr;
    v.out.text = name ? *name : context->country;
  } else if (VariableIs(n, "HeaderTotalBytesTransferred")) {
    v.out.text = WholeBytes(gHeader.bytes);
  } else if (VariableIs(n, "HeaderAvgBytesTransferred")) {
    v.out.text = WholeBytes(gHeader.avgBytes);
  } else if (VariableIs(n, "HeaderUSAUsersPercent")) {
    // This and the next two shares are taken of the same visits sum over the same intervals, so
    // they can be compared with each other.
    v.out.text = hitcore::PercentOfSums(Sum(t.domesticVisits, v.intervals), visits);
  } else if (VariableIs(n, "HeaderInternationalUsersPercent")) {
    v.out.text = hitcore::PercentOfSums(Sum(t.internationalVisits, v.intervals), visits);
  } else if (VariableIs(n, "HeaderOriginUnknownUsersPercent")) {
    v.out.text = hitcore::PercentOfSums(Sum(t.unresolvedVisits, v.intervals), visits);
  } else if (VariableIs(n, "TechnicalStatsFailedHitsAsPercent")) {
    v.out.text = hitcore::PercentOfSums(failed, hits);
  } else if (VariableIs(n, "TechnicalStatsCachedHitsAsPercent")) {
    v.out.text = hitcore::PercentOfSums(cached, hits);
  } else {
    // Lets GetTemplateVariable go on to the handlers that match by prefix.
    return false;
  }
  return true;
}

// One family of variables. The prefix serves both to match the variable and as the section name
// handed to WriteReportTable. That is why order matters: if TopUsers stood before
// TopUsersSiteDetail, the variable TopUsersSiteDetail would match it first and be written as
// section TopUsers, though both use the same table.
struct SectionName {
  std::string_view prefix;
  int table;  // -1: the session summary table
  int reportId;
  int firstRow;
};

// After TopExtensions. A name that extends another entry's name comes before it, so that each
// variable reaches the section its name names.
constexpr SectionName kSections[] = {
    {"TopBandwidth", TopBandwidth, TopBandwidth, 0},
    {"TopSearchEngines", 31, 31, 0},
    {"TopSearchKeywords", 30, 30, 0},
    {"TopSuffixes", TopSuffixes, TopSuffixes, 0},
    {"TopCities", TopCities, TopCities, 0},
    {"TopStates", TopStates, TopStates, 0},
    {"TopVisitors", TopVisitors, TopVisitors, 0},
    {"TopServerErrors", TopServerErrors, TopServerErrors, 0},
    {"TopClientErrors", TopClientErrors, TopClientErrors, 0},
    {"TopAuthUsersSiteDetail", TopAuthUsers, TopAuthUsers, 0},
    {"TopAuthUsers", TopAuthUsers, TopAuthUsers, 0},
    {"TopUsersSiteDetail", TopUsers, TopUsers, 0},
    {"TopUserSessions", -1, 0, 0},
    {"TopUsers", TopUsers, TopUsers, 0},
    {"TopVisitedSitesAuthUsersDetail", TopVisitedSites, TopVisitedSites, 0},
    {"TopVisitedSitesUserDetail", TopVisitedSites, TopVisitedSites, 0},
    {"TopVisitedSites", TopVisitedSites, TopVisitedSites, 0},
    {"TopBrowsers", TopBrowsers, TopBrowsers, 0},
    {"TopPlatforms", TopPlatforms, TopPlatforms, 0},
    {"TopCompanies", TopCompanies, TopCompanies, 1},
    {"TopCountries", TopCountries, TopCountries, 0},
    {"TopDownloads", TopDownloads, TopDownloads, 0},
    {"TopDocuments", TopDocuments, TopDocuments, 0},
    {"TopDirectory", TopDirectory, TopDirectory, 0},
    {"TopSpiders", TopSpiders, TopSpiders, 0},
    {"TopNetscape", TopNetscape, TopNetscape, 0},
    {"TopExplorer", TopExplorer, TopExplorer, 0},
    {"TopUploads", TopUploads, TopUploads, 0},
};

// The first matching entry wins and ends the search. A true result means that the name belongs to
// a section, even when its table is missing and nothing is written.
bool TableSection(Variable& v) {
  AnalysisContext* context = v.context;
  for (const SectionName& s : kSections) {
    if (!VariableStartsWith(v.view, s.prefix)) continue;
    // Section takes a C string and a string_view does not promise a terminator, so the prefix is
    // copied into a string first.
    const std::string section(s.prefix);
    if (s.table < 0) {
      Section(v, section.c_str(), context->templateTable.TopUsersPtr, s.reportId);
    } else if (s.table == TopBandwidth) {
      // The bandwidth table shows its one row (the report's bytes per interval) only; a view of
      // the table keeps any further row owned by the table.
      SummaryTable* bandwidth = ContextTable(context, TopBandwidth);
      // Tested here because the table is copied next. The name is still reported as handled.
      if (!bandwidth) return true;
      // The copy shares its rows with the table and only its own count is lowered: a table of 5
      // rows is shown as 1 and still counts 5 afterwards, and an empty one stays at 0.
      SummaryTable view = *bandwidth;
      view.qvCount = std::min<DWORD>(view.qvCount, 1);
      Section(v, section.c_str(), &view, s.reportId);
    } else {
      Section(v, section.c_str(), ContextTable(context, s.table), s.reportId, s.firstRow);
    }
    return true;
  }
  return false;
}

}  // namespace

const HeaderCounters& CurrentHeaderCounters() { return gHeader; }

void ResetHeaderCounters() { gHeader = HeaderCounters{}; }

void SetHeaderClock(HeaderClock clock) { gClock.store(clock); }

// Totals come first, then the averages derived from them. It has to run before the HeaderTotal and
// HeaderAvg variables are asked for, since those only read the result.
void ComputeHeaderCounters(AnalysisContext* context) {
  // Cleared before the null test, so that a missing context leaves zeros and not the previous
  // report's figures.
  gHeader = HeaderCounters{};
  if (!context) return;
  const TemplateTable& t = context->templateTable;
  gHeader.sitesVisited = RowCount(context, TopVisitedSites);
  gHeader.uniqueUsers = RowCount(context, TopUsers);
  // Runs over every interval the rows can hold, whatever scale the vocabulary gives.
  for (DWORD k = 0; k < kMaxIntervals; ++k) {
    gHeader.surfSessions += t.visits[k];
    gHeader.bytes += t.bytes[k];
  }
  // These are the hits in the users' site lists, not the hits row behind TechnicalStatsTotalHits,
  // so the two totals need not agree.
  gHeader.hits = UserOnSiteHits(context);
  const DWORD days = DaysOfReport(context);
  // With no days the averages stay 0 and the divisions below are never reached.
  if (days == 0) return;
  // The counters divide as integers and bytes as a double: over 4 days, 10 sessions give 2 and 10
  // bytes give 2.5, which WholeBytes later cuts to "2".
  gHeader.avgSurfSessions = gHeader.surfSessions / days;
  gHeader.avgUniqueUsers = gHeader.uniqueUsers / days;
  gHeader.avgSitesVisited = gHeader.sitesVisited / days;
  gHeader.avgHits = gHeader.hits / days;
  gHeader.avgBytes = gHeader.bytes / days;
}

// Needs a context and a name that are not null; GetTemplateVariable has tested both before it
// calls.
void FormatHeaderAverage(AnalysisContext* context, const char* name, MarkerText& out, DWORD intervalCount) {
  TemplateTable& t = context->templateTable;
  const uint64_t hits = Sum(t.hits, intervalCount);
  const uint64_t failed = Sum(t.failedHits, intervalCount);
  hitcore::HeaderAverageFigures figures{hits > failed ? hits - failed : 0, Sum(t.visits, intervalCount),
                                        t.DocumentHits, t.UserSessionsTime, t.UserSessionsTimeCount,
                                        DaysOfReport(context)};
  // A name the shared code does not know leaves daysCounted as it was.
  if (!hitcore::HeaderAverageText(name, figures, out)) return;
  // The users' time is the one average that does not record a day count; it must not overwrite the
  // one left by a per-day average.
  if (!VariableIs(name, "HeaderAverageUsersTime")) t.daysCounted = figures.days;
}

void FormatSummaryByDay(AnalysisContext* context, const char* name, MarkerText& out) {
  hitcore::SummaryByDayText(name, hitcore::DayFiguresOf(context->templateTable), ContextTable(context, TopWeekdays),
                            out);
}

// Tries the handlers from exact names to prefixes, and the first that takes the name ends the
// search. 1 means the name was recognised, even if its text is empty; 0 leaves the marker reset. A
// new variable has to go ahead of any prefix that would take it first.
int GetTemplateVariable(hitcore::ReportWrite& run, const hitcore::ReportJob&, AnalysisContext* context,
                        const char* name, MarkerText& out, UpdateStatusProc status) {
  // Done before the null test, so a refused call leaves no text of an earlier variable.
  out.Reset();
  if (!context || !name) return 0;
  const VocabularyWords* words = context->vocabulary;
  // The interval count is settled once here, so the sums of HeaderFigure and FormatHeaderAverage
  // cover the same intervals.
  Variable v{run, context, name, std::string_view(name), out, status, hitcore::SummedIntervals(*context, words)};
  const std::string_view n = v.view;

  // HeaderFigure runs only when the shared set-up texts do not take the name.
  if (hitcore::SetupTextVariable(n, *context, status, out) || HeaderFigure(v)) return 1;
  if (VariableStartsWith(n, "HeaderAverage")) {
    FormatHeaderAverage(context, name, out, v.intervals);
    return 1;
  }
  if (VariableStartsWith(n, "SummaryByDay")) {
    FormatSummaryByDay(context, name, out);
    return 1;
  }
  // The second comparison tells ExtremeRowName which end is wanted: true for the most active hour,
  // false for the least active.
  if (VariableIs(n, "SummaryByHourMostActiveHour") || VariableIs(n, "SummaryByHourLeastActiveHour")) {
    out.text = hitcore::ExtremeRowName(ContextTable(context, TopHours), VariableIs(n, "SummaryByHourMostActiveHour"));
    return 1;
  }
  if (VariableStartsWith(n, "DetailedProxyStatus")) {
    Section(v, "DetailedProxyStatus", ContextTable(context, DetailedProxyStatus), DetailedProxyStatus);
    return 1;
  }
  if (VariableStartsWith(n, "SummaryProxyStatus")) {
    Section(v, "SummaryProxyStatus", ContextTable(context, SummaryProxyStatus), SummaryProxyStatus);
    return 1;
  }
  // Stands before the plain TopWeekdays and TopHours sections, which therefore get only the names
  // it declines.
  if (hitcore::WeekdayHourVariable(n, words, ContextTable(context, TopWeekdays), ContextTable(context, TopHours), out))
    return 1;
  for (const auto& [prefix, id] : {std::pair{"TopWeekdays", TopWeekdays}, std::pair{"TopHours", TopHours},
                                   std::pair{"TopExtensions", TopExtensions}}) {
    if (!VariableStartsWith(n, prefix)) continue;
    Section(v, prefix, ContextTable(context, id), id);
    return 1;
  }
  if (TableSection(v)) return 1;
  const TemplateTable& t = context->templateTable;
  // The row count is given as 0 when there is no table, so that it never stands beside a null
  // pointer.
  const hitcore::TableTotalsInput totals{t.TopTablesPtr, t.TopTablesPtr ? t.TopTablesCount : 0, t.TopUsersPtr,
                                         kProxyItemSize};
  // The clock is passed on, so that a time read there follows SetHeaderClock too.
  const int known = hitcore::ReportTailVariable(name, *context, totals, {}, &Now, out);
  // Discards whatever an unsuccessful handler may have written.
  if (!known) out.Reset();
  return known;
}

}  // namespace relay
