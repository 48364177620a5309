// The records of a period file that every engine stores alike (table header, item, detail-list
// entries), each as its table of fields (offsets in bytes from the start of the record,
// little-endian), up to where the engines part: the rest of a record is sized by the engine's
// description and filled by its own period-file form, and so is the counters block
// (web_period_file.cpp). The encoder and the decoder both walk these tables; the order of the
// records in the file is described in period_file_format.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hitcore/analysis.h"
#include "stored_layout.h"

constexpr size_t kPeriodHeaderSize = 512;     // the TemplateTable block's offset, then zeros
constexpr size_t kTemplateBlockSize = 1840;   // the web-log engine's TemplateTable block
constexpr size_t kSearchWordEntrySize = 20;

// What tells the period files of the suite's engines apart: the TemplateTable block that ends
// every file (its size and its size word) and where the block keeps the count of stored tables.
// A file in another engine's form is refused naming that engine, never read with the wrong sizes.
struct StoredEngineForm {
  const char* displayName;  // the engine as messages name it
  uint32_t blockSize;       // bytes of the TemplateTable block
  uint32_t blockSizeWord;   // the block's first word
  uint32_t tablesCountAt;   // offset of TopTablesCount in the block
  uint32_t tables;          // at most this many stored tables
};
inline constexpr StoredEngineForm kWebLogForm{"web-log engine", kTemplateBlockSize, kAnalysisContextSize, 1828,
                                              ReportTableCount};
inline constexpr StoredEngineForm kProxyLogForm{"proxy-log engine", 3404, 6267, 3392, 34};
inline constexpr StoredEngineForm kStoredEngineForms[] = {kWebLogForm, kProxyLogForm};

namespace periodfile {

using layout::Kind;
using layout::Ref;
using layout::Reserved;

// ---- SummaryTable header of a table ----

// Its first 48 bytes; the engine's header size ends with the offsets of the item records and
// of the sort index (0 = none), with zeros between.
enum HeaderRefs : uint32_t { kHeaderSize, kHeaderVersion, kHeaderLive, kHeaderFreed, kHeaderRefs };

constexpr uint32_t kSharedHeaderSize = 48;

inline constexpr layout::Field kHeaderFields[] = {
    Ref(0, kHeaderSize),
    Ref(4, kHeaderVersion),
    QV_STORED(SummaryTable, TopCount, 8),
    Ref(12, kHeaderLive),   // qvCount
    Ref(16, kHeaderFreed),  // DeleteCount
    QV_STORED(SummaryTable, DeleteListHead, 20),
    QV_STORED(SummaryTable, DateListHead, 24),
    QV_STORED(SummaryTable, DateListTail, 28),
    QV_STORED(SummaryTable, TopTableListHead, 32),
    QV_STORED(SummaryTable, TopTableListTail, 36),
    QV_STORED(SummaryTable, ChunkSize, 40),
    QV_STORED(SummaryTable, unused, 44),
};
inline constexpr layout::Layout<SummaryTable, kHeaderRefs> kHeader{kSharedHeaderSize, kHeaderFields};
static_assert(layout::Consistent(kHeader));

// ---- Item record of a table slot ----

// An item's 32 interval hits and its 32 interval users: the item in memory keeps only the
// intervals it counted (ItemIntervals), so the encoder and decoder write and read them beside
// the field table, at these offsets.
constexpr uint32_t kItemIntervalHitsAt = 40;
constexpr uint32_t kItemIntervalUsersAt = 172;
consteval layout::Field ItemIntervalsAt(uint32_t at) {
  return {at, Kind::U32, layout::From::None, static_cast<uint16_t>(kMaxIntervals), 0};
}

// Its first 344 bytes; the rest of the engine's item size is the engine's own.
enum ItemRefs : uint32_t { kItemSize, kItemVersion, kItemName, kItemDetailCount, kItemDetailList, kItemRefs };

constexpr uint32_t kSharedItemSize = 344;

inline constexpr layout::Field kItemFields[] = {
    Ref(0, kItemSize),
    Ref(4, kItemVersion),
    QV_STORED_BYTE(NameTableItem, qvOverflow, 8),
    QV_STORED_BYTE(NameTableItem, qvTopFlag, 12),
    QV_STORED_BYTE(NameTableItem, qvDeleted, 16),
    QV_STORED(NameTableItem, qvPrevLink, 20),
    QV_STORED(NameTableItem, qvNextLink, 24),
    QV_STORED(NameTableItem, qvLastDateTime, 28),
    QV_STORED(NameTableItem, qvOriginalIndex, 32),
    QV_STORED(NameTableItem, qvTotalByHits, 36),
    ItemIntervalsAt(kItemIntervalHitsAt),
    QV_STORED(NameTableItem, qvTotalByUsers, 168),
    ItemIntervalsAt(kItemIntervalUsersAt),
    QV_STORED(NameTableItem, qvNonCachedTotalByHits, 300),
    QV_STORED(NameTableItem, qvTotalBytes, 304),
    QV_STORED_BYTE(NameTableItem, qvLastPageWasForm, 312),
    QV_STORED(NameTableItem, qvLastPageTime, 316),
    QV_STORED(NameTableItem, qvLastPageEntryItem, 320),
    QV_STORED(NameTableItem, qvTimeOnPages, 324),
    QV_STORED(NameTableItem, qvTimeOnPagesCount, 328),
    Ref(332, kItemName),         // the name with its NUL; 0 = none
    Ref(336, kItemDetailCount),  // entries of the detail list (qvTopNamesCount)
    Ref(340, kItemDetailList),   // the detail list; 0 = none
};
inline constexpr layout::Layout<NameTableItem, kItemRefs> kItem{kSharedItemSize, kItemFields};
static_assert(layout::Consistent(kItem));

// ---- Detail list entries ----

// Search-word entry (tables 39 and 40).
enum SearchWordRefs : uint32_t { kSearchWordText, kSearchWordRefs };

inline constexpr layout::Field kSearchWordFields[] = {
    Reserved(0, 8),
    QV_STORED(SearchWordEntry, qvHits, 8),
    QV_STORED(SearchWordEntry, qvSessions, 12),
    Ref(16, kSearchWordText),  // the text with its NUL; 0 = empty
};
inline constexpr layout::Layout<SearchWordEntry, kSearchWordRefs> kSearchWord{kSearchWordEntrySize, kSearchWordFields};
static_assert(layout::Consistent(kSearchWord));

// Top-name entry (other tables and the VisitorTable): where its values lie and how many units
// they count (their width is the engine's; DetailValueForm).
enum TopNameRefs : uint32_t { kTopNameSize, kTopNameVersion, kTopNameCount, kTopNameValues, kTopNameRefs };

inline constexpr layout::Field kTopNameFields[] = {
    Ref(0, kTopNameSize),
    Ref(4, kTopNameVersion),
    Ref(8, kTopNameCount, Kind::U16),
    Ref(10, kTopNameValues),  // 0 = none
};
inline constexpr layout::Layout<TopNameTable, kTopNameRefs> kTopName{kTopNameTableSize, kTopNameFields};
static_assert(layout::Consistent(kTopName));

}  // namespace periodfile
