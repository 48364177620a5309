// Helpers shared by the CString sources inside qv_shell (not exported).
#pragma once

#include <cstdarg>
#include <string>

namespace qvui {
// printf formatting into a string sized to the result; empty on a bad format.
std::string FormatV(const char* format, va_list args);
}  // namespace qvui
