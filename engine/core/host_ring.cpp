// The host-name ring: records in log order, each waiting for the look-ups of its addresses.
#include "host_ring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine_state.h"
#include "host_cache.h"
#include "host_lookup.h"
#include "log_handle.h"
#include "log_record.h"
#include "progress_plumbing.h"
#include "qvwin.h"
#include "qvwin/env.h"
#include "report_run.h"
#include "report_session.h"

namespace {

constexpr DWORD kFullSleepMs = 10;    // a full ring waits this long between drains
constexpr DWORD kAnswerPollMs = 5;    // slow mode: between looks at the DNS window's queue
constexpr UINT_PTR kWaitTimer = 1;    // fast mode: ends a wait for answers
constexpr int32_t kLinkSettled = -2;  // a duplicate that took its result from its first entry

// Digits and dots only (the empty text too): an address, not a name.
bool DigitsAndDots(const char* text) {
  for (; *text; ++text)
    if ((*text < '0' || *text > '9') && *text != '.') return false;
  return true;
}

// Puts `name` (at most 99 bytes of it) in the record's server host.
void SetServerName(HitRecord* record, const char* name) {
  // Out of memory the address stays: the name is only what the reports show for it.
  const char* address = record->serverHost;
  if (!SetRecordServerHost(record, name)) (void)SetRecordServerHost(record, address);
}

// The client's idle callback in its polling form; a cancel answer stops the engine's work.
void PollIdle() {
  if (DispatchIdleCallback(1, nullptr, "", 0, -1, 0) == kIdleCancelled) RaiseEngineAbort();
}

uint32_t ParseAddress(const char* text) {
  const HostLookupApi* api = LookupApi();
  return api ? api->inetAddr(text) : kNoAddress;
}

}  // namespace

HostRing::HostRing(DWORD capacity, HostLookupMode mode) : entries_(std::max<DWORD>(capacity, 2)), mode_(mode) {
  if (mode_.maxRunning == 0) mode_.maxRunning = 1;
}

void HostRing::WaitForAnswer(DWORD ms) {
  // Slow mode has no look-up running between drains; a test's clock moves only by Sleep.
  if (!mode_.fast || running_ == 0 || !window_ || qvp::CurrentEnv().IsFakeClock()) {
    Sleep(ms);
    return;
  }
  answered_ = false;
  PumpAnswers();
  if (answered_) return;
  // Until an answer comes, or the timer ends the wait.
  SetTimer(window_, kWaitTimer, ms, nullptr);
  MSG msg;
  while (!answered_) {
    WaitMessage();
    PumpAnswers();
    if (PeekMessageA(&msg, window_, WM_TIMER, WM_TIMER, PM_REMOVE)) break;
  }
  KillTimer(window_, kWaitTimer);
}

void HostRing::PumpAnswers() {
  if (!window_) return;
  MSG msg;
  while (PeekMessageA(&msg, window_, kDnsAnswerMessage, kDnsAnswerMessage, PM_REMOVE)) DispatchMessageA(&msg);
}

HostRing::~HostRing() {
  // Cancelled requests no longer write into the entries' buffers.
  for (HostRingEntry& e : entries_) {
    Clear(e);
    e.own.reset();
  }
  DestroyDNSWindow(window_);
}

void HostRingEntry::SetTarget(const char* name) const {
  if (selector == kServerField) {
    SetServerName(record, name);
    return;
  }
  std::memset(record->clientHost, 0, kClientHostSize);
  std::snprintf(record->clientHost, kClientHostSize, "%.99s", name);
}

// ---- queueing ----

int HostRing::Queue(ReportSession* session, HitRecord* record) {
  timeoutMs_ = session->DnsTimeout;
  int32_t client = -1;
  if (session->DnsLookup == 0) {
    if (!AddEntry(session, record, Empty(), &client)) return 0;
    HostRingEntry& e = entries_[client];
    e.state = DigitsAndDots(e.record->clientHost) ? kHostNumeric : kHostIsName;
  } else {
    int32_t server = -1;
    if (hitcore::Engine().Settings.DisableServerLookup == 0 && record->serverHost[0] &&
        !AddEntry(session, record, false, &server))
      return 0;
    if (!AddEntry(session, record, false, &client)) {
      if (server >= 0) DropTail();
      return 0;
    }
    if (server >= 0) Begin(session, kServerField, server);
    Begin(session, kClientField, client);
  }
  PublishChanges(session);
  return 1;
}

int HostRing::AddEntry(ReportSession* session, HitRecord* record, bool borrow, int32_t* index) {
  for (;;) {
    if (Empty()) {
      head_ = 0;
      tail_ = 0;
      break;
    }
    if (!IsFull()) {
      tail_ = Next(tail_);
      break;
    }
    WaitForAnswer(kFullSleepMs);
    // The session hears of a failed hand-over from its next drain.
    if (Drain(session) == kRingHandOverFailed) failedWhileFull_ = true;
  }
  HostRingEntry& e = entries_[tail_];
  if (borrow) {
    e.record = record;
  } else {
    const size_t size = EngineRecordSize();
    if (!e.own) {
      auto* made = static_cast<HitRecord*>(std::calloc(1, size));
      if (!made) {
        DropTail();
        return 0;
      }
      InitHitRecord(made);
      e.own.reset(made);
    }
    if (!CopyHitRecord(e.own.get(), record)) {
      DropTail();
      return 0;
    }
    // What a larger record holds past its HitRecord is plain values.
    if (size > sizeof(HitRecord))
      std::memcpy(reinterpret_cast<char*>(e.own.get()) + sizeof(HitRecord),
                  reinterpret_cast<const char*>(record) + sizeof(HitRecord), size - sizeof(HitRecord));
    e.record = e.own.get();
  }
  e.link = -1;
  e.address = 0;
  *index = tail_;
  return 1;
}

void HostRing::DropTail() {
  Clear(entries_[tail_]);
  if (tail_ == head_) {
    head_ = 0;
    tail_ = -1;
  } else {
    tail_ = tail_ == 0 ? static_cast<int32_t>(entries_.size()) - 1 : tail_ - 1;
  }
}

void HostRing::Begin(ReportSession* session, int32_t selector, int32_t index) {
  HostRingEntry& e = entries_[index];
  e.selector = selector;
  const char* text = e.Target();
  if (!DigitsAndDots(text)) {
    e.state = kHostIsName;
    // A log that already holds names needs no look-ups.
    if (session->DnsLookup == 2 && selector == kClientField) session->DnsLookup = 0;
    return;
  }
  if (FindDuplicate(index)) return;
  if (FindInCache(e)) {
    e.state = kHostCached;
    return;
  }
  StartLookup(session, e, index);
}

bool HostRing::FindDuplicate(int32_t index) {
  HostRingEntry& e = entries_[index];
  const char* text = e.Target();
  bool parsed = false;
  uint32_t address = 0;
  for (int32_t i = head_; i != index; i = Next(i)) {
    HostRingEntry& earlier = entries_[i];
    if (earlier.link != -1 || !earlier.record) continue;
    const int32_t s = earlier.state;
    bool same = false;
    if (s == kHostResolved) {
      if (!parsed) address = ParseAddress(text), parsed = true;
      same = address != kNoAddress && address == earlier.address;
    } else if (s == kHostPending || s == kHostFailed || s == kHostTimedOut) {
      same = std::strcmp(text, earlier.Target()) == 0;
    }
    if (same) {
      e.link = i;
      e.state = kHostPending;
      return true;
    }
  }
  return false;
}

bool HostRing::FindInCache(HostRingEntry& e) {
  const uint32_t address = ParseAddress(e.Target());
  if (address == kNoAddress) return true;  // no address at all: left as it is
  e.address = address;
  if (auto name = EngineHostCache().Find(address)) {
    e.SetTarget(name->c_str());
    return true;
  }
  lookupStarted = true;
  return false;
}

void HostRing::StartLookup(ReportSession* session, HostRingEntry& e, int32_t index) {
  if (e.address == 0 || std::strcmp(e.Target(), "0.0.0.0") == 0) {
    e.state = kHostFailed;
    return;
  }
  if (mode_.fast) {
    StartAsync(e, index);
  } else {
    LookUpAndWait(session, e, index);
  }
}

void HostRing::StartAsync(HostRingEntry& e, int32_t index) {
  const HostLookupApi* api = LookupApi();
  if (!window_) window_ = CreateDNSWindow(this);
  if (!api || !window_) {
    e.state = kHostFailed;
    return;
  }
  e.answer.assign(kHostBufferSize, 0);
  e.state = kHostPending;
  e.startTick = GetTickCount();
  e.asyncRequest = api->asyncGetHostByAddr(window_, kDnsAnswerMessage, reinterpret_cast<const char*>(&e.address), 4,
                                           kAfInet, e.answer.data(), kHostBufferSize);
  if (!e.asyncRequest) {
    e.state = kHostFailed;
    return;
  }
  asking_[e.asyncRequest] = index;
  ++running_;
}

void HostRing::LookUpAndWait(ReportSession* session, HostRingEntry& e, int32_t index) {
  const HostLookupApi* api = LookupApi();
  if (!window_) window_ = CreateDNSWindow(this);
  if (!api || !window_) {
    e.state = kHostFailed;
    return;
  }
  hostBuffer_.assign(kHostBufferSize, 0);
  answered_ = false;
  asyncIndex_ = index;
  e.state = kHostPending;
  e.asyncRequest = api->asyncGetHostByAddr(window_, kDnsAnswerMessage, reinterpret_cast<const char*>(&e.address), 4,
                                           kAfInet, hostBuffer_.data(), kHostBufferSize);
  if (!e.asyncRequest) {
    e.state = kHostFailed;
    asyncIndex_ = -1;
    return;
  }
  const DWORD start = GetTickCount();
  while (!answered_) {
    if (GetTickCount() - start > session->DnsTimeout) {
      e.state = kHostTimedOut;
      api->cancelAsyncRequest(e.asyncRequest);
      e.asyncRequest = nullptr;
      break;
    }
    PollIdle();
    MSG msg;
    bool any = false;
    while (!answered_ && PeekMessageA(&msg, window_, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&msg);
      any = true;
    }
    if (!answered_ && !any) Sleep(kAnswerPollMs);
  }
  asyncIndex_ = -1;
  if (e.state == kHostResolved) {
    const char* name = HostEntryNameIn(hostBuffer_.data(), hostBuffer_.size());
    if (name[0]) e.SetTarget(name);
  }
  namesChanged_ = true;
  hostBuffer_.clear();  // kept allocated: a late answer to a cancelled request lands in it harmlessly
}

void HostRing::AsyncAnswered(HANDLE handle, int error) {
  if (!handle) return;
  if (!mode_.fast) {
    if (asyncIndex_ < 0) return;
    HostRingEntry& e = entries_[asyncIndex_];
    if (e.asyncRequest != handle) return;
    e.state = error ? kHostFailed : kHostResolved;
    e.asyncRequest = nullptr;
    answered_ = true;
    return;
  }
  auto it = asking_.find(handle);
  if (it == asking_.end()) return;  // cancelled meanwhile
  HostRingEntry& e = entries_[it->second];
  asking_.erase(it);
  if (e.asyncRequest != handle) return;
  e.asyncRequest = nullptr;
  --running_;
  e.state = error ? kHostFailed : kHostResolved;
  if (e.state == kHostResolved) {
    const char* name = HostEntryNameIn(e.answer.data(), e.answer.size());
    if (name[0]) e.SetTarget(name);
  }
  namesChanged_ = true;
  answered_ = true;
}

// ---- finishing ----

// A fast-mode look-up that does not come back within the time-out gives the address.
void HostRing::Settle(HostRingEntry& e) {
  if (!mode_.fast || e.state != kHostPending || !e.asyncRequest) return;
  if (GetTickCount() - e.startTick <= timeoutMs_) return;
  if (const HostLookupApi* api = LookupApi()) api->cancelAsyncRequest(e.asyncRequest);
  asking_.erase(e.asyncRequest);
  e.asyncRequest = nullptr;
  e.state = kHostTimedOut;
  --running_;
  namesChanged_ = true;
}

bool HostRing::IsFull() {
  if (Empty()) return false;
  if (Next(tail_) == head_) return true;
  if (!mode_.fast) return false;
  if (running_ >= mode_.maxRunning) PumpAnswers();
  if (running_ < mode_.maxRunning) return false;
  DWORD pending = 0;
  for (int32_t i = head_; i != tail_; i = Next(i)) {
    HostRingEntry& e = entries_[i];
    Settle(e);
    if (e.state == kHostPending && e.link == -1 && ++pending >= mode_.maxRunning) return true;
  }
  return false;
}

WORD HostRing::Drain(ReportSession* session) {
  timeoutMs_ = session->DnsTimeout;
  if (failedWhileFull_) {
    failedWhileFull_ = false;
    return kRingHandOverFailed;
  }
  if (Empty()) return kRingEmpty;
  PumpAnswers();
  if (session->DnsLookup != 0) PollIdle();
  for (;;) {
    HostRingEntry& e = entries_[head_];
    Settle(e);
    if (e.state == kHostPending || e.state == kHostFree) {
      PublishChanges(session);
      return IsFull() ? kRingHeadPendingFull : kRingHeadPending;
    }
    if (session->DnsLookup != 0) PollIdle();
    // The answer is kept and shared before the record is handed on: the analysis may take the
    // record's text buffers, leaving it cleared. An entry without an address (look-ups off, a
    // name) has nothing to keep, and the cache's lock is not taken for it.
    if (e.record && e.address != 0 && e.state != kHostCached && e.link == -1)
      EngineHostCache().Append(e.address, e.Target());
    if (e.link == -1) CopyToDuplicates(head_);
    bool failed = false;
    if (e.selector == kClientField) {
      if (!e.cancelled && e.record) failed = !HandOverResolvedRecord(e.record, session);
    } else if (e.Target()[0] && head_ != tail_) {
      // The next entry is the client entry of the same record.
      HitRecord* next = entries_[Next(head_)].record;
      if (next && DigitsAndDots(next->serverHost)) SetServerName(next, e.Target());
    }
    Clear(e);
    if (head_ == tail_) {
      head_ = 0;
      tail_ = -1;
      PublishChanges(session);
      return failed ? kRingHandOverFailed : kRingEmpty;
    }
    head_ = Next(head_);
    if (failed) {
      PublishChanges(session);
      return kRingHandOverFailed;
    }
  }
}

void HostRing::CopyToDuplicates(int32_t index) {
  HostRingEntry& first = entries_[index];
  // The last entry has nothing behind it: the walk would otherwise go round the whole ring.
  if (!first.record || index == tail_) return;
  for (int32_t i = Next(index);; i = Next(i)) {
    HostRingEntry& dup = entries_[i];
    if (dup.link == index && dup.record) {
      dup.SetTarget(first.Target());
      dup.state = first.state;
      dup.link = kLinkSettled;  // the slot of `index` may be reused before this one drains
    }
    if (i == tail_) break;
  }
}

void HostRing::Clear(HostRingEntry& e) {
  if (e.asyncRequest) {
    if (const HostLookupApi* api = LookupApi()) api->cancelAsyncRequest(e.asyncRequest);
    if (mode_.fast && asking_.erase(e.asyncRequest)) --running_;
    e.asyncRequest = nullptr;
  }
  e.record = nullptr;
  e.state = kHostFree;
  e.link = -1;
  e.address = 0;
  e.selector = kClientField;
  e.cancelled = false;
}

void HostRing::CancelAll() {
  if (Empty()) return;
  for (int32_t i = head_;; i = Next(i)) {
    HostRingEntry& e = entries_[i];
    e.cancelled = true;
    // A borrowed record is the caller's, which may go away now: a cancelled one is never read.
    if (e.record && e.record != e.own.get()) e.record = nullptr;
    if (i == tail_) break;
  }
}

void HostRing::PublishChanges(ReportSession* session) {
  if (!namesChanged_) return;
  namesChanged_ = false;
  MarkHostNamesChanged(session);
}

// ---- the session's interface ----

namespace {

// Without look-ups each record leaves the ring at the next drain, so a few entries do; the
// configured queue (each entry holds a whole record) is for records waiting for their names.
constexpr DWORD kNoLookupRingSize = 4;

HostRing& RingOf(ReportSession* session) {
  ReportRun& run = RunOf(session);
  if (!run.ring) {
    const DWORD size = session->DnsLookup == 0 ? kNoLookupRingSize : run.engine.Settings.DNSLookupQueueSize;
    run.ring = std::make_unique<HostRing>(size, ConfiguredLookupMode());
  }
  return *run.ring;
}

}  // namespace

bool HostNameLookupsAvailable() { return LookupApi() != nullptr; }

HostLookupMode ConfiguredLookupMode() {
  const hitcore::EngineSettings& s = hitcore::Engine().Settings;
  HostLookupMode mode;
  mode.fast = s.ForceSlowDNS == 0;  // the platform counts as Windows NT 4: fast by default
  mode.maxRunning = s.MaxDNSThreads != 0 ? s.MaxDNSThreads : kDefaultRunningLookups;
  return mode;
}

void FreeRingRecord(HitRecord* record) {
  if (!record) return;
  FreeHitRecordLine(record);
  std::free(record);
}

int QueueRecordForDNS(ReportSession* session, HitRecord* record) { return RingOf(session).Queue(session, record); }

WORD CheckDNS(ReportSession* session) {
  ReportRun& run = RunOf(session);
  if (!run.ring) return kRingEmpty;
  return run.ring->Drain(session);
}

void WaitForHostAnswer(ReportSession* session, DWORD ms) {
  ReportRun& run = RunOf(session);
  if (run.ring)
    run.ring->WaitForAnswer(ms);
  else
    Sleep(ms);
}

bool RecordPassesRing(const ReportSession* session) {
  if (session->DnsLookup != 0) return false;
  const ReportRun& run = RunOf(session);
  return !run.ring || run.ring->Idle();
}

void CancelPendingDNS(ReportSession* session) {
  ReportRun& run = RunOf(session);
  if (run.ring) run.ring->CancelAll();
}

void CancelPendingDNS() { CancelPendingDNS(nullptr); }

int HandOverResolvedRecord(HitRecord* record, ReportSession* session) { return DeliverRecord(session, record); }

bool HostLookupStarted(const ReportSession* session) {
  const ReportRun& run = RunOf(session);
  return run.ring && run.ring->lookupStarted;
}

void ClearHostLookupStarted(ReportSession* session) {
  ReportRun& run = RunOf(session);
  if (run.ring) run.ring->lookupStarted = false;
}
