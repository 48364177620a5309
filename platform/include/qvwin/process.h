// Starting other programs (the browser, a text viewer, converters): always from an argument
// vector, never through a shell, so no character of a path or address is ever interpreted.
#pragma once

#include <string>
#include <vector>

#include "qvwin/types.h"

namespace qvp {

// Starts `argv[0]` (searched in PATH when it holds no "/") with the arguments `argv`, without
// a shell and without waiting; the child is reaped when it ends, so none stays a zombie. The
// child's process id, or -1 with the last error set (ERROR_FILE_NOT_FOUND when the program
// cannot be found or executed, ERROR_INVALID_PARAMETER for an empty vector).
QVPLAT_API int StartProgram(const std::vector<std::string>& argv);

// Runs `argv[0]` (searched in PATH when it holds no "/") from the argument vector, writes
// `input` to its standard input, and waits for its end. Its exit status (0-255), or -1 when
// it could not be started or was ended by a signal; `errors` (when given) receives up to 4 KB
// of what it wrote to standard error.
[[nodiscard]] QVPLAT_API int RunProgramWithInput(const std::vector<std::string>& argv, const std::string& input,
                                                 std::string* errors);

}  // namespace qvp
