// A report session: one pass of the engine over the log files of one profile for one time
// range. The client creates it (CVX_Cre8Report), advances it one record per call
// (CVX_PeekReport) from its own message loop and closes it (CVX_CloseReport). Every record
// that passes the profile's filters becomes detail-report lines (types 1-4), is counted into
// the summary analysis (type 6), or is only counted (type 5). Each session owns its log set,
// record reader and host-name ring slot, so several sessions may be open and stepped in turn.
#pragma once

#include <climits>
#include <cstdint>
#include <type_traits>

#include "hitcore/hit_record.h"
#include "qvwin/types.h"

struct CorvexEntry;
struct DetailGroup;      // one group of the detail report, owned by the detail-report area
struct DetailGroupIndex;  // the detail report's groups by key and its open group files, same area
struct AnalysisContext;  // the analysis of a type-6 session, owned by the analysis area
struct ReportRun;        // what a running session owns, inside the engine

// Report types.
enum : DWORD {
  kReportDetailFirst = 1,
  kReportDetailed = 2,
  kReportStandard = 3,
  kReportDetailKept = 4,  // detail report whose group files stay after the close
  kReportCountOnly = 5,   // records are read, counted and filtered only
  kReportSummary = 6,     // summary analysis
};

// Result and error codes of the session exports (besides those of opening the log set).
enum : WORD {
  kSessionOk = 0,
  kSessionEnd = 0xFFFF,            // failed, or the session has finished
  kSessionLogsEmpty = 0x8002,      // the log files found held no byte
  kSessionCannotOpen = 0x8008,     // a log or group file could not be opened or written
  kSessionOutOfMemory = 0x8009,    // out of memory, or the analysis failed
};

// Sizes of the session's text fields and buffers.
inline constexpr int kSessionPathSize = 260;
inline constexpr int kSessionDescriptionSize = 55;
inline constexpr int kSessionLanguageSize = 79;
inline constexpr int kSessionTextSize = 3096;
inline constexpr DWORD kSessionRecordCapacity = 25600;  // capacity handed to the reader
inline constexpr int kSessionColumns = 16;

// One session, zero-filled at creation. The client holds it as a movable block handle.
struct ReportSession {
  HWND OwnerWindow;
  DWORD DnsLookup;          // host-name look-ups for this session (the profile's DNSLookup, 0 when unavailable)
  DWORD OverrideMultiHome;  // copy of the profile's value
  DWORD RangeStart;         // first second of the range
  LONG RangeEnd;            // last second of the range
  uint64_t FileStart;       // first record of the current file in the range
  uint64_t FileEnd;         // last such record
  uint64_t ReadPosition;    // next record to read in the current file
  LONG PendingRecords;      // 1 after a record was read and before it was counted
  uint64_t RecordEnd;       // just past the last record read and counted
  DWORD PercentDone;        // 0-100
  DWORD RecordCount;        // records read so far
  DWORD DnsTimeout;         // milliseconds
  char SetFolder[kSessionPathSize];
  char SetParentFolder[kSessionPathSize];
  char SetRootFolder[kSessionPathSize];
  char FirstLogName[kSessionPathSize];  // first log of the set (a remote log's URL, cut to 80)
  char ProfileFileName[kSessionPathSize];
  char ProfileDescription[kSessionDescriptionSize];
  DWORD ReportType;
  DWORD SortOrder;   // of the detail report
  WORD ModeFlag;     // the report order; 1 selects the interval layouts chosen for the range
  LONG GroupCount;   // detail groups
  LONG WriteGroup;   // group receiving the next detail line
  LONG ViewGroup;    // group selected for viewing
  WORD GroupSerial;  // low 12 bits name the group files
  char StyleName[kSessionPathSize];
  char LanguageName[kSessionLanguageSize];
  char OutputFolder[PATH_MAX];  // the report file: any length Linux takes
  DWORD HeaderBuilt;
  DWORD HeaderLineCount;
  DWORD HeaderLength;
  char HeaderText[kSessionTextSize];
  char LineBuffer[kSessionTextSize];
  HitRecord Record;  // the record being read; keeps its line buffer from one read to the next
  WORD OpenGroupFiles;
  DetailGroup** Groups;  // locked array of GroupCount group records
  HGLOBAL GroupsHandle;  // the block of that array, 0 when none
  DWORD LineWidth;       // of the detail report, in characters
  DWORD ColumnWidths[kSessionColumns];
  HGLOBAL AnalysisHandle;     // the AnalysisContext block of a type-6 session
  AnalysisContext* Analysis;  // that context while locked
  CorvexEntry* Profile;       // the caller's record, re-read from its file
  HGLOBAL TemplateSections;   // the caller's selected template sections
  WORD TemplateSectionCount;

  // Kept by this engine beyond the fields above.
  WORD ClientSlot;
  uint64_t HandedOverBytes;  // record lengths of the records handed on by the host-name ring
  WORD HandOverError;        // why the last hand-over failed: 0 user cancel, 0x8008 write, 0x8009 analysis
  WORD Ended;                // 1 once a step ended the session with a failure or a cancel
  WORD EndError;             // the error code that ending gave; every further step repeats it
  ReportRun* Run;            // what the running session owns, from CVX_Cre8Report to CVX_CloseReport
  DetailGroupIndex* GroupIndex;  // made with the first group, freed with the groups
};
static_assert(std::is_trivially_copyable_v<ReportSession>, "sessions live in zero-filled movable blocks");

extern "C" {

// Creates a session. `outputFolder` (a buffer of `outputFolderSize` bytes) is normalised in
// place against the set folder. 0 with *session set; otherwise *session is null and the
// result is 0xFFFF (no memory, a folder that does not fit, the first group file not created)
// or the code of opening the log set with *errorCode set by it (0x8002: the logs were empty).
// A detail report whose header cannot be written returns 0x8008 and the session exists.
QV_EXPORT WORD CVX_Cre8Report(HWND owner, WORD clientSlot, CorvexEntry* profile, LPCSTR profileFileName,
                              LPCSTR description, LPSTR outputFolder, int outputFolderSize, HGLOBAL* session,
                              DWORD lineWidth, WORD modeFlag, DWORD rangeStart, LONG rangeEnd, DWORD reportType,
                              DWORD sortOrder, LPCSTR styleName, LPCSTR languageName, LPCSTR title,
                              HGLOBAL templateSections, WORD templateSectionCount, WORD* errorCode);
// One step: reads, filters and hands on at most one record. 0 go on; 0xFFFF finished, with
// *errorCode 0 at the normal end (percent 100) or on the user's cancel, 0x8008 when the next
// log file cannot be opened or a group file written, 0x8009 when the analysis failed or a
// record could not be queued. *refresh (may be null) becomes 1 when the caller should refresh
// its progress display; the engine never clears it.
QV_EXPORT WORD CVX_PeekReport(WORD clientSlot, HGLOBAL session, int* refresh, WORD* errorCode);
// Up to maxSteps (at least one) steps of CVX_PeekReport in one call, for a client that polls
// between runs of steps: it stops after a step that answers other than 0 or asks for a refresh,
// and returns that step's answer. *stepsTaken (may be null) gets the number of steps taken.
QV_EXPORT WORD CVX_PeekReportSteps(WORD clientSlot, HGLOBAL session, DWORD maxSteps, int* refresh, WORD* errorCode,
                                   DWORD* stepsTaken);
// Closes the log set, cancels pending look-ups, closes (and unless type 4 deletes) the group
// files, frees the analysis and the session. The result of closing the log set (0).
QV_EXPORT WORD CVX_CloseReport(WORD clientSlot, HGLOBAL session, WORD* errorCode);

// Percent of the log set read, 0-100.
QV_EXPORT DWORD ADT_GetReportDonePercent(HGLOBAL session);
// Records read so far.
QV_EXPORT DWORD ADT_GetReportRecCount(HGLOBAL session);

// Stores the window that receives progress messages while logs are unpacked or ODBC rows
// indexed; returns it.
QV_EXPORT HWND CVX_SetProgressHWND(HWND window);
// Stores the caller's cancel word (0 go on, 1 stop reading, 2 cancel), which the engine reads
// between its steps and while it pumps messages; returns it.
QV_EXPORT int* CVX_SetCancelBOOL(int* cancelWord);

// 1 when memory ran out in the engine since the last call, which clears the note: a failed
// session step (0x8009), summary or trend-database report failed for want of memory.
QV_EXPORT BOOL CVX_TakeMemoryFailure();
// Sets the analysis workers of the reports made from now on (1 to 64; 1 reads and counts on
// the caller's thread) and returns the number set before. A client whose report ran out of
// memory with several workers makes it again with one.
QV_EXPORT int CVX_SetAnalysisWorkers(int workers);

// "Undefined Error", or string `id` of the engine's own string table, into the buffer (at
// most size - 1 characters and a NUL).
QV_EXPORT void ADT_GetErrorTxtMsg(WORD id, LPSTR buffer, WORD size);

}  // extern "C"

// A filter-definition block (a movable block the caller owns): a header, then FilterCount x
// FieldsPerFilter field descriptors, filter by filter. A descriptor's Type selects the pick
// list of its field: 0x3000 addresses, 0x3400 return values, anything else file types.
struct FilterOptionBlockHeader {
  WORD FilterCount;
  WORD FieldsPerFilter;
};
struct FilterFieldDescriptor {
  WORD Type;
  WORD Reserved;
};

extern "C" {
// The pick list of one field of a filter-definition block. *buffer (a malloc'ed buffer or null,
// reallocated to the needed length plus 100 bytes) receives the list's description text and a
// NUL, then each option's label, NUL, value, NUL; *count the number of options. 0; 0xFFFF with
// *errorCode 0x8009 when the buffer cannot be reallocated, or with 0 when the block or an index
// is not valid.
QV_EXPORT WORD ADT_GetFilterOptionList(WORD clientSlot, HGLOBAL block, WORD filterIndex, WORD fieldIndex,
                                       char** buffer, WORD* count, WORD* errorCode);
}  // extern "C"
