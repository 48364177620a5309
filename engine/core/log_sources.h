// A profile's log path: the text that names its logs (a file, a "|" list of files with
// wildcards, an ftp:// or http:// URL, an odbc: data source) and its expansion into the list
// of files a report or a statistics refresh reads, with archives unpacked when asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log_handle.h"

// Results of ParseLogFileURL.
enum : int { kLogPathLocal = 0, kLogPathFtp = 1, kLogPathHttp = 2, kLogPathOdbc = 4 };

// Classifies a log path. Local paths (everything that is not a URL or "odbc:") and "odbc:"
// texts are copied to *path unchanged; "file://" + path gives that path. For ftp:// and
// http:// the host (text up to the first ":", "/" or "\"), the port (21 or 80 unless given
// after ":") and the path from the first "/" or "\" after the host ("/" when none).
[[nodiscard]] int ParseLogFileURL(std::string_view logPath, std::string* path, std::string* host, WORD* port);

// Forces the parsers' date order for a profile's LogFileFormat code: 1 when the code is 8, 9,
// 10, 34, 35 or 36 (that code becomes the forced order of the engine's own reading outside
// sessions; a report run keeps its own, ApplyReportDateOrder); otherwise the order is cleared
// and 0.
WORD SetForcedLogFormat(WORD logFileFormat);
// The forced order a LogFileFormat code gives: the code itself for 8-10 and 34-36, else 0.
uint16_t ForcedLogFormatOf(WORD logFileFormat);

// What expanding a log path needs of the profile.
struct LogSourceProfile {
  std::string fileName;           // profile file name: names the unpack folder
  WORD* sourceFlags = nullptr;    // the profile's source-kind flags, OR-ed with 8, 16, 32 (may be null)
};

// Expands a "|" list. Entries not beginning with "/" or "\" are relative to the folder of the
// first entry; wildcards match without case; folders and files already listed are skipped.
// With `unpack`, ZIP archives are replaced by their unpacked members and gzip files by their
// unpacked copy, and an "odbc:" source is indexed and listed once. An archive that cannot be
// unpacked whole (damaged, over the unpack limit, not written, cancelled) leaves the list
// empty, its reason noted for CVX_GetLastLogError: the rest of a log is no log. `summary` (may
// be null) receives count, first and last modification time, total KB and kind.
std::vector<LogFileEntry> ExpandLogFileList(HWND window, const LogSourceProfile& profile, std::string_view text,
                                            LogFileSummary* summary, bool unpack);
