// The summary analysis on several workers, for any engine. The report tables are split into the
// groups of the engine's description (tables that read the same state or look-up share a
// group); each worker counts the tables of its groups while it sees every record in order. The
// worker of group 0 leads: it counts every batch first and may leave notes on its records for
// the others (the web-log engine's visitor table leaves each record's visit), which count a
// batch only after it. How a worker counts, what the lead leaves and how the finished tables
// come together in the session's context are the engine's (SplitCounting); the threads, the
// queue of record batches and the table ownership are here. Caching tables fold into "Others"
// in an order that depends on every record, so splitting the records instead would not give
// the same tables.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "allocation_faults.h"
#include "engine_description.h"
#include "hitcore/hit_record.h"

// The groups of an engine's tables: its largest group number + 1.
int TableGroupCount(const hitcore::EngineDescription& engine);
// The group of report table n (0 for a number outside the list).
int TableGroup(const hitcore::EngineDescription& engine, int n);
// Workers that count at most: with three groups or more, groups 1 and 2 (where an engine puts
// its two lightest) then share one.
int MostWorkers(int groups);
// The worker that counts group g when there are `workers` of them (group 0: worker 0).
int GroupWorker(int group, int workers, int groups);
// The tables worker w counts (bit n: table n) when there are `workers` of them.
uint64_t WorkerTables(const hitcore::EngineDescription& engine, int worker, int workers);

// Workers asked for: the engine's AnalysisWorkers setting (the environment's QV_ANALYSIS_WORKERS,
// else [Defaults] AnalysisWorkers, else the machine's cores), at least 1, at most 64.
int AnalysisWorkerCount();
// Threads that count the contexts of `workers` workers: one each, or one for all of them.
size_t CountingThreads(int workers);

// What the lead worker leaves on a batch's records for the others, kept with the batch.
class BatchLead {
 public:
  virtual ~BatchLead() = default;
  // Before the batch of `records` is counted: nothing left from its earlier use. False without
  // memory.
  [[nodiscard]] virtual bool Prepare(size_t records) = 0;
};

// A visit the lead's visitor table closed while it found the visit of batch record `record`,
// before it: the workers that keep per-visit state close theirs at the same record.
struct VisitClose {
  uint32_t record;
  DWORD slot;
};

// Where the lead's visitor table tells the visits it closes while it counts a batch: into the
// batch's list, under the record being counted (the batch's loop writes `record`).
struct VisitCloseList {
  std::vector<VisitClose>* closes = nullptr;
  uint32_t record = 0;
  bool lost = false;  // a close could not be kept (no memory)

  void Add(DWORD slot) noexcept {
    try {
      closes->push_back({record, slot});
    } catch (const std::bad_alloc&) {
      lost = true;
    }
  }
};

// Records kPrefetchRecords ahead of the one counted are asked of the cache: they were written on
// the parsing threads' cores, and each worker's first reads of them waited for those lines one
// by one. The texts are found through the record's pointers, so its own lines are asked for
// twice as far ahead: asked for with the record, the load of the pointers waited for them.
constexpr size_t kPrefetchRecords = 3;

// One batch as a worker counts it: its records in log order and what the lead left on them.
struct BatchRecords {
  std::span<const HitRecord* const> records;
  BatchLead* lead;  // null when the engine's lead leaves nothing
  hitcore::AllocationPoint point;
  const std::atomic<bool>* failed;  // another worker failed: counting further is wasted

  // Before record n is counted: asks the cache for the values, text pointers and client host of
  // a record 2 * kPrefetchRecords further on and for the longest texts of one kPrefetchRecords
  // on, and honours the test builds' allocation faults. Inlined by force: GCC takes a function
  // made of prefetches alone for one without effects and drops the calls to it.
  [[gnu::always_inline]] void Touch(size_t n) const {
    if (n == 0) {
      // The first records of a batch were asked for by no earlier step.
      for (size_t k = 0; k < records.size() && k < 2 * kPrefetchRecords; ++k) __builtin_prefetch(records[k]);
    }
    if (n + 2 * kPrefetchRecords < records.size()) {
      const char* bytes = reinterpret_cast<const char*>(records[n + 2 * kPrefetchRecords]);
      __builtin_prefetch(bytes);
      __builtin_prefetch(bytes + 64);
      __builtin_prefetch(bytes + offsetof(HitRecord, clientHost));
      __builtin_prefetch(bytes + offsetof(HitRecord, clientHost) + 64);
    }
    if (n + kPrefetchRecords < records.size()) {
      const HitRecord* r = records[n + kPrefetchRecords];
      __builtin_prefetch(r->urlText);
      __builtin_prefetch(r->referrerText);
      __builtin_prefetch(r->agentText);
    }
    hitcore::CheckAllocationFault(point);
  }
};

// An engine's side of a split analysis: its workers' contexts, their counting and the coming
// together of the finished tables. Made by the engine's StartSplitCounting operation for a
// number of workers, each of which counts the tables of WorkerTables; where one thread counts
// every context (CountingThreads), the engine may count them all in worker 0's.
class SplitCounting {
 public:
  virtual ~SplitCounting() = default;
  // The notes a batch carries from the lead to the others; null when the lead leaves none.
  virtual std::unique_ptr<BatchLead> NewLead() { return nullptr; }
  // Worker w counts a batch into its own tables (worker 0 counts every batch before the others;
  // each worker counts on one thread at a time). False fails the analysis.
  [[nodiscard]] virtual bool Count(int worker, const BatchRecords& batch) = 0;
  // Worker w has counted its last batch, or stopped for a failure (`failed`): it may finish its
  // own tables now. Called once for each worker once the reading is over, before Finish: with `beside`
  // on the worker's own thread while the others count or end (one may wait for another's Done),
  // else the workers in turn on one thread (the session's, or the one that counts them all).
  // False fails the analysis.
  [[nodiscard]] virtual bool Done(int /*worker*/, bool /*beside*/, bool /*failed*/) { return true; }
  // Every worker has stopped: the counting is over (`counted`: nothing failed). With `counted`
  // the workers' tables and counters go into the session's context, which is then what one
  // worker would have left.
  virtual void Finish(bool counted) = 0;
};

struct PartitionQueue;

class AnalysisPartition {
 public:
  // The engine of this library counts into `main` (the session's context, already set up,
  // nothing counted yet) on `workers` workers; With `threaded` every worker runs on a thread of
  // its own (at two workers one thread counts both in turn); else they count in turn on the
  // caller's thread. Null when fewer than two workers would count or the engine cannot split
  // the analysis.
  // A worker other than worker 0 with no records to count calls `idleWork` (on its own thread,
  // off every lock of the partition) before it waits: true when it did some (it looks for
  // records again and may call it again), false when there was none (it waits for records).
  static std::unique_ptr<AnalysisPartition> Start(AnalysisContext* main, const AnalysisSetupInputs& inputs,
                                                  const HitSessionView& view, int workers, bool threaded,
                                                  std::function<bool()> idleWork = nullptr);
  // The same for the engine `engine`.
  static std::unique_ptr<AnalysisPartition> Start(const hitcore::EngineDescription& engine, AnalysisContext* main,
                                                  const AnalysisSetupInputs& inputs, const HitSessionView& view,
                                                  int workers, bool threaded, std::function<bool()> idleWork = nullptr);
  ~AnalysisPartition();  // stops the workers; the engine's counting and its contexts go after them
  AnalysisPartition(const AnalysisPartition&) = delete;
  AnalysisPartition& operator=(const AnalysisPartition&) = delete;

  // Hands one record to every worker (its texts are copied): false once a worker failed or
  // memory ran out.
  [[nodiscard]] bool Add(const HitRecord& record);
  // The same without a copy when every text of the record is in its line buffer: the workers
  // get the line, and the record comes back with the buffer of an earlier record and its texts
  // empty (its other fields as they were: the next read overwrites them).
  [[nodiscard]] bool Take(HitRecord* record);
  // The same for a record lent by the reading: the workers read it where it is, which `hold`
  // keeps from reuse until they counted it.
  [[nodiscard]] bool Lend(const HitRecord* record, const std::shared_ptr<void>& hold);
  // Whether Take and Lend hand the record on where it is: every text in its line buffer. Others
  // are copied as Add copies them, their HitRecord part only.
  static bool Lendable(const HitRecord& record);
  // Lend for a record the caller has already found Lendable (or made so): the check is not
  // repeated, which an engine that tests it for its own copy would otherwise pay twice a record.
  [[nodiscard]] bool LendLendable(const HitRecord* record, const std::shared_ptr<void>& hold);
  // Waits for the workers and has the engine bring every table and counter into the main
  // context: false when a worker failed (the main context is then incomplete).
  [[nodiscard]] bool Finish();
  int Workers() const { return workers_; }

 private:
  AnalysisPartition() = default;

  int workers_ = 0;
  bool finished_ = false;
  std::unique_ptr<SplitCounting> counting_;
  std::unique_ptr<PartitionQueue> queue_;  // stopped before counting_ goes
};
