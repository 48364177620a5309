// The host-name ring without resolution: one slot that holds the session's working record
// from its queueing to the drain that follows in the same step, so records reach the filters
// in log order with no copy.
#include "host_ring.h"

#include "report_session.h"

namespace {

HitRecord* g_held = nullptr;

}  // namespace

bool HostNameLookupsAvailable() { return false; }

int QueueRecordForDNS(ReportSession* session, HitRecord* record) {
  // The step drains right after queueing, so the slot is free; a record still held goes first.
  if (g_held && CheckDNS(session) == kRingHandOverFailed) return 0;
  g_held = record;
  return 1;
}

WORD CheckDNS(ReportSession* session) {
  if (!g_held) return kRingEmpty;
  HitRecord* record = g_held;
  g_held = nullptr;
  return HandOverResolvedRecord(record, session) ? kRingEmpty : kRingHandOverFailed;
}

// Nothing waits for a look-up here, so a cancelled record is simply let go.
void CancelPendingDNS() { g_held = nullptr; }

int HandOverResolvedRecord(HitRecord* record, ReportSession* session) { return DeliverRecord(session, record); }
