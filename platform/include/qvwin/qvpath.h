// Path rules of the Linux build: native POSIX paths, "\" accepted as a separator on input,
// case-insensitive lookup of existing components, case-insensitive wildcards, the program folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qvwin/types.h"

namespace qvp {

// "\" becomes "/", runs of separators collapse (a leading "//" too).
QVPLAT_API std::string NativePath(std::string_view path);

// ASCII-only case folding, never by locale.
QVPLAT_API bool EqualNoCase(std::string_view a, std::string_view b);
// Eight bytes at once with each of "A" to "Z" made lower case, the other bytes as they are.
inline uint64_t LowerAsciiWord(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t low7 = w & ~kHigh;
  // A byte's top bit: its low seven bits reach "A", pass "Z"; no sum carries into the next byte.
  const uint64_t fromA = low7 + (0x80 - 'A') * kOnes;
  const uint64_t pastZ = low7 + (0x7F - 'Z') * kOnes;
  const uint64_t upper = fromA & ~pastZ & ~w & kHigh;
  return w | (upper >> 2);
}
QVPLAT_API std::string ToLowerAscii(std::string_view s);
QVPLAT_API bool StartsNoCase(std::string_view text, std::string_view prefix);
QVPLAT_API bool EndsNoCase(std::string_view text, std::string_view suffix);
QVPLAT_API bool ContainsNoCase(std::string_view text, std::string_view part);

// The existing path that `path` names: each component is matched exactly first, then
// without regard to case (the first such entry in sorted order wins). Relative paths are
// resolved against the current directory but returned relative. Empty when a component is missing.
QVPLAT_API std::optional<std::string> ResolveExisting(std::string_view path);

// The path to create or open for writing: the folders are resolved as by ResolveExisting,
// and the last component is an existing entry matching without case, else the name as given.
// When a folder is missing the native path is returned unchanged (the open then fails).
QVPLAT_API std::string ResolveForCreate(std::string_view path);

// Wildcard match without regard to case: "*" any run, "?" one byte. As on Windows,
// "*.*" matches every name and a pattern ending in "." also matches a name without a dot.
QVPLAT_API bool WildcardMatch(std::string_view pattern, std::string_view name);

// The program folder (ends without "/"): $QV_PROGRAM_DIR when set, else the folder of the
// platform library, which lives in the program folder.
QVPLAT_API std::string ProgramDir();
// Overrides the program folder for this process (tests); an empty text restores the default.
QVPLAT_API void SetProgramDir(std::string_view dir);

// `dir` + "/" + `name`, without doubling the separator.
QVPLAT_API std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace qvp
