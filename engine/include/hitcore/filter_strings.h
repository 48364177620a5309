// The pattern lists of a filter and their text form, the same in both engines whatever their
// filter records hold: a list is written as its patterns joined by one blank.
#pragma once

#include "qvwin/types.h"

// One pattern of a list.
struct FilterStringList {
  char* Text;  // allocated, NUL-terminated
  FilterStringList* Next;
};

extern "C" {

// Frees every node of the list and its text; null is ignored.
QV_EXPORT void FreeFilterStrings(FilterStringList* list);
// *out = a new list from the text: split at blanks and commas (empty pieces skipped) when
// `split`, else one pattern holding the whole text; nothing for an empty text. What *out held
// before is not freed. A failed allocation ends the list where it is.
QV_EXPORT void FilterStringToStruct(LPCSTR text, FilterStringList** out, BOOL split);
// The patterns joined by one blank, each appended only while the text stays below capacity - 2.
QV_EXPORT void FilterStructToString(const FilterStringList* list, LPSTR out, int capacity);

}  // extern "C"
