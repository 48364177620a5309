#include "qvwin/replacing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "file_internal.h"
#include "path_names.h"
#include "qvwin/error.h"
#include "qvwin/qvfault.h"

namespace qvp {
namespace {

constexpr std::string_view kPartSuffix = ".qvpart";

std::atomic<unsigned> g_name_counter{0};

std::string FolderOf(std::string_view path) {
  const std::string_view dir = DirPart(path);
  return dir.empty() ? "." : std::string(dir);
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

pid_t HiddenSiblingOwner(std::string_view name, std::string_view suffix) {
  if (name.size() < 2 || name[0] != '.' || name.size() <= suffix.size() ||
      name.substr(name.size() - suffix.size()) != suffix)
    return 0;
  name.remove_suffix(suffix.size());
  const size_t counterDot = name.rfind('.');
  if (counterDot == std::string_view::npos || !AllDigits(name.substr(counterDot + 1))) return 0;
  name = name.substr(0, counterDot);
  const size_t pidDot = name.rfind('.');
  // The hidden name needs at least one character of the target's name before the pid.
  if (pidDot == std::string_view::npos || pidDot < 2) return 0;
  const std::string_view digits = name.substr(pidDot + 1);
  if (!AllDigits(digits) || digits.size() > 9) return 0;
  return static_cast<pid_t>(std::atol(std::string(digits).c_str()));
}

namespace {

// The writer's process id of a part-file name, 0 when the name is not one.
pid_t PartFileOwner(std::string_view name) { return HiddenSiblingOwner(name, kPartSuffix); }

// Syncs the folder so a rename into it survives a crash. File systems that cannot sync a
// folder (EINVAL) have nothing to lose here.
[[nodiscard]] int SyncFolder(const std::string& dir) {
  if (int f = CheckFault(FaultPoint::Fsync, dir)) return f;
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  close(fd);
  return err;
}

}  // namespace

int WriteAllToFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

std::string HiddenSiblingName(std::string_view path, std::string_view suffix) {
  const std::string_view name = NamePart(path);
  return std::string(path.substr(0, path.size() - name.size())) + "." + std::string(name) + "." +
         std::to_string(getpid()) + "." + std::to_string(g_name_counter++) + std::string(suffix);
}

std::string PartFileName(const std::string& path) { return HiddenSiblingName(path, kPartSuffix); }

int CommitPartFile(const std::string& part, const std::string& target) {
  struct stat st;
  int err = lstat(part.c_str(), &st) == 0 ? 0 : errno;
  if (!err) err = CheckFault(FaultPoint::Rename, target);
  if (!err && rename(part.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    unlink(part.c_str());
    SetLastErrorFromErrno(err);
  }
  return err;
}

void RemovePartFile(const std::string& part) {
  if (IsPartFileName(NamePart(part))) unlink(part.c_str());
}

int SyncFolderOfFile(const std::string& path) { return SyncFolder(FolderOf(path)); }

bool IsPartFileName(std::string_view name) { return PartFileOwner(name) > 0; }

int RemoveStalePartFiles(const std::string& given) {
  const std::string folder = OverlayWritePath(given);
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  const std::string prefix = folder.empty() ? "" : folder.back() == '/' ? folder : folder + "/";
  while (dirent* entry = readdir(dir)) {
    const pid_t owner = PartFileOwner(entry->d_name);
    if (owner <= 0 || owner == getpid()) continue;
    // A live writer (another run into the same folder) keeps its file.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = prefix + entry->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (CheckFault(FaultPoint::Remove, path) == 0 && unlink(path.c_str()) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

ReplacingFile::~ReplacingFile() { Abort(); }

bool ReplacingFile::Fail(int err) {
  if (error_ == 0) error_ = err;
  Abort();
  SetLastErrorFromErrno(err);
  return false;
}

bool ReplacingFile::Create(const std::string& given, mode_t mode) {
  const std::string path = OverlayWritePath(given);
  Abort();
  error_ = 0;
  target_ = path;
  if (path.empty() || path.back() == '/') return Fail(EINVAL);
  if (int f = CheckFault(FaultPoint::Open, path)) return Fail(f);
  // Only a regular file at the name lends its bits; a link's target is none of our business.
  struct stat old;
  const bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    part_ = PartFileName(path);
    fd_ = open(part_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (fd_ < 0 && errno != EEXIST) {
      const int err = errno;
      part_.clear();
      return Fail(err);
    }
  }
  if (fd_ < 0) {
    part_.clear();
    return Fail(EEXIST);
  }
  if (replacing && fchmod(fd_, old.st_mode & 07777) != 0) return Fail(errno);
  return true;
}

bool ReplacingFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return Fail(error_ ? error_ : EBADF);
  if (int f = CheckFault(FaultPoint::Write, target_)) return Fail(f);
  if (int err = WriteAllToFd(fd_, std::string_view(static_cast<const char*>(data), size))) return Fail(err);
  return true;
}

bool ReplacingFile::Seek(uint64_t position) {
  if (fd_ < 0) return Fail(error_ ? error_ : EBADF);
  if (lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return Fail(errno);
  return true;
}

bool ReplacingFile::Truncate() {
  if (fd_ < 0) return Fail(error_ ? error_ : EBADF);
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  if (at < 0 || ftruncate(fd_, at) != 0) return Fail(errno);
  return true;
}

bool ReplacingFile::Commit() {
  if (fd_ < 0) return Fail(error_ ? error_ : EBADF);
  if (int f = CheckFault(FaultPoint::Fsync, target_)) return Fail(f);
  if (fsync(fd_) != 0) return Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return Fail(errno);
  if (int f = CheckFault(FaultPoint::Rename, target_)) return Fail(f);
  // rename() replaces the name itself: a link there is swapped, never followed.
  if (rename(part_.c_str(), target_.c_str()) != 0) return Fail(errno);
  part_.clear();
  if (int err = SyncFolder(FolderOf(target_))) {
    error_ = err;
    SetLastErrorFromErrno(err);
    return false;
  }
  return true;
}

std::string ReplacingFile::HandOver() {
  if (fd_ < 0) return Fail(error_ ? error_ : EBADF), std::string();
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return Fail(errno), std::string();
  return std::exchange(part_, std::string());
}

void ReplacingFile::Abort() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!part_.empty()) unlink(part_.c_str());
  part_.clear();
}

namespace {

// Writes this process's own part file under its name: made new (never through a link); its
// committer syncs it (SyncPartFiles) before the rename. 0, or the errno (EEXIST when the name is
// taken).
[[nodiscard]] int WriteOwnPartFile(const std::string& part, std::string_view bytes, mode_t mode) {
  if (int f = CheckFault(FaultPoint::Open, part)) return f;
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
  if (fd < 0) return errno;
  int err = CheckFault(FaultPoint::Write, part);
  if (!err) err = WriteAllToFd(fd, bytes);
  if (close(fd) != 0 && !err) err = errno;
  if (err) unlink(part.c_str());
  return err;
}

// Syncs one part file: 0, or the errno.
[[nodiscard]] int SyncPartFile(const std::string& part) {
  if (int f = CheckFault(FaultPoint::Fsync, part)) return f;
  const int fd = open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  int err = fsync(fd) == 0 ? 0 : errno;
  if (close(fd) != 0 && !err) err = errno;
  return err;
}

}  // namespace

int SyncPartFiles(const std::vector<std::string>& parts, size_t* failed) {
  std::vector<int> errors(parts.size(), 0);
  // Syncs made at the same time share the file system's journal commits.
  constexpr size_t kMaxThreads = 8;
  const size_t threadCount = std::min(kMaxThreads, parts.size());
  std::vector<std::thread> threads;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < parts.size(); i = next++) errors[i] = SyncPartFile(parts[i]);
  };
  try {
    for (size_t t = 1; t < threadCount; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads: the rest is synced here.
  }
  work();
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (errors[i] == 0) continue;
    if (failed) *failed = i;
    return errors[i];
  }
  return 0;
}

bool ReplaceFileWhole(const std::string& given, std::string_view bytes, mode_t mode) {
  const std::string path = OverlayWritePath(given);
  // A part file of this process is already the hidden name its writer renames into place: it
  // is written as it is, with no second part file, rename or folder sync of its own.
  if (PartFileOwner(NamePart(path)) == getpid()) {
    const int err = WriteOwnPartFile(path, bytes, mode);
    if (err != EEXIST) {
      if (err) SetLastErrorFromErrno(err);
      return err == 0;
    }
  }
  ReplacingFile file;
  return file.Create(path, mode) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace qvp
