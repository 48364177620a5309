// A lazy min-heap of the top list. Each top item has one entry holding the hits it had when the
// entry was last placed; counts only grow, so an entry's hits never exceed its item's. When
// the entry on top is out of date it is moved down with the item's present hits; once the top
// entry is current, no item can have fewer hits. Ties go to the higher promotion number, which
// is the item nearer the head, because promotion puts an item at the head.
#include "top_list_order.h"

#include <cstdlib>

#include "table_support.h"

struct TopOrderEntry {
  uint64_t promoted;  // larger = nearer the head of the list
  DWORD hits;
  DWORD slot;
};

struct TopListOrder {
  TopOrderEntry* entries;
  DWORD count;
  DWORD capacity;
  uint64_t lastPromoted;
};

namespace {

bool Before(const TopOrderEntry& a, const TopOrderEntry& b) {
  return a.hits != b.hits ? a.hits < b.hits : a.promoted > b.promoted;
}

void SiftUp(TopOrderEntry* heap, DWORD at) {
  const TopOrderEntry moving = heap[at];
  while (at > 0) {
    const DWORD parent = (at - 1) / 2;
    if (!Before(moving, heap[parent])) break;
    heap[at] = heap[parent];
    at = parent;
  }
  heap[at] = moving;
}

void SiftDown(TopOrderEntry* heap, DWORD count, DWORD at) {
  const TopOrderEntry moving = heap[at];
  for (;;) {
    DWORD child = 2 * at + 1;
    if (child >= count) break;
    if (child + 1 < count && Before(heap[child + 1], heap[child])) ++child;
    if (!Before(heap[child], moving)) break;
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = moving;
}

bool Reserve(TopListOrder* order, DWORD wanted) {
  if (wanted <= order->capacity) return true;
  DWORD capacity = order->capacity ? order->capacity : 64;
  while (capacity < wanted) capacity *= 2;
  auto* entries = static_cast<TopOrderEntry*>(AnalysisRealloc(order->entries, sizeof(TopOrderEntry) * capacity));
  if (!entries) return false;
  order->entries = entries;
  order->capacity = capacity;
  return true;
}

// A top item still in place at `slot`.
bool IsTopItem(const SummaryTable* table, DWORD slot) {
  const NameTableItem* item = slot < SlotsInUse(table) ? table->items[slot] : nullptr;
  return item && item->qvTopFlag && !item->qvDeleted;
}

// Numbers the list from the tail (1) to the head (n) and heapifies; false when memory runs out
// or the list is not a proper chain of top items.
bool Build(SummaryTable* table) {
  auto* order = static_cast<TopListOrder*>(AnalysisAllocZeroed(sizeof(TopListOrder)));
  if (!order) return false;
  const DWORD slots = SlotsInUse(table);
  DWORD count = 0;
  bool sound = true;
  for (LONG slot = table->TopTableListHead; slot != kNoSlot; slot = table->items[slot]->qvNextLink) {
    if (count >= slots || !IsTopItem(table, static_cast<DWORD>(slot)) || !Reserve(order, count + 1)) {
      sound = false;
      break;
    }
    order->entries[count++] = {0, table->items[slot]->qvTotalByHits, static_cast<DWORD>(slot)};
  }
  if (!sound) {
    free(order->entries);
    free(order);
    return false;
  }
  for (DWORD i = 0; i < count; ++i) order->entries[i].promoted = count - i;
  order->count = count;
  order->lastPromoted = count;
  for (DWORD i = count / 2; i-- > 0;) SiftDown(order->entries, count, i);
  table->topOrder = order;
  return true;
}

}  // namespace

LONG WeakestTopItemByScan(const SummaryTable* table) {
  LONG weakest = kNoSlot;
  for (LONG slot = table->TopTableListHead; slot != kNoSlot; slot = table->items[slot]->qvNextLink) {
    if (weakest == kNoSlot || table->items[slot]->qvTotalByHits < table->items[weakest]->qvTotalByHits) weakest = slot;
  }
  return weakest;
}

LONG WeakestTopItem(SummaryTable* table) {
  if (!table->topOrder && !Build(table)) return WeakestTopItemByScan(table);
  TopListOrder* order = table->topOrder;
  while (order->count > 0) {
    TopOrderEntry& top = order->entries[0];
    if (!IsTopItem(table, top.slot)) break;
    const DWORD hits = table->items[top.slot]->qvTotalByHits;
    if (hits == top.hits) return static_cast<LONG>(top.slot);
    if (hits < top.hits) break;  // a count went down: the heap no longer holds
    top.hits = hits;
    SiftDown(order->entries, order->count, 0);
  }
  if (order->count == 0 && table->TopTableListHead == kNoSlot) return kNoSlot;
  // The heap disagrees with the list; the list is what counts.
  FreeTopListOrder(table);
  return WeakestTopItemByScan(table);
}

void TopOrderInserted(SummaryTable* table, DWORD slot) {
  TopListOrder* order = table->topOrder;
  if (!order) return;
  if (!Reserve(order, order->count + 1)) {
    FreeTopListOrder(table);
    return;
  }
  order->entries[order->count] = {++order->lastPromoted, table->items[slot]->qvTotalByHits, slot};
  SiftUp(order->entries, order->count++);
}

void TopOrderRemoved(SummaryTable* table, DWORD slot) {
  TopListOrder* order = table->topOrder;
  if (!order) return;
  if (order->count == 0 || order->entries[0].slot != slot) {
    FreeTopListOrder(table);  // only the weakest leaves while counting; anything else rebuilds
    return;
  }
  order->entries[0] = order->entries[--order->count];
  if (order->count > 0) SiftDown(order->entries, order->count, 0);
}

void FreeTopListOrder(SummaryTable* table) {
  if (!table->topOrder) return;
  free(table->topOrder->entries);
  free(table->topOrder);
  table->topOrder = nullptr;
}
