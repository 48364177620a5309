// Files and folders over POSIX with Win32 semantics: handles in the kernel handle table,
// the 16-bit style HFILE calls, attributes, wildcard searches, copies, renames, folders,
// temporary names, disk space. Every existing path is looked up without case; "\" is a
// separator on input; a created entry keeps the case it was given.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "qvwin/time.h"  // qvp::FileTimeFromUnix / UnixFromFileTime
#include "qvwin/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003

// 16-bit style open modes (OpenFile, _lopen). Share modes are accepted and not enforced.
#define OF_READ 0x00000000
#define OF_WRITE 0x00000001
#define OF_READWRITE 0x00000002
#define OF_SHARE_COMPAT 0x00000000
#define OF_SHARE_EXCLUSIVE 0x00000010
#define OF_SHARE_DENY_WRITE 0x00000020
#define OF_SHARE_DENY_READ 0x00000030
#define OF_SHARE_DENY_NONE 0x00000040
#define OF_PARSE 0x00000100
#define OF_DELETE 0x00000200
#define OF_VERIFY 0x00000400
#define OF_CANCEL 0x00000800
#define OF_CREATE 0x00001000
#define OF_PROMPT 0x00002000
#define OF_EXIST 0x00004000
#define OF_REOPEN 0x00008000
// Longer than Windows' 128 so that deep Linux paths fit; the record is never stored.
#define OFS_MAXPATHNAME MAX_PATH

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

typedef struct _OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *POFSTRUCT, *LPOFSTRUCT;

// Only Offset/OffsetHigh are used: a synchronous read or write at that position.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAA LPWIN32_FIND_DATA;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;

typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

extern "C" {
// Closes any kernel handle (also declared by the other kernel-object headers; identical declarations).
QVPLAT_API BOOL WINAPI CloseHandle(HANDLE hObject);

// Opens or creates a file (or, with FILE_FLAG_BACKUP_SEMANTICS, a folder). OPEN_ALWAYS and
// CREATE_ALWAYS leave ERROR_ALREADY_EXISTS when the file was there, else NO_ERROR.
QVPLAT_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Reads up to n bytes (0 at the end of the file is success); with lpOverlapped, at its offset.
[[nodiscard]] QVPLAT_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                                LPOVERLAPPED lpOverlapped);
// Writes all n bytes or fails; a short write fails with ERROR_DISK_FULL and reports what was written.
[[nodiscard]] QVPLAT_API BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// Moves the pointer; the distance is 64-bit when lpDistanceToMoveHigh is given (it receives the
// new high part). Returns the new low part, or INVALID_SET_FILE_POINTER with the last error set
// (NO_ERROR when that value is a genuine low part).
QVPLAT_API DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod);
QVPLAT_API BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                        DWORD dwMoveMethod);
// Low part of the size (high part out); INVALID_FILE_SIZE with NO_ERROR can be a genuine size.
QVPLAT_API DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
QVPLAT_API BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
// Cuts or extends the file at the current pointer.
[[nodiscard]] QVPLAT_API BOOL WINAPI SetEndOfFile(HANDLE hFile);
[[nodiscard]] QVPLAT_API BOOL WINAPI FlushFileBuffers(HANDLE hFile);
// Creation time is the birth time where the file system keeps one, else the last write time.
QVPLAT_API BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                                   LPFILETIME lpLastWriteTime);
// Null or zero times are left alone; the creation time cannot be set and is ignored.
QVPLAT_API BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                                   const FILETIME* lpLastWriteTime);
QVPLAT_API DWORD WINAPI GetFileType(HANDLE hFile);

// HFILE calls: the value is the handle's number, so (HANDLE)(INT_PTR)hf works with ReadFile too.
QVPLAT_API HFILE WINAPI _lopen(LPCSTR lpPathName, int iReadWrite);
// Creates or truncates for reading and writing; attribute 1 makes the new file read-only.
QVPLAT_API HFILE WINAPI _lcreat(LPCSTR lpPathName, int iAttribute);
[[nodiscard]] QVPLAT_API UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes);
// Writing 0 bytes cuts or extends the file at the pointer, as the 16-bit call did.
[[nodiscard]] QVPLAT_API UINT WINAPI _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes);
QVPLAT_API LONG WINAPI _llseek(HFILE hFile, LONG lOffset, int iOrigin);
QVPLAT_API HFILE WINAPI _lclose(HFILE hFile);
// OF_EXIST and OF_DELETE return 1 on success and leave nothing open; OF_PARSE only fills
// szPathName and returns 0. nErrCode holds the error on failure.
QVPLAT_API HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle);

// Files are ARCHIVE (plus READONLY when no write bit is set); folders are DIRECTORY.
QVPLAT_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
QVPLAT_API BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                            LPVOID lpFileInformation);
// Only READONLY has an effect (on files): it clears or restores the write bits.
QVPLAT_API BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

// The folder part is found without case; the last component is a wildcard matched without case.
// Results come sorted by name ("." and ".." first), taken when the search starts.
QVPLAT_API HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
QVPLAT_API BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
QVPLAT_API BOOL WINAPI FindClose(HANDLE hFindFile);

// A read-only file is not deleted (ERROR_ACCESS_DENIED), as on Windows.
QVPLAT_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
// MoveFileExA with MOVEFILE_COPY_ALLOWED: never replaces an existing target.
[[nodiscard]] QVPLAT_API BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
// Renames files or folders; an existing target is ERROR_ALREADY_EXISTS unless REPLACE_EXISTING
// (files only). Across file systems a file is copied then removed when COPY_ALLOWED is given,
// else ERROR_NOT_SAME_DEVICE. The fault hook sees the target path.
[[nodiscard]] QVPLAT_API BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
// Copies bytes, mode bits and last write time through a temporary file renamed into place,
// so a failure never leaves a partial target. ERROR_FILE_EXISTS when bFailIfExists and present.
[[nodiscard]] QVPLAT_API BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);

QVPLAT_API BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
QVPLAT_API BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);

// $TMPDIR or "/tmp", ending with "/". Length without the NUL, or the size needed with it.
QVPLAT_API DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
// path + "/" + 3 prefix characters + 4 hex digits + ".TMP" into a MAX_PATH buffer. uUnique 0
// picks a free number and creates the empty file; otherwise nothing is created.
QVPLAT_API UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                                        LPSTR lpTempFileName);
QVPLAT_API DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
QVPLAT_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
// Both are the program folder (no trailing "/"). Length without the NUL, or the size needed with it.
QVPLAT_API UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
QVPLAT_API UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
// Space of the file system holding the path (the current folder when null); 512-byte sectors.
QVPLAT_API BOOL WINAPI GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                                         LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);
QVPLAT_API BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                           PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
// DRIVE_FIXED for an existing folder (or null: the current one), else DRIVE_NO_ROOT_DIR.
QVPLAT_API UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName);
// The absolute path, "." and ".." folded without touching the disk; lpFilePart points at the
// last component (null when the path ends with "/").
QVPLAT_API DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);
}

#define CreateFile CreateFileA
#define GetFileAttributes GetFileAttributesA
#define GetFileAttributesEx GetFileAttributesExA
#define SetFileAttributes SetFileAttributesA
#define FindFirstFile FindFirstFileA
#define FindNextFile FindNextFileA
#define DeleteFile DeleteFileA
#define MoveFile MoveFileA
#define MoveFileEx MoveFileExA
#define CopyFile CopyFileA
#define CreateDirectory CreateDirectoryA
#define RemoveDirectory RemoveDirectoryA
#define GetTempPath GetTempPathA
#define GetTempFileName GetTempFileNameA
#define GetCurrentDirectory GetCurrentDirectoryA
#define SetCurrentDirectory SetCurrentDirectoryA
#define GetWindowsDirectory GetWindowsDirectoryA
#define GetSystemDirectory GetSystemDirectoryA
#define GetDiskFreeSpace GetDiskFreeSpaceA
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExA
#define GetDriveType GetDriveTypeA
#define GetFullPathName GetFullPathNameA

namespace qvp {

// fopen after case-insensitive resolution ("r" modes need an existing file); nullptr with
// errno and the last error set on failure.
QVPLAT_API FILE* FOpen(std::string_view path, const char* mode);
// How a whole-file read ended; converts to true only for Ok.
enum class ReadStatus { Ok, Missing, CannotOpen, TooLarge, ReadError };
struct [[nodiscard]] ReadResult {
  ReadStatus status;
  explicit operator bool() const { return status == ReadStatus::Ok; }
};
// What a whole-file read accepts unless the caller says otherwise.
inline constexpr size_t kWholeFileLimit = size_t{256} << 20;
// The whole content of a file (found without regard to case) into `out`. A file of more than
// `maxBytes` is refused as TooLarge with ERROR_FILE_TOO_LARGE, never read in part; on any
// failure `out` is empty and the last error is set.
[[nodiscard]] QVPLAT_API ReadResult ReadWholeFile(std::string_view path, std::string& out,
                                                  size_t maxBytes = kWholeFileLimit);
// True for an existing entry that is not a folder.
QVPLAT_API bool FileExists(std::string_view path);
QVPLAT_API bool IsDirectory(std::string_view path);
// Creates every missing folder of `path`, reusing existing ones found without case.
// True when the whole path is a folder afterwards.
QVPLAT_API bool MakeDirs(std::string_view path);

// Enters an open descriptor as a file handle that owns it (pipes, standard streams).
QVPLAT_API HANDLE HandleFromFd(int fd, bool readable, bool writable, std::string_view path = {});
// The descriptor behind a file handle (for flock and the like), or -1 with ERROR_INVALID_HANDLE.
QVPLAT_API int FdOfHandle(HANDLE h);

}  // namespace qvp
