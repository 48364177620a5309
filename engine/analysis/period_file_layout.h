// The records of a period file, each as its table of fields (offsets in bytes from the start of
// the record, little-endian). The encoder and the decoder both walk these tables; the order of
// the records in the file is described in period_file_format.h.
//
// The records every engine stores alike (table header, item, detail-list entries) are laid out
// here up to where the engines part: the rest of a record is sized by the engine's description
// and filled by its own period-file form. The web-log engine's counters block is its own too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hitcore/analysis.h"
#include "stored_layout.h"

constexpr size_t kPeriodHeaderSize = 512;     // the TemplateTable block's offset, then zeros
constexpr size_t kTemplateBlockSize = 1840;   // the web-log engine's TemplateTable block
constexpr size_t kSearchWordEntrySize = 20;
constexpr int kPathDetailList = 11;  // the web-log engine's top-name entry whose values are 32-bit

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

// ---- TemplateTable block: the day's counters, the file's last record ----

enum BlockRefs : uint32_t { kBlockTablesCount, kBlockTablesOffset, kBlockVisitorsOffset, kBlockRefs };

inline constexpr layout::Field kBlockFields[] = {
    QV_STORED_CONST(TemplateTable, size, 0, kAnalysisContextSize),
    QV_STORED_CONST(TemplateTable, version, 4, kAnalysisVersion),
    QV_STORED(TemplateTable, TodayDateTime, 8),
    QV_STORED(TemplateTable, Today, 12),
    QV_STORED(TemplateTable, TodaysHits, 72),
    QV_STORED(TemplateTable, TodaysUsers, 76),
    QV_STORED(TemplateTable, daysCounted, 80),
    QV_STORED(TemplateTable, weekdayHits, 84),
    QV_STORED(TemplateTable, weekdayUsers, 88),
    QV_STORED(TemplateTable, weekdayDays, 92),
    QV_STORED(TemplateTable, weekendHits, 96),
    QV_STORED(TemplateTable, weekendUsers, 100),
    QV_STORED(TemplateTable, weekendDays, 104),
    QV_STORED(TemplateTable, UserSessionsTimeCount, 108),
    QV_STORED(TemplateTable, UserSessionsTime, 112),
    QV_STORED(TemplateTable, busiestDayByHits.label, 116),
    QV_STORED(TemplateTable, busiestDayByHits.value, 176),
    QV_STORED(TemplateTable, quietestDayByHits.label, 180),
    QV_STORED(TemplateTable, quietestDayByHits.value, 240),
    QV_STORED(TemplateTable, busiestDayByUsers.label, 244),
    QV_STORED(TemplateTable, busiestDayByUsers.value, 304),
    QV_STORED(TemplateTable, quietestDayByUsers.label, 308),
    QV_STORED(TemplateTable, quietestDayByUsers.value, 368),
    QV_STORED(TemplateTable, visits, 372),                // 32 intervals each
    QV_STORED(TemplateTable, domesticVisits, 500),
    QV_STORED(TemplateTable, internationalVisits, 628),
    QV_STORED(TemplateTable, numericVisits, 756),
    QV_STORED(TemplateTable, DocumentHits, 884),
    QV_STORED(TemplateTable, hits, 888),
    QV_STORED(TemplateTable, homePageHits, 1016),
    QV_STORED(TemplateTable, cachedHits, 1144),
    QV_STORED(TemplateTable, bytes, 1272),                // doubles
    QV_STORED(TemplateTable, failedHits, 1528),
    QV_STORED(TemplateTable, otherMethodHits, 1656),
    QV_STORED(TemplateTable, FormHits, 1784),
    QV_STORED(TemplateTable, FailedFormHits, 1788),
    QV_STORED(TemplateTable, Failed500, 1792),
    QV_STORED(TemplateTable, Failed501, 1796),
    QV_STORED(TemplateTable, Failed502, 1800),
    QV_STORED(TemplateTable, Failed503, 1804),
    QV_STORED(TemplateTable, Failed400, 1808),
    QV_STORED(TemplateTable, Failed401, 1812),
    QV_STORED(TemplateTable, Failed402, 1816),
    QV_STORED(TemplateTable, Failed403, 1820),
    QV_STORED(TemplateTable, Failed404, 1824),
    Ref(1828, kBlockTablesCount),     // report tables stored (TopTablesCount)
    Ref(1832, kBlockTablesOffset),    // their headers (TopTablesPtr); 0 = none
    Ref(1836, kBlockVisitorsOffset),  // the VisitorTable's header (TopUsersPtr)
};
inline constexpr layout::Layout<TemplateTable, kBlockRefs> kBlock{kTemplateBlockSize, kBlockFields};
static_assert(layout::Consistent(kBlock));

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
    QV_STORED(NameTableItem, qvOverflow, 8),
    QV_STORED(NameTableItem, qvTopFlag, 12),
    QV_STORED(NameTableItem, qvDeleted, 16),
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
    QV_STORED(NameTableItem, qvLastPageWasForm, 312),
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
