// The proxy engine's own forms of the engine exports: registration, the report session the
// proxy module drives step by step (a plain pointer), the session's log set, profile-file
// deletion, its folders, the filter records, the profile download, the quick refresh of a
// profile's log and the FTP folder listing.
// Everything else relaycore exports has the web-log engine's form (hitcore/*.h). This header
// and the web-log engine's session, registration and profile headers declare different
// functions under the same names: a file includes one or the other.
#pragma once

#include <cstdint>

#include "qvwin/types.h"
#include "relaycore/callbacks.h"

namespace relay {
struct ProxyProfile;
struct FilterStruct;
struct ProxyHitRecord;
struct ReportSession;  // the proxy form of a report session; only the engine sees inside
}  // namespace relay

extern "C" {

// Registers the proxy module: creates the engine's folders under the folder of `module`, opens
// the host-name cache in the datfiles folder, reads the settings (the log date forms of the
// main settings file's [intl]) and binds the network libraries (`netResult`, when given,
// receives 1 bound / 0 not). `netValue` is passed on to ACP_Register, `flags` is kept unused,
// `token` goes to the chart kit, `errorProc` becomes glpfnDisplayReportError. The slot (0-3),
// or 0xFFFF (three registrations live, no memory, the network registration failed).
QV_EXPORT WORD CVX_Register(int netValue, WORD clientValue, EngineIdleCallback idle, int* netResult, HINSTANCE module,
                            HINSTANCE language, DWORD flags, HANDLE token, DisplayReportErrorProc errorProc);
// Ends a registration as the web-log engine does; the result of releasing its network
// registration (0).
QV_EXPORT WORD CVX_DeRegister(WORD slot);

// Opens a report session over the profile's logs for [rangeStart, rangeEnd]: the profile file
// `profileFileName` (in the datfiles folder) is read into a working record of the session's own;
// `outputFolder` (a MAX_PATH buffer) is normalised in place against the datfiles folder;
// `lineWidth` is ignored;
// `rangeKind` and `callerValue` are kept; report type 6 sets up the proxy analysis with
// `title`. The session, or null with *error (may be null) 0x8002 when every log file of the
// set was empty, else 0.
QV_EXPORT relay::ReportSession* CVX_Cre8Report(HWND progress, WORD clientSlot, relay::ProxyProfile* profile,
                                               LPCSTR profileFileName, LPCSTR description, LPSTR outputFolder,
                                               int lineWidth, WORD rangeKind, DWORD rangeStart, DWORD rangeEnd,
                                               DWORD reportType, int callerValue, LPCSTR styleName,
                                               LPCSTR languageName, LPCSTR title, HGLOBAL templateSections,
                                               WORD templateSectionCount, short* error);
// One step: at most one record read, filtered and counted. 0 go on; 0xFFFF at the end of the set
// (percent 100) or on failure, *error 0x8008 when the next file cannot be opened. *progress
// becomes 1 when the percent may have changed and at the end.
QV_EXPORT WORD CVX_PeekReport(WORD clientSlot, relay::ReportSession* session, int* progress, short* error);
// Closes the log set, cancels the pending look-ups, frees the analysis and the session. 1.
QV_EXPORT int CVX_CloseReport(WORD clientSlot, relay::ReportSession* session, short* error);
// Percent of the set read (0-100), and the records read.
QV_EXPORT int ADT_GetReportDonePercent(relay::ReportSession* session);
QV_EXPORT int ADT_GetReportRecCount(relay::ReportSession* session);

// Opens the engine's log set of a profile for a range (see CVX_Cre8Report): the first file's
// range positions, the displayed log name (260 bytes) and the DNS flag (0 when the network
// library is not bound). 0, or 0xFFFF with *error 0x8002 when every file was empty.
QV_EXPORT WORD RemoteADT_Cre8Report(WORD ignored, relay::ProxyProfile* profile, LPCSTR profileFileName,
                                    DWORD rangeStart, DWORD rangeEnd, uint64_t* startPosition,
                                    uint64_t* endPosition, LPSTR displayedLogName, HWND progress, int* dnsLookup,
                                    short* error);
// The next record of the engine's log set at *position (100000-byte window): 3 with *delivered
// 1 and *position behind it, 1 at the end or on an error.
QV_EXPORT WORD RemoteADT_GetReportRecord(WORD ignored, WORD ignored2, relay::ProxyHitRecord* record, int* delivered,
                                         uint64_t* position, HANDLE ignored3);

// Exported for the module's profile sheet, which has no record to give it: writes nothing. 0.
QV_EXPORT WORD CVX_PutSet(int ignored, LPCSTR profileFileName, int ignored2, int ignored3, int ignored4);
// Deletes the profile file `profileFileName` of the datfiles folder, its trend database when the
// profile keeps one, and for a ".prx" name the ".DIR" FTP listing with the files it names. 0.
QV_EXPORT WORD CVX_DeleteSet(relay::ProxyProfile* profile, LPCSTR profileFileName, int ignored);

// Takes the application folder from the module file's folder and creates "qvm_relay",
// "qvm_relay/datfiles", "qvm_relay/template" and "Reports/Proxy Analysis" (an existing folder,
// in any case, is kept).
QV_EXPORT void CVX_InitApplicationPath(HINSTANCE module);
// Removes one trailing "/" (or "\") when present.
QV_EXPORT void CVX_StripTrailingSlash(LPSTR path);
// Folders into MAX_PATH buffers, each ending in "/": "qvm_relay/template/", "base/template/",
// "Reports/Proxy Analysis/" of the application folder.
QV_EXPORT void CVX_GetTemplatePath(LPSTR out);
QV_EXPORT void CVX_GetBaseTemplatePath(LPSTR out);
QV_EXPORT void CVX_GetReportsPath(LPSTR out);

// Scans the profile's log again: size, first and last record time, whether the log can be read
// directly (LogAvailable) and the source flags, widened by the trend database's dates. 1.
QV_EXPORT int ProxyFastRefresh(relay::ProxyProfile* profile, int ignored, int ignored2,
                               ProxyRefreshProgressProc progress);
// Logs in to `host` and lists `folder` (in/out, `folderSize` bytes; empty, or missing on the
// server: the server's current folder, written back) into "shortdir.ftp" and "longdir.ftp" of
// the datfiles folder when their out paths (MAX_PATH) are given. 0, or -1 when the log-in fails
// (its text through CVX_GetURLErrMsg).
QV_EXPORT int CVX_GetFTPDirectory(LPCSTR host, LPCSTR user, LPCSTR password, LPSTR folder, int folderSize,
                                  LPSTR shortPath, LPSTR longPath);
// The proxy engine keeps no trend database in ODBC tables: 0.
QV_EXPORT int CVX_CreateODBCTables(void);

// The filter records of a proxy profile (its UsersByIP, Sites, Keywords and AuthUsers lists);
// the lists' own functions (FreeFilterStrings, FilterStringToStruct, FilterStructToString) are
// shared, in hitcore/filter_strings.h.
// A zero-filled filter, or null.
QV_EXPORT relay::FilterStruct* AllocateBlankFilter(void);
// An include filter whose four lists each hold "*"; an exclude filter with empty lists; null
// when out of memory.
QV_EXPORT relay::FilterStruct* CreateNewIncludeFilter(void);
QV_EXPORT relay::FilterStruct* CreateNewExcludeFilter(void);
// A copy with the same name, type and Next and its own copies of the four lists (a list whose
// item cannot be allocated ends there); null when out of memory.
QV_EXPORT relay::FilterStruct* MakeCopyOfFilter(const relay::FilterStruct* filter);
// Frees a filter's lists and the filter; every filter of a chain; a profile's chain, clearing
// its head.
QV_EXPORT void FreeOneFilter(relay::FilterStruct* filter);
QV_EXPORT void FreeFilters(relay::FilterStruct* chain);
QV_EXPORT void FreeFiltersForProfile(relay::ProxyProfile* profile);

// Starts fetching the log of the proxy profile file `profileFile` (in the datfiles folder): its
// log path, download mode and credentials. 0 with a handle, or 0xFFFF with the reason in
// CVX_GetURLErrMsg.
QV_EXPORT WORD CVX_OpenURL(HWND status, LPCSTR profileFile, HGLOBAL* handle);
// Ends the transfer and frees the handle; with a profile, a whole download refreshes its log
// size, first and last record times and LogAvailable. 0, or 0xFFFF when the transfer failed or
// the downloaded log holds no records.
QV_EXPORT WORD CVX_CloseURL(HWND status, HGLOBAL handle, relay::ProxyProfile* profile);

// Writes the report of a finished report session (type 6): 1 when written; 0 when the session
// holds no analysis or the report could not be written (the reason through
// CVX_GetSummaryErrMsg). `peek` is asked while the report is written (0 stops it).
QV_EXPORT int CVX_DoSummary(relay::ReportSession* session, SummaryPeekMessageProc peek, UpdateStatusProc status);

// ---- The trend database ----

// One real-time step of a profile with real-time analysis and a trend database: stores at most
// one day of new log records (those of the log's last second held back) from the profile's log,
// then answers 1 when more remains, 6 when the database is up to date (also for a profile that
// keeps none, or whose log times were never recorded), 4 when stopped (`progress` answered 7, or
// CVX_AbortRealtimeAnalysis), 3 when a day could not be stored (a full disk: the message naming
// the database and the reason was shown, once while it repeats; the stored days and master.dat
// stay as they were). `summary` comes back as the first argument of each progress call.
QV_EXPORT int CVX_UpdateRealtime(void* summary, relay::ProxyProfile* profile, RealtimeProgressProc progress);
// Updates each profile of the array in rounds until every one is up to date or a stop is asked;
// the progress calls get the profile's index as their first argument. 0.
QV_EXPORT int OLD_UpdateRealtime(int count, relay::ProxyProfile** profiles, RealtimeProgressProc progress);
// A report of the profile's trend database over [rangeStart, rangeEnd]: the range's days are
// brought up to date from the profile's log, merged and written to `reportPath` (expanded against
// the data folder) from the chosen template sections, in `languageName` when given, with the
// style `styleName`; `beforeOutput` is called just before the writing, `peek` asked meanwhile
// (0 stops). 0 when written, or when the profile keeps no trend database; 7 when stopped; 1 when
// no report was written (a refused database's message shown). With `updateOnly` 1 only the days
// are brought up to date and the pass's own status comes back (0 done, 7 stopped, 6 a day could
// not be stored). Everything the report held is released on every path.
QV_EXPORT WORD CVX_DoRealtime(relay::ProxyProfile* profile, LPSTR reportPath, LPCSTR styleName,
                              SummaryPeekMessageProc peek, UpdateStatusProc status, WORD outputKind,
                              DWORD rangeStart, DWORD rangeEnd, CreatingOutputProc beforeOutput,
                              LPCSTR languageName, HGLOBAL templateSections, WORD templateSectionCount,
                              int updateOnly);
// Asks the running update to stop; `done` is called once when it has. The number of updates
// running.
QV_EXPORT int CVX_AbortRealtimeAnalysis(RealtimeAbortDoneProc done);
// Deletes the profile's trend database (its period files, master.dat and folders) when its
// Spindrel flag is set.
QV_EXPORT void CVX_DeleteRealtimeDatabase(relay::ProxyProfile* profile);
// The span of a report dialog's range code as the web-log engine computes it (its form and codes
// in hitcore/realtime.h): codes 25-41 count back from *end, 42-48 from *start, the others from
// now; some switch the next real-time report to calendar months.
QV_EXPORT void CVX_CalculateRealtimeReportRange(int code, DWORD* start, DWORD* end);

}  // extern "C"
