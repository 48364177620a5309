// The profile record shared by the engine and its client modules, its database look-up
// records, and the profile file "%08X.wlp" in the set folder.
//
// Profile file layout (text, CR LF lines, mode 0600, replaced atomically):
//   [Profile]      Version=4, Description, LogFilePath, LogFileUsername*, LogFilePassword*,
//                  ReportSaveToPath, LogOwner, HomePageName, HomePageUsername*,
//                  HomePagePassword*, ODBCDataSource, ODBCSpindrel, SpindrelRepository,
//                  DNSLookup, OverrideMultiHome, SpindrelFlag, RealtimeAnalysis,
//                  IncrementalUpdate, RealtimeReportFrequency, RealtimeReportInterval,
//                  RealtimeReports, LogFileFormat            (* scrambled, raw bytes >= 0x80)
//   [Filter1] ...  one section per filter, in chain order (see hitcore/filter.h)
//   [TabulonIP], [TabulonAuthUser]   only when the record exists: TabulonEnabled, TabulonDSN,
//                  TabulonTable, TabulonKeyColumn, TabulonReportTitle, TabulonShowOnlyTabulon,
//                  then per column n = 1, 2, ...: TabulonDataType<n>, TabulonDataColumn<n>,
//                  TabulonColumnNumber<n>, TabulonReportSequence<n>
// A key is "Key=" at the start of a line inside its section; the value runs to the line end.
#pragma once

#include <cstdint>

#include "qvwin/types.h"

struct FilterStruct;

// One displayed column of a database look-up.
struct TabulonDataStruct {
  int32_t DataType;        // ODBC SQL data type
  int32_t ColumnNumber;    // 1-based position in the table's column list
  char ColumnName[300];
  int32_t ReportSequence;  // 0-based display position
  TabulonDataStruct* Next;
};

// A database look-up: a column of an outside ODBC table shown beside client addresses or
// authenticated user names.
struct TabulonStruct {
  int32_t Enabled;
  char DSN[300];
  char Table[300];
  char KeyColumn[300];
  char ReportTitle[100];
  char QueryText[512];  // not stored: the client's own look-up statement, empty = the standard one
  int32_t ShowOnly;
  TabulonDataStruct* Columns;
};

// Summary of one expansion of a profile's log path, a copy of which the profile keeps.
struct LogFileSummary {
  DWORD FirstTime;  // smallest non-zero modification time of the files
  DWORD LastTime;   // largest
  WORD Count;
  DWORD SizeKB;     // each file contributes (size + 1023) / 1024
  WORD Kind;        // 0 plain files, 1 ZIP archive, 2 ODBC, 3 gzip file
};

// Source-kind flags of LogSourceKind.
#define LOGSOURCE_PLAIN 0x01
#define LOGSOURCE_FTP 0x02
#define LOGSOURCE_HTTP 0x04
#define LOGSOURCE_ZIP 0x08
#define LOGSOURCE_GZIP 0x10
#define LOGSOURCE_ODBC 0x20

// One profile. Fields marked "memory" are never stored: every read zeroes them; the client
// fields belong to the client modules, the others are kept up to date by the engine.
struct CorvexEntry {
  WORD Version;  // 4 after every read
  char Name[32];       // file name without extension, "%08X"
  char Extension[32];  // "wlp"
  char Description[81];
  char LogFilePath[301];  // log location list
  char LogFileUsername[41];  // plain in memory, scrambled in the file
  char LogFilePassword[41];
  char HomePageName[81];
  char HomePageUsername[41];
  char HomePagePassword[41];
  BYTE DNSLookup;  // 0 never, 1 always, 2 automatically
  int32_t OverrideMultiHome;
  BYTE LogAvailable;            // client, memory: 1 when the log size and times are valid
  LogFileSummary LastLogSummary;  // memory: the last expansion of the log path
  DWORD LogSizeKB;              // memory: total log size in kilobytes
  DWORD FirstRecordTime;        // memory: time of the first record of the logs (0 = unknown)
  DWORD LastRecordTime;         // memory: time of the last record
  int32_t RealtimeAnalysis;
  WORD SpindrelFlag;  // 0 no trend database, 1 in files, 2 in ODBC tables
  WORD RunFlag;       // memory: 0 after every read
  WORD ReportOrder;   // memory: the real-time report's range index, copied into the session's ModeFlag
  DWORD RealtimeUpToDate;  // memory: the trend database holds everything the logs offer
  int32_t IncrementalUpdate;
  WORD RealtimeReportFrequency;  // 0 minutes, 1 hours, 2 days
  int32_t RealtimeReportInterval;
  int32_t RealtimeReports;
  char ReportSaveToPath[256];
  DWORD SpindrelFirstDate;  // memory: first date held by the trend database
  DWORD SpindrelLastDate;   // memory: last date held by the trend database
  int32_t LogFileFormat;
  char ODBCDataSource[301];
  char SpindrelRepository[260];
  char LogOwner[100];  // "u" + user name, "g" + local group name, or empty
  char ODBCSpindrel[301];
  void* SpindrelConnection;  // memory: the latest ODBC connection to the trend database
  WORD LogSourceKind;  // client, memory: LOGSOURCE_* flags
  void* ListValue;     // client, memory: carried over on re-reads (the real-time scheduled event)
  FilterStruct* Filters;  // chain, sections "[Filter1]" ...
  TabulonStruct* TabulonIP;
  TabulonStruct* TabulonAuthUser;
};

extern "C" {

// A new zero-filled profile read from set folder + `fileName` (one path component), or null
// when it cannot be allocated or read. The caller owns the record.
QV_EXPORT CorvexEntry* CVX_GetSet(LPCSTR fileName);
// Gives the profile a new unique name, adds the filter "Include Everything" when it has none,
// and writes its file: 0, or 0xFFFF when the filter cannot be made or the write fails.
[[nodiscard]] QV_EXPORT WORD CVX_CreateCorvexEntry(CorvexEntry* profile);
// Writes the profile's file: 0, or 0xFFFF with the old file intact when the write fails.
[[nodiscard]] QV_EXPORT WORD CVX_UpdateCorvexEntry(CorvexEntry* profile);
// The same as CVX_UpdateCorvexEntry.
[[nodiscard]] QV_EXPORT WORD CVX_PutSet(CorvexEntry* profile);
// Gives `copy` a new unique name and copies the source's file to it: 0 or 0xFFFF.
[[nodiscard]] QV_EXPORT WORD CVX_DuplicateCorvexEntry(const CorvexEntry* source, CorvexEntry* copy);
// Deletes set folder + `fileName` and counts one change of the profile list. Always 0.
QV_EXPORT WORD CVX_DeleteSet(CorvexEntry* profile, LPCSTR fileName, int deleteDatabase, int unused);
// Reads the profile file at `path` into `profile` (its filters and look-ups are freed first,
// then the record is zeroed): 4 when read, 0 on failure.
[[nodiscard]] QV_EXPORT int ReadCorvexFile(LPCSTR path, CorvexEntry* profile);
// `out` (MAX_PATH) = data folder + Name + "." + Extension; returns out.
QV_EXPORT LPSTR GenerateCorvexFilePath(LPSTR out, const CorvexEntry* profile);
// `out` (MAX_PATH) = set folder + Name + "." + Extension; returns out.
QV_EXPORT LPSTR BuildLogProfileFilename(LPSTR out, const CorvexEntry* profile);
// The next free profile name: "%08X" of the largest hexadecimal "*.wlp" name in the set folder
// plus one, extension "wlp", and the full path when `fullPath` (MAX_PATH) is given.
QV_EXPORT void __BuildUniqueCorvexFileName(LPSTR fullPath, LPSTR name, LPSTR extension);

// Called with a profile's description before that profile's logs are examined.
typedef void (*ProfileScanProgressProc)(LPCSTR description);

// Recomputes the profile's log statistics from the first and last records of its logs: log
// size in KB, first and last log times (the smallest first and the largest last record time
// over every file, widened by its trend database's days), the log-available flag and the
// source-kind flags. A set holding a ZIP or gzip file is not unpacked here: it gets no times
// and is not available until a run reads them. `known` and `count` are not used. Always 1.
QV_EXPORT int LogFastRefresh(CorvexEntry* profile, CorvexEntry** known, int count, ProfileScanProgressProc progress);
// The next readable "*.wlp" profile of the set folder as a new record the caller owns (its
// ListValue taken from the known profile of the same file name; files that cannot be read are
// passed over), or null at the end of the search, after which the next call starts a new one.
QV_EXPORT CorvexEntry* LogGetNextProfile(CorvexEntry** known, int count, ProfileScanProgressProc progress);

// A zero-filled look-up record, or null.
QV_EXPORT TabulonStruct* AllocTabulon(void);
// A zero-filled look-up column, or null.
QV_EXPORT TabulonDataStruct* AllocTabulonData(void);
// Frees the record and its columns; null is ignored.
QV_EXPORT void FreeTabulon(TabulonStruct* record);
// Frees a column chain; null is ignored.
QV_EXPORT void FreeTabulonColumns(TabulonDataStruct* first);

}  // extern "C"
