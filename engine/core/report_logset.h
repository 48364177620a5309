// Opening a report's log set from its profile, and the local copy of a remote log that the
// download leaves for the next report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvwin/types.h"

struct CorvexEntry;
struct ReportRun;

// RemoteADT_Cre8Report into `run`: reads the profile again, forces its date order in the run
// and opens the run's log set of its (downloaded or local) log path.
[[nodiscard]] WORD OpenReportLogSet(ReportRun& run, CorvexEntry* profile, LPCSTR profileFileName, DWORD rangeStart,
                                    DWORD rangeEnd, uint64_t* fileStart, uint64_t* fileEnd, LPSTR firstLogName,
                                    HWND owner, DWORD* dnsLookup, WORD* errorCode);

// Records the local file that the last download of a remote log produced (empty: none).
void SetDownloadedReportLog(std::string_view path);
// That file, empty when no remote log has been downloaded.
const std::string& DownloadedReportLog();
