// Encoding and decoding of period files: every record written and read through its field
// table (period_file_layout.h), every reference replaced by the offset its target was written
// at, and every offset and count of a stored file checked before it is followed.
#include "period_file_format.h"
#include "summary_table_checks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_description.h"
#include "hitcore/trenddb.h"
#include "le_bytes.h"
#include "period_file_layout.h"
#include "stored_layout.h"
#include "table_support.h"

using namespace lebytes;
namespace pf = periodfile;

namespace {

// Detail lists of a table: search-word lists for the keyword and engine tables, top-name lists
// elsewhere (and for the VisitorTable, number -1).
bool HasSearchLists(int tableNumber) { return tableNumber == TableSearchKeywords || tableNumber == TableSearchEngines; }

// ---- Encoder ----

class Encoder {
 public:
  Encoder(PeriodSink* sink, const UnnamedVisitorProc& unnamed) : sink_(sink), unnamed_(unnamed) {}

  bool Run(TemplateTable* summary) {
    uint8_t zeros[kPeriodHeaderSize] = {};
    if (!Append(zeros, sizeof zeros)) return false;
    const DWORD count = summary->TopTablesPtr ? summary->TopTablesCount : 0;
    if (count > hitcore::ThisEngine().tables.size()) return false;
    std::vector<std::pair<DWORD, DWORD>> places(count);  // items and sort index offsets
    for (DWORD n = 0; n < count; ++n) {
      if (!WriteBlock(&summary->TopTablesPtr[n], static_cast<int>(n), &places[n])) return false;
    }
    const DWORD tablesOffset = count ? Offset() : 0;
    for (DWORD n = 0; n < count; ++n) {
      if (!WriteHeader(summary->TopTablesPtr[n], places[n])) return false;
    }
    SummaryTable empty{};
    empty.size = hitcore::ThisEngine().stored.tableHeader;
    empty.version = hitcore::ThisEngine().stored.version;
    SummaryTable* visitors = summary->TopUsersPtr ? summary->TopUsersPtr : &empty;
    std::pair<DWORD, DWORD> visitorPlace{0, 0};
    if (!WriteBlock(visitors, -1, &visitorPlace)) return false;
    const DWORD visitorsOffset = Offset();
    if (!WriteHeader(*visitors, visitorPlace)) return false;
    const DWORD blockOffset = Offset();
    uint8_t block[kTemplateBlockSize];
    const uint32_t refs[pf::kBlockRefs] = {count, tablesOffset, visitorsOffset};
    layout::Encode(pf::kBlock, *summary, block, refs);
    if (!Append(block, sizeof block)) return false;
    return sink_->PatchFirstWord(blockOffset);
  }

 private:
  DWORD Offset() const { return static_cast<DWORD>(offset_); }

  [[nodiscard]] bool Append(const void* data, size_t size) {
    if (offset_ + size > 0xFFFFFFFFu) return false;
    if (!sink_->Append(static_cast<const uint8_t*>(data), size)) return false;
    offset_ += size;
    return true;
  }

  [[nodiscard]] bool AppendU32(DWORD value) {
    uint8_t bytes[4];
    PutU32(bytes, value);
    return Append(bytes, 4);
  }

  // The text with its NUL; its offset into `*at`.
  [[nodiscard]] bool AppendText(const char* text, DWORD* at) {
    *at = Offset();
    return Append(text, strlen(text) + 1);
  }

  [[nodiscard]] bool WriteSearchWords(const NameTableItem& item, DWORD* listOffset) {
    const DWORD k = item.qvTopNamesCount;
    std::vector<DWORD>& texts = listOffsets_;
    texts.assign(k, 0);
    for (DWORD i = 0; i < k; ++i) {
      const SearchWordEntry* entry = item.searchWords[i];
      if (entry && entry->text && !AppendText(entry->text, &texts[i])) return false;
    }
    *listOffset = Offset();
    const SearchWordEntry blank{};
    for (DWORD i = 0; i < k; ++i) {
      const SearchWordEntry* entry = item.searchWords[i];
      uint8_t record[kSearchWordEntrySize];
      const uint32_t refs[pf::kSearchWordRefs] = {texts[i]};
      layout::Encode(pf::kSearchWord, entry ? *entry : blank, record, refs);
      if (!Append(record, sizeof record)) return false;
    }
    return true;
  }

  [[nodiscard]] bool WriteTopNames(const NameTableItem& item, DWORD* listOffset) {
    const DWORD n = item.qvTopNamesCount;
    std::vector<DWORD>& values = listOffsets_;
    std::vector<WORD>& counts = listCounts_;
    values.assign(n, 0);
    counts.assign(n, 0);
    for (DWORD j = 0; j < n; ++j) {
      const TopNameTable& list = item.topNames[j];
      if (list.count == 0 || !list.values) continue;
      const bool wide = j == kPathDetailList;
      if (wide && list.count > 0x7FFF) return false;
      counts[j] = wide ? static_cast<WORD>(list.count * 2) : list.count;
      values[j] = Offset();
      for (WORD v = 0; v < list.count; ++v) {
        uint8_t bytes[4];
        if (wide) {
          PutU32(bytes, list.steps[v]);
        } else {
          PutU16(bytes, list.slots[v]);
        }
        if (!Append(bytes, wide ? 4 : 2)) return false;
      }
    }
    *listOffset = Offset();
    for (DWORD j = 0; j < n; ++j) {
      uint8_t record[kTopNameTableSize];
      const uint32_t refs[pf::kTopNameRefs] = {counts[j], values[j]};
      layout::Encode(pf::kTopName, item.topNames[j], record, refs);
      if (!Append(record, sizeof record)) return false;
    }
    return true;
  }

  [[nodiscard]] bool WriteBlock(SummaryTable* table, int tableNumber, std::pair<DWORD, DWORD>* place) {
    const DWORD slots = table->items ? SlotsInUse(table) : 0;
    if (slots != 0 && !BuildSortedIndex(table)) return false;
    std::vector<DWORD> names(slots, 0), lists(slots, 0), listCounts(slots, 0);
    for (DWORD s = 0; s < slots; ++s) {
      const NameTableItem* item = table->items[s];
      if (!item) continue;
      if (item->qvString) {
        if (!AppendText(item->qvString, &names[s])) return false;
      } else if (tableNumber < 0 && !item->qvDeleted && !item->qvTopFlag && unnamed_) {
        unnamed_(s);
      }
    }
    for (DWORD s = 0; s < slots; ++s) {
      const NameTableItem* item = table->items[s];
      if (!item || !item->details || item->qvTopNamesCount == 0) continue;
      listCounts[s] = item->qvTopNamesCount;
      const bool ok =
          HasSearchLists(tableNumber) ? WriteSearchWords(*item, &lists[s]) : WriteTopNames(*item, &lists[s]);
      if (!ok) return false;
    }
    place->first = slots ? Offset() : 0;
    for (DWORD s = 0; s < slots; ++s) {
      NameTableItem blank{};
      const NameTableItem* item = table->items[s] ? table->items[s] : &blank;
      uint8_t record[kNameTableItemSize];
      const uint32_t refs[pf::kItemRefs] = {names[s], listCounts[s], lists[s]};
      layout::Encode(pf::kItem, *item, record, refs);
      IntervalCounters hits, users;
      GetItemIntervals(item, hits, users);
      for (DWORD k = 0; k < kMaxIntervals; ++k) {
        PutU32(record + pf::kItemIntervalHitsAt + 4 * k, hits[k]);
        PutU32(record + pf::kItemIntervalUsersAt + 4 * k, users[k]);
      }
      if (!Append(record, sizeof record)) return false;
    }
    place->second = 0;
    if (table->sortedIndex && table->qvCount != 0 && slots != 0) {
      place->second = Offset();
      for (DWORD i = 0; i < table->qvCount; ++i) {
        if (!AppendU32(table->sortedIndex[i])) return false;
      }
    }
    return true;
  }

  [[nodiscard]] bool WriteHeader(const SummaryTable& table, const std::pair<DWORD, DWORD>& place) {
    uint8_t record[kSummaryTableSize];
    const uint32_t refs[pf::kHeaderRefs] = {table.qvCount, table.DeleteCount, place.first, place.second};
    layout::Encode(pf::kHeader, table, record, refs);
    return Append(record, sizeof record);
  }

  PeriodSink* sink_;
  const UnnamedVisitorProc& unnamed_;
  uint64_t offset_ = 0;
  // Scratch of one detail list, kept so that items cost no allocation of their own.
  std::vector<DWORD> listOffsets_;
  std::vector<WORD> listCounts_;
};

// ---- Decoder ----

class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Run(TemplateTable* out) {
    out->TopTablesPtr = nullptr;
    out->TopUsersPtr = nullptr;
    out->TopTablesCount = 0;
    if (size_ < kPeriodHeaderSize + kTemplateBlockSize) return Refuse("it is shorter than a stored day");
    for (size_t at = 4; at < kPeriodHeaderSize; ++at) {
      if (data_[at] != 0) return Refuse("its header bytes are not zero");
    }
    // The counters are written last: anything else means a cut or padded file.
    const DWORD blockOffset = GetU32(data_);
    if (blockOffset != size_ - kTemplateBlockSize) return Refuse("its size does not match the place of its counters");
    uint32_t refs[pf::kBlockRefs];
    if (!layout::Decode(pf::kBlock, data_ + blockOffset, Left(blockOffset), out, refs)) {
      return Refuse("its counters block is not a stored day's");
    }
    const DWORD stored = refs[pf::kBlockTablesCount];
    const DWORD tablesOffset = refs[pf::kBlockTablesOffset];
    const DWORD visitorsOffset = refs[pf::kBlockVisitorsOffset];
    if (stored > hitcore::ThisEngine().tables.size()) return false;
    const DWORD count = tablesOffset ? stored : 0;
    if (count && !Fits(tablesOffset, uint64_t{kSummaryTableSize} * count)) return false;
    if (!AllocSummaryTables(out)) return false;
    out->TopUsersPtr = static_cast<SummaryTable*>(AnalysisAllocZeroed(sizeof(SummaryTable)));
    if (!out->TopUsersPtr) return false;
    out->TopUsersPtr->size = hitcore::ThisEngine().stored.tableHeader;
    out->TopUsersPtr->version = hitcore::ThisEngine().stored.version;
    for (DWORD n = 0; n < count; ++n) {
      if (!ReadTable(tablesOffset + kSummaryTableSize * n, static_cast<int>(n), &out->TopTablesPtr[n])) return false;
    }
    if (visitorsOffset) {
      if (!Fits(visitorsOffset, kSummaryTableSize)) return false;
      if (!ReadTable(visitorsOffset, -1, out->TopUsersPtr)) return false;
    }
    return true;
  }

  // What is wrong with a refused file.
  const char* why() const { return why_; }

 private:
  bool Refuse(const char* why) {
    why_ = why;
    return false;
  }

  bool Fits(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  // The bytes from `offset` to the end of the file, for a record read to check its size against.
  size_t Left(uint64_t offset) const { return offset <= size_ ? size_ - static_cast<size_t>(offset) : 0; }

  // In a sound file every name, list and record lies in bytes of its own, so what is rebuilt
  // never exceeds the file; references that share bytes cannot multiply the memory asked for.
  bool Spend(uint64_t bytes) {
    if (bytes > budget_) return false;
    budget_ -= bytes;
    return true;
  }

  // An owned copy of the NUL-terminated text at `offset`; null when it leaves the file or
  // memory runs out.
  char* CopyText(DWORD offset) {
    if (offset >= size_) return nullptr;
    const void* end = memchr(data_ + offset, 0, size_ - offset);
    if (!end || !Spend(static_cast<const uint8_t*>(end) - (data_ + offset) + 1)) return nullptr;
    return AnalysisCopyText(reinterpret_cast<const char*>(data_ + offset));
  }


  [[nodiscard]] bool ReadSearchWords(NameTableItem* item, DWORD count, DWORD offset) {
    if (!Fits(offset, uint64_t{kSearchWordEntrySize} * count) || !Spend(uint64_t{kSearchWordEntrySize} * count)) {
      return false;
    }
    auto** entries = static_cast<SearchWordEntry**>(AnalysisAllocZeroed(sizeof(SearchWordEntry*) * count));
    if (!entries) return false;
    item->searchWords = entries;
    item->qvTopNamesCount = count;
    for (DWORD i = 0; i < count; ++i) {
      const size_t at = offset + kSearchWordEntrySize * i;
      auto* entry = static_cast<SearchWordEntry*>(AnalysisAllocZeroed(sizeof(SearchWordEntry)));
      if (!entry) return false;
      entries[i] = entry;
      uint32_t refs[pf::kSearchWordRefs];
      if (!layout::Decode(pf::kSearchWord, data_ + at, Left(at), entry, refs)) return false;
      const DWORD text = refs[pf::kSearchWordText];
      entry->text = text ? CopyText(text) : AnalysisCopyText("");
      if (!entry->text) return false;
    }
    return true;
  }

  [[nodiscard]] bool ReadTopNames(NameTableItem* item, DWORD count, DWORD offset) {
    if (!Fits(offset, uint64_t{kTopNameTableSize} * count) || !Spend(uint64_t{kTopNameTableSize} * count)) return false;
    if (!tablecheck::AttachTopNameLists(item, count)) return false;
    TopNameTable* lists = item->topNames;
    for (DWORD j = 0; j < count; ++j) {
      const size_t at = offset + kTopNameTableSize * j;
      uint32_t refs[pf::kTopNameRefs];
      if (!layout::Decode(pf::kTopName, data_ + at, Left(at), &lists[j], refs)) return false;
      const WORD stored = static_cast<WORD>(refs[pf::kTopNameCount]);
      const DWORD values = refs[pf::kTopNameValues];
      if (stored == 0) continue;
      const bool wide = j == kPathDetailList;
      const uint64_t bytes = uint64_t{stored} * 2;
      if (values == 0 || (wide && stored % 2 != 0) || !Fits(values, bytes) || !Spend(bytes)) return false;
      TopNameTable& list = lists[j];
      list.count = wide ? static_cast<WORD>(stored / 2) : stored;
      list.values = AnalysisAllocZeroed(uint64_t{stored} * 2);
      if (!list.values) {
        list.count = 0;
        return false;
      }
      for (WORD v = 0; v < list.count; ++v) {
        if (wide) {
          list.steps[v] = GetU32(data_ + values + 4 * v);
        } else {
          list.slots[v] = GetU16(data_ + values + 2 * v);
        }
      }
    }
    return true;
  }

  [[nodiscard]] bool ReadItem(size_t at, int tableNumber, NameTableItem* item, DWORD slots) {
    uint32_t refs[pf::kItemRefs];
    if (!layout::Decode(pf::kItem, data_ + at, Left(at), item, refs)) return false;
    IntervalCounters hits, users;
    for (DWORD k = 0; k < kMaxIntervals; ++k) {
      hits[k] = GetU32(data_ + at + pf::kItemIntervalHitsAt + 4 * k);
      users[k] = GetU32(data_ + at + pf::kItemIntervalUsersAt + 4 * k);
    }
    if (!SetItemIntervals(item, hits, users)) return false;
    if (!tablecheck::SlotRef(item->qvPrevLink, slots) || !tablecheck::SlotRef(item->qvNextLink, slots)) return false;
    const DWORD name = refs[pf::kItemName];
    if (name) {
      item->qvString = CopyText(name);
      if (!item->qvString) return false;
    } else if (tableNumber < 0 && !item->qvDeleted) {
      item->qvString = AnalysisCopyText("");
      if (!item->qvString) return false;
    }
    const DWORD count = refs[pf::kItemDetailCount];
    const DWORD list = refs[pf::kItemDetailList];
    if (count == 0 || list == 0) return true;
    return HasSearchLists(tableNumber) ? ReadSearchWords(item, count, list) : ReadTopNames(item, count, list);
  }

  [[nodiscard]] bool ReadTable(DWORD headerOffset, int tableNumber, SummaryTable* table) {
    uint32_t refs[pf::kHeaderRefs];
    if (!layout::Decode(pf::kHeader, data_ + headerOffset, Left(headerOffset), table, refs)) return false;
    const DWORD live = refs[pf::kHeaderLive];
    const DWORD freed = refs[pf::kHeaderFreed];
    const DWORD itemsOffset = refs[pf::kHeaderItems];
    const DWORD sortOffset = refs[pf::kHeaderSortIndex];
    const uint64_t slots64 = uint64_t{live} + freed;
    if (slots64 == 0) {
      table->qvCount = live;
      table->DeleteCount = freed;
      return true;
    }
    if (itemsOffset == 0 || !Fits(itemsOffset, slots64 * kNameTableItemSize) || !Spend(slots64 * kNameTableItemSize)) {
      return false;
    }
    const DWORD slots = static_cast<DWORD>(slots64);
    for (LONG head : {table->DeleteListHead, table->DateListHead, table->DateListTail, table->TopTableListHead,
                      table->TopTableListTail}) {
      if (!tablecheck::SlotRef(head, slots)) return false;
    }
    const bool sorted = sortOffset != 0 && live != 0;
    if (sorted && !Fits(sortOffset, uint64_t{live} * 4)) return false;

    // Room as the tables grow it: whole chunks with space for one more item.
    const DWORD chunk = (table->ChunkSize == 0 || table->ChunkSize > 0x10000) ? kTableChunkSize : table->ChunkSize;
    const uint64_t room = ((slots64 + 1) / chunk + 1) * chunk;
    auto** items = static_cast<NameTableItem**>(AnalysisAllocZeroed(sizeof(NameTableItem*) * room));
    if (!items) return false;
    table->items = items;
    table->rowOrder = items;
    table->itemCapacity = static_cast<DWORD>(room);
    table->qvCount = live;
    table->DeleteCount = freed;
    if (sorted || freed != 0) {
      table->sortedIndex = static_cast<DWORD*>(AnalysisAllocZeroed(sizeof(DWORD) * room));
      if (!table->sortedIndex) return false;
    }
    for (DWORD s = 0; s < slots; ++s) {
      NameTableItem* item = NewNameItem();
      if (!item) return false;
      items[s] = item;
      if (!ReadItem(itemsOffset + size_t{kNameTableItemSize} * s, tableNumber, item, slots)) return false;
    }
    if (sorted) {
      for (DWORD i = 0; i < live; ++i) {
        const DWORD slot = GetU32(data_ + sortOffset + 4 * uint64_t{i});
        if (slot >= slots) return false;
        table->sortedIndex[i] = slot;
      }
      table->sortedIndexValid = 1;
    }
    return tablecheck::ListsSound(table, slots);
  }

  const uint8_t* data_;
  size_t size_;
  uint64_t budget_ = size_;
  const char* why_ = "an offset, count, link or record in it is not sound";
};

}  // namespace

bool MemoryPeriodSink::Append(const uint8_t* data, size_t size) {
  bytes_.append(reinterpret_cast<const char*>(data), size);
  return true;
}

bool MemoryPeriodSink::PatchFirstWord(uint32_t value) {
  if (bytes_.size() < 4) return false;
  PutU32(reinterpret_cast<uint8_t*>(bytes_.data()), value);
  return true;
}

bool EncodePeriodFile(TemplateTable* summary, PeriodSink* sink, const UnnamedVisitorProc& unnamed) {
  return Encoder(sink, unnamed).Run(summary);
}

bool DecodePeriodFile(const uint8_t* data, size_t size, TemplateTable* out, const char** why) {
  Decoder decoder(data, size);
  if (decoder.Run(out)) return true;
  FreeSessionNameTables(out);
  if (why) *why = decoder.why();
  return false;
}

void FreeSessionNameTables(TemplateTable* summary) {
  if (summary->TopTablesPtr) {
    for (DWORD n = 0; n < summary->TopTablesCount; ++n) {
      if (HasSearchLists(static_cast<int>(n))) FreeSearchWordLists(&summary->TopTablesPtr[n]);
      FreeNameTable(&summary->TopTablesPtr[n]);
    }
    free(summary->TopTablesPtr);
  }
  if (summary->TopUsersPtr) {
    FreeNameTable(summary->TopUsersPtr);
    free(summary->TopUsersPtr);
  }
  summary->TopTablesPtr = nullptr;
  summary->TopUsersPtr = nullptr;
  summary->TopTablesCount = 0;
}
