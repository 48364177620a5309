// What the path layer tells the platform's caches about names it may have made.
#pragma once

#include <cstdint>

namespace qvp {

// Counts the paths this process resolved for creating (ResolveForCreate): a change means a name
// may have appeared that an earlier case-insensitive resolution would now find first, so a cached
// resolution taken before it must be redone.
uint64_t NamesGeneration();

}  // namespace qvp
