// Evaluation of a parsed log record against a profile's filter chain. A report session passes
// its profile's chain (session->Profile->Filters). No allocation per record.
#pragma once

#include <string_view>

#include "hitcore/filter.h"
#include "hitcore/hit_record.h"

// 1 when the filter has no codes, takes any code, or lists `code` among its first 20 entries.
int MatchReturnCode(const FilterStruct* filter, int32_t code);
// 1 when the pattern matches the whole text: "*" everything, a leading star a suffix, a trailing
// star a prefix, both a substring, none the same text (no case).
int MatchWildcardPattern(std::string_view pattern, std::string_view text);
// 1 when a pattern of the list matches the text ("*" everything; leading and trailing stars
// mark suffix, prefix and substring tests; no case). `whole` 0 searches each pattern anywhere.
int MatchWildcardList(const FilterStringList* list, std::string_view text, int whole);
// MatchWildcardList for a list that may be "*" alone: such a list matches any text, which is
// then not measured (a new profile's "Include Everything" filter is made of such lists).
template <typename Text>
bool FilterListMatches(const FilterStringList* list, const Text& text, int whole) {
  if (list->Text && list->Text[0] == '*' && list->Text[1] == 0) return true;
  return MatchWildcardList(list, text, whole) != 0;
}
// 1 when the URL's directory passes the first directory pattern (with or without its
// subdirectories) and its file name and extension pass one of the file patterns.
int MatchDirectoryAndFiles(const FilterStringList* directories, const FilterStringList* files, int includeSubDirs,
                           std::string_view url);
// 1 when the record passes every criterion the filter has.
int FilterMatchesRecord(const FilterStruct* filter, const HitRecord* record);
// 1 when the filter's first code is set or a list other than Referrer is present.
int FilterHasCriteria(const FilterStruct* filter);
// 1 when an include filter with criteria matches, or no filter of the chain has criteria.
int PassesIncludeFilters(const FilterStruct* chain, const HitRecord* record);
// 1 when an exclude filter with criteria matches.
int MatchesExcludeFilter(const FilterStruct* chain, const HitRecord* record);
// 1 when the record passes the include filters and matches no exclude filter.
int PassesFilters(const FilterStruct* chain, const HitRecord* record);
// 1 when an include filter's referrer list matches, or no filter of the chain has one.
int PassesIncludeReferrerFilters(const FilterStruct* chain, const HitRecord* record);
// 1 when an exclude filter's referrer list matches.
int MatchesExcludeReferrerFilter(const FilterStruct* chain, const HitRecord* record);
// 1 when the referrer passes the include referrer filters and matches no exclude one.
int PassesReferrerFilters(const FilterStruct* chain, const HitRecord* record);
