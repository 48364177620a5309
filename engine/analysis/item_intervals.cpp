// The per-interval counters of table items: up to kInlineIntervals intervals in the item, then a
// block of the run of intervals the item was counted in (see ItemIntervals in hitcore/analysis.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "table_support.h"

namespace {

// A block holds a multiple of this many intervals: a log read in time order adds its intervals
// one after the other, and each growth is a new block, so a block grown again doubles.
constexpr DWORD kBlockStep = 4;

DWORD BlockFirst(const ItemIntervals& iv) { return iv.keys[0]; }
DWORD BlockSpan(const ItemIntervals& iv) { return iv.keys[1]; }

// Makes the item's counters a block that holds intervals `lo` to `hi` (and every interval it
// holds already); false, with nothing changed, when memory runs out.
bool CoverIntervals(ItemIntervals* iv, DWORD lo, DWORD hi) {
  DWORD least = 0;  // intervals the new block holds at the least
  if (iv->used == kIntervalsInBlock) {
    const DWORD first = BlockFirst(*iv);
    const DWORD end = first + BlockSpan(*iv);
    if (lo >= first && hi < end) return true;
    lo = std::min(lo, first);
    hi = std::max(hi, end - 1);
    least = 2 * BlockSpan(*iv);
  } else {
    for (uint8_t i = 0; i < iv->used; ++i) {
      lo = std::min<DWORD>(lo, iv->keys[i]);
      hi = std::max<DWORD>(hi, iv->keys[i]);
    }
  }
  // Room for the intervals to come: later ones first.
  DWORD span = std::max((hi - lo + kBlockStep) / kBlockStep * kBlockStep, least);
  if (span > kMaxIntervals) span = kMaxIntervals;
  if (lo + span > kMaxIntervals) lo = kMaxIntervals - span;
  auto* block = static_cast<DWORD*>(AnalysisAllocZeroed(sizeof(DWORD) * 2 * span));
  if (!block) return false;
  if (iv->used == kIntervalsInBlock) {
    memcpy(block + 2 * (BlockFirst(*iv) - lo), iv->block, sizeof(DWORD) * 2 * BlockSpan(*iv));
    free(iv->block);
  } else {
    for (uint8_t i = 0; i < iv->used; ++i) {
      block[2 * (iv->keys[i] - lo)] = iv->few.hits[i];
      block[2 * (iv->keys[i] - lo) + 1] = iv->few.users[i];
    }
  }
  iv->block = block;
  iv->used = kIntervalsInBlock;
  iv->keys[0] = static_cast<uint8_t>(lo);
  iv->keys[1] = static_cast<uint8_t>(span);
  return true;
}

// The hits and users of interval k in the block, or null when the block does not hold it.
const DWORD* BlockEntry(const ItemIntervals& iv, DWORD k) {
  const DWORD at = k - BlockFirst(iv);  // wraps above any span for an earlier interval
  return at < BlockSpan(iv) ? iv.block + 2 * at : nullptr;
}

// The inline entry of interval k, or -1.
int InlineEntry(const ItemIntervals& iv, DWORD k) {
  for (int i = 0; i < iv.used; ++i) {
    if (iv.keys[i] == k) return i;
  }
  return -1;
}

// Adds to interval k (below kMaxIntervals), which the block holds.
void AddToBlock(ItemIntervals& iv, DWORD k, DWORD hits, DWORD users) {
  DWORD* entry = iv.block + 2 * (k - BlockFirst(iv));
  entry[0] += hits;
  entry[1] += users;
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
  } else if (hits == 0 && users == 0) {
    return 1;
  }
  if (!CoverIntervals(&iv, k, k)) return 0;
  AddToBlock(iv, k, hits, users);
  return 1;
}

void GetItemIntervals(const NameTableItem* item, DWORD* hits, DWORD* users) {
  const ItemIntervals& iv = item->intervals;
  memset(hits, 0, sizeof(DWORD) * kMaxIntervals);
  memset(users, 0, sizeof(DWORD) * kMaxIntervals);
  if (iv.used == kIntervalsInBlock) {
    for (DWORD at = 0; at < BlockSpan(iv); ++at) {
      hits[BlockFirst(iv) + at] = iv.block[2 * at];
      users[BlockFirst(iv) + at] = iv.block[2 * at + 1];
    }
    return;
  }
  for (uint8_t i = 0; i < iv.used; ++i) {
    hits[iv.keys[i]] = iv.few.hits[i];
    users[iv.keys[i]] = iv.few.users[i];
  }
}

BOOL SetItemIntervals(NameTableItem* item, const DWORD* hits, const DWORD* users) {
  ItemIntervals counted{};
  DWORD first = kMaxIntervals, last = 0, count = 0;
  for (DWORD k = 0; k < kMaxIntervals; ++k) {
    if (hits[k] == 0 && users[k] == 0) continue;
    first = std::min(first, k);
    last = k;
    ++count;
  }
  if (count > kInlineIntervals && !CoverIntervals(&counted, first, last)) return 0;
  for (DWORD k = first; k <= last && count != 0; ++k) {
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
  const ItemIntervals& add = from->intervals;
  ItemIntervals& iv = to->intervals;
  // Room first, so that a failure changes nothing.
  if (add.used == kIntervalsInBlock) {
    if (!CoverIntervals(&iv, BlockFirst(add), BlockFirst(add) + BlockSpan(add) - 1)) return false;
    for (DWORD at = 0; at < BlockSpan(add); ++at) {
      AddToBlock(iv, BlockFirst(add) + at, add.block[2 * at], add.block[2 * at + 1]);
    }
    return true;
  }
  DWORD lo = kMaxIntervals, hi = 0;
  int fresh = 0;
  for (uint8_t i = 0; i < add.used; ++i) {
    if (add.few.hits[i] == 0 && add.few.users[i] == 0) continue;
    lo = std::min<DWORD>(lo, add.keys[i]);
    hi = std::max<DWORD>(hi, add.keys[i]);
    if (iv.used == kIntervalsInBlock ? !BlockEntry(iv, add.keys[i]) : InlineEntry(iv, add.keys[i]) < 0) ++fresh;
  }
  if (fresh != 0 && (iv.used == kIntervalsInBlock || iv.used + fresh > kInlineIntervals) &&
      !CoverIntervals(&iv, lo, hi)) {
    return false;
  }
  for (uint8_t i = 0; i < add.used; ++i) {
    if (!AddItemIntervals(to, add.keys[i], add.few.hits[i], add.few.users[i])) return false;  // room was made
  }
  return true;
}
