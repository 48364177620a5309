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

namespace {

constexpr size_t kDayLabelLength = 59;

template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  if (n) std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

BOOL PrepareWorkingTemplate(AnalysisContext* context, const char* programFolder, const char* moduleFolder,
                            const TemplateSectionInfo* sections, WORD sectionCount) {
  const char* stored = context->analysisLogKind == 7   ? "referlog.var"
                       : context->analysisLogKind == 8 ? "agentlog.var"
                                                       : "template.var";
  return PrepareWorkingFiles(context, programFolder, moduleFolder, sections, sectionCount, stored);
}

BOOL ReplaceRowName(NameTableItem* row, const char* word) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(word) + 1));
  if (!copy) return 0;
  std::strcpy(copy, word);
  std::free(row->qvString);
  row->qvString = copy;
  return 1;
}

BOOL TranslateRowNames(SummaryTable* table, const std::string* oldWords, const std::string* newWords, int count) {
  NameTableItem** rows = GetTableRows(table);
  if (!rows) return 1;
  BOOL result = 1;
  for (DWORD n = 0; n < table->qvCount && result; ++n) {
    NameTableItem* row = rows[n];
    if (!row || !row->qvString) continue;
    for (int j = 0; j < count; ++j) {
      if (!qvp::EqualNoCase(row->qvString, oldWords[j])) continue;
      if (!ReplaceRowName(row, newWords[j].c_str())) result = 0;
      break;
    }
  }
  // Names changed under the table's look-up index.
  InvalidateNameIndex(table);
  return result;
}

void ReplaceMonthName(char (&label)[60], const ReportVocabulary& newWords, const ReportVocabulary& oldWords) {
  const std::string text = label;
  for (int month = 0; month < 12; ++month) {
    const std::string& name = oldWords.longMonths[month];
    if (name.empty()) continue;
    const size_t at = text.find(name);
    if (at == std::string::npos) continue;
    std::string result = text.substr(0, at) + newWords.longMonths[month];
    const size_t blank = text.find(' ', at + 1);
    if (blank != std::string::npos) result += text.substr(blank);
    CopyField(label, std::string_view(result).substr(0, kDayLabelLength));
    return;
  }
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
