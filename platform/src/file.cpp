// File handles: open/create with Win32 dispositions, reads, writes, pointer, size, times.
#include "qvwin/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_internal.h"
#include "qvwin/error.h"
#include "qvwin/qvpath.h"

namespace qvp {
namespace {

// The shared pointer keeps the FileObject alive, and with it the descriptor open, for the whole
// call, even if another thread closes the handle meanwhile. Callers must test for null.
std::shared_ptr<FileObject> GetFile(HANDLE h) { return GetHandleObject<FileObject>(h); }

// Moves the descriptor to base(method) + move; false with the last error set.
[[nodiscard]] bool Seek(const FileObject& f, int64_t move, DWORD method, bool limit32, int64_t* out) {
  // The target is worked out here rather than by lseek, so that a bad position is refused before
  // the descriptor moves.
  int64_t base = 0;
  switch (method) {
    case FILE_BEGIN: break;
    case FILE_CURRENT:
      base = lseek(f.fd(), 0, SEEK_CUR);
      if (base < 0) return SetLastErrorFromErrno(errno), false;
      break;
    case FILE_END: {
      struct stat st;
      if (fstat(f.fd(), &st) != 0) return SetLastErrorFromErrno(errno), false;
      base = st.st_size;
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
  int64_t pos;
  // From base 100 a move of -150 gives -50 and is refused, with the pointer still at 100. A sum
  // that overflows 64 bits gets the same error.
  if (__builtin_add_overflow(base, move, &pos) || pos < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  // Without a high part the caller could not see a position past 4 GB.
  if (limit32 && pos > int64_t{UINT32_MAX}) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A position past the end is accepted; the file grows only with a later write or SetEndOfFile.
  if (lseek(f.fd(), pos, SEEK_SET) < 0) return SetLastErrorFromErrno(errno), false;
  *out = pos;
  return true;
}

// A null pointer, all zeros and all ones each mean that this time stays unchanged; SetFileTime
// turns them into UTIME_OMIT.
bool IsOmittedTime(const FILETIME* ft) {
  return !ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
         (ft->dwLowDateTime == 0xFFFFFFFFu && ft->dwHighDateTime == 0xFFFFFFFFu);
}

struct timespec TimespecOf(const FILETIME& ft) {
  uint32_t ns = 0;
  int64_t s = UnixFromFileTime(ft, &ns);
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(s);
  ts.tv_nsec = ns;
  return ts;
}

FILETIME FileTimeOf(const struct statx_timestamp& t) { return FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

}  // namespace

// Takes over fd, which the destructor closes. The file type decides once, here, whether the object
// counts as seekable: pipes, sockets and terminals do not, nor does a descriptor that fstat fails
// on. ReadFile needs this to know when to stop.
FileObject::FileObject(int fd, std::string path, bool readable, bool writable, bool delete_on_close)
    : fd_(fd), path_(std::move(path)), readable_(readable), writable_(writable), delete_on_close_(delete_on_close) {
  struct stat st;
  seekable_ = fstat(fd_, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode));
}

// Runs when the last shared pointer goes, so a call still using the object on another thread
// finishes first. An error from the fault hook for Remove leaves the file in place.
FileObject::~FileObject() {
  if (fd_ >= 0) close(fd_);
  if (delete_on_close_ && !path_.empty() && CheckFault(FaultPoint::Remove, path_) == 0) unlink(path_.c_str());
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives an empty view. The result points into p,
// so p's text must outlive it.
std::string_view DirPart(std::string_view p) {
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? p.substr(0, 1) : p.substr(0, slash);
}

// A path that ends in a slash gives an empty name.
std::string_view NamePart(std::string_view p) {
  auto slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// Tells a missing file from a missing folder by looking at the parent: if that is an existing
// folder, only the last name is missing. Trailing slashes go first, since the parent of "/a/b/"
// would otherwise come out as "/a/b". A bare name has no folder part and counts as a missing file.
DWORD MissingPathError(std::string_view path) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  std::string_view dir = DirPart(native);
  if (dir.empty()) return ERROR_FILE_NOT_FOUND;
  auto r = ResolveExisting(dir);
  struct stat st;
  if (r && stat(r->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

DWORD SetMissingPathError(std::string_view path) {
  DWORD e = MissingPathError(path);
  SetLastError(e);
  return e;
}

// A folder reports only the directory attribute, whatever its permissions.
DWORD AttributesOf(mode_t mode) {
  if (S_ISDIR(mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return FILE_ATTRIBUTE_ARCHIVE | (IsReadOnlyMode(mode) ? FILE_ATTRIBUTE_READONLY : 0);
}

// With an empty path this describes the open descriptor dirfd itself. On failure errno holds the
// reason and *out is untouched; setting the last error is left to the caller.
bool StatEntry(int dirfd, const char* path, EntryInfo* out) {
  constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
  int flags = *path ? 0 : AT_EMPTY_PATH;
  struct statx sx;
  // The first call follows links. If it finds nothing, the second looks at the link itself, so a
  // link whose target is gone still counts as an entry.
  if (statx(dirfd, path, flags, kMask, &sx) != 0 &&
      (errno != ENOENT || !*path || statx(dirfd, path, AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0))
    return false;
  out->attributes = AttributesOf(sx.stx_mode);
  out->accessed = FileTimeOf(sx.stx_atime);
  out->written = FileTimeOf(sx.stx_mtime);
  // Not every file system keeps a birth time; the last write is the nearest stand-in.
  out->created = (sx.stx_mask & STATX_BTIME) ? FileTimeOf(sx.stx_btime) : out->written;
  out->size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
  return true;
}

// Call this before the real system call. An error from the fault hook goes into both errno and the
// last error, so the caller fails as if the system had refused.
bool PassFault(FaultPoint point, std::string_view path) {
  if (int e = CheckFault(point, path)) {
    errno = e;
    SetLastErrorFromErrno(e);
    return false;
  }
  return true;
}

// The FileObject owns fd from here on, so the caller must not close it, even when
// INVALID_HANDLE_VALUE comes back.
HANDLE HandleFromFd(int fd, bool readable, bool writable, std::string_view path) {
  HANDLE h = InsertHandle(std::make_shared<FileObject>(fd, std::string(path), readable, writable));
  if (!h) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// The descriptor still belongs to the handle: the caller must not close it, nor use it after the
// handle is closed. The result is -1 when the handle is not a file.
int FdOfHandle(HANDLE h) {
  auto f = GetFile(h);
  return f ? f->fd() : -1;
}

}  // namespace qvp

using qvp::FileObject;
using qvp::GetHandleObject;
using qvp::PassFault;
using qvp::SetLastErrorFromErrno;

extern "C" {

// Checks the arguments, picks a host path by the disposition, checks what is there, then opens it
// and wraps the descriptor in a handle. The share mode, security attributes and template file are
// ignored.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                          LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
  const DWORD disp = dwCreationDisposition;
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Both flags may be false, as for a handle that only queries. The file is then still opened, but
  // ReadFile and WriteFile refuse the handle.
  const bool want_read = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  const bool want_write = dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  const bool truncate = disp == CREATE_ALWAYS || disp == TRUNCATE_EXISTING;
  // The range test relies on the dispositions being the consecutive numbers 1 to 5.
  if (disp < CREATE_NEW || disp > TRUNCATE_EXISTING || (disp == TRUNCATE_EXISTING && !want_write)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }

  std::string path;
  if (disp == OPEN_EXISTING || disp == TRUNCATE_EXISTING) {
    // A writer changes the data folder's copy, made from the install folder's default if need be.
    auto r = want_write ? qvp::ResolveForUpdate(lpFileName) : qvp::ResolveExisting(lpFileName);
    if (!r) {
      qvp::SetMissingPathError(lpFileName);
      return INVALID_HANDLE_VALUE;
    }
    path = std::move(*r);
  } else if (disp == OPEN_ALWAYS && want_write) {
    auto r = qvp::ResolveForUpdate(lpFileName);
    path = r ? std::move(*r) : qvp::ResolveForCreate(lpFileName);
  } else if (disp == OPEN_ALWAYS) {
    // Without write access an existing file is used where it is found; only a missing one needs a
    // path to create.
    auto r = qvp::ResolveExisting(lpFileName);
    path = r ? std::move(*r) : qvp::ResolveForCreate(lpFileName);
  } else {
    if (disp == CREATE_NEW && qvp::ResolveExisting(lpFileName)) {
      SetLastError(ERROR_FILE_EXISTS);  // a default in the install folder counts as there
      return INVALID_HANDLE_VALUE;
    }
    path = qvp::ResolveForCreate(lpFileName);
  }
  if (!PassFault(qvp::FaultPoint::Open, path)) return INVALID_HANDLE_VALUE;

  struct stat st;
  // This is only a snapshot: the file may come or go before the open below, which therefore
  // handles EEXIST and ENOENT itself.
  const bool existed = stat(path.c_str(), &st) == 0;
  if (existed) {
    if (disp == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // Folders open only for queries, and a read-only file refuses writers (even to root).
    bool folder_refused = S_ISDIR(st.st_mode) && (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || want_write);
    // Emptying counts as writing, so CREATE_ALWAYS on a read-only file is refused even with read
    // access only.
    bool readonly_refused = !S_ISDIR(st.st_mode) && qvp::IsReadOnlyMode(st.st_mode) && (want_write || truncate);
    if (folder_refused || readonly_refused) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }

  // CREATE_ALWAYS with read access only still empties the file, so the descriptor may write.
  int oflags = O_CLOEXEC | O_RDONLY;
  // Write access alone gives O_WRONLY, every other case here O_RDWR. The descriptor may thus allow
  // more than the caller asked for; the FileObject keeps the requested access, and WriteFile
  // checks that.
  if (want_write || truncate) oflags = O_CLOEXEC | ((want_read || !want_write) ? O_RDWR : O_WRONLY);
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
  const bool make_readonly = dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY;
  // The mode matters only if the open creates the file, and the umask may remove more bits. Even
  // with 0444 the descriptor that creates the file can write to it.
  const mode_t mode = make_readonly ? 0444 : 0666;

  int fd = -1;
  bool was_there = false;
  switch (disp) {
    case CREATE_NEW: fd = open(path.c_str(), oflags | O_CREAT | O_EXCL, mode); break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Exclusive create first so the caller learns whether the file was already there.
      for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
        // If the file exists here but is gone at the plain open below, that open fails with ENOENT
        // and the round is repeated. Three rounds are the limit, so a file that keeps coming and
        // going cannot hold the caller.
        fd = open(path.c_str(), oflags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) break;
        fd = open(path.c_str(), oflags | (disp == CREATE_ALWAYS ? O_TRUNC : 0));
        was_there = fd >= 0;
        if (fd < 0 && errno != ENOENT) break;
      }
      break;
    case OPEN_EXISTING:
      // A reader never waits at the open: a FIFO without a writer would hold it forever.
      fd = open(path.c_str(), oflags | (want_write || truncate ? 0 : O_NONBLOCK | O_NOCTTY));
      if (fd >= 0 && !(want_write || truncate)) {
        // The non-blocking mode was only for the open. Left on, later reads from an empty pipe
        // would fail with EAGAIN instead of waiting for data.
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      }
      break;
    case TRUNCATE_EXISTING: fd = open(path.c_str(), oflags | O_TRUNC); break;
  }
  if (fd < 0) {
    int e = errno;
    if (e == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else if (e == ENOENT) {
      // The creating dispositions get ENOENT when a folder on the way is missing, hence the path
      // error. For the other two it may be the file or a folder, so the path is looked at again.
      if (disp == OPEN_EXISTING || disp == TRUNCATE_EXISTING)
        qvp::SetMissingPathError(path);
      else
        SetLastError(ERROR_PATH_NOT_FOUND);
    } else {
      SetLastErrorFromErrno(e);
    }
    return INVALID_HANDLE_VALUE;
  }
  // The mode passed to open has no effect on an existing file, so its write bits are removed here:
  // 0644 becomes 0444.
  if (was_there && disp == CREATE_ALWAYS && make_readonly) fchmod(fd, st.st_mode & ~mode_t{0222});

  auto obj = std::make_shared<FileObject>(fd, path, want_read, want_write,
                                          (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0);
  if (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) obj->set_overlapped();
  HANDLE h = qvp::InsertHandle(std::move(obj));
  if (!h) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  // Set last, because the calls above may have changed the last error. It is how a caller of
  // CREATE_ALWAYS or OPEN_ALWAYS learns whether the file was there before.
  SetLastError(was_there ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return h;
}

// Reads until the request is filled or the file ends; a pipe or terminal returns with the first
// data it gives. Asking for 100 bytes with 60 left succeeds with 60, and at the end of a file the
// call succeeds with 0.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto f = qvp::GetFile(hFile);
  if (!f) return FALSE;
  if (!f->readable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!lpBuffer && nNumberOfBytesToRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!PassFault(qvp::FaultPoint::Read, f->path())) return FALSE;
  char* p = static_cast<char*>(lpBuffer);
  // The two halves form one 64-bit position: OffsetHigh 1 and Offset 16 give 4294967312. Without
  // an OVERLAPPED, -1 selects a read at the file pointer.
  const int64_t at =
      lpOverlapped ? static_cast<int64_t>((uint64_t{lpOverlapped->OffsetHigh} << 32) | lpOverlapped->Offset) : -1;
  DWORD total = 0;
  while (total < nNumberOfBytesToRead) {
    ssize_t r = at >= 0 ? pread(f->fd(), p + total, nNumberOfBytesToRead - total, at + total)
                        : read(f->fd(), p + total, nNumberOfBytesToRead - total);
    if (r < 0) {
      // A signal came before any data, so nothing is lost by trying again.
      if (errno == EINTR) continue;
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
      if (errno == EIO)
        SetLastError(ERROR_READ_FAULT);
      else
        SetLastErrorFromErrno(errno);
      return FALSE;
    }
    if (r == 0) {
      // A pipe whose writer is gone reports the end as an error, as Windows does.
      if (!f->seekable() && total == 0) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
      }
      break;
    }
    total += static_cast<DWORD>(r);
    // Another round could block until the writer sends more, although the caller already has data
    // to work on.
    if (!f->seekable()) break;
  }
  // A positioned read still leaves the pointer after the data, as Windows does (but for an
  // overlapped handle, whose pointer the system does not keep).
  if (at >= 0 && !f->overlapped()) lseek(f->fd(), at + total, SEEK_SET);
  // The transfer is complete by now, also for an overlapped handle, so the call does not report a
  // pending operation.
  if (lpOverlapped) {
    lpOverlapped->Internal = 0;
    lpOverlapped->InternalHigh = total;
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
  return TRUE;
}

// Unlike ReadFile this goes on after a short transfer on pipes too, so a slow reader makes the
// call wait until all bytes are taken. When it fails part way, the count still says how many bytes
// went out.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto f = qvp::GetFile(hFile);
  if (!f) return FALSE;
  if (!f->writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!lpBuffer && nNumberOfBytesToWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!PassFault(qvp::FaultPoint::Write, f->path())) return FALSE;
  const char* p = static_cast<const char*>(lpBuffer);
  const int64_t at =
      lpOverlapped ? static_cast<int64_t>((uint64_t{lpOverlapped->OffsetHigh} << 32) | lpOverlapped->Offset) : -1;
  DWORD total = 0;
  BOOL ok = TRUE;
  while (total < nNumberOfBytesToWrite) {
    ssize_t r = at >= 0 ? pwrite(f->fd(), p + total, nNumberOfBytesToWrite - total, at + total)
                        : write(f->fd(), p + total, nNumberOfBytesToWrite - total);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A write that stops short is a full disk unless the system says otherwise.
      if (r == 0)
        SetLastError(ERROR_DISK_FULL);
      else
        SetLastErrorFromErrno(errno);
      ok = FALSE;
      break;
    }
    total += static_cast<DWORD>(r);
  }
  // After a partial write the pointer follows the bytes that were written: 40 bytes at offset 100
  // leave it at 140.
  if (at >= 0 && !f->overlapped()) lseek(f->fd(), at + total, SEEK_SET);
  if (lpOverlapped) {
    lpOverlapped->Internal = 0;
    lpOverlapped->InternalHigh = total;
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
  return ok;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto f = qvp::GetFile(hFile);
  if (!f) return INVALID_SET_FILE_POINTER;
  // Without a high part the distance is a signed 32-bit number. With one, the low part is taken as
  // plain bits, so that its sign does not spill into the high half: high -1 and low 0xFFFFFFF6
  // give -10.
  int64_t move = lDistanceToMove;
  if (lpDistanceToMoveHigh)
    move = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                static_cast<uint32_t>(lDistanceToMove));
  int64_t pos = 0;
  if (!qvp::Seek(*f, move, dwMoveMethod, lpDistanceToMoveHigh == nullptr, &pos)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  DWORD low = static_cast<DWORD>(pos);
  // The caller tells a genuine 0xFFFFFFFF low part from a failure by the last error.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return low;
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod) {
  auto f = qvp::GetFile(hFile);
  if (!f) return FALSE;
  int64_t pos = 0;
  if (!qvp::Seek(*f, liDistanceToMove.QuadPart, dwMoveMethod, false, &pos)) return FALSE;
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = pos;
  return TRUE;
}

// A file of 5 GiB gives 1 in the high part and 1073741824 as the result. A caller that passes no
// high pointer gets only the low part, without an error.
DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(size.QuadPart) >> 32);
  DWORD low = static_cast<DWORD>(size.QuadPart);
  // This low part can belong to a real size, so the last error is cleared to tell it from a
  // failure.
  if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return low;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto f = qvp::GetFile(hFile);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) return SetLastErrorFromErrno(errno), FALSE;
  // A folder reports 0 rather than the file system's own figure, in line with StatEntry.
  if (lpFileSize) lpFileSize->QuadPart = S_ISDIR(st.st_mode) ? 0 : st.st_size;
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  auto f = qvp::GetFile(hFile);
  if (!f) return FALSE;
  if (!f->writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!PassFault(qvp::FaultPoint::Write, f->path())) return FALSE;
  // The file ends at the current pointer: at 100, a file of 250 bytes is cut to 100, and one of 60
  // is extended with zeros. A pipe has no position, so lseek fails and nothing changes.
  off_t pos = lseek(f->fd(), 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd(), pos) != 0) return SetLastErrorFromErrno(errno), FALSE;
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  auto f = qvp::GetFile(hFile);
  if (!f) return FALSE;
  if (!f->writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Flushing has its own fault point, so a hook can let the writes pass and fail only the flush.
  if (!PassFault(qvp::FaultPoint::Fsync, f->path())) return FALSE;
  // Pipes and terminals have nothing to flush to a disk.
  if (fsync(f->fd()) != 0 && (f->seekable() || errno != EINVAL)) return SetLastErrorFromErrno(errno), FALSE;
  return TRUE;
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime) {
  auto f = qvp::GetFile(hFile);
  if (!f) return FALSE;
  qvp::EntryInfo info;
  // The empty path asks about the descriptor, so the times are right even if the file has been
  // renamed or deleted since it was opened.
  if (!qvp::StatEntry(f->fd(), "", &info)) return SetLastErrorFromErrno(errno), FALSE;
  if (lpCreationTime) *lpCreationTime = info.created;
  if (lpLastAccessTime) *lpLastAccessTime = info.accessed;
  if (lpLastWriteTime) *lpLastWriteTime = info.written;
  return TRUE;
}

// The creation time is ignored, since futimens can set only the access and write times.
BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* /*lpCreationTime*/, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime) {
  auto f = qvp::GetFile(hFile);
  if (!f) return FALSE;
  if (!f->writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!PassFault(qvp::FaultPoint::Write, f->path())) return FALSE;
  struct timespec ts[2];
  // futimens fixes the order: the access time comes first, then the write time.
  ts[0] = qvp::IsOmittedTime(lpLastAccessTime) ? timespec{0, UTIME_OMIT} : qvp::TimespecOf(*lpLastAccessTime);
  ts[1] = qvp::IsOmittedTime(lpLastWriteTime) ? timespec{0, UTIME_OMIT} : qvp::TimespecOf(*lpLastWriteTime);
  if (futimens(f->fd(), ts) != 0) return SetLastErrorFromErrno(errno), FALSE;
  return TRUE;
}

DWORD WINAPI GetFileType(HANDLE hFile) {
  auto f = qvp::GetFile(hFile);
  if (!f) return FILE_TYPE_UNKNOWN;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) return SetLastErrorFromErrno(errno), FILE_TYPE_UNKNOWN;
  // FILE_TYPE_UNKNOWN can also be the answer for a valid handle; NO_ERROR then tells it from a
  // failure.
  SetLastError(NO_ERROR);
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

}  // extern "C"
