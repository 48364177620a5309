// The filters of a proxy profile: the records and their chain, and the test of a parsed record
// against them. Lists of a filter are client addresses (or resolved names), sites, search
// keywords and authenticated users; an empty list always holds.
#pragma once

#include <string_view>

#include "hitcore/vocabulary.h"  // SearchEngineList
#include "proxy_profile.h"
#include "proxy_record.h"

namespace relay {

// A zero-filled filter, or null.
FilterStruct* AllocateBlankFilter();
// An include filter whose four lists each hold "*"; null when out of memory.
FilterStruct* CreateNewIncludeFilter();
// An exclude filter with empty lists; null when out of memory.
FilterStruct* CreateNewExcludeFilter();
// A copy with the same name, type and Next and its own copies of the four lists (a list whose
// item cannot be allocated ends there); null when out of memory.
FilterStruct* MakeCopyOfFilter(const FilterStruct* filter);
// Frees the four lists, then the filter; null is ignored.
void FreeOneFilter(FilterStruct* filter);
// Frees every filter of the chain.
void FreeFilters(FilterStruct* chain);
// Frees the profile's chain and clears its head.
void FreeFiltersForProfile(ProxyProfile* profile);
// A copy of every filter of the chain, in order, each with its own lists; null for an empty
// chain or when memory runs out (nothing is kept then).
FilterStruct* CopyFilterChain(const FilterStruct* chain);

// 1 when `pattern` is "*" or matches (MatchWildcardPattern) a query word that one of `engines`
// finds in the URL; 0 otherwise, also without an engine list.
int MatchesSearchKeyword(const SearchEngineList* engines, const char* url, std::string_view pattern);
// 1 when every list of the filter holds for the record: UsersByIP on the client host, Sites on
// the site, AuthUsers on the authenticated user (whole-text patterns), and each Keywords item
// on the URL's search keywords.
int FilterMatchesRecord(const FilterStruct* filter, const ProxyHitRecord* record, const SearchEngineList* engines);
// 1 when an include filter matches, or the chain is empty. A filter with empty lists matches
// everything; a chain of exclude filters only lets nothing pass.
int PassesIncludeFilters(const FilterStruct* chain, const ProxyHitRecord* record, const SearchEngineList* engines);
// 1 when an exclude filter matches.
int MatchesExcludeFilter(const FilterStruct* chain, const ProxyHitRecord* record, const SearchEngineList* engines);
// Whether every record passes the chain whatever its fields: no exclude filter, and no include
// filter or one whose lists are each absent or "*" (every keyword item "*"), as a new profile's.
bool ChainPassesEveryRecord(const FilterStruct* chain);
// 1 when the record passes the include filters and matches no exclude filter.
int PassesFilters(const FilterStruct* chain, const ProxyHitRecord* record, const SearchEngineList* engines);

}  // namespace relay
