// Detail lists of items: a visitor's 12 lists of pages, files and ads with its path, and the
// search-word lists of the keyword and engine tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine_description.h"
#include "hitcore/analysis.h"
#include "table_support.h"

namespace {

// The item of row `row` (row order when set, else slot order), or null beyond the live rows.
NameTableItem* RowItem(const SummaryTable* table, DWORD row) {
  NameTableItem** rows = GetTableRowsChecked(table, row);
  return rows ? rows[row] : nullptr;
}

SearchWordEntry* SearchEntry(const SummaryTable* table, DWORD row, DWORD m) {
  const NameTableItem* item = RowItem(table, row);
  if (!item || !item->searchWords || m >= item->qvTopNamesCount) return nullptr;
  return item->searchWords[m];
}

void CopyOut(const char* text, char* out, size_t size) {
  if (!out || size == 0) return;
  const size_t length = text ? std::min(strlen(text), size - 1) : 0;
  if (length) memcpy(out, text, length);
  out[length] = 0;
}

// Whether `values` holds `value`. A crawler's visit can last for days and list most of the
// site: eight values a step.
bool HoldsValue(const WORD* values, WORD count, WORD value) {
  WORD i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(value));
  for (; i + 8 <= count; i += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(block, wanted)) != 0) return true;
  }
#endif
  for (; i < count; ++i) {
    if (values[i] == value) return true;
  }
  return false;
}

}  // namespace

BOOL AllocVisitorDetails(NameTableItem* item) {
  auto* lists = TakeKeptVisitorLists();
  if (!lists) lists = static_cast<TopNameTable*>(AnalysisAllocZeroed(sizeof(TopNameTable) * kVisitorDetailLists));
  if (!lists) return 0;
  const auto& stored = hitcore::ThisEngine().stored;
  for (int i = 0; i < kVisitorDetailLists; ++i) {
    lists[i].size = stored.detailList;
    lists[i].version = stored.version;
  }
  FreeVisitorLists(item);
  item->topNames = lists;
  item->qvTopNamesCount = kVisitorDetailLists;
  return 1;
}

BOOL AddVisitorDetail(AnalysisContext*, NameTableItem* visitor, int list, DWORD slot) {
  if (list < 0 || list >= kVisitorDetailLists || slot > 0xFFFF) return 0;
  if (!visitor->topNames && !AllocVisitorDetails(visitor)) return 0;
  if (static_cast<DWORD>(list) >= visitor->qvTopNamesCount) return 0;
  TopNameTable& entry = visitor->topNames[list];
  const WORD value = static_cast<WORD>(slot);
#if defined(__SSE2__)
  // A short list with room for eight values is searched in one step, without a branch on where
  // the value stands: a visit's records turn between a few pages and folders.
  if (entry.count <= 8 && entry.capacity >= 8) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.slots));
    const unsigned same =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(values, _mm_set1_epi16(static_cast<short>(value)))));
    if ((same & ((1u << (2 * entry.count)) - 1)) != 0) return 0;
  } else
#endif
  {
    // A visit's records mostly name the page or folder they named last: that one is told first.
    if (entry.count != 0 && entry.slots[entry.count - 1] == value) return 0;
    if (HoldsValue(entry.slots, entry.count, value)) return 0;
  }
  // Room for eight at once: the list is then searched in one step until it holds more.
  if (!ReserveTopNameValue(entry, sizeof(WORD), 8)) return 0;
  entry.slots[entry.count++] = value;
  return 1;
}

bool ReserveTopNameValue(TopNameTable& list, size_t valueSize, DWORD least) {
  const DWORD capacity = list.capacity ? list.capacity : list.count;
  if (list.count < capacity) return true;
  if (list.count == 0xFFFF) return false;
  const DWORD grown = std::min<DWORD>(std::max<DWORD>(least, capacity * 2), 0xFFFF);
  void* values = AnalysisRealloc(list.values, grown * valueSize);
  if (!values) return false;
  list.values = values;
  list.capacity = static_cast<WORD>(grown);
  return true;
}

BOOL AppendPathStep(AnalysisContext*, WORD* count, DWORD** values, DWORD slot, DWORD formFlag) {
  if (*count >= kMaxPathSteps || slot > 0xFFFF) return 0;
  const DWORD step = (formFlag << 16) | slot;
  if (*count > 0 && (*values)[*count - 1] == step) return 0;  // a reload of the same page
  auto* grown = static_cast<DWORD*>(AnalysisRealloc(*values, (*count + 1) * sizeof(DWORD)));
  if (!grown) return 0;
  *values = grown;
  grown[(*count)++] = step;
  return 1;
}

void GetSearchItemName(AnalysisContext*, SummaryTable* table, DWORD row, int flag, char* out, size_t size) {
  CopyOut(nullptr, out, size);
  if (flag != 0) return;
  NameTableItem* item = RowItem(table, row);
  if (!item) return;
  CopyOut(item->qvString, out, size);
  SortSearchWordList(item);
}

void GetSearchDetailText(AnalysisContext*, SummaryTable* table, DWORD row, DWORD m, char* out, size_t size) {
  const SearchWordEntry* entry = SearchEntry(table, row, m);
  CopyOut(entry ? entry->text : nullptr, out, size);
}

DWORD GetSearchDetailHits(const SummaryTable* table, DWORD row, DWORD m) {
  const SearchWordEntry* entry = SearchEntry(table, row, m);
  return entry ? entry->qvHits : 0;
}

DWORD GetSearchDetailSessions(const SummaryTable* table, DWORD row, DWORD m) {
  const SearchWordEntry* entry = SearchEntry(table, row, m);
  return entry ? entry->qvSessions : 0;
}

void SortSearchWordList(NameTableItem* item) {
  if (!item->searchWords || item->qvTopNamesCount < 2) return;
  std::stable_sort(item->searchWords, item->searchWords + item->qvTopNamesCount,
                   [](const SearchWordEntry* a, const SearchWordEntry* b) { return a->qvHits > b->qvHits; });
}

void FreeSearchWordLists(SummaryTable* table) {
  if (!table->items) return;
  const DWORD slots = SlotsInUse(table);
  for (DWORD slot = 0; slot < slots; ++slot) {
    NameTableItem* item = table->items[slot];
    if (!item) continue;
    if (item->searchWords) {
      for (DWORD i = 0; i < item->qvTopNamesCount; ++i) {
        if (!item->searchWords[i]) continue;
        free(item->searchWords[i]->text);
        free(item->searchWords[i]);
      }
      free(item->searchWords);
    }
    item->details = nullptr;
    item->qvTopNamesCount = 0;
  }
}
