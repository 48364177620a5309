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

// The kind on the context picks which stored template is copied: 7 takes "referlog.var", 8 takes
// "agentlog.var" and every other value falls back to "template.var". The result of
// PrepareWorkingFiles is handed back unchanged.
BOOL PrepareWorkingTemplate(AnalysisContext* context, const char* programFolder, const char* moduleFolder,
                            const TemplateSectionInfo* sections, WORD sectionCount) {
  const char* stored = context->analysisLogKind == 7   ? "referlog.var"
                       : context->analysisLogKind == 8 ? "agentlog.var"
                                                       : "template.var";
  return PrepareWorkingFiles(context, programFolder, moduleFolder, sections, sectionCount, stored);
}

BOOL TranslateTableNames(AnalysisContext* context, const ReportVocabulary& oldWords) {
  const ReportVocabulary* newWords = context->vocabulary;
  // Without a new vocabulary there is nothing to translate into. This counts as success, so the
  // caller may release the old words.
  if (!newWords) return 1;
  auto table = [context](int n) { return ContextTable(context, n); };
  // Each entry pairs an old word list with the new one and a word count, which must fit both
  // lists. Both status tables use the same return code texts.
  if (!TranslateTables({
          {table(TableVisitorOrigin), oldWords.legends.data(), newWords->legends.data(), 4},
          {table(TableWeekdays), oldWords.shortWeekdays.data(), newWords->shortWeekdays.data(), 7},
          {table(TableServerErrors), oldWords.returnCodes.data(), newWords->returnCodes.data(), kReturnCodeTextCount},
          {table(TableClientErrors), oldWords.returnCodes.data(), newWords->returnCodes.data(), kReturnCodeTextCount},
          {table(TableFormResults), oldWords.generic.data(), newWords->generic.data(), kGenericTextCount},
          {table(TableSuffixes), oldWords.suffixLabels.data(), newWords->suffixLabels.data(), kSuffixLabelCount},
      })) {
    // The date text and day labels below keep their old words too.
    return 0;
  }
  SetGeneratedOnText(context);
  // The new words come first here, the reverse of this function's own order.
  ReplaceMonthName(context->templateTable.busiestDayByHits.label, *newWords, oldWords);
  ReplaceMonthName(context->templateTable.quietestDayByHits.label, *newWords, oldWords);
  return 1;
}

}  // namespace hitcore
