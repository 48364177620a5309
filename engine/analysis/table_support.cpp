// Allocation, case folding, the per-table hash index and item bookkeeping of the name tables.
#include "table_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "analysis_engine.h"
#include "engine_description.h"
#include "qvwin/qvpath.h"

namespace {

inline unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// The index keeps at most half of its entries in use, so probes stay short; a table with a
// fuller index (SummaryTable::fullerIndex) keeps at most four fifths and grows by about half.
constexpr DWORD kMinIndexCapacity = 16;

bool IndexHasRoomFor(const SummaryTable* table, DWORD names) {
  if (table->indexCapacity == 0) return false;
  if (table->fullerIndex) return uint64_t{names} * 5 <= uint64_t{table->indexCapacity} * 4;
  return uint64_t{names} * 2 <= table->indexCapacity;
}

void PlaceEntry(NameIndexEntry* entries, DWORD capacity, bool fuller, DWORD hash, DWORD slot) {
  DWORD i = IndexHome(hash, capacity, fuller);
  while (entries[i].slot != kIndexEmpty) i = IndexNext(i, capacity);
  entries[i].hash = hash;
  entries[i].slot = slot;
}

bool Indexable(const SummaryTable* table, DWORD slot) {
  const NameTableItem* item = table->items[slot];
  return item && !item->qvDeleted && !item->qvOverflow && item->qvString;
}

// Rehashes into `capacity` entries.
bool ResizeIndex(SummaryTable* table, DWORD capacity) {
  auto* entries = static_cast<NameIndexEntry*>(AnalysisAllocZeroed(sizeof(NameIndexEntry) * capacity));
  if (!entries) return false;
  for (DWORD i = 0; i < capacity; ++i) entries[i].slot = kIndexEmpty;
  for (DWORD i = 0; i < table->indexCapacity; ++i) {
    if (table->indexEntries[i].slot != kIndexEmpty) PlaceEntry(entries, capacity, table->fullerIndex, table->indexEntries[i].hash, table->indexEntries[i].slot);
  }
  free(table->indexEntries);
  table->indexEntries = entries;
  table->indexCapacity = capacity;
  table->recentSlot = 0;
  return true;
}

DWORD CapacityFor(const SummaryTable* table, DWORD names) {
  if (table->fullerIndex) {
    return static_cast<DWORD>(std::clamp<uint64_t>(uint64_t{names} * 15 / 8, kMinIndexCapacity, 0x80000000u));
  }
  DWORD capacity = kMinIndexCapacity;
  while (static_cast<uint64_t>(names) * 2 > capacity && capacity < 0x80000000u) capacity <<= 1;
  return capacity;
}

}  // namespace

void* AnalysisAllocZeroed(size_t bytes) {
  DefaultAnalysisEngine().allocations.fetch_add(1, std::memory_order_relaxed);
  return calloc(1, bytes ? bytes : 1);
}

void* AnalysisRealloc(void* block, size_t bytes) {
  DefaultAnalysisEngine().allocations.fetch_add(1, std::memory_order_relaxed);
  return realloc(block, bytes ? bytes : 1);
}

char* AnalysisCopyText(const char* text) {
  if (!text) text = "";
  const size_t length = strlen(text);
  DefaultAnalysisEngine().allocations.fetch_add(1, std::memory_order_relaxed);
  auto* copy = static_cast<char*>(malloc(length + 1));
  if (copy) memcpy(copy, text, length + 1);
  return copy;
}

uint64_t AnalysisAllocationCount() { return DefaultAnalysisEngine().allocations.load(std::memory_order_relaxed); }

int CompareNamesNoCase(const char* a, const char* b) {
  const auto* p = reinterpret_cast<const unsigned char*>(a);
  const auto* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    // Names compared mostly share a prefix in one spelling: equal bytes need no folding.
    if (*p == *q) {
      if (*p == 0) return 0;
      continue;
    }
    const int d = Fold(*p) - Fold(*q);
    if (d != 0) return d;
  }
}

bool NamesEqualNoCase(const char* a, const char* b) {
  // A name is almost always looked up in the spelling it was stored with.
  return strcmp(a, b) == 0 || CompareNamesNoCase(a, b) == 0;
}

namespace {

inline uint64_t MixWord(uint64_t h, uint64_t word) {
  h ^= word;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

// The last `count` (1-7) bytes of the `length`-byte text as the low bytes of a word, read in
// place: a word put together by a small copy on the stack cannot be forwarded to its load and
// stalls the hash.
inline uint64_t TailWord(const char* text, size_t length, size_t count) {
  if (length >= 8) {
    uint64_t word;
    memcpy(&word, text + length - 8, 8);
    return word >> (8 * (8 - count));
  }
  // A short name: two overlapping loads; the bytes they share are the same, so OR joins them.
  if (count >= 4) {
    uint32_t low, high;
    memcpy(&low, text, 4);
    memcpy(&high, text + count - 4, 4);
    return low | (uint64_t{high} << (8 * (count - 4)));
  }
  if (count >= 2) {
    uint16_t low, high;
    memcpy(&low, text, 2);
    memcpy(&high, text + count - 2, 2);
    return low | (uint64_t{high} << (8 * (count - 2)));
  }
  return static_cast<unsigned char>(text[0]);
}

}  // namespace

DWORD HashNameNoCase(const char* text) { return HashNameNoCase(text, strlen(text)); }

DWORD HashNameNoCase(const char* text, size_t length) {
  // Eight case-folded bytes per step, so long URLs cost a few multiplications.
  uint64_t h = 0x2545F4914F6CDD1Dull ^ length;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    memcpy(&word, text + at, 8);
    h = MixWord(h, qvp::LowerAsciiWord(word));
  }
  if (at < length) h = MixWord(h, qvp::LowerAsciiWord(TailWord(text, length, length - at)));
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<DWORD>(h);
}

bool EnsureNameIndex(SummaryTable* table) {
  if (table->indexCapacity != 0) return true;
  const DWORD slots = table->items ? SlotsInUse(table) : 0;
  const DWORD capacity = CapacityFor(table, table->qvCount + 1);
  auto* entries = static_cast<NameIndexEntry*>(AnalysisAllocZeroed(sizeof(NameIndexEntry) * capacity));
  if (!entries) return false;
  for (DWORD i = 0; i < capacity; ++i) entries[i].slot = kIndexEmpty;
  DWORD used = 0;
  for (DWORD slot = 0; slot < slots; ++slot) {
    if (!Indexable(table, slot)) continue;
    NameTableItem* item = table->items[slot];
    const size_t length = strlen(item->qvString);
    item->qvNameLength = IndexedNameLength(length);
    item->qvNameHash = HashNameNoCase(item->qvString, length);
    PlaceEntry(entries, capacity, table->fullerIndex, item->qvNameHash, slot);
    ++used;
  }
  table->indexEntries = entries;
  table->indexCapacity = capacity;
  table->indexUsed = used;
  table->recentSlot = 0;
  return true;
}

bool ReserveNameIndex(SummaryTable* table, DWORD extra) {
  if (table->indexCapacity == 0) return true;
  const DWORD wanted = table->indexUsed + extra;
  if (IndexHasRoomFor(table, wanted)) return true;
  return ResizeIndex(table, CapacityFor(table, wanted));
}

void NameIndexAdd(SummaryTable* table, DWORD slot) {
  if (table->indexCapacity == 0 || !Indexable(table, slot)) return;
  NameIndexAdd(table, slot, HashNameNoCase(table->items[slot]->qvString));
}

void NameIndexAdd(SummaryTable* table, DWORD slot, DWORD hash) {
  if (table->indexCapacity == 0 || !Indexable(table, slot)) return;
  if (!IndexHasRoomFor(table, table->indexUsed + 1) && !ResizeIndex(table, CapacityFor(table, table->indexUsed + 1))) {
    FreeNameIndex(table);  // rebuilt from the items on the next look-up
    return;
  }
  table->items[slot]->qvNameHash = hash;
  table->items[slot]->qvNameLength = IndexedNameLength(strlen(table->items[slot]->qvString));
  PlaceEntry(table->indexEntries, table->indexCapacity, table->fullerIndex, hash, slot);
  ++table->indexUsed;
  table->recentSlot = 0;
}

void NameIndexRemove(SummaryTable* table, DWORD slot) {
  if (table->indexCapacity == 0 || !Indexable(table, slot)) return;
  NameIndexRemove(table, slot, HashNameNoCase(table->items[slot]->qvString));
}

void NameIndexRemove(SummaryTable* table, DWORD slot, DWORD hash) {
  if (table->indexCapacity == 0 || !Indexable(table, slot)) return;
  const DWORD capacity = table->indexCapacity;
  NameIndexEntry* entries = table->indexEntries;
  DWORD i = IndexHome(hash, capacity, table->fullerIndex);
  while (entries[i].slot != slot) {
    if (entries[i].slot == kIndexEmpty) return;
    i = IndexNext(i, capacity);
  }
  // Backward-shift deletion keeps every probe run unbroken without tombstones.
  DWORD j = i;
  for (;;) {
    j = IndexNext(j, capacity);
    if (entries[j].slot == kIndexEmpty) break;
    const DWORD home = IndexHome(entries[j].hash, capacity, table->fullerIndex);
    const bool between = (i <= j) ? (i < home && home <= j) : (i < home || home <= j);
    if (!between) {
      entries[i] = entries[j];
      i = j;
    }
  }
  entries[i].slot = kIndexEmpty;
  --table->indexUsed;
  table->recentSlot = 0;
}

void NameIndexLookup(const SummaryTable* table, const char* name, LONG* topSlot, LONG* otherSlot) {
  *topSlot = -1;
  *otherSlot = -1;
  if (table->indexCapacity == 0) return;
  NameIndexLookup(table, name, HashNameNoCase(name), topSlot, otherSlot);
}

void NameIndexLookup(const SummaryTable* table, const char* name, DWORD hash, LONG* topSlot, LONG* otherSlot) {
  *topSlot = -1;
  *otherSlot = -1;
  if (table->indexCapacity == 0) return;
  const DWORD capacity = table->indexCapacity;
  for (DWORD i = IndexHome(hash, capacity, table->fullerIndex); table->indexEntries[i].slot != kIndexEmpty; i = IndexNext(i, capacity)) {
    const NameIndexEntry& entry = table->indexEntries[i];
    if (entry.hash != hash) continue;
    const NameTableItem* item = table->items[entry.slot];
    if (!NamesEqualNoCase(item->qvString, name)) continue;
    if (item->qvTopFlag) {
      *topSlot = static_cast<LONG>(entry.slot);
    } else {
      *otherSlot = static_cast<LONG>(entry.slot);
      if (table->TopCount == 0) return;  // without top items a name is held once
    }
    if (*topSlot >= 0 && *otherSlot >= 0) return;
  }
}

LONG NameIndexFindCached(const SummaryTable* table, const char* name, DWORD hash) {
  if (table->indexCapacity == 0) return -1;
  const DWORD capacity = table->indexCapacity;
  for (DWORD i = IndexHome(hash, capacity, table->fullerIndex); table->indexEntries[i].slot != kIndexEmpty; i = IndexNext(i, capacity)) {
    const NameIndexEntry& entry = table->indexEntries[i];
    if (entry.hash != hash) continue;
    const NameTableItem* item = table->items[entry.slot];
    if (!item->qvTopFlag && NamesEqualNoCase(item->qvString, name)) return static_cast<LONG>(entry.slot);
  }
  return -1;
}

LONG NameIndexFindCached(const SummaryTable* table, const char* name, size_t length, DWORD hash) {
  if (table->indexCapacity == 0) return -1;
  const DWORD capacity = table->indexCapacity;
  const WORD indexedLength = IndexedNameLength(length);
  for (DWORD i = IndexHome(hash, capacity, table->fullerIndex); table->indexEntries[i].slot != kIndexEmpty; i = IndexNext(i, capacity)) {
    const NameIndexEntry& entry = table->indexEntries[i];
    if (entry.hash != hash) continue;
    const NameTableItem* item = table->items[entry.slot];
    // Folding keeps the length: another spelling of the name has this length too.
    if (item->qvTopFlag || item->qvNameLength != indexedLength) continue;
    if (IndexedSpelling(item, name, length) || NamesEqualNoCase(item->qvString, name)) {
      return static_cast<LONG>(entry.slot);
    }
  }
  return -1;
}

DWORD IndexedNameHash(const SummaryTable* table, DWORD slot) {
  const NameTableItem* item = table->items[slot];
  return table->indexCapacity != 0 ? item->qvNameHash : HashNameNoCase(item->qvString);
}

void FreeNameIndex(SummaryTable* table) {
  free(table->indexEntries);
  table->indexEntries = nullptr;
  table->indexCapacity = 0;
  table->indexUsed = 0;
  table->recentSlot = 0;
}

NameTableItem* NewNameItem() {
  auto* item = static_cast<NameTableItem*>(AnalysisAllocZeroed(sizeof(NameTableItem)));
  if (!item) return nullptr;
  item->qvPrevLink = kNoSlot;
  item->qvNextLink = kNoSlot;
  return item;
}

// A table's items come in blocks that grow with it, from a few (most tables stay small) to
// kMostBlockItems.
constexpr DWORD kFirstBlockItems = 8;
constexpr DWORD kMostBlockItems = 512;

struct ItemBlock {
  ItemBlock* next;  // the block before
  DWORD capacity;
  DWORD used;
  alignas(NameTableItem) unsigned char rows[1];  // `capacity` rows of the table's row size
};

// A table's names are packed one behind the other in blocks that grow with it: a name of its
// own allocation costs the allocator's header and rounding, more than a short name itself. A
// name freed while the table lives keeps a list link in its bytes and is reused by the next name
// of its size (a visitor table frees a name for nearly every new visit, mostly of a few sizes).
constexpr size_t kFirstNameBlock = 256;     // bytes of the first block, its header included
constexpr size_t kMostNameBlock = 32768;
constexpr size_t kLongestBlockName = 2048;  // longer names (NUL included) are allocated alone
constexpr size_t kShortestReused = sizeof(char*);
constexpr size_t kReusedSizes = 120;        // names of 8 to 127 bytes (NUL included) are reused

struct NameBlock {
  NameBlock* next;  // the block before
  uint32_t room;    // bytes of text
  uint32_t used;
  char text[1];     // `room` of them
};

struct TableBlocks {
  ItemBlock* items;
  NameBlock* names;
  char** freeNames;  // kReusedSizes lists by size, made when the first name is given back
};

namespace {

TableBlocks* BlocksOf(SummaryTable* table) {
  if (!table->blocks) table->blocks = static_cast<TableBlocks*>(AnalysisAllocZeroed(sizeof(TableBlocks)));
  return table->blocks;
}

// The list of freed names of `size` bytes, or null when such names are not kept.
char** FreeNameList(TableBlocks* blocks, size_t size) {
  if (!blocks->freeNames || size < kShortestReused || size >= kShortestReused + kReusedSizes) return nullptr;
  return &blocks->freeNames[size - kShortestReused];
}

// Room for `size` bytes at the end of the table's names; null when memory runs out.
char* NameRoom(TableBlocks* blocks, size_t size) {
  NameBlock* block = blocks->names;
  if (!block || block->room - block->used < size) {
    const size_t header = offsetof(NameBlock, text);
    size_t bytes = block ? std::min(2 * (header + block->room), kMostNameBlock) : kFirstNameBlock;
    bytes = std::max(bytes, header + size);
    auto* made = static_cast<NameBlock*>(AnalysisRealloc(nullptr, bytes));
    if (!made) return nullptr;
    made->next = block;
    made->room = static_cast<uint32_t>(bytes - header);
    made->used = 0;
    blocks->names = block = made;
  }
  char* room = block->text + block->used;
  block->used += static_cast<uint32_t>(size);
  return room;
}

}  // namespace

NameTableItem* NewTableItem(SummaryTable* table) {
  TableBlocks* blocks = BlocksOf(table);
  if (!blocks) return nullptr;
  ItemBlock* block = blocks->items;
  const size_t rowSize = table->shortRows ? kShortRowSize : sizeof(NameTableItem);
  if (!block || block->used == block->capacity) {
    const DWORD capacity = block ? std::min(block->capacity * 2, kMostBlockItems) : kFirstBlockItems;
    auto* made = static_cast<ItemBlock*>(AnalysisAllocZeroed(offsetof(ItemBlock, rows) + rowSize * capacity));
    if (!made) return nullptr;
    made->next = block;
    made->capacity = capacity;
    blocks->items = block = made;
  }
  auto* item = reinterpret_cast<NameTableItem*>(block->rows + rowSize * block->used++);
  item->qvPrevLink = kNoSlot;
  item->qvNextLink = kNoSlot;
  item->qvInBlock = table->shortRows ? kItemInBlock | kShortRow : kItemInBlock;
  return item;
}

char* StoreTableName(SummaryTable* table, const char* text, size_t length, bool* inBlock) {
  *inBlock = false;
  const size_t size = length + 1;
  char* room = nullptr;
  TableBlocks* blocks = size <= kLongestBlockName ? BlocksOf(table) : nullptr;
  if (blocks) {
    char** freed = FreeNameList(blocks, size);
    if (freed && *freed) {
      room = *freed;
      char* next = nullptr;  // the next freed name, kept in this one's first bytes
      memcpy(&next, room, sizeof next);
      *freed = next;
    } else {
      room = NameRoom(blocks, size);
    }
    *inBlock = room != nullptr;
  } else if (size > kLongestBlockName) {
    room = static_cast<char*>(AnalysisRealloc(nullptr, size));
  }
  if (!room) return nullptr;
  memcpy(room, text, length);
  room[length] = '\0';
  return room;
}

void DropTableName(SummaryTable* table, char* name, bool inBlock) {
  if (!name) return;
  if (!inBlock) {
    free(name);
    return;
  }
  TableBlocks* blocks = table->blocks;
  const size_t size = strlen(name) + 1;
  if (size < kShortestReused || size >= kShortestReused + kReusedSizes) return;
  if (!blocks->freeNames) {
    blocks->freeNames = static_cast<char**>(AnalysisAllocZeroed(sizeof(char*) * kReusedSizes));
    if (!blocks->freeNames) return;  // the name stays unused until the table goes
  }
  char** freed = FreeNameList(blocks, size);
  memcpy(name, freed, sizeof *freed);
  *freed = name;
}

void FreeItemName(SummaryTable* table, NameTableItem* item) {
  const bool inBlock = (item->qvInBlock & kNameInBlock) != 0;
  if (!inBlock || table) DropTableName(table, item->qvString, inBlock);
  item->qvString = nullptr;
  item->qvInBlock &= static_cast<uint8_t>(~kNameInBlock);
}

void FreeTableBlocks(SummaryTable* table) {
  TableBlocks* blocks = table->blocks;
  if (!blocks) return;
  FreeBlockChain(blocks->items);
  FreeBlockChain(blocks->names);
  free(blocks->freeNames);
  free(blocks);
  table->blocks = nullptr;
}

bool AddItemCounters(NameTableItem* to, const NameTableItem* from) {
  if (!MergeItemIntervals(to, from)) return false;
  to->qvTotalByHits += from->qvTotalByHits;
  to->qvTotalByUsers += from->qvTotalByUsers;
  to->qvNonCachedTotalByHits += from->qvNonCachedTotalByHits;
  to->qvTotalBytes += from->qvTotalBytes;
  return true;
}

bool HasOthersItem(const SummaryTable* table) {
  return table->items && SlotsInUse(table) > 0 && table->items[0] && table->items[0]->qvOverflow;
}

namespace {

// The lists of visits that ended, kept for the next new visits of the thread: a visit's lists
// and their first values cost a dozen allocations, and visits end about as often as they begin.
// A kept list is empty; its values stay when they are few.
class KeptVisitorLists {
 public:
  static constexpr int kMost = 32;
  static constexpr DWORD kMostKeptValues = 64;  // of a list's values (at least two bytes each)
  ~KeptVisitorLists() {
    for (int n = 0; n < count_; ++n) Free(lists_[n], kVisitorDetailLists);
  }
  // Keeps `lists` (`count` of them) or frees them.
  void Give(TopNameTable* lists, DWORD count) {
    if (count != kVisitorDetailLists || count_ == kMost) {
      Free(lists, count);
      return;
    }
    for (DWORD i = 0; i < count; ++i) {
      TopNameTable& list = lists[i];
      // A capacity counts values of the list's own width (two bytes or more): it holds as many
      // for the next user's values, which are two bytes or more. A list without one (values of
      // exactly its count) is grown by reallocation anyway.
      const DWORD held = list.capacity ? list.capacity : list.count;
      if (held > kMostKeptValues) {
        free(list.values);
        list.values = nullptr;
        list.capacity = 0;
      }
      list.count = 0;
    }
    lists_[count_++] = lists;
  }
  // kVisitorDetailLists empty lists, or null when none is kept.
  TopNameTable* Take() { return count_ ? lists_[--count_] : nullptr; }

 private:
  static void Free(TopNameTable* lists, DWORD count) {
    for (DWORD i = 0; i < count; ++i) free(lists[i].values);
    free(lists);
  }
  TopNameTable* lists_[kMost] = {};
  int count_ = 0;
};

thread_local KeptVisitorLists t_keptLists;

}  // namespace

TopNameTable* TakeKeptVisitorLists() { return t_keptLists.Take(); }

void FreeVisitorLists(NameTableItem* item) {
  if (item->topNames) t_keptLists.Give(item->topNames, item->qvTopNamesCount);
  item->details = nullptr;
  item->qvTopNamesCount = 0;
}

void ReleaseSlot(SummaryTable* table, DWORD slot) {
  NameTableItem* item = table->items[slot];
  FreeItemName(table, item);
  FreeVisitorLists(item);
  FreeItemIntervals(item);
  const uint8_t inBlock = item->qvInBlock;
  // Cleared over its own bytes, each size a constant (a visitor table frees a row per visit).
  if (inBlock & kShortRow) {
    memset(item, 0, kShortRowSize);
  } else {
    memset(item, 0, sizeof *item);
  }
  item->qvInBlock = inBlock;
  item->qvDeleted = 1;
  item->qvPrevLink = kNoSlot;
  item->qvNextLink = table->DeleteListHead;
  table->DeleteListHead = static_cast<LONG>(slot);
  ++table->DeleteCount;
  table->sortedIndexValid = 0;
}
