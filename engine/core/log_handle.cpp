#include "log_handle.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "engine_description.h"
#include "engine_state.h"
#include "error_display.h"
#include "log_reader.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"
#include "record_read_ahead.h"

namespace {

const OdbcLogSourceOps* g_odbc = nullptr;
const LogReaderHooks* g_reader = nullptr;

bool IsNoHandle(const LogHandle* log) { return log == nullptr || log == INVALID_LOG_HANDLE; }

bool StartsWith(const char* text, const char* prefix, bool noCase) {
  size_t n = strlen(prefix);
  return noCase ? strncasecmp(text, prefix, n) == 0 : strncmp(text, prefix, n) == 0;
}

void ShowPathError(const char* format, const std::string& path) {
  DisplayEngineError(FormatEngineText(format, path).c_str());
}

// How much of a log's head tells a log rewritten in place from the same log grown longer.
constexpr uint32_t kIdentityHeadBytes = 4096;

// FNV-1a of the first `length` bytes of the file; false when they cannot all be read.
bool HashHead(int fd, uint32_t length, uint64_t* hash) {
  // The buffer bounds `length`: callers pass at most kIdentityHeadBytes, and a larger value would
  // write past it.
  char head[kIdentityHeadBytes];
  uint32_t got = 0;
  while (got < length) {
    // pread takes its own offset, so hashing leaves the file position alone. A short read is
    // continued from `got`; a 0 before `length` means the file is now shorter, and counts as
    // failure.
    const ssize_t r = pread(fd, head + got, length - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<uint32_t>(r);
  }
  uint64_t h = 14695981039346656037ull;
  for (uint32_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(head[i])) * 1099511628211ull;
  *hash = h;
  return true;
}

}  // namespace

void SetOdbcLogSourceOps(const OdbcLogSourceOps* ops) { g_odbc = ops; }
const OdbcLogSourceOps* GetOdbcLogSourceOps() { return g_odbc ? g_odbc : hitcore::ThisEngine().seams.odbcLogSource; }
void SetLogReaderHooks(const LogReaderHooks* hooks) { g_reader = hooks; }
const LogReaderHooks* GetLogReaderHooks() { return g_reader ? g_reader : hitcore::ThisEngine().seams.logReader; }

size_t EngineRecordSize() {
  const LogReaderHooks* hooks = GetLogReaderHooks();
  // A table that gives 0 or a size below a HitRecord still yields sizeof(HitRecord), so a batch
  // sized by this has room for the part that every record begins with.
  return hooks && hooks->recordSize > sizeof(HitRecord) ? hooks->recordSize : sizeof(HitRecord);
}

LogOpenResult OpenRegularFileForReading(const char* path, HANDLE* file, DWORD flags) {
  *file = INVALID_HANDLE_VALUE;
  const DWORD attributes = path && *path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return LogOpenResult::kMissing;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    return LogOpenResult::kNotRegular;
  }
  // The open itself never waits, also on a FIFO; what it opened is then checked.
  *file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (*file == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? LogOpenResult::kMissing
                                                                   : LogOpenResult::kCannotOpen;
  }
  // The attributes above only rule out folders, so pipes and devices are caught here. Testing the
  // opened handle rather than the path also covers a path that came to name something else between
  // the two calls.
  if (GetFileType(*file) != FILE_TYPE_DISK) {
    CloseHandle(*file);
    *file = INVALID_HANDLE_VALUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return LogOpenResult::kNotRegular;
  }
  return LogOpenResult::kOpened;
}

void NoteLogInputError(WORD code, std::string_view path) {
  hitcore::EngineState& engine = hitcore::Engine();
  engine.LastLogError = code;
  engine.LastLogErrorPath = std::string(path);
}

LogHandle* LogCreateFile(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                         DWORD flags, LogReaderState* reader) {
  if (!path) return INVALID_LOG_HANDLE;
  LogHandle* log = new (std::nothrow) LogHandle();
  if (!log) return INVALID_LOG_HANDLE;
  log->reader = reader ? reader : &DefaultLogReader();
  // The prefix goes first, so the path kept in the handle is the real one, which LogUnchangedSince
  // looks up later. The -1 leaves out the terminating NUL: 12 bytes of array, 11 characters
  // skipped.
  if (StartsWith(path, kUnpackedPrefix, false)) path += sizeof(kUnpackedPrefix) - 1;
  if (StartsWith(path, "odbc:", true)) {
    log->kind = kLogHandleOdbc;
    log->path = path;
    // Kind and path are filled in before the source sees the handle. When it declines, the handle
    // is freed here and no log error is noted.
    if (const OdbcLogSourceOps* odbc = GetOdbcLogSourceOps(); odbc && odbc->open && odbc->open(path, log)) return log;
    delete log;
    return INVALID_LOG_HANDLE;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  // True when no access bit besides the two read bits is asked for. Such opens of existing files
  // ignore the caller's `share`, `security` and `flags`, which count only in the other branch.
  bool readOnly = (access & ~(GENERIC_READ | FILE_READ_DATA)) == 0;
  if (disposition == OPEN_EXISTING && readOnly) {
    // Logs are only ever read: refuse what is not a regular file, and never block on it.
    // Every read of a log gives its position (several threads read it at once): the handle keeps
    // no pointer, and a read need not move it, one system call fewer each.
    LogOpenResult r = OpenRegularFileForReading(path, &file, FILE_FLAG_OVERLAPPED);
    // A missing file is not noted: the caller learns of it from the invalid handle and the last
    // error.
    if (r == LogOpenResult::kNotRegular) NoteLogInputError(kLogErrorNotRegular, path);
    if (r == LogOpenResult::kCannotOpen) NoteLogInputError(kLogErrorCannotOpen, path);
  } else {
    file = CreateFileA(path, access, share, security, disposition, flags, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    delete log;
    return INVALID_LOG_HANDLE;
  }
  log->kind = kLogHandleFile;
  log->file = file;
  log->path = path;
  return log;
}

LogHandle* LogOpenForReading(const char* path, LogReaderState* reader) {
  return LogCreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, reader);
}

WORD LogHandleType(const LogHandle* log) { return IsNoHandle(log) ? kLogHandleFile : log->kind; }

uint64_t LogGetFileSize(LogHandle* log) {
  if (IsNoHandle(log)) return 0;
  if (log->kind == kLogHandleOdbc) {
    const OdbcLogSourceOps* odbc = GetOdbcLogSourceOps();
    return odbc && odbc->size ? odbc->size(log) : 0;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(log->file, &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

// `known` is set last, so a failure on the way returns an identity that LogUnchangedSince takes as
// no change. An empty file is known too, with a head of 0 bytes.
LogFileIdentity LogIdentityOf(LogHandle* log) {
  LogFileIdentity id;
  if (IsNoHandle(log) || log->kind != kLogHandleFile) return id;
  const int fd = qvp::FdOfHandle(log->file);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  // A log of 100 bytes is hashed over 100, one of 10000 over 4096.
  id.headLength = static_cast<uint32_t>(std::min<uint64_t>(id.size, kIdentityHeadBytes));
  if (!HashHead(fd, id.headLength, &id.headHash)) return id;
  id.known = true;
  return id;
}

bool LogUnchangedSince(LogHandle* log, const LogFileIdentity& was) {
  if (!was.known || IsNoHandle(log) || log->kind != kLogHandleFile) return true;
  const int fd = qvp::FdOfHandle(log->file);
  struct stat now {}, named {};
  // The path is looked up as any log path is (its spelling mapped the same way), never opened.
  const std::optional<std::string> path = qvp::ResolveExisting(log->path);
  uint64_t head = 0;
  // The open file is compared with `was`, then the path with the open file, which catches a log
  // renamed or replaced while its old inode stays open. The head is hashed over the old length: a
  // log grown from 100 to 5000 bytes is compared by its first 100. Hashing comes last because it
  // reads the file.
  const bool same = fd >= 0 && fstat(fd, &now) == 0 && static_cast<uint64_t>(now.st_dev) == was.device &&
                    static_cast<uint64_t>(now.st_ino) == was.inode && static_cast<uint64_t>(now.st_size) >= was.size &&
                    path && stat(path->c_str(), &named) == 0 && named.st_dev == now.st_dev &&
                    named.st_ino == now.st_ino && HashHead(fd, was.headLength, &head) && head == was.headHash;
  if (!same) NoteLogInputError(kLogErrorChanged, log->path);
  return same;
}

uint64_t LogSetFilePointer(LogHandle* log, int64_t distance, DWORD method) {
  if (IsNoHandle(log)) return 0;
  if (log->kind == kLogHandleOdbc) {
    const OdbcLogSourceOps* odbc = GetOdbcLogSourceOps();
    return odbc && odbc->seek ? odbc->seek(log, distance, method) : 0;
  }
  LARGE_INTEGER move{};
  move.QuadPart = distance;
  LARGE_INTEGER now{};
  // A failed move gives the largest uint64_t, not 0, which is also a valid position.
  if (!SetFilePointerEx(log->file, move, &now, method)) return static_cast<uint64_t>(-1);
  return static_cast<uint64_t>(now.QuadPart);
}

BOOL LogReadFile(LogHandle* log, void* buffer, DWORD count, DWORD* read, LPOVERLAPPED overlapped) {
  // Cleared first, so that failures and ODBC logs also report 0 bytes.
  if (read) *read = 0;
  if (IsNoHandle(log)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (log->kind == kLogHandleOdbc) return TRUE;
  if (ReadFile(log->file, buffer, count, read, overlapped)) return TRUE;
  ShowPathError("Error reading log file %s.", log->path);
  return FALSE;
}

// The order matters: read-ahead stops before the reader state is reset, and the handle is freed
// last because the reset, the release and the message still use it. It is freed even when closing
// fails, so after FALSE the pointer must not be used or closed again.
BOOL LogCloseHandle(LogHandle* log) {
  if (IsNoHandle(log)) return FALSE;
  // A report's reader thread may be reading this log, and the reset below is its state.
  PauseReportReadAhead(log);
  if (const LogReaderHooks* reader = GetLogReaderHooks(); reader && reader->reset) reader->reset(log);
  BOOL closed = TRUE;
  if (log->kind == kLogHandleOdbc) {
    // The ODBC source stays open for the report until the log set's close releases it.
    if (const OdbcLogSourceOps* odbc = GetOdbcLogSourceOps(); odbc && odbc->release) odbc->release(log);
  } else if (!CloseHandle(log->file)) {
    closed = FALSE;
    ShowPathError("Error closing log file %s.", log->path);
  }
  delete log;
  return closed;
}

BOOL ReadFileChecked(HANDLE file, void* buffer, DWORD count, DWORD* read, LPOVERLAPPED overlapped) {
  BOOL ok = ReadFile(file, buffer, count, read, overlapped);
  if (!ok) {
    char text[64];
    // At least eight hex digits, so handle 0x1C shows as 0000001C; with 16 digits the text is 48
    // characters and still fits.
    snprintf(text, sizeof text, "Error reading from file handle %.8" PRIXPTR ".", reinterpret_cast<uintptr_t>(file));
    DisplayEngineError(text);
  }
  return ok;
}

extern "C" {

WORD CVX_GetLastLogError(LPSTR path, DWORD size) {
  const hitcore::EngineState& engine = hitcore::Engine();
  // A long path is cut to `size` - 1 characters and terminated. With a null path or size 0 only
  // the code is returned, and reading does not clear it.
  if (path && size > 0) std::snprintf(path, size, "%s", engine.LastLogErrorPath.c_str());
  return engine.LastLogError;
}

void CVX_ClearLastLogError() { NoteLogInputError(0, ""); }

}  // extern "C"
