// Profile files are named by eight hexadecimal digits; a new one takes the next number.
#pragma once

#include <string>

#include "qvwin/types.h"

// The largest value, read as hexadecimal up to its first dot, among the names of the files (not
// folders) that `pattern` (a folder and a wildcard such as "*.wlp") finds; 0 when none.
DWORD LargestHexFileName(const std::string& pattern);
