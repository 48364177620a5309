// The per-visit state the worker of a split analysis that counts the page and list tables keeps
// without the visitor table: the visit's detail lists (downloads, uploads, folders, ads, pages,
// forms, path), its last page and time on pages. The worker that keeps the visitor table hands
// over each record's visitor slot, whether it started a visit there, and every visit the table
// closed before it: the state follows the table's visits exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "hitcore/analysis.h"

class VisitDetails {
 public:
  VisitDetails() = default;
  ~VisitDetails();
  VisitDetails(const VisitDetails&) = delete;
  VisitDetails& operator=(const VisitDetails&) = delete;

  // Before a record that reached the visitor table is counted: the item that stands for the
  // visit in `slot` (`isNew`: the record started it, so the slot's state starts afresh). Null
  // when memory runs out.
  NameTableItem* Enter(DWORD slot, bool isNew);
  // After the record was counted: what it added stays with its visit.
  void Leave();
  // The visitor table closed the visit in `slot`: its closing rows (exit page, path, single-page
  // visit) are counted into `context` as the table's own closing would; its lists are freed
  // (its last page and time stay, as the table's item keeps them).
  void Close(DWORD slot, AnalysisContext* context);
  // Hands the page state and the lists of the visits still open to the visitor table's items,
  // which then close them as a single context would.
  void HandBack(SummaryTable* visitors);
  // Visits holding lists now.
  size_t LiveVisits() const;

 private:
  // The visitor item's last page and time on pages.
  struct Page {
    DWORD wasForm = 0;
    DWORD time = 0;
    DWORD entryItem = 0;
    DWORD seconds = 0;
    DWORD views = 0;
    static Page Of(const NameTableItem& item);
    void PutInto(NameTableItem* item) const;
  };
  void Lend(DWORD slot);
  void FreeLists(DWORD slot);

  std::vector<TopNameTable*> lists_;  // by visitor slot: a visitor item's kVisitorDetailLists lists
  std::vector<Page> page_;            // by visitor slot
  NameTableItem holder_{};            // lends a visit's state to the counting
  DWORD entered_ = 0;
  bool inside_ = false;
};
