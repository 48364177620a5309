// Tables rebuilt from stored bytes or rows: the checks they must pass before the analysis may
// walk them (slot numbers within the table, every list ending, the free list matching the
// header), and the visitor's top-name lists they are given.
#pragma once

#include <algorithm>

#include "engine_description.h"
#include "hitcore/analysis.h"
#include "table_support.h"

namespace tablecheck {

inline bool SlotRef(LONG value, DWORD slots) {
  return value == kNoSlot || (value >= 0 && static_cast<DWORD>(value) < slots);
}

// The list from `head` ends within `slots` steps; its length into `*length`.
inline bool ListEnds(const SummaryTable* table, LONG head, DWORD slots, DWORD* length) {
  LONG at = head;
  for (*length = 0; at != kNoSlot; ++*length) {
    if (*length >= slots) return false;
    at = table->items[at]->qvNextLink;
  }
  return true;
}

// Every list ends, and the freed slots are exactly those on the free list, as many as the
// header counts: slot arithmetic on the table then stays within its items.
inline bool ListsSound(const SummaryTable* table, DWORD slots) {
  DWORD length = 0, freed = 0, listed = 0;
  if (!ListEnds(table, table->DateListHead, slots, &length) ||
      !ListEnds(table, table->TopTableListHead, slots, &length) ||
      !ListEnds(table, table->DeleteListHead, slots, &listed)) {
    return false;
  }
  for (DWORD s = 0; s < slots; ++s) freed += table->items[s]->qvDeleted ? 1 : 0;
  for (LONG at = table->DeleteListHead; at != kNoSlot; at = table->items[at]->qvNextLink) {
    if (!table->items[at]->qvDeleted) return false;
  }
  return freed == table->DeleteCount && listed == table->DeleteCount;
}

// Gives a visitor item its top-name lists for `count` stored ones (at least the analysis's
// own number), empty and stamped with the engine's sizes; false when memory runs out.
inline bool AttachTopNameLists(NameTableItem* item, DWORD count,
                               const hitcore::StoredSizes& stored = hitcore::ThisEngine().stored) {
  const DWORD room = std::max<DWORD>(count, kVisitorDetailLists);
  auto* lists = static_cast<TopNameTable*>(AnalysisAllocZeroed(sizeof(TopNameTable) * room));
  if (!lists) return false;
  for (DWORD j = 0; j < room; ++j) {
    lists[j].size = stored.detailList;
    lists[j].version = stored.version;
  }
  item->topNames = lists;
  item->qvTopNamesCount = room;
  return true;
}

}  // namespace tablecheck
