// The log-set exports over a profile: the profile file is read again, its log path resolved,
// and the log set opened (or the times of its files read).
#include "report_logset.h"

#include <cstdio>
#include <cstring>

#include "engine_description.h"
#include "engine_state.h"
#include "hitcore/log_source.h"
#include "hitcore/settings.h"
#include "host_cache.h"
#include "host_ring.h"
#include "log_path.h"
#include "log_set.h"
#include "report_run.h"

namespace {

// Turns a profile into an open log set for one report run. The profile is read again from the set
// folder, its date order is put in force, its log path is resolved to a local file or downloaded
// copy, and the set is opened over the requested range. The date order must be in place before the
// opening, because the range search parses dates. A separate export reads just the first and last
// times of a log path.
constexpr int kFirstLogNameSize = 260;

}  // namespace

std::string ProfileFileOf(const CorvexEntry& profile) {
  // A profile without an extension of its own takes the engine's default one.
  return std::string(profile.Name) + "." + (profile.Extension[0] ? profile.Extension : hitcore::ThisEngine().profileExtension);
}

WORD OpenLogPathSet(ReportRun& run, const char* logFilePath, WORD* sourceFlags, LPCSTR profileFileName,
                    DWORD rangeStart, DWORD rangeEnd, uint64_t* fileStart, uint64_t* fileEnd, LPSTR firstLogName,
                    HWND owner, WORD* error) {
  std::string local;
  std::string firstName = firstLogName ? firstLogName : "";
  if (ResolveReportLogPath(logFilePath, run.engine.DownloadedLog, &local, &firstName) != kLogSetOk)
    return kLogSetFailed;
  // A path of exactly kMaxLogPath characters still fits, since the buffer has one more byte for
  // the terminator.
  if (local.size() > hitcore::kMaxLogPath) return kLogSetFailed;
  char path[hitcore::kMaxLogPath + 1];
  std::memcpy(path, local.c_str(), local.size() + 1);
  std::string ignored;
  // The kind is judged by the profile's original path, not the resolved one, so only a path that
  // was local from the start is normalised against the set folder.
  if (ParseLogFileURL(logFilePath, &ignored, nullptr, nullptr) == kLogPathLocal) {
    std::string setFolder(hitcore::SetFolder());
    if (!NormalizeLogPath(path, setFolder.c_str(), sizeof path)) return kLogSetFailed;
  }
  LogSourceProfile source{profileFileName, sourceFlags};
  WORD r = OpenLogSet(run, owner, source, path, rangeStart, rangeEnd, fileStart, fileEnd, &firstName, error);
  if (r != kLogSetOk) return r;
  // Written only after success; on failure the caller's name stays as it was.
  if (firstLogName) std::snprintf(firstLogName, kFirstLogNameSize, "%s", firstName.c_str());
  return kLogSetOk;
}


void SetDownloadedReportLog(std::string_view path) { hitcore::Engine().DownloadedLog = std::string(path); }
const std::string& DownloadedReportLog() { return hitcore::Engine().DownloadedLog; }

WORD OpenReportLogSet(ReportRun& run, CorvexEntry* profile, LPCSTR profileFileName, DWORD rangeStart, DWORD rangeEnd,
                      uint64_t* fileStart, uint64_t* fileEnd, LPSTR firstLogName, HWND owner, DWORD* dnsLookup,
                      WORD* errorCode) {
  WORD localError = 0;
  WORD* error = errorCode ? errorCode : &localError;
  *error = 0;
  if (!profile || !profileFileName || !fileStart || !fileEnd) return kLogSetFailed;
  // Overwrites the caller's profile with the file's contents, so everything below uses the values
  // on disk.
  if (ReadCorvexFile(hitcore::SetFolderFile(profileFileName).c_str(), profile) != 4) return kLogSetFailed;
  DWORD dns = profile->DNSLookup;
  // The profile's date order holds for the whole report: the range search and every record
  // read afterwards parse dates alike.
  ApplyReportDateOrder(run, static_cast<WORD>(profile->LogFileFormat));
  WORD r = OpenLogPathSet(run, profile->LogFilePath, &profile->LogSourceKind, profileFileName, rangeStart, rangeEnd,
                          fileStart, fileEnd, firstLogName, owner, error);
  if (r != kLogSetOk) {
    // On success the forced order stays in force for the records still to be read; a failed
    // opening must put the earlier one back here.
    RestoreDateOrderAfterReport(run);
    return r;
  }
  // Clearing the copy keeps the cache from being opened for look-ups that cannot happen, and
  // leaves the profile's own setting unchanged.
  if (!HostNameLookupsAvailable()) dns = 0;
  // A cache switched off by a failed write is tried again for each report that looks up.
  if (dns != 0 && !EngineHostCache().IsOn()) (void)OpenDNSCache(hitcore::Engine().DnsFolder);
  if (dnsLookup) *dnsLookup = dns;
  return kLogSetOk;
}

extern "C" {

// Uses the profile as passed, without reading its file again. Both times start at 0 and are handed
// out even when nothing is found, so the result, 1 or 0, tells whether they count.
int GetLogFileStartAndEndTimes(CorvexEntry* profile, LPCSTR logPath, DWORD* firstTime, DWORD* lastTime) {
  if (!profile || !logPath) return 0;
  LogSourceProfile source{ProfileFileOf(*profile), &profile->LogSourceKind};
  uint32_t first = 0;
  uint32_t last = 0;
  bool found = GetLogPathStartAndEndTimes(source, logPath, &first, &last);
  if (firstTime) *firstTime = first;
  if (lastTime) *lastTime = last;
  return found ? 1 : 0;
}

}  // extern "C"
