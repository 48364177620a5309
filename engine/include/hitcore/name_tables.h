// The records every engine's report tables are made of, and the operations on one table that
// need no analysis context: a table (SummaryTable) of counted names (NameTableItem) reached
// through an array of pointers ("slots"), each item's per-interval counters, its detail lists,
// and the look-up, cache-list, top-list and sorting operations.
//
// Slot numbers stay fixed while records are counted (items are freed and reused, never moved),
// so detail lists and paths can refer to them; the final sort reorders the slots. Look-ups go
// through a hash index kept beside each table, so a known name costs no allocation and no scan;
// the name-sorted index exists only when asked for (BuildSortedIndex) and is what the stored
// form of a table carries.
//
// Ownership: every record, array and text hanging from a table is a C heap allocation (malloc
// family, released with free()), except the items and names a table counted itself: those live
// in the table's blocks (qvInBlock tells which) and go with FreeNameTable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hitcore/vocabulary.h"  // kMaxIntervals (32 counters per interval row)
#include "qvwin/types.h"

constexpr DWORD kAnalysisVersion = 768;  // version word of every analysis record
constexpr DWORD kTableChunkSize = 100;   // ChunkSize of a table
constexpr LONG kNoSlot = -1;             // empty list head or link
constexpr DWORD kUnboundedTop = 0xFFFFFFFF;  // `maxTop` of a top list that never evicts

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

// One entry of a search table's detail list (an engine of a keyword, or a keyword of an engine);
// the entry and its text are malloc'ed.
struct SearchWordEntry {
  DWORD unused1;
  DWORD unused2;
  DWORD qvHits;
  DWORD qvSessions;  // new visits
  char* text;        // owned
};

// The per-interval hits and users of an item (in memory; the stored item holds all 32 of each).
// Most names of a large table are counted in one interval, so the first interval an item is
// counted in keeps its counters in the item (every row pays for what is kept inline); an item
// counted in one more gets a block of the intervals it was counted in, which grows as it needs.
// Read and count them through the ItemInterval* functions below.
// A short row's counters are 16-bit while they fit, a count that would pass 65535 widening
// them: a second interval is kept in the item beside the first (`used` kNarrowPair), and a
// block holds half the bytes (`used` kNarrowInBlock) of a large proxy table's blocks.
constexpr uint8_t kInlineIntervals = 1;
constexpr uint8_t kIntervalsInBlock = 0xFF;  // `used` of an item whose counters are in `block`
constexpr uint8_t kNarrowInBlock = 0xFE;     // the same, the block's hits and users 16-bit
constexpr uint8_t kNarrowPair = 0xFD;        // two intervals in `pair`
struct ItemIntervals {
  uint8_t used;     // inline entries in use, or kIntervalsInBlock / kNarrowInBlock / kNarrowPair
  uint8_t keys[3];  // the interval of the inline entry (of a pair: its two intervals); of a
                    // block: the interval counted last, the block's room, that interval's entry
  struct Inline {
    DWORD hits[kInlineIntervals];
    DWORD users[kInlineIntervals];
  };
  // Packed to 4-byte alignment, so no padding follows the keys: the block pointer is only ever
  // read or written whole, never addressed.
  union __attribute__((packed, aligned(4))) {
    Inline few;
    uint16_t pair[4];  // the hits and users of keys[0], then of keys[1]
    DWORD* block;  // owned (malloc): a mask of the intervals it holds, then their hits and users
  };
};
static_assert(sizeof(ItemIntervals) == 12);

// One counted name. Pointers and wide fields first, then flags as bytes, so the row has no
// padding: a large proxy report holds one per distinct URL. The stored item keeps every field
// as a 32-bit word (period_file_layout.h); its size and version words are the engine's.
// The two fields behind the flags only a visitor row uses: a table whose rows are never
// visitors (SummaryTable::shortRows) takes its rows without them (kShortRowSize bytes, marked
// kShortRow); such a row is stored with them as 0, and nothing may read them from it.
struct NameTableItem {
  char* qvString;  // the name, owned
  union {
    void* details;
    TopNameTable* topNames;          // visitor items: 12 lists
    SearchWordEntry** searchWords;   // items of the search tables
  };
  double qvTotalBytes;
  ItemIntervals intervals;  // stored as 32 interval hits, qvTotalByUsers, then 32 interval users
  LONG qvPrevLink;          // neighbours on the cache, top or free list; -1 = none
  LONG qvNextLink;
  DWORD qvLastDateTime;   // time of the latest hit (cache order); 0xFFFFFFFF for "Others"
  DWORD qvOriginalIndex;  // row number before the final sort (documents and forms)
  DWORD qvTotalByHits;
  DWORD qvTotalByUsers;
  DWORD qvNonCachedTotalByHits;  // hits other than 304 (directories)
  DWORD qvTimeOnPages;        // seconds on this page (pages) or in this visit (visitors)
  DWORD qvTimeOnPagesCount;   // measured page views
  DWORD qvTopNamesCount;      // detail lists (visitors: 12) or detail entries (search tables)
  DWORD qvNameHash;   // in memory only: HashNameNoCase(qvString) while the table's index is built
  WORD qvNameLength;  // in memory only, while the table's index is built: strlen(qvString), or
                      // 0xFFFF for any longer name (IndexedNameLength)
  uint8_t qvOverflow;         // 1 for the "Others" item (slot 0 of a caching table)
  uint8_t qvTopFlag;          // 1 while on the top list
  uint8_t qvDeleted;          // 1 while the slot is free
  uint8_t qvLastPageWasForm;  // visitor items: the visit's last page was a form
  uint8_t qvBanned;           // visitor items: the visit failed the referrer filters
  uint8_t qvInBlock;          // in memory only: kItemInBlock when the item lives in its table's item
                              // blocks, kNameInBlock when its name lives in the table's name blocks,
                              // kShortRow when the row ends before the visitor fields below
  // Visitor items only (absent from a short row).
  DWORD qvLastPageTime;       // time of the last page; 0 = no page yet
  DWORD qvLastPageEntryItem;  // slot of that page in the forms or documents table
};
constexpr uint8_t kItemInBlock = 1;
constexpr uint8_t kNameInBlock = 2;
constexpr uint8_t kShortRow = 4;
constexpr size_t kShortRowSize = offsetof(NameTableItem, qvLastPageTime);
static_assert(sizeof(NameTableItem) <= 96, "a table row stays small: every distinct name has one");
static_assert(kShortRowSize % alignof(NameTableItem) == 0 && kShortRowSize < sizeof(NameTableItem));
// The bytes the row takes.
inline size_t RowBytes(const NameTableItem* item) {
  return item->qvInBlock & kShortRow ? kShortRowSize : sizeof(NameTableItem);
}
// A flag byte of a stored 32-bit word: values above 255 stay nonzero and other than 1.
inline uint8_t FlagOfWord(DWORD word) { return static_cast<uint8_t>(word > 0xFF ? 0xFF : word); }

// One hash-index entry of a table (in memory only).
constexpr DWORD kIndexEmpty = 0xFFFFFFFF;
struct NameIndexEntry {
  DWORD hash;
  DWORD slot;  // kIndexEmpty when unused
};
// The entry a hash is placed from: its low bits in an index of a power of two entries; its high
// bits scaled to the size in a fuller index (SummaryTable::fullerIndex), which is of any size.
inline DWORD IndexHome(DWORD hash, DWORD capacity, bool fuller) {
  return fuller ? static_cast<DWORD>((uint64_t{hash} * capacity) >> 32) : hash & (capacity - 1);
}
inline DWORD IndexNext(DWORD i, DWORD capacity) { return i + 1 == capacity ? 0 : i + 1; }

struct TopListOrder;  // the top list by eviction order (top_list_order.h)
struct TableBlocks;   // room for a table's items and names, a block at a time (table_support.cpp)

// A report table, the visitor table, or a table being merged.
struct SummaryTable {
  DWORD size;     // the engine's stored table-header size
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
  DWORD indexCapacity;       // hash index size (entries), 0 = not built
  DWORD indexUsed;
  NameIndexEntry* indexEntries;
  TopListOrder* topOrder;  // built at the first eviction from the top list, null until then
  DWORD recentSlot;        // slot + 1 of the name counted last (0 = none); every index change clears it
  TableBlocks* blocks;     // where the items and names counted into the table live; freed with the table
  // The index may be four fifths full, grown by half: for a table that keeps every name it
  // counts (a proxy report's), whose index is large; else at most half full, doubled.
  bool fullerIndex;
  // The rows the table makes are short (kShortRow): none of them is ever a visitor row.
  bool shortRows;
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

// A list of owned texts (file extensions, domains).
struct TextList {
  WORD count;
  char** items;
};

// Frees the texts and the array; the list becomes empty.
void FreeTextList(TextList* list);
// Frees the entry with its texts and pattern (null: nothing).
void FreeIntranetPattern(IntranetPattern* pattern);

// Room of a day's label (with its terminating zero).
constexpr size_t kDayLabelSize = 60;

// A remembered day: its label and its value.
struct DayRecord {
  char label[kDayLabelSize];
  DWORD value;
};

typedef DWORD IntervalCounters[kMaxIntervals];

// One entry of an analysis's report-table list (one entry per table, in index order).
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
  char label[kDayLabelSize];
};
// Owned; freed when the days are closed or with the context.
struct SummaryDays {
  SummaryDay* days;
  DWORD count;
  DWORD capacity;
};

// ---- Report-table lists and the template's markers ----

// Called with each "%%...%%" marker's text (at most 255 characters).
typedef void (*TemplateMarkerProc)(void* user, std::string_view marker);
// Hands every marker of `text` to `mark`; returns where the next window starts: behind the last
// closing "%%", else at an opening "%%" that did not close, else 0 (behind the whole window).
size_t ScanMarkersWith(const char* text, size_t length, TemplateMarkerProc mark, void* user);
// Hands every marker of the template file to `mark` (nothing when it cannot be opened).
void ScanTemplateMarkers(const char* templatePath, TemplateMarkerProc mark, void* user);
// The first entry whose name begins the marker (no case) is needed, with the marker's "[N]" as
// its rows when larger: true; false when no entry's name does.
bool MarkEntryOfMarker(ReportTableEntry* entries, int count, std::string_view marker);
// Every entry not needed, empty, with no rows.
void ClearReportTableEntries(ReportTableEntry* entries, int count);

// ---- One table ----

// What a table insertion needs of the analysis it counts for, whichever engine's it is.
struct NameInsertHooks {
  const char* othersText = nullptr;  // name of a new "Others" item; null: "Others"
  // Closes an expiring visit of a visit-mode table (kind 1) before its slot is folded and
  // freed; null: fold only.
  void (*closeVisit)(void* owner, DWORD slot) = nullptr;
  void* owner = nullptr;
};
// Sets the list heads to -1; with `caching` also makes slot 0 the "Others" item named
// `othersText` (null: "Others"), with room for 100 items. 1 / 0 when memory runs out.
BOOL InitNameTableWith(const char* othersText, SummaryTable* table, DWORD caching);
// Finds or adds a name: slot + 1, 0 on failure; the insertion of the engine's analysis context
// (InsertNameItem) with what it needs of that context given as `hooks`.
DWORD InsertNameItemWith(const NameInsertHooks& hooks, int kind, DWORD* isNew, SummaryTable* table, const char* name,
                         const char* key, DWORD now, DWORD timeout, DWORD maxTop);

// Slots in use: live and freed (qvCount + DeleteCount).
inline DWORD SlotsInUse(const SummaryTable* table) { return table->qvCount + table->DeleteCount; }
// The item in `slot`, or null outside the slots in use.
inline NameTableItem* TableItem(const SummaryTable* table, DWORD slot) {
  if (!table || !table->items || slot >= SlotsInUse(table)) return nullptr;
  return table->items[slot];
}
// A plain find-or-add (no caching, no key): slot + 1, 0 when memory runs out.
DWORD FindOrAddName(SummaryTable* table, const char* name);
// 1 when the name is in the table (a top item is preferred to its cached twin), with
// `*position` its place in the sorted index; else 0 with `*position` the insertion point.
// Builds the sorted index when it is not current.
BOOL FindNameTableItem(const char* name, SummaryTable* table, DWORD* position);
// The slot holding `name` (case-insensitive; a top item preferred), or -1. "Others" is never found.
LONG FindNameSlot(SummaryTable* table, const char* name);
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
// The entry of interval k in a block when k is the interval it counted last, or the block holds
// every interval: true with `*at`; else false.
inline bool LatestBlockEntry(const ItemIntervals& iv, DWORD k, DWORD* at) {
  if (iv.keys[0] == k) {
    *at = iv.keys[2];
  } else if (iv.keys[1] == kMaxIntervals) {
    *at = k;
  } else {
    return false;
  }
  return true;
}
// The common case of AddItemIntervals, inline: k (below 32) is the interval the item was
// counted in last, as it mostly is in a log read in time order, or the item's block holds every
// interval. False, with nothing changed, when AddItemIntervals must do it (narrow counters always:
// AddToLatestShortRowInterval counts those).
inline bool AddToLatestInterval(ItemIntervals& iv, DWORD k, DWORD hits, DWORD users) {
  if (iv.used == kIntervalsInBlock) {
    DWORD at;
    if (!LatestBlockEntry(iv, k, &at)) return false;
    DWORD* entry = iv.block + 1 + 2 * at;
    entry[0] += hits;
    entry[1] += users;
    return true;
  }
  static_assert(kInlineIntervals == 1);
  if (iv.used != 1 || iv.keys[0] != k) return false;
  iv.few.hits[0] += hits;
  iv.few.users[0] += users;
  return true;
}
// AddToLatestInterval for a short row, whose block may be narrow (false too when the sum would
// not fit in 16 bits). A pair (an item counted on two intervals, seldom) takes the long way.
inline bool AddToLatestShortRowInterval(ItemIntervals& iv, DWORD k, DWORD hits, DWORD users) {
  if (iv.used != kNarrowInBlock) return AddToLatestInterval(iv, k, hits, users);
  DWORD at;
  if (!LatestBlockEntry(iv, k, &at)) return false;
  uint16_t* entry = reinterpret_cast<uint16_t*>(iv.block + 1) + 2 * at;
  if (hits > 0xFFFFu - entry[0] || users > 0xFFFFu - entry[1]) return false;
  entry[0] = static_cast<uint16_t>(entry[0] + hits);
  entry[1] = static_cast<uint16_t>(entry[1] + users);
  return true;
}
// Every interval's hits and users into the two arrays of 32.
void GetItemIntervals(const NameTableItem* item, DWORD* hits, DWORD* users);
// Sets every interval from the two arrays of 32; 0, with nothing changed, when memory runs out.
[[nodiscard]] BOOL SetItemIntervals(NameTableItem* item, const DWORD* hits, const DWORD* users);
// Frees the item's interval block, if any, and zeroes its counters.
void FreeItemIntervals(NameTableItem* item);

// Counting an item's hits and users (intervals from 32 on count only in the totals); each
// returns 0, counting nothing, when memory runs out. The ShortRow forms take a narrow block's
// latest interval inline too (any row may be counted through either).
template <bool ShortRow>
[[nodiscard]] inline BOOL CountHitAndUserOf(NameTableItem* item, DWORD interval, DWORD hits, DWORD users) {
  ItemIntervals& iv = item->intervals;
  const bool latest = interval < kMaxIntervals && (ShortRow ? AddToLatestShortRowInterval(iv, interval, hits, users)
                                                            : AddToLatestInterval(iv, interval, hits, users));
  if (!latest && !AddItemIntervals(item, interval, hits, users)) return 0;
  item->qvTotalByHits += hits;
  item->qvTotalByUsers += users;
  return 1;
}
// A hit, and a user when `newVisit` is 1.
[[nodiscard]] inline BOOL CountIntervalHitAndUser(NameTableItem* item, DWORD interval, DWORD newVisit) {
  return CountHitAndUserOf<false>(item, interval, 1, newVisit == 1 ? 1 : 0);
}
[[nodiscard]] inline BOOL CountShortRowHitAndUser(NameTableItem* item, DWORD interval, DWORD newVisit) {
  return CountHitAndUserOf<true>(item, interval, 1, newVisit == 1 ? 1 : 0);
}
// A hit: interval hits and qvTotalByHits + 1.
[[nodiscard]] inline BOOL CountIntervalHit(NameTableItem* item, DWORD interval) {
  return CountHitAndUserOf<false>(item, interval, 1, 0);
}
[[nodiscard]] inline BOOL CountShortRowHit(NameTableItem* item, DWORD interval) {
  return CountHitAndUserOf<true>(item, interval, 1, 0);
}
// A user: interval users and qvTotalByUsers + 1.
[[nodiscard]] inline BOOL CountIntervalUser(NameTableItem* item, DWORD interval) {
  return CountHitAndUserOf<false>(item, interval, 0, 1);
}
[[nodiscard]] inline BOOL CountShortRowUser(NameTableItem* item, DWORD interval) {
  return CountHitAndUserOf<true>(item, interval, 0, 1);
}

// Room for one more value of `valueSize` bytes in the list (it grows by doubling, from `least`
// values, to at most 65535 values); false when it is full or memory runs out (the list unchanged).
bool ReserveTopNameValue(TopNameTable& list, size_t valueSize, DWORD least = 4);
// Frees the item's visitor detail lists and zeroes its count.
void FreeItemDetails(SummaryTable* table, DWORD slot);
// Frees every item (name, details, record), the arrays and the indexes; the header stays.
void FreeNameTable(SummaryTable* table);
// The number after the last "[" of a marker, 0 when there is none.
int ParseBracketNumber(const char* marker);
// The number after the first "," behind the last "[" of a marker, 0 when there is none.
int ParseBracketSecondNumber(const char* marker);
// The table's rows (the row order when set, else the items) when the items exist and
// n < qvCount; else null.
NameTableItem** GetTableRowsChecked(const SummaryTable* table, DWORD n);
// Drops the row order when both it and the items exist (readers then use the items).
void ResetTableRowOrder(SummaryTable* table);

// ---- Top lists and sorting ----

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
