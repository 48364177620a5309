// The host-name ring without resolution: one slot that holds the session's working record
// from its queueing to the drain that follows in the same step, so records reach the filters
// in log order with no copy.
#include "host_ring.h"

#include "report_run.h"
#include "report_session.h"

bool HostNameLookupsAvailable() { return false; }

int QueueRecordForDNS(ReportSession* session, HitRecord* record) {
  // The step drains right after queueing, so the slot is free; a record still held goes first.
  HitRecord*& held = RunOf(session).held;
  if (held && CheckDNS(session) == kRingHandOverFailed) return 0;
  held = record;
  return 1;
}

WORD CheckDNS(ReportSession* session) {
  HitRecord*& held = RunOf(session).held;
  if (!held) return kRingEmpty;
  HitRecord* record = held;
  held = nullptr;
  return HandOverResolvedRecord(record, session) ? kRingEmpty : kRingHandOverFailed;
}

// Nothing waits for a look-up here, so a cancelled record is simply let go.
void CancelPendingDNS(ReportSession* session) { RunOf(session).held = nullptr; }
void CancelPendingDNS() { CancelPendingDNS(nullptr); }

int HandOverResolvedRecord(HitRecord* record, ReportSession* session) { return DeliverRecord(session, record); }
