// Files people keep (report pages, pictures) written whole or not at all, under a name whose
// existing entry is replaced rather than written through: a symbolic link planted at the name
// is swapped for the new file, and the file it pointed to stays untouched.
//
// The bytes go to a hidden part file beside the target, ".<name>.<pid>.<n>.qvpart", which is
// synced and renamed over the name on Commit. A crash leaves at most such a part file, which
// RemoveStalePartFiles clears at the next run (only files of processes that are gone).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvwin/types.h"

namespace qvp {

class QVPLAT_API ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile();  // a file not committed is removed
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Starts the part file for `path` (the name the file gets on Commit). A replaced regular
  // file keeps its permission bits; a new one gets `mode` less the umask. Fault point: Open.
  [[nodiscard]] bool Create(const std::string& path, mode_t mode = 0644);
  // Writes all bytes at the current position. Fault point: Write (with the target).
  [[nodiscard]] bool Write(const void* data, size_t size);
  // Moves the position; what follows overwrites.
  [[nodiscard]] bool Seek(uint64_t position);
  // Ends the file at the current position.
  [[nodiscard]] bool Truncate();
  // Syncs the part file and renames it over the target, then syncs the folder. Fault points:
  // Fsync, Rename (with the target). On failure the part file is removed.
  [[nodiscard]] bool Commit();
  // Closes the part file and hands it over unsynced, so several files share one round of syncs:
  // the caller syncs it (SyncPartFiles) and renames it (CommitPartFile), or removes it
  // (RemovePartFile). Its path, or "" with the part file removed when closing fails.
  [[nodiscard]] std::string HandOver();
  // Removes the part file; the target stays as it was.
  void Abort();

  const std::string& target() const { return target_; }
  const std::string& partPath() const { return part_; }
  // errno of the first failure, 0 when none.
  int error() const { return error_; }

 private:
  bool Fail(int err);
  int fd_ = -1;
  std::string target_;
  std::string part_;
  int error_ = 0;
};

// Replaces `path` with `bytes` through a ReplacingFile. False with the last error set. A part
// file of this process (PartFileName, to be renamed by its writer) that does not exist yet is
// written in place instead: created new and never through a link, to be synced by its writer
// (SyncPartFiles) before the rename; on failure it is removed.
[[nodiscard]] QVPLAT_API bool ReplaceFileWhole(const std::string& path, std::string_view bytes, mode_t mode = 0644);

// Syncs part files written by ReplaceFileWhole, several at a time. 0, or the errno of the first
// failing part (its index in *failed). Fault point: Fsync (with the part).
[[nodiscard]] QVPLAT_API int SyncPartFiles(const std::vector<std::string>& parts, size_t* failed);
// Renames a finished part file over `target` (a link there is replaced). 0, or the errno of the
// failure (ENOENT when the part file was never written); the part file is removed on failure.
// Fault point: Rename (with the target).
[[nodiscard]] QVPLAT_API int CommitPartFile(const std::string& part, const std::string& target);
// Removes a part file that will not be committed.
QVPLAT_API void RemovePartFile(const std::string& part);
// Syncs the folder holding `path`, so renames into it survive a crash. 0, or the errno.
// Fault point: Fsync (with the folder).
[[nodiscard]] QVPLAT_API int SyncFolderOfFile(const std::string& path);
// A hidden part-file name for `path` that no other writer picks (nothing is created).
QVPLAT_API std::string PartFileName(const std::string& path);
// True when `name` (a file name without folder) has the part-file pattern.
QVPLAT_API bool IsPartFileName(std::string_view name);
// Removes the part files in `folder` whose writing process no longer runs; the count removed.
QVPLAT_API int RemoveStalePartFiles(const std::string& folder);

}  // namespace qvp
