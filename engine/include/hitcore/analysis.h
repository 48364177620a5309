// The analysis of one summary report: the context with its set-up values, the summary counters
// (TemplateTable), the 41 report tables of counted names and the table of open visits, and the
// operations that count names into them, keep their top lists and put them in report order.
//
// A report table is a SummaryTable whose rows are NameTableItem records reached through an
// array of pointers ("slots"). Slot numbers stay fixed while records are counted (items are
// freed and reused, never moved), so visitor detail lists and paths can refer to them; the
// final sort reorders the slots. Look-ups go through a hash index kept beside each table, so a
// known name costs no allocation and no scan; the name-sorted index exists only when asked for
// (BuildSortedIndex) and is what the stored form of a table carries.
//
// Ownership: every record, array and text hanging from the context is a C heap allocation
// (malloc family, released with free()); the context itself is a movable memory block.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "hitcore/name_tables.h"
#include "hitcore/report_context.h"
#include "hitcore/vocabulary.h"  // ReportVocabulary
#include "qvshell/report_text.h"  // ReportStyle
#include "qvwin/types.h"

// Constants of the stored forms and of the counting.
constexpr DWORD kAnalysisContextSize = 5489;  // size word of the context and the TemplateTable
constexpr DWORD kSummaryTableSize = 60;
constexpr DWORD kNameTableItemSize = 348;
constexpr DWORD kTopNameTableSize = 14;
constexpr int kVisitorDetailLists = 12;   // TopNameTable lists per visitor item
constexpr int kMaxPathSteps = 6;          // steps kept of a visit's path
constexpr DWORD kNoValueYet = 0xFFFFFFFF; // start of the quietest-day values

// The report tables by index; the index is a table's identity everywhere (context, template
// names, stored days, database rows).
enum ReportTableIndex : int {
  TableWeekdays = 0,
  TableHours = 1,
  TableExtensions = 2,
  TableSuffixes = 3,
  TableCountries = 4,
  TableForms = 5,
  TableDownloads = 6,
  TableDocuments = 7,
  TableDirectories = 8,
  TableOrganisations = 9,
  TableClientHosts = 10,
  TableReferrers = 11,
  TableBrowsers = 12,
  TablePlatforms = 13,
  TableCities = 14,
  TableStates = 15,
  TableVisitorOrigin = 16,
  TableServerErrors = 17,
  TableClientErrors = 18,
  TableFormResults = 19,
  TableGeneralStats = 20,    // no table: a statistics section
  TableTechnicalStats = 21,  // no table
  TableActivityStats = 22,   // no table
  TableReferringSites = 23,
  TableTopBottom = 24,       // read from the documents table
  TableEntryPages = 25,
  TableExitPages = 26,
  TableSinglePage = 27,
  TableObsoletePaths = 28,   // unused
  TableAds = 29,
  TableAdClicks = 30,
  TableAdViews = 31,
  TableSpiders = 32,
  TableNetscape = 33,
  TableExplorer = 34,
  TableUploads = 35,
  TableAuthUsers = 36,
  TableBandwidth = 37,
  TablePaths = 38,
  TableSearchKeywords = 39,
  TableSearchEngines = 40,
  ReportTableCount = 41
};

// The lists of a visitor item (index into its 12 TopNameTable lists); 5, 6, 7 and 10 stay empty.
enum DetailListKind : int {
  DetailDocuments = 0,
  DetailDownloads = 1,
  DetailUploads = 2,
  DetailForms = 3,
  DetailDirectories = 4,
  DetailAdViews = 8,
  DetailAdClicks = 9,
  DetailPath = 11
};





// One advertisement of the advertising views file.
struct AdEntry {
  char name[100];
  WORD viewTokenCount;
  char viewTokens[50];  // zero-separated upper-cased words
  WORD clickTokenCount;
  char clickTokens[50];
};


// What the document and download type lists say of one page extension of at most 8 bytes
// (in memory only).
struct ExtensionVerdict {
  uint64_t key;    // the extension's bytes as the log wrote them, zero-padded
  uint8_t length;  // 0 = unused
  uint8_t flags;   // kExtensionIsDocument, kExtensionIsDownload
};
constexpr uint8_t kExtensionIsDocument = 1;
constexpr uint8_t kExtensionIsDownload = 2;
constexpr int kExtensionVerdicts = 16;


// The summary counters; its layout is also the stored summary of a day.
struct TemplateTable {
  DWORD size;     // 5489
  DWORD version;  // 768
  DWORD TodayDateTime;  // first record of the day being counted; 0 before the first record
  char Today[kDayLabelSize];  // that day's label
  DWORD TodaysHits;
  DWORD TodaysUsers;
  DWORD daysCounted;
  DWORD weekdayHits, weekdayUsers, weekdayDays;
  DWORD weekendHits, weekendUsers, weekendDays;
  DWORD UserSessionsTimeCount;  // visits with a measured duration
  DWORD UserSessionsTime;       // sum of those durations, seconds
  DayRecord busiestDayByHits;
  DayRecord quietestDayByHits;  // value starts at kNoValueYet
  DayRecord busiestDayByUsers;
  DayRecord quietestDayByUsers; // value starts at kNoValueYet
  IntervalCounters visits;             // new visits per interval
  IntervalCounters domesticVisits;
  IntervalCounters internationalVisits;
  IntervalCounters numericVisits;
  DWORD DocumentHits;
  IntervalCounters hits;               // every record that reaches the interval counting
  IntervalCounters homePageHits;
  IntervalCounters cachedHits;         // status 304
  double bytes[kMaxIntervals];         // bytes of successful non-304 hits
  IntervalCounters failedHits;
  IntervalCounters otherMethodHits;    // methodCode 4
  DWORD FormHits, FailedFormHits;
  DWORD Failed500, Failed501, Failed502, Failed503;
  DWORD Failed400, Failed401, Failed402, Failed403, Failed404;
  DWORD TopTablesCount;         // 41 (an older stored day may hold fewer)
  SummaryTable* TopTablesPtr;   // array of TopTablesCount headers
  SummaryTable* TopUsersPtr;    // the VisitorTable
};


struct AnalysisContext;
struct AgentMemo;  // the agents an analysis classified last (agent_rules.cpp)
struct ReferrerMemo;  // the referrers an analysis matched last (keywords.cpp)
struct PageMemo;  // the page names an analysis made last (hit_analysis.cpp)
struct HeldCounts;  // counts of the calendar and bandwidth rows not yet in the rows (hit_analysis.cpp)
// Closes one expiring visit of the VisitorTable before its slot is folded and freed.
typedef void (*VisitCloseProc)(AnalysisContext* context, DWORD slot);

// The web-log analysis of one summary report (zero-filled at creation, in a movable memory
// block); its size word is 5489.
struct AnalysisContext : ReportContextCommon {
  HANDLE organisationFile;        // null when none is open
  DWORD organisationFileSize;
  LONG organisationFileKind;      // 1 large file, 0 small file
  WORD intranetCount;
  IntranetPattern** intranetPatterns;
  WORD adCount;
  AdEntry** adEntries;
  ReportVocabulary* vocabulary;  // owned: made by the set-up, released with ReleaseContextVocabulary
  char homePage[260];
  char siteRoot[260];
  char homePageUserName[41];
  char homePagePassword[41];  // memory only
  char homePageFile[260];
  TemplateTable templateTable;
  LONG sortOrder;          // the report style's sort order (2 = by users)
  WORD analysisLogKind;    // 1 at set-up; 7 referrer log, 8 agent log, else the last logKind
  // In memory only: set by the analysis set-up.
  VisitCloseProc closeVisit;  // closes an expiring visit of the VisitorTable; null = fold only
  WORD visitorsGivenUp;       // merged report: the visitors grew beyond BigTableCutoff and were dropped
  // A stored day: the visitors and client hosts keep at most this many rows (a top list, the
  // weakest in "Others", beside the visits still open); 0 keeps every name.
  DWORD dayTableLimit;
  DWORD lastCountedSlot[ReportTableCount];  // per table: slot + 1 of the name the analysis counted last
  // Which tables this analysis counts and its report shows, and how many rows; a zero-filled
  // context gets its initial list on first use (GetReportTableList).
  WORD reportTablesReady;
  WORD visitorTableRows;  // largest "[N]" of the "TopUserSessions" markers
  ReportTableEntry reportTables[ReportTableCount];
  WORD bigTableCutoffRead;  // 1 once bigTableCutoff holds the setting
  DWORD bigTableCutoff;
  AgentMemo* agentMemo;  // owned; made at the first agent, freed with the context
  ReferrerMemo* referrerMemo;  // owned; the search-engine matches of recent referrers
  PageMemo* pageMemo;  // owned; the page names of recent URLs
  HeldCounts* heldCounts;  // owned; made at the first record (see FlushHeldCounts)
  // One worker of a split analysis: bit n set for each table n it counts (the others are masked
  // as not needed); 0 counts every table.
  uint64_t ownedTables;
  // The type lists' answers for recent page extensions, so a record's extension is not looked
  // up in the lists again; cleared whenever the lists are set.
  ExtensionVerdict extensionVerdicts[kExtensionVerdicts];
  DWORD extensionVerdictNext;  // the entry a new extension takes when all are in use
  // The interval of the record counted last and the span of offsets from the origin that share
  // it, for the evenly divided layout it was worked out in (records come mostly in time order).
  struct {
    DWORD origin, seconds, count;
    DWORD start;     // offset (t - origin) where the span begins; it lasts `seconds`
    DWORD interval;
  } lastInterval;
};

// ---- Context and table lifecycle ----

// A zero-filled movable block holding a context with size and version set (also in its
// TemplateTable); null when memory runs out.
HGLOBAL AllocAnalysisContext();
// Frees the type lists, suffixes, intranet patterns and ads, closes the organisation file and,
// with `deleteTemplate`, deletes the working template file.
void FreeAnalysisTables(AnalysisContext* context, BOOL deleteTemplate);
// Frees every table of the context (search lists of tables 39 and 40 first), the visitor table,
// the set-up lists and the block. The vocabulary is released first (ReleaseContextVocabulary).
void DestroyAnalysisContext(HGLOBAL handle);
// Deletes the context's vocabulary and clears the pointer.
void ReleaseContextVocabulary(AnalysisContext* context);
// Gives the TemplateTable 41 zeroed table headers (size 60, version 768); 1 / 0.
BOOL AllocSummaryTables(TemplateTable* summary);
// Gives the context its 41 table headers and an empty VisitorTable header; 1 / 0.
BOOL AllocEmptyPeriodTables(AnalysisContext* context);
// Table n of the context, or null when the context holds fewer tables. Inline: every counting
// step asks for a few tables and items a record.
inline SummaryTable* ContextTable(AnalysisContext* context, int n) {
  TemplateTable& summary = context->templateTable;
  if (n < 0 || !summary.TopTablesPtr || static_cast<DWORD>(n) >= summary.TopTablesCount) return nullptr;
  return &summary.TopTablesPtr[n];
}

// ---- Intervals ----

// Sets the interval layout: at most 32 intervals (a larger count is cut to 32, 0 taken as 1),
// `seconds` per interval, the range, and the origin (the start rounded down to a multiple of
// 86400 when the interval is one day).
void SetIntervalLayout(AnalysisContext* context, WORD scale, DWORD count, DWORD seconds, DWORD start, DWORD end);
// The interval of time `t` in the evenly divided layout: ((t - origin) mod (count x seconds))
// div seconds, with t - origin in unsigned 32-bit arithmetic so earlier times wrap into the
// range; always below min(count, 32). The monthly layouts are decided by their own helpers.
DWORD IntervalOf(const AnalysisContext* context, DWORD t);

// ---- Name tables ----

// Sets the list heads to -1; with `caching` also makes slot 0 the "Others" item (room for 100
// items). 1 / 0 when memory runs out.
BOOL InitNameTable(AnalysisContext* context, SummaryTable* table, DWORD caching);
// Finds or adds a name and returns its slot + 1, 0 on failure. `kind` 1 marks the VisitorTable
// (an expiring visit is closed through context->closeVisit); `isNew` (may be null) is set to 1
// when a new item was made and left alone otherwise; a non-empty `key` is searched first and
// names a new item; `timeout` 0 means no caching; `maxTop` bounds the top list (0: expired
// items fold into "Others"; kUnboundedTop: every expired item keeps a row). An expired visit
// that counted nothing leaves no row.
DWORD InsertOrUpdateName(int kind, DWORD* isNew, AnalysisContext* context, SummaryTable* table, const char* name,
                         const char* key, DWORD now, DWORD timeout, DWORD maxTop);
// The same operation under its caller-facing name.
DWORD InsertNameItem(int kind, DWORD* isNew, AnalysisContext* context, SummaryTable* table, const char* name,
                     const char* key, DWORD now, DWORD timeout, DWORD maxTop);
// Gives a table without one an "Others" item in slot 0 (the name there moves to a new slot);
// with `cacheNames` set every name also joins the cache list as last seen at time 0, so that a
// plain table can go on as a cached one. 0 when memory runs out.
BOOL AddOthersItem(AnalysisContext* context, SummaryTable* table, BOOL cacheNames);

// ---- Visitor details ----

// Gives the item its 12 empty lists (size 14, version 768); 1 / 0.
BOOL AllocVisitorDetails(NameTableItem* item);
// Adds the 16-bit slot to list `list` of the visitor (lists made when missing): 1 when added,
// 0 when already there, when the slot does not fit 16 bits or when memory runs out.
BOOL AddVisitorDetail(AnalysisContext* context, NameTableItem* visitor, int list, DWORD slot);
// Appends a path step (slot, form flag in the high 16 bits) to a list of `*count` steps: 0 when
// 6 steps are held, when it repeats the last step, when the slot does not fit 16 bits or when
// memory runs out; else 1.
BOOL AppendPathStep(AnalysisContext* context, WORD* count, DWORD** values, DWORD slot, DWORD formFlag);

// ---- Report-table list ----

// The context's list of the 41 report tables (set to its initial state on first use).
ReportTableEntry* GetReportTableList(AnalysisContext* context);
// The entry of table n (0-40) of the context's list.
ReportTableEntry& ReportTableAt(AnalysisContext* context, int n);
// The template name of table n (0-40).
const char* ReportTableName(int n);
// Sets the context's list to its initial state: only the three statistics sections needed.
void InitReportTableList(AnalysisContext* context);
// The largest "[N]" the template asks of the visitor table ("TopUserSessions" markers), which
// has no entry of its own.
WORD VisitorTableRows(AnalysisContext* context);
// Resets every entry, then marks the tables the template's "%%...%%" markers name as needed with
// the largest "[N]" as rows. A template that cannot be opened leaves every table not needed.
void ScanTemplateForTables(AnalysisContext* context, const char* templatePath);
// Marks the entries the markers in `text` name (the scanning of one window); returns where the
// next window starts: behind the last closing "%%", else at an opening "%%" that did not close,
// else 0 (behind the whole window).
size_t ScanMarkersInText(AnalysisContext* context, const char* text, size_t length);
// ResetTableRowOrder for the context's tables.
void ResetAllTableRowOrders(HGLOBAL handle);

// ---- Search tables (39 keywords, 40 engines) ----

// The row's name into `out` (at most size - 1 characters) and its detail list sorted by hits;
// an empty text when `flag` is not 0 or the row does not exist.
void GetSearchItemName(AnalysisContext* context, SummaryTable* table, DWORD row, int flag, char* out, size_t size);
// Entry m of the row's list: its text (empty when out of range), hits, sessions (0 out of range).
void GetSearchDetailText(AnalysisContext* context, SummaryTable* table, DWORD row, DWORD m, char* out, size_t size);
DWORD GetSearchDetailHits(const SummaryTable* table, DWORD row, DWORD m);
DWORD GetSearchDetailSessions(const SummaryTable* table, DWORD row, DWORD m);
// Sorts the item's search-word list by hits, descending.
void SortSearchWordList(NameTableItem* item);
// Frees every item's search-word list (texts, entries, array) and zeroes the counts.
void FreeSearchWordLists(SummaryTable* table);

// ---- Top lists, sorting and summarising ----

// Puts the report tables in report order (sort order 2: by users; table 23 always by users).
void FinishReportTables(AnalysisContext* context, BOOL merge);

// ---- Interval labels ----

// The start of interval n (the report start for n = 0, else n x interval seconds + origin)
// written with the scale's label format (at most 50 characters, and size - 1): 1; for n at or
// beyond the interval count an empty text and 0. Monthly layouts label with month names instead.
[[nodiscard]] BOOL FormatIntervalLabel(const AnalysisContext* context, DWORD n, char* out, size_t size);
// "%s - %s (%s)": report start and end, each with the scale's range format (at most 40
// characters), and the scale's name; at most size - 1 characters.
void FormatReportRangeLabel(const AnalysisContext* context, char* out, size_t size);
