// The proxy engine's description: its folders and profile files, its 34 report tables, its
// stored record sizes and its line forms with their parsers. The trunk linked into relaycore
// reads these wherever the web-log engine's library reads its own.
#include "engine_description.h"

#include <iterator>

#include "odbc_log_source.h"
#include "period_file_layout.h"
#include "proxy_parsers.h"
#include "proxy_reader.h"
#include "relay_period_form.h"
#include "relay_session.h"
#include "relay_split_counting.h"
#include "relay_vocabulary.h"

namespace hitcore {

namespace {

// Table 30 holds the search keywords and 31 the search engines, while the names say the
// opposite; the report writer maps the two names, as in the web-log engine. TopCompanies is the
// one big, caching table.
//
// Groups of a split analysis (1 and 2 share a worker when there are enough): 0 the visitors with
// the sites (whose users are counted with the visitor's list of sites), the cache results (a
// light load beside the visitors' probes) and the tables never counted; 3 the client and
// login-name tables with their pairs, counted with the site rows group 0 finds; 1 the tables of
// the record's URL (documents, downloads and uploads, with each visit's file lists and last
// document kept by visitor slot, and extensions) and its other labels (weekdays, hours,
// bandwidth, errors: a server error goes to the client errors when the server errors are not
// counted, so both are in one group); 2 the agent tables, the search tables, the domain suffixes
// and the tables the organisation look-up decides (made when any of them is counted).
constexpr TableDescription kTables[] = {
    {0, "TopWeekdays", 1, false},      {1, "TopHours", 1, false},
    {2, "TopExtensions", 1, false},    {3, "TopSuffixes", 2, false},
    {4, "TopCountries", 2, false},     {5, "TopForms", 0, false},
    {6, "TopDownloads", 1, false},     {7, "TopDocuments", 1, false},
    {8, "TopDirectory", 0, false},     {9, "TopCompanies", 2, true},
    {10, "TopVisitedSites", 0, false}, {11, "TopReferers", 0, false},
    {12, "TopBrowsers", 2, false},     {13, "TopPlatforms", 2, false},
    {14, "TopCities", 2, false},       {15, "TopStates", 2, false},
    {16, "TopVisitors", 2, false},     {17, "TopServerErrors", 1, false},
    {18, "TopClientErrors", 1, false}, {19, "TopFormErrors", 0, false},
    {20, "GeneralStats", 0, false},    {21, "TechnicalStats", 0, false},
    {22, "ActivityStats", 0, false},   {23, "TopSpiders", 2, false},
    {24, "TopNetscape", 2, false},     {25, "TopExplorer", 2, false},
    {26, "TopUploads", 1, false},      {27, "TopAuthUsers", 3, false},
    {28, "TopBandwidth", 1, false},    {29, "TopUsers", 3, false},
    {30, "TopSearchEngines", 2, false}, {31, "TopSearchKeywords", 2, false},
    {32, "DetailedProxyStatus", 0, false}, {33, "SummaryProxyStatus", 0, false},
};
static_assert(std::size(kTables) == 34);
constexpr bool TablesInIndexOrder() {
  for (size_t n = 0; n < std::size(kTables); ++n)
    if (kTables[n].id != static_cast<int>(n)) return false;
  return true;
}
static_assert(TablesInIndexOrder());

// By line form (relay::DetectLogLineFormat); form 1 (a header or an unknown line) has none.
constexpr LogLineParser kParsers[] = {
    nullptr, nullptr, relay::ParseBracketedLogLine, relay::ParseCommaLogLine, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, relay::ParseW3CLogLine, relay::ParseDayNameLogLine,
};
static_assert(std::size(kParsers) == relay::kProxyFormDayName + 1);

constexpr DWORD kRecordVersion = 768;

// What the shared steps of a report of stored days do with the proxy tables (ids as in kTables):
// the statistics sections have no rows, the organisations are given up past the cutoff, the
// never-filled referrers, browsers and platforms are hidden with one row, and the report's
// TopSearchEngines shows table 31 (engines) while TopSearchKeywords shows table 30 (keywords).
constexpr TableRole kTableRoles[] = {
    {20, kTableSection},          {21, kTableSection},          {22, kTableSection},
    {9, kTableBounded},           {11, kTableHiddenWithOneRow}, {12, kTableHiddenWithOneRow},
    {13, kTableHiddenWithOneRow}, {30, 0, 31},                  {31, 0, 30},
    {28, kTableBytesChart},  // the bandwidth chart draws the bytes of each interval
};

constexpr EngineDescription kRelayEngine{
    .engineName = "relaycore",
    .moduleFolder = "qvm_relay",
    .settingsFile = "qvm_relay.ini",
    .profileExtension = "prx",
    .profilePattern = "*.prx",
    .clientId = 17742,
    .settings = {},
    .tables = kTables,
    // The summary word is the size of the whole analysis context, as the stored TemplateTable
    // gives it.
    .stored = {.summary = 6267, .tableHeader = 56, .item = 388, .detailList = 14, .version = kRecordVersion},
    .parsers = kParsers,
    // The proxy engine's own calls are its exports'; the trunk calls only its split counting.
    .operations = {.SetupAnalysis = nullptr,
                   .AnalyzeHit = nullptr,
                   .FinishReportTables = nullptr,
                   .FinishAnalysis = nullptr,
                   .MergeAnalysis = nullptr,
                   .WriteReportFile = nullptr,
                   .GetSpindrelDateRange = nullptr,
                   .StartSplitCounting = relay::StartRelaySplitCounting},
    .displayName = kProxyLogForm.displayName,
    .periodFile = &relay::kProxyPeriodFile,
    .vocabulary = &relay::kProxyVocabulary,
    .seams = {.reportAnalysis = &relay::kProxyAnalysisHooks,
              .detailReport = nullptr,
              .logReader = &relay::kProxyReaderHooks,
              .odbcLogSource = &kOdbcLogSourceOps,
              .trendOdbc = nullptr},
    // Unlike the web-log engine, the log date forms are read from the main settings file.
    .logDateSettings = SettingFile::Base,
    .lineForms = &relay::kProxyLineForms,
    .tableRoles = kTableRoles,
    // A proxy line's record and line copy take some 900 bytes, six times the line. Where the
    // counting is split its queue lends records from the chunks, so one chunk parsed beyond the
    // parsers' own keeps the session fed. Chunks of 24 KB (some 170 lines) held 0.4 MB less at
    // the peak than 32 KB ones, for a third more reads of the log (one a chunk); 16 KB ones
    // (some 110 lines) about 0.2 MB less again, now that a chunk's reads stop at its end.
    .chunkBytes = 16 * 1024,
    .aheadBytes = 256 * 1024,
    // The queue holds 16 batches of 24 records, some 380 records (16 of 128 held some 2,000,
    // about 1.4 MB more at the peak). With 4 of 64 the lead, which every batch waits for first,
    // slept about 5,600 times at 1,000,000 lines for want of a batch; with 16 of 24 it sleeps
    // about 2,500 times, and the workers behind it, woken after fewer records, keep the queue
    // from filling. About a sixth off a default-workers run's time for 0.17 MB more at the peak.
    // A queued batch keeps the chunks its records were lent from.
    .splitBatchRecords = 24,
    .splitQueueBatches = 16,
    // Split only when the log is parsed on two threads or more (a quarter of the workers): with
    // one, the parsing thread takes about as long a line as the counting thread did, and a split
    // would only add work.
    .leastSplitWorkers = 8,
    // Split, the parse bounds the run (two parsing threads some 0.45 s each of 1,000,000 lines,
    // the busiest counting thread 0.35 s), so one more thread parses, in place of the chunk kept
    // parsed beyond the parsers; and the chunks are smaller, so that the records parsed ahead
    // and those the split queue keeps take no more memory than two parsers' did.
    .splitChunkBytes = 12 * 1024,
    .splitExtraParsers = 1,
};

}  // namespace

const EngineDescription& ThisEngine() { return kRelayEngine; }

}  // namespace hitcore
