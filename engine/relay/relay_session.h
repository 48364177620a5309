// The proxy engine's report session and the exports around it, as the proxy forms of the
// shared operations (relaycore/relaycore.h gives their exported names and contracts). Built
// on the trunk's registration, log set, record reading, host-name ring and hand-over.
#pragma once

#include <cstdint>

#include "qvwin/types.h"
#include "relaycore/callbacks.h"

struct LogReaderHooks;
struct ReportAnalysisHooks;

namespace relay {

// The proxy engine's record reading (records of ProxyHitRecord's size, on the session's own
// thread) and the analysis behind the hand-over, as its description names them.
extern const ::LogReaderHooks kProxyReaderHooks;
extern const ::ReportAnalysisHooks kProxyAnalysisHooks;

struct AnalysisContext;
struct ProxyProfile;
struct ProxyHitRecord;
struct ReportSession;

// ---- Registration and folders (relay_session_setup.cpp) ----

WORD Register(int netValue, WORD clientValue, EngineIdleCallback idle, int* netResult, HINSTANCE module,
              HINSTANCE language, DWORD flags, HANDLE token, DisplayReportErrorProc errorProc);
WORD Deregister(WORD slot);
void InitApplicationPath(HINSTANCE module);
void StripTrailingSlash(char* path);
void GetTemplatePath(char* out);
void GetBaseTemplatePath(char* out);
void GetReportsPath(char* out);

// ---- Profiles and their logs (relay_session_setup.cpp) ----

WORD DeleteSet(const ProxyProfile* profile, const char* profileFileName);
// `count` more changes of the profile files, for the module's list refresh.
void NoteProfileListChanges(uint32_t count);
int FastRefresh(ProxyProfile* profile, ProxyRefreshProgressProc progress);
// CVX_OpenURL and CVX_CloseURL with the proxy profile: the download reads the profile file's log
// path, mode and credentials; a whole download refreshes the profile's log figures.
WORD OpenURL(HWND status, const char* profileFile, HGLOBAL* handle);
WORD CloseURL(HGLOBAL handle, ProxyProfile* profile);
int GetFTPDirectory(const char* host, const char* user, const char* password, char* folder, int folderSize,
                    char* shortPath, char* longPath);
// The date order of a profile's LogFileFormat (4, 5, 6: the Microsoft U.S., European and Japanese
// date forms) in the engine's reading outside sessions: 1; any other code clears it: 0.
int SetForcedLogFormat(int32_t logFileFormat);

// ODBC trend storage: the proxy engine keeps none, so the trend code's calls answer at once.
int CreateODBCTables();
int WriteODBCTables();
int ConnectToODBCDatabase();
int LoadODBCMasterEntries();
int ReadODBCMasterEntry();
void SetODBCEntryPointer();
int RewriteLastODBCEntry();
void ResetToLastODBCEntry();
int ReadODBCPeriod();
void DropTrendTables();

// ---- The report session (relay_session.cpp) ----

ReportSession* Cre8Report(HWND progress, WORD clientSlot, ProxyProfile* profile, const char* profileFileName,
                          const char* description, char* outputFolder, WORD rangeKind, DWORD rangeStart,
                          DWORD rangeEnd, DWORD reportType, int callerValue, const char* styleName,
                          const char* languageName, const char* title, HGLOBAL templateSections,
                          WORD templateSectionCount, short* error);
WORD PeekReport(ReportSession* session, int* progress, short* error);
int CloseReport(ReportSession* session, short* error);
int ReportDonePercent(const ReportSession* session);
int ReportRecordCount(const ReportSession* session);
WORD OpenReportLogSet(ProxyProfile* profile, const char* profileFileName, DWORD rangeStart, DWORD rangeEnd,
                      uint64_t* startPosition, uint64_t* endPosition, char* displayedLogName, HWND progress,
                      int* dnsLookup, short* error);
WORD GetReportRecord(ProxyHitRecord* record, int* delivered, uint64_t* position);
// The session's analysis context (type 6), or null.
AnalysisContext* SessionAnalysis(ReportSession* session);

// ---- The summary report (relay_session_summary.cpp) ----

int DoSummary(ReportSession* session, SummaryPeekMessageProc peek, UpdateStatusProc status);

// ---- Built with the proxy report writer ----

// The working template of the session's report (its folders and chosen sections) set up in
// the context; 1 written, 0 failed.
int PrepareWorkingTemplate(ReportSession* session, AnalysisContext* context);

// ---- Built with the proxy trend database ----

// Deletes the profile's trend database files.
void DestroyRealtimeDatabase(const ProxyProfile& profile);
// The first and last dates of the profile's trend database into its SpindrelFirstDate and
// SpindrelLastDate (0 when it keeps none).
void GetSpindrelDateRange(ProxyProfile* profile);

}  // namespace relay
