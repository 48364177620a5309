// Opening a report's log set from its profile, and the local copy of a remote log that the
// download leaves for the next report.
#pragma once

#include <string>
#include <string_view>

// Records the local file that the last download of a remote log produced (empty: none).
void SetDownloadedReportLog(std::string_view path);
// That file, empty when no remote log has been downloaded.
const std::string& DownloadedReportLog();
