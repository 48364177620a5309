// The analysis context: its block, its tables, its set-up lists, and the interval arithmetic.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hitcore/analysis.h"
#include "hitcore/hit_analysis.h"
#include "hitcore/keywords.h"
#include "analysis_partition.h"
#include "engine_description.h"
#include "qvwin.h"
#include "table_support.h"
#include "table_threads.h"

namespace {

// Expects a zeroed record: only the size and version are written, so every other field keeps what
// the allocation left there. The size comes from the engine's description, not from
// sizeof(SummaryTable), which is what the arrays are allocated and stepped by.
void InitTableHeader(SummaryTable* table) {
  const hitcore::StoredSizes& stored = hitcore::ThisEngine().stored;
  table->size = stored.tableHeader;
  table->version = stored.version;
}

}  // namespace

// GHND gives movable, zero-filled memory, so every pointer and count not set here starts as null
// or 0, which the freeing functions rely on. The handle is returned unlocked and ends in
// DestroyAnalysisContext; null means that the allocation or the lock failed, with nothing left
// held.
HGLOBAL AllocAnalysisContext() {
  HGLOBAL handle = GlobalAlloc(GHND, sizeof(AnalysisContext));
  if (!handle) return nullptr;
  auto* context = static_cast<AnalysisContext*>(GlobalLock(handle));
  if (!context) {
    GlobalFree(handle);
    return nullptr;
  }
  const hitcore::StoredSizes& stored = hitcore::ThisEngine().stored;
  context->size = stored.summary;
  context->version = stored.version;
  context->templateTable.size = stored.summary;
  context->templateTable.version = stored.version;
  InitReportTableList(context);
  GlobalUnlock(handle);
  return handle;
}

// Each list is set to null with a count of 0 once freed, so a second call finds nothing there to
// free again. The summary tables are not touched; DestroyAnalysisContext frees those.
void FreeAnalysisTables(AnalysisContext* context, BOOL deleteTemplate) {
  FreeTextList(&context->DocumentTypes);
  FreeTextList(&context->DownloadTypes);
  FreeTextList(&context->FetchTitleTypes);
  FreeTextList(&context->USDomains);
  if (context->suffixTexts) {
    for (WORD i = 0; i < context->suffixCount; ++i) free(context->suffixTexts[i]);
    free(context->suffixTexts);
  }
  free(context->suffixLabels);  // the labels themselves belong to the vocabulary
  context->suffixTexts = nullptr;
  context->suffixLabels = nullptr;
  context->suffixCount = 0;
  if (context->intranetPatterns) {
    for (WORD i = 0; i < context->intranetCount; ++i) FreeIntranetPattern(context->intranetPatterns[i]);
    free(context->intranetPatterns);
  }
  context->intranetPatterns = nullptr;
  context->intranetCount = 0;
  if (context->adEntries) {
    for (WORD i = 0; i < context->adCount; ++i) free(context->adEntries[i]);
    free(context->adEntries);
  }
  context->adEntries = nullptr;
  context->adCount = 0;
  // Null and INVALID_HANDLE_VALUE both stand for no open file, since a zeroed context holds the
  // first and a failed CreateFile returns the second.
  if (context->organisationFile && context->organisationFile != INVALID_HANDLE_VALUE) CloseHandle(context->organisationFile);
  context->organisationFile = nullptr;
  if (deleteTemplate && context->workingTemplatePath[0]) DeleteFileA(context->workingTemplatePath);
}

void ReleaseContextVocabulary(AnalysisContext* context) {
  delete context->vocabulary;
  context->vocabulary = nullptr;
}

void DestroyAnalysisContext(HGLOBAL handle) {
  auto* context = static_cast<AnalysisContext*>(GlobalLock(handle));
  if (!context) return;
  // From here until the next call the suffix labels point at freed text. That call frees only the
  // array of pointers and must not read through it.
  ReleaseContextVocabulary(context);
  FreeAnalysisTables(context, 1);
  FreeAgentMemo(context->agentMemo);
  context->agentMemo = nullptr;
  FreeReferrerMemo(context->referrerMemo);
  context->referrerMemo = nullptr;
  FreePageMemo(context->pageMemo);
  context->pageMemo = nullptr;
  FreeHeldCounts(context->heldCounts);
  context->heldCounts = nullptr;
  free(context->summaryDays.days);
  context->summaryDays = SummaryDays{};
  TemplateTable& summary = context->templateTable;
  // Item by item this is most of a large report's end: the tables are freed on a few threads.
  std::vector<SummaryTable*> tables;
  for (DWORD n = 0; summary.TopTablesPtr && n < summary.TopTablesCount; ++n) tables.push_back(&summary.TopTablesPtr[n]);
  tables.push_back(summary.TopUsersPtr);
  // Both tables are looked up before the threads start, so the workers only compare pointers.
  const SummaryTable* keywords = summary.TopTablesPtr ? ContextTable(context, TableSearchKeywords) : nullptr;
  const SummaryTable* engines = summary.TopTablesPtr ? ContextTable(context, TableSearchEngines) : nullptr;
  ForEachTableOnThreads(tables, AnalysisWorkerCount(), [&](SummaryTable* table) {
    if (table == keywords || table == engines) FreeSearchWordLists(table);
    FreeNameTable(table);
  });
  // The vector's pointers lead into this block, so it can go only after the threaded pass has
  // returned.
  free(summary.TopTablesPtr);
  summary.TopTablesPtr = nullptr;
  free(summary.TopUsersPtr);
  summary.TopUsersPtr = nullptr;
  // The context lies in the handle's own memory: nothing may use the pointer after this.
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// Makes one block with a record for each table the engine describes. On failure the summary is
// left unchanged; on success the old pointer is overwritten without being freed, so the caller
// must hold no tables yet.
BOOL AllocSummaryTables(TemplateTable* summary) {
  const size_t count = hitcore::ThisEngine().tables.size();
  auto* tables = static_cast<SummaryTable*>(AnalysisAllocZeroed(sizeof(SummaryTable) * count));
  if (!tables) return 0;
  for (size_t n = 0; n < count; ++n) InitTableHeader(&tables[n]);
  summary->TopTablesPtr = tables;
  summary->TopTablesCount = static_cast<DWORD>(count);
  return 1;
}

// All or nothing: if the visitors' table can't be had, the array just made is taken back and the
// count returns to 0. Its records hold only headers at that point, so a plain free is enough.
BOOL AllocEmptyPeriodTables(AnalysisContext* context) {
  TemplateTable& summary = context->templateTable;
  if (!AllocSummaryTables(&summary)) return 0;
  auto* visitors = static_cast<SummaryTable*>(AnalysisAllocZeroed(sizeof(SummaryTable)));
  if (!visitors) {
    free(summary.TopTablesPtr);
    summary.TopTablesPtr = nullptr;
    summary.TopTablesCount = 0;
    return 0;
  }
  InitTableHeader(visitors);
  summary.TopUsersPtr = visitors;
  return 1;
}

void SetIntervalLayout(AnalysisContext* context, WORD scale, DWORD count, DWORD seconds, DWORD start, DWORD end) {
  if (count == 0) count = 1;
  // Limited before the narrowing below: 65537 cast straight to a WORD would come out as 1.
  if (count > kMaxIntervals) count = kMaxIntervals;
  context->intervalScale = scale;
  context->intervalCount = static_cast<WORD>(count);
  context->intervalSeconds = seconds;
  context->reportStart = start;
  context->reportEnd = end;
  // Daily intervals begin at midnight: a start of 90000 is 3600 seconds into its day, so the
  // origin becomes 86400. With any other length the origin stays 90000. reportStart keeps the
  // exact start either way.
  context->intervalOrigin = (seconds == 86400) ? start - start % 86400 : start;
}

// Counts from the origin, not from reportStart, so that daily intervals change at midnight even
// when the report starts during the day.
DWORD IntervalOf(const AnalysisContext* context, DWORD t) {
  return RangeIntervalOf(context->intervalOrigin, context->intervalCount, context->intervalSeconds, t);
}
