// Per-visit state of a split analysis's worker (see visit_details.h).
#include "visit_details.h"

#include <algorithm>
#include <new>

#include "hitcore/hit_analysis.h"
#include "table_support.h"

// Keeps each visit's page state and detail lists by visitor slot, and lends them to the counting
// code through one shared item, holder_. Enter loads a slot into the holder, the record is counted
// on it, and Leave stores the result back, so the two must come in pairs. Close counts an ended
// visit's closing rows and frees its lists, while HandBack moves what is left into the visitor
// table.
VisitDetails::Page VisitDetails::Page::Of(const NameTableItem& item) {
  return {item.qvLastPageWasForm, item.qvLastPageTime, item.qvLastPageEntryItem, item.qvTimeOnPages,
          item.qvTimeOnPagesCount};
}

void VisitDetails::Page::PutInto(NameTableItem* item) const {
  item->qvLastPageWasForm = wasForm;
  item->qvLastPageTime = time;
  item->qvLastPageEntryItem = entryItem;
  item->qvTimeOnPages = seconds;
  item->qvTimeOnPagesCount = views;
}

VisitDetails::~VisitDetails() {
  for (DWORD slot = 0; slot < lists_.size(); ++slot) FreeLists(slot);
}

void VisitDetails::Lend(DWORD slot) {
  holder_.topNames = lists_[slot];
  holder_.qvTopNamesCount = lists_[slot] ? kVisitorDetailLists : 0;
  page_[slot].PutInto(&holder_);
}

void VisitDetails::FreeLists(DWORD slot) {
  if (!lists_[slot]) return;
  holder_.topNames = lists_[slot];
  holder_.qvTopNamesCount = kVisitorDetailLists;
  FreeVisitorLists(&holder_);
  lists_[slot] = nullptr;
}

NameTableItem* VisitDetails::Enter(DWORD slot, bool isNew) {
  if (slot >= lists_.size()) {
    // Grows by half at least, to spare repeated copying: with 8 slots, slot 10 asks for 11 and
    // gets 12.
    const size_t size = std::max(static_cast<size_t>(slot) + 1, lists_.size() * 3 / 2);
    try {
      lists_.resize(size, nullptr);
      page_.resize(size);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  if (isNew) {
    // A new visit's item starts zeroed, also in a slot an earlier visit left.
    FreeLists(slot);
    page_[slot] = Page{};
  }
  entered_ = slot;
  inside_ = true;
  Lend(slot);
  return &holder_;
}

void VisitDetails::Leave() {
  if (!inside_) return;
  inside_ = false;
  // FreeLists assumes kVisitorDetailLists lists, so an array with another count is not kept.
  if (holder_.topNames && holder_.qvTopNamesCount != kVisitorDetailLists) FreeVisitorLists(&holder_);
  lists_[entered_] = holder_.topNames;
  holder_.topNames = nullptr;
  holder_.qvTopNamesCount = 0;
  page_[entered_] = Page::Of(holder_);
}

void VisitDetails::Close(DWORD slot, AnalysisContext* context) {
  if (slot >= lists_.size()) return;  // never entered: nothing counted for it
  if (context && page_[slot].time != 0) {
    Lend(slot);
    CloseVisitPages(context, &holder_);
    // FreeLists below still finds the lists in lists_; the holder must not keep a second pointer
    // to them.
    holder_.topNames = nullptr;
    holder_.qvTopNamesCount = 0;
  }
  FreeLists(slot);
}

void VisitDetails::HandBack(SummaryTable* visitors) {
  if (!visitors || !visitors->items) return;
  const DWORD slots = std::min<DWORD>(SlotsInUse(visitors), static_cast<DWORD>(lists_.size()));
  for (DWORD slot = 0; slot < slots; ++slot) {
    NameTableItem* item = visitors->items[slot];
    if (!item || item->qvDeleted || item->qvOverflow) continue;
    page_[slot].PutInto(item);
    // Ownership moves only to an item without lists of its own that is no top item; otherwise the
    // lists stay here and the destructor frees them.
    if (lists_[slot] && !item->topNames && !item->qvTopFlag) {
      item->topNames = lists_[slot];
      item->qvTopNamesCount = kVisitorDetailLists;
      lists_[slot] = nullptr;
    }
  }
}

size_t VisitDetails::LiveVisits() const {
  return static_cast<size_t>(std::count_if(lists_.begin(), lists_.end(), [](const TopNameTable* l) { return l; }));
}
