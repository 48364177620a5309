// What the path layer tells the platform's caches about names it may have made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvp {

// Counts the paths this process resolved for creating (ResolveForCreate): a change means a name
// may have appeared that an earlier case-insensitive resolution would now find first, so a cached
// resolution taken before it must be redone.
uint64_t NamesGeneration();
// Moves NamesGeneration on: a name may have appeared.
void NoteNewNames();

// Counts the changes of the program folder's override (SetProgramDir): what is derived from the
// program folder and cached is derived again when it moves on.
uint64_t ProgramDirGeneration();

// The path resolution of ResolveExisting (and, with `create_last`, of ResolveForCreate) in the
// folder the path names, without the data folder's overlay.
std::optional<std::string> ResolvePlain(std::string_view path, bool create_last);

// Where a write to `path` goes: ResolveForCreate's data folder path for a path in the install
// or the data folder while they differ, else `path` as given.
std::string OverlayWritePath(std::string_view path);

}  // namespace qvp
