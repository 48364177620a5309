#include "log_handle.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/stat.h>

#include "engine_state.h"
#include "error_display.h"
#include "log_reader.h"
#include "qvwin/file.h"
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

}  // namespace

void SetOdbcLogSourceOps(const OdbcLogSourceOps* ops) { g_odbc = ops; }
const OdbcLogSourceOps* GetOdbcLogSourceOps() { return g_odbc; }
void SetLogReaderHooks(const LogReaderHooks* hooks) { g_reader = hooks; }
const LogReaderHooks* GetLogReaderHooks() { return g_reader; }

LogOpenResult OpenRegularFileForReading(const char* path, HANDLE* file) {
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
  *file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (*file == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? LogOpenResult::kMissing
                                                                   : LogOpenResult::kCannotOpen;
  }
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
  if (StartsWith(path, kUnpackedPrefix, false)) path += sizeof(kUnpackedPrefix) - 1;
  if (StartsWith(path, "odbc:", true)) {
    log->kind = kLogHandleOdbc;
    log->path = path;
    if (g_odbc && g_odbc->open && g_odbc->open(path, log)) return log;
    delete log;
    return INVALID_LOG_HANDLE;
  }
  HANDLE file = INVALID_HANDLE_VALUE;
  bool readOnly = (access & ~(GENERIC_READ | FILE_READ_DATA)) == 0;
  if (disposition == OPEN_EXISTING && readOnly) {
    // Logs are only ever read: refuse what is not a regular file, and never block on it.
    LogOpenResult r = OpenRegularFileForReading(path, &file);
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
  if (log->kind == kLogHandleOdbc) return g_odbc && g_odbc->size ? g_odbc->size(log) : 0;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(log->file, &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool LogStillAtItsPath(const LogHandle* log) {
  if (IsNoHandle(log) || log->kind != kLogHandleFile) return false;
  // The path is opened as any log is (its spelling mapped the same way), never waiting.
  const DWORD error = GetLastError();
  HANDLE named = INVALID_HANDLE_VALUE;
  const bool opened = OpenRegularFileForReading(log->path.c_str(), &named) == LogOpenResult::kOpened;
  struct stat open {}, now {};
  const bool same = opened && fstat(qvp::FdOfHandle(log->file), &open) == 0 && fstat(qvp::FdOfHandle(named), &now) == 0 &&
                    open.st_dev == now.st_dev && open.st_ino == now.st_ino;
  if (opened) CloseHandle(named);
  SetLastError(error);
  return same;
}

uint64_t LogSetFilePointer(LogHandle* log, int64_t distance, DWORD method) {
  if (IsNoHandle(log)) return 0;
  if (log->kind == kLogHandleOdbc) return g_odbc && g_odbc->seek ? g_odbc->seek(log, distance, method) : 0;
  LARGE_INTEGER move{};
  move.QuadPart = distance;
  LARGE_INTEGER now{};
  if (!SetFilePointerEx(log->file, move, &now, method)) return static_cast<uint64_t>(-1);
  return static_cast<uint64_t>(now.QuadPart);
}

BOOL LogReadFile(LogHandle* log, void* buffer, DWORD count, DWORD* read, LPOVERLAPPED overlapped) {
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

BOOL LogCloseHandle(LogHandle* log) {
  if (IsNoHandle(log)) return FALSE;
  // A report's reader thread may be reading this log, and the reset below is its state.
  PauseReportReadAhead(log);
  if (g_reader && g_reader->reset) g_reader->reset(log);
  BOOL closed = TRUE;
  if (log->kind == kLogHandleOdbc) {
    // The ODBC source stays open for the report until the log set's close releases it.
    if (g_odbc && g_odbc->release) g_odbc->release(log);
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
    snprintf(text, sizeof text, "Error reading from file handle %.8" PRIXPTR ".", reinterpret_cast<uintptr_t>(file));
    DisplayEngineError(text);
  }
  return ok;
}

extern "C" {

WORD CVX_GetLastLogError(LPSTR path, DWORD size) {
  const hitcore::EngineState& engine = hitcore::Engine();
  if (path && size > 0) std::snprintf(path, size, "%s", engine.LastLogErrorPath.c_str());
  return engine.LastLogError;
}

void CVX_ClearLastLogError() { NoteLogInputError(0, ""); }

}  // extern "C"
