// Rows whose names are report words, renamed into another report language.
#pragma once

#include <array>
#include <initializer_list>
#include <string>

#include "hitcore/name_tables.h"
#include "qvwin/types.h"

namespace hitcore {

// Each named row whose name equals (without case) old word j gets new word j. 1; 0 when a
// replacement failed (the walk stops there).
BOOL TranslateRowNames(SummaryTable* table, const std::string* oldWords, const std::string* newWords, int count);
// One table whose rows may be named by the report words of one list.
struct RowTranslation {
  SummaryTable* table;
  const std::string* oldWords;
  const std::string* newWords;
  int count;
};
// TranslateRowNames for each table that has rows, in order. 1; 0 when a replacement failed (the
// tables after it keep their names).
BOOL TranslateTables(std::initializer_list<RowTranslation> translations);
// The row's name becomes an owned copy of `word`. 1; 0 when no memory could be had (the row keeps
// its name).
BOOL ReplaceRowName(NameTableItem* row, const char* word);
// The first old long month name (January first) found in the label, at its first occurrence,
// becomes the new one; the label keeps the text before it and the text from the first blank
// after the occurrence's first character. The label stays within its 59 characters.
void ReplaceMonthName(char (&label)[60], const std::array<std::string, 12>& newMonths,
                      const std::array<std::string, 12>& oldMonths);
// The same with the long month names of two vocabularies (of either engine).
template <typename Vocabulary>
void ReplaceMonthName(char (&label)[60], const Vocabulary& newWords, const Vocabulary& oldWords) {
  ReplaceMonthName(label, newWords.longMonths, oldWords.longMonths);
}

}  // namespace hitcore
