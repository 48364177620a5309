// Folders: create and remove, the current, temporary and program folders, unique temporary
// names, free space and full path names.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "file_internal.h"
#include "path_names.h"
#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"

namespace qvp {
namespace {

// Win32 string-out convention: the length without the NUL when it fits, else the size needed with it.
DWORD CopyOut(const std::string& s, DWORD size, LPSTR buf) {
  // A string equal to the buffer size does not fit, because the NUL needs one more byte. "/tmp/"
  // with size 6 is copied and gives 5; with size 5 the buffer stays untouched and the result is 6.
  // A null buffer also gives the size needed.
  if (buf && size > s.size()) {
    std::memcpy(buf, s.c_str(), s.size() + 1);
    return static_cast<DWORD>(s.size());
  }
  return static_cast<DWORD>(s.size() + 1);
}

std::string CurrentDir() {
  std::vector<char> buf(4096);
  // getcwd reports ERANGE when the path is longer than the buffer, so the buffer doubles until it
  // fits. Any other failure, such as a deleted current folder, gives ".".
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// The existing folder a path names (the current folder when null), or nothing.
std::optional<std::string> ExistingFolder(LPCSTR path) {
  std::string p = (path && *path) ? std::string(path) : std::string(".");
  auto r = ResolveExisting(p);
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder. No last error is set
  // here; callers that report one choose their own code.
  if (!r || stat(r->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return r;
}

bool StatFs(LPCSTR path, struct statvfs* out) {
  auto dir = ExistingFolder(path);
  if (!dir) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (statvfs(dir->c_str(), out) != 0) return SetLastErrorFromErrno(errno), false;
  return true;
}

uint16_t FirstTempNumber() {
  auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Clock and process id are mixed so that processes started together begin at different numbers.
  // The multiplier is odd, so ids that differ in their low 16 bits still differ after the cast.
  return static_cast<uint16_t>(ticks ^ (static_cast<uint64_t>(getpid()) * 2654435761u));
}

}  // namespace

// Works on the text alone: nothing has to exist and links are not followed. A relative path is put
// behind the current folder, then "." and empty components are dropped and ".." removes the one
// before it, so "/a/./b/../c/" becomes "/a/c/".
std::string FullPath(std::string_view path) {
  std::string native = NativePath(path);
  if (native.empty() || native[0] != '/') native = JoinPath(CurrentDir(), native);
  // Splitting into components loses a final slash, so it is remembered here and put back at the
  // end.
  const bool trailing = native.size() > 1 && native.back() == '/';
  // These are views into native, which must stay unchanged until the result has been built.
  std::vector<std::string_view> parts;
  std::string_view rest(native);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view comp = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // At the root there is nothing to remove, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(comp);
  }
  std::string out;
  for (auto c : parts) {
    out += '/';
    out += c;
  }
  if (out.empty() || trailing) out += '/';
  return out;
}

// Walks the path from the left and creates each component that is not found. A component that
// exists is replaced by the path the lookup returned, so later ones are made under its actual
// spelling.
bool MakeDirs(std::string_view path) {
  // Folders of the install folder are made in the data folder, found there without fallback.
  std::string native = OverlayWritePath(NativePath(path));
  const bool overlaid = native != NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return false;
  // A relative path starts from an empty string, so its first component is used as it stands and
  // not placed under the root.
  std::string cur = native[0] == '/' ? "/" : "";
  std::string_view rest(native);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view comp = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (comp.empty()) continue;
    std::string next = cur.empty() ? std::string(comp) : JoinPath(cur, comp);
    // A redirected path must be looked up without fallback; otherwise a folder found elsewhere
    // would stand in for the one to be made here.
    if (auto found = overlaid ? ResolvePlain(next, false) : ResolveExisting(next)) {
      cur = std::move(*found);
      continue;
    }
    if (!PassFault(FaultPoint::Write, next)) return false;
    // EEXIST is accepted because another thread or process may create the folder between the
    // lookup and this call.
    if (mkdir(next.c_str(), 0777) != 0 && errno != EEXIST) return SetLastErrorFromErrno(errno), false;
    cur = std::move(next);
  }
  // The lookup also accepts plain files, so a path that ends in one gets this far and is refused
  // here.
  if (!IsDirectory(cur)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace qvp

using qvp::PassFault;
using qvp::SetLastErrorFromErrno;

extern "C" {

// Creates one level only, so the parent must exist; MakeDirs is the one that fills in missing
// parents.
BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/) {
  if (!lpPathName || !*lpPathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string path = qvp::ResolveForCreate(lpPathName);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  // lstat does not follow links, so even a link to a missing target counts as taken. The second
  // test covers an entry that the ordinary lookup finds under another path than the one to be
  // created.
  if (lstat(path.c_str(), &st) == 0 || qvp::ResolveExisting(lpPathName)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (!PassFault(qvp::FaultPoint::Write, path)) return FALSE;
  if (mkdir(path.c_str(), 0777) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      SetLastError(ERROR_PATH_NOT_FOUND);
    else
      SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName || !*lpPathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  auto r = qvp::ResolveForChange(lpPathName);
  if (!r) return qvp::RefuseChange(lpPathName), FALSE;
  std::string path = *r;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  // With the trailing slashes gone, lstat sees a link itself and not its target, so a link to a
  // folder is refused below with ERROR_DIRECTORY.
  if (lstat(path.c_str(), &st) != 0) return SetLastErrorFromErrno(errno), FALSE;
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (!PassFault(qvp::FaultPoint::Remove, path)) return FALSE;
  if (rmdir(path.c_str()) != 0) {
    // POSIX lets rmdir report a folder with entries by either of these two codes.
    SetLastError(errno == EEXIST || errno == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY : qvp::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? qvp::NativePath(env) : std::string("/tmp");
  if (dir.back() != '/') dir += '/';
  return qvp::CopyOut(dir, nBufferLength, lpBuffer);
}

// With a non-zero uUnique this only forms a name and neither creates nor checks a file. With zero
// it searches for a free number and leaves an empty file behind that reserves the name.
UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto dir = qvp::ExistingFolder(lpPathName);
  if (!dir) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  // A name in an install folder is taken in the data folder, where the file can be made.
  if (std::string own = qvp::OverlayWritePath(*dir); own != *dir && qvp::MakeDirs(own)) {
    if (auto made = qvp::ResolvePlain(own, false)) dir = std::move(made);
  }
  // At most three characters of the prefix are read, so "backup" becomes "bac".
  std::string prefix = lpPrefixString ? std::string(lpPrefixString, strnlen(lpPrefixString, 3)) : std::string();
  auto name_of = [&](UINT n) {
    char tail[16];
    // Only the low 16 bits enter the name: 0x1002A with prefix "abc" gives "abc002A.tmp".
    std::snprintf(tail, sizeof tail, "%04X.tmp", n & 0xFFFFu);
    return qvp::JoinPath(*dir, prefix + tail);
  };
  auto deliver = [&](const std::string& name, UINT n) -> UINT {
    // MAX_PATH counts the NUL, so a name of exactly that length is already too long for the
    // caller's buffer.
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
    return n;
  };
  if (uUnique != 0) return deliver(name_of(uUnique), uUnique);

  // One process-wide sequence, so successive calls do not probe the same taken numbers again.
  static std::atomic<uint32_t> next{qvp::FirstTempNumber()};
  // One round covers the whole 16-bit range if no other thread draws numbers meanwhile. Zero is
  // skipped because returning it means failure.
  for (int tries = 0; tries < 0x10000; ++tries) {
    UINT n = next.fetch_add(1) & 0xFFFFu;
    if (n == 0) continue;
    std::string name = name_of(n);
    // Checked before the file is created, so that no file remains whose name cannot be returned.
    if (name.size() >= MAX_PATH) return deliver(name, n);
    if (!PassFault(qvp::FaultPoint::Open, name)) return 0;
    // O_EXCL makes the existence test and the creation one step, so two processes cannot both get
    // the same name.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return deliver(name, n);
    }
    // Only a taken name is worth another number; an error such as a denied folder ends the search.
    if (errno != EEXIST) return SetLastErrorFromErrno(errno), 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return qvp::CopyOut(qvp::CurrentDir(), nBufferLength, lpBuffer);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName || !*lpPathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  auto r = qvp::ResolveExisting(lpPathName);
  if (!r) return qvp::SetMissingPathError(lpPathName), FALSE;
  struct stat st;
  if (stat(r->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // The current folder belongs to the whole process, so this changes how relative paths resolve in
  // all threads, FullPath included.
  if (chdir(r->c_str()) != 0) return SetLastErrorFromErrno(errno), FALSE;
  return TRUE;
}

// The program's folder stands in for both the Windows and the system folder.
UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return qvp::CopyOut(qvp::ProgramDir(), uSize, lpBuffer); }

UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) { return qvp::CopyOut(qvp::ProgramDir(), uSize, lpBuffer); }

BOOL WINAPI GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                              LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
  struct statvfs vfs;
  if (!qvp::StatFs(lpRootPathName, &vfs)) return FALSE;
  constexpr uint64_t kSector = 512;
  uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // A 4096-byte block is reported as 8 sectors of 512 bytes; a block smaller than a sector counts
  // as one sector.
  uint64_t sectors = block / kSector ? block / kSector : 1;
  uint64_t cluster = sectors * kSector;
  auto clusters = [&](uint64_t blocks) {
    uint64_t c = blocks * block / cluster;
    // Counts are capped and do not wrap: with 4096-byte clusters the cap is reached at 16 TiB.
    return static_cast<DWORD>(c > UINT32_MAX ? UINT32_MAX : c);
  };
  if (lpSectorsPerCluster) *lpSectorsPerCluster = static_cast<DWORD>(sectors);
  if (lpBytesPerSector) *lpBytesPerSector = static_cast<DWORD>(kSector);
  if (lpNumberOfFreeClusters) *lpNumberOfFreeClusters = clusters(vfs.f_bavail);
  if (lpTotalNumberOfClusters) *lpTotalNumberOfClusters = clusters(vfs.f_blocks);
  return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  struct statvfs vfs;
  if (!qvp::StatFs(lpDirectoryName, &vfs)) return FALSE;
  uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, while f_bfree, used for the last
  // value, includes them.
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = uint64_t{vfs.f_bavail} * block;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = uint64_t{vfs.f_blocks} * block;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = uint64_t{vfs.f_bfree} * block;
  return TRUE;
}

UINT WINAPI GetDriveTypeA(LPCSTR lpRootPathName) {
  return qvp::ExistingFolder(lpRootPathName) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  // Cleared first, so it stays null after an error, with too small a buffer and for a path that
  // ends in a slash.
  if (lpFilePart) *lpFilePart = nullptr;
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string full = qvp::FullPath(lpFileName);
  DWORD n = qvp::CopyOut(full, nBufferLength, lpBuffer);
  // The lengths are equal only when CopyOut really copied, so lpBuffer is not null here. For
  // "/a/b.txt" the last slash is at 2 and the pointer goes to offset 3.
  if (n == full.size() && lpFilePart && full.back() != '/') *lpFilePart = lpBuffer + full.rfind('/') + 1;
  return n;
}

}  // extern "C"
