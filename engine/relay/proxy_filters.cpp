// Proxy filter records and their evaluation. The list nodes, their copies and the wildcard
// rules are the web-log engine's.
#include "proxy_filters.h"

#include <cstdlib>

#include "filter_eval.h"
#include "filter_lists.h"
#include "hitcore/keywords.h"

namespace relay {
namespace {

// Builds, copies and frees chains of proxy filters and decides whether a parsed record passes
// them. A record passes when the chain is empty or at least one include filter matches, and no
// exclude filter does, so the order of the chain does not change the answer. Within one filter all
// four lists must hold. Each filter owns its lists; include creation, copying and freeing walk
// them through this one table, so a list missing here would be neither copied nor freed.
constexpr FilterStringList* FilterStruct::*kLists[] = {&FilterStruct::UsersByIP, &FilterStruct::Sites,
                                                       &FilterStruct::Keywords, &FilterStruct::AuthUsers};

bool IsStar(const char* text) { return text && text[0] == '*' && text[1] == 0; }

// A list that holds for any text (FilterListMatches takes a first "*" as matching all).
bool ListHoldsForAll(const FilterStringList* list) { return !list || IsStar(list->Text); }

bool FilterMatchesAll(const FilterStruct* filter) {
  if (!ListHoldsForAll(filter->UsersByIP) || !ListHoldsForAll(filter->Sites) || !ListHoldsForAll(filter->AuthUsers))
    return false;
  // Keyword items are joined by "and" in FilterMatchesRecord, unlike the other lists, where a
  // first "*" is enough. With "*" then "shoes" a record still needs a word matching "shoes", so
  // every item has to be "*".
  for (const FilterStringList* item = filter->Keywords; item; item = item->Next) {
    if (!IsStar(item->Text)) return false;
  }
  return true;
}

bool ListHolds(const FilterStringList* list, const char* text) {
  return !list || FilterListMatches(list, text ? text : "", 1);
}

}  // namespace

FilterStruct* AllocateBlankFilter() { return static_cast<FilterStruct*>(std::calloc(1, sizeof(FilterStruct))); }

FilterStruct* CreateNewIncludeFilter() {
  FilterStruct* f = AllocateBlankFilter();
  if (!f) return nullptr;
  f->FilterType = kProxyFilterInclude;
  for (auto list : kLists) {
    f->*list = NewFilterString("*");
    // The filter came zero-filled, so the lists not reached yet are null and the half-built filter
    // can be freed as it is.
    if (!(f->*list)) {
      FreeOneFilter(f);
      return nullptr;
    }
  }
  return f;
}

FilterStruct* CreateNewExcludeFilter() {
  FilterStruct* f = AllocateBlankFilter();
  if (f) f->FilterType = kProxyFilterExclude;
  return f;
}

FilterStruct* MakeCopyOfFilter(const FilterStruct* filter) {
  if (!filter) return nullptr;
  FilterStruct* copy = AllocateBlankFilter();
  if (!copy) return nullptr;
  *copy = *filter;
  // A list cut short by want of memory stays as far as it got.
  (void)CopyFilterLists(*filter, *copy, kLists);
  return copy;
}

void FreeOneFilter(FilterStruct* filter) { FreeFilterWithLists(filter, kLists); }

void FreeFilters(FilterStruct* chain) { FreeFilterChain(chain, FreeOneFilter); }

void FreeFiltersForProfile(ProxyProfile* profile) { FreeProfileFilterChain(profile, FreeFilters); }

FilterStruct* CopyFilterChain(const FilterStruct* chain) {
  FilterStruct* head = nullptr;
  FilterStruct** tail = &head;
  for (; chain; chain = chain->Next) {
    FilterStruct* copy = MakeCopyOfFilter(chain);
    if (!copy) {
      FreeFilters(head);
      return nullptr;
    }
    // The copy still carries the source's Next. Left in place, the cleanup above would run on into
    // the caller's own chain and free it.
    copy->Next = nullptr;
    *tail = copy;
    tail = &copy->Next;
  }
  return head;
}

int MatchesSearchKeyword(const SearchEngineList* engines, const char* url, std::string_view pattern) {
  // Tested before the engine list and the URL, so a "*" keyword also holds for records with no
  // search words at all.
  if (pattern == "*") return 1;
  if (!engines || !url) return 0;
  SearchMatch match;
  if (!MatchSearchEngine(*engines, url, match)) return 0;
  char word[300];
  while (GetNextSearchWord(match, word, sizeof word)) {
    if (MatchWildcardPattern(pattern, word)) return 1;
  }
  return 0;
}

int FilterMatchesRecord(const FilterStruct* filter, const ProxyHitRecord* record, const SearchEngineList* engines) {
  if (!ListHolds(filter->UsersByIP, record->clientHost) || !ListHolds(filter->Sites, record->site) ||
      !ListHolds(filter->AuthUsers, record->authUserText))
    return 0;
  for (const FilterStringList* item = filter->Keywords; item; item = item->Next) {
    if (!MatchesSearchKeyword(engines, record->urlText, item->Text ? item->Text : "")) return 0;
  }
  return 1;
}

int PassesIncludeFilters(const FilterStruct* chain, const ProxyHitRecord* record, const SearchEngineList* engines) {
  if (!chain) return 1;
  for (const FilterStruct* f = chain; f; f = f->Next) {
    if (f->FilterType == kProxyFilterInclude && FilterMatchesRecord(f, record, engines)) return 1;
  }
  return 0;
}

int MatchesExcludeFilter(const FilterStruct* chain, const ProxyHitRecord* record, const SearchEngineList* engines) {
  for (const FilterStruct* f = chain; f; f = f->Next) {
    if (f->FilterType == kProxyFilterExclude && FilterMatchesRecord(f, record, engines)) return 1;
  }
  return 0;
}

bool ChainPassesEveryRecord(const FilterStruct* chain) {
  bool included = !chain;
  // Must agree with PassesFilters. Any exclude filter gives false, even one that might match
  // nothing, and so do include filters that cover everything only between them: false means the
  // records have to be tested one by one.
  for (const FilterStruct* f = chain; f; f = f->Next) {
    if (f->FilterType == kProxyFilterExclude) return false;
    if (f->FilterType == kProxyFilterInclude && FilterMatchesAll(f)) included = true;
  }
  return included;
}

int PassesFilters(const FilterStruct* chain, const ProxyHitRecord* record, const SearchEngineList* engines) {
  return PassesIncludeFilters(chain, record, engines) && !MatchesExcludeFilter(chain, record, engines);
}

}  // namespace relay
