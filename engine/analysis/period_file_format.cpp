// Encoding and decoding of period files: every record written and read through its field
// table (period_file_layout.h) with the sizes of the engine's description, the engine's own
// sections and record ends through its period-file form, every reference replaced by the
// offset its target was written at, and every offset and count of a stored file checked before
// it is followed.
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

// Detail lists of a table: search-word lists for the engine's search tables, top-name lists
// elsewhere (and for the session table, number -1).
bool HasSearchLists(const PeriodFileForm& form, int tableNumber) {
  return std::find(form.searchListTables.begin(), form.searchListTables.end(), tableNumber) !=
         form.searchListTables.end();
}

// Word of a table header that counts its sort index's entries (PeriodFileForm::headerCountsSortIndex).
constexpr size_t kSortIndexCountAt = 44;

// The engine's records are at least the shared parts the codec lays out.
bool SizesFit(const hitcore::StoredSizes& stored, const PeriodFileForm& form) {
  // The 8 extra bytes hold the two offsets that WriteHeader puts at the end of a header, so they
  // cannot overlap the shared fields. Headers and items may be longer than the shared part, but a
  // detail list record has no engine-specific end and must match exactly.
  return stored.tableHeader >= pf::kSharedHeaderSize + 8 && stored.item >= pf::kSharedItemSize &&
         stored.detailList == pf::kTopName.size && form.stored->blockSize >= 12;
}

// ---- Encoder ----

class Encoder : public PeriodWriter {
 public:
  Encoder(const hitcore::EngineDescription& engine, PeriodSink* sink, const UnnamedVisitorProc& unnamed)
      : engine_(engine), form_(*engine.periodFile), stored_(engine.stored), sink_(sink), unnamed_(unnamed) {}

  // Writes targets before the records that refer to them, because an offset is known only once its
  // target has been reached. The one forward reference is the first word of the file, patched at
  // the very end. The counters block has to stay last, since the decoder checks its place against
  // the file size.
  bool Run(const StoredDay& day) {
    if (!SizesFit(stored_, form_)) return false;
    sections_ = form_.MakeSections(day);
    if (!sections_) return false;
    item_.resize(stored_.item);
    uint8_t zeros[kPeriodHeaderSize] = {};
    // Holds the place of the header. The decoder refuses a file in which any of these bytes after
    // the first four is not zero.
    if (!Append(zeros, sizeof zeros)) return false;
    if (!sections_->WriteLeading(*this)) return false;
    SummaryTable* tables = *day.tables;
    // Without a table array the stored count is 0, whatever *day.tableCount says.
    const DWORD count = tables ? *day.tableCount : 0;
    if (count > engine_.tables.size()) return false;
    // The headers must lie next to each other, as the decoder steps from one to the next by the
    // header size. They therefore follow all the blocks, and each block's two offsets wait here
    // until then.
    std::vector<std::pair<DWORD, DWORD>> places(count);  // items and sort index offsets
    for (DWORD n = 0; n < count; ++n) {
      if (!WriteBlock(&tables[n], static_cast<int>(n), &places[n])) return false;
    }
    const DWORD tablesOffset = count ? Offset() : 0;
    for (DWORD n = 0; n < count; ++n) {
      if (!WriteHeader(tables[n], places[n])) return false;
    }
    SummaryTable empty{};  // a day without a session table stores an empty one
    SummaryTable* sessions = *day.sessions ? *day.sessions : &empty;
    std::pair<DWORD, DWORD> sessionPlace{0, 0};
    if (!WriteBlock(sessions, -1, &sessionPlace)) return false;
    const DWORD sessionsOffset = Offset();
    if (!WriteHeader(*sessions, sessionPlace)) return false;
    const DWORD blockOffset = Offset();
    std::vector<uint8_t> block(form_.stored->blockSize);
    const uint32_t refs[3] = {count, tablesOffset, sessionsOffset};
    form_.EncodeCounters(day.counters, std::span<const uint32_t, 3>(refs), block.data());
    if (!Append(block.data(), block.size())) return false;
    // Until this patch the first word is 0, which can never equal the file size less the block
    // size, so the decoder refuses a file whose writing broke off earlier.
    return sink_->PatchFirstWord(blockOffset);
  }

  DWORD Offset() const override { return static_cast<DWORD>(offset_); }

  [[nodiscard]] bool Append(const void* data, size_t size) override {
    // The sum is taken in 64 bits so that it cannot wrap before the comparison. This limit is also
    // what keeps the cast in Offset() from losing bits.
    if (offset_ + size > 0xFFFFFFFFu) return false;
    if (!sink_->Append(static_cast<const uint8_t*>(data), size)) return false;
    // Moves on only after the sink has taken the bytes, so that Offset() matches what was written.
    offset_ += size;
    return true;
  }

 private:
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

  // Works in two passes: first the texts, noting where each one starts, then the fixed-size
  // entries in one run, which the decoder indexes by kSearchWordEntrySize. The offset handed back
  // is that of the first entry, not of the texts.
  [[nodiscard]] bool WriteSearchWords(const NameTableItem& item, DWORD* listOffset) {
    const DWORD k = item.qvTopNamesCount;
    std::vector<DWORD>& texts = listOffsets_;
    // The scratch vector still holds the previous item's offsets; clearing it makes an entry
    // without text store 0 rather than a stale offset.
    texts.assign(k, 0);
    for (DWORD i = 0; i < k; ++i) {
      const SearchWordEntry* entry = item.searchWords[i];
      // A missing entry or text keeps offset 0, which ReadSearchWords turns into an empty text. A
      // text that is present but empty is written as a lone NUL and has a real offset.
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

  // Writes the values of all lists first and then the run of list records, so that each record can
  // carry the offset of its values. The offset handed back is that of the first record.
  [[nodiscard]] bool WriteTopNames(const NameTableItem& item, DWORD* listOffset) {
    const DWORD n = item.qvTopNamesCount;
    std::vector<DWORD>& values = listOffsets_;
    std::vector<WORD>& counts = listCounts_;
    values.assign(n, 0);
    counts.assign(n, 0);
    for (DWORD j = 0; j < n; ++j) {
      const TopNameTable& list = item.topNames[j];
      // Count and offset both stay 0 for such a list, and ReadTopNames passes over a stored count
      // of 0 without looking at the offset.
      if (list.count == 0 || !list.values) continue;
      const DetailValueForm value = form_.DetailValues(j);
      const bool wide = value.bytes == 4;
      // The stored count is a 16-bit word counted in units, not values. With 2 units per value,
      // 32767 values give 65534 and fit, while 40000 give 80000 and make the encoding fail instead
      // of storing a truncated count.
      if (uint32_t{list.count} * value.countUnits > 0xFFFF) return false;
      counts[j] = static_cast<WORD>(list.count * value.countUnits);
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
      uint8_t record[pf::kTopName.size];
      // The count and offset come from the pass above, not from the list in memory: 5 values of 2
      // units each are stored as a count of 10.
      const uint32_t refs[pf::kTopNameRefs] = {stored_.detailList, stored_.version, counts[j], values[j]};
      layout::Encode(pf::kTopName, item.topNames[j], record, refs);
      if (!Append(record, sizeof record)) return false;
    }
    return true;
  }

  // Writes one table's names, detail lists, item records and sort index, in that order, and leaves
  // the offsets of the last two in `place` for WriteHeader. The table is not const because its
  // sort index is built here.
  [[nodiscard]] bool WriteBlock(SummaryTable* table, int tableNumber, std::pair<DWORD, DWORD>* place) {
    // A table without an item array counts as having no slots; nothing is appended for it and both
    // offsets stay 0.
    const DWORD slots = table->items ? SlotsInUse(table) : 0;
    if (slots != 0 && !BuildSortedIndex(table)) return false;
    // Filled by the two passes below and read when the item records are written; 0 means that the
    // slot has no name or no list.
    std::vector<DWORD> names(slots, 0), lists(slots, 0), listCounts(slots, 0);
    for (DWORD s = 0; s < slots; ++s) {
      const NameTableItem* item = table->items[s];
      if (!item) continue;
      if (item->qvString) {
        if (!AppendText(item->qvString, &names[s])) return false;
      } else if (tableNumber < 0 && !item->qvDeleted && !item->qvTopFlag && unnamed_) {
        // The callback only reports the slot. Its name offset stays 0, and ReadItem later gives a
        // live session item an empty text in that case.
        unnamed_(s);
      }
    }
    for (DWORD s = 0; s < slots; ++s) {
      const NameTableItem* item = table->items[s];
      if (!item || !item->details || item->qvTopNamesCount == 0) continue;
      listCounts[s] = item->qvTopNamesCount;
      const bool ok = HasSearchLists(form_, tableNumber) ? WriteSearchWords(*item, &lists[s])
                                                         : WriteTopNames(*item, &lists[s]);
      if (!ok) return false;
    }
    place->first = slots ? Offset() : 0;
    for (DWORD s = 0; s < slots; ++s) {
      NameTableItem blank{};
      // An empty slot still gets a full record. Links and the sort index refer to items by slot
      // number, so leaving one out would shift all the slots behind it.
      const NameTableItem* item = table->items[s] ? table->items[s] : &blank;
      uint8_t* record = item_.data();
      const uint32_t refs[pf::kItemRefs] = {stored_.item, stored_.version, names[s], listCounts[s], lists[s]};
      if (item->qvInBlock & kShortRow) {
        // The fields a short row lacks are stored as 0.
        NameTableItem whole{};
        // Copies just the bytes a short row has, so that Encode, which works on a whole
        // NameTableItem, does not read past the end of the row.
        memcpy(static_cast<void*>(&whole), item, kShortRowSize);
        layout::Encode(pf::kItem, whole, record, refs);
      } else {
        layout::Encode(pf::kItem, *item, record, refs);
      }
      IntervalCounters hits, users;
      // The interval counters are fetched from the row itself, not from the widened copy, and
      // written over the record after Encode. The counters of interval 3, for example, go 12 bytes
      // behind the start of their array.
      GetItemIntervals(item, hits, users);
      for (DWORD k = 0; k < kMaxIntervals; ++k) {
        PutU32(record + pf::kItemIntervalHitsAt + 4 * k, hits[k]);
        PutU32(record + pf::kItemIntervalUsersAt + 4 * k, users[k]);
      }
      const size_t tail = item_.size() - pf::kSharedItemSize;
      // The record buffer is reused from item to item, so without this the bytes that
      // EncodeItemTail leaves alone would carry over from the previous slot.
      memset(record + pf::kSharedItemSize, 0, tail);
      sections_->EncodeItemTail(tableNumber, s, *item, record + pf::kSharedItemSize, tail);
      if (!Append(record, item_.size())) return false;
    }
    place->second = 0;
    if (table->sortedIndex && table->qvCount != 0 && slots != 0) {
      place->second = Offset();
      // The index has one entry per live item, while the records cover freed slots too: 10 live
      // and 2 freed items give 12 records and 10 index entries.
      for (DWORD i = 0; i < table->qvCount; ++i) {
        if (!AppendU32(table->sortedIndex[i])) return false;
      }
    }
    return true;
  }

  [[nodiscard]] bool WriteHeader(const SummaryTable& table, const std::pair<DWORD, DWORD>& place) {
    // Starting from zeros leaves the gap between the shared fields and the two closing offsets
    // zero in the file.
    uint8_t record[256] = {};
    if (stored_.tableHeader > sizeof record) return false;
    const uint32_t refs[pf::kHeaderRefs] = {stored_.tableHeader, stored_.version, table.qvCount, table.DeleteCount};
    layout::Encode(pf::kHeader, table, record, refs);
    // Has to come after Encode, which fills the shared part this word lies in. It is 0 when no
    // index was stored, and ReadTable checks for exactly that.
    if (form_.headerCountsSortIndex) PutU32(record + kSortIndexCountAt, place.second ? table.qvCount : 0);
    // In a header of 56 bytes, for example, the items offset would lie at 48 and the sort index
    // offset at 52.
    PutU32(record + stored_.tableHeader - 8, place.first);
    PutU32(record + stored_.tableHeader - 4, place.second);
    return Append(record, stored_.tableHeader);
  }

  const hitcore::EngineDescription& engine_;
  const PeriodFileForm& form_;
  const hitcore::StoredSizes& stored_;
  PeriodSink* sink_;
  // Held by reference, so the caller's callback must outlive the encoder. EncodeStoredDay ensures
  // this by creating and running the encoder within one expression.
  const UnnamedVisitorProc& unnamed_;
  std::unique_ptr<PeriodSections> sections_;
  std::vector<uint8_t> item_;  // one item record
  uint64_t offset_ = 0;
  // Scratch of one detail list, kept so that items cost no allocation of their own.
  std::vector<DWORD> listOffsets_;
  std::vector<WORD> listCounts_;
};

// ---- Decoder ----

class Decoder : public PeriodReader {
 public:
  Decoder(const hitcore::EngineDescription& engine, const uint8_t* data, size_t size)
      : engine_(engine), form_(*engine.periodFile), stored_(engine.stored), data_(data), size_(size) {}

  // Clears the table pointers and count before anything can fail and hangs each allocation on
  // `out` as soon as it is made. A load that stops halfway therefore leaves its tables where
  // DecodeStoredDay can free them.
  bool Run(const StoredDay& out) {
    *out.tables = nullptr;
    *out.sessions = nullptr;
    *out.tableCount = 0;
    if (!SizesFit(stored_, form_)) return false;
    const size_t blockSize = form_.stored->blockSize;
    // Besides giving a clear reason, this guarantees that the first word can be read and that the
    // subtraction below does not wrap.
    if (size_ < kPeriodHeaderSize + blockSize) return Refuse("it is shorter than a stored day");
    for (size_t at = 4; at < kPeriodHeaderSize; ++at) {
      if (data_[at] != 0) return Refuse("its header bytes are not zero");
    }
    // The counters are written last: anything else means a cut or padded file.
    const DWORD blockOffset = GetU32(data_);
    // With a block of 1840 bytes, a file of 10000 bytes must name 8160 here.
    if (blockOffset != size_ - blockSize) return Refuse("its size does not match the place of its counters");
    uint32_t refs[3];
    if (!form_.DecodeCounters(data_ + blockOffset, Left(blockOffset), out.counters, std::span<uint32_t, 3>(refs))) {
      return Refuse("its counters block is not a stored day's");
    }
    const DWORD stored = refs[0];
    const DWORD tablesOffset = refs[1];
    const DWORD sessionsOffset = refs[2];
    const size_t tableCount = engine_.tables.size();
    // The stored number later indexes an array with one header for each of the engine's tables, so
    // a larger one cannot be followed.
    if (stored > tableCount) return false;
    const DWORD count = tablesOffset ? stored : 0;
    // The product is taken in 64 bits, so a large count cannot wrap to a small length that seems
    // to fit.
    if (count && !Fits(tablesOffset, uint64_t{stored_.tableHeader} * count)) return false;
    sections_ = form_.MakeSections(out);
    if (!sections_) return false;
    // Allocates all of the engine's tables, not just the stored ones. If a file holds 30 of 40,
    // the last 10 stay as empty stamped headers.
    auto* tables = static_cast<SummaryTable*>(AnalysisAllocZeroed(sizeof(SummaryTable) * tableCount));
    if (!tables) return false;
    for (size_t n = 0; n < tableCount; ++n) StampHeader(&tables[n]);
    *out.tables = tables;
    *out.tableCount = static_cast<DWORD>(tableCount);
    *out.sessions = static_cast<SummaryTable*>(AnalysisAllocZeroed(sizeof(SummaryTable)));
    if (!*out.sessions) return false;
    StampHeader(*out.sessions);
    for (DWORD n = 0; n < count; ++n) {
      if (!ReadTable(tablesOffset + stored_.tableHeader * n, static_cast<int>(n), &tables[n])) return false;
    }
    if (sessionsOffset) {
      if (!Fits(sessionsOffset, stored_.tableHeader)) return false;
      if (!ReadTable(sessionsOffset, -1, *out.sessions)) return false;
    }
    // Comes last because it resolves what DecodeItemTail gathered from the items of the tables,
    // the session table included.
    return sections_->ReadLeading(*this);
  }

  const uint8_t* data() const override { return data_; }
  size_t size() const override { return size_; }

  // In a sound file every name, list and record lies in bytes of its own, so what is rebuilt
  // never exceeds the file; references that share bytes cannot multiply the memory asked for.
  bool Spend(uint64_t bytes) override {
    // Compares before subtracting, as the unsigned budget would otherwise wrap. From a budget of
    // 100, spending 60 leaves 40, and a further 50 is refused.
    if (bytes > budget_) return false;
    budget_ -= bytes;
    return true;
  }

  // What is wrong with a refused file.
  const char* why() const { return why_; }

 private:
  // Returns false so that callers can refuse in one statement. A plain `return false` elsewhere
  // leaves the general reason that why_ starts with.
  bool Refuse(const char* why) {
    why_ = why;
    return false;
  }

  // The bytes from `offset` to the end of the file, for a record read to check its size against.
  size_t Left(uint64_t offset) const { return offset <= size_ ? size_ - static_cast<size_t>(offset) : 0; }

  void StampHeader(SummaryTable* table) const {
    table->size = stored_.tableHeader;
    table->version = stored_.version;
  }

  // The size and version words of a record read are the engine's.
  bool Stamped(uint32_t size, uint32_t version, DWORD expected) const {
    return size == expected && version == stored_.version;
  }

  // An owned copy of the NUL-terminated text at `offset`; null when it leaves the file or
  // memory runs out.
  char* CopyText(DWORD offset) {
    if (offset >= size_) return nullptr;
    // The search stops at the end of the file, and the copy is made only once a NUL has been
    // found. The NUL is paid for as well, so "abc" costs 4 bytes.
    const void* end = memchr(data_ + offset, 0, size_ - offset);
    if (!end || !Spend(static_cast<const uint8_t*>(end) - (data_ + offset) + 1)) return nullptr;
    return AnalysisCopyText(reinterpret_cast<const char*>(data_ + offset));
  }


  // The size of the whole run is checked and paid for before the array is allocated, so a damaged
  // count cannot ask for more memory than the file could justify. The array is attached to the
  // item before it is filled, which keeps it reachable if a later entry fails.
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
      // Offset 0 becomes an owned empty text, so after a successful load every entry has a text
      // that is not null.
      entry->text = text ? CopyText(text) : AnalysisCopyText("");
      if (!entry->text) return false;
    }
    return true;
  }

  // Mirrors WriteTopNames: checks the run of records, attaches the lists to the item, then turns
  // each stored count in units back into a number of values and copies them.
  [[nodiscard]] bool ReadTopNames(NameTableItem* item, DWORD count, DWORD offset) {
    const uint64_t entry = stored_.detailList;
    if (!Fits(offset, entry * count) || !Spend(entry * count)) return false;
    if (!tablecheck::AttachTopNameLists(item, count, stored_)) return false;
    TopNameTable* lists = item->topNames;
    for (DWORD j = 0; j < count; ++j) {
      const size_t at = offset + entry * j;
      uint32_t refs[pf::kTopNameRefs];
      if (!layout::Decode(pf::kTopName, data_ + at, Left(at), &lists[j], refs)) return false;
      if (!Stamped(refs[pf::kTopNameSize], refs[pf::kTopNameVersion], stored_.detailList)) return false;
      const WORD stored = static_cast<WORD>(refs[pf::kTopNameCount]);
      const DWORD values = refs[pf::kTopNameValues];
      if (stored == 0) continue;
      const DetailValueForm value = form_.DetailValues(j);
      const bool wide = value.bytes == 4;
      // Keeps the division and remainder below from dividing by 0.
      const DWORD units = std::max<DWORD>(value.countUnits, 1);
      // For 4-byte values counted in 2 units, a stored 10 means 5 values and 20 bytes.
      const uint64_t bytes = uint64_t{stored} / units * value.bytes;
      // A count that is no whole number of values, such as 7 with 2 units each, is refused. Spend
      // stands last so that only a list that fits is charged.
      if (values == 0 || stored % units != 0 || !Fits(values, bytes) || !Spend(bytes)) return false;
      TopNameTable& list = lists[j];
      list.count = static_cast<WORD>(stored / units);
      list.values = AnalysisAllocZeroed(bytes);
      if (!list.values) {
        // Keeps the count from promising values that were not allocated, since the item goes on to
        // be freed with its table.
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

  // Fills one item already held by its table: shared fields, the engine's own end, interval
  // counters, links, name and detail list. On failure the item is left half filled for the
  // caller's cleanup.
  [[nodiscard]] bool ReadItem(size_t at, int tableNumber, NameTableItem* item, DWORD slot, DWORD slots) {
    uint32_t refs[pf::kItemRefs];
    if (!layout::Decode(pf::kItem, data_ + at, Left(at), item, refs)) return false;
    if (!Stamped(refs[pf::kItemSize], refs[pf::kItemVersion], stored_.item)) return false;
    const size_t tail = stored_.item - pf::kSharedItemSize;
    // The length is tested first, so DecodeItemTail is not handed a tail that runs past the end of
    // the file.
    if (Left(at) < stored_.item ||
        !sections_->DecodeItemTail(tableNumber, slot, data_ + at + pf::kSharedItemSize, tail, item)) {
      return false;
    }
    IntervalCounters hits, users;
    for (DWORD k = 0; k < kMaxIntervals; ++k) {
      hits[k] = GetU32(data_ + at + pf::kItemIntervalHitsAt + 4 * k);
      users[k] = GetU32(data_ + at + pf::kItemIntervalUsersAt + 4 * k);
    }
    if (!SetItemIntervals(item, hits, users)) return false;
    // The links are slot numbers within this table. They are checked here, before ListsSound looks
    // at the lists at the end of ReadTable.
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
    return HasSearchLists(form_, tableNumber) ? ReadSearchWords(item, count, list) : ReadTopNames(item, count, list);
  }

  [[nodiscard]] bool ReadTable(DWORD headerOffset, int tableNumber, SummaryTable* table) {
    uint32_t refs[pf::kHeaderRefs];
    // The two closing offsets are read directly from the header, so the whole of it must lie
    // within the file, not just the shared part.
    if (Left(headerOffset) < stored_.tableHeader) return false;
    const uint8_t* header = data_ + headerOffset;
    if (!layout::Decode(pf::kHeader, header, stored_.tableHeader, table, refs)) return false;
    if (!Stamped(refs[pf::kHeaderSize], refs[pf::kHeaderVersion], stored_.tableHeader)) return false;
    StampHeader(table);
    const DWORD live = refs[pf::kHeaderLive];
    const DWORD freed = refs[pf::kHeaderFreed];
    const DWORD itemsOffset = GetU32(header + stored_.tableHeader - 8);
    const DWORD sortOffset = GetU32(header + stored_.tableHeader - 4);
    // Added in 64 bits: a live count of 0xFFFFFFFF and a freed count of 1 would wrap to 0 in 32
    // bits and pass for an empty table.
    const uint64_t slots64 = uint64_t{live} + freed;
    if (slots64 == 0) {
      table->qvCount = live;
      table->DeleteCount = freed;
      return true;
    }
    if (itemsOffset == 0 || !Fits(itemsOffset, slots64 * stored_.item) || !Spend(slots64 * stored_.item)) {
      return false;
    }
    // The cast loses nothing, because that many records, each at least as long as the shared part,
    // have just been found to fit in the file.
    const DWORD slots = static_cast<DWORD>(slots64);
    for (LONG head : {table->DeleteListHead, table->DateListHead, table->DateListTail, table->TopTableListHead,
                      table->TopTableListTail}) {
      if (!tablecheck::SlotRef(head, slots)) return false;
    }
    const bool sorted = sortOffset != 0 && live != 0;
    if (sorted && !Fits(sortOffset, uint64_t{live} * 4)) return false;
    if (form_.headerCountsSortIndex) {
      // The word must agree with the rest of the header: a table with 10 live items stores 10 when
      // it has a sort index and 0 when it has none.
      if (GetU32(header + kSortIndexCountAt) != (sorted ? live : 0)) return false;
      table->unused = 0;
    }

    // Room as the tables grow it: whole chunks with space for one more item.
    const DWORD chunk = (table->ChunkSize == 0 || table->ChunkSize > 0x10000) ? kTableChunkSize : table->ChunkSize;
    // The result is a multiple of the chunk and larger than the slots plus one. With a chunk of
    // 64, 62 slots get room for 64 items and 63 slots get room for 128.
    const uint64_t room = ((slots64 + 1) / chunk + 1) * chunk;
    auto** items = static_cast<NameTableItem**>(AnalysisAllocZeroed(sizeof(NameTableItem*) * room));
    if (!items) return false;
    table->items = items;
    // Both pointers share one array, so it must be released once only.
    table->rowOrder = items;
    table->itemCapacity = static_cast<DWORD>(room);
    table->qvCount = live;
    table->DeleteCount = freed;
    if (sorted || freed != 0) {
      // Has the same room as the item array, not just the live count. Without a stored index its
      // entries stay zero.
      table->sortedIndex = static_cast<DWORD*>(AnalysisAllocZeroed(sizeof(DWORD) * room));
      if (!table->sortedIndex) return false;
    }
    for (DWORD s = 0; s < slots; ++s) {
      NameTableItem* item = NewNameItem();
      if (!item) return false;
      // Put into the table before it is read, so that an item whose record turns out to be damaged
      // is freed with the table.
      items[s] = item;
      if (!ReadItem(itemsOffset + size_t{stored_.item} * s, tableNumber, item, s, slots)) return false;
    }
    if (sorted) {
      for (DWORD i = 0; i < live; ++i) {
        const DWORD slot = GetU32(data_ + sortOffset + 4 * uint64_t{i});
        // Checked against all slots, not the live count: with freed slots in between, a live item
        // may have a number above the count of live ones.
        if (slot >= slots) return false;
        table->sortedIndex[i] = slot;
      }
      // Set only after every entry has passed its range check.
      table->sortedIndexValid = 1;
    }
    return tablecheck::ListsSound(table, slots);
  }

  const hitcore::EngineDescription& engine_;
  const PeriodFileForm& form_;
  const hitcore::StoredSizes& stored_;
  const uint8_t* data_;
  size_t size_;
  // Initialised from size_, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  uint64_t budget_ = size_;
  std::unique_ptr<PeriodSections> sections_;
  const char* why_ = "an offset, count, link or record in it is not sound";
};

}  // namespace

bool MemoryPeriodSink::Append(const uint8_t* data, size_t size) {
  bytes_.append(reinterpret_cast<const char*>(data), size);
  return true;
}

bool MemoryPeriodSink::PatchFirstWord(uint32_t value) {
  if (bytes_.size() < 4) return false;
  // Overwrites the first four bytes in place; the length and all offsets already handed out stay
  // as they are.
  PutU32(reinterpret_cast<uint8_t*>(bytes_.data()), value);
  return true;
}

bool EncodeStoredDay(const hitcore::EngineDescription& engine, const StoredDay& day, PeriodSink* sink,
                     const UnnamedVisitorProc& unnamed) {
  // A new encoder for each file, as its running offset and its sections object belong to one file.
  return Encoder(engine, sink, unnamed).Run(day);
}

bool DecodeStoredDay(const hitcore::EngineDescription& engine, const uint8_t* data, size_t size, const StoredDay& out,
                     const char** why) {
  Decoder decoder(engine, data, size);
  if (decoder.Run(out)) return true;
  // Releases whatever was loaded before the failure, so the caller gets null table pointers and a
  // count of 0 and has nothing to free.
  FreeStoredDayTables(engine, out);
  // The reasons are string literals, so the pointer stays valid after the decoder is gone.
  if (why) *why = decoder.why();
  return false;
}

// Accepts a partly loaded day, and a second call finds null pointers and does nothing. The count
// is read only when there is a table array.
void FreeStoredDayTables(const hitcore::EngineDescription& engine, const StoredDay& day) {
  if (SummaryTable* tables = *day.tables) {
    for (DWORD n = 0; n < *day.tableCount; ++n) {
      // Only the table's number tells which kind of detail list its items hold, so the search
      // lists have to be released here, ahead of the general FreeNameTable.
      if (HasSearchLists(*engine.periodFile, static_cast<int>(n))) FreeSearchWordLists(&tables[n]);
      FreeNameTable(&tables[n]);
    }
    free(tables);
  }
  if (SummaryTable* sessions = *day.sessions) {
    FreeNameTable(sessions);
    free(sessions);
  }
  *day.tables = nullptr;
  *day.sessions = nullptr;
  *day.tableCount = 0;
}

const char* PeriodFileWriter(const hitcore::EngineDescription& engine, const uint8_t* data, size_t size) {
  if (size < kPeriodHeaderSize) return nullptr;
  const DWORD blockOffset = GetU32(data);
  for (const StoredEngineForm& form : kStoredEngineForms) {
    // Besides the engine's own form, this skips forms with the same size word, since that word is
    // what tells two forms apart.
    if (&form == engine.periodFile->stored || form.blockSizeWord == engine.periodFile->stored->blockSizeWord) continue;
    // The block ends the file where the header says, with the other engine's size word and
    // version word, and holds no more tables than that engine has.
    if (size < kPeriodHeaderSize + form.blockSize || blockOffset != size - form.blockSize) continue;
    const uint8_t* block = data + blockOffset;
    if (GetU32(block) == form.blockSizeWord && GetU32(block + 4) == engine.stored.version &&
        GetU32(block + form.tablesCountAt) <= form.tables) {
      return form.displayName;
    }
  }
  return nullptr;
}
