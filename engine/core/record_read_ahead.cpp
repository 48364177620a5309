#include "record_read_ahead.h"

#include <utility>

#include "engine_state.h"
#include "log_handle.h"
#include "log_reader.h"
#include "log_record.h"

RecordReadAhead::Batch::Batch(size_t size) : items(size) {
  for (Item& item : items) InitHitRecord(&item.record);
}

RecordReadAhead::Batch::~Batch() {
  for (Item& item : items) FreeHitRecordLine(&item.record);
}

RecordReadAhead::RecordReadAhead(Reader reader, size_t batchSize, size_t readyBatches)
    : reader_(std::move(reader)), batchSize_(batchSize ? batchSize : 1), readyBatches_(readyBatches ? readyBatches : 1) {}

RecordReadAhead::~RecordReadAhead() { Stop(); }

int RecordReadAhead::Read(uint64_t position, HitRecord* record, uint64_t* next) {
  if (!worker_.joinable() || position != expected_) Start(position);
  for (;;) {
    if (current_ && current_->taken < current_->filled) {
      Item& item = current_->items[current_->taken++];
      // The record's texts point into its own line buffer, which goes along with it.
      std::swap(item.record, *record);
      *next = item.next;
      expected_ = item.next;
      return item.result;
    }
    bool ended = false;
    {
      qvp::MutexLock lock(&mutex_);
      if (current_) {
        spare_.push_back(std::move(current_));
        roomChanged_.Signal();
      }
      while (ready_.empty() && !ended_) {
        waiting_.store(true, std::memory_order_relaxed);
        readyChanged_.Wait(&mutex_);
      }
      if (!ready_.empty()) {
        current_ = std::move(ready_.front());
        ready_.pop_front();
        roomChanged_.Signal();
      } else {
        ended = true;
      }
    }
    // Everything up to the worker's last result was handed out: read on from here afresh
    // (a growing log may have more by now).
    if (ended) Start(position);
  }
}

void RecordReadAhead::Stop() {
  if (!worker_.joinable()) return;
  stop_.store(true);
  {
    qvp::MutexLock lock(&mutex_);
    roomChanged_.SignalAll();
  }
  worker_.join();
  stop_.store(false);
  qvp::MutexLock lock(&mutex_);
  if (current_) spare_.push_back(std::move(current_));
  while (!ready_.empty()) {
    spare_.push_back(std::move(ready_.front()));
    ready_.pop_front();
  }
  ended_ = false;
}

void RecordReadAhead::Start(uint64_t position) {
  Stop();
  expected_ = position;
  worker_ = std::thread([this, position] { Run(position); });
}

std::unique_ptr<RecordReadAhead::Batch> RecordReadAhead::TakeFreeBatch() {
  qvp::MutexLock lock(&mutex_);
  while (ready_.size() >= readyBatches_ && !stop_.load()) roomChanged_.Wait(&mutex_);
  if (stop_.load()) return nullptr;
  if (spare_.empty()) return std::make_unique<Batch>(batchSize_);
  std::unique_ptr<Batch> batch = std::move(spare_.back());
  spare_.pop_back();
  return batch;
}

void RecordReadAhead::Run(uint64_t position) {
  for (;;) {
    std::unique_ptr<Batch> batch = TakeFreeBatch();
    if (!batch) return;
    batch->filled = batch->taken = 0;
    bool last = false;
    while (batch->filled < batchSize_) {
      Item& item = batch->items[batch->filled++];
      item.result = reader_(position, &item.record, &item.next);
      position = item.next;
      if (item.result != kReadRecord && item.result != kReadGap) {
        last = true;
        break;
      }
      if (stop_.load(std::memory_order_relaxed)) return;
      // The session has nothing left: what is read so far goes now rather than later.
      if (waiting_.load(std::memory_order_relaxed)) break;
    }
    qvp::MutexLock lock(&mutex_);
    if (stop_.load()) {
      spare_.push_back(std::move(batch));
      return;
    }
    ready_.push_back(std::move(batch));
    waiting_.store(false, std::memory_order_relaxed);  // answered: the next batch fills up
    if (last) ended_ = true;
    readyChanged_.Signal();
    if (last) return;
  }
}

namespace {

// The read ahead of the report being read and what it reads.
struct ReportReadAhead {
  qvp::Mutex mutex;
  std::unique_ptr<RecordReadAhead> ahead GUARDED_BY(mutex);
  LogHandle* log GUARDED_BY(mutex) = nullptr;
  const LogReaderHooks* hooks GUARDED_BY(mutex) = nullptr;
  uint32_t window GUARDED_BY(mutex) = 0;
};

ReportReadAhead& ReportAhead() {
  // Made on first use, after the reader's own state, so it is destroyed (and its worker
  // stopped) before that state at exit.
  static ReportReadAhead instance;
  return instance;
}

}  // namespace

WORD ReadReportRecordAhead(LogHandle* log, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window) {
  const LogReaderHooks* hooks = GetLogReaderHooks();
  if (!hooks || !hooks->readRecord) return kReadEnd;
  const bool ahead = hitcore::Engine().Settings.AnalysisWorkers > 1 && LogHandleType(log) == kLogHandleFile;
  ReportReadAhead& r = ReportAhead();
  qvp::MutexLock lock(&r.mutex);
  if (!ahead) {
    // An ODBC source's state lives elsewhere and is read only on this thread.
    r.ahead.reset();
    return hooks->readRecord(log, position, record, next, window);
  }
  if (!r.ahead || r.log != log || r.hooks != hooks || r.window != window) {
    r.ahead.reset();
    auto read = hooks->readRecord;
    r.ahead = std::make_unique<RecordReadAhead>([read, log, window](uint64_t at, HitRecord* into, uint64_t* behind) {
      return static_cast<int>(read(log, at, into, behind, window));
    });
    r.log = log;
    r.hooks = hooks;
    r.window = window;
  }
  return static_cast<WORD>(r.ahead->Read(position, record, next));
}

void StopReportReadAhead() {
  ReportReadAhead& r = ReportAhead();
  qvp::MutexLock lock(&r.mutex);
  r.ahead.reset();
  r.log = nullptr;
  r.hooks = nullptr;
}
