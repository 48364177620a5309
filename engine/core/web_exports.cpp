// The web-log engine's forms of the exports whose arguments differ from the proxy engine's:
// registration, the report session and its log set, profile-set writes and deletion, the filter
// records, and the profile download. The bodies are the trunk's; the proxy engine gives the
// same names to its own forms.
#include <cstdlib>

#include "engine_state.h"
#include "filter_records.h"
#include "hitcore/engine.h"
#include "hitcore/filter.h"
#include "hitcore/log_source.h"
#include "hitcore/profile.h"
#include "hitcore/session.h"
#include "hitcore/transfer.h"
#include "log_set.h"
#include "log_sources.h"
#include "profile_names.h"
#include "report_logset.h"
#include "report_run.h"
#include "report_session.h"
#include "transfer_state.h"

extern "C" {

// ---- Registration ----

WORD CVX_Register(LPCSTR setFolder, int netValue, WORD clientValue, EngineIdleCallback idle, int* netResult,
                  HINSTANCE language, HANDLE token, DisplayReportErrorProc errorProc) {
  return hitcore::RegisterEngineClient(setFolder, netValue, clientValue, idle, netResult, language, token, errorProc);
}

// The export returns nothing, so the result of the deregistration is dropped and a caller cannot
// learn whether the slot was in use.
void CVX_DeRegister(WORD slot) { (void)hitcore::DeregisterEngineClient(slot); }

// ---- Report sessions and their log set ----

WORD CVX_Cre8Report(HWND owner, WORD clientSlot, CorvexEntry* profile, LPCSTR profileFileName, LPCSTR description,
                    LPSTR outputFolder, int outputFolderSize, HGLOBAL* session, DWORD lineWidth, WORD modeFlag,
                    DWORD rangeStart, LONG rangeEnd, DWORD reportType, DWORD sortOrder, LPCSTR styleName,
                    LPCSTR languageName, LPCSTR title, HGLOBAL templateSections, WORD templateSectionCount,
                    WORD* errorCode) {
  // All nineteen arguments go through in the order they came. Several neighbours share a type, so
  // swapping two of them here would still compile.
  return OpenReportSession(owner, clientSlot, profile, profileFileName, description, outputFolder, outputFolderSize,
                           session, lineWidth, modeFlag, rangeStart, rangeEnd, reportType, sortOrder, styleName,
                           languageName, title, templateSections, templateSectionCount, errorCode);
}

WORD CVX_PeekReport(WORD clientSlot, HGLOBAL session, int* refresh, WORD* errorCode) {
  // Peeking is the stepped form with a step argument of 1 and a null last argument; refresh and
  // errorCode are handed on for it to fill.
  return CVX_PeekReportSteps(clientSlot, session, 1, refresh, errorCode, nullptr);
}

// The session handle alone picks what is closed; the client slot is accepted and ignored.
WORD CVX_CloseReport(WORD, HGLOBAL session, WORD* errorCode) { return CloseReportSession(session, errorCode); }

DWORD ADT_GetReportDonePercent(HGLOBAL session) { return ReportSessionPercent(session); }

DWORD ADT_GetReportRecCount(HGLOBAL session) { return ReportSessionRecordCount(session); }

WORD RemoteADT_Cre8Report(WORD, CorvexEntry* profile, LPCSTR profileFileName, DWORD rangeStart, DWORD rangeEnd,
                          uint64_t* fileStart, uint64_t* fileEnd, LPSTR firstLogName, HWND owner, DWORD* dnsLookup,
                          WORD* errorCode) {
  // The log set is opened in DefaultReportRun(), the run RemoteADT_GetReportRecord reads from. The
  // reader gets no handle to tell sets apart, so this call has to come first.
  return OpenReportLogSet(DefaultReportRun(), profile, profileFileName, rangeStart, rangeEnd, fileStart, fileEnd,
                          firstLogName, owner, dnsLookup, errorCode);
}

WORD RemoteADT_GetReportRecord(WORD, DWORD, HitRecord* record, WORD* recordRead, uint64_t* position, HANDLE,
                               WORD* errorCode) {
  // The error code is only ever cleared here, and may be null. How the read went shows in the
  // return value and in recordRead.
  if (errorCode) *errorCode = 0;
  return ReadLogSetRecord(DefaultReportRun(), record, recordRead, position);
}

// ---- Profile sets ----

WORD CVX_PutSet(CorvexEntry* profile) { return CVX_UpdateCorvexEntry(profile); }

// The file name alone decides what is deleted; the profile entry and both numbers are ignored, so
// the entry in memory stays as it was.
WORD CVX_DeleteSet(CorvexEntry*, LPCSTR fileName, int, int) { return hitcore::DeleteWebProfileFile(fileName); }

// ---- Filter records ----

FilterStruct* AllocateBlankFilter(void) { return hitcore::AllocateWebFilter(); }
FilterStruct* CreateNewIncludeFilter(void) { return hitcore::CreateWebIncludeFilter(); }
FilterStruct* CreateNewExcludeFilter(void) { return hitcore::CreateWebExcludeFilter(); }
FilterStruct* MakeCopyOfFilter(const FilterStruct* filter) { return hitcore::CopyWebFilter(filter); }
void FreeOneFilter(FilterStruct* filter) { hitcore::FreeWebFilter(filter); }
void FreeFilters(FilterStruct* chain) { hitcore::FreeWebFilters(chain); }
// Releases the filters hanging from the profile but not the entry itself, which the caller still
// has to free, as the reader in CVX_OpenURL does.
void FreeFiltersForProfile(CorvexEntry* profile) { hitcore::FreeWebProfileFilters(profile); }

// ---- Profile downloads ----

WORD CVX_OpenURL(HWND status, LPCSTR profileFile, HGLOBAL* handle) {
  // The download code does not know CorvexEntry. It gets this callback, which reads the profile
  // file into a temporary entry, hands over the four fields a download needs and returns a profile
  // status.
  return hitcore::OpenProfileDownload(
      status, profileFile, handle, [](const std::string& path, hitcore::DownloadProfile& fields) {
        // Zeroed because the cleanup below also runs after a failed read, and must then find null
        // pointers rather than stray values in members the read never reached.
        auto* profile = static_cast<CorvexEntry*>(std::calloc(1, sizeof(CorvexEntry)));
        if (!profile) return int{hitcore::kProfileOutOfMemory};
        // Only a result of 4 counts as a read profile; every other value ends as
        // kProfileUnreadable with the download fields untouched.
        const bool read = ReadCorvexFile(path.c_str(), profile) == 4;
        if (read) {
          fields.logFilePath = profile->LogFilePath;
          fields.incrementalUpdate = profile->IncrementalUpdate;
          fields.user = profile->LogFileUsername;
          fields.password = profile->LogFilePassword;
        }
        // The filters and both Tabulon members are reached through the entry, so they go before
        // the entry's own memory.
        hitcore::FreeWebProfileFilters(profile);
        FreeTabulon(profile->TabulonIP);
        FreeTabulon(profile->TabulonAuthUser);
        std::free(profile);
        // Each return is spelled as int so that the lambda deduces one return type from all of
        // them.
        return read ? int{hitcore::kProfileRead} : int{hitcore::kProfileUnreadable};
      });
}

WORD CVX_CloseURL(HWND, HGLOBAL handle, CorvexEntry* profile) {
  hitcore::DownloadedLogRefresh refresh;
  // Without a profile the refresh stays default constructed, and the download is closed with no
  // entry to update.
  if (profile) {
    // The pointer is captured, not the entry, so the profile must stay alive until
    // CloseProfileDownload returns.
    refresh = [profile](const std::string& path) {
      hitcore::DownloadedLogScan scan;
      // The scan receives the address of LogSourceKind, so it can change that member of the
      // profile directly, outside the assignments below.
      const bool found = hitcore::ScanDownloadedLog({ProfileFileOf(*profile), &profile->LogSourceKind}, path, scan);
      if (found) {
        profile->LogSizeKB = scan.sizeKB;
        profile->FirstRecordTime = scan.first;
        profile->LastRecordTime = scan.last;
      }
      // Set on both outcomes. After a failed scan only this flag drops to 0, while the size and
      // record times keep their earlier values.
      profile->LogAvailable = found ? 1 : 0;
      return found;
    };
  }
  return hitcore::CloseProfileDownload(handle, refresh);
}

}  // extern "C"
