// relaycore's exports in their proxy forms (relaycore/relaycore.h), the proxy profile exports
// and the shared network exports of qv_shell that relaycore exports too. The work is done in
// relay_session*.cpp; this file only gives it the exported names, apart from the trunk's
// headers, which declare the web-log engine's forms under the same names.
#include <dlfcn.h>

#include "hitcore/settings.h"  // CVX_GetDatfilesPath
#include "proxy_filters.h"
#include "proxy_profile.h"
#include "proxy_profile_file.h"
#include "relay_session.h"
#include "relaycore/relaycore.h"

namespace {

// The engine's profile folder as it is now (the program folder may move between calls), with
// the enumeration under way kept.
relay::ProxyProfileFolder& ProfileFolder() {
  static relay::ProxyProfileFolder folder;
  char path[MAX_PATH] = "";
  CVX_GetDatfilesPath(path);
  folder.path = path;
  return folder;
}

// Runs a change of the profile files and counts it where the module's list refresh looks.
template <typename Change>
auto CountedChange(Change change) {
  relay::ProxyProfileFolder& folder = ProfileFolder();
  const uint32_t before = folder.changeCount;
  auto result = change(folder);
  relay::NoteProfileListChanges(folder.changeCount - before);
  return result;
}

// The export of the same name in qv_shell, which relaycore exports for its clients.
template <typename F>
F* Shell(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// ---- Registration, folders, sessions ----

WORD CVX_Register(int netValue, WORD clientValue, EngineIdleCallback idle, int* netResult, HINSTANCE module,
                  HINSTANCE language, DWORD flags, HANDLE token, DisplayReportErrorProc errorProc) {
  return relay::Register(netValue, clientValue, idle, netResult, module, language, flags, token, errorProc);
}
WORD CVX_DeRegister(WORD slot) { return relay::Deregister(slot); }

relay::ReportSession* CVX_Cre8Report(HWND progress, WORD clientSlot, relay::ProxyProfile* profile,
                                     LPCSTR profileFileName, LPCSTR description, LPSTR outputFolder, int /*lineWidth*/,
                                     WORD rangeKind, DWORD rangeStart, DWORD rangeEnd, DWORD reportType,
                                     int callerValue, LPCSTR styleName, LPCSTR languageName, LPCSTR title,
                                     HGLOBAL templateSections, WORD templateSectionCount, short* error) {
  return relay::Cre8Report(progress, clientSlot, profile, profileFileName, description, outputFolder, rangeKind,
                           rangeStart, rangeEnd, reportType, callerValue, styleName, languageName, title,
                           templateSections, templateSectionCount, error);
}
WORD CVX_PeekReport(WORD, relay::ReportSession* session, int* progress, short* error) {
  return relay::PeekReport(session, progress, error);
}
int CVX_CloseReport(WORD, relay::ReportSession* session, short* error) { return relay::CloseReport(session, error); }
int ADT_GetReportDonePercent(relay::ReportSession* session) { return relay::ReportDonePercent(session); }
int ADT_GetReportRecCount(relay::ReportSession* session) { return relay::ReportRecordCount(session); }

WORD RemoteADT_Cre8Report(WORD, relay::ProxyProfile* profile, LPCSTR profileFileName, DWORD rangeStart,
                          DWORD rangeEnd, uint64_t* startPosition, uint64_t* endPosition, LPSTR displayedLogName,
                          HWND progress, int* dnsLookup, short* error) {
  return relay::OpenReportLogSet(profile, profileFileName, rangeStart, rangeEnd, startPosition, endPosition,
                                 displayedLogName, progress, dnsLookup, error);
}
WORD RemoteADT_GetReportRecord(WORD, WORD, relay::ProxyHitRecord* record, int* delivered, uint64_t* position, HANDLE) {
  return relay::GetReportRecord(record, delivered, position);
}

// Which record the module would have it write is not told by its arguments, and a record that
// nothing filled must not replace a profile file: nothing is written.
WORD CVX_PutSet(int, LPCSTR, int, int, int) { return 0; }
WORD CVX_DeleteSet(relay::ProxyProfile* profile, LPCSTR profileFileName, int) {
  return relay::DeleteSet(profile, profileFileName);
}

void CVX_InitApplicationPath(HINSTANCE module) { relay::InitApplicationPath(module); }
void CVX_StripTrailingSlash(LPSTR path) { relay::StripTrailingSlash(path); }
void CVX_GetTemplatePath(LPSTR out) { relay::GetTemplatePath(out); }
void CVX_GetBaseTemplatePath(LPSTR out) { relay::GetBaseTemplatePath(out); }
void CVX_GetReportsPath(LPSTR out) { relay::GetReportsPath(out); }

int ProxyFastRefresh(relay::ProxyProfile* profile, int, int, ProxyRefreshProgressProc progress) {
  return relay::FastRefresh(profile, progress);
}
int CVX_GetFTPDirectory(LPCSTR host, LPCSTR user, LPCSTR password, LPSTR folder, int folderSize, LPSTR shortPath,
                        LPSTR longPath) {
  return relay::GetFTPDirectory(host, user, password, folder, folderSize, shortPath, longPath);
}
int CVX_CreateODBCTables(void) { return relay::CreateODBCTables(); }

int CVX_DoSummary(relay::ReportSession* session, SummaryPeekMessageProc peek, UpdateStatusProc status) {
  return relay::DoSummary(session, peek, status);
}

// ---- Filter records (proxy form; the list codec is the trunk's) ----

QV_EXPORT relay::FilterStruct* AllocateBlankFilter(void) { return relay::AllocateBlankFilter(); }
QV_EXPORT relay::FilterStruct* CreateNewIncludeFilter(void) { return relay::CreateNewIncludeFilter(); }
QV_EXPORT relay::FilterStruct* CreateNewExcludeFilter(void) { return relay::CreateNewExcludeFilter(); }
QV_EXPORT relay::FilterStruct* MakeCopyOfFilter(const relay::FilterStruct* filter) {
  return relay::MakeCopyOfFilter(filter);
}
QV_EXPORT void FreeOneFilter(relay::FilterStruct* filter) { relay::FreeOneFilter(filter); }
QV_EXPORT void FreeFilters(relay::FilterStruct* chain) { relay::FreeFilters(chain); }
QV_EXPORT void FreeFiltersForProfile(relay::ProxyProfile* profile) { relay::FreeFiltersForProfile(profile); }

// ---- Profile downloads ----

WORD CVX_OpenURL(HWND status, LPCSTR profileFile, HGLOBAL* handle) {
  return relay::OpenURL(status, profileFile, handle);
}
WORD CVX_CloseURL(HWND, HGLOBAL handle, relay::ProxyProfile* profile) { return relay::CloseURL(handle, profile); }

// ---- Proxy profiles ----

QV_EXPORT int ReadProxyProfile(LPCSTR path, relay::ProxyProfile* profile, int) {
  return path && profile ? relay::ReadProxyProfile(path, profile) : 0;
}
QV_EXPORT int CreateProxyProfile(relay::ProxyProfile* profile) {
  return CountedChange([&](relay::ProxyProfileFolder& folder) { return relay::CreateProxyProfile(folder, profile); });
}
QV_EXPORT int UpdateProxyProfile(LPCSTR path, const relay::ProxyProfile* profile) {
  return CountedChange(
      [&](relay::ProxyProfileFolder& folder) { return relay::UpdateProxyProfile(folder, path, profile); });
}
QV_EXPORT int MakeCopyOfProxyProfile(const relay::ProxyProfile* source, relay::ProxyProfile* destination) {
  return CountedChange([&](relay::ProxyProfileFolder& folder) {
    return relay::MakeCopyOfProxyProfile(folder, source, destination);
  });
}
QV_EXPORT LPSTR BuildProxyProfileFilename(LPSTR out, const relay::ProxyProfile* profile) {
  return out && profile ? relay::BuildProxyProfileFilename(ProfileFolder(), out, *profile) : out;
}
QV_EXPORT relay::ProxyProfile* LogGetNextProfile(relay::ProxyProfile** known, int count,
                                                 ProxyRefreshProgressProc progress) {
  return relay::LogGetNextProfile(ProfileFolder(), known, count, progress);
}

// ---- Shared network exports of qv_shell ----

QV_EXPORT int CVX_HTTP_Get(LPCSTR url, LPCSTR file, LPCSTR user, LPCSTR password, LPCSTR referrer, LPCSTR agent,
                           HWND window, UINT message) {
  static auto* const shell = Shell<decltype(CVX_HTTP_Get)>("CVX_HTTP_Get");
  return shell ? shell(url, file, user, password, referrer, agent, window, message) : 0;
}
QV_EXPORT LRESULT CALLBACK HttpGetWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static auto* const shell = Shell<decltype(HttpGetWndProc)>("HttpGetWndProc");
  return shell ? shell(window, message, wParam, lParam) : 0;
}
QV_EXPORT int GetHostByName(LPCSTR name, DWORD* address) {
  static auto* const shell = Shell<decltype(GetHostByName)>("GetHostByName");
  if (shell) return shell(name, address);
  if (address) *address = 0xFFFFFFFF;
  return 0;
}

}  // extern "C"
