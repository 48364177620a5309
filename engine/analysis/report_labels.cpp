// Number formats, escaping, the settings tokenizer, the working files of a report and the
// translation of row names into the report language.
#include "report_labels.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hitcore/analysis_setup.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "report_templates.h"
#include "table_access.h"
#include "text_utf8.h"

namespace hitcore {

namespace {

// Where NextToken goes on when it is handed no text.

constexpr DWORD kMaxTempNames = 65536;
constexpr size_t kDayLabelLength = 59;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  if (n) std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

std::string FormatNumberWithCommas(double value) {
  int32_t whole = 0;
  if (std::isnan(value)) {
    whole = 0;
  } else if (value >= 2147483647.0) {
    whole = INT32_MAX;
  } else if (value <= -2147483648.0) {
    whole = INT32_MIN;
  } else {
    whole = static_cast<int32_t>(value);
  }
  char digits[16];
  snprintf(digits, sizeof digits, "%" PRId32, whole);
  std::string_view text(digits);
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && (text.size() - i) % 3 == 0) out += ',';
    out += text[i];
  }
  return out;
}

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (static_cast<unsigned char>(c) >= 0x80) {
          // The page is UTF-8: a byte that starts no UTF-8 sequence is a Latin-1 character.
          const size_t n = Utf8SequenceAt(text.substr(i));
          if (n) {
            out.append(text.substr(i, n));
            i += n;
          } else {
            AppendLatin1Byte(out, static_cast<unsigned char>(c));
            ++i;
          }
          continue;
        }
        out += c;
    }
    ++i;
  }
}

char* TrimBlanks(char* text) {
  while (IsBlank(*text)) ++text;
  for (size_t n = std::strlen(text); n > 0 && IsBlank(text[n - 1]); --n) text[n - 1] = '\0';
  return text;
}

char* NextToken(char* text, const char* delimiters, char** position) {
  if (text) *position = text;
  char* token = *position;
  if (!token) return nullptr;
  for (char* p = token;; ++p) {
    if (*p == '\0') {
      *position = p;
      return nullptr;
    }
    if (std::strchr(delimiters, *p)) {
      *p = '\0';
      *position = p + 1;
      return token;
    }
  }
}

bool MakeTempHtmlName(std::string& path) {
  const std::string folder = path;
  for (DWORD n = 0; n < kMaxTempNames; ++n) {
    char name[24];
    snprintf(name, sizeof name, "TEMP%" PRIu32 ".HTM", n);
    std::string candidate = folder + name;
    if (!qvp::ResolveExisting(candidate)) {
      path = std::move(candidate);
      return true;
    }
  }
  return false;
}

BOOL PrepareWorkingTemplate(AnalysisContext* context, const char* programFolder, const char* moduleFolder,
                            const TemplateSectionInfo* sections, WORD sectionCount) {
  std::string images = qvp::JoinPath(qvp::NativePath(programFolder ? programFolder : ""), "Base/Images/");
  std::string working = qvp::JoinPath(qvp::NativePath(moduleFolder ? moduleFolder : ""), "Template/");
  if (!MakeTempHtmlName(images) || !MakeTempHtmlName(working)) return 0;
  CopyField(context->imagePagePath, images);
  CopyField(context->workingTemplatePath, working);
  const char* stored = context->analysisLogKind == 7   ? "referlog.var"
                       : context->analysisLogKind == 8 ? "agentlog.var"
                                                       : "template.var";
  return BuildWorkingTemplate(context->workingTemplatePath, moduleFolder, sections, sectionCount, stored);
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
