// Work files of one's own: a folder for short-lived files (FTP listings, probes), made fresh
// under the system's temporary folder with a unique name and mode 0700, and removed with all
// it holds when the object goes, so two runs never share a work file.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "qvwin/file.h"

namespace qvp {

// The system's folder for temporary files (GetTempPathA's: TMPDIR, else /tmp), without a final "/".
inline std::string TemporaryFolder() {
  char base[MAX_PATH];
  const DWORD n = GetTempPathA(sizeof base, base);
  std::string folder = n > 0 && n < sizeof base ? std::string(base, n) : std::string("/tmp/");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

class ScratchFolder {
 public:
  // `prefix` starts the folder's name; empty() tells when no folder could be made.
  explicit ScratchFolder(const char* prefix) {
    std::string pattern = TemporaryFolder() + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern + "/";
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool empty() const { return path_.empty(); }
  // The folder, ending with "/".
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

}  // namespace qvp
