// The summary analysis on several workers. The report tables are split into groups that share
// no state; each worker has a context of its own, set up like the session's, that counts only
// its group (the other tables are masked as not needed) while it sees every record in order.
// Worker 0 alone keeps the visitor table: it finds each record's visit (new, banned, its slot)
// and the visits the table closed before it, and the others count a batch only after it, with
// the visits it found. The owner of the page tables and of the download, upload, folder and ad
// tables keeps the visits' lists and page state (VisitDetails), counting the rows of each visit
// closed where the table closed it. At the end each table and the counters that depend on it
// move from their owner into the session's context, the open visits' pages and lists into its
// visitor table, so that the context is exactly what one worker would have left. Caching
// tables fold into "Others" in an order that depends on every record, so splitting the records
// instead would not give the same tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "hitcore/analysis.h"
#include "hitcore/analysis_setup.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/hit_record.h"

// Table groups: 0 holds the visitor table and the summary counters; 5 the tables that read the
// visit's pages, path or lists (pages, forms, entries, exits, paths, single-page visits,
// downloads, uploads, folders, ads).
constexpr int kTableGroups = 6;
// The group of report table n (0-40).
int TableGroup(int n);
// Workers that count at most: the search and agent groups then share one.
constexpr int kMostWorkers = kTableGroups - 1;
// The worker that counts group g when there are `workers` of them (group 0: worker 0).
int GroupWorker(int group, int workers);

// Workers asked for: the engine's AnalysisWorkers setting (the environment's QV_ANALYSIS_WORKERS,
// else [Defaults] AnalysisWorkers, else the machine's cores), at least 1, at most 64.
int AnalysisWorkerCount();

struct PartitionQueue;

class AnalysisPartition {
 public:
  // Worker 0 counts into `main` (the session's context, already set up, nothing counted yet);
  // the others get copies of its set-up. With `threaded` every worker runs on a thread of its
  // own; else the contexts count in turn on the caller's thread. Null when a copy cannot be
  // made or fewer than two workers would count.
  // A worker other than worker 0 with no records to count calls `idleWork` (on its own thread,
  // off every lock of the partition) before it waits: true when it did some (it looks for
  // records again and may call it again), false when there was none (it waits for records).
  static std::unique_ptr<AnalysisPartition> Start(AnalysisContext* main, const AnalysisSetupInputs& inputs,
                                                  const HitSessionView& view, int workers, bool threaded,
                                                  std::function<bool()> idleWork = nullptr);
  ~AnalysisPartition();  // stops the workers; the copies and their tables are freed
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
  // Waits for the workers and moves every table and counter into the main context: false when
  // a worker failed (the main context is then incomplete).
  [[nodiscard]] bool Finish();
  int Workers() const { return workers_; }

 private:
  AnalysisPartition() = default;
  void MoveResults();
  void RestoreCloseVisit();
  VisitCloseProc mainCloseVisit_ = nullptr;  // the main context's own, while worker 0 hands closes on
  bool closesHandedOn_ = false;

  AnalysisContext* main_ = nullptr;
  int workers_ = 0;
  bool finished_ = false;
  std::unique_ptr<PartitionQueue> queue_;
};
