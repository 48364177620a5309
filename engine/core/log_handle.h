// The log handle layer: every log is read through a LogHandle, whether it is a plain file
// (unpacked archive members are plain files too) or an ODBC table. Read and close failures
// are shown to the user in fixed words through the engine's error display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hitcore/log_source.h"
#include "qvwin.h"

struct LogReaderState;
class LogByteSource;

// Kinds of an open log.
inline constexpr WORD kLogHandleFile = 0;
inline constexpr WORD kLogHandleOdbc = 2;

// An open log. Allocated zero-filled by LogCreateFile, freed by LogCloseHandle.
struct LogHandle {
  WORD kind = kLogHandleFile;
  HANDLE file = INVALID_HANDLE_VALUE;  // files only
  void* odbc = nullptr;                // state of an ODBC source, owned by the ODBC area
  std::string path;                    // the path as opened
  // The reading whose reader reads this log: its buffer, W3C mode and parse state. Given at
  // the open (the engine's own reading when none was given); reset when the log is closed.
  LogReaderState* reader = nullptr;
  // Where the W3C columns come from: for every position in (from, to] the last "#Fields:" line
  // starting before it starts at `at` (0: the log's first directive). Kept so that the searches
  // of a range, which probe many positions, read the log back once.
  struct FieldsLines {
    uint64_t at = 0, from = 0, to = 0;
    bool known = false;
  } fields;
};

// One file of an expanded log path (unpacked files carry the "<<VornZIP>>" prefix).
struct LogFileEntry {
  std::string path;
  uint64_t size = 0;   // bytes, as the directory listing gives them
  uint32_t time = 0;   // modification time, seconds since 1970
};

// "No handle". Every function below also takes nullptr as no handle.
#define INVALID_LOG_HANDLE (reinterpret_cast<LogHandle*>(static_cast<intptr_t>(-1)))

// Prefix of list entries that name an unpacked archive member or gzip file.
inline constexpr const char kUnpackedPrefix[] = "<<VornZIP>>";

// What the handle layer needs of the ODBC log source, which lives in its own area and
// installs these at start-up. Without them "odbc:" paths cannot be opened.
struct OdbcLogSourceOps {
  // Opens "odbc:" + connection text into `log` (kind 2); false when it cannot be opened.
  bool (*open)(const char* path, LogHandle* log);
  // Size in position units (rows x 100).
  uint64_t (*size)(LogHandle* log);
  // Moves by a 64-bit distance from begin, current or end; the new position.
  uint64_t (*seek)(LogHandle* log, int64_t distance, DWORD method);
  // Frees the source's statement, connection and row index (CVX_CloseODBC).
  void (*close)(LogHandle* log);
  // Indexes the rows of "odbc:" + connection text for a report; false when it failed.
  bool (*indexRows)(const char* connectionText);
  // The row at `position` as one line: 3 with it (its length and the next position), 1 at the end.
  int (*readLine)(LogHandle* log, uint64_t position, char* buffer, uint32_t capacity, uint32_t* length,
                  uint64_t* next);
  // Frees what the handle itself holds; the held index stays for the report.
  void (*release)(LogHandle* log);
};
// Puts stand-in ODBC source operations in place of the engine's (null: the engine's own again).
void SetOdbcLogSourceOps(const OdbcLogSourceOps* ops);
const OdbcLogSourceOps* GetOdbcLogSourceOps();

// What the log layers need of the record reader, which sits above them (the engine's
// description names it). Without a reader no record can be found, so range searches find nothing.
struct LogReaderHooks {
  // Forgets the buffer of the log's reader and leaves W3C mode (ResetLogReader); run on every
  // close.
  void (*reset)(LogHandle* log);
  // ReadLogRecord reduced to the record's time: reads the first request at or after `pos`
  // within `window` bytes. 3 with its time and the position behind it; 2 when none within the
  // window but the data goes on (the position where to go on); 1 at the end; 4 when a read
  // failed; any other result of an ODBC source is passed through.
  WORD (*readTime)(LogHandle* log, uint64_t pos, uint32_t window, uint32_t* time, uint64_t* next);
  // ReadLogRecord itself, into the caller's record.
  WORD (*readRecord)(LogHandle* log, uint64_t pos, HitRecord* record, uint64_t* next, uint32_t window);
  // Before a W3C extended log is read from `position` (a record searched for in its middle or
  // at its end, a reopen): puts in force the "#Fields:" columns that govern that position
  // (RecheckW3CFieldsAt). 0 when they are faulty (message shown), else 1. Null: the columns in
  // force stay.
  WORD (*recheckW3CAt)(LogHandle* log, uint64_t position);
  // Bytes of the engine's record, 0 for a HitRecord. A larger record begins with a HitRecord and
  // holds plain values past it (copied as bytes); readRecord and readFrom are given only records
  // of that size, and a report reads ahead into batches of them.
  uint32_t recordSize;
  // ReadLogRecord with a reader state and byte source of the caller's (a chunk's parser on its
  // own thread), reading as readRecord does with the log's; null: the log is read in order
  // only, on one thread.
  int (*readFrom)(LogReaderState& reader, LogByteSource* source, uint64_t position, HitRecord* record, uint64_t* next,
                  uint32_t window);
};
// Puts a stand-in reader in place of the engine's (null: the engine's own again).
void SetLogReaderHooks(const LogReaderHooks* hooks);
const LogReaderHooks* GetLogReaderHooks();
// The size of the records the installed reader makes (at least a HitRecord).
size_t EngineRecordSize();

// Opens a log: "<<VornZIP>>" + path opens that path, "odbc:..." an ODBC source (kind 2),
// anything else a file with the given CreateFileA arguments. INVALID_LOG_HANDLE on failure.
// `reader` reads it (null: the engine's own reading outside sessions).
LogHandle* LogCreateFile(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, LogReaderState* reader = nullptr);
// Opens a log for reading as the engine does everywhere (read, share read/write, existing, sequential).
// Only regular files are opened: a pipe, device or folder is refused without waiting for a
// writer. A refused or unopenable file is noted (NoteLogInputError). `reader` as for LogCreateFile.
LogHandle* LogOpenForReading(const char* path, LogReaderState* reader = nullptr);

// How opening an existing file for reading ended.
enum class LogOpenResult { kOpened, kMissing, kNotRegular, kCannotOpen };
// Opens an existing regular file for reading without ever blocking (a FIFO with no writer would
// hold the caller forever); anything else is refused. The last error is set on failure. `flags`
// as CreateFileA's.
[[nodiscard]] LogOpenResult OpenRegularFileForReading(const char* path, HANDLE* file, DWORD flags = 0);

// The log layers note why they last refused a log or failed to unpack one (codes of
// hitcore/log_source.h); the client reads it with CVX_GetLastLogError.
void NoteLogInputError(WORD code, std::string_view path);
// The handle's kind (file for no handle).
WORD LogHandleType(const LogHandle* log);
// Size in bytes (ODBC: rows x 100); 0 for no handle or when it cannot be taken.
uint64_t LogGetFileSize(LogHandle* log);

// What a log file was when a run first opened it. Positions found in it hold as long as its path
// names the same file (device and inode), the file is no shorter, and its head is the same; a
// log that only grows at its end stays the same log.
struct LogFileIdentity {
  bool known = false;  // false for ODBC sources and files that could not be looked at
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  uint32_t headLength = 0;  // the first bytes, up to 4096, as they were
  uint64_t headHash = 0;
};
// The identity of the file open in `log` now (unknown for no handle and ODBC sources).
LogFileIdentity LogIdentityOf(LogHandle* log);
// Whether the file open in `log` is still the one `was` describes and still at its path. When it
// is not (moved away, replaced, cut short or rewritten) kLogErrorChanged is noted with the
// log's path. An unknown identity is never taken for a change.
[[nodiscard]] bool LogUnchangedSince(LogHandle* log, const LogFileIdentity& was);
// Moves the read position (FILE_BEGIN, FILE_CURRENT, FILE_END); the new position, 0 for no handle.
uint64_t LogSetFilePointer(LogHandle* log, int64_t distance, DWORD method);
// Reads up to `count` bytes at the current position; a failure is shown as "Error reading log
// file %s.". ODBC sources are not read here: success with nothing read.
[[nodiscard]] BOOL LogReadFile(LogHandle* log, void* buffer, DWORD count, DWORD* read, LPOVERLAPPED overlapped);
// Resets the record reader, closes and frees the handle; a failed close is shown as "Error
// closing log file %s.". 1 when closed, 0 for no handle or a failed close.
BOOL LogCloseHandle(LogHandle* log);

// ReadFile that shows "Error reading from file handle %.8lX." on failure; the read result.
[[nodiscard]] BOOL ReadFileChecked(HANDLE file, void* buffer, DWORD count, DWORD* read, LPOVERLAPPED overlapped);
