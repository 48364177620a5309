// The web-log engine's counting of a split analysis (see web_split_counting.h).
#include "web_split_counting.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine_description.h"
#include "engine_texts.h"
#include "hitcore/keywords.h"
#include "visit_details.h"

namespace {

constexpr UINT kTextNumericIP = 5614;  // engine texts the counting loads on first use
constexpr UINT kTextUnknown = 5616;

// Where worker 0's visitor table hands the visits it closes (its context's closeVisit): the
// batch it counts, on its own thread. A thread-local of this library costs a call at each reach,
// so the batch's loop writes the record it counts into the list itself.
thread_local VisitCloseList* t_closing = nullptr;

void HandOnClose(AnalysisContext*, DWORD slot) {
  if (VisitCloseList* const state = t_closing) state->Add(slot);
}

// The closes of one batch go to the state's list while it lives (also when the counting throws).
class ClosesInto {
 public:
  explicit ClosesInto(VisitCloseList* state) { t_closing = state; }
  ~ClosesInto() { t_closing = nullptr; }
  ClosesInto(const ClosesInto&) = delete;
  ClosesInto& operator=(const ClosesInto&) = delete;
};

// Each record's visit and the visits the table closed, written by worker 0 (which keeps the
// visitor table) before the other workers count the batch.
struct VisitLead final : BatchLead {
  std::vector<SharedVisit> visits;
  std::vector<VisitClose> closes;  // in the order the visitor table closed them

  bool Prepare(size_t records) override {
    closes.clear();
    visits.assign(records, SharedVisit{});
    return true;
  }
};

class WebSplitCounting final : public SplitCounting {
 public:
  struct Worker {
    HGLOBAL handle = nullptr;  // null for worker 0 (the main context)
    AnalysisContext* context = nullptr;
    std::unique_ptr<VisitDetails> details;  // the owner of the page and list tables' only
  };

  WebSplitCounting(AnalysisContext* main, const HitSessionView& view, int workers)
      : engine_(hitcore::ThisEngine()), main_(main), view_(view), groups_(TableGroupCount(engine_)),
        single_(CountingThreads(workers) == 1) {
    workers_.resize(static_cast<size_t>(workers));
    workers_[0].context = main;
  }
  ~WebSplitCounting() override {
    RestoreCloseVisit();
    for (Worker& worker : workers_) {
      if (worker.handle) FreeAnalysisContext(&worker.handle, &worker.context);
    }
  }
  WebSplitCounting(const WebSplitCounting&) = delete;
  WebSplitCounting& operator=(const WebSplitCounting&) = delete;

  // The workers' contexts, each counting only its own tables; false when a copy cannot be made.
  bool Setup(const AnalysisSetupInputs& inputs) {
    if (single_) return true;
    const int workers = static_cast<int>(workers_.size());
    for (int w = 1; w < workers; ++w) {
      Worker& worker = workers_[static_cast<size_t>(w)];
      if (!CopyAnalysisSetup(inputs, main_, 1, &worker.handle, &worker.context)) return false;
      AnalysisContext* copy = worker.context;
      // The search engines as the session read them: every reading of keywords.ini costs some
      // hundred settings look-ups.
      try {
        copy->vocabulary->searchEngines = main_->vocabulary->searchEngines;
      } catch (const std::bad_alloc&) {
        return false;
      }
      // The copy has the main context's table list; which of them are filled yet is the main's too.
      memcpy(copy->reportTables, main_->reportTables, sizeof copy->reportTables);
      copy->analysisLogKind = main_->analysisLogKind;
      copy->dayTableLimit = main_->dayTableLimit;
      copy->bigTableCutoff = main_->bigTableCutoff;
      copy->bigTableCutoffRead = main_->bigTableCutoffRead;
      copy->creationTime = main_->creationTime;
    }
    pages_ = Owner(TableDocuments);
    workers_[pages_].details = std::make_unique<VisitDetails>();
    // Each context counts only its own tables; the lists come back from the owners at the end.
    for (int w = 0; w < workers; ++w) {
      AnalysisContext* context = workers_[static_cast<size_t>(w)].context;
      const uint64_t owned = WorkerTables(engine_, w, workers);
      for (int n = 0; n < ReportTableCount; ++n) {
        if (!(owned & (uint64_t{1} << n))) context->reportTables[n].needed = 0;
      }
      context->ownedTables = owned;
    }
    // The visits worker 0's table closes go to the page owner, which counts their closing rows.
    mainCloseVisit_ = main_->closeVisit;
    closesHandedOn_ = true;
    main_->closeVisit = HandOnClose;
    return true;
  }

  std::unique_ptr<BatchLead> NewLead() override { return single_ ? nullptr : std::make_unique<VisitLead>(); }

  // Worker 0 finds each record's visit and the visits its table closes; the others take them
  // from the batch, and the owner of the page and list tables lends each record its visit's
  // state, closing visits where the table did.
  bool Count(int index, const BatchRecords& batch) override {
    if (single_) return index != 0 || CountAll(batch);
    VisitLead& lead = static_cast<VisitLead&>(*batch.lead);
    if (index == 0) return CountVisits(batch, lead);
    Worker& worker = workers_[static_cast<size_t>(index)];
    VisitDetails* details = worker.details.get();
    const size_t count = batch.records.size();
    size_t close = 0;
    for (size_t n = 0; n < count; ++n) {
      const SharedVisit& found = lead.visits[n];
      SharedVisit given = found;
      given.given = true;
      if (details) {
        for (; close < lead.closes.size() && lead.closes[close].record == n; ++close) {
          details->Close(lead.closes[close].slot, worker.context);
        }
        if (found.found) {
          given.details = details->Enter(found.visitorSlot, found.isNew == 1);
          if (!given.details) return false;
        }
      }
      batch.Touch(n);
      const int counted = AnalyzeHit(worker.context, *batch.records[n], view_, &given);
      if (details) details->Leave();
      if (!counted) return false;
    }
    return true;
  }

  void Finish(bool counted) override {
    RestoreCloseVisit();
    if (counted && !single_) MoveResults();
  }

 private:
  size_t Owner(int table) const {
    return static_cast<size_t>(
        GroupWorker(TableGroup(engine_, table), static_cast<int>(workers_.size()), groups_));
  }

  // The single context's count: every table, as one worker counts them.
  bool CountAll(const BatchRecords& batch) {
    const size_t count = batch.records.size();
    for (size_t n = 0; n < count && !*batch.failed; ++n) {
      batch.Touch(n);
      if (!AnalyzeHit(main_, *batch.records[n], view_)) return false;
    }
    return true;
  }

  bool CountVisits(const BatchRecords& batch, VisitLead& lead) {
    VisitCloseList state{&lead.closes};
    ClosesInto closes(&state);
    const size_t count = batch.records.size();
    for (size_t n = 0; n < count && !*batch.failed; ++n) {
      state.record = static_cast<uint32_t>(n);
      batch.Touch(n);
      if (!AnalyzeHit(main_, *batch.records[n], view_, &lead.visits[n]) || state.lost) return false;
    }
    return true;
  }

  void RestoreCloseVisit() {
    if (!closesHandedOn_) return;
    closesHandedOn_ = false;
    main_->closeVisit = mainCloseVisit_;
  }

  void MoveResults() {
    AnalysisContext* main = main_;
    for (Worker& worker : workers_) FlushHeldCounts(worker.context);
    auto owner = [&](int n) { return workers_[Owner(n)].context; };
    for (int n = 0; n < ReportTableCount; ++n) {
      AnalysisContext* from = owner(n);
      if (from == main) continue;
      if (n < static_cast<int>(main->templateTable.TopTablesCount) &&
          n < static_cast<int>(from->templateTable.TopTablesCount)) {
        std::swap(main->templateTable.TopTablesPtr[n], from->templateTable.TopTablesPtr[n]);
      }
      main->reportTables[n] = from->reportTables[n];
      main->lastCountedSlot[n] = from->lastCountedSlot[n];
    }
    // The visits still open take their pages back: the main context closes them as one worker would.
    if (VisitDetails* details = workers_[pages_].details.get()) details->HandBack(main->templateTable.TopUsersPtr);
    // The counters some steps keep only beside the tables they count.
    TemplateTable& summary = main->templateTable;
    const TemplateTable& paging = owner(TableDocuments)->templateTable;
    summary.DocumentHits = paging.DocumentHits;
    memcpy(summary.homePageHits, paging.homePageHits, sizeof summary.homePageHits);
    summary.FormHits = paging.FormHits;
    summary.FailedFormHits = paging.FailedFormHits;
    summary.UserSessionsTime = paging.UserSessionsTime;
    summary.UserSessionsTimeCount = paging.UserSessionsTimeCount;
    const TemplateTable& errors = owner(TableServerErrors)->templateTable;
    summary.Failed500 = errors.Failed500;
    summary.Failed501 = errors.Failed501;
    summary.Failed502 = errors.Failed502;
    summary.Failed503 = errors.Failed503;
    summary.Failed400 = errors.Failed400;
    summary.Failed401 = errors.Failed401;
    summary.Failed402 = errors.Failed402;
    summary.Failed403 = errors.Failed403;
    summary.Failed404 = errors.Failed404;
    const TemplateTable& origin = owner(TableCountries)->templateTable;
    memcpy(summary.domesticVisits, origin.domesticVisits, sizeof summary.domesticVisits);
    memcpy(summary.internationalVisits, origin.internationalVisits, sizeof summary.internationalVisits);
    memcpy(summary.numericVisits, origin.numericVisits, sizeof summary.numericVisits);
    main->ownedTables = 0;
  }

  const hitcore::EngineDescription& engine_;
  AnalysisContext* main_;
  HitSessionView view_;
  int groups_;
  // Where one thread counts every context in turn (CountingThreads), the main context counts
  // every table and the others none, as one worker would. Split over two contexts each record was
  // counted twice over (each context's own pass through it, the visit handed from one to the
  // other), on the thread that sets the pace of a two-core run.
  const bool single_;
  std::vector<Worker> workers_;
  size_t pages_ = 0;  // the worker that keeps the visits' page state
  VisitCloseProc mainCloseVisit_ = nullptr;  // the main context's own, while worker 0 hands closes on
  bool closesHandedOn_ = false;
};

}  // namespace

std::unique_ptr<SplitCounting> StartWebSplitCounting(AnalysisContext* main, const AnalysisSetupInputs& inputs,
                                                     const HitSessionView& view, int workers) {
  if (!main || !main->vocabulary) return nullptr;
  // What the counting would load on first use is loaded now, while one thread runs.
  if (!main->vocabulary->searchEngines &&
      !LoadKeywordsIni(*main->vocabulary, view.programFolder ? view.programFolder : "")) {
    return nullptr;
  }
  LoadEngineString(kTextNumericIP);
  LoadEngineString(kTextUnknown);
  GetBigTableCutoff(main);
  GetReportTableList(main);
  auto counting = std::make_unique<WebSplitCounting>(main, view, workers);
  if (!counting->Setup(inputs)) return nullptr;
  return counting;
}
