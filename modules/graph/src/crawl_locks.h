// The crawl's named mutexes. "DatabaseMutex" guards the item array, its count and
// ZIROVEDA.DAT; "InlistMutex" the parent and child lists and ZIROVEDA.REF; code that needs
// both takes "DatabaseMutex" first. Every wait gives up when the run is stopped, and a closed
// (null) handle means the crawl is over and nothing needs locking.
#pragma once

#include "link_types.h"

// Opens the five handles on the record's mutexes ("DNSLookupMutex" twice: name look-ups and the
// debug log exclude each other, so both handles name one mutex). True: they live in the record.
bool CreateLinkMutexes(LinkAnalysisDataStruct* record);
// Clears the five handles.
void CloseLinkMutexes(LinkAnalysisDataStruct* record);
// 1 with the mutex owned (at once for a null handle); 0 when the run was stopped first.
int WaitForMutexPumping(LinkAnalysisDataStruct* record, LinkMutexHandle mutex);
// Gives one level of ownership back; a null handle is ignored.
void ReleaseLinkMutex(LinkMutexHandle mutex);

// Holds one of the record's mutexes for a scope, when it could be had.
class LinkMutexHold {
 public:
  LinkMutexHold(LinkAnalysisDataStruct* record, LinkMutex which);
  ~LinkMutexHold();
  LinkMutexHold(const LinkMutexHold&) = delete;
  LinkMutexHold& operator=(const LinkMutexHold&) = delete;
  // False when the run was stopped before the mutex was had.
  bool held() const { return held_; }

 private:
  LinkMutexHandle mutex_;
  bool held_;
};
