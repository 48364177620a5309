/*
 * Turns a profile's log path text into the list of files to read, and splits log URLs into kind,
 * host, port and path. ExpandLogFileList takes the text apart at each '|', lists what matches,
 * drops duplicates and, when asked, replaces archives by their unpacked files; FillSummary then
 * condenses the list. The forced date order is also set here, in the settings the parsers read.
 */
#include "log_sources.h"

#include <algorithm>

#include "log_unpack.h"
#if __has_include("log_settings.h")
#include "log_settings.h"
#define QV_LOG_PARSER_SETTINGS 1
#endif

namespace {

// The parsers read the forced date order from their settings when they are part of the build.
uint16_t& ForcedFormat() {
#ifdef QV_LOG_PARSER_SETTINGS
  return LogParserConfig().forcedFormat;
#else
  static uint16_t code = 0;
  return code;
#endif
}

using qvp::StartsNoCase;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The folder part of a path, up to and including its last separator ("" when none).
std::string_view FolderOf(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

uint32_t ToEngineTime(const FILETIME& ft) {
  int64_t unix = qvp::UnixFromFileTime(ft);
  // Times before 1970 become 0, which FillSummary treats as unknown, and later ones are capped at
  // the 32-bit maximum.
  return unix < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(unix, UINT32_MAX));
}

// Lists the files matching one entry (a path whose last component may hold wildcards).
void ListMatches(const std::string& entry, std::vector<LogFileEntry>* found) {
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA(entry.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  // The search returns bare file names, so the folder of the pattern is put back in front of each.
  std::string folder(FolderOf(entry));
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    LogFileEntry file;
    file.path = folder + data.cFileName;
    file.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    file.time = ToEngineTime(data.ftLastWriteTime);
    found->push_back(std::move(file));
  } while (FindNextFileA(search, &data));
  FindClose(search);
}

void FillSummary(const std::vector<LogFileEntry>& files, WORD kind, LogFileSummary* summary) {
  LogFileSummary s{};
  s.Kind = kind;
  s.Count = static_cast<WORD>(std::min<size_t>(files.size(), 0xFFFF));
  uint64_t kb = 0;
  for (const LogFileEntry& f : files) {
    // A time of 0 is left out of the minimum, or one file without a time would hide the real first
    // one.
    if (f.time != 0 && (s.FirstTime == 0 || f.time < s.FirstTime)) s.FirstTime = f.time;
    s.LastTime = std::max<DWORD>(s.LastTime, f.time);
    // Each file is rounded up by itself: 1 byte counts as 1 KB and 1025 bytes as 2.
    kb += (f.size + 1023) / 1024;
  }
  s.SizeKB = static_cast<DWORD>(std::min<uint64_t>(kb, UINT32_MAX));
  *summary = s;
}

}  // namespace

int ParseLogFileURL(std::string_view logPath, std::string* path, std::string* host, WORD* port) {
  if (host) host->clear();
  std::string_view t = logPath;
  if ((!t.empty() && IsSeparator(t[0])) || StartsNoCase(t, "./") || StartsNoCase(t, ".\\") || StartsNoCase(t, "..")) {
    *path = std::string(t);
    return kLogPathLocal;
  }
  if (StartsNoCase(t, "odbc:")) {
    *path = std::string(t);
    return kLogPathOdbc;
  }
  if (StartsNoCase(t, "file://")) {
    *path = std::string(t.substr(7));
    return kLogPathLocal;
  }
  int kind;
  WORD defaultPort;
  if (StartsNoCase(t, "http://")) {
    kind = kLogPathHttp;
    defaultPort = 80;
    t.remove_prefix(7);
  } else if (StartsNoCase(t, "ftp://")) {
    kind = kLogPathFtp;
    defaultPort = 21;
    t.remove_prefix(6);
  } else {
    *path = std::string(t);
    return kLogPathLocal;
  }
  size_t hostEnd = std::min(t.find_first_of(":/\\"), t.size());
  if (host) *host = std::string(t.substr(0, hostEnd));
  WORD p = defaultPort;
  if (hostEnd < t.size() && t[hostEnd] == ':') {
    uint32_t value = 0;
    size_t i = hostEnd + 1;
    bool digits = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      // The value is capped on each digit, so a long number cannot overflow: 70000 becomes 65536
      // and ends as port 0. A colon without digits keeps the default port.
      value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(t[i] - '0'), 0x10000);
      digits = true;
    }
    if (digits) p = value > 0xFFFF ? 0 : static_cast<WORD>(value);
  }
  if (port) *port = p;
  size_t slash = t.find_first_of("/\\", hostEnd);
  *path = slash == std::string_view::npos ? std::string("/") : std::string(t.substr(slash));
  return kind;
}

uint16_t ForcedLogFormatOf(WORD logFileFormat) {
  switch (logFileFormat) {
    case 8: case 9: case 10: case 34: case 35: case 36:
      return logFileFormat;
    default:
      return 0;
  }
}

WORD SetForcedLogFormat(WORD logFileFormat) {
  // Any code outside the accepted six clears the order, and the result is then 0.
  ForcedFormat() = ForcedLogFormatOf(logFileFormat);
  return ForcedFormat() != 0 ? 1 : 0;
}

std::vector<LogFileEntry> ExpandLogFileList(HWND, const LogSourceProfile& profile, std::string_view text,
                                            LogFileSummary* summary, bool unpack) {
  std::vector<LogFileEntry> files;
  WORD kind = kLogSummaryPlain;
  auto orFlags = [&](WORD flag) {
    if (profile.sourceFlags) *profile.sourceFlags |= flag;
  };

  if (StartsNoCase(text, "odbc:")) {
    orFlags(LOGSOURCE_ODBC);
    const OdbcLogSourceOps* odbc = GetOdbcLogSourceOps();
    // The row index is built only when unpacking is asked for; otherwise, or if it fails, an ODBC
    // source yields an empty list.
    if (unpack && odbc && odbc->indexRows && odbc->indexRows(std::string(text.substr(5)).c_str())) {
      files.push_back(LogFileEntry{std::string(text), 0, 0});
      kind = kLogSummaryOdbc;
    }
  } else {
    std::string base;
    std::vector<std::string> seen;  // real paths already listed
    size_t start = 0;
    bool first = true;
    // The last part sets `start` to one past the size, which ends the loop. Empty parts, as after
    // a trailing '|', are skipped.
    while (start <= text.size()) {
      size_t bar = std::min(text.find('|', start), text.size());
      std::string entry = qvp::NativePath(text.substr(start, bar - start));
      start = bar + 1;
      if (entry.empty()) continue;
      // The first entry's folder serves the later ones that do not start with a separator: after
      // an entry in /logs/, "b.log" becomes /logs/b.log.
      if (first) {
        base = std::string(FolderOf(entry));
        first = false;
      } else if (!IsSeparator(entry[0])) {
        entry = base + entry;
      }
      std::vector<LogFileEntry> matches;
      ListMatches(entry, &matches);
      for (LogFileEntry& match : matches) {
        // Comparing resolved paths lists a file once even when entries overlap, as "*.log" and
        // "a.log" do, or when a link leads to it. A path that cannot be resolved is compared as
        // listed.
        auto real = qvp::ResolveExisting(match.path);
        std::string key = real ? *real : match.path;
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        WORD type = unpack ? GetCompressedFileType(match.path.c_str()) : kFileNotCompressed;
        if (type == kFileZip || type == kFileGzip) {
          // `kind` follows the last file handled, while the source flags add up over the whole
          // list.
          kind = type == kFileZip ? kLogSummaryZip : kLogSummaryGzip;
          orFlags(type == kFileZip ? LOGSOURCE_ZIP : LOGSOURCE_GZIP);
          // An archive not unpacked whole has shown why (or was cancelled): a report of the
          // other files would pass for the whole log.
          bool whole = type == kFileZip ? ExtractZippedLog(profile.fileName, match.path.c_str(), &files)
                                        : GunzipLog(profile.fileName, match.path.c_str(), &files);
          // Files gathered so far are dropped too, and the summary is left unwritten.
          if (!whole) return {};
        } else {
          kind = kLogSummaryPlain;
          files.push_back(std::move(match));
        }
      }
    }
  }
  if (summary && !files.empty()) FillSummary(files, kind, summary);
  return files;
}
