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

namespace pf = periodfile;

namespace {

static_assert(kWebLogForm.blockSize == pf::kBlock.size && kWebLogForm.tablesCountAt == 1828);

void EncodeWebCounters(const void* counters, std::span<const uint32_t, 3> refs, uint8_t* out) {
  layout::Encode(pf::kBlock, *static_cast<const TemplateTable*>(counters), out, refs);
}

bool DecodeWebCounters(const uint8_t* in, size_t available, void* counters, std::span<uint32_t, 3> refs) {
  return layout::Decode(pf::kBlock, in, available, static_cast<TemplateTable*>(counters), refs);
}

DetailValueForm WebDetailValues(DWORD list) {
  return list == static_cast<DWORD>(kPathDetailList) ? DetailValueForm{4, 2} : DetailValueForm{2, 1};
}

class WebSections : public PeriodSections {
 public:
  bool WriteLeading(PeriodWriter&) override { return true; }
  void EncodeItemTail(int, DWORD, const NameTableItem& item, uint8_t* tail, size_t size) override {
    if (size >= 4) lebytes::PutU32(tail, item.qvBanned);
  }
  bool DecodeItemTail(int, DWORD, const uint8_t* tail, size_t size, NameTableItem* item) override {
    if (size < 4) return false;
    item->qvBanned = lebytes::GetU32(tail);
    return true;
  }
  bool ReadLeading(PeriodReader&) override { return true; }
};

std::unique_ptr<PeriodSections> MakeWebSections(const StoredDay&) {
  return std::unique_ptr<PeriodSections>(new (std::nothrow) WebSections);
}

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

StoredDay StoredDayOf(TemplateTable* summary) {
  return {summary, &summary->TopTablesCount, &summary->TopTablesPtr, &summary->TopUsersPtr};
}

bool EncodePeriodFile(TemplateTable* summary, PeriodSink* sink, const UnnamedVisitorProc& unnamed) {
  return EncodeStoredDay(hitcore::ThisEngine(), StoredDayOf(summary), sink, unnamed);
}

bool DecodePeriodFile(const uint8_t* data, size_t size, TemplateTable* out, const char** why) {
  return DecodeStoredDay(hitcore::ThisEngine(), data, size, StoredDayOf(out), why);
}

void FreeSessionNameTables(TemplateTable* summary) { FreeStoredDayTables(hitcore::ThisEngine(), StoredDayOf(summary)); }
