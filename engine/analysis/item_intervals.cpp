// The per-interval counters of table items: up to kInlineIntervals intervals in the item, then a
// block of all 32 (see ItemIntervals in hitcore/analysis.h).
#include <cstdlib>
#include <cstring>

#include "table_support.h"

namespace {

// Moves the inline counters into a block of every interval; false when memory runs out.
bool MoveIntervalsToBlock(ItemIntervals* iv) {
  if (iv->used == kIntervalsInBlock) return true;
  auto* block = static_cast<DWORD*>(AnalysisAllocZeroed(sizeof(DWORD) * 2 * kMaxIntervals));
  if (!block) return false;
  for (uint8_t i = 0; i < iv->used; ++i) {
    block[iv->keys[i]] = iv->few.hits[i];
    block[kMaxIntervals + iv->keys[i]] = iv->few.users[i];
  }
  iv->block = block;
  iv->used = kIntervalsInBlock;
  return true;
}

// The inline entry of interval k, or -1.
int InlineEntry(const ItemIntervals& iv, DWORD k) {
  for (int i = 0; i < iv.used; ++i) {
    if (iv.keys[i] == k) return i;
  }
  return -1;
}

}  // namespace

DWORD ItemIntervalHits(const NameTableItem* item, DWORD k) {
  const ItemIntervals& iv = item->intervals;
  if (k >= kMaxIntervals) return 0;
  if (iv.used == kIntervalsInBlock) return iv.block[k];
  const int i = InlineEntry(iv, k);
  return i < 0 ? 0 : iv.few.hits[i];
}

DWORD ItemIntervalUsers(const NameTableItem* item, DWORD k) {
  const ItemIntervals& iv = item->intervals;
  if (k >= kMaxIntervals) return 0;
  if (iv.used == kIntervalsInBlock) return iv.block[kMaxIntervals + k];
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
      } else if (!MoveIntervalsToBlock(&iv)) {
        return 0;
      }
    }
    if (i >= 0) {
      iv.few.hits[i] += hits;
      iv.few.users[i] += users;
      return 1;
    }
  }
  iv.block[k] += hits;
  iv.block[kMaxIntervals + k] += users;
  return 1;
}

void GetItemIntervals(const NameTableItem* item, DWORD* hits, DWORD* users) {
  const ItemIntervals& iv = item->intervals;
  if (iv.used == kIntervalsInBlock) {
    memcpy(hits, iv.block, sizeof(DWORD) * kMaxIntervals);
    memcpy(users, iv.block + kMaxIntervals, sizeof(DWORD) * kMaxIntervals);
    return;
  }
  memset(hits, 0, sizeof(DWORD) * kMaxIntervals);
  memset(users, 0, sizeof(DWORD) * kMaxIntervals);
  for (uint8_t i = 0; i < iv.used; ++i) {
    hits[iv.keys[i]] = iv.few.hits[i];
    users[iv.keys[i]] = iv.few.users[i];
  }
}

BOOL SetItemIntervals(NameTableItem* item, const DWORD* hits, const DWORD* users) {
  ItemIntervals counted{};
  for (DWORD k = 0; k < kMaxIntervals; ++k) {
    if (hits[k] == 0 && users[k] == 0) continue;
    if (counted.used == kInlineIntervals && !MoveIntervalsToBlock(&counted)) {
      return 0;
    }
    if (counted.used == kIntervalsInBlock) {
      counted.block[k] = hits[k];
      counted.block[kMaxIntervals + k] = users[k];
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
    if (!MoveIntervalsToBlock(&iv)) return false;
  } else if (iv.used != kIntervalsInBlock) {
    int fresh = 0;
    for (uint8_t i = 0; i < add.used; ++i) {
      if ((add.few.hits[i] != 0 || add.few.users[i] != 0) && InlineEntry(iv, add.keys[i]) < 0) ++fresh;
    }
    if (iv.used + fresh > kInlineIntervals && !MoveIntervalsToBlock(&iv)) return false;
  }
  if (add.used == kIntervalsInBlock) {
    for (DWORD k = 0; k < kMaxIntervals; ++k) {
      iv.block[k] += add.block[k];
      iv.block[kMaxIntervals + k] += add.block[kMaxIntervals + k];
    }
    return true;
  }
  for (uint8_t i = 0; i < add.used; ++i) {
    if (!AddItemIntervals(to, add.keys[i], add.few.hits[i], add.few.users[i])) return false;  // room was made
  }
  return true;
}
