// Helpers shared by the analysis-table sources: counted heap allocation, ASCII case folding of
// names, the per-table hash index, and item bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hitcore/name_tables.h"

struct AnalysisContext;

// ---- Allocation (C heap; every call counted, so tests can see what a record costs) ----

// Zero-filled block, null when memory runs out.
void* AnalysisAllocZeroed(size_t bytes);
// Resized block (the old one stays valid on failure), null when memory runs out.
void* AnalysisRealloc(void* block, size_t bytes);
// An owned copy of the text (the empty text for null), null when memory runs out.
char* AnalysisCopyText(const char* text);
// Allocations (new blocks and resizes) made since the process started.
uint64_t AnalysisAllocationCount();

// ---- Names without regard to case (ASCII letters only) ----

// <0, 0, >0 as a folds before, equals or follows b.
int CompareNamesNoCase(const char* a, const char* b);
// Whether the texts are equal without regard to case.
bool NamesEqualNoCase(const char* a, const char* b);
// A hash of the case-folded text; the second form for a caller that knows its length.
DWORD HashNameNoCase(const char* text);
DWORD HashNameNoCase(const char* text, size_t length);

// ---- Hash index of a table (names of live slots; the "Others" item is never indexed) ----

// Builds the index when the table has none; false when memory runs out.
bool EnsureNameIndex(SummaryTable* table);
// Makes room for `extra` more names without growing later; false when memory runs out.
// A table without an index needs no room (it is built on its next look-up).
bool ReserveNameIndex(SummaryTable* table, DWORD extra);
// Adds the slot under its item's name (room reserved first); nothing when no index is built.
// The forms with `hash` take HashNameNoCase of the item's name from a caller that has it.
void NameIndexAdd(SummaryTable* table, DWORD slot);
void NameIndexAdd(SummaryTable* table, DWORD slot, DWORD hash);
// Removes the slot (its item still named); nothing when no index is built.
void NameIndexRemove(SummaryTable* table, DWORD slot);
void NameIndexRemove(SummaryTable* table, DWORD slot, DWORD hash);
// The top item and the other item named `name` (-1 when none); the index must be built.
void NameIndexLookup(const SummaryTable* table, const char* name, LONG* topSlot, LONG* otherSlot);
void NameIndexLookup(const SummaryTable* table, const char* name, DWORD hash, LONG* topSlot, LONG* otherSlot);
// The item named `name` that is not on the top list (-1 when none): a look-up that needs no
// top item stops at it. The index must be built.
LONG NameIndexFindCached(const SummaryTable* table, const char* name, DWORD hash);
// qvNameLength of a name of `length` bytes: names this long or longer all keep kLongNameLength.
constexpr WORD kLongNameLength = 0xFFFF;
inline WORD IndexedNameLength(size_t length) {
  return length < kLongNameLength ? static_cast<WORD>(length) : kLongNameLength;
}
// Whether the first and the last sizeof(Word) of `length` (at least that many) bytes at `a` and
// `b` are the same: two overlapping loads each.
template <typename Word>
inline bool SameEnds(const char* a, const char* b, size_t length) {
  Word a0, a1, b0, b1;
  memcpy(&a0, a, sizeof a0);
  memcpy(&b0, b, sizeof b0);
  memcpy(&a1, a + length - sizeof a1, sizeof a1);
  memcpy(&b1, b + length - sizeof b1, sizeof b1);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}
// Whether the `length` bytes at `a` and `b` are the same. Most names are short: up to 32 bytes
// (host names, domains) they are compared without a call.
inline bool SameNameBytes(const char* a, const char* b, size_t length) {
  if (length > 32) return memcmp(a, b, length) == 0;
  if (length > 16) {
    // The first and the last 16 bytes, eight at a time.
    return SameEnds<uint64_t>(a, b, 16) && SameEnds<uint64_t>(a + length - 16, b + length - 16, 16);
  }
  if (length >= 8) return SameEnds<uint64_t>(a, b, length);
  if (length >= 4) return SameEnds<uint32_t>(a, b, length);
  for (size_t n = 0; n < length; ++n) {
    if (a[n] != b[n]) return false;
  }
  return true;
}
// Whether an indexed item is spelled exactly as the `length` bytes of `name`: mostly told by
// the lengths alone, without reading the item's text.
inline bool IndexedSpelling(const NameTableItem* item, const char* name, size_t length) {
  if (item->qvNameLength != IndexedNameLength(length)) return false;
  if (length >= kLongNameLength && strlen(item->qvString) != length) return false;
  return SameNameBytes(item->qvString, name, length);
}
// The slot of the row `row` (slot + 1; 0: none) a caller kept for `name` (of `length` bytes):
// when the row is live, off the top list and spelled exactly like the name, and the index is
// built, it is what NameIndexFindCached would find, without hashing. -1 otherwise.
inline LONG NameIndexFindAt(const SummaryTable* table, DWORD row, const char* name, size_t length) {
  if (row == 0 || table->indexCapacity == 0) return -1;
  const DWORD slot = row - 1;
  if (slot >= SlotsInUse(table)) return -1;
  const NameTableItem* item = table->items[slot];
  // The item keeps its name's length while indexed. Only an exact spelling is taken: another
  // spelling of the name goes through the index, which finds the same item.
  if (!item || item->qvDeleted || item->qvOverflow || item->qvTopFlag || !item->qvString ||
      !IndexedSpelling(item, name, length)) {
    return -1;
  }
  return static_cast<LONG>(slot);
}
// NameIndexFindAt of the name last noted with NoteRecentName (the index has not changed since).
// Inline: runs of one name ask it for nearly every record.
inline LONG NameIndexFindRecent(const SummaryTable* table, const char* name, size_t length) {
  return NameIndexFindAt(table, table->recentSlot, name, length);
}
// NameIndexFindCached for a name of `length` bytes: a row of another length is passed over
// without reading its text.
LONG NameIndexFindCached(const SummaryTable* table, const char* name, size_t length, DWORD hash);
// Notes the slot as the one counted last (nothing when no index is built). Written only when it
// changes: a row found again leaves the table's line clean.
inline void NoteRecentName(SummaryTable* table, DWORD slot) {
  if (table->indexCapacity != 0 && table->recentSlot != slot + 1) table->recentSlot = slot + 1;
}
// The hash of an indexed slot's name: kept in the item while the index is built (so an item
// leaving the table is not hashed again), computed otherwise.
DWORD IndexedNameHash(const SummaryTable* table, DWORD slot);
// Frees the index.
void FreeNameIndex(SummaryTable* table);

// ---- Names counted with their hash ----

// FindOrAddName for a name whose HashNameNoCase the caller has made: slot + 1, 0 when memory
// runs out.
DWORD FindOrAddName(SummaryTable* table, const char* name, DWORD hash);

// A name of known length (its text ends with a NUL there), hashed when a look-up first needs
// it: a name counted in several tables (a page, a client host) is measured and hashed once.
class MeasuredName {
 public:
  MeasuredName(const char* text, size_t length) : text_(text), length_(length) {}
  // A name whose HashNameNoCase is known (an indexed row's name counted in another table).
  MeasuredName(const char* text, size_t length, DWORD hash)
      : text_(text), length_(length), hash_(hash), hashed_(true) {}
  const char* Text() const { return text_; }
  size_t Length() const { return length_; }
  DWORD Hash() const {
    if (!hashed_) {
      hash_ = HashNameNoCase(text_, length_);
      hashed_ = true;
    }
    return hash_;
  }

 private:
  const char* text_;
  size_t length_;
  mutable DWORD hash_ = 0;
  mutable bool hashed_ = false;
};
// FindOrAddName of a measured name.
DWORD FindOrAddName(SummaryTable* table, const MeasuredName& name);
// Rows (slot + 1; 0: none) of a table found lately, by a key of their names made from their
// length and their first and last bytes: a few instructions where a name's hash takes dozens.
// For names that come back after a few others (a visitor's records between other visitors');
// a row is taken only when it is still spelled exactly like the name.
struct RecentRows {
  static constexpr int kKeyBits = 6;
  static constexpr size_t kRows = size_t{1} << kKeyBits;
  DWORD rows[kRows] = {};
  DWORD& Of(const char* text, size_t length) {
    uint64_t first = length, last = 0;
    if (length >= 8) {
      memcpy(&first, text, 8);
      memcpy(&last, text + length - 8, 8);
    } else if (length >= 4) {
      uint32_t a, b;
      memcpy(&a, text, 4);
      memcpy(&b, text + length - 4, 4);
      first = a;
      last = b;
    } else if (length != 0) {
      first = static_cast<unsigned char>(text[0]);
      last = static_cast<unsigned char>(text[length - 1]);
    }
    // Names differ mostly at one end (host names at the front, addresses at the back).
    const uint64_t h = ((first ^ length) * 0x9E3779B97F4A7C15ull ^ last) * 0xff51afd7ed558ccdull;
    return rows[h >> (64 - kKeyBits)];
  }
};
// InsertNameItem of a measured name without a key. `recent`, when given, are the rows the caller
// found lately in the table: the name's row there is tried before the name is hashed.
DWORD InsertMeasuredName(int kind, DWORD* isNew, AnalysisContext* context, SummaryTable* table,
                         const MeasuredName& name, DWORD now, DWORD timeout, DWORD maxTop,
                         RecentRows* recent = nullptr);
// InsertMeasuredName with what the insertion needs of the engine's analysis given as `hooks`.
DWORD InsertMeasuredNameWith(const NameInsertHooks& hooks, int kind, DWORD* isNew, SummaryTable* table,
                             const MeasuredName& name, DWORD now, DWORD timeout, DWORD maxTop,
                             RecentRows* recent = nullptr);

// ---- Items ----

// A new zero-filled item with size, version and -1 links; null when memory runs out.
NameTableItem* NewNameItem();
// The same taken from the table's item blocks (one allocation for many items, released by
// FreeNameTable).
NameTableItem* NewTableItem(SummaryTable* table);
// Frees the table's item and name blocks; their items and names must not be used any more.
void FreeTableBlocks(SummaryTable* table);
// A copy of the `length` bytes at `text` and a NUL, kept among the table's names; `*inBlock`
// tells whether it went there (else it is an allocation of its own). Null when memory runs out.
char* StoreTableName(SummaryTable* table, const char* text, size_t length, bool* inBlock);
// Gives back a name of StoreTableName that no item took.
void DropTableName(SummaryTable* table, char* name, bool inBlock);
// Frees the item's name, or leaves a name of the table's blocks for the table to reuse (null:
// to be freed with the table); the item is left without a name.
void FreeItemName(SummaryTable* table, NameTableItem* item);
// Frees a chain of malloc'ed blocks, each linked to the one before by its `next`.
template <typename Block>
void FreeBlockChain(Block* block) {
  while (block) {
    Block* before = block->next;
    std::free(block);
    block = before;
  }
}
// Adds hits, interval hits, users, interval users, non-cached hits and bytes of `from` to `to`;
// false, with nothing added, when memory runs out.
[[nodiscard]] bool AddItemCounters(NameTableItem* to, const NameTableItem* from);
// Adds the interval hits and users of `from` to `to`; false, with nothing added, when memory
// runs out.
[[nodiscard]] bool MergeItemIntervals(NameTableItem* to, const NameTableItem* from);
// Whether slot 0 is the "Others" item.
bool HasOthersItem(const SummaryTable* table);
// Frees a live slot: its name and details, zeroes the item, marks it freed and pushes it on
// the free list (qvCount and the index are the caller's).
void ReleaseSlot(SummaryTable* table, DWORD slot);
// Frees a visitor item's 12 lists (the thread keeps a few for new visits).
void FreeVisitorLists(NameTableItem* item);
// 12 empty lists a visit freed on this thread (their size and version as they were), or null.
// A kept list's capacity counts values as wide as those of the row that gave it (the proxy's
// rows hold four bytes): a taker may only store values of two bytes through it.
TopNameTable* TakeKeptVisitorLists();
