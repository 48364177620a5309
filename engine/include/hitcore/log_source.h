// Log sources as the engine and its client modules share them: the summary of an expanded
// log path that a profile keeps, the source-kind flags, and the log-set and unpack exports.
#pragma once

#include <cstdint>

#include "qvwin/types.h"

#include "hitcore/profile.h"  // the profile record keeps LogFileSummary and the LOGSOURCE_* flags

// Kinds of a LogFileSummary: the kind of the last file that set it.
inline constexpr WORD kLogSummaryPlain = 0;
inline constexpr WORD kLogSummaryZip = 1;
inline constexpr WORD kLogSummaryOdbc = 2;
inline constexpr WORD kLogSummaryGzip = 3;

// Why a log could not be read (CVX_GetLastLogError, and the error code of a log set left empty
// by it).
inline constexpr WORD kLogErrorNotRegular = 0x8020;   // a pipe, device or folder, refused
inline constexpr WORD kLogErrorCannotOpen = 0x8021;   // a regular file that cannot be opened
inline constexpr WORD kLogErrorArchive = 0x8022;      // an archive that could not be unpacked (shown)
inline constexpr WORD kLogErrorUnpackLimit = 0x8023;  // unpacking stopped at the size limit (shown)
// A log rotated, replaced, cut short or rewritten while a run read it: positions found in it no
// longer hold. Its path is noted.
inline constexpr WORD kLogErrorChanged = 0x8027;

struct HitRecord;  // one parsed request, owned by the record reader's area

extern "C" {

// Deletes every file (not folder) of `folder` matching the wildcard `pattern`.
QV_EXPORT void CVX_DeleteFiles(LPCSTR folder, LPCSTR pattern);
// Deletes all files of the profile's unpack folder, its QV_ZIP.INI included, so numbering restarts.
QV_EXPORT void CVX_DeleteTempZIPFiles(LPCSTR profileName);

// Why the log layers last refused a log or failed to unpack one: 0 or a kLogError* code, with
// the file's path in `path` (`size` bytes; may be null). Archive failures were already shown
// to the user by the engine; the others are for the client to report.
QV_EXPORT WORD CVX_GetLastLogError(LPSTR path, DWORD size);
// Forgets the last log error (before a run, so what is read afterwards is that run's).
QV_EXPORT void CVX_ClearLastLogError(void);

// Opens the log set of a report: reads the profile file (set folder + `profileFileName`) into
// `profile`, resolves its log path (local paths against the set folder, remote logs through
// their downloaded copy) and opens the files holding records of [rangeStart, rangeEnd]. 0 with
// the first file's start and end positions, its name in `firstLogName` (260 bytes) and the
// profile's DNSLookup in *dnsLookup (0 when host names cannot be resolved); 0xFFFF otherwise,
// with *errorCode 0x8002 when the files found were empty, or a kLogError* code when no file
// could be read for that reason.
QV_EXPORT WORD RemoteADT_Cre8Report(WORD clientSlot, CorvexEntry* profile, LPCSTR profileFileName, DWORD rangeStart,
                                    DWORD rangeEnd, uint64_t* fileStart, uint64_t* fileEnd, LPSTR firstLogName,
                                    HWND owner, DWORD* dnsLookup, WORD* errorCode);
// The first and last record times over the files of `logPath` (archives unpacked; the
// profile names the unpack folder and receives the source-kind flags): 1 when both were found,
// 0 also when an archive could not be unpacked whole (CVX_GetLastLogError tells why).
[[nodiscard]] QV_EXPORT int GetLogFileStartAndEndTimes(CorvexEntry* profile, LPCSTR logPath, DWORD* firstTime, DWORD* lastTime);

// Reads the next record of the open log set at *position (window 100000) into `record`;
// *position moves behind it and *recordRead becomes 1 for a record. 3 record, 2 a stretch
// without a request (read on from *position), 1 end of this file, 4 the rest of the file
// cannot be read, other reader results passed through. Slot, capacity and session are not used.
[[nodiscard]] QV_EXPORT WORD RemoteADT_GetReportRecord(WORD clientSlot, DWORD capacity, HitRecord* record, WORD* recordRead,
                                         uint64_t* position, HANDLE session, WORD* errorCode);
// Closes the log set: its open log, its ODBC source and its entries. Always 0.
QV_EXPORT WORD RemoteADT_CloseReport(WORD clientSlot, WORD* errorCode);
}
