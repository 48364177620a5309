// The proxy engine's exports the module calls beyond relaycore/relaycore.h: its profile-file
// calls and the proxy forms of the trend-database calls. Their web-log forms (hitcore headers)
// share the names, so no file of this module includes those.
#pragma once

#include <ctime>

#include "proxy_profile.h"
#include "qvwin/types.h"
#include "relaycore/relaycore.h"

extern "C" {

// Reads the profile file at `path` into `profile`: nonzero when read.
QV_EXPORT int ReadProxyProfile(LPCSTR path, relay::ProxyProfile* profile, int ignored);
// Gives the profile the next free name (extension "prx"), an "Include Everything" filter when it
// has none, and writes its file: 0 when written, nonzero when not.
QV_EXPORT int CreateProxyProfile(relay::ProxyProfile* profile);
// Writes the profile to `path`: nonzero when written.
QV_EXPORT int UpdateProxyProfile(LPCSTR path, const relay::ProxyProfile* profile);
// Copies the record and its filters under the next free name and writes it: nonzero when written.
QV_EXPORT int MakeCopyOfProxyProfile(const relay::ProxyProfile* source, relay::ProxyProfile* destination);
// `out` (MAX_PATH) = the datfiles folder + name + "." + extension; returns out.
QV_EXPORT LPSTR BuildProxyProfileFilename(LPSTR out, const relay::ProxyProfile* profile);
// The next readable proxy profile of the datfiles folder as a new record the caller owns
// (calloc'ed, filters read), or null at the end of the search.
QV_EXPORT relay::ProxyProfile* LogGetNextProfile(relay::ProxyProfile** known, int count,
                                                 ProxyRefreshProgressProc progress);

// The database folder of the profile (MAX_PATH bytes) and, with `filePath`, its table folder of
// period kind `periodKind` (0 daily).
QV_EXPORT void ConstructSpindrelPath(const relay::ProxyProfile* profile, LPSTR folder, LPSTR filePath,
                                     int periodKind);
// The reason of the last failed transfer or FTP listing, into 256 bytes.
QV_EXPORT void CVX_GetURLErrMsg(LPSTR text);

// Shared-form exports the module calls at start-up (the web-log engine's headers declare them
// beside its own registration, so they are named here).
QV_EXPORT WORD CVX_NotifyIniFileChanged(int unused);
QV_EXPORT void InitGSWLibrary(int mode, HANDLE token);
// The local-time conversion of broken-down fields (years below 70 are 20xx); (DWORD)-1 when the
// fields give no time.
QV_EXPORT DWORD Y2K_mktime(struct tm* fields);
// The transfer's state calls of the shared form (beside the proxy forms of CVX_OpenURL and
// CVX_CloseURL): 0 while the transfer runs; the percent of the current file.
QV_EXPORT WORD CVX_PeekURL(void);
QV_EXPORT WORD CVX_GetURLDonePercent(HGLOBAL handle);

}  // extern "C"
