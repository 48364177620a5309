// The detail lists a visit keeps of its downloads, uploads, folders and ads, for a worker of a
// split analysis that counts those tables without the visitor table. The worker that keeps the
// visitor table hands over each record's visitor slot and whether it started a visit there; the
// lists follow the visitor table's visits exactly: a new visit in a slot starts empty lists, and
// lists are freed only once the visitor table has surely closed their visit.
#pragma once

#include <cstdint>
#include <vector>

#include "hitcore/analysis.h"

class VisitDetails {
 public:
  // `timeout`: the visitor table's cache time (its visits close after that many silent seconds).
  explicit VisitDetails(DWORD timeout) : timeout_(timeout) {}
  ~VisitDetails();
  VisitDetails(const VisitDetails&) = delete;
  VisitDetails& operator=(const VisitDetails&) = delete;

  // Before a record that reached the visitor table is counted: the item whose lists stand for
  // the visit in `slot` (`isNew`: the record started it) at record time `time`. Every such
  // record comes through here, banned ones too, so that the visit's last time is the table's.
  // Null when memory runs out.
  NameTableItem* Enter(DWORD slot, bool isNew, DWORD time);
  // After the record was counted: the lists it added stay with its visit.
  void Leave();
  // Frees the lists of visits that the visitor table closed when it met the time of the last
  // record through Enter (a visit silent for more than the cache time closes then).
  void ExpireAtLastTime();
  // Visits holding lists now.
  size_t LiveVisits() const { return live_.size(); }

 private:
  // 16 bytes for each slot of the visitor table; the lists, when there are any, are a visitor
  // item's (kVisitorDetailLists of them).
  struct Visit {
    TopNameTable* lists = nullptr;
    DWORD lastTime = 0;
    bool live = false;  // in live_
  };
  void Lend(const Visit& visit);
  void Free(Visit& visit);

  DWORD timeout_;
  std::vector<Visit> visits_;  // by visitor slot
  std::vector<DWORD> live_;    // slots whose visit holds lists
  NameTableItem holder_{};     // lends a visit's lists to the counting
  DWORD entered_ = 0;
  DWORD lastTime_ = 0;
  bool inside_ = false;
};
