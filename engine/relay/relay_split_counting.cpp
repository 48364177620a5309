// The proxy engine's counting of a split analysis (see relay_split_counting.h).
#include "relay_split_counting.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "engine_description.h"
#include "engine_texts.h"
#include "hitcore/keywords.h"
#include "log_settings.h"  // kTextNumericIP, kTextUnknown
#include "relay_analysis.h"
#include "table_support.h"  // FreeVisitorLists

namespace relay {

namespace {

// Each record's visit (whether it starts one, its visitor slot) and the site row its users are
// counted with, and the visits the visitor table closed, written by worker 0 (which keeps the
// visitors and the sites) before the other workers count the batch.
struct VisitLead final : BatchLead {
  struct Found {
    NameTableItem* site;
    DWORD siteHash;
    DWORD siteSlot;
    DWORD isNew;
    DWORD visitorSlot;
  };
  std::vector<Found> found;
  std::vector<VisitClose> closes;  // in the order the visitor table closed them

  bool Prepare(size_t records) override {
    found.assign(records, Found{nullptr, 0, 0, 0, 0});
    closes.clear();
    return true;
  }
};

// Where worker 0's visitor table tells the visits it closes while it counts a batch.
void HandOnClose(void* owner, DWORD slot) { static_cast<VisitCloseList*>(owner)->Add(slot); }

// The sink is this thread's while the object lives (also when the counting throws).
class ClosesInto {
 public:
  explicit ClosesInto(VisitCloseList* state) : sink_{HandOnClose, state} { SetVisitCloseSink(&sink_); }
  ~ClosesInto() { SetVisitCloseSink(nullptr); }
  ClosesInto(const ClosesInto&) = delete;
  ClosesInto& operator=(const ClosesInto&) = delete;

 private:
  VisitCloseSink sink_;
};

// What the file tables read and write of a visitor row (its file lists, last document and time
// on documents), kept by the owner of those tables for each of the lead's visitor slots: the
// state follows the visitor table's visits, started afresh where a record starts a visit and
// closed where the table closes one. A slot keeps only those fields (a whole row for each of some
// thousands of slots was most of its memory); the record being counted gets them in a row of
// its own, which the counting steps take as the visitor row, and hands them back when done.
class VisitPages {
 public:
  VisitPages() = default;
  ~VisitPages() {
    Leave();  // a record whose counting failed still holds its row's lists
    for (Visit& visit : visits_) Clear(visit);
  }
  VisitPages(const VisitPages&) = delete;
  VisitPages& operator=(const VisitPages&) = delete;

  // The row of the visit in `slot` for a record counted now (`isNew`: the record started it),
  // valid until Leave; null when memory runs out.
  NameTableItem* Enter(DWORD slot, bool isNew) {
    Leave();  // the last record's, when its counting failed before it left
    if (slot >= visits_.size()) {
      try {
        visits_.resize(std::max(static_cast<size_t>(slot) + 1, visits_.size() * 3 / 2));
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    } else if (isNew) {
      Clear(visits_[slot]);
    }
    entered_ = &visits_[slot];
    Load(*entered_, &row_);
    return &row_;
  }
  // The record is counted: what it changed in Enter's row goes back to its slot.
  void Leave() {
    if (!entered_) return;
    Visit& visit = *entered_;
    visit.lists = row_.topNames;
    visit.listCount = row_.qvTopNamesCount;
    visit.lastPageTime = row_.qvLastPageTime;
    visit.lastPageSlot = row_.qvLastPageEntryItem;
    visit.timeOnPages = row_.qvTimeOnPages;
    visit.timeOnPagesCount = row_.qvTimeOnPagesCount;
    entered_ = nullptr;
  }
  // The visitor table closed the visit in `slot`: its time on documents goes to `context`'s totals.
  void Close(DWORD slot, AnalysisContext* context) {
    if (slot >= visits_.size()) return;  // never entered: nothing counted for it
    NameTableItem row{};
    Load(visits_[slot], &row);
    FinishVisit(context, &row);
    Clear(visits_[slot]);
  }
  // The visits still open give their documents' times to the visitor table's items, which then
  // close them as a single context would.
  void HandBack(SummaryTable* visitors) const {
    if (!visitors || !visitors->items) return;
    const DWORD slots = std::min<DWORD>(SlotsInUse(visitors), static_cast<DWORD>(visits_.size()));
    for (DWORD slot = 0; slot < slots; ++slot) {
      NameTableItem* item = visitors->items[slot];
      if (!item || item->qvDeleted || item->qvOverflow || item->qvTopFlag) continue;
      const Visit& visit = visits_[slot];
      item->qvLastPageTime = visit.lastPageTime;
      item->qvLastPageEntryItem = visit.lastPageSlot;
      item->qvTimeOnPages = visit.timeOnPages;
      item->qvTimeOnPagesCount = visit.timeOnPagesCount;
    }
  }

 private:
  // The fields of a visitor row the file tables use.
  struct Visit {
    TopNameTable* lists = nullptr;  // the row's topNames
    DWORD listCount = 0;            // qvTopNamesCount
    DWORD lastPageTime = 0;
    DWORD lastPageSlot = 0;  // qvLastPageEntryItem
    DWORD timeOnPages = 0;
    DWORD timeOnPagesCount = 0;
  };

  // Into a row whose other fields are 0 (the counting writes none but these).
  static void Load(const Visit& visit, NameTableItem* row) {
    row->topNames = visit.lists;
    row->qvTopNamesCount = visit.listCount;
    row->qvLastPageTime = visit.lastPageTime;
    row->qvLastPageEntryItem = visit.lastPageSlot;
    row->qvTimeOnPages = visit.timeOnPages;
    row->qvTimeOnPagesCount = visit.timeOnPagesCount;
  }
  static void Clear(Visit& visit) {
    NameTableItem row{};
    Load(visit, &row);
    FreeVisitorLists(&row);
    visit = Visit{};
  }

  std::vector<Visit> visits_;  // by visitor slot
  NameTableItem row_{};        // the entered visit's fields, as a visitor row
  Visit* entered_ = nullptr;   // the visit row_ goes back to
};

class RelaySplitCounting final : public SplitCounting {
 public:
  RelaySplitCounting(AnalysisContext* main, const HitSessionView& view, int workers)
      : contexts_(static_cast<size_t>(workers), nullptr), main_(main), view_(view) {
    contexts_[0] = main;
  }
  ~RelaySplitCounting() override {
    for (size_t w = 1; w < contexts_.size(); ++w) DestroyAnalysisContext(contexts_[w], FALSE);
  }
  RelaySplitCounting(const RelaySplitCounting&) = delete;
  RelaySplitCounting& operator=(const RelaySplitCounting&) = delete;

  // The workers' contexts, each counting only its own tables; false when a copy cannot be made.
  bool Setup(const AnalysisSetupInputs& in) {
    // The users' pairs are found through their user rows alone (no site row's lists are made
    // while counting), so the owner of the user tables only reads the lead's site rows.
    if (!main_->userSiteBlocks.appendNew) return false;
    sitesAsked_ = TableNeeded(main_, TopVisitedSites) || TableNeeded(main_, TopUsers) || TableNeeded(main_, TopAuthUsers);
    // One owner keeps the visits' file lists for the three file tables.
    pages_ = Worker(TopDocuments);
    if (Worker(TopDownloads) != pages_ || Worker(TopUploads) != pages_) return false;
    if (pages_ != 0) visitPages_ = std::make_unique<VisitPages>();
    SetupInputs inputs;
    inputs.programFolder = in.programFolder;
    inputs.reportFilePath = in.sessionTemplatePath;
    const int workers = static_cast<int>(contexts_.size());
    for (int w = 1; w < workers; ++w) {
      if (!AddWorker(inputs, &contexts_[static_cast<size_t>(w)])) return false;
    }
    for (int w = 0; w < workers; ++w) {
      AnalysisContext* context = contexts_[static_cast<size_t>(w)];
      const uint64_t owned = WorkerTables(engine_, w, workers);
      for (int n = 0; n < static_cast<int>(kProxyTableCount); ++n) {
        if (!(owned >> n & 1)) context->reportTables[n].needed = 0;
      }
      context->ownedTables = owned;
    }
    return true;
  }

  // A worker's context, with the main context's set-up and its counting of the user pairs. Throws
  // std::bad_alloc when memory runs out.
  bool AddWorker(const SetupInputs& inputs, AnalysisContext** out) {
    if (!CopyAnalysisSetup(inputs, main_, 1, out)) return false;
    AnalysisContext& copy = **out;
    // The tables the report asks for are the main context's (its template was scanned once).
    memcpy(copy.reportTables, main_->reportTables, sizeof copy.reportTables);
    copy.creationTime = main_->creationTime;
    copy.userSiteIntervals = main_->userSiteIntervals;
    copy.userSiteBlocks.appendNew = main_->userSiteBlocks.appendNew;
    copy.userSiteBlocks.totalsOnly = main_->userSiteBlocks.totalsOnly;
    // The search engines as the session loaded them: each reading of keywords.ini costs some
    // hundred settings look-ups.
    if (const auto& engines = main_->vocabulary->searchEngines) copy.vocabulary->searchEngines.emplace(*engines);
    return true;
  }

  std::unique_ptr<BatchLead> NewLead() override { return std::make_unique<VisitLead>(); }

  // Worker 0 counts the visitors and leaves each record's visit and the visits it closed; the
  // others take them, the owner of the file tables with each visit's own state.
  bool Count(int index, const BatchRecords& batch) override {
    VisitLead& lead = static_cast<VisitLead&>(*batch.lead);
    AnalysisContext* context = contexts_[static_cast<size_t>(index)];
    const bool leads = index == 0;
    VisitCloseList closing{&lead.closes};
    std::optional<ClosesInto> closes;
    if (leads && visitPages_) closes.emplace(&closing);
    VisitPages* pages = static_cast<size_t>(index) == pages_ ? visitPages_.get() : nullptr;
    size_t close = 0;
    const size_t count = batch.records.size();
    for (size_t n = 0; n < count && !(leads && *batch.failed); ++n) {
      batch.Touch(n);
      VisitLead::Found& found = lead.found[n];
      RecordVisit visit;
      if (leads) {
        visit.sitesAsked = sitesAsked_;
        closing.record = static_cast<uint32_t>(n);
      } else {
        visit.given = true;
        visit.isNew = found.isNew;
        visit.visitorSlot = found.visitorSlot;
        visit.site = found.site;
        visit.siteHash = found.siteHash;
        visit.siteSlot = found.siteSlot;
      }
      if (pages) {
        for (; close < lead.closes.size() && lead.closes[close].record == n; ++close) {
          pages->Close(lead.closes[close].slot, context);
        }
        visit.visitPages = pages->Enter(found.visitorSlot, found.isNew == 1);
        if (!visit.visitPages) return false;
      }
      const bool counted = CountRecord(context, *static_cast<const ProxyHitRecord*>(batch.records[n]), &visit);
      if (pages) pages->Leave();
      if (!counted || closing.lost) return false;
      if (leads) found = {visit.site, visit.siteHash, visit.siteSlot, visit.isNew, visit.visitorSlot};
    }
    return true;
  }

  // A worker that counted its last record puts its own tables in report order. The owner of the
  // users' pairs then makes their lists, which the others (done sooner: the owner counts a batch
  // after the lead) wait for and help with, a few rows a task: until then the session's thread did
  // both alone after every worker.
  bool Done(int index, bool beside, bool failed) override {
    const bool owner = static_cast<size_t>(index) == Worker(TopUsers);
    // The others wait for the owner's rows: they are published however its end goes (a failure,
    // memory running out while it sorts or takes them).
    struct Publish {
      RelaySplitCounting* self;
      void Now() {
        if (self) self->PublishPairRows();
        self = nullptr;
      }
      ~Publish() { Now(); }
    } publish{owner ? this : nullptr};
    if (failed) return true;
    AnalysisContext* context = contexts_[static_cast<size_t>(index)];
    const uint64_t owned = context->ownedTables;
    EndCounting(context, owned);
    FinishReportTables(context, 1, owned);
    if (owner) {
      if (EndCountedPairs(&context->userSiteBlocks)) {
        for (int n : {TopUsers, TopAuthUsers}) {
          const SummaryTable* table = ContextTable(context, n);
          for (DWORD slot = 0; table && table->items && slot < SlotsInUse(table); ++slot) {
            if (table->items[slot] && ListsOf(table->items[slot])) pairRows_.push_back(table->items[slot]);
          }
        }
      }
      publish.Now();
    } else if (beside) {
      pairsReady_.wait(false, std::memory_order_acquire);
    }
    if (!pairsReady_.load(std::memory_order_acquire)) return true;  // in turn: the owner does them
    bool whole = true;
    constexpr size_t kRowsATask = 16;
    for (size_t first = nextPairRow_.fetch_add(kRowsATask); first < pairRows_.size();
         first = nextPairRow_.fetch_add(kRowsATask)) {
      const size_t end = std::min(first + kRowsATask, pairRows_.size());
      for (size_t n = first; n < end; ++n) whole = FinishUserPairs(pairRows_[n]) && whole;
    }
    if (!whole) hitcore::NoteMemoryFailure();
    return whole;
  }

  void Finish(bool counted) override {
    if (counted) MoveResults();
  }

  void PublishPairRows() {
    pairsReady_.store(true, std::memory_order_release);
    pairsReady_.notify_all();
  }

 private:
  // The records are shared by the workers: the counting writes into one only where an intranet
  // entry renames its client, so a context with intranet entries counts a copy of it (whose texts
  // stay where they are).
  bool CountRecord(AnalysisContext* context, const ProxyHitRecord& record, RecordVisit* visit) {
    if (context->intranetCount == 0) return AnalyzeHit(view_, context, const_cast<ProxyHitRecord&>(record), visit) != 0;
    ProxyHitRecord copy = record;
    return AnalyzeHit(view_, context, copy, visit) != 0;
  }

  size_t Worker(int table) const {
    return static_cast<size_t>(GroupWorker(TableGroup(engine_, table), static_cast<int>(contexts_.size()), groups_));
  }
  AnalysisContext* Owner(int table) const { return contexts_[Worker(table)]; }

  void MoveResults() {
    AnalysisContext* main = main_;
    TemplateTable& summary = main->templateTable;
    for (int n = 0; n < static_cast<int>(kProxyTableCount); ++n) {
      AnalysisContext* from = Owner(n);
      if (from == main) continue;
      std::swap(summary.TopTablesPtr[n], from->templateTable.TopTablesPtr[n]);
      main->reportTables[n] = from->reportTables[n];
    }
    // The counters some steps keep only beside the tables they count.
    const TemplateTable& server = Owner(TopServerErrors)->templateTable;
    for (auto counter : {&TemplateTable::Failed500, &TemplateTable::Failed501, &TemplateTable::Failed502,
                         &TemplateTable::Failed503, &TemplateTable::Failed504, &TemplateTable::Failed505,
                         &TemplateTable::Failed1000, &TemplateTable::Failed10061, &TemplateTable::Failed10065,
                         &TemplateTable::Failed11001}) {
      summary.*counter = server.*counter;
    }
    const TemplateTable& client = Owner(TopClientErrors)->templateTable;
    for (auto counter : {&TemplateTable::Failed400, &TemplateTable::Failed401, &TemplateTable::Failed402,
                         &TemplateTable::Failed403, &TemplateTable::Failed404, &TemplateTable::Failed405,
                         &TemplateTable::Failed406, &TemplateTable::Failed407}) {
      summary.*counter = client.*counter;
    }
    // The users' pairs, listed by every worker's Done: no row looks them up in the blocks any more.
    if (AnalysisContext* users = Owner(TopUsers); users != main) std::swap(main->userSiteBlocks, users->userSiteBlocks);
    // The documents' counters, and the visits' times on documents: those closed while counting
    // (the lead's own visitor rows held none), then those still open, which the main context
    // closes at the end.
    const TemplateTable& paging = Owner(TopDocuments)->templateTable;
    summary.DocumentHits = paging.DocumentHits;
    summary.UserSessionsTime = paging.UserSessionsTime;
    summary.UserSessionsTimeCount = paging.UserSessionsTimeCount;
    if (visitPages_) visitPages_->HandBack(summary.TopUsersPtr);
    const TemplateTable& origin = Owner(TopCountries)->templateTable;
    for (IntervalRow TemplateTable::*visits :
         {&TemplateTable::domesticVisits, &TemplateTable::internationalVisits, &TemplateTable::unresolvedVisits}) {
      memcpy(summary.*visits, origin.*visits, sizeof(IntervalRow));
    }
    main->ownedTables = 0;
    main->tablesInReportOrder = true;
  }

  std::vector<AnalysisContext*> contexts_;  // by worker; worker 0's is the main context
  AnalysisContext* const main_;
  const HitSessionView view_;
  const hitcore::EngineDescription& engine_ = hitcore::ThisEngine();
  const int groups_ = TableGroupCount(engine_);
  bool sitesAsked_ = false;  // the sites and users are counted
  size_t pages_ = 0;         // the owner of the file tables
  std::unique_ptr<VisitPages> visitPages_;  // its visits' state, when it is not the lead
  // The user and login-name rows with pairs, put in the owner's Done before pairsReady_; then
  // taken in tasks by every worker's Done from nextPairRow_.
  std::vector<NameTableItem*> pairRows_;
  std::atomic<bool> pairsReady_{false};
  std::atomic<size_t> nextPairRow_{0};
};

}  // namespace

std::unique_ptr<SplitCounting> StartRelaySplitCounting(::AnalysisContext* main, const AnalysisSetupInputs& inputs,
                                                       const HitSessionView& view, int workers) {
  auto* context = reinterpret_cast<AnalysisContext*>(main);
  if (!context || !context->vocabulary || !context->templateTable.TopTablesPtr) return nullptr;
  // What the counting would load on first use is loaded now, while one thread runs.
  if ((TableNeeded(context, TopSearchEngines) || TableNeeded(context, TopSearchKeywords)) &&
      !LoadKeywordsIni(*context->vocabulary, view.programFolder ? view.programFolder : "")) {
    return nullptr;
  }
  LoadEngineString(kTextNumericIP);
  LoadEngineString(kTextUnknown);
  auto counting = std::make_unique<RelaySplitCounting>(context, view, workers);
  try {
    if (!counting->Setup(inputs)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;  // counted on the session's thread
  }
  return counting;
}

}  // namespace relay
