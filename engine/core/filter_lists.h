// The pattern-list work every filter form shares. The engines' filter records differ in which
// lists they hold, so a form names its lists once, as a table of members, and copies and
// frees them through it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "hitcore/filter_strings.h"

// A node holding a copy of `text`, or null when out of memory.
FilterStringList* NewFilterString(std::string_view text);
// *out = a copy of the list, item by item. false when memory ran out: the copy then ends at the
// item that could not be made.
[[nodiscard]] bool CopyFilterStrings(const FilterStringList* source, FilterStringList** out);

// Copies each list of `source` named by `lists` into `copy`, whose list heads are overwritten.
// false when memory ran out (the lists copied so far, one maybe cut short, stay in `copy`).
template <typename Filter, size_t N>
[[nodiscard]] bool CopyFilterLists(const Filter& source, Filter& copy, FilterStringList* Filter::* const (&lists)[N]) {
  for (auto list : lists) copy.*list = nullptr;
  for (auto list : lists) {
    if (!CopyFilterStrings(source.*list, &(copy.*list))) return false;
  }
  return true;
}

// Frees every list of the filter named by `lists`, then the filter.
template <typename Filter, size_t N>
void FreeFilterWithLists(Filter* filter, FilterStringList* Filter::* const (&lists)[N]) {
  if (!filter) return;
  for (auto list : lists) FreeFilterStrings(filter->*list);
  std::free(filter);
}

// Frees every filter of the chain with `freeOne`.
template <typename Filter>
void FreeFilterChain(Filter* chain, void (*freeOne)(Filter*)) {
  while (chain) {
    Filter* next = chain->Next;
    freeOne(chain);
    chain = next;
  }
}

// Frees a profile's chain with `freeChain` and clears its head.
template <typename Profile, typename Filter>
void FreeProfileFilterChain(Profile* profile, void (*freeChain)(Filter*)) {
  if (!profile) return;
  freeChain(profile->Filters);
  profile->Filters = nullptr;
}
