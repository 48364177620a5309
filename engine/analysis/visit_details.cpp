// Per-visit detail lists of a split analysis's worker (see visit_details.h).
#include "visit_details.h"

#include <algorithm>
#include <new>

#include "table_support.h"

VisitDetails::~VisitDetails() {
  for (Visit& visit : visits_) Free(visit);
}

void VisitDetails::Lend(const Visit& visit) {
  holder_.topNames = visit.lists;
  holder_.qvTopNamesCount = visit.lists ? kVisitorDetailLists : 0;
}

void VisitDetails::Free(Visit& visit) {
  if (!visit.lists) return;
  Lend(visit);
  FreeVisitorLists(&holder_);
  visit.lists = nullptr;
}

NameTableItem* VisitDetails::Enter(DWORD slot, bool isNew, DWORD time) {
  if (slot >= visits_.size()) {
    try {
      visits_.resize(std::max(static_cast<size_t>(slot) + 1, visits_.size() * 3 / 2));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  Visit& visit = visits_[slot];
  if (isNew) {
    // The slot's earlier visit was closed before the table gave the slot again.
    Free(visit);
    visit.lastTime = time;
  } else if (visit.lastTime < time) {
    visit.lastTime = time;
  }
  lastTime_ = time;
  entered_ = slot;
  inside_ = true;
  Lend(visit);
  return &holder_;
}

void VisitDetails::Leave() {
  if (!inside_) return;
  inside_ = false;
  Visit& visit = visits_[entered_];
  if (holder_.topNames && holder_.qvTopNamesCount != kVisitorDetailLists) FreeVisitorLists(&holder_);
  visit.lists = holder_.topNames;
  holder_.topNames = nullptr;
  holder_.qvTopNamesCount = 0;
  if (visit.lists && !visit.live) {
    visit.live = true;
    live_.push_back(entered_);
  }
}

void VisitDetails::ExpireAtLastTime() {
  if (timeout_ == 0) return;  // a table without a cache time closes no visit
  const DWORD now = lastTime_;
  size_t kept = 0;
  for (size_t n = 0; n < live_.size(); ++n) {
    Visit& visit = visits_[live_[n]];
    // The table's own test (`last + timeout < now` in 32 bits); a sum that wraps is left alone.
    const uint64_t end = uint64_t{visit.lastTime} + timeout_;
    if (visit.lists && end < now) {
      Free(visit);
      visit.live = false;
      continue;
    }
    if (!visit.lists) {
      visit.live = false;
      continue;
    }
    live_[kept++] = live_[n];
  }
  live_.resize(kept);
}
