// The web-log report's working files and the translation of row names into the report language.
#include "report_labels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hitcore/analysis_setup.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "report_templates.h"
#include "table_access.h"

namespace hitcore {

BOOL PrepareWorkingTemplate(AnalysisContext* context, const char* programFolder, const char* moduleFolder,
                            const TemplateSectionInfo* sections, WORD sectionCount) {
  const char* stored = context->analysisLogKind == 7   ? "referlog.var"
                       : context->analysisLogKind == 8 ? "agentlog.var"
                                                       : "template.var";
  return PrepareWorkingFiles(context, programFolder, moduleFolder, sections, sectionCount, stored);
}

BOOL TranslateTableNames(AnalysisContext* context, const ReportVocabulary& oldWords) {
  const ReportVocabulary* newWords = context->vocabulary;
  if (!newWords) return 1;
  struct Translation {
    int table;
    const std::string* oldList;
    const std::string* newList;
    int count;
  };
  const Translation translations[] = {
      {TableVisitorOrigin, oldWords.legends.data(), newWords->legends.data(), 4},
      {TableWeekdays, oldWords.shortWeekdays.data(), newWords->shortWeekdays.data(), 7},
      {TableServerErrors, oldWords.returnCodes.data(), newWords->returnCodes.data(), kReturnCodeTextCount},
      {TableClientErrors, oldWords.returnCodes.data(), newWords->returnCodes.data(), kReturnCodeTextCount},
      {TableFormResults, oldWords.generic.data(), newWords->generic.data(), kGenericTextCount},
      {TableSuffixes, oldWords.suffixLabels.data(), newWords->suffixLabels.data(), kSuffixLabelCount},
  };
  for (const Translation& t : translations) {
    SummaryTable* table = ContextTable(context, t.table);
    if (!table || !table->items || table->qvCount == 0) continue;
    if (!TranslateRowNames(table, t.oldList, t.newList, t.count)) return 0;
  }
  SetGeneratedOnText(context);
  ReplaceMonthName(context->templateTable.busiestDayByHits.label, *newWords, oldWords);
  ReplaceMonthName(context->templateTable.quietestDayByHits.label, *newWords, oldWords);
  return 1;
}

}  // namespace hitcore
