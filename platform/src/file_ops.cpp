// Whole-file operations by name: attributes, delete, rename, copy, and the C++ helpers
// (fopen, read a whole file, exists) that the rest of the suite uses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#include "file_internal.h"
#include "path_names.h"
#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"

namespace qvp {
namespace {

// Closes a descriptor and removes a temporary file unless released.
struct TempGuard {
  // Both fields are released separately: fd = -1 stops the close, an empty path stops the unlink.
  // CopyResolved closes the file first and gives up the name only after the rename.
  int fd = -1;
  std::string path;
  ~TempGuard() {
    if (fd >= 0) close(fd);
    if (!path.empty()) unlink(path.c_str());
  }
};

struct FdGuard {
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) close(fd);
  }
};

// Loops because write may take only part of the data. On false, errno holds the reason; a write of
// 0 bytes sets none, so ENOSPC is filled in.
[[nodiscard]] bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t r = write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = ENOSPC;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// rename(2) that refuses an existing target atomically where the file system allows.
[[nodiscard]] int RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // These three errors mean the flag or the call is not supported, so the check is made by hand
  // below. Others, EEXIST among them, are the real answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  struct stat st;
  // lstat makes a dangling link at the target count as existing.
  if (lstat(to, &st) == 0) return EEXIST;
  return rename(from, to) == 0 ? 0 : errno;
}

// Flushes the folder, since a rename changes the folder's entry and not the file. A failure is
// ignored: the rename has already taken place.
void SyncFolderOf(const std::string& path) {
  std::string_view dir = DirPart(path);
  int fd = open(dir.empty() ? "." : std::string(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

// The data goes to a hidden temporary file, which gets its mode and times, is flushed and closed,
// and only then takes the target's name. Until that rename an existing target stays untouched, and
// each earlier return lets the guards close the descriptors and remove the temporary file.
bool CopyResolved(const std::string& from, const std::string& to, bool no_replace, mode_t extra_bits) {
  if (!PassFault(FaultPoint::Open, from)) return false;
  FdGuard in{open(from.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return SetLastErrorFromErrno(errno), false;
  struct stat st;
  if (fstat(in.fd, &st) != 0) return SetLastErrorFromErrno(errno), false;

  if (!PassFault(FaultPoint::Open, to)) return false;
  std::string_view dir = DirPart(to);
  TempGuard tmp;
  std::string hidden(".");
  hidden.append(NamePart(to)).append(".qvcopy-XXXXXX");
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  tmp.path = JoinPath(dir.empty() ? "." : dir, hidden);
  // mkostemp replaces the X's inside tmp.path, so the guard then holds the real name.
  tmp.fd = mkostemp(tmp.path.data(), O_CLOEXEC);
  if (tmp.fd < 0) {
    int e = errno;
    // Nothing was created, so the guard must have no name to unlink.
    tmp.path.clear();
    if (e == ENOENT)
      SetLastError(ERROR_PATH_NOT_FOUND);
    else
      SetLastErrorFromErrno(e);
    return false;
  }
  if (!PassFault(FaultPoint::Write, to)) return false;
  std::vector<char> buf(1 << 18);
  for (;;) {
    ssize_t r = read(in.fd, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetLastError(errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno));
      return false;
    }
    if (r == 0) break;
    if (!WriteAll(tmp.fd, buf.data(), static_cast<size_t>(r))) return SetLastErrorFromErrno(errno), false;
  }
  // The copy keeps the mode bits and the last write time, as Windows keeps attributes and times.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // mkostemp creates the file with mode 0600, so the bits must be set. The mask drops the file
  // type: a source of 0100444 with extra bits 0200 gives 0644. The times come after the last
  // write, which would otherwise move the write time to now.
  if (fchmod(tmp.fd, (st.st_mode | extra_bits) & 07777) != 0 || futimens(tmp.fd, times) != 0)
    return SetLastErrorFromErrno(errno), false;
  if (!PassFault(FaultPoint::Fsync, to)) return false;
  if (fsync(tmp.fd) != 0) return SetLastErrorFromErrno(errno), false;
  int fd = tmp.fd;
  // The guard lets go before the close, so a failing close is not tried a second time on a number
  // that may already be reused. The result matters, as some file systems report write errors only
  // here.
  tmp.fd = -1;
  if (close(fd) != 0) return SetLastErrorFromErrno(errno), false;
  if (!PassFault(FaultPoint::Rename, to)) return false;
  int e = no_replace ? RenameNoReplace(tmp.path.c_str(), to.c_str()) : (rename(tmp.path.c_str(), to.c_str()) ? errno : 0);
  if (e != 0) {
    SetLastError(e == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(e));
    return false;
  }
  // The temporary name is gone after the rename; clearing it stops the guard's unlink.
  tmp.path.clear();
  return true;
}

namespace {

// Device and inode together identify a file; inode numbers repeat across file systems.
bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// "/a//" becomes "/a", while "/" stays. With a slash left on, lstat would follow a link to a
// folder instead of reporting the link.
std::string StripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

// The mode picks how the name is resolved: "r" needs an existing file, "r+" one that may be
// updated, "a" tries the same and falls back to a new file, and "w" or "w+" goes straight to the
// creating form. A failure sets the last error.
FILE* FOpen(std::string_view path, const char* mode) {
  std::string p;
  const bool update = mode && (mode[0] == 'a' || std::strchr(mode, '+'));
  if (mode && mode[0] == 'r') {
    auto r = update ? ResolveForUpdate(path) : ResolveExisting(path);
    if (!r) {
      SetMissingPathError(path);
      // Set last, so that callers who treat this like fopen find the reason in errno.
      errno = ENOENT;
      return nullptr;
    }
    p = std::move(*r);
  } else if (auto r = update && mode[0] == 'a' ? ResolveForUpdate(path) : std::nullopt) {
    p = std::move(*r);  // appends continue the default's text
  } else {
    p = ResolveForCreate(path);
  }
  if (!PassFault(FaultPoint::Open, p)) return nullptr;
  FILE* f = std::fopen(p.c_str(), mode ? mode : "r");
  if (!f) SetLastErrorFromErrno(errno);
  return f;
}

// Reads at most maxBytes, a file of exactly that size included. `out` holds text only when the
// status is Ok; the other results leave it empty and set the last error.
ReadResult ReadWholeFile(std::string_view path, std::string& out, size_t maxBytes) {
  out.clear();
  auto r = ResolveExisting(path);
  if (!r) return SetMissingPathError(path), ReadResult{ReadStatus::Missing};
  if (!PassFault(FaultPoint::Open, *r)) return {ReadStatus::CannotOpen};
  FdGuard in{open(r->c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) {
    // Taken before the next call can change errno. The file may vanish between resolving and
    // opening, which still counts as Missing.
    const bool missing = errno == ENOENT;
    SetLastErrorFromErrno(errno);
    return {missing ? ReadStatus::Missing : ReadStatus::CannotOpen};
  }
  const auto tooLarge = [&out] {
    out.clear();
    SetLastError(ERROR_FILE_TOO_LARGE);
    return ReadResult{ReadStatus::TooLarge};
  };
  struct stat st;
  const bool known = fstat(in.fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {ReadStatus::CannotOpen};
  }
  if (known && S_ISREG(st.st_mode)) {
    // Checked before the reserve, so a huge file costs no memory.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
    out.reserve(static_cast<size_t>(st.st_size));
  }
  // The size is checked again while reading: the file may grow, or not be a regular file.
  char buf[65536];
  for (;;) {
    ssize_t n = read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.clear();
      SetLastError(errno == EIO ? ERROR_READ_FAULT : ErrorFromErrno(errno));
      return {ReadStatus::ReadError};
    }
    if (n == 0) return {ReadStatus::Ok};
    // out.size() never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, a read of 3 exceeds the 2 left and is refused.
    if (static_cast<size_t>(n) > maxBytes - out.size()) return tooLarge();
    out.append(buf, static_cast<size_t>(n));
  }
}

void RefuseChange(std::string_view path) {
  // A shipped default in the install folder is there but cannot be changed.
  if (ResolveExisting(path))
    SetLastError(ERROR_ACCESS_DENIED);
  else
    SetMissingPathError(path);
}

// True for anything but a folder, devices and pipes included. stat follows links, so a dangling
// link does not exist here.
bool FileExists(std::string_view path) {
  auto r = ResolveExisting(path);
  struct stat st;
  return r && stat(r->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsDirectory(std::string_view path) {
  auto r = ResolveExisting(path);
  struct stat st;
  return r && stat(r->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace qvp

using qvp::PassFault;
using qvp::SetLastErrorFromErrno;

extern "C" {

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(lpFileName, GetFileExInfoStandard, &data)) return INVALID_FILE_ATTRIBUTES;
  return data.dwFileAttributes;
}

// The caller's record is written only once everything has succeeded.
BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto r = qvp::ResolveExisting(lpFileName);
  if (!r) return qvp::SetMissingPathError(lpFileName), FALSE;
  qvp::EntryInfo info;
  if (!qvp::StatEntry(AT_FDCWD, r->c_str(), &info)) return SetLastErrorFromErrno(errno), FALSE;
  auto* out = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
  out->dwFileAttributes = info.attributes;
  out->ftCreationTime = info.created;
  out->ftLastAccessTime = info.accessed;
  out->ftLastWriteTime = info.written;
  // The 64-bit size is split in halves: 0x100000005 gives high 1 and low 5.
  out->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  out->nFileSizeLow = static_cast<DWORD>(info.size);
  return TRUE;
}

// Only FILE_ATTRIBUTE_READONLY has an effect; the other attribute bits are accepted and dropped.
BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  auto r = qvp::ResolveForUpdate(lpFileName);
  if (!r) return qvp::SetMissingPathError(lpFileName), FALSE;
  struct stat st;
  if (stat(r->c_str(), &st) != 0) return SetLastErrorFromErrno(errno), FALSE;
  if (S_ISDIR(st.st_mode)) return TRUE;  // a folder's read-only flag means nothing to Windows either
  mode_t mode = st.st_mode & 07777;
  // Setting the flag clears all three write bits: 0644 becomes 0444. Removing it adds the owner's
  // write bit only when none is set, so 0444 becomes 0644 but 0464 stays as it is.
  mode_t want = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t{0222})
                : qvp::IsReadOnlyMode(mode)                  ? (mode | S_IWUSR)
                                                             : mode;
  if (want == mode) return TRUE;
  if (!PassFault(qvp::FaultPoint::Write, *r)) return FALSE;
  if (chmod(r->c_str(), want) != 0) return SetLastErrorFromErrno(errno), FALSE;
  return TRUE;
}

// Removes a link itself, not what it points to, since both lstat and unlink work on the entry.
BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  auto r = qvp::ResolveForChange(lpFileName);
  if (!r) return qvp::RefuseChange(lpFileName), FALSE;
  std::string path = qvp::StripTrailingSlashes(*r);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return SetLastErrorFromErrno(errno), FALSE;
  // unlink asks for write permission on the folder, not the file, so the refusal of read-only
  // files has to be made here. Only regular files are tested; the mode of a link says nothing
  // about protection.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && qvp::IsReadOnlyMode(st.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!PassFault(qvp::FaultPoint::Remove, path)) return FALSE;
  if (unlink(path.c_str()) != 0) return SetLastErrorFromErrno(errno), FALSE;
  return TRUE;
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

// Resolves both names, settles what an existing target means, then renames, with copy and delete
// as the fallback between file systems.
BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  if (dwFlags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!lpExistingFileName || !*lpExistingFileName || !lpNewFileName || !*lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto r = qvp::ResolveForChange(lpExistingFileName);
  if (!r) return qvp::RefuseChange(lpExistingFileName), FALSE;
  std::string from = qvp::StripTrailingSlashes(*r);
  std::string to = qvp::StripTrailingSlashes(qvp::ResolveForCreate(lpNewFileName));
  struct stat src, dst;
  if (lstat(from.c_str(), &src) != 0) return SetLastErrorFromErrno(errno), FALSE;
  bool dst_exists = lstat(to.c_str(), &dst) == 0;
  // The same inode alone is not enough: hard links "a.txt" and "b.txt" share one, yet are two
  // names. The names must also match apart from case.
  if (dst_exists && qvp::SameEntry(src, dst) && qvp::EqualNoCase(qvp::NamePart(from), qvp::NamePart(to))) {
    // The target resolved to the source itself: a change of case only, which Windows allows.
    std::string given = qvp::StripTrailingSlashes(qvp::NativePath(lpNewFileName));
    std::string_view dir = qvp::DirPart(to);
    // Keeps the resolved folder but takes the last part as the caller spelled it: moving
    // "notes.txt" to "Notes.txt" resolves to "notes.txt", and this restores the capital.
    to = dir.empty() ? std::string(qvp::NamePart(given)) : qvp::JoinPath(dir, qvp::NamePart(given));
    if (to == from) return TRUE;
    dst_exists = false;
  }
  if (dst_exists) {
    bool refused = S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode) ||
                   (S_ISREG(dst.st_mode) && qvp::IsReadOnlyMode(dst.st_mode));
    // Tested before `refused`, so without the replace flag a folder or read-only target also gives
    // ERROR_ALREADY_EXISTS.
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (refused) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (!PassFault(qvp::FaultPoint::Rename, to)) return FALSE;
  // With no target seen, the refusing rename is used, so a file that appeared after the lstat
  // gives EEXIST instead of being overwritten.
  int e = dst_exists ? (rename(from.c_str(), to.c_str()) ? errno : 0) : qvp::RenameNoReplace(from.c_str(), to.c_str());
  // rename reports EXDEV between file systems. Only regular files are copied; folders and links
  // keep the error. The source is removed after the copy is complete, so a failure on the way
  // leaves it in place.
  if (e == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED) && S_ISREG(src.st_mode)) {
    if (!qvp::CopyResolved(from, to, !dst_exists)) return FALSE;
    if (!PassFault(qvp::FaultPoint::Remove, from)) return FALSE;
    e = unlink(from.c_str()) ? errno : 0;
  }
  if (e != 0) {
    if (e == EEXIST)
      SetLastError(ERROR_ALREADY_EXISTS);
    else if (e == ENOENT)
      SetLastError(ERROR_PATH_NOT_FOUND);  // the source was resolved, so the target's folder is missing
    else
      SetLastErrorFromErrno(e);
    return FALSE;
  }
  if (dwFlags & MOVEFILE_WRITE_THROUGH) qvp::SyncFolderOf(to);
  return TRUE;
}

// stat follows links on both sides, so copying a link copies the file behind it.
BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  if (!lpExistingFileName || !*lpExistingFileName || !lpNewFileName || !*lpNewFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto r = qvp::ResolveExisting(lpExistingFileName);
  if (!r) return qvp::SetMissingPathError(lpExistingFileName), FALSE;
  std::string from = qvp::StripTrailingSlashes(*r);
  std::string to = qvp::StripTrailingSlashes(qvp::ResolveForCreate(lpNewFileName));
  struct stat src, dst;
  if (stat(from.c_str(), &src) != 0) return SetLastErrorFromErrno(errno), FALSE;
  if (S_ISDIR(src.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (stat(to.c_str(), &dst) == 0) {
    if (bFailIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    if (qvp::SameEntry(src, dst)) {
      SetLastError(ERROR_SHARING_VIOLATION);  // Windows cannot open a file onto itself
      return FALSE;
    }
    // The final rename would replace a read-only file without complaint, so it is refused here.
    if (S_ISDIR(dst.st_mode) || qvp::IsReadOnlyMode(dst.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // The flag is passed on because the target may appear after the check above; the rename then
  // refuses it with the same ERROR_FILE_EXISTS.
  return qvp::CopyResolved(from, to, bFailIfExists != FALSE) ? TRUE : FALSE;
}

}  // extern "C"
