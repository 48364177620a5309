// Reading a log's records ahead of the report on a thread of their own: the worker frames and
// parses the next batches of records while the session analyses the ones before them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "hitcore/hit_record.h"
#include "qvwin.h"
#include "qvwin/annotated_mutex.h"

struct LogHandle;

// Hands out the results of a reader in the order it gives them, read ahead on a worker thread
// in batches (at most `readyBatches` waiting, so memory stays bounded).
//
// While the worker runs it alone calls the reader, so whatever state the reader keeps (the
// record reader's buffer, the W3C columns, the date caches) is the worker's: the owner stops
// it (Stop, or reading at another position) before it touches that state itself.
class RecordReadAhead {
 public:
  // ReadLogRecord for one open log: the result code, the record and the position behind it.
  using Reader = std::function<int(uint64_t position, HitRecord* record, uint64_t* next)>;

  explicit RecordReadAhead(Reader reader, size_t batchSize = 256, size_t readyBatches = 4);
  ~RecordReadAhead();
  RecordReadAhead(const RecordReadAhead&) = delete;
  RecordReadAhead& operator=(const RecordReadAhead&) = delete;

  // What reader(position, record, next) gives. At the position the previous result left off the
  // answer is the next one read ahead (waiting for it if needed); anywhere else the worker is
  // stopped, what it read is dropped and it starts again at `position`. The record handed out
  // owns its line (the caller's previous line buffer is taken back for reuse). A result other
  // than a record or a gap ends the worker's run; reading on from there starts it again.
  int Read(uint64_t position, HitRecord* record, uint64_t* next);

  // Stops the worker and drops what it read ahead; the reader is not called again until the
  // next Read. Does nothing when no worker runs.
  void Stop();

  // Whether a worker thread exists (for tests).
  bool Running() const { return worker_.joinable(); }

 private:
  struct Item {
    int result = 0;
    uint64_t next = 0;
    HitRecord record;
  };
  struct Batch {
    explicit Batch(size_t size);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    std::vector<Item> items;
    size_t filled = 0;  // items read into it
    size_t taken = 0;   // items handed out of it
  };

  void Start(uint64_t position);
  void Run(uint64_t position);
  std::unique_ptr<Batch> TakeFreeBatch();

  const Reader reader_;
  const size_t batchSize_;
  const size_t readyBatches_;

  qvp::Mutex mutex_;
  qvp::CondVar readyChanged_;  // a batch was handed over or the worker ended
  qvp::CondVar roomChanged_;   // a batch was taken or the worker must stop
  std::deque<std::unique_ptr<Batch>> ready_ GUARDED_BY(mutex_);
  std::vector<std::unique_ptr<Batch>> spare_ GUARDED_BY(mutex_);
  bool ended_ GUARDED_BY(mutex_) = false;  // the worker handed over its last result
  std::atomic<bool> stop_{false};
  // The session waits for records: the worker hands over a part-filled batch.
  std::atomic<bool> waiting_{false};

  // The session's side.
  std::thread worker_;
  std::unique_ptr<Batch> current_;  // the batch being handed out
  uint64_t expected_ = 0;           // where the last result handed out left off
};

// The report's sequential read of its log set: ReadLogRecord through the installed reader,
// read ahead on another thread when more than one analysis worker is set and the log is a
// file. One read ahead exists at a time; the reader state belongs to its worker while it runs.
WORD ReadReportRecordAhead(LogHandle* log, uint64_t position, HitRecord* record, uint64_t* next, uint32_t window);
// Stops the report's read ahead: run before the log it reads is closed or the record reader's
// state is used by anyone else.
void StopReportReadAhead();
