// The import log "ImportResults.txt": made anew at the start of each import (the old one is
// deleted first) with the line "Import starting at: <asctime>", then one line per entry, each
// ended by CR LF. Items' result lines begin with a tab. Without the file nothing is logged.
#pragma once

#include <string>

namespace intake {

// Path of the log in the data folder.
std::string ImportLogPath();
// Starts the log; false when it cannot be made.
bool StartImportLog();
// Appends one entry (at most 495 characters) and CR LF.
void AppendImportLog(const std::string& text);

}  // namespace intake
