// Fetching a profile's remote log (on an FTP or HTTP server) before its report: the engine's
// transfer driven with progress and cancel, then the log's statistics for the range fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hitcore/profile.h"
#include "qvwin/types.h"
#include "report_job.h"
#include "site_module.h"

namespace site {

enum class RemoteRetrieval {
  kOk,                     // the log's copies are whole and its statistics known
  kFailed,                 // the transfer failed (said by the caller's retrieval check)
  kEnd,                    // the run ends here: cancelled, or the failure was reported already
};

// True for a log path beginning with "ftp://" or "http://" (any case).
bool IsRemoteLogPath(const char* path);

// The entries of a local log path, a "|"-separated list of files and wildcards, as the engine
// reads them: an entry that does not begin with "/" or "\" lies in the folder of the first
// entry; empty entries are passed over.
std::vector<std::string> LogPathEntries(std::string_view text);

// Downloads the profile's log with progress in the run's progress window, watching `*cancel`
// (2 cancels; 1 stops the transfer and goes on with what is whole). On success the range page
// (when given) shows the log's times.
RemoteRetrieval RetrieveRemoteLog(HWND dialog, HWND rangePage, int rangeIndex, CorvexEntry* profile, int* cancel);

// The profile's local log path ("file://" address or path), normalised against the data folder.
std::string LocalLogPath(const CorvexEntry& profile);

// Compressed logs get no record times from the quick statistics (that would unpack every
// archive whenever profiles are listed): a run unpacks them and reads the times itself, so its
// range covers their records. False when they could not be read.
[[nodiscard]] bool ReadCompressedLogTimes(CorvexEntry* profile);

}  // namespace site
