// Log statistics of profiles for the module's profile list: the profile files of the set
// folder one by one, and one profile's log size and time span from the first and last records
// of its logs (never the whole logs).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "engine_description.h"
#include "engine_state.h"
#include "hitcore/profile.h"
#include "hitcore/settings.h"
#include "log_handle.h"
#include "log_set.h"
#include "log_settings.h"
#include "log_sources.h"
#include "log_unpack.h"
#include "qvwin.h"

namespace {

// Summary kinds of LogFileSummary and the source flag each gives.
constexpr WORD kSummaryZip = 1;
constexpr WORD kSummaryOdbc = 2;
constexpr WORD kSummaryGzip = 3;

std::string ProfileFileName(const CorvexEntry& p) { return std::string(p.Name) + "." + p.Extension; }

// The smallest first and the largest last record time over every file of the expanded path;
// true when some file gave both, or when the set holds a compressed file (then no times are
// read, as that would unpack it, and *compressed tells its kind as a summary kind). Modification
// times say nothing here: copied, unpacked or checked-out logs all share one. A file that cannot
// be opened or holds no record adds nothing, as a report's log set passes it over.
bool ScanLogTimeRange(CorvexEntry* profile, const std::string& path, WORD* compressed) {
  const uint16_t orderBefore = LogParserConfig().forcedFormat;
  SetForcedLogFormat(static_cast<WORD>(profile->LogFileFormat));
  LogSourceProfile source{ProfileFileName(*profile), &profile->LogSourceKind};
  // An ODBC table's rows are indexed by time to find its first and last record; the index is
  // let go after, so that a report reads the table as it is then.
  const bool odbc = strncasecmp(path.c_str(), "odbc:", 5) == 0;
  std::vector<LogFileEntry> files = ExpandLogFileList(nullptr, source, path, nullptr, odbc);
  bool ok = false;
  if (!files.empty()) {
    DWORD size = 0;
    for (const LogFileEntry& file : files) size += static_cast<DWORD>((file.size + 1023) / 1024);
    profile->LogSizeKB = size;
    for (const LogFileEntry& file : files) {
      const WORD type = odbc ? kFileNotCompressed : GetCompressedFileType(file.path.c_str());
      if (type != kFileNotCompressed) {
        *compressed = type == kFileZip ? kSummaryZip : kSummaryGzip;
        ok = true;
        break;
      }
    }
    uint32_t first = UINT32_MAX, last = 0;
    bool found = false;
    for (size_t i = 0; !*compressed && i < files.size(); ++i) {
      LogHandle* log = LogOpenForReading(files[i].path.c_str());
      uint32_t a = 0, b = 0;
      if (ReadLogFirstRecordTime(log, kTailReadWindow, &a) && ReadLogLastRecordTime(log, &b)) {
        first = std::min(first, a);
        last = std::max(last, b);
        found = true;
      }
      if (log && log != INVALID_LOG_HANDLE) LogCloseHandle(log);
    }
    if (found) {
      if (first) profile->FirstRecordTime = first;
      if (last) profile->LastRecordTime = last;
      ok = true;
    }
  }
  if (odbc && GetOdbcLogSourceOps() && GetOdbcLogSourceOps()->close) GetOdbcLogSourceOps()->close(nullptr);
  LogParserConfig().forcedFormat = orderBefore;
  return ok;
}

HANDLE g_profileSearch = INVALID_HANDLE_VALUE;

}  // namespace

extern "C" {

int LogFastRefresh(CorvexEntry* profile, CorvexEntry**, int, ProfileScanProgressProc progress) {
  if (!profile) return 1;
  if (progress) progress(profile->Description);
  std::string path;
  std::string host;
  int kind = ParseLogFileURL(profile->LogFilePath, &path, &host, nullptr);
  if (kind == kLogPathLocal) {
    char buffer[MAX_PATH + 100];
    std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    std::string setFolder(hitcore::SetFolder());
    if (NormalizeLogPath(buffer, setFolder.c_str(), sizeof buffer)) path = buffer;
  }
  bool scanned = false;
  WORD compressed = 0;
  if (kind == kLogPathLocal || kind == kLogPathOdbc) scanned = ScanLogTimeRange(profile, path, &compressed);
  // The stored summary is that of the last unpacked expansion; a profile never read yet still
  // shows its compressed logs as such.
  WORD summaryKind = profile->LastLogSummary.Kind;
  if (summaryKind == 0 && compressed) summaryKind = compressed;
  bool compressedOrRemote = summaryKind == kSummaryZip || summaryKind == kSummaryGzip || summaryKind == kSummaryOdbc ||
                            kind == kLogPathFtp || kind == kLogPathHttp;
  profile->LogAvailable = scanned && !compressedOrRemote ? 1 : 0;
  // A URL names its source kind; a local path the kind its last expansion found.
  if (kind == kLogPathFtp) {
    profile->LogSourceKind |= LOGSOURCE_FTP;
  } else if (kind == kLogPathHttp) {
    profile->LogSourceKind |= LOGSOURCE_HTTP;
  } else if (summaryKind == 0) {
    profile->LogSourceKind |= LOGSOURCE_PLAIN;
  } else if (summaryKind == kSummaryZip) {
    profile->LogSourceKind |= LOGSOURCE_ZIP;
  } else if (summaryKind == kSummaryOdbc) {
    profile->LogSourceKind |= LOGSOURCE_ODBC;
  } else if (summaryKind == kSummaryGzip) {
    profile->LogSourceKind |= LOGSOURCE_GZIP;
  }
  hitcore::ThisEngine().operations.GetSpindrelDateRange(profile);
  if (profile->SpindrelFirstDate && profile->FirstRecordTime && profile->SpindrelFirstDate < profile->FirstRecordTime)
    profile->FirstRecordTime = profile->SpindrelFirstDate;
  if (profile->LastRecordTime && profile->SpindrelLastDate > profile->LastRecordTime)
    profile->LastRecordTime = profile->SpindrelLastDate;
  return 1;
}

CorvexEntry* LogGetNextProfile(CorvexEntry** known, int count, ProfileScanProgressProc progress) {
  WIN32_FIND_DATAA found{};
  while (true) {
    if (g_profileSearch == INVALID_HANDLE_VALUE) {
      g_profileSearch = FindFirstFileA(hitcore::SetFolderFile(hitcore::ThisEngine().profilePattern).c_str(), &found);
      if (g_profileSearch == INVALID_HANDLE_VALUE) return nullptr;
    } else if (!FindNextFileA(g_profileSearch, &found)) {
      FindClose(g_profileSearch);
      g_profileSearch = INVALID_HANDLE_VALUE;
      return nullptr;
    }
    void* listValue = nullptr;
    for (int i = 0; known && i < count; ++i) {
      if (known[i] && lstrcmpiA(ProfileFileName(*known[i]).c_str(), found.cFileName) == 0)
        listValue = known[i]->ListValue;
    }
    auto* profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
    if (!profile) return nullptr;
    // A profile file that cannot be read is passed over, so that its caller, which cannot tell
    // it from the end, never stops halfway through the folder.
    if (ReadCorvexFile(hitcore::SetFolderFile(found.cFileName).c_str(), profile) != 4) {
      std::free(profile);
      continue;
    }
    if (progress) progress(profile->Description);
    profile->LogAvailable = 0;
    profile->RunFlag = 0;
    profile->SpindrelConnection = nullptr;
    std::string name = found.cFileName;
    size_t dot = name.rfind('.');
    std::snprintf(profile->Name, sizeof profile->Name, "%s", name.substr(0, dot).c_str());
    std::snprintf(profile->Extension, sizeof profile->Extension, "%s", hitcore::ThisEngine().profileExtension);
    profile->ListValue = listValue;
    return profile;
  }
}

}  // extern "C"
