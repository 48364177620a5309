// Resolution of relative log paths and output folders, and their date macros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hitcore {

// The longest path NormalizeLogPath writes.
constexpr size_t kMaxLogPath = 349;

// The path with a leading "..\" / "../" (one folder of `base` dropped) or ".\" / "./"
// (`base` itself) resolved; any other path unchanged.
std::string ResolveRelativePath(std::string_view path, std::string_view base);
// The text with its date macros expanded on the time `now` (seconds since 1970, shown as
// local time); a "%" that starts no macro is kept.
std::string ExpandDateMacros(std::string_view text, int64_t now);

}  // namespace hitcore
