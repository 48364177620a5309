// Access to the files of an older installation. Its names come from Windows, so they are
// matched without case; nothing there is trusted: links are never followed, only regular files
// and real folders are used, and a stored name is used only when it stays inside the folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace intake {

// Why an entry was passed over, for the import log.
struct Skipped {
  std::string path;
  std::string reason;
};

// The regular file `name` (matched without case) in folder `dir` (ending in "/"); a link or
// other non-file of that name is added to `skipped` (when given) and gives nothing.
std::optional<std::string> FindOldFile(const std::string& dir, const std::string& name,
                                       std::vector<Skipped>* skipped = nullptr);
// The real folder `name` in `dir`, with its "/" at the end; links are not followed.
std::optional<std::string> FindOldFolder(const std::string& dir, const std::string& name,
                                         std::vector<Skipped>* skipped = nullptr);
// The folder reached from `dir` through the "/"- or "\"-separated relative `path` of folders.
std::optional<std::string> FindOldFolderPath(const std::string& dir, const std::string& path,
                                             std::vector<Skipped>* skipped = nullptr);
// A stored relative file name ("sub\name.tpl") below `dir`: no absolute path, no "..", no link.
std::optional<std::string> FindOldRelativeFile(const std::string& dir, const std::string& relative,
                                               std::vector<Skipped>* skipped = nullptr);
// The regular files of `dir` whose names match `pattern` without case, in name order; links and
// other entries that match are added to `skipped`.
std::vector<std::string> ListOldFiles(const std::string& dir, const char* pattern, std::vector<Skipped>* skipped);
// The names (not paths) of the real folders of `dir` matching `pattern`, in name order.
std::vector<std::string> ListOldFolders(const std::string& dir, const char* pattern);

// Size of a regular file that is not a link; nullopt when it is missing or not one.
std::optional<unsigned long long> OldFileSize(const std::string& path);
// Reads a whole regular file (opened without following links) of at most `limit` bytes; false
// with the reason otherwise.
bool ReadOldFile(const std::string& path, size_t limit, std::string* bytes, std::string* why);

// The file name of a path, and that name up to its first dot.
std::string FileNameOf(const std::string& path);
std::string NameToFirstDot(const std::string& name);

}  // namespace intake
