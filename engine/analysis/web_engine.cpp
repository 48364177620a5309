// The web-log engine's description: its folders and profile files, its settings, its 41 report
// tables, its stored record sizes, its log formats and its operations.
#include "engine_description.h"

#include "hitcore/analysis.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/detail_report.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/report_analysis.h"
#include "hitcore/trenddb.h"
#include "log_handle_source.h"
#include "log_parsers.h"
#include "period_file_format.h"
#include "odbc_log_source.h"
#include "odbc_trend_store.h"
#include "period_file_layout.h"
#include "realtime_steps.h"
#include "report_writer.h"
#include "vocabulary_reader.h"
#include "w3c_parser.h"
#include "web_split_counting.h"

namespace hitcore {

namespace {

using enum SettingFile;
using S = EngineSettings;

// The web-log engine's own, read at registration from the module settings file after the
// settings both engines read (ReadEngineSettings).
constexpr SettingEntry kSettings[] = {
    {Module, "defaults", "OverrideIISHomePage", "0", &S::OverrideIISHomePage},
};

// Entry 39 is named "TopSearchEngines" and 40 "TopSearchKeywords" while table 39 holds the
// keywords and 40 the engines; the report writer maps the two names.
//
// Groups (1 and 2, the lightest, share a worker when there are enough): 1 the referrer and
// search tables; 2 the agent tables (one step counts them all); 3 the tables the organisation
// look-up decides (made when any of them is counted) and the other per-record tables (a 5xx
// answer goes to the client errors when the server errors are not counted, so both are in one
// group): these read little of a record each, and a worker of their own cost more in its own part
// of every record than the counting it took off the others; 4 the tables that read the visit's
// pages, last page or path and its lists of files, folders and ads, and the file types (one
// owner keeps the visits' page state, and the page, folder and type counts start from the same
// page name, made once a record); 0 the rest, with the visitors.
constexpr TableDescription kTables[ReportTableCount] = {
    {TableWeekdays, "TopWeekdays", 3, false},
    {TableHours, "TopHours", 3, false},
    {TableExtensions, "TopExtensions", 4, false},
    {TableSuffixes, "TopSuffixes", 3, false},
    {TableCountries, "TopCountries", 3, false},
    {TableForms, "TopForms", 4, false},
    {TableDownloads, "TopDownloads", 4, false},
    {TableDocuments, "TopDocuments", 4, false},
    {TableDirectories, "TopDirectory", 4, false},
    {TableOrganisations, "TopCompanies", 3, true},
    {TableClientHosts, "TopUsers", 3, true},
    {TableReferrers, "TopReferers", 1, false},
    {TableBrowsers, "TopBrowsers", 2, false},
    {TablePlatforms, "TopPlatforms", 2, false},
    {TableCities, "TopCities", 3, false},
    {TableStates, "TopStates", 3, false},
    {TableVisitorOrigin, "TopVisitors", 3, false},
    {TableServerErrors, "TopServerErrors", 3, false},
    {TableClientErrors, "TopClientErrors", 3, false},
    {TableFormResults, "TopFormErrors", 3, false},
    {TableGeneralStats, "GeneralStats", 0, false},
    {TableTechnicalStats, "TechnicalStats", 0, false},
    {TableActivityStats, "ActivityStats", 0, false},
    {TableReferringSites, "TopReferingSites", 1, false},
    {TableTopBottom, "TopBottom", 4, false},
    {TableEntryPages, "TopEntry", 4, false},
    {TableExitPages, "TopExit", 4, false},
    {TableSinglePage, "TopSinglePage", 4, false},
    {TableObsoletePaths, "ObsoleteTopPaths", 0, false},
    {TableAds, "TopAds", 4, false},
    {TableAdClicks, "TopAdClicks", 4, false},
    {TableAdViews, "TopAdViews", 4, false},
    {TableSpiders, "TopSpiders", 2, false},
    {TableNetscape, "TopNetscape", 2, false},
    {TableExplorer, "TopExplorer", 2, false},
    {TableUploads, "TopUploads", 4, false},
    {TableAuthUsers, "TopAuthUsers", 3, false},
    {TableBandwidth, "TopBandwidth", 3, false},
    {TablePaths, "TopPaths", 4, false},
    {TableSearchKeywords, "TopSearchEngines", 1, false},
    {TableSearchEngines, "TopSearchKeywords", 1, false},
};
constexpr bool TablesInIndexOrder() {
  for (int n = 0; n < ReportTableCount; ++n)
    if (kTables[n].id != n) return false;
  return true;
}
static_assert(TablesInIndexOrder());

// The statistics sections; the top and bottom pages show the documents' rows; the caching tables
// and the paths grow without bound; a browser, platform or referrer table of one row says
// nothing; the search tables keep their words per row; the bandwidth chart shows bytes; weekdays,
// hours and bandwidth keep their own order (the obsolete paths are never filled); the referring
// sites rank by users; paths name documents and forms by slot.
constexpr TableRole kTableRoles[] = {
    {TableGeneralStats, kTableSection},
    {TableTechnicalStats, kTableSection},
    {TableActivityStats, kTableSection},
    {TableTopBottom, 0, TableDocuments},
    {TableWeekdays, kTableKeptInOrder},
    {TableHours, kTableKeptInOrder},
    {TableObsoletePaths, kTableKeptInOrder},
    {TableReferringSites, kTableSortedByUsers},
    {TableDocuments, kTableSlotNamed},
    {TableForms, kTableSlotNamed},
    {TableOrganisations, kTableBounded},
    {TableClientHosts, kTableBounded},
    {TablePaths, kTableBounded},
    {TableReferrers, kTableHiddenWithOneRow},
    {TableBrowsers, kTableHiddenWithOneRow},
    {TablePlatforms, kTableHiddenWithOneRow},
    {TableReferringSites, kTableHiddenWithOneRow},
    {TableSearchKeywords, kTableSearchWords},
    {TableSearchEngines, kTableSearchWords},
    {TableBandwidth, kTableBytesChart},
    {TableBandwidth, kTableKeptInOrder},
};

// By log kind; kind 1 (not a request) has none, kind 10 is read as an agent log.
constexpr LogLineParser kParsers[] = {
    nullptr,               nullptr,          ParseCommonLogLine, ParseIISLogLine,
    ParseTimeStampLogLine, ParseTabLogLine,  ParseKeyValueLogLine, ParseReferrerLogLine,
    ParseAgentLogLine,     ParseDatedReferrerLogLine, ParseAgentLogLine, ParseW3CLogLine,
};

constexpr EngineDescription kWebEngine{
    .engineName = "hitcore",
    .moduleFolder = "qvm_site",
    .settingsFile = "qvm_site.ini",
    .profileExtension = "wlp",
    .profilePattern = "*.wlp",
    .clientId = 17742,
    .settings = kSettings,
    .tables = kTables,
    .stored = {.summary = kAnalysisContextSize,
               .tableHeader = kSummaryTableSize,
               .item = kNameTableItemSize,
               .detailList = kTopNameTableSize,
               .version = kAnalysisVersion},
    .parsers = kParsers,
    .operations = {.SetupAnalysis = SetupAnalysis,
                   .AnalyzeHit = static_cast<int (*)(AnalysisContext*, const HitRecord&, const HitSessionView&)>(AnalyzeHit),
                   .FinishReportTables = FinishReportTables,
                   .FinishAnalysis = FinishAnalysis,
                   .MergeAnalysis = MergeAnalysis,
                   .WriteReportFile = static_cast<int (*)(const ReportJob&, AnalysisContext*, UpdateStatusProc)>(WriteReportFile),
                   .GetSpindrelDateRange = GetSpindrelDateRange,
                   .StartSplitCounting = StartWebSplitCounting},
    .displayName = kWebLogForm.displayName,
    .periodFile = &kWebPeriodFile,
    .vocabulary = &kWebVocabulary,
    .seams = {.reportAnalysis = &kSessionAnalysisHooks,
              .detailReport = &kDetailReportHooks,
              .logReader = &kLogReaderHooks,
              .odbcLogSource = &kOdbcLogSourceOps,
              .trendOdbc = &trendodbc::kBackend},
    .logDateSettings = SettingFile::Module,
    .lineForms = nullptr,
    .tableRoles = kTableRoles,
};

}  // namespace

const EngineDescription& ThisEngine() { return kWebEngine; }

}  // namespace hitcore
