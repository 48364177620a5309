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

#include "hitcore/vocabulary.h"  // ReportVocabulary, kMaxIntervals (32 counters per interval row)
#include "qvshell/report_text.h"  // ReportStyle
#include "qvwin/types.h"

// Constants of the stored forms and of the counting.
constexpr DWORD kAnalysisContextSize = 5489;  // size word of the context and the TemplateTable
constexpr DWORD kAnalysisVersion = 768;       // version word of every analysis record
constexpr DWORD kSummaryTableSize = 60;
constexpr DWORD kNameTableItemSize = 348;
constexpr DWORD kTopNameTableSize = 14;
constexpr DWORD kTableChunkSize = 100;    // ChunkSize of a table
constexpr int kVisitorDetailLists = 12;   // TopNameTable lists per visitor item
constexpr int kMaxPathSteps = 6;          // steps kept of a visit's path
constexpr DWORD kNoValueYet = 0xFFFFFFFF; // start of the quietest-day values
constexpr LONG kNoSlot = -1;              // empty list head or link
constexpr DWORD kUnboundedTop = 0xFFFFFFFF;  // `maxTop` of a top list that never evicts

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

// Sort modes of the report tables.
enum TableSortMode : int { SortByHits = 0, SortByUsers = 1 };

// One of a visitor's detail lists. Lists 0-4, 8, 9: 16-bit slot numbers in the named table,
// each at most once; list 11: up to 6 path steps (slot in the low 16 bits, 0 = document or
// 1 = form in the high 16 bits).
struct TopNameTable {
  DWORD size;     // 14
  DWORD version;  // 768
  WORD count;
  WORD capacity;  // in memory only: entries the values array holds; 0 = exactly `count`
  union {
    void* values;
    WORD* slots;   // lists 0-9
    DWORD* steps;  // list 11
  };
};

// One engine of a keyword (table 39) or keyword of an engine (table 40); the entry and its text
// are malloc'ed.
struct SearchWordEntry {
  DWORD unused1;
  DWORD unused2;
  DWORD qvHits;
  DWORD qvSessions;  // new visits
  char* text;        // owned
};

// The per-interval hits and users of an item (in memory; the stored item holds all 32 of each).
// Most names of a large table are counted in one or two intervals, so the first
// kInlineIntervals intervals an item is counted in keep their counters in the item; an item
// counted in one more gets a block of every interval. Read and count them through the
// ItemInterval* functions below.
constexpr uint8_t kInlineIntervals = 3;
constexpr uint8_t kIntervalsInBlock = 0xFF;  // `used` of an item whose counters are in `block`
struct ItemIntervals {
  uint8_t used;                    // inline entries in use, or kIntervalsInBlock
  uint8_t keys[kInlineIntervals];  // the interval of each inline entry
  struct Inline {
    DWORD hits[kInlineIntervals];
    DWORD users[kInlineIntervals];
  };
  union {
    Inline few;
    DWORD* block;  // owned (malloc): kMaxIntervals hits, then kMaxIntervals users
  };
};

// One counted name.
struct NameTableItem {
  DWORD size;             // 348
  DWORD version;          // 768
  DWORD qvOverflow;       // 1 for the "Others" item (slot 0 of a caching table)
  DWORD qvTopFlag;        // 1 while on the top list
  DWORD qvDeleted;        // 1 while the slot is free
  LONG qvPrevLink;        // neighbours on the cache, top or free list; -1 = none
  LONG qvNextLink;
  DWORD qvLastDateTime;   // time of the latest hit (cache order); 0xFFFFFFFF for "Others"
  DWORD qvOriginalIndex;  // row number before the final sort (documents and forms)
  DWORD qvTotalByHits;
  ItemIntervals intervals;  // stored as 32 interval hits, qvTotalByUsers, then 32 interval users
  DWORD qvTotalByUsers;
  DWORD qvNonCachedTotalByHits;  // hits other than 304 (directories)
  double qvTotalBytes;
  DWORD qvLastPageWasForm;    // visitor items: the visit's last page was a form
  DWORD qvLastPageTime;       // visitor items: time of the last page; 0 = no page yet
  DWORD qvLastPageEntryItem;  // visitor items: slot of that page in table 5 or 7
  DWORD qvTimeOnPages;        // seconds on this page (pages) or in this visit (visitors)
  DWORD qvTimeOnPagesCount;   // measured page views
  DWORD qvNameHash;           // in memory only: HashNameNoCase(qvString) while the table's index is built
  char* qvString;             // the name, owned
  DWORD qvTopNamesCount;      // detail lists (visitors: 12) or detail entries (tables 39, 40)
  DWORD qvBanned;  // visitor items: the visit failed the referrer filters
  union {
    void* details;
    TopNameTable* topNames;          // visitor items: 12 lists
    SearchWordEntry** searchWords;   // items of tables 39 and 40
  };
  DWORD qvNameLength;  // in memory only: strlen(qvString) while the table's index is built
};

// One hash-index entry of a table (in memory only).
constexpr DWORD kIndexEmpty = 0xFFFFFFFF;
struct NameIndexEntry {
  DWORD hash;
  DWORD slot;  // kIndexEmpty when unused
};

struct TopListOrder;  // the top list by eviction order (top_list_order.h)

// A report table, the visitor table, or a table being merged.
struct SummaryTable {
  DWORD size;     // 60
  DWORD version;  // 768
  DWORD TopCount;      // items promoted to the top list
  DWORD qvCount;       // live items, "Others" included
  DWORD DeleteCount;   // freed slots waiting for reuse; slots in use are below qvCount + DeleteCount
  LONG DeleteListHead; // first freed slot, -1 = none
  LONG DateListHead;   // cache list, newest first
  LONG DateListTail;
  LONG TopTableListHead;
  LONG TopTableListTail;
  DWORD ChunkSize;     // 100 once the table holds items
  DWORD unused;
  NameTableItem** items;     // slot order
  NameTableItem** rowOrder;  // what readers use when set; the items array itself
  DWORD* sortedIndex;        // slots in case-insensitive name order, valid after BuildSortedIndex
  // In memory only.
  DWORD itemCapacity;        // entries of `items` (and `sortedIndex`); 0 = exactly the slots in use
  DWORD sortedIndexValid;    // 1 while sortedIndex matches the items
  DWORD indexCapacity;       // hash index size (a power of two), 0 = not built
  DWORD indexUsed;
  NameIndexEntry* indexEntries;
  TopListOrder* topOrder;  // built at the first eviction from the top list, null until then
  DWORD recentSlot;        // slot + 1 of the name counted last (0 = none); every index change clears it
};

// An intranet address range of the intranet list.
struct SplitName {
  WORD count;   // parts
  char* parts;  // owned, the zero-separated parts
};
struct IntranetPattern {
  char* domain;  // owned texts
  char* organisation;
  char* city;
  char* state;
  char* country;
  SplitName pattern;
};

// One advertisement of the advertising views file.
struct AdEntry {
  char name[100];
  WORD viewTokenCount;
  char viewTokens[50];  // zero-separated upper-cased words
  WORD clickTokenCount;
  char clickTokens[50];
};

// A list of owned texts (file extensions, domains).
struct TextList {
  WORD count;
  char** items;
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

// A remembered day: its label and its value.
struct DayRecord {
  char label[60];
  DWORD value;
};

typedef DWORD IntervalCounters[kMaxIntervals];

// The summary counters; its layout is also the stored summary of a day.
struct TemplateTable {
  DWORD size;     // 5489
  DWORD version;  // 768
  DWORD TodayDateTime;  // first record of the day being counted; 0 before the first record
  char Today[60];       // that day's label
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

// One entry of an analysis's report-table list (41 entries in index order).
struct ReportTableEntry {
  const char* name;
  LONG needed;  // the working template mentions the table
  LONG empty;   // no name counted yet (weekdays, hours: not yet pre-filled)
  WORD rows;    // largest row count "[N]" the template asks of the table
  WORD spare;
};

// One day of a summary: its first record read (the time that names it), its label, its
// successful hits and its new visits.
struct SummaryDay {
  DWORD firstTime;
  DWORD hits;
  DWORD users;
  char label[sizeof(TemplateTable::Today)];
};
// Owned; freed when the days are closed or with the context.
struct SummaryDays {
  SummaryDay* days;
  DWORD count;
  DWORD capacity;
};

struct AnalysisContext;
struct AgentMemo;  // the agents an analysis classified last (agent_rules.cpp)
struct ReferrerMemo;  // the referrers an analysis matched last (keywords.cpp)
struct PageMemo;  // the page names an analysis made last (hit_analysis.cpp)
// Closes one expiring visit of the VisitorTable before its slot is folded and freed.
typedef void (*VisitCloseProc)(AnalysisContext* context, DWORD slot);

// The analysis of one summary report (zero-filled at creation, in a movable memory block).
struct AnalysisContext {
  DWORD size;     // 5489
  DWORD version;  // 768
  WORD wordProcessorFlag;  // report driver: word-processor or spreadsheet output
  WORD chartCounter;       // charts written so far
  char imagePagePath[260];
  char workingTemplatePath[260];  // deleted when the context is freed
  char sessionTemplatePath[PATH_MAX];  // the report file the writer writes (any length Linux takes)
  HANDLE organisationFile;        // null when none is open
  DWORD organisationFileSize;
  LONG organisationFileKind;      // 1 large file, 0 small file
  WORD intranetCount;
  IntranetPattern** intranetPatterns;
  WORD adCount;
  AdEntry** adEntries;
  WORD intervalCount;    // 1..32
  WORD intervalScale;    // index of the interval scale in use
  DWORD intervalSeconds;
  DWORD reportStart;     // first second of the report range
  DWORD intervalOrigin;  // the start, rounded down to a day when the interval is one day
  DWORD reportEnd;       // last second of the report range
  DWORD MaxTopCount;     // bound of a caching table's top list
  DWORD MaxCachedCount;  // kept for the caching tables; the insert does not consult it
  DWORD CachedTime;      // seconds after which a cached entry (an open visit) expires
  ReportVocabulary* vocabulary;  // owned: made by the set-up, released with ReleaseContextVocabulary
  char profileDescription[81];
  LONG titleFailure;     // a page title could not be fetched: fetch no more
  char headerText1[81];
  char headerText2[301];
  char generatedOnText[100];
  char reportRangeText[100];
  char homePage[260];
  char siteRoot[260];
  char homePageUserName[41];
  char homePagePassword[41];  // memory only
  char homePageFile[260];
  TextList DocumentTypes;
  TextList DownloadTypes;
  TextList FetchTitleTypes;
  TextList USDomains;
  WORD suffixCount;
  char** suffixTexts;          // owned texts
  const char** suffixLabels;   // owned array of vocabulary texts (not owned)
  char country[40];            // "*" = every country is domestic
  DWORD creationTime;
  TemplateTable templateTable;
  ReportStyle style;       // report writer: the style of the running report
  char reportTitle[200];   // report writer: the title of the frame page and of ReportHeader
  LONG sortOrder;          // the report style's sort order (2 = by users)
  WORD analysisLogKind;    // 1 at set-up; 7 referrer log, 8 agent log, else the last logKind
  // In memory only: set by the analysis set-up.
  VisitCloseProc closeVisit;  // closes an expiring visit of the VisitorTable; null = fold only
  WORD visitorsGivenUp;       // merged report: the visitors grew beyond BigTableCutoff and were dropped
  // A stored day: the visitors and client hosts keep at most this many rows (a top list, the
  // weakest in "Others", beside the visits still open); 0 keeps every name.
  DWORD dayTableLimit;
  IntervalLayout intervalLayout;  // by range, or by calendar month (real-time reports)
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
  // One worker of a split analysis: bit n set for each table n it counts (the others are masked
  // as not needed); 0 counts every table.
  uint64_t ownedTables;
  // The type lists' answers for recent page extensions, so a record's extension is not looked
  // up in the lists again; cleared whenever the lists are set.
  ExtensionVerdict extensionVerdicts[kExtensionVerdicts];
  DWORD extensionVerdictNext;  // the entry a new extension takes when all are in use
  // The summary's days (kept only by the context that keeps the summary): lines stand out of
  // time order, also across midnight, so a record may belong to a day the analysis has left.
  // The day of the record counted last lives in the TemplateTable's Today fields; these hold
  // the days' counts when it left them, in day order, until the analysis closes them all.
  SummaryDays summaryDays;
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
// Slots in use: live and freed (qvCount + DeleteCount).
inline DWORD SlotsInUse(const SummaryTable* table) { return table->qvCount + table->DeleteCount; }
// The item in `slot`, or null outside the slots in use.
inline NameTableItem* TableItem(const SummaryTable* table, DWORD slot) {
  if (!table || !table->items || slot >= SlotsInUse(table)) return nullptr;
  return table->items[slot];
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
// A plain find-or-add (no caching, no key): slot + 1, 0 when memory runs out.
DWORD FindOrAddName(SummaryTable* table, const char* name);
// 1 when the name is in the table (a top item is preferred to its cached twin), with
// `*position` its place in the sorted index; else 0 with `*position` the insertion point.
// Builds the sorted index when it is not current.
BOOL FindNameTableItem(const char* name, SummaryTable* table, DWORD* position);
// The slot holding `name` (case-insensitive; a top item preferred), or -1. "Others" is never found.
LONG FindNameSlot(SummaryTable* table, const char* name);
// Gives a table without one an "Others" item in slot 0 (the name there moves to a new slot);
// with `cacheNames` set every name also joins the cache list as last seen at time 0, so that a
// plain table can go on as a cached one. 0 when memory runs out.
BOOL AddOthersItem(AnalysisContext* context, SummaryTable* table, BOOL cacheNames);
// Fills sortedIndex with the live slots in case-insensitive name order ("Others" first, a top
// item before its cached twin, unnamed items last); 1 / 0 when memory runs out.
BOOL BuildSortedIndex(SummaryTable* table);
// Drops the hash index (to be rebuilt on the next look-up); call after changing names or slots
// of a table outside these operations.
void InvalidateNameIndex(SummaryTable* table);

// Cache list (newest first): inserts the slot before the first item with an older
// qvLastDateTime, or at the tail.
void InsertLinkListItem(SummaryTable* table, DWORD slot);
// Removes the slot from the cache list.
void UnlinkItemFromList(SummaryTable* table, DWORD slot);
// Puts the slot at the head of the top list.
void InsertTopItemIntoList(SummaryTable* table, DWORD slot);
// Removes the slot from the top list.
void UnlinkItemFromTopTableList(SummaryTable* table, DWORD slot);

// ---- Per-interval counters of an item ----

// The item's hits or users in interval k; 0 for k from 32 on.
DWORD ItemIntervalHits(const NameTableItem* item, DWORD k);
DWORD ItemIntervalUsers(const NameTableItem* item, DWORD k);
// Adds to the item's interval k (nothing from 32 on); 0, with nothing changed, when memory
// runs out.
[[nodiscard]] BOOL AddItemIntervals(NameTableItem* item, DWORD k, DWORD hits, DWORD users);
// The common case of AddItemIntervals, inline: the item holds every interval, or interval k
// (below 32) is the one it was counted in last, as it mostly is in a log read in time order.
// False, with nothing changed, when AddItemIntervals must do it.
inline bool AddToLatestInterval(ItemIntervals& iv, DWORD k, DWORD hits, DWORD users) {
  if (iv.used == kIntervalsInBlock) {
    iv.block[k] += hits;
    iv.block[kMaxIntervals + k] += users;
    return true;
  }
  if (iv.used == 0 || iv.keys[iv.used - 1] != k) return false;
  iv.few.hits[iv.used - 1] += hits;
  iv.few.users[iv.used - 1] += users;
  return true;
}
// Every interval's hits and users into the two arrays of 32.
void GetItemIntervals(const NameTableItem* item, DWORD* hits, DWORD* users);
// Sets every interval from the two arrays of 32; 0, with nothing changed, when memory runs out.
[[nodiscard]] BOOL SetItemIntervals(NameTableItem* item, const DWORD* hits, const DWORD* users);
// Frees the item's interval block, if any, and zeroes its counters.
void FreeItemIntervals(NameTableItem* item);

// Counting an item's hits and users (intervals from 32 on count only in the totals); each
// returns 0, counting nothing, when memory runs out.
// A hit, and a user when `newVisit` is 1.
[[nodiscard]] inline BOOL CountIntervalHitAndUser(NameTableItem* item, DWORD interval, DWORD newVisit) {
  const DWORD user = newVisit == 1 ? 1 : 0;
  if (!(interval < kMaxIntervals && AddToLatestInterval(item->intervals, interval, 1, user)) &&
      !AddItemIntervals(item, interval, 1, user)) {
    return 0;
  }
  ++item->qvTotalByHits;
  item->qvTotalByUsers += user;
  return 1;
}
// A hit: interval hits and qvTotalByHits + 1.
[[nodiscard]] inline BOOL CountIntervalHit(NameTableItem* item, DWORD interval) {
  return CountIntervalHitAndUser(item, interval, 0);
}
// A user: interval users and qvTotalByUsers + 1.
[[nodiscard]] inline BOOL CountIntervalUser(NameTableItem* item, DWORD interval) {
  if (!(interval < kMaxIntervals && AddToLatestInterval(item->intervals, interval, 0, 1)) &&
      !AddItemIntervals(item, interval, 0, 1)) {
    return 0;
  }
  ++item->qvTotalByUsers;
  return 1;
}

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
// Frees the item's visitor detail lists and zeroes its count.
void FreeItemDetails(SummaryTable* table, DWORD slot);
// Frees every item (name, details, record), the arrays and the indexes; the header stays.
void FreeNameTable(SummaryTable* table);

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
// The number after the last "[" of a marker, 0 when there is none.
int ParseBracketNumber(const char* marker);
// The number after the first "," behind the last "[" of a marker, 0 when there is none.
int ParseBracketSecondNumber(const char* marker);
// The table's rows (the row order when set, else the items) when the items exist and
// n < qvCount; else null.
NameTableItem** GetTableRowsChecked(const SummaryTable* table, DWORD n);
// Drops the row order when both it and the items exist (readers then use the items).
void ResetTableRowOrder(SummaryTable* table);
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

// qsort comparisons of two row pointers, descending; equal counts compare equal.
int CompareItemsByHits(const void* a, const void* b);
int CompareItemsByUsers(const void* a, const void* b);
// Sorts all qvCount rows by hits or users (ties keep their slot order).
void SortNameTable(SummaryTable* table, int mode);
// Sorts a caching table: with `merge` first MergeDuplicateTableItems; every row is sorted except
// an "Others" row 0; freed slots go last, behind the qvCount live rows.
void SortTableItems(SummaryTable* table, int mode, BOOL merge);
// Folds each cached item whose name has a top item into that top item and frees it.
void MergeDuplicateTableItems(SummaryTable* table);
// Each row's qvOriginalIndex = its row number.
void NumberTableRows(SummaryTable* table);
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
