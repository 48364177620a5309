// The host-name ring as the report session drives it: every record read is queued, look-ups
// for its addresses run while later records are read, and the drain hands finished records
// on in log order (HandOverResolvedRecord). Until host-name resolution is built the ring is a
// single pass-through slot: records are handed on unresolved, in the step that read them.
#pragma once

#include "hitcore/session.h"

// CheckDNS results.
enum : WORD {
  kRingHeadPending = 1,      // stopped at an entry whose look-up is not finished
  kRingHeadPendingFull = 2,  // the same, and the ring is full
  kRingHandOverFailed = 3,   // a hand-over failed; the session ends
  kRingEmpty = 4,
};

// True when this engine can resolve host names; otherwise sessions run with DnsLookup 0.
bool HostNameLookupsAvailable();
// Queues the session's working record: 1, or 0 when no copy could be made.
int QueueRecordForDNS(ReportSession* session, HitRecord* record);
// Drains finished entries from the head, handing each on; one of the results above.
WORD CheckDNS(ReportSession* session);
// Marks every entry the session queued cancelled: its record is dropped by the next drain, not
// handed on.
void CancelPendingDNS(ReportSession* session);
// The same for the sessions without a run of their own (the real-time update's).
void CancelPendingDNS();
// Hands one finished record on: completes it and delivers it (DeliverRecord). 1 / 0.
int HandOverResolvedRecord(HitRecord* record, ReportSession* session);
