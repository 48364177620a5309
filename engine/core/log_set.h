// The log set of a report: the files of a profile's log path that hold records of the report's
// time range, each with the byte range of those records, ordered by their first record time.
// Each report run has its own set. Range positions are found by binary search over the record
// times, read through the record reader's hooks (log_handle.h) by the reader each log was
// opened with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log_sources.h"

struct ReportRun;

// Result and error codes of the log-set operations.
enum : WORD {
  kLogSetOk = 0,
  kLogSetFailed = 0xFFFF,
  kLogSetFilesEmpty = 0x8002,     // the files found held no byte
  kLogSetCannotOpenNext = 0x8008,  // the next file of the set cannot be opened
};

// Reader windows: how far a read may skip non-request lines.
inline constexpr uint32_t kReadWindow = 100000;
inline constexpr uint32_t kTailReadWindow = 16384;

// One file of a report's log set.
struct LogSetEntry {
  std::string path;        // as listed ("<<VornZIP>>" for unpacked files)
  uint64_t start = 0;      // first record at or after the range start
  uint64_t end = 0;        // last record at or before the range end, or the end of the data
  uint32_t firstTime = 0;  // first and last record time in the range
  uint32_t lastTime = 0;
  uint64_t offset = 0;     // sum of (end - start + 1) over the entries before it
  // The file as its range was found in it: every later open and the end of its reading check
  // that it is still that file. Records are read up to its size then, also when it grew since.
  LogFileIdentity identity;
};

// A run's log set; the report session reads it and moves through it.
struct LogSet {
  std::vector<LogSetEntry> entries;
  size_t current = 0;                     // index of the entry being read
  LogHandle* log = INVALID_LOG_HANDLE;    // open log of the current entry
  uint64_t total = 0;                     // sum of (end - start + 1)
};

// Start of the record before `position`: an ODBC source steps back one row (100 units); a
// file goes back to the start of the line holding the last visible byte before `position`
// (line ends within its last three bytes are passed over). 0 at the start or on a read failure.
uint64_t FindPreviousRecordStart(LogHandle* log, uint64_t position);

// Where the records of [from, to] lie in an open log.
struct LogTimeRange {
  uint64_t start = 0;
  uint64_t end = 0;
  uint32_t firstTime = 0;
  uint32_t lastTime = 0;
};
// Finds the range; false when the log holds no record or none in the range.
bool LocateTimeRangeInLog(LogHandle* log, uint32_t from, uint32_t to, LogTimeRange* range);

// Time of the first record at or after position 0, read within `window`: true when found.
[[nodiscard]] bool ReadLogFirstRecordTime(LogHandle* log, uint32_t window, uint32_t* time);
// Time of the last record, stepping back line by line from the end: true when found.
[[nodiscard]] bool ReadLogLastRecordTime(LogHandle* log, uint32_t* time);

// Binary search between `low` and `high`, then a forward scan; stretches without a request are
// stepped over. Mode 1: the position of the first record at or after `target`. Mode 0: the
// position of the last record at or before `target` (the range end is its last second), or
// `high` when the scan reaches it. False when no such record exists.
bool SearchLogPositionByTime(LogHandle* log, int mode, uint32_t target, uint64_t low, uint64_t high,
                             uint64_t* position, uint32_t* time);

// Where a report's logs are read from. Local and ODBC paths come back as they are (local ones
// still to be normalised against the set folder); a remote log must have been downloaded and
// its local copy is used, with the URL cut to 80 characters as the first log name. 0, or
// 0xFFFF for a remote log not downloaded yet.
WORD ResolveReportLogPath(std::string_view logPath, std::string_view downloadedCopy, std::string* localText,
                          std::string* firstLogName);

// Opens the run's log set of [from, to] over the expanded `localText` (archives unpacked): keeps each
// file holding records of the range, sorts them by first record time, opens the first and gives
// its start and end. `firstLogName` is set to the first local file unless already filled.
// 0, or 0xFFFF with *errorCode 0x8002 when the files were empty, a kLogError* code when the
// files were refused, their archives could not be unpacked or the first file changed since its
// range was found (0 otherwise).
[[nodiscard]] WORD OpenLogSet(ReportRun& run, HWND window, const LogSourceProfile& profile, std::string_view localText,
                              uint32_t from, uint32_t to, uint64_t* start, uint64_t* end, std::string* firstLogName,
                              WORD* errorCode);

// A report's profile forces its run's date order (LogFileFormat 8-10, 34-36; any other code
// clears it) for the life of the report; the order in force before is put back when the run's
// log set is closed (CloseLogSet) or RestoreDateOrderAfterReport is called.
void ApplyReportDateOrder(ReportRun& run, WORD logFileFormat);
void RestoreDateOrderAfterReport(ReportRun& run);

// Reads the run's next record at *position within kReadWindow (the reader's result: 3 with the
// record, *position behind it and *recordRead 1); 1 when no log is open.
[[nodiscard]] WORD ReadLogSetRecord(ReportRun& run, HitRecord* record, WORD* recordRead, uint64_t* position);
// The same, the record lent where the read ahead keeps it (*record, else `own`; *hold keeps it
// there: see LendReportRecordAhead); without a `hold` it is read into `own`. *notes, when
// asked for, as LendReportRecordAhead gives them.
[[nodiscard]] WORD LendLogSetRecord(ReportRun& run, HitRecord* own, HitRecord** record, std::shared_ptr<void>* hold,
                                    WORD* recordRead, uint64_t* position, uint8_t* notes = nullptr);
// Closes the run's open log, empties its set and puts back the date order.
void CloseLogSet(ReportRun& run);

// Whether the file being read is still the one its range was found in (see LogUnchangedSince):
// false, with kLogErrorChanged and its path noted, when it was moved away, replaced, cut short
// or rewritten.
[[nodiscard]] bool CurrentLogUnchanged(ReportRun& run);

// Moves to the next file of the set: checks the file read (CurrentLogUnchanged), closes it and
// opens the next entry. 0 with its start and end; 0xFFFF with error 0 after the last file;
// 0xFFFF with 0x8008 when the next file cannot be opened, or kLogErrorChanged when the file read
// or the one opened is no longer the file its range was found in.
[[nodiscard]] WORD AdvanceLogSet(ReportRun& run, uint64_t* start, uint64_t* end, WORD* errorCode);

// The first and last record times over the files of a log path (archives unpacked): true only
// when both were found.
[[nodiscard]] bool GetLogPathStartAndEndTimes(const LogSourceProfile& profile, std::string_view text, uint32_t* first,
                                uint32_t* last);
