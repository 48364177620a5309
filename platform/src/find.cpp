// Wildcard searches of a folder (FindFirstFile family): the folder is found without case, the
// pattern matches without case, and the results are a sorted snapshot taken at the first call.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "file_internal.h"
#include "qvwin/error.h"
#include "qvwin/file.h"
#include "qvwin/qvpath.h"

namespace qvp {
namespace {

class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<WIN32_FIND_DATAA> items) : items_(std::move(items)) {}
  // The next result, or false when the search is exhausted.
  bool Next(WIN32_FIND_DATAA* out) {
    std::lock_guard g(lock_);
    if (next_ >= items_.size()) return false;
    *out = items_[next_++];
    return true;
  }

 private:
  std::mutex lock_;
  std::vector<WIN32_FIND_DATAA> items_;
  size_t next_ = 0;
};

bool IsShortNameChar(char c) {
  return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F &&
         !std::strchr("\"*+,./:;<=>?[\\]|", c);
}

// True when the name is already a valid 8.3 name (ignoring case), so it needs no alias.
bool Fits83(std::string_view name) {
  if (name == "." || name == "..") return true;
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  return std::all_of(base.begin(), base.end(), IsShortNameChar) && std::all_of(ext.begin(), ext.end(), IsShortNameChar);
}

std::string ShortChars(std::string_view s, size_t max) {
  std::string out;
  for (char c : s) {
    if (out.size() >= max) break;
    if (c == ' ' || c == '.') continue;
    out += IsShortNameChar(c) ? (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) : '_';
  }
  return out;
}

// An alias in the "BASE~N.EXT" form, numbered per folder in listing order.
std::string ShortAlias(std::string_view name, std::map<std::string, int>& used) {
  size_t dot = name.rfind('.');
  bool has_ext = dot != std::string_view::npos && dot > 0;
  std::string base = ShortChars(has_ext ? name.substr(0, dot) : name, 6);
  std::string ext = has_ext ? ShortChars(name.substr(dot + 1), 3) : std::string();
  if (base.empty()) base.push_back('_');
  int n = ++used[std::string(base).append(1, '.').append(ext)];
  std::string num = std::to_string(n);
  std::string alias = base.substr(0, 7 - std::min<size_t>(num.size(), 6));
  alias.append(1, '~').append(num);
  if (!ext.empty()) alias.append(1, '.').append(ext);
  return alias;
}

bool IsRoot(const std::string& folder) {
  struct stat a, b;
  return stat(folder.c_str(), &a) == 0 && stat("/", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Sorted as Windows lists a folder: "." and ".." first, then by name without case.
bool ListedBefore(const std::string& a, const std::string& b) {
  auto rank = [](const std::string& s) { return s == "." ? 0 : s == ".." ? 1 : 2; };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  std::string la = ToLowerAscii(a), lb = ToLowerAscii(b);
  return la != lb ? la < lb : a < b;
}

// The matching entries of `folders` as one folder: a name in an earlier folder hides the same
// name (without case) in a later one. Nothing, with the last error set, when the first cannot be read.
std::optional<std::vector<WIN32_FIND_DATAA>> Search(const std::vector<std::string>& folders, std::string_view pattern) {
  std::vector<DIR*> open;
  for (const auto& folder : folders) {
    DIR* d = opendir(folder.c_str());
    if (!d && open.empty()) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
      return std::nullopt;
    }
    if (d) open.push_back(d);
  }
  struct Name {
    std::string name;
    int dirfd;
  };
  std::vector<Name> names;
  std::map<std::string, bool> seen;  // lower-case names already listed
  // The root has no "." and ".." entries on Windows; other folders list both.
  if (!IsRoot(folders.front())) {
    for (const char* dot : {".", ".."})
      if (WildcardMatch(pattern, dot)) names.push_back({dot, dirfd(open.front())});
  }
  for (DIR* d : open) {
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      if (n.size() >= MAX_PATH || !WildcardMatch(pattern, n)) continue;
      if (open.size() > 1 && !seen.emplace(ToLowerAscii(n), true).second) continue;
      names.push_back({std::string(n), dirfd(d)});
    }
  }
  std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return ListedBefore(a.name, b.name); });

  std::vector<WIN32_FIND_DATAA> items;
  std::map<std::string, int> aliases;
  for (const auto& [n, fd_of_dir] : names) {
    EntryInfo info;
    if (!StatEntry(fd_of_dir, n.c_str(), &info)) continue;  // vanished since the listing
    WIN32_FIND_DATAA fd{};
    fd.dwFileAttributes = info.attributes;
    fd.ftCreationTime = info.created;
    fd.ftLastAccessTime = info.accessed;
    fd.ftLastWriteTime = info.written;
    fd.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    fd.nFileSizeLow = static_cast<DWORD>(info.size);
    std::memcpy(fd.cFileName, n.c_str(), n.size() + 1);
    if (!Fits83(n)) {
      std::string alias = ShortAlias(n, aliases);
      std::memcpy(fd.cAlternateFileName, alias.c_str(), alias.size() + 1);
    }
    items.push_back(fd);
  }
  for (DIR* d : open) closedir(d);
  return items;
}

}  // namespace
}  // namespace qvp

extern "C" {

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string native = qvp::NativePath(lpFileName);
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string_view dir = qvp::DirPart(native);
  std::string_view pattern = qvp::NamePart(native);
  if (pattern.empty()) {  // "folder/" names no entry
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A folder of the install folder lists the data folder's entries with the defaults beside them.
  std::vector<std::string> folders = qvp::ListingFolders(dir.empty() ? std::string_view(".") : dir);
  if (folders.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (!qvp::PassFault(qvp::FaultPoint::Open, folders.front())) return INVALID_HANDLE_VALUE;
  auto items = qvp::Search(folders, pattern);
  if (!items) return INVALID_HANDLE_VALUE;
  if (items->empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<qvp::FindObject>(std::move(*items));
  search->Next(lpFindFileData);
  HANDLE h = qvp::InsertHandle(std::move(search));
  if (!h) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(NO_ERROR);
  return h;
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto search = qvp::GetHandleObject<qvp::FindObject>(hFindFile);
  if (!search) return FALSE;
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!search->Next(lpFindFileData)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  if (!qvp::GetHandleObject<qvp::FindObject>(hFindFile)) return FALSE;
  qvp::RemoveHandle(hFindFile);
  return TRUE;
}

}  // extern "C"
