// The order in which a caching table gives up its top items: fewest hits first, and among equal
// hits the one nearest the head of the top list (the latest promoted). A binary heap beside the
// top list answers this without walking the list on every eviction.
#pragma once

#include "hitcore/name_tables.h"

// The top item with the fewest hits, the first of equals from the head; -1 for an empty list.
// Builds the heap from the list when the table has none (and walks the list when memory runs
// out). Counts of top items may grow between calls, never shrink.
LONG WeakestTopItem(SummaryTable* table);
// The same item found by walking the list (the rule the heap keeps).
LONG WeakestTopItemByScan(const SummaryTable* table);
// The slot was just put at the head of the top list.
void TopOrderInserted(SummaryTable* table, DWORD slot);
// The slot is leaving the top list.
void TopOrderRemoved(SummaryTable* table, DWORD slot);
// Frees the heap; it is rebuilt from the list when next needed. Call after relinking the list.
void FreeTopListOrder(SummaryTable* table);
