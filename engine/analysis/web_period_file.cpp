// The web-log engine's period-file form: its 1840-byte TemplateTable block, the search-word
// lists of its keyword and engine tables, the 16-bit values of its visitors' detail lists (the
// path's 32-bit steps counted in 16-bit units), qvBanned behind the shared item record, and no
// sections before the tables.
#include <memory>
#include <new>

#include "engine_description.h"
#include "hitcore/trenddb.h"
#include "le_bytes.h"
#include "period_file_format.h"
#include "period_file_layout.h"

namespace periodfile {

using layout::Ref;

// ---- TemplateTable block: the day's counters, the file's last record ----

enum BlockRefs : uint32_t { kBlockTablesCount, kBlockTablesOffset, kBlockVisitorsOffset, kBlockRefs };

// Each number is a field's byte offset in the stored block, so moving one breaks the files already
// written. The offsets follow from the stored sizes: visits is 32 counters of 4 bytes, 372 + 128 =
// 500, where domesticVisits starts; bytes is 32 doubles, 1272 + 256 = 1528, where failedHits
// starts. The Ref rows have no field copied from the TemplateTable: their values travel in the
// refs array. The last one ends at 1836 + 4 = 1840.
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
// Checked at compile time, so a wrong row in the table stops the build instead of reaching a file.
static_assert(layout::Consistent(kBlock));

}  // namespace periodfile

namespace pf = periodfile;

namespace {

constexpr int kPathDetailList = 11;  // the visitor's path: 32-bit steps


// The shared form states the block size and the place of the table count a second time. 1828 is
// the offset of kBlockTablesCount above, so the two descriptions have to change together.
static_assert(kWebLogForm.blockSize == pf::kBlock.size && kWebLogForm.tablesCountAt == 1828);

// `counters` must point to a TemplateTable, as the cast is unchecked. `refs` is indexed by
// BlockRefs: table count, tables offset, visitors offset; the caller supplies them because they
// describe the file, not the day.
void EncodeWebCounters(const void* counters, std::span<const uint32_t, 3> refs, uint8_t* out) {
  layout::Encode(pf::kBlock, *static_cast<const TemplateTable*>(counters), out, refs);
}

// The reverse of EncodeWebCounters, with `refs` filled in the same order. `available` goes to the
// decoder as the number of bytes it may read.
bool DecodeWebCounters(const uint8_t* in, size_t available, void* counters, std::span<uint32_t, 3> refs) {
  return layout::Decode(pf::kBlock, in, available, static_cast<TemplateTable*>(counters), refs);
}

// The path's values take 4 bytes and count as 2 units each, so a path of three steps has a count
// of six; in the other lists one value is one unit.
DetailValueForm WebDetailValues(DWORD list) {
  return list == static_cast<DWORD>(kPathDetailList) ? DetailValueForm{4, 2} : DetailValueForm{2, 1};
}

// The web-log hooks of the shared period-file code. Both leading hooks succeed without touching
// the writer or reader, and the item tail is one 32-bit word.
class WebSections : public PeriodSections {
 public:
  bool WriteLeading(PeriodWriter&) override { return true; }
  void EncodeItemTail(int, DWORD, const NameTableItem& item, uint8_t* tail, size_t size) override {
    if (size >= 4) lebytes::PutU32(tail, item.qvBanned);
  }
  // A tail too short for the word fails the item and leaves it unchanged, whereas EncodeItemTail
  // just writes nothing into such a tail.
  bool DecodeItemTail(int, DWORD, const uint8_t* tail, size_t size, NameTableItem* item) override {
    if (size < 4) return false;
    item->qvBanned = FlagOfWord(lebytes::GetU32(tail));
    return true;
  }
  bool ReadLeading(PeriodReader&) override { return true; }
};

// The sections hold no state of the day, so it is not used. The result is null when memory runs
// out.
std::unique_ptr<PeriodSections> MakeWebSections(const StoredDay&) {
  return std::unique_ptr<PeriodSections>(new (std::nothrow) WebSections);
}

// The same two tables that kTableRoles marks with kTableSearchWords.
constexpr int kWebSearchTables[] = {TableSearchKeywords, TableSearchEngines};

}  // namespace

const PeriodFileForm kWebPeriodFile{
    .stored = &kWebLogForm,
    .EncodeCounters = EncodeWebCounters,
    .DecodeCounters = DecodeWebCounters,
    .searchListTables = kWebSearchTables,
    .DetailValues = WebDetailValues,
    .MakeSections = MakeWebSections,
};

// Holds addresses of the summary's own members, so that decoding can fill in the table count and
// pointers through it; the summary must stay in place while the result is in use.
StoredDay StoredDayOf(TemplateTable* summary) {
  return {summary, &summary->TopTablesCount, &summary->TopTablesPtr, &summary->TopUsersPtr};
}

bool EncodePeriodFile(TemplateTable* summary, PeriodSink* sink, const UnnamedVisitorProc& unnamed) {
  return EncodeStoredDay(hitcore::ThisEngine(), StoredDayOf(summary), sink, unnamed);
}

bool DecodePeriodFile(const uint8_t* data, size_t size, TemplateTable* out, const char** why) {
  return DecodeStoredDay(hitcore::ThisEngine(), data, size, StoredDayOf(out), why);
}

// Goes through the same view of the summary as DecodePeriodFile, so what is freed is what the
// summary's table pointers hold.
void FreeSessionNameTables(TemplateTable* summary) { FreeStoredDayTables(hitcore::ThisEngine(), StoredDayOf(summary)); }
