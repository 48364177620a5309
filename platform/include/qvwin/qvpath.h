// Path rules of the Linux build: native POSIX paths, "\" accepted as a separator on input,
// case-insensitive lookup of existing components, case-insensitive wildcards, the program folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// A path in the install or the data folder (when they differ) is looked for in the data folder
// first, then in the install folder.
QVPLAT_API std::optional<std::string> ResolveExisting(std::string_view path);

// The path to create or open for writing: the folders are resolved as by ResolveExisting,
// and the last component is an existing entry matching without case, else the name as given.
// When a folder is missing the native path is returned unchanged (the open then fails).
// A path in the install or the data folder (when they differ) is the data folder's, spelled as
// in the install folder; its folders are made there when either folder has them.
QVPLAT_API std::string ResolveForCreate(std::string_view path);

// An existing file to open for reading and writing: as ResolveExisting, but a file found only
// in the install folder is first copied to the data folder, which is then the one opened.
QVPLAT_API std::optional<std::string> ResolveForUpdate(std::string_view path);

// An existing entry to delete, rename or remove: as ResolveExisting, but in the data folder
// only when the path lies in the install or the data folder (the install folder is never changed).
QVPLAT_API std::optional<std::string> ResolveForChange(std::string_view path);

// The existing folders a listing of folder `dir` merges, the data folder's first; one folder
// for a path outside the overlay, none when `dir` is missing.
QVPLAT_API std::vector<std::string> ListingFolders(std::string_view dir);

// Wildcard match without regard to case: "*" any run, "?" one byte. As on Windows,
// "*.*" matches every name and a pattern ending in "." also matches a name without a dot.
QVPLAT_API bool WildcardMatch(std::string_view pattern, std::string_view name);

// The program folder (ends without "/"): $QV_PROGRAM_DIR when set, else the folder of the
// platform library, which lives in the program folder.
QVPLAT_API std::string ProgramDir();
// Overrides the program folder for this process (tests); an empty text restores the default.
QVPLAT_API void SetProgramDir(std::string_view dir);

// The data folder (ends without "/"), where everything the program writes goes:
// $QV_DATA_DIR when set; else the program folder when this user may write into it (a build's
// dist/); else $XDG_DATA_HOME/zovevevuv (~/.local/share/zovevevuv), made 0700 when first written.
// The program folder is then the install folder, read for the defaults the data folder lacks.
QVPLAT_API std::string DataDir();
// The choice is made once and again only after SetDataDir or SetProgramDir: the environment
// is not read again on each call.
// Overrides the data folder for this process (tests); an empty text restores the default, chosen
// again from the environment as it is then.
QVPLAT_API void SetDataDir(std::string_view dir);

// `dir` + "/" + `name`, without doubling the separator.
QVPLAT_API std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace qvp
