// Report order of the tables at the end of an analysis: folding cached twins into their top
// items, sorting by hits or users, and numbering the rows that paths refer to.
#include <algorithm>
#include <vector>

#include "analysis_partition.h"
#include "engine_description.h"
#include "hitcore/analysis.h"
#include "table_support.h"
#include "table_threads.h"
#include "top_list_order.h"

namespace {

DWORD CountOf(const NameTableItem* item, int mode) { return mode == SortByUsers ? item->qvTotalByUsers : item->qvTotalByHits; }

bool IsFree(const NameTableItem* item) { return !item || item->qvDeleted; }

// Live rows by count, descending; freed slots behind every live row.
bool RowBefore(const NameTableItem* a, const NameTableItem* b, int mode) {
  if (IsFree(a) || IsFree(b)) return !IsFree(a) && IsFree(b);
  return CountOf(a, mode) > CountOf(b, mode);
}

// Sorts rows [first, last) of the table. Slots change, so the indexes are dropped.
void SortRows(SummaryTable* table, DWORD first, DWORD last, int mode) {
  NameTableItem** rows = table->rowOrder ? table->rowOrder : table->items;
  if (!rows || last <= first + 1) return;
  std::stable_sort(rows + first, rows + last, [mode](const NameTableItem* a, const NameTableItem* b) { return RowBefore(a, b, mode); });
  InvalidateNameIndex(table);
}

// After a sort of a caching table the free, top and cache lists are linked anew by slot;
// plain tables keep no lists.
void RelinkLists(SummaryTable* table) {
  if (!HasOthersItem(table)) return;
  FreeTopListOrder(table);
  table->DeleteListHead = kNoSlot;
  table->DateListHead = table->DateListTail = kNoSlot;
  table->TopTableListHead = table->TopTableListTail = kNoSlot;
  const DWORD slots = SlotsInUse(table);
  std::vector<DWORD> cached;
  for (DWORD slot = slots; slot-- > 0;) {
    NameTableItem* item = table->items[slot];
    if (!item) continue;
    item->qvPrevLink = item->qvNextLink = kNoSlot;
    if (item->qvDeleted) {
      item->qvNextLink = table->DeleteListHead;
      table->DeleteListHead = static_cast<LONG>(slot);
    } else if (item->qvTopFlag) {
      InsertTopItemIntoList(table, slot);
    } else if (!item->qvOverflow) {
      cached.push_back(slot);
    }
  }
  std::stable_sort(cached.begin(), cached.end(), [table](DWORD a, DWORD b) {
    return table->items[a]->qvLastDateTime > table->items[b]->qvLastDateTime;
  });
  LONG previous = kNoSlot;
  for (DWORD slot : cached) {
    table->items[slot]->qvPrevLink = previous;
    if (previous == kNoSlot) {
      table->DateListHead = static_cast<LONG>(slot);
    } else {
      table->items[previous]->qvNextLink = static_cast<LONG>(slot);
    }
    previous = static_cast<LONG>(slot);
  }
  table->DateListTail = previous;
}

}  // namespace

int CompareItemsByHits(const void* a, const void* b) {
  const DWORD x = (*static_cast<NameTableItem* const*>(a))->qvTotalByHits;
  const DWORD y = (*static_cast<NameTableItem* const*>(b))->qvTotalByHits;
  return x > y ? -1 : (x < y ? 1 : 0);
}

int CompareItemsByUsers(const void* a, const void* b) {
  const DWORD x = (*static_cast<NameTableItem* const*>(a))->qvTotalByUsers;
  const DWORD y = (*static_cast<NameTableItem* const*>(b))->qvTotalByUsers;
  return x > y ? -1 : (x < y ? 1 : 0);
}

void SortNameTable(SummaryTable* table, int mode) {
  if (!table || !table->items) return;
  SortRows(table, 0, table->qvCount, mode);
}

void SortTableItems(SummaryTable* table, int mode, BOOL merge) {
  if (!table || !table->items) return;
  if (merge) MergeDuplicateTableItems(table);
  SortRows(table, HasOthersItem(table) ? 1 : 0, SlotsInUse(table), mode);
  RelinkLists(table);
}

void MergeDuplicateTableItems(SummaryTable* table) {
  if (!table || !table->items || table->TopCount == 0 || !EnsureNameIndex(table)) return;
  const DWORD slots = SlotsInUse(table);
  for (DWORD slot = HasOthersItem(table) ? 1 : 0; slot < slots; ++slot) {
    NameTableItem* item = table->items[slot];
    if (!item || item->qvDeleted || item->qvTopFlag || !item->qvString) continue;
    LONG top, other;
    NameIndexLookup(table, item->qvString, &top, &other);
    if (top == kNoSlot) continue;
    NameTableItem* target = table->items[top];
    // Out of memory the rest keep their own rows, as when the index cannot be built.
    if (!AddItemCounters(target, item)) return;
    target->qvLastDateTime = item->qvLastDateTime;
    UnlinkItemFromList(table, slot);
    NameIndexRemove(table, slot);
    --table->qvCount;
    ReleaseSlot(table, slot);
  }
}

void NumberTableRows(SummaryTable* table) {
  if (!table || !table->items) return;
  NameTableItem** rows = table->rowOrder ? table->rowOrder : table->items;
  const DWORD slots = SlotsInUse(table);
  for (DWORD row = 0; row < slots; ++row) {
    if (rows[row]) rows[row]->qvOriginalIndex = row;
  }
}

void FinishReportTables(AnalysisContext* context, BOOL merge) {
  const hitcore::EngineDescription& engine = hitcore::ThisEngine();
  const int mode = context->sortOrder == 2 ? SortByUsers : SortByHits;
  // Each table is sorted on its own, so the tables are shared out to the analysis's threads.
  std::vector<SummaryTable*> all;
  std::vector<SummaryTable*> caching;  // tables whose cached twins fold into their top items
  std::vector<SummaryTable*> byUsers;
  for (int n = 0; n < static_cast<int>(engine.tables.size()); ++n) {
    const uint8_t roles = hitcore::TableRoleFlags(engine, n);
    SummaryTable* table = ContextTable(context, n);
    // Rows named elsewhere by slot stay readable by the slot they had before sorting.
    if (roles & hitcore::kTableSlotNamed) NumberTableRows(table);
    if (!table || (roles & (hitcore::kTableSection | hitcore::kTableKeptInOrder)) || hitcore::TableRowsOf(engine, n) != n)
      continue;
    if (hitcore::TableCaching(engine, n))
      caching.push_back(table);
    else if (roles & hitcore::kTableSortedByUsers)
      byUsers.push_back(table);
    all.push_back(table);
  }
  // Visitors: a visit still open joins its visitor's earlier visits, then the most active first.
  if (SummaryTable* visitors = context->templateTable.TopUsersPtr) {
    caching.push_back(visitors);
    all.push_back(visitors);
  }
  ForEachTableOnThreads(all, AnalysisWorkerCount(), [&](SummaryTable* table) {
    if (std::find(byUsers.begin(), byUsers.end(), table) != byUsers.end())
      SortNameTable(table, SortByUsers);
    else if (std::find(caching.begin(), caching.end(), table) != caching.end())
      SortTableItems(table, mode, merge);
    else
      SortNameTable(table, mode);
  });
}
