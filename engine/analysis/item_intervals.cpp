// The per-interval counters of table items: up to kInlineIntervals intervals in the item, then a
// block of the intervals the item was counted in (see ItemIntervals in hitcore/analysis.h).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "table_support.h"

namespace {

// A block: a mask of the intervals it holds, then the hits and the users of each, in interval
// order (16 bits each in a narrow block, else 32). Its item's keys tell the interval counted last
// (kNoLatest: none), how many entries the block has room for, and the entry of that interval. A
// large table's names are mostly counted on a scattered third of the days, so a block of every
// interval would be mostly zeros; a block that would hold more than kMostSparse (narrow:
// kMostSparseNarrow) grows into one of every interval (a full mask), where interval k is entry k.
constexpr uint8_t kNoLatest = 0xFF;
// Two entries and the mask fill the smallest allocation: most blocks hold two or three intervals.
constexpr DWORD kFirstBlockRoom = 2;
constexpr DWORD kMostSparse = 16;
// A narrow block's entries take 4 bytes: five and the mask fill the smallest allocation, and
// four more are the allocator's next size.
constexpr DWORD kFirstNarrowRoom = 5;
constexpr DWORD kMostSparseNarrow = 17;
constexpr DWORD kNarrowMost = 0xFFFF;

// The bits set: the build targets processors without a population count instruction.
inline DWORD Bits(DWORD v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

DWORD& BlockMask(const ItemIntervals& iv) { return iv.block[0]; }
DWORD BlockCount(const ItemIntervals& iv) { return Bits(BlockMask(iv)); }
bool InBlock(const ItemIntervals& iv) { return iv.used >= kNarrowInBlock; }
bool Narrow(const ItemIntervals& iv) { return iv.used == kNarrowInBlock; }
bool Pair(const ItemIntervals& iv) { return iv.used == kNarrowPair; }
DWORD BlockRoom(const ItemIntervals& iv) { return iv.keys[1]; }
bool HoldsInterval(const ItemIntervals& iv, DWORD k) { return (BlockMask(iv) >> k & 1) != 0; }
size_t EntryBytes(bool narrow) { return narrow ? 2 * sizeof(uint16_t) : 2 * sizeof(DWORD); }
// The entry of interval k: the intervals below it that the block holds.
DWORD EntryOf(const ItemIntervals& iv, DWORD k) { return Bits(BlockMask(iv) & ((DWORD{1} << k) - 1)); }
DWORD EntryHits(const ItemIntervals& iv, DWORD at) {
  return Narrow(iv) ? reinterpret_cast<const uint16_t*>(iv.block + 1)[2 * at] : iv.block[1 + 2 * at];
}
DWORD EntryUsers(const ItemIntervals& iv, DWORD at) {
  return Narrow(iv) ? reinterpret_cast<const uint16_t*>(iv.block + 1)[2 * at + 1] : iv.block[2 + 2 * at];
}
void SetEntry(const ItemIntervals& iv, DWORD at, DWORD hits, DWORD users) {
  if (Narrow(iv)) {
    uint16_t* entry = reinterpret_cast<uint16_t*>(iv.block + 1) + 2 * at;
    entry[0] = static_cast<uint16_t>(hits);
    entry[1] = static_cast<uint16_t>(users);
  } else {
    iv.block[1 + 2 * at] = hits;
    iv.block[2 + 2 * at] = users;
  }
}
// Whether adding to interval k of a narrow block keeps its counters within 16 bits.
bool FitsNarrow(const ItemIntervals& iv, DWORD k, DWORD hits, DWORD users) {
  const bool held = HoldsInterval(iv, k);
  const DWORD at = held ? EntryOf(iv, k) : 0;
  return hits <= kNarrowMost - (held ? EntryHits(iv, at) : 0) && users <= kNarrowMost - (held ? EntryUsers(iv, at) : 0);
}

// The inline entry of interval k, or -1.
int InlineEntry(const ItemIntervals& iv, DWORD k) {
  for (int i = 0; i < iv.used; ++i) {
    if (iv.keys[i] == k) return i;
  }
  return -1;
}

// The pair's entry of interval k (0 or 1), or -1.
int PairEntry(const ItemIntervals& iv, DWORD k) { return iv.keys[0] == k ? 0 : iv.keys[1] == k ? 1 : -1; }
// Whether the counters hold interval k.
bool Holds(const ItemIntervals& iv, DWORD k) {
  return InBlock(iv) ? HoldsInterval(iv, k) : Pair(iv) ? PairEntry(iv, k) >= 0 : InlineEntry(iv, k) >= 0;
}

// Calls f(k, hits, users) for every interval the counters hold.
template <typename F>
void ForEachInterval(const ItemIntervals& iv, F f) {
  if (Pair(iv)) {
    const int first = iv.keys[0] < iv.keys[1] ? 0 : 1;
    for (const int at : {first, 1 - first}) f(DWORD{iv.keys[at]}, DWORD{iv.pair[2 * at]}, DWORD{iv.pair[2 * at + 1]});
    return;
  }
  if (!InBlock(iv)) {
    for (uint8_t i = 0; i < iv.used; ++i) f(DWORD{iv.keys[i]}, iv.few.hits[i], iv.few.users[i]);
    return;
  }
  DWORD at = 0;
  for (DWORD mask = BlockMask(iv); mask != 0; mask &= mask - 1, ++at) {
    f(static_cast<DWORD>(std::countr_zero(mask)), EntryHits(iv, at), EntryUsers(iv, at));
  }
}

// A short row's counters may be narrow (a table that keeps every name it counts).
bool NarrowAllowed(const NameTableItem* item) { return (item->qvInBlock & kShortRow) != 0; }

// The room a block grows to for `wanted` intervals from `room`.
DWORD GrownRoom(DWORD room, DWORD wanted, bool narrow) {
  if (narrow) {
    // Four entries more at a time: each step is the allocator's next size (16 bytes).
    wanted = std::max({wanted, kFirstNarrowRoom, room + 4});
    wanted = kFirstNarrowRoom + (wanted - kFirstNarrowRoom + 3) / 4 * 4;
    return wanted > kMostSparseNarrow ? kMaxIntervals : wanted;
  }
  // Two entries more at a time: each step is the allocator's next size (16 bytes), so a block
  // keeps at most one entry spare, where doubling could leave half of its room unused.
  wanted = std::max({wanted, kFirstBlockRoom, room + 2});
  wanted += wanted & 1;
  return wanted > kMostSparse ? kMaxIntervals : wanted;
}

// Makes the counters a block with room for `room` intervals (kMaxIntervals: every interval),
// narrow or not, holding what they held (which fits); false, with nothing changed, when memory
// runs out.
bool Rebuild(ItemIntervals* iv, DWORD room, bool narrow) {
  const bool inBlock = InBlock(*iv);
  auto* block = static_cast<DWORD*>(AnalysisAllocZeroed(sizeof(DWORD) + EntryBytes(narrow) * room));
  if (!block) return false;
  if (inBlock && room < kMaxIntervals && narrow == Narrow(*iv)) {
    memcpy(block, iv->block, sizeof(DWORD) + EntryBytes(narrow) * BlockCount(*iv));
  } else {
    DWORD mask = room == kMaxIntervals ? ~DWORD{0} : 0;
    ForEachInterval(*iv, [&](DWORD k, DWORD, DWORD) { mask |= DWORD{1} << k; });
    ItemIntervals made{};
    made.used = narrow ? kNarrowInBlock : kIntervalsInBlock;
    made.block = block;
    block[0] = mask;
    ForEachInterval(*iv, [&](DWORD k, DWORD hits, DWORD users) {
      SetEntry(made, Bits(mask & ((DWORD{1} << k) - 1)), hits, users);
    });
  }
  if (inBlock) free(iv->block);
  iv->keys[0] = kNoLatest;
  iv->block = block;
  iv->used = narrow ? kNarrowInBlock : kIntervalsInBlock;
  iv->keys[1] = static_cast<uint8_t>(room);
  return true;
}

// Makes the counters a block with room for `extra` more intervals (the inline ones need no block
// while they fit), narrow when `narrow` allows and what they hold fits; false, with nothing
// changed, when memory runs out.
bool MakeRoom(ItemIntervals* iv, DWORD extra, bool narrow) {
  const bool inBlock = InBlock(*iv);
  const DWORD count = inBlock ? BlockCount(*iv) : Pair(*iv) ? 2 : iv->used;
  if (!inBlock && !Pair(*iv) && count + extra <= kInlineIntervals) return true;
  if (inBlock && count + extra <= BlockRoom(*iv)) return true;
  if (inBlock) {
    narrow = Narrow(*iv);
  } else if (!Pair(*iv)) {
    for (uint8_t i = 0; i < iv->used; ++i) {
      narrow = narrow && iv->few.hits[i] <= kNarrowMost && iv->few.users[i] <= kNarrowMost;
    }
  }
  return Rebuild(iv, GrownRoom(inBlock ? BlockRoom(*iv) : 0, count + extra, narrow), narrow);
}

// Adds to interval k (below kMaxIntervals) of a block of entries of T that holds it or has room
// for it, and notes it as the interval counted last.
template <class T>
void AddToEntries(ItemIntervals& iv, DWORD k, DWORD hits, DWORD users) {
  const DWORD at = EntryOf(iv, k);
  T* entry = reinterpret_cast<T*>(iv.block + 1) + 2 * at;
  if (!HoldsInterval(iv, k)) {
    // A log read in time order mostly adds the block's last interval: nothing to move.
    const DWORD behind = BlockCount(iv) - at;
    if (behind != 0) memmove(entry + 2, entry, sizeof(T) * 2 * behind);
    entry[0] = 0;
    entry[1] = 0;
    BlockMask(iv) |= DWORD{1} << k;
  }
  entry[0] = static_cast<T>(entry[0] + hits);
  entry[1] = static_cast<T>(entry[1] + users);
  iv.keys[0] = static_cast<uint8_t>(k);
  iv.keys[2] = static_cast<uint8_t>(at);
}

// AddToEntries of the block's width; a narrow block the sum would not fit is widened first
// (false, with nothing changed, when memory runs out).
bool AddToBlock(ItemIntervals& iv, DWORD k, DWORD hits, DWORD users) {
  if (Narrow(iv)) {
    if (FitsNarrow(iv, k, hits, users)) {
      AddToEntries<uint16_t>(iv, k, hits, users);
      return true;
    }
    if (!Rebuild(&iv, BlockRoom(iv), false)) return false;
  }
  AddToEntries<DWORD>(iv, k, hits, users);
  return true;
}

}  // namespace

DWORD ItemIntervalHits(const NameTableItem* item, DWORD k) {
  const ItemIntervals& iv = item->intervals;
  if (k >= kMaxIntervals) return 0;
  if (InBlock(iv)) return HoldsInterval(iv, k) ? EntryHits(iv, EntryOf(iv, k)) : 0;
  if (Pair(iv)) return PairEntry(iv, k) < 0 ? 0 : iv.pair[2 * PairEntry(iv, k)];
  const int i = InlineEntry(iv, k);
  return i < 0 ? 0 : iv.few.hits[i];
}

DWORD ItemIntervalUsers(const NameTableItem* item, DWORD k) {
  const ItemIntervals& iv = item->intervals;
  if (k >= kMaxIntervals) return 0;
  if (InBlock(iv)) return HoldsInterval(iv, k) ? EntryUsers(iv, EntryOf(iv, k)) : 0;
  if (Pair(iv)) return PairEntry(iv, k) < 0 ? 0 : iv.pair[2 * PairEntry(iv, k) + 1];
  const int i = InlineEntry(iv, k);
  return i < 0 ? 0 : iv.few.users[i];
}

BOOL AddItemIntervals(NameTableItem* item, DWORD k, DWORD hits, DWORD users) {
  ItemIntervals& iv = item->intervals;
  if (k >= kMaxIntervals) return 1;
  if (iv.used < kNarrowPair) {  // inline: neither a pair nor a block
    int i = InlineEntry(iv, k);
    if (i < 0) {
      if (hits == 0 && users == 0) return 1;
      if (iv.used < kInlineIntervals) {
        i = iv.used++;
        iv.keys[i] = static_cast<uint8_t>(k);
        iv.few.hits[i] = 0;
        iv.few.users[i] = 0;
      } else if (NarrowAllowed(item) && std::max({iv.few.hits[0], iv.few.users[0], hits, users}) <= kNarrowMost) {
        // A second interval of a short row stays in the item while both fit in 16 bits.
        const uint16_t first[2] = {static_cast<uint16_t>(iv.few.hits[0]), static_cast<uint16_t>(iv.few.users[0])};
        iv.used = kNarrowPair;
        iv.keys[1] = static_cast<uint8_t>(k);
        iv.pair[0] = first[0];
        iv.pair[1] = first[1];
        iv.pair[2] = static_cast<uint16_t>(hits);
        iv.pair[3] = static_cast<uint16_t>(users);
        return 1;
      }
    }
    if (i >= 0) {
      iv.few.hits[i] += hits;
      iv.few.users[i] += users;
      return 1;
    }
  } else if (Pair(iv)) {
    const int at = PairEntry(iv, k);
    if (at < 0 && hits == 0 && users == 0) return 1;
    if (at >= 0) {
      uint16_t* entry = iv.pair + 2 * at;
      if (hits <= kNarrowMost - entry[0] && users <= kNarrowMost - entry[1]) {
        entry[0] = static_cast<uint16_t>(entry[0] + hits);
        entry[1] = static_cast<uint16_t>(entry[1] + users);
        return 1;
      }
      // A sum past 16 bits: the pair becomes a wide block.
      if (!Rebuild(&iv, GrownRoom(0, 2, false), false)) return 0;
    }
  } else if (!HoldsInterval(iv, k) && hits == 0 && users == 0) {
    return 1;
  }
  if (!(InBlock(iv) && HoldsInterval(iv, k)) && !MakeRoom(&iv, 1, NarrowAllowed(item))) return 0;
  return AddToBlock(iv, k, hits, users) ? 1 : 0;
}

void GetItemIntervals(const NameTableItem* item, DWORD* hits, DWORD* users) {
  const ItemIntervals& iv = item->intervals;
  memset(hits, 0, sizeof(DWORD) * kMaxIntervals);
  memset(users, 0, sizeof(DWORD) * kMaxIntervals);
  ForEachInterval(iv, [&](DWORD k, DWORD h, DWORD u) {
    hits[k] = h;
    users[k] = u;
  });
}

BOOL SetItemIntervals(NameTableItem* item, const DWORD* hits, const DWORD* users) {
  ItemIntervals counted{};
  DWORD count = 0;
  for (DWORD k = 0; k < kMaxIntervals; ++k) count += hits[k] != 0 || users[k] != 0;
  if (!MakeRoom(&counted, count, NarrowAllowed(item))) return 0;
  for (DWORD k = 0; k < kMaxIntervals; ++k) {
    if (hits[k] == 0 && users[k] == 0) continue;
    if (InBlock(counted)) {
      if (!AddToBlock(counted, k, hits[k], users[k])) {
        free(counted.block);
        return 0;
      }
    } else {
      counted.keys[counted.used] = static_cast<uint8_t>(k);
      counted.few.hits[counted.used] = hits[k];
      counted.few.users[counted.used] = users[k];
      ++counted.used;
    }
  }
  FreeItemIntervals(item);
  item->intervals = counted;
  return 1;
}

void FreeItemIntervals(NameTableItem* item) {
  if (InBlock(item->intervals)) free(item->intervals.block);
  item->intervals = ItemIntervals{};
}

bool MergeItemIntervals(NameTableItem* to, const NameTableItem* from) {
  const ItemIntervals& merged = from->intervals;
  // A visit mostly lies in one interval: one count, which makes its own room or fails unchanged.
  if (merged.used == 0) return true;
  if (merged.used == 1) return AddItemIntervals(to, merged.keys[0], merged.few.hits[0], merged.few.users[0]) != 0;
  ItemIntervals& iv = to->intervals;
  // Room first, so that a failure changes nothing.
  DWORD fresh = 0;
  ForEachInterval(from->intervals, [&](DWORD k, DWORD hits, DWORD users) {
    if (hits == 0 && users == 0) return;
    fresh += !Holds(iv, k);
  });
  if (!MakeRoom(&iv, fresh, NarrowAllowed(to))) return false;
  if (Narrow(iv)) {
    bool fits = true;
    ForEachInterval(from->intervals, [&](DWORD k, DWORD hits, DWORD users) { fits = fits && FitsNarrow(iv, k, hits, users); });
    if (!fits && !Rebuild(&iv, BlockRoom(iv), false)) return false;
  }
  bool added = true;
  ForEachInterval(from->intervals, [&](DWORD k, DWORD hits, DWORD users) {
    added = AddItemIntervals(to, k, hits, users) && added;  // room was made: never fails
  });
  return added;
}
