// Rows whose names are report words, renamed into another report language.
#include "row_names.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qvwin/qvpath.h"
#include "table_access.h"
#include "table_support.h"

namespace hitcore {

namespace {

// Leaves one of the label's 60 bytes for the terminating null.
constexpr size_t kDayLabelLength = 59;

// Cuts a longer text to N - 1 characters and always writes the null. An empty view may carry a
// null data pointer, so it is not handed to memcpy.
template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  if (n) std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

BOOL ReplaceRowName(NameTableItem* row, const char* word) {
  // The copy is made before the old name is released, so `word` may point into that name, and a
  // failed allocation changes nothing.
  char* copy = static_cast<char*>(std::malloc(std::strlen(word) + 1));
  if (!copy) return 0;
  std::strcpy(copy, word);
  // A name of the table's blocks stays there until the table goes.
  FreeItemName(nullptr, row);
  row->qvString = copy;
  return 1;
}

BOOL TranslateRowNames(SummaryTable* table, const std::string* oldWords, const std::string* newWords, int count) {
  NameTableItem** rows = GetTableRows(table);
  if (!rows) return 1;
  BOOL result = 1;
  // A failure ends the walk, yet the index is still dropped below, because earlier rows may
  // already carry new names.
  for (DWORD n = 0; n < table->qvCount && result; ++n) {
    NameTableItem* row = rows[n];
    if (!row || !row->qvString) continue;
    for (int j = 0; j < count; ++j) {
      if (!qvp::EqualNoCase(row->qvString, oldWords[j])) continue;
      if (!ReplaceRowName(row, newWords[j].c_str())) result = 0;
      // One match ends the search: going on could translate the new name again if it equals a
      // later old word.
      break;
    }
  }
  // Names changed under the table's look-up index.
  InvalidateNameIndex(table);
  return result;
}

BOOL TranslateTables(std::initializer_list<RowTranslation> translations) {
  for (const RowTranslation& t : translations) {
    if (!t.table || !t.table->items || t.table->qvCount == 0) continue;
    if (!TranslateRowNames(t.table, t.oldWords, t.newWords, t.count)) return 0;
  }
  return 1;
}

void ReplaceMonthName(char (&label)[60], const std::array<std::string, 12>& newMonths,
                      const std::array<std::string, 12>& oldMonths) {
  const std::string text = label;
  for (int month = 0; month < 12; ++month) {
    const std::string& name = oldMonths[month];
    // An empty word would be found at position 0 of every label.
    if (name.empty()) continue;
    const size_t at = text.find(name);
    if (at == std::string::npos) continue;
    std::string result = text.substr(0, at) + newMonths[month];
    // With old "March" and new "Mars", "March 5" becomes "Mars" plus " 5"; without a blank,
    // whatever followed the month's start is dropped.
    const size_t blank = text.find(' ', at + 1);
    if (blank != std::string::npos) result += text.substr(blank);
    CopyField(label, std::string_view(result).substr(0, kDayLabelLength));
    return;
  }
}

}  // namespace hitcore
