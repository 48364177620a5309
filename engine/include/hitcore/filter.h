// Include and exclude filters of a profile: the records, their list nodes, and the text forms
// kept in the profile file's "[Filter<n>]" sections:
//   Name=<name>
//   FilterType=include | exclude
//   ReturnCodes=* | <code> <code> ...        (only with at least one code)
//   Users=, MultiHomeDomain=, Directory=, Files=, Referrer=, AdClick=, AdView=, SearchKeywords=
//                                            (only non-empty lists; patterns joined by one blank)
//   IncludeSubDirs=<0|1>
// Every value is kept below 398 characters when written; patterns that do not fit are left out.
#pragma once

#include <cstdint>

#include "hitcore/filter_strings.h"
#include "qvwin/types.h"

struct CorvexEntry;

#define FILTER_INCLUDE 1
#define FILTER_EXCLUDE 2
#define FILTER_MAX_CODES 20
#define FILTER_ANY_CODE (-1)

// One filter; zero-filled when allocated.
struct FilterStruct {
  char Name[129];
  int32_t FilterType;  // FILTER_INCLUDE or FILTER_EXCLUDE
  int32_t ReturnCodes[FILTER_MAX_CODES];  // the first 0 ends the table; FILTER_ANY_CODE first = any
  int32_t IncludeSubDirs;  // 1 = directory patterns also cover their subdirectories
  FilterStringList* Users;            // client host patterns
  FilterStringList* MultiHomeDomain;  // server address patterns
  FilterStringList* Directory;        // directory of the URL (first pattern only)
  FilterStringList* Files;            // file name and extension patterns
  FilterStringList* Referrer;         // referrer patterns, or "(No Referrer)"
  FilterStringList* AdView;           // searched anywhere in the URL
  FilterStringList* AdClick;          // searched anywhere in the URL
  FilterStringList* Spare;            // not stored, not evaluated; counts as a criterion
  FilterStringList* SearchKeywords;   // matched against the URL
  FilterStruct* Next;
};

extern "C" {

// A zero-filled filter, or null.
QV_EXPORT FilterStruct* AllocateBlankFilter(void);
// An include filter that admits everything (any code, subdirectories, "*" lists, Directory "/",
// Files "*.*"), without a name; null when out of memory.
QV_EXPORT FilterStruct* CreateNewIncludeFilter(void);
// An exclude filter with subdirectories on and no criteria; null when out of memory.
QV_EXPORT FilterStruct* CreateNewExcludeFilter(void);
// A deep copy (every list node copied); its Next is the original's, for the caller to relink.
QV_EXPORT FilterStruct* MakeCopyOfFilter(const FilterStruct* filter);
// Frees the filter's nine lists and the filter; the caller unlinks it first.
QV_EXPORT void FreeOneFilter(FilterStruct* filter);
// Frees every filter of the chain.
QV_EXPORT void FreeFilters(FilterStruct* chain);
// Frees the profile's chain and sets its head to null.
QV_EXPORT void FreeFiltersForProfile(CorvexEntry* profile);
// Clears the code table and fills it from "*" (any code) or codes separated by blanks or
// commas (at most 20; a piece without digits ends the table).
QV_EXPORT void ReturnCodeStringToStruct(LPCSTR text, FilterStruct* filter);
// "*", the codes joined by one blank (within capacity - 2 as above), or "" for no codes.
QV_EXPORT void ReturnCodeStructToString(const FilterStruct* filter, LPSTR out, int capacity);

}  // extern "C"
