// Shared pieces of the file areas: the file object behind a handle and small path/stat helpers.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "handles.h"
#include "qvwin/file.h"
#include "qvwin/qvfault.h"

namespace qvp {

// An open descriptor; closing the last handle closes it (and removes a delete-on-close file).
class FileObject : public KernelObject {
 public:
  FileObject(int fd, std::string path, bool readable, bool writable, bool delete_on_close = false);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool readable() const { return readable_; }
  bool writable() const { return writable_; }
  // Regular files and folders read until the count is met; pipes return what is there.
  bool seekable() const { return seekable_; }
  // Opened with FILE_FLAG_OVERLAPPED: a read or write at a given position leaves the file
  // pointer alone, as an overlapped handle's does (its reads give their position).
  bool overlapped() const { return overlapped_; }
  void set_overlapped() { overlapped_ = true; }

 private:
  int fd_;
  std::string path_;
  bool readable_;
  bool writable_;
  bool delete_on_close_;
  bool seekable_ = false;
  bool overlapped_ = false;
};

// The error Windows gives for a missing path: FILE_NOT_FOUND when its folder exists, else PATH_NOT_FOUND.
DWORD MissingPathError(std::string_view path);

// Sets the last error for a missing path and returns it.
DWORD SetMissingPathError(std::string_view path);

// The folder part of a native path ("" for a bare name, "/" for the root).
std::string_view DirPart(std::string_view native);
// The last component of a native path.
std::string_view NamePart(std::string_view native);

// Writes all of `bytes` to `fd`, retrying after signals; 0, or the errno (ENOSPC when the file
// takes no more).
[[nodiscard]] int WriteAllToFd(int fd, std::string_view bytes);
// A hidden name beside `path`, ".<name>.<pid>.<n><suffix>", that no other writer of this
// process or another picks (nothing is created).
std::string HiddenSiblingName(std::string_view path, std::string_view suffix);
// The writer's process id in such a name (a file name without folder), 0 when it is not one.
pid_t HiddenSiblingOwner(std::string_view name, std::string_view suffix);

// What Windows reports about one directory entry.
struct EntryInfo {
  DWORD attributes = 0;
  FILETIME created{}, accessed{}, written{};
  uint64_t size = 0;  // 0 for folders
};
// Stats `path` relative to `dirfd` (AT_FDCWD, or an open fd with an empty path), following
// links (a dangling link reports itself). False with errno set.
bool StatEntry(int dirfd, const char* path, EntryInfo* out);

// Win32 attributes of a mode: DIRECTORY for folders, else ARCHIVE plus READONLY without write bits.
DWORD AttributesOf(mode_t mode);

// True when no write bit is set: the file counts as read-only.
inline bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The absolute form of a path, "." and ".." folded without touching the disk.
std::string FullPath(std::string_view path);

// Copies resolved `from` to `to` through a temporary file beside the target, keeping the mode
// bits (plus `extra_bits`) and the last write time; `no_replace` refuses an existing target
// (ERROR_FILE_EXISTS). The fault hook sees the target path for the write, fsync and rename.
[[nodiscard]] bool CopyResolved(const std::string& from, const std::string& to, bool no_replace,
                                mode_t extra_bits = 0);

// Sets the last error for an entry ResolveForChange did not find: ACCESS_DENIED when it is an
// install folder default, else the missing-path error.
void RefuseChange(std::string_view path);

// Fails the operation when the fault hook says so; returns false with the last error set.
bool PassFault(FaultPoint point, std::string_view path);

}  // namespace qvp
