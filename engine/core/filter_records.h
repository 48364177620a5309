// The web-log engine's filter record (hitcore/filter.h) under internal names: the trunk's web
// profile code calls these, and the web-log engine exports them under the names of the filter
// exports, which the proxy engine gives to its own record.
#pragma once

#include "hitcore/filter.h"

namespace hitcore {

// A zero-filled filter, or null.
FilterStruct* AllocateWebFilter();
// An include filter that admits everything; null when out of memory (see CreateNewIncludeFilter).
FilterStruct* CreateWebIncludeFilter();
// An exclude filter with subdirectories on and no criteria; null when out of memory.
FilterStruct* CreateWebExcludeFilter();
// A deep copy whose Next is the original's; null when out of memory.
FilterStruct* CopyWebFilter(const FilterStruct* filter);
// Frees the filter's lists and the filter.
void FreeWebFilter(FilterStruct* filter);
// Frees every filter of the chain.
void FreeWebFilters(FilterStruct* chain);
// Frees the profile's chain and clears its head.
void FreeWebProfileFilters(CorvexEntry* profile);

}  // namespace hitcore
