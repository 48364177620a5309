// Report file names: bare names and ".\" paths placed in the program's report folders.
#pragma once

#include <string>
#include <string_view>

#include "qvwin.h"

namespace qvmod {

// The folder `folderName` inside the program's "Reports" folder (both made when missing),
// without a trailing separator.
std::string ReportFolder(const char* folderName);
// Adds `extension` to a name without one; a bare name goes into ReportFolder(folderName).
// `path` is a buffer of `capacity` bytes; false, with `path` untouched, when the result does not
// fit (it is never cut).
[[nodiscard]] bool QualifyReportFileName(char* path, const char* extension, const char* folderName, size_t capacity = MAX_PATH);
// A path beginning with ".\" or "./" becomes ReportFolder(folderName) plus the rest; false,
// with `path` untouched, when that does not fit its `capacity` bytes.
[[nodiscard]] bool ExpandRelativeReportPath(char* path, const char* folderName, size_t capacity = MAX_PATH);
// The refusal of a report path longer than the `room` characters where it would be kept (it is
// never cut), naming the whole path.
std::string TooLongReportPathText(std::string_view path, size_t room);
// 1 when a report of the profile may run (the network is always there).
int CheckWinsockForProfile(HWND owner, const void* profile);

}  // namespace qvmod
