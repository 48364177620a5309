// Remote file lists, local copy names and the listing state file.
#include "download_list.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "qvwin.h"
#include "qvwin/atomic_file.h"
#include "qvwin/qvpath.h"

namespace hitcore {

namespace {

// An advisory lock on the state file while it is read or rewritten: a desktop copy and a
// service copy of the program may share the set folder.
class StateFileLock {
 public:
  StateFileLock(const std::string& path, bool exclusive) {
    // The data folder's copy, so the lock is on the file the reader and the writer use.
    const std::string own = qvp::ResolveForUpdate(path).value_or(qvp::ResolveForCreate(path));
    // O_CREAT gives a first run a file to lock; a state file that is still empty decodes as an
    // empty list.
    fd_ = ::open(own.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock waits while another process holds a conflicting lock: readers share theirs, a writer
    // excludes both readers and writers.
    if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~StateFileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // A copy would close the same descriptor twice and so release the lock early.
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;

 private:
  int fd_ = -1;
};

// Both separators count, since remote listings may use either; a path that ends in a separator
// gives an empty name.
std::string FileNameOf(std::string_view path) {
  size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string BaseOf(std::string_view profileFile) {
  std::string name = FileNameOf(profileFile);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// An empty folder stays empty, because adding "/" would turn a relative path into one from the
// root.
std::string WithSlash(std::string_view folder) {
  std::string f(folder);
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

// Deletes a file only when it lies directly inside the folder. The paths can come from the text of
// a state file, so deletions in this file's lists go through this check.
void DeleteInside(const std::string& path, std::string_view folder) {
  if (!InsideFolder(path, folder)) return;
  if (auto found = qvp::ResolveExisting(path)) DeleteFileA(found->c_str());
}

// The next line of `text` from `at`, without its line end; false at the end of the text.
bool NextLine(std::string_view text, size_t* at, std::string* line) {
  // At the end of the text neither the position nor the line is changed, so a caller keeps
  // whatever the string held before.
  if (*at >= text.size()) return false;
  size_t end = text.find_first_of("\r\n", *at);
  if (end == std::string_view::npos) end = text.size();
  *line = std::string(text.substr(*at, end - *at));
  // CR LF, a lone CR and a lone LF each end one line, so "a", CR LF, CR LF, "b" gives "a", "" and
  // "b". Empty lines must survive, as an item's local name or listing may be empty.
  if (end < text.size() && text[end] == '\r') ++end;
  if (end < text.size() && text[end] == '\n') ++end;
  *at = end;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// control bytes.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool HasControlBytes(std::string_view text) {
  for (char c : text)
    if (IsControl(c)) return true;
  return false;
}

bool IsDosListingLine(std::string_view line) {
  // The length test comes first, so index 16 exists. In "01-02-24  03:04PM 1234 a.log" the dashes
  // are at 2 and 5, the colon at 12 and the M at 16.
  return line.size() > 16 && line[2] == '-' && line[5] == '-' && line[12] == ':' && line[16] == 'M';
}

// Where the text after `count` blank-separated fields starts; npos when the line has fewer
// fields or nothing after them.
size_t AfterFields(std::string_view line, int count) {
  // Blanks before the first field are passed too; for "a b  c" and two fields the result is 5, the
  // index of "c".
  size_t at = 0;
  for (int field = 0; field < count; ++field) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) return std::string_view::npos;
    while (at < line.size() && !IsBlank(line[at])) ++at;
  }
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at < line.size() ? at : std::string_view::npos;
}

}  // namespace

DownloadPaths DownloadPathsFor(std::string_view setFolder, std::string_view profileFile) {
  // Cleaning the base name keeps the three paths directly under the set folder, whatever the
  // profile name holds.
  std::string base = WithSlash(setFolder) + SafeComponent(BaseOf(profileFile));
  return {base + ".ftp/", base + ".part/", base + ".dir"};
}

std::string SafeComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return {};
  std::string out(name);
  for (char& c : out)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return out;
}

bool InsideFolder(std::string_view path, std::string_view folder) {
  if (folder.empty() || folder.back() != '/' || path.size() <= folder.size()) return false;
  if (path.substr(0, folder.size()) != folder) return false;
  std::string_view rest = path.substr(folder.size());
  // A rest that cleaning would change is refused: "../x" would become ".._x" and "sub/x" would
  // become "sub_x", so neither counts as inside.
  return !SafeComponent(rest).empty() && SafeComponent(rest) == rest;
}

std::string PartPathOf(const DownloadPaths& paths, std::string_view local) {
  return paths.partFolder + FileNameOf(local);
}

std::vector<std::string> SplitLogPathParts(std::string_view text) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("| \t", at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) parts.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

uint64_t ListingLineSize(std::string_view line) {
  bool dos = IsDosListingLine(line);
  // The runs lead past date and time in the DOS form, and past mode, links, owner and group in the
  // UNIX form. A "<DIR>" in the size column has no digits and gives 0.
  int runs = dos ? 2 : 4;
  size_t at = 0;
  // Pass the first field, then `runs` runs of blanks (each run with the field after it).
  for (int run = 0; run < runs; ++run) {
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) return 0;
  }
  uint64_t size = 0;
  for (; at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])); ++at) {
    // Up to this bound, size x 10 + 9 still fits in 64 bits; a longer number gives 0, the same as
    // no number.
    if (size > (UINT64_MAX - 9) / 10) return 0;
    size = size * 10 + static_cast<uint64_t>(line[at] - '0');
  }
  return size;
}

std::string ListingFileName(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::string_view name = line;
  // Stays npos for a short line, and also when the first letter looks like a UNIX type but the
  // fields are too few: "data.log" starts with "d" yet is one field, so the whole line is the
  // name.
  size_t at = std::string_view::npos;
  if (IsDosListingLine(line))
    at = AfterFields(line, 3);  // date, time, size or <DIR>
  else if (!line.empty() && std::string_view("-dlbcps").find(line[0]) != std::string_view::npos)
    at = AfterFields(line, 8);  // mode, links, owner, group, size, month, day, time or year
  if (at != std::string_view::npos) {
    name = line.substr(at);
    // The link target is cut before the last path component is taken; otherwise "a -> /x/b" would
    // give "b" instead of "a".
    size_t arrow = line[0] == 'l' ? name.find(" -> ") : std::string_view::npos;
    if (arrow != std::string_view::npos) name = name.substr(0, arrow);
  }
  return FileNameOf(name);
}

std::string ListingLineFor(const std::vector<std::string>& longLines, std::string_view name) {
  if (name.empty()) return {};
  for (const std::string& line : longLines)
    if (ListingFileName(line) == name) return line;
  // A long form this reader does not know (fewer columns): the line ends with the name, after
  // a blank or a path separator.
  for (const std::string& line : longLines) {
    if (line.size() < name.size() || line.compare(line.size() - name.size(), name.size(), name) != 0) continue;
    // Equal lengths must return here, since the index of the character before the name would wrap
    // below zero.
    if (line.size() == name.size()) return line;
    // The character before the name must separate it, so that "old-access.log" is not taken for
    // "access.log".
    char before = line[line.size() - name.size() - 1];
    if (IsBlank(before) || before == '/' || before == '\\') return line;
  }
  return {};
}

bool IsNamePattern(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

std::string RemoteNameIn(const std::string& dir, const std::string& name) {
  return (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
}

void AddListedItems(DownloadList& list, const std::string& dir, const std::vector<std::string>& names,
                    const std::vector<std::string>& longLines) {
  for (const std::string& shortLine : names) {
    std::string name = ListingFileName(shortLine);
    if (HasControlBytes(name) || SafeComponent(name).empty()) continue;
    DownloadItem item;
    item.remote = RemoteNameIn(dir, name);
    item.listing = ListingLineFor(longLines, name);
    // A name must also appear in the long listing, because that line is what a later run compares
    // to detect a change.
    if (item.listing.empty()) continue;
    // A line end left in the listing would shift the three-line records of the state file. The
    // replacement is the same on each run, so unchanged lines still compare equal.
    for (char& c : item.listing)
      if (IsControl(c)) c = '?';
    bool repeated = false;
    for (const DownloadItem& other : list.items) repeated = repeated || other.remote == item.remote;
    if (!repeated) list.items.push_back(item);
  }
}

// Names already present are left alone and count as taken, also those of later items.
// MergePreviousList must therefore run first if copies are to keep their earlier names.
void AssignLocalFileNames(DownloadList& list, std::string_view folder) {
  const std::string dir = WithSlash(folder);
  auto taken = [&](const std::string& name, size_t self) {
    for (size_t i = 0; i < list.items.size(); ++i)
      if (i != self && qvp::EqualNoCase(list.items[i].local, name)) return true;
    return false;
  };
  for (size_t i = 0; i < list.items.size(); ++i) {
    DownloadItem& item = list.items[i];
    if (!item.local.empty()) continue;
    std::string file = SafeComponent(FileNameOf(item.remote));
    if (file.empty()) file = "log";
    size_t firstDot = file.find('.');
    size_t lastDot = file.find_last_of('.');
    // The stem ends at the first dot and the extension starts after the last: "access.log.1" gives
    // "access.1", and "error_log.2024.gz" gives "error_lo.gz".
    std::string stem = file.substr(0, firstDot).substr(0, 8);
    std::string ext = lastDot == std::string::npos ? std::string() : file.substr(lastDot + 1).substr(0, 3);
    // A name that starts with a dot has no stem: ".profile" becomes "log.pro".
    if (stem.empty()) stem = "log";
    auto join = [&](const std::string& s) { return dir + s + (ext.empty() ? "" : "." + ext); };
    std::string name = join(stem);
    for (unsigned counter = 0; taken(name, i) && counter < 10000; ++counter) {
      char number[8];
      std::snprintf(number, sizeof number, "%04u", counter);
      // Four letters and four digits keep the stem within eight characters: when "access_l" is
      // taken, "acce0000" is tried next, then "acce0001".
      name = join(stem.substr(0, 4) + number);
    }
    item.local = name;
  }
}

void MergePreviousList(DownloadList& list, const DownloadList& previous, std::string_view folder, bool skipUnchanged) {
  for (const DownloadItem& old : previous.items) {
    DownloadItem* now = nullptr;
    for (DownloadItem& item : list.items)
      if (item.remote == old.remote) {
        now = &item;
        break;
      }
    if (!now) {
      // An item without a local name deletes nothing, as an empty path is never inside the folder.
      DeleteInside(old.local, folder);
      continue;
    }
    if (!old.local.empty()) now->local = old.local;
    // An empty listing marks a copy that was never fetched whole, so it must not match even an
    // equally empty new one. The local name tested is the one just carried over.
    if (skipUnchanged && !old.listing.empty() && old.listing == now->listing && !now->local.empty() &&
        qvp::ResolveExisting(now->local))
      now->skip = true;
  }
}

std::string EncodeDownloadList(const DownloadList& list) {
  // The skip flag is not stored, as it holds for one run only. Fields are written unescaped, so
  // none of them may contain a line end.
  std::string text = list.logPath + "\r\n";
  for (const DownloadItem& item : list.items) text += item.local + "\r\n" + item.remote + "\r\n" + item.listing + "\r\n";
  return text;
}

DownloadList DecodeDownloadList(std::string_view text, std::string_view folder) {
  DownloadList list;
  size_t at = 0;
  if (!NextLine(text, &at, &list.logPath)) return list;
  DownloadItem item;
  while (NextLine(text, &at, &item.local)) {
    if (!NextLine(text, &at, &item.remote)) break;
    // The item is reused from one record to the next, so a text cut off before this line would
    // otherwise keep the previous item's listing. Cleared, it reads as never fetched whole.
    if (!NextLine(text, &at, &item.listing)) item.listing.clear();
    if (!item.remote.empty()) {
      // The item itself stays known by its remote name, and AssignLocalFileNames can give it a new
      // local name.
      if (!InsideFolder(item.local, folder)) item.local.clear();
      item.skip = false;
      list.items.push_back(item);
    }
  }
  return list;
}

DownloadList ReadDownloadList(const std::string& path, std::string_view folder) {
  // Tested before locking, because taking the lock would create the missing file.
  if (!qvp::FileExists(path)) return {};
  StateFileLock lock(path, false);
  std::string text;
  // A file that cannot be read, or exceeds the limit of 16 MiB, gives an empty list like a missing
  // one.
  if (!qvp::ReadWholeFile(path, text, size_t{16} << 20)) return {};
  return DecodeDownloadList(text, folder);
}

bool WriteDownloadList(const std::string& path, const DownloadList& list) {
  StateFileLock lock(path, true);
  return qvp::WriteFileAtomic(path, EncodeDownloadList(list), 0600);
}

void DeleteFTPListingFiles(const std::string& stateFile) {
  std::string name = FileNameOf(stateFile);
  // Keeps its final slash: "/s/0000001A.dir" gives "/s/", and the download folder becomes
  // "/s/0000001A.ftp/".
  std::string setFolder = stateFile.substr(0, stateFile.size() - name.size());
  DownloadPaths paths = DownloadPathsFor(setFolder, name);
  // The list must be read before the state file goes, since it alone names the copies to delete.
  DownloadList list = ReadDownloadList(stateFile, paths.folder);
  for (const DownloadItem& item : list.items) {
    DeleteInside(item.local, paths.folder);
    DeleteInside(PartPathOf(paths, item.local), paths.partFolder);
  }
  DeleteFileA(stateFile.c_str());
  // RemoveDirectoryA fails on a folder that is not empty, so files the list does not name stay,
  // and their folder with them.
  RemoveDirectoryA(paths.folder.c_str());
  RemoveDirectoryA(paths.partFolder.c_str());
}

}  // namespace hitcore
