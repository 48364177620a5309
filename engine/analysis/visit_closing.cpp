// Closing days and visits, and finishing the analysis before the report is written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hitcore/hit_analysis.h"
#include "hitcore/settings.h"
#include "qvwin.h"
#include "day_summary.h"
#include "table_support.h"

namespace {

// Counts what is known about a visit once it has ended: its exit page, its path, its single page
// and its time on pages. Entry points that take a visitor slot go through LiveVisit, which turns
// away slots with no open visit, while CloseVisitPages takes an item and leaves that check to its
// caller. FinishAnalysis locks the context if need be and runs CloseAnalysis, which closes the
// remaining visits before the report tables are finished. The visitor item's detail lists supply
// the pages and path steps, and the context's tables receive the counts.
constexpr DWORD kDefaultBigTableCutoff = 10000;

// Zero also stands for a missing list, so a caller that got a nonzero count may index
// topNames[list]. The cast turns a negative list number into a large one, which fails the range
// check.
WORD DetailCount(const NameTableItem* visitor, int list) {
  if (!visitor->topNames || static_cast<DWORD>(list) >= visitor->qvTopNamesCount) return 0;
  return visitor->topNames[list].count;
}

// A visit still open. A top item holds a visitor's closed visits: it was closed as it expired.
NameTableItem* LiveVisit(AnalysisContext* context, DWORD slot) {
  NameTableItem* visitor = TableItem(context->templateTable.TopUsersPtr, slot);
  if (!visitor || visitor->qvOverflow || visitor->qvDeleted || visitor->qvTopFlag || visitor->qvLastPageTime == 0) {
    return nullptr;
  }
  return visitor;
}

// Counts `name` in `table` at `interval` with a hit and a user; a failure loses the count.
void CountClosing(SummaryTable* table, const char* name, DWORD interval) {
  if (!table || !name) return;
  // The result is a one-based position with 0 for failure, hence the test and the found - 1 below.
  const DWORD found = FindOrAddName(table, name);
  if (found) (void)CountIntervalHitAndUser(table->items[found - 1], interval, 1);
}

// CountClosing of a row of `pages`: while that table is indexed its row keeps the name's hash
// and length, which are not made again.
void CountClosingPage(SummaryTable* table, const SummaryTable* pages, const NameTableItem* page, DWORD interval) {
  if (!table || !page->qvString) return;
  // A row whose length equals kLongNameLength is looked up by its plain string, as is every row
  // while `pages` has no index.
  const bool kept = pages->indexCapacity != 0 && page->qvNameLength != kLongNameLength;
  const DWORD found = kept ? FindOrAddName(table, MeasuredName(page->qvString, page->qvNameLength, page->qvNameHash))
                           : FindOrAddName(table, page->qvString);
  if (found) (void)CountIntervalHitAndUser(table->items[found - 1], interval, 1);
}

}  // namespace

void UpdateSummaryByDay(AnalysisContext* context, DWORD t) {
  UpdateDaySummary(context->templateTable, context->summaryDays, context->vocabulary, t);
}

namespace {

void ExitPageOf(AnalysisContext* context, SummaryTable* table, const NameTableItem* visitor) {
  SummaryTable* pages = ContextTable(context, visitor->qvLastPageWasForm == 1 ? TableForms : TableDocuments);
  const NameTableItem* page = TableItem(pages, visitor->qvLastPageEntryItem);
  // The interval comes from the time of the last page, not from the moment the visit is closed.
  if (page) CountClosingPage(table, pages, page, AnalysisIntervalOf(context, visitor->qvLastPageTime));
}

void PathOf(AnalysisContext* context, SummaryTable* table, const NameTableItem* visitor) {
  if (!table) return;
  // The test is made before adding, so with a cutoff of 10000 a table of 10000 rows still takes a
  // path and one of 10001 refuses it. Each later visit takes this branch again and leaves the
  // table marked as not needed and empty.
  if (table->qvCount > GetBigTableCutoff(context)) {
    // The one table that grows with the visits is given up rather than let it grow without bound.
    ReportTableAt(context, TablePaths).needed = 0;
    ReportTableAt(context, TablePaths).empty = 1;
    return;
  }
  const WORD steps = DetailCount(visitor, DetailPath);
  if (steps == 0) return;
  const TopNameTable& path = visitor->topNames[DetailPath];
  // Eight digits for each step plus the NUL; the loop's kMaxPathSteps bound keeps longer paths
  // within it, so paths that differ only beyond that bound share a row.
  char name[kMaxPathSteps * 8 + 1];
  size_t length = 0;
  // Each step as eight lower-case hex digits (what "%08x" writes, without a printf per step).
  static constexpr char kHex[] = "0123456789abcdef";
  for (WORD n = 0; n < steps && n < kMaxPathSteps; ++n) {
    // Step 0x1a2b becomes "00001a2b": the shift runs from 28 down to 0, highest digit first. The
    // fixed width keeps paths apart, since steps 1, 23 and 12, 3 would otherwise both read "123".
    const uint32_t step = path.steps[n];
    for (int d = 0; d < 8; ++d) name[length + static_cast<size_t>(d)] = kHex[(step >> (28 - 4 * d)) & 0xF];
    length += 8;
  }
  name[length] = 0;
  CountClosing(table, name, 0);
}

void SinglePageOf(AnalysisContext* context, SummaryTable* table, int list, const NameTableItem* visitor) {
  const int detail = list == 1 ? DetailForms : DetailDocuments;
  const WORD count = DetailCount(visitor, detail);
  if (count == 0) return;
  SummaryTable* pages = ContextTable(context, list == 1 ? TableForms : TableDocuments);
  // Takes the last entry of the list. CloseVisitPages calls this with a count of 1, so there it is
  // slots[0].
  const NameTableItem* page = TableItem(pages, visitor->topNames[detail].slots[count - 1]);
  if (page) CountClosingPage(table, pages, page, AnalysisIntervalOf(context, visitor->qvLastPageTime));
}

}  // namespace

void CountExitPage(AnalysisContext* context, SummaryTable* table, DWORD visitorSlot) {
  if (const NameTableItem* visitor = LiveVisit(context, visitorSlot)) ExitPageOf(context, table, visitor);
}

void CountVisitPath(AnalysisContext* context, SummaryTable* table, DWORD visitorSlot) {
  if (const NameTableItem* visitor = LiveVisit(context, visitorSlot)) PathOf(context, table, visitor);
}

void CountSinglePageVisit(AnalysisContext* context, SummaryTable* table, int list, DWORD visitorSlot) {
  if (const NameTableItem* visitor = LiveVisit(context, visitorSlot)) SinglePageOf(context, table, list, visitor);
}

// The item need not belong to the visitor table: VisitDetails passes one that only lends a visit's
// state. Nothing here marks the visit as closed, so a second call for the same visit would count
// it twice.
void CloseVisitPages(AnalysisContext* context, const NameTableItem* visitor) {
  TemplateTable& summary = context->templateTable;
  ReportTableAt(context, TableExitPages).empty = 0;
  // A visit without measured time stays out of both the sum and the count, so it does not pull
  // down an average made from them.
  if (visitor->qvTimeOnPagesCount != 0 && visitor->qvTimeOnPages != 0) {
    summary.UserSessionsTime += visitor->qvTimeOnPages;
    ++summary.UserSessionsTimeCount;
  }
  ExitPageOf(context, ContextTable(context, TableExitPages), visitor);
  PathOf(context, ContextTable(context, TablePaths), visitor);
  const WORD documents = DetailCount(visitor, DetailDocuments);
  const WORD forms = DetailCount(visitor, DetailForms);
  // One document and no form, or one form and no document, makes a single-page visit; one of each
  // makes neither.
  if (documents == 1 && forms == 0) {
    ReportTableAt(context, TableSinglePage).empty = 0;
    SinglePageOf(context, ContextTable(context, TableSinglePage), 0, visitor);
  } else if (forms == 1 && documents == 0) {
    ReportTableAt(context, TableSinglePage).empty = 0;
    SinglePageOf(context, ContextTable(context, TableSinglePage), 1, visitor);
  }
}

void FinishVisitorSession(AnalysisContext* context, DWORD slot) {
  if (const NameTableItem* visitor = LiveVisit(context, slot)) CloseVisitPages(context, visitor);
}

void FinishVisitorSessions(AnalysisContext* context) {
  const SummaryTable* visitors = context->templateTable.TopUsersPtr;
  if (!visitors || !visitors->items) return;
  const DWORD slots = SlotsInUse(visitors);
  for (DWORD slot = 0; slot < slots; ++slot) FinishVisitorSession(context, slot);
}

DWORD GetBigTableCutoff(AnalysisContext* context) {
  // The setting is read once per context, because PathOf asks for it at each visit it closes.
  if (!context->bigTableCutoffRead) {
    context->bigTableCutoff =
        static_cast<DWORD>(GetModuleProfileInt("Defaults", "BigTableCutoff", kDefaultBigTableCutoff));
    context->bigTableCutoffRead = 1;
  }
  return context->bigTableCutoff;
}

// The order matters: closing visits adds rows to the exit, path and single-page tables and changes
// their flags, so it must come before FinishReportTables.
void CloseAnalysis(AnalysisContext* context) {
  FlushHeldCounts(context);
  UpdateSummaryByDay(context, 0);
  FinishVisitorSessions(context);
  FinishReportTables(context, 1);
}

HGLOBAL FinishAnalysis(HGLOBAL handle, AnalysisContext** locked) {
  if (!handle) return nullptr;
  // A caller that already holds the lock passes its pointer in `locked`, and that lock is the one
  // released below. The pointer is then cleared because it must not be used after the unlock. When
  // locking fails, null is returned and the handle is left as it was.
  const bool wasLocked = locked && *locked;
  auto* context = wasLocked ? *locked : static_cast<AnalysisContext*>(GlobalLock(handle));
  if (!context) return nullptr;
  CloseAnalysis(context);
  GlobalUnlock(handle);
  if (locked) *locked = nullptr;
  ResetAllTableRowOrders(handle);
  return handle;
}
