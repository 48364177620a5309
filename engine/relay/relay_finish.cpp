// The end of a proxy analysis: report order of the tables, and releasing the context.
#include <cstdlib>

#include "relay_analysis.h"
#include "relay_trend.h"
#include "table_support.h"
#include "qvwin.h"

namespace relay {

void SortBigTable(SummaryTable* table, int order, BOOL fold) {
  if (!table || !table->items) return;
  if (order != SortByHits && order != SortByUsers) {
    if (fold) MergeDuplicateTableItems(table);
    return;
  }
  SortTableItems(table, order, fold);
}

void FinishReportTables(AnalysisContext* context, BOOL fold, uint64_t tables) {
  // Each table on its own: the documents are numbered before they are sorted.
  for (int n : {7, 6, 2, 8, 4, 3, 10, 11, 12, 13, 9, 14, 15, 16, 17, 18, 23, 24, 25, 26, 29, 30, 27}) {
    SummaryTable* table = tables >> n & 1 ? ContextTable(context, n) : nullptr;
    if (!table || !table->items) continue;
    if (n == TopDocuments) NumberTableRows(table);
    if (n == TopCompanies) {
      SortBigTable(table, SortByHits, fold);
    } else {
      SortNameTable(table, SortByHits);
    }
  }
}

void FinishReportTables(AnalysisContext* context, BOOL fold) { FinishReportTables(context, fold, ~uint64_t{0}); }

void EndCounting(AnalysisContext* context, uint64_t tables) {
  // A report's tables' name look-ups go (the sort drops them anyway).
  if (context->userSiteBlocks.appendNew) {
    for (int n = 0; n < static_cast<int>(context->templateTable.TopTablesCount); ++n) {
      SummaryTable* table = tables >> n & 1 ? ContextTable(context, n) : nullptr;
      if (table) FreeNameIndex(table);
    }
  }
}

bool FinishAnalysis(AnalysisContext* context) {
  // Counting is over: a report's users' look-ups of their sites become their lists, in order,
  // before anything reads them.
  EndCounting(context, ~uint64_t{0});
  const bool listed = FinishCountedPairs(context);
  UpdateSummaryByDay(context, 0);
  FinishVisitorSessions(context);
  if (!context->tablesInReportOrder) FinishReportTables(context, 1);
  return listed;
}

void FreeAnalysisTables(AnalysisContext* context, BOOL deleteTemplate) {
  for (TextList* list : {&context->DocumentTypes, &context->DownloadTypes, &context->FetchTitleTypes, &context->USDomains}) {
    FreeTextList(list);
  }
  for (WORD n = 0; n < context->suffixCount; ++n) free(context->suffixTexts[n]);
  free(context->suffixTexts);
  free(context->suffixLabels);
  context->suffixTexts = nullptr;
  context->suffixLabels = nullptr;
  context->suffixCount = 0;
  if (context->organisationFile && context->organisationFile != INVALID_HANDLE_VALUE) CloseHandle(context->organisationFile);
  context->organisationFile = INVALID_HANDLE_VALUE;
  for (WORD n = 0; n < context->intranetCount; ++n) FreeIntranetPattern(context->intranet[n]);
  free(context->intranet);
  context->intranet = nullptr;
  context->intranetCount = 0;
  if (deleteTemplate && context->workingTemplatePath[0]) DeleteFileA(context->workingTemplatePath);
}

void DestroyAnalysisContext(AnalysisContext* context, BOOL deleteTemplate) {
  if (!context) return;
  FreeAnalysisTables(context, deleteTemplate);
  FreePeriodTableItems(&context->templateTable);
  FreeRecordBlocks(&context->userSiteBlocks);
  free(context->summaryDays.days);
  FreeReportVocabulary(context->vocabulary);
  free(context);
}

}  // namespace relay
