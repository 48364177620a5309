// Fault injection for tests: every write, fsync, rename, open and file read of the layer asks the
// current environment's hook first (qvwin/env.h), so a test can make one fail (a full disk, a
// crash between write and rename) and check that nothing stored is lost, or change a file at a
// chosen read of it (a log rotated while it is read).
#pragma once

#include <functional>
#include <string_view>

#include "qvwin/types.h"

namespace qvp {

enum class FaultPoint { Open, Write, Fsync, Rename, Remove, Read };

// Returns 0 to let the operation run, or an errno value it fails with.
using FaultHook = std::function<int(FaultPoint point, std::string_view path)>;

// 0, or the errno the operation at `point` on `path` must fail with, from the current environment.
QVPLAT_API int CheckFault(FaultPoint point, std::string_view path);

}  // namespace qvp
