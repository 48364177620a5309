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

void FinishReportTables(AnalysisContext* context, BOOL fold) {
  auto sort = [context](int n) {
    SummaryTable* table = ContextTable(context, n);
    if (table && table->items) SortNameTable(table, SortByHits);
  };
  if (SummaryTable* documents = ContextTable(context, TopDocuments); documents && documents->items) {
    NumberTableRows(documents);
  }
  for (int n : {7, 6, 2, 8, 4, 3, 10, 11, 12, 13}) sort(n);
  SortBigTable(ContextTable(context, TopCompanies), SortByHits, fold);
  for (int n : {14, 15, 16, 17, 18, 23, 24, 25, 26, 29, 30}) sort(n);
  if (context->templateTable.TopTablesCount > 27) sort(TopAuthUsers);
}

bool FinishAnalysis(AnalysisContext* context) {
  // Counting is over: a report's users' look-ups of their sites become their lists, in order,
  // before anything reads them. The tables' name look-ups go (the sort drops them anyway).
  if (context->userSiteBlocks.appendNew) {
    for (int n = 0; n < static_cast<int>(context->templateTable.TopTablesCount); ++n) {
      if (SummaryTable* table = ContextTable(context, n)) FreeNameIndex(table);
    }
  }
  const bool listed = FinishCountedPairs(context);
  UpdateSummaryByDay(context, 0);
  FinishVisitorSessions(context);
  FinishReportTables(context, 1);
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
