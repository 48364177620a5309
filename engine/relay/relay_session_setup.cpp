// The proxy engine's registration, folders, profile deletion, quick log refresh and FTP folder
// listing: the trunk's operations with the proxy engine's folders and profile record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "engine_settings.h"
#include "engine_state.h"
#include "hitcore/settings.h"  // NormalizeLogPath
#include "hitcore/profile.h"  // LOGSOURCE_*
#include "log_reader.h"
#include "log_path.h"
#include "log_set.h"
#include "log_sources.h"
#include "log_unpack.h"
#include "net_calls.h"
#include "proxy_filters.h"
#include "proxy_parsers.h"
#include "proxy_profile.h"
#include "proxy_profile_file.h"
#include "qvshell/nethelp.h"
#include "qvwin.h"
#include "qvwin/file.h"
#include "relay_session.h"
#include "transfer_state.h"

namespace relay {

namespace {

// Folders of the proxy engine under the application folder, as its description names them.
std::string TemplateFolder() { return hitcore::ModuleFolder() + "template/"; }
std::string ReportsFolder() { return hitcore::AppFolder() + "Reports/Proxy Analysis/"; }

// A path given with its folder separators: cut to a MAX_PATH buffer.
void CopyFolder(char* out, const std::string& folder) { hitcore::CopyPath(out, folder); }

bool StartsNoCase(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

// "Name.Extension" of a profile ("prx" when it has none yet): the unpack folder is named after it.
std::string ProfileFileOf(const ProxyProfile& profile) {
  return std::string(profile.Name) + "." + (profile.Extension[0] ? profile.Extension : "prx");
}

// The profile's date order while its log is scanned, then the one in force before: a scan does
// not decide how the next profile's logs are read.
class ScanDateOrder {
 public:
  explicit ScanDateOrder(int32_t logFileFormat)
      : parse_(DefaultLogReader().parse), before_(parse_.settings.forcedFormat) {
    (void)SetForcedLogFormat(parse_, logFileFormat);
  }
  ~ScanDateOrder() { Restore(); }
  ScanDateOrder(const ScanDateOrder&) = delete;
  ScanDateOrder& operator=(const ScanDateOrder&) = delete;
  void Restore() { parse_.settings.forcedFormat = before_; }

 private:
  LogParseState& parse_;
  uint16_t before_;
};

// Log kinds of the profile's LogSourceKind and the source flag each sets.
constexpr uint16_t kKindFlags[] = {LOGSOURCE_PLAIN, LOGSOURCE_ZIP, LOGSOURCE_ODBC, LOGSOURCE_GZIP};

}  // namespace

// ---- Registration ----

WORD Register(int netValue, WORD clientValue, EngineIdleCallback idle, int* netResult, HINSTANCE module,
              HINSTANCE language, DWORD /*flags*/, HANDLE token, DisplayReportErrorProc errorProc) {
  InitApplicationPath(module);
  // The datfiles folder is the set folder: profiles, the host-name cache and downloads.
  const std::string datfiles = hitcore::DataFolder();
  return hitcore::RegisterEngineClient(datfiles.c_str(), netValue, clientValue, idle, netResult, language, token,
                                       errorProc);
}

WORD Deregister(WORD slot) {
  (void)hitcore::DeregisterEngineClient(slot);
  // Releasing the slot's network registration (ACP_DeRegister's work) is part of the above.
  return 0;
}

// ---- Folders ----

void InitApplicationPath(HINSTANCE) {
  // The module's folder is the program folder (AppFolder); each folder is made when missing,
  // an existing one found whatever its case.
  const std::string module = hitcore::ModuleFolder();
  for (const std::string& folder : {module, hitcore::DataFolder(), TemplateFolder(), ReportsFolder()})
    (void)qvp::MakeDirs(folder);
}

void StripTrailingSlash(char* path) {
  if (!path) return;
  const size_t n = std::strlen(path);
  if (n > 0 && (path[n - 1] == '/' || path[n - 1] == '\\')) path[n - 1] = '\0';
}

void GetTemplatePath(char* out) { CopyFolder(out, TemplateFolder()); }
void GetBaseTemplatePath(char* out) { CopyFolder(out, hitcore::AppFolder() + "base/template/"); }
void GetReportsPath(char* out) { CopyFolder(out, ReportsFolder()); }

// ---- Profiles ----

WORD DeleteSet(const ProxyProfile* profile, const char* profileFileName) {
  ProxyProfileFolder folder;
  folder.path = hitcore::DataFolder();
  ProxyProfileDeletion engine;
  engine.destroyTrendDatabase = &DestroyRealtimeDatabase;
  (void)DeleteProxyProfile(folder, profile, profileFileName, engine);
  NoteProfileListChanges(folder.changeCount);
  return 0;
}

void NoteProfileListChanges(uint32_t count) { hitcore::Engine().SetListChangeCounter += count; }

int SetForcedLogFormat(int32_t logFileFormat) { return SetForcedLogFormat(DefaultLogReader().parse, logFileFormat); }

int FastRefresh(ProxyProfile* profile, ProxyRefreshProgressProc progress) {
  if (!profile) return 1;
  if (progress) progress(profile->Description);
  std::string path;
  (void)ParseLogFileURL(profile->LogFilePath, &path, nullptr, nullptr);
  char local[hitcore::kMaxLogPath + 1];
  std::snprintf(local, sizeof local, "%s", path.c_str());
  const std::string setFolder = hitcore::DataFolder();
  if (NormalizeLogPath(local, setFolder.c_str(), sizeof local)) path = local;

  ScanDateOrder order(profile->LogFileFormat);
  const std::string profileFile = ProfileFileOf(*profile);
  LogSourceProfile source{profileFile, nullptr};
  LogFileSummary summary{};
  const std::vector<LogFileEntry> files = ExpandLogFileList(nullptr, source, path, &summary, false);
  const bool listed = !files.empty();
  // Archives are listed as they lie: their kind is that of the first one found.
  for (const LogFileEntry& file : files) {
    const WORD type = GetCompressedFileType(file.path.c_str());
    if (type == kFileNotCompressed) continue;
    summary.Kind = type;
    break;
  }
  uint32_t first = 0;
  uint32_t last = 0;
  const bool scanned = listed && GetLogPathStartAndEndTimes(source, path, &first, &last);
  order.Restore();
  if (listed) {
    profile->LogSizeKB = static_cast<int32_t>(summary.SizeKB);
    profile->LogSourceKind = summary.Kind;
  }
  if (scanned) {
    profile->FirstRecordTime = first;
    profile->LastRecordTime = last;
  }

  const bool ftp = StartsNoCase(profile->LogFilePath, "ftp://");
  const bool http = StartsNoCase(profile->LogFilePath, "http://");
  const uint16_t kind = profile->LogSourceKind;
  // Only a plain local log can be read where it lies.
  profile->LogAvailable = scanned && kind == 0 && !ftp && !http ? 1 : 0;
  // A URL names its source; a local path the kind its files were found to be.
  if (ftp) profile->LogSourceFlags |= LOGSOURCE_FTP;
  else if (http) profile->LogSourceFlags |= LOGSOURCE_HTTP;
  else if (kind < std::size(kKindFlags)) profile->LogSourceFlags |= kKindFlags[kind];

  GetSpindrelDateRange(profile);
  if (profile->FirstRecordTime && profile->SpindrelFirstDate && profile->SpindrelFirstDate < profile->FirstRecordTime)
    profile->FirstRecordTime = profile->SpindrelFirstDate;
  if (profile->LastRecordTime && profile->SpindrelLastDate > profile->LastRecordTime)
    profile->LastRecordTime = profile->SpindrelLastDate;
  return 1;
}

// ---- Profile downloads ----

WORD OpenURL(HWND status, const char* profileFile, HGLOBAL* handle) {
  return hitcore::OpenProfileDownload(
      status, profileFile, handle, [](const std::string& path, hitcore::DownloadProfile& fields) {
        ProxyProfile profile{};
        const bool read = ReadProxyProfile(path.c_str(), &profile) != 0;
        if (read) {
          fields.logFilePath = profile.LogFilePath;
          fields.incrementalUpdate = profile.IncrementalUpdate;
          fields.user = profile.LogFileUsername;
          fields.password = profile.LogFilePassword;
        }
        FreeFiltersForProfile(&profile);
        return read ? int{hitcore::kProfileRead} : int{hitcore::kProfileUnreadable};
      });
}

WORD CloseURL(HGLOBAL handle, ProxyProfile* profile) {
  hitcore::DownloadedLogRefresh refresh;
  if (profile) {
    refresh = [profile](const std::string& path) {
      ScanDateOrder order(profile->LogFileFormat);
      hitcore::DownloadedLogScan scan;
      const bool found = hitcore::ScanDownloadedLog({ProfileFileOf(*profile), &profile->LogSourceFlags}, path, scan);
      if (found) {
        profile->LogSizeKB = static_cast<int32_t>(scan.sizeKB);
        profile->FirstRecordTime = scan.first;
        profile->LastRecordTime = scan.last;
      }
      profile->LogAvailable = found ? 1 : 0;
      return found;
    };
  }
  return hitcore::CloseProfileDownload(handle, refresh);
}

// ---- FTP folders ----

int GetFTPDirectory(const char* host, const char* user, const char* password, char* folder, int folderSize,
                    char* shortPath, char* longPath) {
  hitcore::SetTransferError("");
  const hitcore::net::Calls* ftp = hitcore::net::Bound();
  if (!ftp || !folder || folderSize <= 0) return -1;
  ftp->FtpSetSynchronousMode();
  if (const int r = ftp->FtpLogin(host, user, password, nullptr, 0)) {
    char text[256] = "";
    GetFtpErrorString(r, text);
    hitcore::SetTransferError(text);
    ftp->FtpSetAsynchronousMode();
    return -1;
  }
  // A folder the server does not have: its current folder is listed, and named back.
  if (!*folder || ftp->FtpCWD(folder) != 0) {
    if (ftp->FtpPWD(folder, static_cast<UINT>(folderSize)) != 0) folder[0] = '\0';
  }
  const std::string datfiles = hitcore::DataFolder();
  const struct {
    char* out;
    const char* name;
    BOOL longForm;
  } listings[] = {{shortPath, "shortdir.ftp", FALSE}, {longPath, "longdir.ftp", TRUE}};
  for (const auto& listing : listings) {
    if (!listing.out) continue;
    const std::string file = datfiles + listing.name;
    (void)ftp->FtpDir(folder, file.c_str(), listing.longForm, nullptr, 0);
    hitcore::CopyPath(listing.out, file);
  }
  if (ftp->FtpCloseConnection() != 0) ftp->FtpLocalClose();
  ftp->FtpSetAsynchronousMode();
  return 0;
}

// ---- ODBC trend storage, which the proxy engine does not keep ----

int CreateODBCTables() { return 0; }
int WriteODBCTables() { return 1; }
int ConnectToODBCDatabase() { return 0; }
int LoadODBCMasterEntries() { return 0; }
int ReadODBCMasterEntry() { return 0; }
void SetODBCEntryPointer() {}
int RewriteLastODBCEntry() { return 0; }
void ResetToLastODBCEntry() {}
int ReadODBCPeriod() { return 24; }
void DropTrendTables() {}

}  // namespace relay
