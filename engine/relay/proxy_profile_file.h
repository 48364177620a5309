// Proxy profile files: "%08X.prx" in the engine's profile folder, INI-form text with CR LF
// lines (mode 0600, replaced atomically):
//   [Profile]   Version=1, Description, LogFilePath, LogFileUsername*, LogFilePassword*,
//               ReportSaveToPath, LogOwner, DNSLookup, Spindrel, RealtimeAnalysis,
//               IncrementalUpdate, RealtimeReportFrequency, RealtimeReportInterval,
//               RealtimeReports, LogFileFormat            (* scrambled)
//   [Filter1]   Name, FilterType=include|exclude, then UsersByIP, Sites, Keywords, AuthUsers
//   ...         (each only when not empty; items joined by one blank)
// A read puts each filter at the head of the chain, so the chain holds the file's filters in
// reverse order, and the next write stores them so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proxy_profile.h"
#include "qvwin/types.h"

namespace relay {

// The folder a proxy engine keeps its profiles in and the count of changes to their list (the
// engine object owns one; the module's list refresh reads the count).
struct ProxyProfileFolder {
  std::string path;  // ends in "/"
  uint32_t changeCount = 0;
  // The files of the enumeration under way, and the next one to read.
  std::vector<std::string> pending;
  size_t nextPending = 0;
  bool enumerating = false;
};

// Fills the zeroed `profile` from the text (name and extension left empty). false when a
// filter section has a FilterType other than include or exclude, or memory runs out; the
// filters read until then stay on the chain for the caller to free.
[[nodiscard]] bool ParseProxyProfile(std::string_view text, ProxyProfile& profile);
// The whole file text; false when a value cannot be written on one line.
[[nodiscard]] bool FormatProxyProfile(const ProxyProfile& profile, std::string& out);

// 1 when the file was read into `profile` (zeroed first, its filters not freed), 0 for a
// missing, empty or unreadable file or a faulty filter section.
int ReadProxyProfile(const char* path, ProxyProfile* profile);
// Writes the profile's text to `path`, replacing the old file only once the new one is whole:
// 1, or 0 with the old file intact.
int WriteProxyProfileFile(const char* path, const ProxyProfile& profile);
// `out` (MAX_PATH) = profile folder + name + "." + extension.
char* BuildProxyProfileFilename(const ProxyProfileFolder& folder, char* out, const ProxyProfile& profile);
// The next free name: "%08X" of one more than the largest hexadecimal "*.prx" name there.
void BuildUniqueProxyProfileName(const ProxyProfileFolder& folder, char (&name)[9]);
// Extension "prx", the next free name, an "Include Everything" filter when it has none, then
// the file. 0 when written, nonzero when the write failed.
int CreateProxyProfile(ProxyProfileFolder& folder, ProxyProfile* profile);
// Writes the record to `path` (the module passes the record's own path): 1 when written, 0
// when not (the old file stays).
int UpdateProxyProfile(ProxyProfileFolder& folder, const char* path, const ProxyProfile* profile);
// `destination` = the source record under the next free name with its own copy of the
// filter chain, written: 1 when written, 0 when not (the copy's filters are the caller's).
int MakeCopyOfProxyProfile(ProxyProfileFolder& folder, const ProxyProfile* source, ProxyProfile* destination);

// What deleting a profile asks of the engine: its trend database goes when the profile keeps
// one.
struct ProxyProfileDeletion {
  void (*destroyTrendDatabase)(const ProxyProfile& profile) = nullptr;
};
// Deletes `fileName` (one component) of the profile folder, the trend database when the
// profile's Spindrel flag is set, and for a ".prx" name the FTP listing ".DIR" of the same
// name with its files and download folder. Counts one change. 0.
int DeleteProxyProfile(ProxyProfileFolder& folder, const ProxyProfile* profile, const char* fileName,
                       const ProxyProfileDeletion& engine);

// Called with a profile's description as the enumeration reads it.
typedef void (*ProxyProfileProgress)(const char* description);
// The next readable "*.prx" file of the folder as a new record the caller owns (the name
// without extension, extension "PRX", log-available byte clear; a file that cannot be read is
// passed over). A known record whose name "." extension equals the file name exactly hands
// its scheduled event to the new record. Null at the end; the next call starts anew.
ProxyProfile* LogGetNextProfile(ProxyProfileFolder& folder, ProxyProfile** known, int count,
                                ProxyProfileProgress progress);

}  // namespace relay
