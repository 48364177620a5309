#include "qvwin/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "file_internal.h"
#include "path_names.h"
#include "qvwin/error.h"
#include "qvwin/qvfault.h"
#include "qvwin/replacing_file.h"

namespace qvp {
namespace {

constexpr std::string_view kTempSuffix = ".tmp";

// The file a write really replaces: the target of a symbolic link, else the path itself.
std::string FollowLink(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;  // a dangling link: the rename replaces the link itself
  std::string out = real;
  std::free(real);
  return out;
}

bool Fail(int err, int fd, const std::string& temp) {
  if (fd >= 0) close(fd);
  if (!temp.empty()) unlink(temp.c_str());
  SetLastErrorFromErrno(err);
  return false;
}

}  // namespace

bool IsAtomicTempNameFor(std::string_view name, std::string_view fileName) {
  const std::string head = std::string(".").append(fileName).append(".");
  if (name.size() < head.size() + kTempSuffix.size() || name.substr(0, head.size()) != head ||
      HiddenSiblingOwner(name, kTempSuffix) <= 0) {
    return false;
  }
  // Only "<pid>.<n>" may stand between the file's name and the suffix.
  const std::string_view middle = name.substr(head.size(), name.size() - head.size() - kTempSuffix.size());
  return std::count(middle.begin(), middle.end(), '.') == 1;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string target = FollowLink(OverlayWritePath(path));
  struct stat old;
  const bool replacing = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  std::string temp;
  int fd = -1;
  if (int f = CheckFault(FaultPoint::Open, target)) return Fail(f, -1, "");
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = HiddenSiblingName(target, kTempSuffix);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (fd < 0 && errno != EEXIST) return Fail(errno, -1, "");
  }
  if (fd < 0) return Fail(EEXIST, -1, "");

  // A file of another owner keeps it where we may give it away (as root); elsewhere the
  // attempt fails harmlessly and the file becomes ours, as any rewrite would.
  if (replacing && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    [[maybe_unused]] int ignored = fchown(fd, old.st_uid, old.st_gid);
  }
  // fchmod is not subject to the umask, so the old bits come back exactly (0600 stays 0600).
  if (replacing && fchmod(fd, old.st_mode & 07777) != 0) return Fail(errno, fd, temp);
  if (int f = CheckFault(FaultPoint::Write, target)) return Fail(f, fd, temp);
  if (int err = WriteAllToFd(fd, bytes)) return Fail(err, fd, temp);
  if (int f = CheckFault(FaultPoint::Fsync, target)) return Fail(f, fd, temp);
  if (fsync(fd) != 0) return Fail(errno, fd, temp);
  if (close(fd) != 0) return Fail(errno, -1, temp);
  if (int f = CheckFault(FaultPoint::Rename, target)) return Fail(f, -1, temp);
  if (rename(temp.c_str(), target.c_str()) != 0) return Fail(errno, -1, temp);
  if (int err = SyncFolderOfFile(target)) return Fail(err, -1, "");
  return true;
}

}  // namespace qvp
