// The host-name ring as the report session drives it: every record read is queued, reverse
// look-ups for its addresses run while later records are read, and the drain hands finished
// records on in log order (HandOverResolvedRecord). Each report run owns one ring; the answers
// go to the engine's host-name cache (host_cache.h).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "hitcore/session.h"

// CheckDNS results.
enum : WORD {
  kRingHeadPending = 1,      // stopped at an entry whose look-up is not finished
  kRingHeadPendingFull = 2,  // the same, and the ring is full
  kRingHandOverFailed = 3,   // a hand-over failed; the session ends
  kRingEmpty = 4,
};

// States of a ring entry.
enum HostState : int32_t {
  kHostPending = 1,   // a look-up runs, or the entry waits for the earlier entry it is linked to
  kHostResolved = 2,  // the target field holds the host name
  kHostFailed = 3,    // no name: the target keeps the address text
  kHostCached = 4,    // the name came from the cache (or the text is no address at all)
  kHostNumeric = 5,   // look-ups off: an address left as it is
  kHostFree = 6,
  kHostTimedOut = 7,
  kHostIsName = 8,  // the text is a name already
};

// Which record field an entry resolves.
enum : int32_t { kClientField = 0, kServerField = 1 };


// Frees a ring entry's own record (its line too).
void FreeRingRecord(HitRecord* record);

struct HostRingEntry {
  HANDLE asyncRequest = nullptr;  // the pending asynchronous look-up (slow mode)
  int32_t state = kHostFree;
  int32_t link = -1;  // earlier entry looking up the same address
  // The record this entry carries: `own` (a copy, its line buffer kept for the slot's next
  // record) or, for a record that needs no look-up queued into an empty ring, the caller's
  // working record itself, which the caller's next CheckDNS hands on before it reads again.
  HitRecord* record = nullptr;
  // The entry's own record (made at its first copy), as large as the engine's records.
  std::unique_ptr<HitRecord, void (*)(HitRecord*)> own{nullptr, &FreeRingRecord};
  uint32_t address = 0;   // network byte order; 0 when not known
  int32_t selector = kClientField;
  bool cancelled = false;
  // Fast mode: the buffer the answer is written into (kept for the slot's next look-up) and
  // when the look-up started.
  std::vector<char> answer;
  DWORD startTick = 0;

  const char* Target() const { return selector == kServerField ? record->serverHost : record->clientHost; }
  // Puts `name` (at most 99 bytes of it) in the target field.
  void SetTarget(const char* name) const;
};

// Fast-mode look-ups running at once unless MaxDNSThreads says otherwise: the network library
// keeps them all in flight together (as many as it puts on the wire at once), so a log of many
// distinct addresses is not asked one by one.
inline constexpr DWORD kDefaultRunningLookups = 128;

// How look-ups are made: many asynchronous look-ups at once, each answered through the DNS
// window while the ring drains (fast), or one at a time, waited for (slow).
struct HostLookupMode {
  bool fast = true;
  DWORD maxRunning = kDefaultRunningLookups;
};

class HostRing {
 public:
  HostRing(DWORD capacity, HostLookupMode mode);
  // Cancels the look-ups still out (their buffers are then no longer written), frees the entries.
  ~HostRing();
  HostRing(const HostRing&) = delete;
  HostRing& operator=(const HostRing&) = delete;

  int Queue(ReportSession* session, HitRecord* record);
  WORD Drain(ReportSession* session);
  void CancelAll();
  bool Empty() const { return tail_ < 0; }
  // Nothing queued and no failed hand-over to report: a record may pass by the ring.
  bool Idle() const { return Empty() && !failedWhileFull_; }
  DWORD Capacity() const { return static_cast<DWORD>(entries_.size()); }
  const HostLookupMode& Mode() const { return mode_; }
  // Set whenever an address was not found in the cache; the session clears it per log file.
  bool lookupStarted = false;

  // The answer for request `handle`: `error` 0 and the host entry in the entry's buffer, or
  // the WinSock error.
  void AsyncAnswered(HANDLE handle, int error);
  // Waits at most `ms` milliseconds for a look-up to end (all of them on a test's clock).
  void WaitForAnswer(DWORD ms);

 private:
  bool IsFull();
  int AddEntry(ReportSession* session, HitRecord* record, bool borrow, int32_t* index);
  void DropTail();
  void Begin(ReportSession* session, int32_t selector, int32_t index);
  bool FindDuplicate(int32_t index);
  bool FindInCache(HostRingEntry& e);
  void StartLookup(ReportSession* session, HostRingEntry& e, int32_t index);
  void StartAsync(HostRingEntry& e, int32_t index);
  void PumpAnswers();
  void LookUpAndWait(ReportSession* session, HostRingEntry& e, int32_t index);
  void Settle(HostRingEntry& e);
  void CopyToDuplicates(int32_t index);
  void Clear(HostRingEntry& e);
  void PublishChanges(ReportSession* session);
  int32_t Next(int32_t i) const { return i + 1 == static_cast<int32_t>(entries_.size()) ? 0 : i + 1; }

  std::vector<HostRingEntry> entries_;
  HostLookupMode mode_;
  int32_t head_ = 0;
  int32_t tail_ = -1;
  DWORD timeoutMs_ = 25000;  // the session's look-up time-out
  DWORD running_ = 0;        // fast-mode look-ups not yet answered or given up
  bool namesChanged_ = false;  // a look-up finished since the session last heard
  bool failedWhileFull_ = false;  // a hand-over failed while a full ring was drained
  HWND window_ = nullptr;  // the DNS window, made at the first look-up
  bool answered_ = false;  // an answer came since this was last cleared
  // Fast mode: the entry of each request out.
  std::unordered_map<HANDLE, int32_t> asking_;
  // Slow mode.
  std::vector<char> hostBuffer_;
  int32_t asyncIndex_ = -1;
};

// True when this engine can resolve host names; otherwise sessions run with DnsLookup 0.
bool HostNameLookupsAvailable();
// The look-up mode of the module settings ([defaults] ForceSlowDNS, ForceFastDNS, MaxDNSThreads).
HostLookupMode ConfiguredLookupMode();
// Queues the session's working record: 1, or 0 when no copy could be made. The caller drains
// (CheckDNS) before it reads the next record into the working record.
int QueueRecordForDNS(ReportSession* session, HitRecord* record);
// Drains finished entries from the head, handing each on; one of the results above.
WORD CheckDNS(ReportSession* session);
// Waits at most `ms` milliseconds for one of the session's look-ups to end; the session calls it
// between drains instead of sleeping.
void WaitForHostAnswer(ReportSession* session, DWORD ms);
// Whether a record read now may be handed on at once instead of through the ring: look-ups are
// off and nothing waits in the ring before it (so the log order stays).
bool RecordPassesRing(const ReportSession* session);
// Marks every entry the session queued cancelled: its record is dropped by the next drain, not
// handed on.
void CancelPendingDNS(ReportSession* session);
// The same for the sessions without a run of their own (the real-time update's).
void CancelPendingDNS();
// Hands one finished record on: completes it and delivers it (DeliverRecord). 1 / 0.
int HandOverResolvedRecord(HitRecord* record, ReportSession* session);
// Whether a look-up had to be started since the session opened its current log file, and the
// reset the session makes when it opens one.
bool HostLookupStarted(const ReportSession* session);
void ClearHostLookupStarted(ReportSession* session);
