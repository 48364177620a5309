/*
 * Looks up and reads entries of the old installation. Single names go through FindEntry, while
 * relative paths are split and walked one folder at a time, so that each part gets the same
 * checks. ReadOldFile relies on no earlier lookup: it checks the file again once it is open,
 * because the entry may have changed in between. No state is kept between calls.
 */
#include "old_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qvwin/qvpath.h"

namespace intake {
namespace {

enum class Kind { Missing, File, Folder, Other };

// Uses lstat, which describes a link itself, so a link ends up as Other. The path must not end in
// "/", as that would make lstat follow a link to a folder. Any lstat failure counts as Missing.
Kind KindOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Kind::Missing;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  return Kind::Other;
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Entries of `dir` matched by `match`, in name order, an exact spelling first.
template <typename Match>
std::vector<std::string> Entries(const std::string& dir, Match match) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  // A folder that cannot be opened looks the same to callers as one without matches.
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (match(name)) names.push_back(name);
  }
  closedir(d);
  // readdir gives no fixed order; sorting by bytes makes the result repeatable, with "B" before
  // "a".
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> FindEntry(const std::string& dir, const std::string& name, Kind want,
                                     std::vector<Skipped>* skipped) {
  // The name has to be a single entry of the folder; a "/" or ".." would let the lookup leave it.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  const std::string base = WithSlash(dir);
  std::vector<std::string> names = Entries(base, [&](const std::string& n) { return qvp::EqualNoCase(n, name); });
  // Several spellings can exist side by side here. When "data" is wanted and "DATA", "Data" and
  // "data" exist, they are tried as "data", "DATA", "Data".
  std::stable_partition(names.begin(), names.end(), [&](const std::string& n) { return n == name; });
  for (const std::string& n : names) {
    const std::string path = base + n;
    const Kind kind = KindOf(path);
    // An entry of the wrong kind does not end the search, so a link "data" can be noted as skipped
    // and a real folder "DATA" still be found.
    if (kind == want) return want == Kind::Folder ? WithSlash(path) : path;
    if (skipped) {
      skipped->push_back({path, kind == Kind::Other ? "a link or special file, not followed" : "not a file"});
    }
  }
  return std::nullopt;
}

// Splits at "/" and "\"; false for an absolute path or a "." or ".." part.
bool SplitRelative(const std::string& text, std::vector<std::string>* parts) {
  // The colon test turns away drive forms such as "C:\x" and also "C:x".
  if (text.empty() || text[0] == '/' || text[0] == '\\' || (text.size() > 1 && text[1] == ':')) return false;
  std::string part;
  // Runs one step past the last character so that the end closes the last part. "sub\name.tpl"
  // gives "sub" and "name.tpl"; empty parts are dropped, so "a//b" gives "a" and "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      if (part == "." || part == "..") return false;
      if (!part.empty()) parts->push_back(part);
      part.clear();
    } else {
      part += text[i];
    }
  }
  return !parts->empty();
}

}  // namespace

std::optional<std::string> FindOldFile(const std::string& dir, const std::string& name, std::vector<Skipped>* skipped) {
  return FindEntry(dir, name, Kind::File, skipped);
}

std::optional<std::string> FindOldFolder(const std::string& dir, const std::string& name,
                                         std::vector<Skipped>* skipped) {
  return FindEntry(dir, name, Kind::Folder, skipped);
}

std::optional<std::string> FindOldFolderPath(const std::string& dir, const std::string& path,
                                             std::vector<Skipped>* skipped) {
  std::vector<std::string> parts;
  if (!SplitRelative(path, &parts)) return std::nullopt;
  std::optional<std::string> at = WithSlash(dir);
  for (const std::string& part : parts) {
    // The folder comes back with its "/" and so serves directly as the start for the next part.
    at = FindOldFolder(*at, part, skipped);
    if (!at) return std::nullopt;
  }
  return at;
}

std::optional<std::string> FindOldRelativeFile(const std::string& dir, const std::string& relative,
                                               std::vector<Skipped>* skipped) {
  std::vector<std::string> parts;
  if (!SplitRelative(relative, &parts)) {
    if (skipped) skipped->push_back({relative, "leads outside the old folder"});
    return std::nullopt;
  }
  std::optional<std::string> at = WithSlash(dir);
  // Stops before the last part, which has to be a file: for "sub\name.tpl" only "sub" is looked up
  // as a folder.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    at = FindOldFolder(*at, parts[i], skipped);
    if (!at) return std::nullopt;
  }
  return FindOldFile(*at, parts.back(), skipped);
}

std::vector<std::string> ListOldFiles(const std::string& dir, const char* pattern, std::vector<Skipped>* skipped) {
  const std::string base = WithSlash(dir);
  std::vector<std::string> files;
  for (const std::string& n : Entries(base, [&](const std::string& n) { return qvp::WildcardMatch(pattern, n); })) {
    const std::string path = base + n;
    const Kind kind = KindOf(path);
    // A real folder that matches the pattern is left out without a note.
    if (kind == Kind::File) files.push_back(path);
    else if (kind == Kind::Other && skipped) skipped->push_back({path, "a link or special file, not followed"});
  }
  return files;
}

std::vector<std::string> ListOldFolders(const std::string& dir, const char* pattern) {
  const std::string base = WithSlash(dir);
  std::vector<std::string> folders;
  for (const std::string& n : Entries(base, [&](const std::string& n) { return qvp::WildcardMatch(pattern, n); })) {
    if (KindOf(base + n) == Kind::Folder) folders.push_back(n);
  }
  return folders;
}

std::optional<unsigned long long> OldFileSize(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<unsigned long long>(st.st_size);
}

bool ReadOldFile(const std::string& path, size_t limit, std::string* bytes, std::string* why) {
  bytes->clear();
  // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link; it does
  // not cover the folders above. O_NONBLOCK keeps the open from hanging on a pipe that has no
  // writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = errno == ELOOP ? "a link, not followed" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  // fstat describes the very file that was opened, even if the name now leads elsewhere. The size
  // is held against the limit before the buffer is allocated.
  bool ok = fstat(fd, &st) == 0;
  if (!ok) *why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) ok = false, *why = "not a regular file";
  else if (static_cast<unsigned long long>(st.st_size) > limit) ok = false, *why = "too large";
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // read may return fewer bytes than asked for, so it is repeated until the size is reached. A
    // result of 0 means the file shrank meanwhile; this ends as "short read" with `bytes` still
    // filled, so callers must go by the return value.
    while (done < bytes->size()) {
      const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done < bytes->size()) ok = false, *why = "short read";
  }
  close(fd);
  return ok;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a.b.c" gives "a". Without a dot, find returns npos and the whole name is kept.
std::string NameToFirstDot(const std::string& name) { return name.substr(0, name.find('.')); }

}  // namespace intake
