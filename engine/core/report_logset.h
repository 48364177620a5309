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

// The run's log set of a profile's (downloaded or local) log path over [rangeStart, rangeEnd]: a
// local path is normalised against the set folder; `sourceFlags` (may be null) gets the source
// kinds found. `firstLogName` (260 bytes, may be null) receives the displayed log name.
[[nodiscard]] WORD OpenLogPathSet(ReportRun& run, const char* logFilePath, WORD* sourceFlags, LPCSTR profileFileName,
                                  DWORD rangeStart, DWORD rangeEnd, uint64_t* fileStart, uint64_t* fileEnd,
                                  LPSTR firstLogName, HWND owner, WORD* error);

// "Name.Extension" of a web-log profile: the unpack folder is named after it.
std::string ProfileFileOf(const CorvexEntry& profile);
// Records the local file that the last download of a remote log produced (empty: none).
void SetDownloadedReportLog(std::string_view path);
// That file, empty when no remote log has been downloaded.
const std::string& DownloadedReportLog();
