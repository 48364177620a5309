// The per-interval counters of table items: up to kInlineIntervals intervals in the item, then a
// block of the intervals the item was counted in (see ItemIntervals in hitcore/analysis.h).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "table_support.h"

namespace {

// A block: a mask of the intervals it holds, then the hits and the users of each, in interval
// order. Its item's keys tell the interval counted last (kNoLatest: none), how many entries the
// block has room for, and the entry of that interval. A large table's names are mostly counted
// on a scattered third of the days, so a block of every interval would be mostly zeros; a block
// that would hold more than kMostSparse grows into one of every interval (a full mask), where
// interval k is entry k.
constexpr uint8_t kNoLatest = 0xFF;
// Two entries and the mask fill the smallest allocation: most blocks hold two or three intervals.
constexpr DWORD kFirstBlockRoom = 2;
constexpr DWORD kMostSparse = 16;

// The bits set: the build targets processors without a population count instruction.
inline DWORD Bits(DWORD v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

DWORD& BlockMask(const ItemIntervals& iv) { return iv.block[0]; }
DWORD BlockCount(const ItemIntervals& iv) { return Bits(BlockMask(iv)); }
DWORD BlockRoom(const ItemIntervals& iv) { return iv.keys[1]; }
// The entry of interval k: the intervals below it that the block holds.
DWORD EntryOf(const ItemIntervals& iv, DWORD k) { return Bits(BlockMask(iv) & ((DWORD{1} << k) - 1)); }
DWORD* Entry(const ItemIntervals& iv, DWORD at) { return iv.block + 1 + 2 * at; }
// The hits and users of interval k in the block, or null when it holds none.
const DWORD* BlockEntry(const ItemIntervals& iv, DWORD k) {
  return (BlockMask(iv) >> k & 1) ? Entry(iv, EntryOf(iv, k)) : nullptr;
}

// The inline entry of interval k, or -1.
int InlineEntry(const ItemIntervals& iv, DWORD k) {
  for (int i = 0; i < iv.used; ++i) {
    if (iv.keys[i] == k) return i;
  }
  return -1;
}

// Calls f(k, hits, users) for every interval the counters hold.
template <typename F>
void ForEachInterval(const ItemIntervals& iv, F f) {
  if (iv.used != kIntervalsInBlock) {
    for (uint8_t i = 0; i < iv.used; ++i) f(DWORD{iv.keys[i]}, iv.few.hits[i], iv.few.users[i]);
    return;
  }
  DWORD at = 0;
  for (DWORD mask = BlockMask(iv); mask != 0; mask &= mask - 1, ++at) {
    f(static_cast<DWORD>(std::countr_zero(mask)), Entry(iv, at)[0], Entry(iv, at)[1]);
  }
}

// Makes the counters a block with room for `extra` more intervals (the inline ones need no block
// while they fit); false, with nothing changed, when memory runs out.
bool MakeRoom(ItemIntervals* iv, DWORD extra) {
  const bool inBlock = iv->used == kIntervalsInBlock;
  const DWORD count = inBlock ? BlockCount(*iv) : iv->used;
  if (!inBlock && count + extra <= kInlineIntervals) return true;
  if (inBlock && count + extra <= BlockRoom(*iv)) return true;
  const DWORD room = inBlock ? BlockRoom(*iv) : 0;
  // Two entries more at a time: each step is the allocator's next size (16 bytes), so a block
  // keeps at most one entry spare, where doubling could leave half of its room unused.
  DWORD wanted = std::max({count + extra, kFirstBlockRoom, room + 2});
  wanted += wanted & 1;
  if (wanted > kMostSparse) wanted = kMaxIntervals;
  auto* block = static_cast<DWORD*>(AnalysisAllocZeroed(sizeof(DWORD) * (1 + 2 * wanted)));
  if (!block) return false;
  if (inBlock && wanted < kMaxIntervals) {
    memcpy(block, iv->block, sizeof(DWORD) * (1 + 2 * count));
  } else {
    DWORD mask = wanted == kMaxIntervals ? ~DWORD{0} : 0;
    if (!inBlock) {
      for (uint8_t i = 0; i < iv->used; ++i) mask |= DWORD{1} << iv->keys[i];
    }
    block[0] = mask;
    ForEachInterval(*iv, [&](DWORD k, DWORD hits, DWORD users) {
      DWORD* entry = block + 1 + 2 * Bits(mask & ((DWORD{1} << k) - 1));
      entry[0] = hits;
      entry[1] = users;
    });
  }
  if (inBlock) free(iv->block);
  iv->keys[0] = kNoLatest;
  iv->block = block;
  iv->used = kIntervalsInBlock;
  iv->keys[1] = static_cast<uint8_t>(wanted);
  return true;
}

// Adds to interval k (below kMaxIntervals) of a block that holds it or has room for it, and
// notes it as the interval counted last.
void AddToBlock(ItemIntervals& iv, DWORD k, DWORD hits, DWORD users) {
  const DWORD at = EntryOf(iv, k);
  DWORD* entry = Entry(iv, at);
  if (!(BlockMask(iv) >> k & 1)) {
    // A log read in time order mostly adds the block's last interval: nothing to move.
    const DWORD behind = BlockCount(iv) - at;
    if (behind != 0) memmove(entry + 2, entry, sizeof(DWORD) * 2 * behind);
    entry[0] = 0;
    entry[1] = 0;
    BlockMask(iv) |= DWORD{1} << k;
  }
  entry[0] += hits;
  entry[1] += users;
  iv.keys[0] = static_cast<uint8_t>(k);
  iv.keys[2] = static_cast<uint8_t>(at);
}

}  // namespace

DWORD ItemIntervalHits(const NameTableItem* item, DWORD k) {
  const ItemIntervals& iv = item->intervals;
  if (k >= kMaxIntervals) return 0;
  if (iv.used == kIntervalsInBlock) {
    const DWORD* entry = BlockEntry(iv, k);
    return entry ? entry[0] : 0;
  }
  const int i = InlineEntry(iv, k);
  return i < 0 ? 0 : iv.few.hits[i];
}

DWORD ItemIntervalUsers(const NameTableItem* item, DWORD k) {
  const ItemIntervals& iv = item->intervals;
  if (k >= kMaxIntervals) return 0;
  if (iv.used == kIntervalsInBlock) {
    const DWORD* entry = BlockEntry(iv, k);
    return entry ? entry[1] : 0;
  }
  const int i = InlineEntry(iv, k);
  return i < 0 ? 0 : iv.few.users[i];
}

BOOL AddItemIntervals(NameTableItem* item, DWORD k, DWORD hits, DWORD users) {
  ItemIntervals& iv = item->intervals;
  if (k >= kMaxIntervals) return 1;
  if (iv.used != kIntervalsInBlock) {
    int i = InlineEntry(iv, k);
    if (i < 0) {
      if (hits == 0 && users == 0) return 1;
      if (iv.used < kInlineIntervals) {
        i = iv.used++;
        iv.keys[i] = static_cast<uint8_t>(k);
        iv.few.hits[i] = 0;
        iv.few.users[i] = 0;
      }
    }
    if (i >= 0) {
      iv.few.hits[i] += hits;
      iv.few.users[i] += users;
      return 1;
    }
  } else if (!(BlockMask(iv) >> k & 1) && hits == 0 && users == 0) {
    return 1;
  }
  if (!(iv.used == kIntervalsInBlock && (BlockMask(iv) >> k & 1)) && !MakeRoom(&iv, 1)) return 0;
  AddToBlock(iv, k, hits, users);
  return 1;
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
  if (!MakeRoom(&counted, count)) return 0;
  for (DWORD k = 0; k < kMaxIntervals; ++k) {
    if (hits[k] == 0 && users[k] == 0) continue;
    if (counted.used == kIntervalsInBlock) {
      AddToBlock(counted, k, hits[k], users[k]);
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
  if (item->intervals.used == kIntervalsInBlock) free(item->intervals.block);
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
    fresh += iv.used == kIntervalsInBlock ? !(BlockMask(iv) >> k & 1) : InlineEntry(iv, k) < 0;
  });
  if (!MakeRoom(&iv, fresh)) return false;
  bool added = true;
  ForEachInterval(from->intervals, [&](DWORD k, DWORD hits, DWORD users) {
    added = AddItemIntervals(to, k, hits, users) && added;  // room was made: never fails
  });
  return added;
}
