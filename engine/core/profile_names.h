// Profile files are named by eight hexadecimal digits; a new one takes the next number.
#pragma once

#include <string>

#include "qvwin/types.h"

// The largest value, read as hexadecimal up to its first dot, among the names of the files (not
// folders) that `pattern` (a folder and a wildcard such as "*.wlp") finds; 0 when none.
DWORD LargestHexFileName(const std::string& pattern);

namespace hitcore {
// Deletes a web-log profile file of the set folder (a name of one component) with its downloaded
// copies, and counts a change of the profile list. 0.
WORD DeleteWebProfileFile(LPCSTR fileName);
}  // namespace hitcore
