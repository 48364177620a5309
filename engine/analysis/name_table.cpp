// The name tables: counting a name into a table, the time-limited cache with its top list and
// "Others" item, the cache, top and free lists, and the name-sorted index.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hitcore/analysis.h"
#include "table_support.h"
#include "top_list_order.h"

namespace {

// Entries the items array holds; an array from elsewhere without a recorded capacity is full.
DWORD ItemCapacity(const SummaryTable* table) {
  if (!table->items) return 0;
  return table->itemCapacity ? table->itemCapacity : SlotsInUse(table);
}

// Makes room for slot `slot`. Arrays grow geometrically in whole chunks, so a table of n names
// is copied O(log n) times; the old array stays on failure.
bool GrowItems(SummaryTable* table, DWORD slot) {
  if (slot < ItemCapacity(table)) return true;
  if (table->ChunkSize == 0) table->ChunkSize = kTableChunkSize;
  const DWORD chunk = table->ChunkSize;
  const uint64_t old = ItemCapacity(table);
  uint64_t wanted = std::max<uint64_t>(static_cast<uint64_t>(slot) + 1, old + old / 2);
  wanted = (wanted + chunk - 1) / chunk * chunk;
  if (wanted > 0x7FFFFFFFu) return false;
  auto* items = static_cast<NameTableItem**>(AnalysisRealloc(table->items, wanted * sizeof(NameTableItem*)));
  if (!items) return false;
  memset(items + old, 0, (wanted - old) * sizeof(NameTableItem*));
  table->items = items;
  table->rowOrder = items;
  table->itemCapacity = static_cast<DWORD>(wanted);
  // The sorted index is rebuilt at the new size when it is next asked for.
  free(table->sortedIndex);
  table->sortedIndex = nullptr;
  table->sortedIndexValid = 0;
  return true;
}

// Takes a live slot out of the table: index entry, count, then the slot itself. `hash` is the
// hash of its name.
void RemoveLiveSlot(SummaryTable* table, DWORD slot, DWORD hash) {
  NameIndexRemove(table, slot, hash);
  --table->qvCount;
  ReleaseSlot(table, slot);
}

void UnlinkFrom(SummaryTable* table, DWORD slot, LONG* head, LONG* tail) {
  NameTableItem* item = table->items[slot];
  if (item->qvPrevLink != kNoSlot) {
    table->items[item->qvPrevLink]->qvNextLink = item->qvNextLink;
  } else if (*head == static_cast<LONG>(slot)) {
    *head = item->qvNextLink;
  }
  if (item->qvNextLink != kNoSlot) {
    table->items[item->qvNextLink]->qvPrevLink = item->qvPrevLink;
  } else if (*tail == static_cast<LONG>(slot)) {
    *tail = item->qvPrevLink;
  }
  item->qvPrevLink = kNoSlot;
  item->qvNextLink = kNoSlot;
}

// Folds or promotes every cached item silent for more than `timeout` seconds; false when an
// expiring item cannot be placed (no name, no "Others", an empty top list to evict from).
bool ExpireCachedItems(int kind, const NameInsertHooks& hooks, SummaryTable* table, DWORD now, DWORD timeout,
                       DWORD maxTop) {
  while (table->DateListTail != kNoSlot) {
    const DWORD v = static_cast<DWORD>(table->DateListTail);
    NameTableItem* item = table->items[v];
    if (!(static_cast<DWORD>(item->qvLastDateTime + timeout) < now)) break;
    UnlinkItemFromList(table, v);
    if (kind == 1 && hooks.closeVisit) hooks.closeVisit(hooks.owner, v);
    FreeItemDetails(table, v);
    if (!item->qvString) return false;
    const DWORD hash = IndexedNameHash(table, v);
    LONG top, other;
    NameIndexLookup(table, item->qvString, hash, &top, &other);
    if (top != kNoSlot) {  // the cached twin of a top item joins it
      if (!AddItemCounters(table->items[top], item)) return false;
      RemoveLiveSlot(table, v, hash);
      continue;
    }
    // A visit whose records were all filtered out has nothing to show.
    const bool counted = item->qvTotalByHits != 0 || item->qvTotalByUsers != 0;
    if (maxTop == 0 || (kind == 1 && !counted)) {
      if (!HasOthersItem(table) || !AddItemCounters(table->items[0], item)) return false;
      RemoveLiveSlot(table, v, hash);
      continue;
    }
    if (table->TopCount + 1 < maxTop) {
      ++table->TopCount;
    } else {
      const LONG weakest = WeakestTopItem(table);
      if (weakest == kNoSlot || !HasOthersItem(table) || !AddItemCounters(table->items[0], table->items[weakest])) {
        return false;
      }
      UnlinkItemFromTopTableList(table, static_cast<DWORD>(weakest));
      RemoveLiveSlot(table, static_cast<DWORD>(weakest), IndexedNameHash(table, static_cast<DWORD>(weakest)));
    }
    item->qvTopFlag = 1;
    InsertTopItemIntoList(table, v);
  }
  return true;
}

// Gives the item a new name and moves its index entry; the hashes are of the old and new names.
bool RenameItem(SummaryTable* table, DWORD slot, DWORD oldHash, const char* name, DWORD newHash) {
  bool inBlock;
  char* copy = StoreTableName(table, name, strlen(name), &inBlock);
  if (!copy) return false;
  NameIndexRemove(table, slot, oldHash);
  NameTableItem* item = table->items[slot];
  FreeItemName(table, item);
  item->qvString = copy;
  if (inBlock) item->qvInBlock |= kNameInBlock;
  NameIndexAdd(table, slot, newHash);
  table->sortedIndexValid = 0;
  return true;
}

// Takes a slot for a new item named `copy`; kNoSlot when memory runs out (nothing changed).
LONG TakeSlot(SummaryTable* table) {
  if (table->DeleteCount > 0 && table->DeleteListHead != kNoSlot) {
    const DWORD slot = static_cast<DWORD>(table->DeleteListHead);
    NameTableItem* item = table->items[slot];
    table->DeleteListHead = item->qvNextLink;
    --table->DeleteCount;
    item->qvDeleted = 0;
    item->qvPrevLink = kNoSlot;
    item->qvNextLink = kNoSlot;
    return static_cast<LONG>(slot);
  }
  const DWORD slot = SlotsInUse(table);
  if (!GrowItems(table, slot)) return kNoSlot;
  NameTableItem* item = NewTableItem(table);
  if (!item) return kNoSlot;
  table->items[slot] = item;
  return static_cast<LONG>(slot);
}

bool SlotBefore(const SummaryTable* table, DWORD a, DWORD b) {
  const NameTableItem* x = table->items[a];
  const NameTableItem* y = table->items[b];
  if (!x->qvString || !y->qvString) return x->qvString && !y->qvString;
  const int order = CompareNamesNoCase(x->qvString, y->qvString);
  if (order != 0) return order < 0;
  return x->qvTopFlag && !y->qvTopFlag;
}

}  // namespace

namespace {

// What the web analysis's own context gives a table insertion.
const char* OthersTextOf(const AnalysisContext* context) {
  return context && context->vocabulary ? context->vocabulary->generic[kOthers].c_str() : nullptr;
}

void CloseContextVisit(void* owner, DWORD slot) {
  auto* context = static_cast<AnalysisContext*>(owner);
  if (context->closeVisit) context->closeVisit(context, slot);
}

NameInsertHooks HooksOf(AnalysisContext* context) {
  return NameInsertHooks{OthersTextOf(context), context ? CloseContextVisit : nullptr, context};
}

}  // namespace

BOOL InitNameTableWith(const char* othersText, SummaryTable* table, DWORD caching) {
  table->DeleteListHead = kNoSlot;
  table->DateListHead = kNoSlot;
  table->DateListTail = kNoSlot;
  table->TopTableListHead = kNoSlot;
  table->TopTableListTail = kNoSlot;
  if (!caching) return 1;
  table->ChunkSize = kTableChunkSize;
  char* name = AnalysisCopyText(othersText ? othersText : "Others");
  if (!name) return 0;
  if (!GrowItems(table, 0)) {
    free(name);
    return 0;
  }
  NameTableItem* item = NewNameItem();
  if (!item) {
    free(name);
    return 0;
  }
  item->qvString = name;
  item->qvOverflow = 1;
  item->qvLastDateTime = 0xFFFFFFFFu;
  table->items[0] = item;
  table->qvCount = 1;
  table->sortedIndexValid = 0;
  return 1;
}

BOOL InitNameTable(AnalysisContext* context, SummaryTable* table, DWORD caching) {
  return InitNameTableWith(OthersTextOf(context), table, caching);
}

BOOL AddOthersItem(AnalysisContext* context, SummaryTable* table, BOOL cacheNames) {
  if (!table || HasOthersItem(table)) return 1;
  if (SlotsInUse(table) == 0) return InitNameTable(context, table, 1);
  if (table->ChunkSize == 0) table->ChunkSize = kTableChunkSize;
  const char* text = "Others";
  if (context && context->vocabulary) text = context->vocabulary->generic[kOthers].c_str();
  char* name = AnalysisCopyText(text);
  if (!name) return 0;
  // The item in slot 0 moves to a new slot at the end; the new slot's fresh item becomes "Others".
  const LONG moved = TakeSlot(table);
  if (moved == kNoSlot) {
    free(name);
    return 0;
  }
  NameTableItem* others = table->items[moved];
  table->items[moved] = table->items[0];
  others->qvString = name;
  others->qvOverflow = 1;
  others->qvLastDateTime = 0xFFFFFFFFu;
  table->items[0] = others;
  ++table->qvCount;
  InvalidateNameIndex(table);
  if (!cacheNames) return 1;
  // Every name joins the cache list as last seen at time 0, in slot order, so that the next
  // insert moves them all on: to the top list, or into "Others".
  table->DateListHead = kNoSlot;
  table->DateListTail = kNoSlot;
  for (DWORD slot = 1; slot < SlotsInUse(table); ++slot) {
    NameTableItem* item = table->items[slot];
    if (!item || item->qvDeleted) continue;
    item->qvLastDateTime = 0;
    item->qvNextLink = kNoSlot;
    item->qvPrevLink = table->DateListTail;
    if (table->DateListTail == kNoSlot) {
      table->DateListHead = static_cast<LONG>(slot);
    } else {
      table->items[table->DateListTail]->qvNextLink = static_cast<LONG>(slot);
    }
    table->DateListTail = static_cast<LONG>(slot);
  }
  return 1;
}

namespace {

// InsertOrUpdateName with the name's hash given (`hashed`) or made when it is needed; a measured
// name (`measured`, of `name`) gives its length and keeps its hash for the caller's next table.
DWORD InsertOrUpdate(int kind, DWORD* isNew, const NameInsertHooks& hooks, SummaryTable* table, const char* name,
                     const MeasuredName* measured, bool hashed, DWORD nameHash, const char* key, DWORD now,
                     DWORD timeout, DWORD maxTop) {
  if (!table || !name) return 0;
  if (table->qvCount == 0 && table->DeleteCount == 0 && !InitNameTableWith(hooks.othersText, table, timeout)) return 0;
  if (!EnsureNameIndex(table)) return 0;
  if (timeout != 0 && !ExpireCachedItems(kind, hooks, table, now, timeout, maxTop)) return 0;

  // Each name is hashed once here; the index changes below reuse the hash.
  const bool haveKey = key && *key;
  const DWORD keyHash = haveKey ? HashNameNoCase(key) : 0;
  // Only an item off the top list takes the count (a top item's twin is made when it expires).
  LONG taken = haveKey ? NameIndexFindCached(table, key, keyHash) : kNoSlot;
  if (taken == kNoSlot) {
    // Consecutive records often name the same row of a cached table (a page and its pictures
    // come from one host): the name counted last is tried before the name is hashed. Plain
    // tables are counted through the analysis's own memo of their last row.
    if (measured) {
      const size_t length = measured->Length();
      if (!haveKey && timeout != 0) taken = NameIndexFindRecent(table, name, length);
      if (taken == kNoSlot) {
        nameHash = measured->Hash();
        taken = NameIndexFindCached(table, name, length, nameHash);
      }
    } else {
      if (!hashed && !haveKey && timeout != 0) {
        const size_t length = strlen(name);
        taken = NameIndexFindRecent(table, name, length);
        if (taken == kNoSlot) nameHash = HashNameNoCase(name, length);
      } else if (!hashed) {
        nameHash = HashNameNoCase(name);
      }
      if (taken == kNoSlot) taken = NameIndexFindCached(table, name, nameHash);
    }
    // A visit first seen by its host is known by its cookie from now on.
    if (taken != kNoSlot && haveKey && !RenameItem(table, static_cast<DWORD>(taken), nameHash, key, keyHash)) return 0;
  }
  if (taken != kNoSlot) {
    if (timeout != 0) NoteRecentName(table, static_cast<DWORD>(taken));
    NameTableItem* item = table->items[taken];
    if (timeout != 0 && item->qvLastDateTime < now) {
      item->qvLastDateTime = now;
      // The list runs from the latest time down: the head seen again stays the head (a visitor's
      // records mostly follow one another).
      if (table->DateListHead != taken) {
        UnlinkItemFromList(table, static_cast<DWORD>(taken));
        InsertLinkListItem(table, static_cast<DWORD>(taken));
      }
    }
    return static_cast<DWORD>(taken) + 1;
  }

  if (isNew) *isNew = 1;
  const char* text = haveKey ? key : name;
  bool inBlock;
  char* copy = StoreTableName(table, text, measured && !haveKey ? measured->Length() : strlen(text), &inBlock);
  if (!copy) return 0;
  if (!ReserveNameIndex(table, 1)) {
    DropTableName(table, copy, inBlock);
    return 0;
  }
  const LONG slot = TakeSlot(table);
  if (slot == kNoSlot) {
    DropTableName(table, copy, inBlock);
    return 0;
  }
  NameTableItem* item = table->items[slot];
  item->qvString = copy;
  if (inBlock) item->qvInBlock |= kNameInBlock;
  item->qvLastDateTime = now;
  ++table->qvCount;
  table->sortedIndexValid = 0;
  NameIndexAdd(table, static_cast<DWORD>(slot), haveKey ? keyHash : nameHash);
  if (timeout != 0) {
    NoteRecentName(table, static_cast<DWORD>(slot));
    InsertLinkListItem(table, static_cast<DWORD>(slot));
  }
  return static_cast<DWORD>(slot) + 1;
}

}  // namespace

DWORD InsertOrUpdateName(int kind, DWORD* isNew, AnalysisContext* context, SummaryTable* table, const char* name,
                         const char* key, DWORD now, DWORD timeout, DWORD maxTop) {
  return InsertOrUpdate(kind, isNew, HooksOf(context), table, name, nullptr, false, 0, key, now, timeout, maxTop);
}

DWORD InsertNameItemWith(const NameInsertHooks& hooks, int kind, DWORD* isNew, SummaryTable* table, const char* name,
                         const char* key, DWORD now, DWORD timeout, DWORD maxTop) {
  return InsertOrUpdate(kind, isNew, hooks, table, name, nullptr, false, 0, key, now, timeout, maxTop);
}

namespace {

// Puts a row seen again (its time made the latest) back in the date list by its time.
__attribute__((noinline)) void RelinkInDateList(SummaryTable* table, DWORD slot) {
  UnlinkItemFromList(table, slot);
  InsertLinkListItem(table, slot);
}

// InsertMeasuredName's full insert, apart so that the run's quick return below saves nothing.
__attribute__((noinline)) DWORD InsertMeasuredFully(int kind, DWORD* isNew, const NameInsertHooks& hooks,
                                                    SummaryTable* table, const MeasuredName& name, DWORD now,
                                                    DWORD timeout, DWORD maxTop) {
  return InsertOrUpdate(kind, isNew, hooks, table, name.Text(), &name, false, 0, nullptr, now, timeout, maxTop);
}

// InsertMeasuredName with the insertion's hooks made by `makeHooks` where the full insert needs
// them (a run's quick return makes none).
template <typename MakeHooks>
DWORD InsertMeasured(MakeHooks makeHooks, int kind, DWORD* isNew, SummaryTable* table, const MeasuredName& name, DWORD now,
                     DWORD timeout, DWORD maxTop, RecentRows* recent) {
  // A run of one name in a cached table (a visitor's records, its domain) finds the row counted
  // last again, and a name back after a few others the row its caller kept (there is one only
  // once the table is set up and indexed): when no row expires now, the row's new time and its
  // move to the head of the date list are all the insert below would do.
  LONG found = kNoSlot;
  DWORD* row = nullptr;
  if (table && timeout != 0) {
    found = NameIndexFindRecent(table, name.Text(), name.Length());
    if (found == kNoSlot && recent) {
      row = &recent->Of(name.Text(), name.Length());
      found = NameIndexFindAt(table, *row, name.Text(), name.Length());
    }
  }
  if (found != kNoSlot && table->DateListTail != kNoSlot &&
      !(static_cast<DWORD>(table->items[table->DateListTail]->qvLastDateTime + timeout) < now)) {
    NameTableItem* item = table->items[found];
    if (item->qvLastDateTime < now) {
      item->qvLastDateTime = now;
      if (table->DateListHead != found) RelinkInDateList(table, static_cast<DWORD>(found));
    }
    NoteRecentName(table, static_cast<DWORD>(found));
    return static_cast<DWORD>(found) + 1;
  }
  const DWORD inserted = InsertMeasuredFully(kind, isNew, makeHooks(), table, name, now, timeout, maxTop);
  if (recent) (row ? *row : recent->Of(name.Text(), name.Length())) = inserted;
  return inserted;
}

}  // namespace

DWORD InsertMeasuredName(int kind, DWORD* isNew, AnalysisContext* context, SummaryTable* table,
                         const MeasuredName& name, DWORD now, DWORD timeout, DWORD maxTop, RecentRows* recent) {
  return InsertMeasured([context] { return HooksOf(context); }, kind, isNew, table, name, now, timeout, maxTop, recent);
}

DWORD InsertMeasuredNameWith(const NameInsertHooks& hooks, int kind, DWORD* isNew, SummaryTable* table,
                             const MeasuredName& name, DWORD now, DWORD timeout, DWORD maxTop, RecentRows* recent) {
  return InsertMeasured([&hooks] { return hooks; }, kind, isNew, table, name, now, timeout, maxTop, recent);
}

DWORD InsertNameItem(int kind, DWORD* isNew, AnalysisContext* context, SummaryTable* table, const char* name,
                     const char* key, DWORD now, DWORD timeout, DWORD maxTop) {
  return InsertOrUpdateName(kind, isNew, context, table, name, key, now, timeout, maxTop);
}

DWORD FindOrAddName(SummaryTable* table, const char* name) {
  return InsertOrUpdateName(0, nullptr, nullptr, table, name, nullptr, 0, 0, 0);
}

DWORD FindOrAddName(SummaryTable* table, const char* name, DWORD hash) {
  // A name the table holds is found straight in its index: no set-up, no caching.
  if (table && name && table->indexCapacity != 0) {
    const LONG other = NameIndexFindCached(table, name, hash);
    if (other != kNoSlot) return static_cast<DWORD>(other) + 1;
  }
  return InsertOrUpdate(0, nullptr, NameInsertHooks{}, table, name, nullptr, true, hash, nullptr, 0, 0, 0);
}

DWORD FindOrAddName(SummaryTable* table, const MeasuredName& name) {
  // A name the table holds is found straight in its index: no set-up, no caching.
  if (table && table->indexCapacity != 0) {
    const LONG other = NameIndexFindCached(table, name.Text(), name.Length(), name.Hash());
    if (other != kNoSlot) return static_cast<DWORD>(other) + 1;
  }
  return InsertOrUpdate(0, nullptr, NameInsertHooks{}, table, name.Text(), &name, false, 0, nullptr, 0, 0, 0);
}

LONG FindNameSlot(SummaryTable* table, const char* name) {
  if (!table || !name || !table->items || !EnsureNameIndex(table)) return kNoSlot;
  LONG top, other;
  NameIndexLookup(table, name, &top, &other);
  return top != kNoSlot ? top : other;
}

BOOL BuildSortedIndex(SummaryTable* table) {
  if (!table->items) return 1;
  if (table->sortedIndexValid && table->sortedIndex) return 1;
  const DWORD capacity = std::max<DWORD>(ItemCapacity(table), 1);
  if (!table->sortedIndex) {
    table->sortedIndex = static_cast<DWORD*>(AnalysisAllocZeroed(capacity * sizeof(DWORD)));
    if (!table->sortedIndex) return 0;
  }
  DWORD* index = table->sortedIndex;
  DWORD count = 0;
  const bool others = HasOthersItem(table);
  if (others) index[count++] = 0;
  const DWORD first = count;
  for (DWORD slot = others ? 1 : 0; slot < SlotsInUse(table) && count < capacity; ++slot) {
    const NameTableItem* item = table->items[slot];
    if (item && !item->qvDeleted) index[count++] = slot;
  }
  std::stable_sort(index + first, index + count, [table](DWORD a, DWORD b) { return SlotBefore(table, a, b); });
  table->sortedIndexValid = 1;
  return 1;
}

BOOL FindNameTableItem(const char* name, SummaryTable* table, DWORD* position) {
  *position = 0;
  if (!table->items || table->qvCount == 0) return 0;
  if (!BuildSortedIndex(table)) return 0;
  const DWORD* index = table->sortedIndex;
  DWORD end = table->qvCount;
  DWORD start = HasOthersItem(table) ? 1 : 0;
  *position = start;
  while (end - start > 4) {
    const DWORD mid = start + (end - start) / 2;
    const NameTableItem* item = table->items[index[mid]];
    if (!item->qvString) return 0;
    const int order = CompareNamesNoCase(name, item->qvString);
    if (order < 0) {
      end = mid;
    } else if (order > 0) {
      start = mid;
    } else {
      DWORD found = mid;
      if (!item->qvTopFlag && mid > 0) {
        const NameTableItem* before = table->items[index[mid - 1]];
        if (before->qvTopFlag && before->qvString && NamesEqualNoCase(before->qvString, name)) found = mid - 1;
      }
      *position = found;
      return 1;
    }
  }
  for (; start < end; ++start) {
    const NameTableItem* item = table->items[index[start]];
    if (!item->qvString) break;
    const int order = CompareNamesNoCase(name, item->qvString);
    if (order < 0) break;
    if (order == 0) {
      *position = start;
      return 1;
    }
  }
  *position = start;
  return 0;
}

void InvalidateNameIndex(SummaryTable* table) {
  FreeNameIndex(table);
  table->sortedIndexValid = 0;
}

void InsertLinkListItem(SummaryTable* table, DWORD slot) {
  NameTableItem* item = table->items[slot];
  const LONG self = static_cast<LONG>(slot);
  if (table->DateListHead == kNoSlot) {
    item->qvPrevLink = kNoSlot;
    item->qvNextLink = kNoSlot;
    table->DateListHead = self;
    table->DateListTail = self;
    return;
  }
  LONG at = table->DateListHead;
  while (at != kNoSlot && table->items[at]->qvLastDateTime >= item->qvLastDateTime) at = table->items[at]->qvNextLink;
  if (at == kNoSlot) {
    item->qvPrevLink = table->DateListTail;
    item->qvNextLink = kNoSlot;
    table->items[table->DateListTail]->qvNextLink = self;
    table->DateListTail = self;
    return;
  }
  NameTableItem* next = table->items[at];
  item->qvNextLink = at;
  item->qvPrevLink = next->qvPrevLink;
  if (next->qvPrevLink != kNoSlot) {
    table->items[next->qvPrevLink]->qvNextLink = self;
  } else {
    table->DateListHead = self;
  }
  next->qvPrevLink = self;
}

void UnlinkItemFromList(SummaryTable* table, DWORD slot) { UnlinkFrom(table, slot, &table->DateListHead, &table->DateListTail); }

void InsertTopItemIntoList(SummaryTable* table, DWORD slot) {
  NameTableItem* item = table->items[slot];
  const LONG self = static_cast<LONG>(slot);
  item->qvPrevLink = kNoSlot;
  item->qvNextLink = table->TopTableListHead;
  if (table->TopTableListHead != kNoSlot) {
    table->items[table->TopTableListHead]->qvPrevLink = self;
  } else {
    table->TopTableListTail = self;
  }
  table->TopTableListHead = self;
  TopOrderInserted(table, slot);
}

void UnlinkItemFromTopTableList(SummaryTable* table, DWORD slot) {
  TopOrderRemoved(table, slot);
  UnlinkFrom(table, slot, &table->TopTableListHead, &table->TopTableListTail);
}

void FreeItemDetails(SummaryTable* table, DWORD slot) {
  if (!table->items || slot >= SlotsInUse(table) || !table->items[slot]) return;
  FreeVisitorLists(table->items[slot]);
}

void FreeNameTable(SummaryTable* table) {
  if (table->items) {
    const DWORD slots = std::min(SlotsInUse(table), ItemCapacity(table));
    for (DWORD slot = 0; slot < slots; ++slot) {
      NameTableItem* item = table->items[slot];
      if (!item) continue;
      if (!(item->qvInBlock & kNameInBlock)) free(item->qvString);
      FreeVisitorLists(item);
      FreeItemIntervals(item);
      if (!(item->qvInBlock & kItemInBlock)) free(item);
    }
  }
  FreeTableBlocks(table);
  free(table->items);
  free(table->sortedIndex);
  FreeNameIndex(table);
  FreeTopListOrder(table);
  const DWORD size = table->size;
  const DWORD version = table->version;
  memset(table, 0, sizeof *table);
  table->size = size;
  table->version = version;
  table->DeleteListHead = kNoSlot;
  table->DateListHead = kNoSlot;
  table->DateListTail = kNoSlot;
  table->TopTableListHead = kNoSlot;
  table->TopTableListTail = kNoSlot;
}
