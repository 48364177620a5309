// The summary analysis split by tables over several workers (see analysis_partition.h).
#include "analysis_partition.h"

#include <algorithm>
#include <cassert>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "allocation_faults.h"
#include "engine_description.h"
#include "engine_settings.h"
#include "engine_state.h"
#include "memory_failure.h"
#include "log_record.h"
#include "record_read_ahead.h"
#include "hitcore/settings.h"
#include "qvwin.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/wake_word.h"
#include "qvwin/env.h"

namespace {

// A batch is freed only when the slowest worker counted it, so the queue's records are counted
// in small batches: with 8 batches of 256 the trailing workers' lag took most of the queue, and
// the session waited for room while worker 0 waited for records. 16 batches of 128 hold the same
// records (each batch about 120 KB with its lines). An engine may take smaller batches
// (EngineDescription::splitBatchRecords).
constexpr size_t kBatchRecords = 128;
// Bounds the memory of records waiting for a slow worker, unless the engine bounds it
// (EngineDescription::splitQueueBatches).
constexpr size_t kMaxQueuedBatches = 16;
// Wake-ups cost the waker a system call. The session's thread, which every record passes and
// which sets the pace when the counting is quicker than the reading, wakes only worker 0, when
// kWakeBatches wait for it. The others count a batch only after worker 0 (the lead), so
// worker 0 wakes each of them as it goes, when kTrailBatches wait for it, and at the end; a
// session that finds the queue full wakes whoever has a batch to count, then waits until
// kRoomBatches are free: it then queues a few at once instead of sleeping and being woken for
// every batch counted.
// A shallower queue waits for fewer of either (each below the queue's depth).
constexpr size_t kRoomBatches = 4;
constexpr size_t kWakeBatches = 2;
constexpr size_t kTrailBatches = 3;
// The shallowest queue: with fewer, worker 0 would wait for the session at every batch.
constexpr size_t kLeastQueuedBatches = 3;
// The queue where one thread counts (CountingThreads), unless the engine bounds it: the read
// ahead then keeps that many of the batches counted spare before the session fills one again
// (the read ahead's kHereSpareBatches), and the queue holds the rest of what 16 held.
constexpr size_t kOneThreadQueuedBatches = 8;
static_assert(kTrailBatches < kMaxQueuedBatches);
static_assert(kRoomBatches >= 1 && kRoomBatches < kMaxQueuedBatches);
static_assert(kWakeBatches < kLeastQueuedBatches);
constexpr int kMaxWorkers = 64;
// A thread that waits for a hand-off watches for it this long before it sleeps in the kernel,
// where every thread of the analysis has a core of its own (HandOffSpin): a batch takes some
// 10-40 us to fill or count, and a sleep and a wake-up cost both sides about as much on virtual
// cores (two system calls and an interrupt to the sleeper's core).
constexpr std::chrono::nanoseconds kHandOffSpin = std::chrono::microseconds(100);
// Where the hand-offs are watched, a thread that finds the queue's lock taken tries it again
// this many times, a pause between tries (some 5 us in all), before it sleeps in the kernel for
// it: the lock is held for well under a microsecond at a time, while a thread asleep on it was
// woken some 0.1-0.5 ms after its release on this machine's virtual cores, and each of the
// queue's threads then waited behind it in turn (a default-workers proxy run's counting
// threads spent some 20 % of their time there).
constexpr int kLockTries = 200;

// Records that each own their line buffer (their texts point into it or at the shared empty
// text), shared read-only by every worker.
struct RecordBatch {
  struct Line {
    char* buffer;
    uint32_t capacity;
  };
  // The records in log order: the batch's own copies below, or records lent by the reading that
  // stay where they are, kept there by `holds`.
  std::vector<const HitRecord*> order;
  // The batch's own records. Room for a full batch is reserved at the first (see Own), so that
  // `order` may point into it; a batch of lent records only has none.
  std::vector<HitRecord> records;
  std::vector<std::shared_ptr<void>> holds;
  const void* lastHold = nullptr;  // the hold taken last, not taken again for the next record
  // What worker 0 leaves on the records for the others (the engine's; null: nothing).
  std::unique_ptr<BatchLead> lead;
  std::vector<Line> lines;  // buffers of counted records, handed to the records taken next
  int done = 0;  // workers through with it
  size_t capacity = kBatchRecords;  // records of a full batch

  RecordBatch() = default;
  RecordBatch(const RecordBatch&) = delete;
  RecordBatch& operator=(const RecordBatch&) = delete;
  ~RecordBatch() {
    for (HitRecord& record : records) std::free(record.lineBuffer);
    for (Line& line : lines) std::free(line.buffer);
  }

  static bool TextsInLine(const HitRecord& record) { return RecordTextsInLine(record); }
  // Room for a full batch of own records; false without memory.
  bool Own() {
    if (records.capacity() >= capacity) return true;
    try {
      records.reserve(capacity);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // The record with its line; it keeps the buffer of a counted record (or none) with its texts
  // emptied. Its other fields are left: every reader overwrites them (as after a record counted
  // on the one-worker path), and clearing all of it cost the session thread a store per byte.
  // False without memory.
  bool Take(HitRecord* record) {
    if (!Own()) return false;
    records.push_back(*record);
    order.push_back(&records.back());
    Line line{nullptr, 0};
    if (!lines.empty()) {
      line = lines.back();
      lines.pop_back();
    }
    HandLineBuffer(record, line.buffer, line.capacity);
    return true;
  }
  // A copy of the record whose texts go into a line buffer of its own; false without memory.
  bool Copy(const HitRecord& record) {
    if (!Own()) return false;
    size_t lineBytes = record.lineBuffer ? std::min<size_t>(size_t{record.lineLength} + 1, record.lineCapacity) : 0;
    auto inLine = [&](const char* value) {
      return record.lineBuffer && value >= record.lineBuffer && value < record.lineBuffer + lineBytes;
    };
    size_t size = lineBytes;
    for (const char* HitRecord::*field : kHitRecordTextFields) {
      const char* value = record.*field;
      if (value && value[0] && !inLine(value)) size += strlen(value) + 1;
    }
    char* buffer = static_cast<char*>(std::malloc(size + 1));
    if (!buffer) return false;
    HitRecord copy = record;
    copy.lineBuffer = buffer;
    copy.lineCapacity = static_cast<uint32_t>(size + 1);
    copy.lineLength = static_cast<uint32_t>(size);
    if (lineBytes) memcpy(buffer, record.lineBuffer, lineBytes);
    size_t at = lineBytes;
    for (const char* HitRecord::*field : kHitRecordTextFields) {
      const char* value = record.*field;
      if (!value || !value[0]) {
        copy.*field = SharedEmptyText();
      } else if (inLine(value)) {
        copy.*field = buffer + (value - record.lineBuffer);
      } else {
        const size_t n = strlen(value) + 1;
        memcpy(buffer + at, value, n);
        copy.*field = buffer + at;
        at += n;
      }
    }
    buffer[size] = 0;
    records.push_back(copy);
    order.push_back(&records.back());
    return true;
  }
  // The lent record where it is; false without memory.
  bool Lend(const HitRecord* record, const std::shared_ptr<void>& hold) {
    try {
      if (hold.get() != lastHold) {
        holds.push_back(hold);
        lastHold = hold.get();
      }
      order.push_back(record);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  // Lets go of the lent records' batches (counted, or dropped).
  void Release() {
    holds.clear();
    lastHold = nullptr;
  }
  // Empty again, keeping its memory and its records' line buffers for the next records.
  void Clear() {
    for (HitRecord& record : records) {
      if (record.lineBuffer) lines.push_back({record.lineBuffer, record.lineCapacity});
    }
    records.clear();
    order.clear();
    Release();
    done = 0;
  }
};

}  // namespace

int TableGroupCount(const hitcore::EngineDescription& engine) {
  int groups = 1;
  for (const hitcore::TableDescription& table : engine.tables) groups = std::max(groups, table.group + 1);
  return groups;
}

int TableGroup(const hitcore::EngineDescription& engine, int n) {
  const std::span<const hitcore::TableDescription> tables = engine.tables;
  return n >= 0 && static_cast<size_t>(n) < tables.size() ? tables[static_cast<size_t>(n)].group : 0;
}

int MostWorkers(int groups) { return groups >= 3 ? groups - 1 : std::max(groups, 1); }

int GroupWorker(int group, int workers, int groups) {
  if (group == 0 || workers <= 1) return 0;
  // Groups 1 and 2 are the lightest: with enough workers they share one, so that each record is
  // read by a thread fewer (a thread's own part of every record, its first reads of memory
  // written on other cores among it, cost more than the counting the two share).
  if (groups >= 3 && workers >= MostWorkers(groups)) return group <= 2 ? 1 : group - 1;
  // Group 0 leads every batch (the others count it after the lead): with fewer workers than
  // groups it shares its worker with none.
  return 1 + (group - 1) % (workers - 1);
}

uint64_t WorkerTables(const hitcore::EngineDescription& engine, int worker, int workers) {
  const int groups = TableGroupCount(engine);
  uint64_t owned = 0;
  for (size_t n = 0; n < engine.tables.size() && n < 64; ++n) {
    if (GroupWorker(engine.tables[n].group, workers, groups) == worker) owned |= uint64_t{1} << n;
  }
  return owned;
}

// At two workers one thread counts both contexts in turn. The session's thread then reads the
// log itself (no chunk parsers, see the read ahead's ChunkParsers), so two busy threads share two
// cores where four took turns on them: each turn a wake-up, and the line bytes fetched again on
// the core the next thread ran on.
size_t CountingThreads(int workers) { return workers == 2 ? 1 : static_cast<size_t>(workers); }

std::chrono::nanoseconds HandOffSpin(const hitcore::EngineDescription& engine, int workers) {
  const int counting = std::min(workers, MostWorkers(TableGroupCount(engine)));
  if (counting < 3 || workers < engine.leastSplitWorkers) return {};
  const size_t running = CountingThreads(counting) + 1 + static_cast<size_t>(ChunkParsers(workers));
  if (running > UsableCores()) return {};
  return kHandOffSpin;
}

int AnalysisWorkerCount() { return std::clamp(hitcore::Engine().Settings.AnalysisWorkers, 1, kMaxWorkers); }

// The workers' contexts and the batches between the session thread and them.
struct PartitionQueue {
  struct Worker {
    std::thread thread;
  };
  SplitCounting* counting = nullptr;  // the engine's
  std::vector<Worker> workers;  // one per context; only the first `threads` run a thread
  bool threaded = false;
  // Threads that count. One thread counts every context in turn (see CountingThreads).
  size_t threads = 0;
  std::function<bool()> idleWork;  // done by a worker with nothing to count (see Start)
  size_t batchRecords = kBatchRecords;  // records of a full batch
  // Batches the queue holds at most, and the thresholds below that depth (see kRoomBatches).
  size_t maxQueued = kMaxQueuedBatches;
  size_t roomBatches = kRoomBatches;
  size_t trailBatches = kTrailBatches;
  std::chrono::nanoseconds spin{};  // a sleeper watches its wake word first (HandOffSpin)

  qvp::Mutex mutex;
  std::unique_ptr<qvp::WakeWord[]> haveWork;  // per worker, so that a wake-up wakes only its worker
  qvp::WakeWord haveRoom;
  std::deque<RecordBatch*> batches GUARDED_BY(mutex);  // front: sequence number `first`
  uint64_t first GUARDED_BY(mutex) = 0;
  std::vector<uint64_t> nextBatch GUARDED_BY(mutex);  // per worker: the next batch it counts
  std::vector<char> asleep GUARDED_BY(mutex);         // per worker: waiting on its haveWork
  bool roomWanted GUARDED_BY(mutex) = false;          // the session waits for room
  bool roomAsleep GUARDED_BY(mutex) = false;          // ... asleep on haveRoom
  bool closing GUARDED_BY(mutex) = false;
  bool ended GUARDED_BY(mutex) = false;  // closing because every record was handed on
  std::atomic<bool> failed{false};  // a worker's counting failed: the analysis is lost
  RecordBatch* filling = nullptr;   // the session thread's own
  std::vector<RecordBatch*> spare GUARDED_BY(mutex);  // counted batches kept for reuse

  ~PartitionQueue() {
    failed = true;  // an analysis dropped unfinished: what is still queued is not counted
    Stop();
    delete filling;
    for (RecordBatch* batch : batches) delete batch;
    for (RecordBatch* batch : spare) delete batch;
  }

  hitcore::AllocationPoint RecordPoint() const {
    return threaded ? hitcore::AllocationPoint::WorkerRecord : hitcore::AllocationPoint::SessionRecord;
  }
  // Worker `index` counts the batch with the engine's counting; a failure ends the analysis.
  void Count(size_t index, RecordBatch& batch) {
    const BatchRecords records{batch.order, batch.lead.get(), RecordPoint(), &failed};
    if (!counting->Count(static_cast<int>(index), records)) failed = true;
  }

  // One piece of idle work: false when there was none (or memory ran out: the parsing is then
  // left to the reading's own threads).
  bool HelpIdle() {
    try {
      return idleWork();
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Count on a worker's own thread, where a shortage of memory ends here: the analysis fails,
  // and the session hears it at its next record or at the end.
  void CountOnThread(size_t index, RecordBatch& batch) {
    try {
      Count(index, batch);
    } catch (const std::bad_alloc&) {
      FailForMemory();
    }
  }

  // Worker `index` counted its last batch (or stopped for a failure): the engine's end of its
  // tables. Every worker's is called, whatever failed: one may wait for another's.
  void Done(size_t index) {
    try {
      if (!counting->Done(static_cast<int>(index), threaded && threads > 1, failed)) failed = true;
    } catch (const std::bad_alloc&) {
      FailForMemory();
    }
  }

  // Batches worker `index` may count now: the others wait until worker 0 counted them.
  size_t Waiting(size_t index) REQUIRES(mutex) {
    const uint64_t end = index == 0 ? first + batches.size() : nextBatch[0];
    return static_cast<size_t>(end - nextBatch[index]);
  }
  // Whether a sleeping worker should go on: enough to count, the last batches, or the end.
  bool MayGoOn(size_t index) REQUIRES(mutex) {
    const size_t waiting = Waiting(index);
    if (closing) return waiting > 0 || nextBatch[index] >= first + batches.size();
    // The session waits for room: every batch counted frees it sooner.
    if (roomWanted && waiting > 0) return true;
    return waiting >= (index == 0 ? kWakeBatches : trailBatches);
  }
  // Marks worker w for a wake-up when it sleeps and `go` (the caller signals off the lock). Its
  // flag is cleared now, so that it is signalled once however many see it.
  bool Mark(size_t w, bool go) REQUIRES(mutex) {
    if (!asleep[w] || !go) return false;
    asleep[w] = 0;
    return true;
  }
  void WakeMarked(const std::vector<char>& marked) {
    for (size_t w = 0; w < marked.size(); ++w) {
      if (marked[w]) haveWork[w].Wake();
    }
  }

  // Takes the queue's lock; tried kLockTries times first where a sleeper watches (spin).
  void LockQueue() ACQUIRE(mutex) {
    if (spin.count() > 0) {
      for (int tries = 0; tries < kLockTries; ++tries) {
        if (mutex.TryLock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
    }
    mutex.Lock();
  }

  // The contexts thread `index` counts: its own, or every one when one thread counts.
  size_t OwnEnd(size_t index) const { return threads == 1 ? workers.size() : index + 1; }

  void Run(size_t index) EXCLUDES(mutex) {
    std::vector<char>& wake = runWake[index];
    const size_t end = OwnEnd(index);
    LockQueue();
    for (;;) {
      // A worker that caught up sleeps until a few batches wait (or the end), so that it is not
      // woken for every batch.
      if (Waiting(index) == 0) {
        bool helpTried = false;  // since the last wake-up, with no idle work to do
        while (!MayGoOn(index)) {
          // The session's reading gives this work (parsing): what it does comes back as records
          // sooner. Not worker 0, which every batch waits for first: it stays ready for the next
          // batch (and its memory arena out of the parsing). No one wakes a worker that is not
          // asleep, so whatever came meanwhile is looked at again before it sleeps.
          if (idleWork && index != 0 && !closing && !helpTried) {
            mutex.Unlock();
            helpTried = !HelpIdle();
            mutex.Lock();
            continue;
          }
          asleep[index] = 1;
          haveWork[index].SleepReleasing(&mutex, spin);
          asleep[index] = 0;  // also cleared by whoever woke it
          helpTried = false;
        }
      }
      if (nextBatch[index] >= first + batches.size()) break;  // closing, and nothing left
      RecordBatch* batch = batches[nextBatch[index] - first];
      mutex.Unlock();
      for (size_t w = index; w < end; ++w) {
        if (!failed) CountOnThread(w, *batch);
      }
      LockQueue();
      for (size_t w = index; w < end; ++w) ++nextBatch[w];
      bool anyWake = false;
      bool wakeSession = false;
      if (index == 0) {
        for (size_t w = end; w < threads; ++w) {
          wake[w] = Mark(w, MayGoOn(w)) ? 1 : 0;
          anyWake = anyWake || wake[w];
        }
      }
      batch->done += static_cast<int>(end - index);
      if (batch->done == static_cast<int>(workers.size())) {
        while (!batches.empty() && batches.front()->done == static_cast<int>(workers.size())) {
          Recycle(batches.front());
          batches.pop_front();
          ++first;
        }
        if (roomAsleep && batches.size() + roomBatches <= maxQueued) {
          roomAsleep = false;
          wakeSession = true;
        }
      }
      if (anyWake || wakeSession) {
        mutex.Unlock();
        if (anyWake) WakeMarked(wake);
        if (wakeSession) haveRoom.Wake();
        LockQueue();
      }
    }
    const bool last = ended;
    mutex.Unlock();
    if (last) {
      for (size_t w = index; w < end; ++w) Done(w);
    }
  }

  // Keeps a counted batch for reuse, as many as the queue holds and one; it is emptied when it
  // is taken again, off the lock. A batch is made only when none is spare, so keeping every one
  // never holds more batches than a full queue and the one being filled; freeing and making them
  // again as the flow went (the records' line buffers with them) cost the malloc arenas' locks,
  // taken while the queue's lock was held, and ~10% of the wall time.
  void Recycle(RecordBatch* batch) REQUIRES(mutex) {
    batch->Release();  // the reading may fill those batches again
    if (spare.size() > maxQueued) {
      delete batch;
      return;
    }
    spare.push_back(batch);
  }

  // A batch to fill: a counted one when there is one.
  RecordBatch* NewBatch() {
    RecordBatch* counted = nullptr;
    LockQueue();
    if (!spare.empty()) {
      counted = spare.back();
      spare.pop_back();
    }
    mutex.Unlock();
    if (counted) {
      counted->Clear();
      return counted;
    }
    auto* batch = new RecordBatch;
    batch->capacity = batchRecords;
    batch->order.reserve(batchRecords);
    batch->lead = counting->NewLead();
    return batch;
  }

  // Puts a record into the batch being filled with `put` (false: no memory) and hands the batch
  // on when it is full; false when memory ran out or a worker failed.
  template <typename Put>
  bool Fill(Put put) EXCLUDES(mutex) {
    if (!filling) filling = NewBatch();
    if (!put(*filling)) return FailForMemory();
    return filling->order.size() < batchRecords || Flush();
  }

  // Hands the batch being filled to the workers; false once a worker failed. The session thread
  // makes the wake-ups the workers need in a steady flow.
  bool Flush() EXCLUDES(mutex) {
    if (!filling) return !failed;
    RecordBatch* batch = filling;
    filling = nullptr;
    bool prepared = true;
    try {
      prepared = !batch->lead || batch->lead->Prepare(batch->order.size());
    } catch (const std::bad_alloc&) {
      prepared = false;
    }
    if (!prepared) {
      delete batch;
      return FailForMemory();
    }
    if (!threaded) {
      try {
        for (size_t w = 0; w < workers.size(); ++w) {
          if (!failed) Count(w, *batch);
        }
      } catch (const std::bad_alloc&) {
        FailForMemory();
      }
      qvp::MutexLock lock(&mutex);
      Recycle(batch);
      return !failed;
    }
    LockQueue();
    if (batches.size() >= maxQueued) {
      // Until roomBatches are free every worker with a batch to count counts on, below its
      // threshold too (MayGoOn): a worker asleep may hold the front batch, and it goes on now
      // rather than when worker 0 finds it late.
      roomWanted = true;
      std::vector<char>& wake = sessionWake;
      bool anyWake = false;
      for (size_t w = 0; w < threads; ++w) {
        wake[w] = Mark(w, Waiting(w) > 0) ? 1 : 0;
        anyWake = anyWake || wake[w];
      }
      if (anyWake) {
        mutex.Unlock();
        WakeMarked(wake);
        LockQueue();
      }
      // The workers' idle work (parsing the log ahead) is done here too rather than sleeping:
      // the records it gives are the session's next ones, and a chunk is parsed in a fraction of
      // the time the workers take to count a full queue.
      bool helpTried = false;  // since the last wake-up, with no idle work to do
      while (batches.size() + roomBatches > maxQueued) {
        if (idleWork && !helpTried) {
          mutex.Unlock();
          helpTried = !HelpIdle();
          mutex.Lock();
          continue;
        }
        roomAsleep = true;
        haveRoom.SleepReleasing(&mutex, spin);
        helpTried = false;
      }
      roomAsleep = false;
      roomWanted = false;
    }
    try {
      batches.push_back(batch);
    } catch (const std::bad_alloc&) {
      mutex.Unlock();
      delete batch;
      return FailForMemory();
    }
    // Worker 0 only: the others count a batch after it, and it wakes them as it goes.
    const bool wakeFirst = Mark(0, MayGoOn(0));
    mutex.Unlock();
    if (wakeFirst) haveWork[0].Wake();
    return !failed;
  }
  std::vector<char> sessionWake;  // the session thread's own
  std::vector<std::vector<char>> runWake;  // each worker's own, made before the threads start

  // The analysis fails for want of memory: false.
  bool FailForMemory() {
    failed = true;
    hitcore::NoteMemoryFailure();
    return false;
  }

  // Stops the workers once they counted what is queued; with `ended` (the reading is over) each
  // then finishes its tables (Done).
  void Stop(bool ended = false) EXCLUDES(mutex) {
    {
      qvp::MutexLock lock(&mutex);
      closing = true;
      this->ended = ended;
    }
    for (size_t w = 0; w < threads; ++w) haveWork[w].Wake();
    for (Worker& worker : workers) {
      if (worker.thread.joinable()) worker.thread.join();
    }
  }
};

std::unique_ptr<AnalysisPartition> AnalysisPartition::Start(AnalysisContext* main, const AnalysisSetupInputs& inputs,
                                                            const HitSessionView& view, int workers, bool threaded,
                                                            std::function<bool()> idleWork) {
  return Start(hitcore::ThisEngine(), main, inputs, view, workers, threaded, std::move(idleWork));
}

std::unique_ptr<AnalysisPartition> AnalysisPartition::Start(const hitcore::EngineDescription& engine,
                                                            AnalysisContext* main, const AnalysisSetupInputs& inputs,
                                                            const HitSessionView& view, int workers, bool threaded,
                                                            std::function<bool()> idleWork) {
  const int asked = workers;
  workers = std::min(workers, MostWorkers(TableGroupCount(engine)));
  if (workers < 2 || !engine.operations.StartSplitCounting) return nullptr;
  std::unique_ptr<SplitCounting> counting = engine.operations.StartSplitCounting(main, inputs, view, workers);
  if (!counting) return nullptr;

  std::unique_ptr<AnalysisPartition> partition(new AnalysisPartition);
  partition->workers_ = workers;
  partition->counting_ = std::move(counting);
  partition->queue_ = std::make_unique<PartitionQueue>();
  PartitionQueue& queue = *partition->queue_;
  queue.counting = partition->counting_.get();
  queue.workers.resize(static_cast<size_t>(workers));
  queue.haveWork = std::make_unique<qvp::WakeWord[]>(static_cast<size_t>(workers));
  queue.threaded = threaded;
  if (threaded) queue.idleWork = std::move(idleWork);
  if (engine.splitBatchRecords != 0) queue.batchRecords = engine.splitBatchRecords;
  const size_t queued = engine.splitQueueBatches != 0             ? engine.splitQueueBatches
                        : threaded && CountingThreads(workers) == 1 ? kOneThreadQueuedBatches
                                                                    : 0;
  if (queued != 0) {
    queue.maxQueued = std::max<size_t>(queued, kLeastQueuedBatches);
    queue.roomBatches = std::min(kRoomBatches, queue.maxQueued - 1);
    queue.trailBatches = std::min(kTrailBatches, queue.maxQueued - 1);
  }
  {
    qvp::MutexLock lock(&queue.mutex);
    queue.nextBatch.assign(queue.workers.size(), 0);
    queue.asleep.assign(queue.workers.size(), 0);
  }
  queue.sessionWake.assign(queue.workers.size(), 0);
  // What the workers' threads would otherwise allocate as they go: a shortage there would have
  // nobody to take it.
  queue.runWake.assign(queue.workers.size(), std::vector<char>(queue.workers.size(), 0));
  {
    qvp::MutexLock lock(&queue.mutex);
    queue.spare.reserve(queue.maxQueued + 1);
  }
  if (threaded) {
    try {
      queue.threads = CountingThreads(workers);
      queue.spin = HandOffSpin(engine, asked);
      for (size_t w = 0; w < queue.threads; ++w) {
        queue.workers[w].thread = std::thread([&queue, w, env = qvp::ThreadEnvOf()] {
          qvp::ThreadEnv use(env);  // the clock and faults of the run that counts
          queue.Run(w);
        });
      }
    } catch (const std::system_error&) {
      // Without threads the contexts count in turn.
      queue.Stop();
      queue.threaded = false;
    }
  }
  return partition;
}

AnalysisPartition::~AnalysisPartition() {
  queue_.reset();  // the workers stop before the engine's counting lets its contexts go
  if (counting_ && !finished_) counting_->Finish(false);
  counting_.reset();
}

bool AnalysisPartition::Add(const HitRecord& record) {
  return queue_->Fill([&](RecordBatch& batch) { return batch.Copy(record); });
}

bool AnalysisPartition::Take(HitRecord* record) {
  if (!RecordBatch::TextsInLine(*record)) return Add(*record);
  return queue_->Fill([&](RecordBatch& batch) { return batch.Take(record); });
}

bool AnalysisPartition::Lend(const HitRecord* record, const std::shared_ptr<void>& hold) {
  if (!RecordBatch::TextsInLine(*record)) return Add(*record);
  return LendLendable(record, hold);
}

bool AnalysisPartition::LendLendable(const HitRecord* record, const std::shared_ptr<void>& hold) {
  assert(RecordBatch::TextsInLine(*record));
  return queue_->Fill([&](RecordBatch& batch) { return batch.Lend(record, hold); });
}

bool AnalysisPartition::Lendable(const HitRecord& record) { return RecordBatch::TextsInLine(record); }

bool AnalysisPartition::Finish() {
  if (finished_) return !queue_->failed;
  finished_ = true;
  const bool flushed = queue_->Flush();
  queue_->Stop(true);
  if (!queue_->threaded) {
    for (size_t w = 0; w < queue_->workers.size(); ++w) queue_->Done(w);
  }
  const bool counted = flushed && !queue_->failed;
  counting_->Finish(counted);
  return counted;
}
