// Crash-safe replacement of a stored file: the new bytes go to a temporary file in the same
// folder, which is synced and renamed over the target, so a reader (or a crash) sees either
// the whole old file or the whole new one, never a truncated mix.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "qvwin/types.h"

namespace qvp {

// Replaces (or creates) `path` with `bytes`: temp file in the same folder, fsync, rename over the
// target, fsync of the folder. The old copy is never truncated or deleted first. A replaced file
// keeps its permission bits; a new one gets `mode` (less the umask). A symbolic link is followed,
// so the file it names is replaced. On failure the old file stays, the temp file is removed, the
// last error is set and false returned; only a failed sync of the folder after the rename leaves
// the new bytes in place while still reporting failure (their durability is then unknown).
// Fault points asked: Open (temp file), Write/Fsync/Rename (with `path`), Fsync (with the folder).
[[nodiscard]] QVPLAT_API bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode = 0644);
// True when `name` (without folder) is a temporary file that a write of `fileName` makes,
// ".<fileName>.<pid>.<n>.tmp": what a crash between writing and renaming leaves behind.
QVPLAT_API bool IsAtomicTempNameFor(std::string_view name, std::string_view fileName);

}  // namespace qvp
