// Report folders of the remote users.
#include "remote_reports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "qvwin/qvpath.h"

namespace host {

namespace {

// A field that fills all its bytes has no closing NUL, so the length is bounded by the field size
// as well as by the first NUL.
std::string FieldText(const char* data, size_t size) { return std::string(data, strnlen(data, size)); }

// A folder that cannot be opened gives an empty list, the same as one without subfolders. Sorting
// makes the result independent of the order in which the file system returns entries.
std::vector<std::string> Subfolders(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    std::string path = folder + "/" + e->d_name;
    // lstat reports a symbolic link as a link, so a link to a folder is not listed and the
    // clean-up never walks through one.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.emplace_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool Inside(const std::string& path, const std::string& folder) {
  char* real = realpath(path.c_str(), nullptr);
  char* base = realpath(folder.c_str(), nullptr);
  // The character after the prefix must be '/'. With base "/data/users", the path "/data/users2/7"
  // shares the prefix but has '2' there and fails, and so does the base folder itself. A path that
  // cannot be resolved counts as outside.
  bool inside = real && base && std::strncmp(real, base, std::strlen(base)) == 0 && real[std::strlen(base)] == '/';
  std::free(real);
  std::free(base);
  return inside;
}

}  // namespace

std::optional<ReportStatusView> ReadReportStatus(const std::string& folder) {
  auto resolved = qvp::ResolveExisting(folder + "/status.rep");
  if (!resolved) return std::nullopt;
  // O_NOFOLLOW makes the open fail when the last path part is a symbolic link.
  int fd = open(resolved->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  fcntl(fd, F_SETLKW, &lock);
  // The buffer is zeroed and of full size, so a short file reads as empty texts and zero numbers
  // past its end, and the fixed offsets below stay in range.
  std::vector<char> data(ReportStatusLayout::kSize, 0);
  ssize_t got = pread(fd, data.data(), data.size(), 0);
  close(fd);
  if (got <= 0) return std::nullopt;
  using namespace ReportStatusLayout;
  ReportStatusView v;
  v.title = FieldText(&data[kTitle], kTitleSize);
  // The casts to uint8_t prevent sign extension of bytes above 0x7F. Bytes 0x2C 0x01 give 0x012C,
  // which is 300.
  v.status = static_cast<uint16_t>(static_cast<uint8_t>(data[kStatus]) | static_cast<uint8_t>(data[kStatus + 1]) << 8);
  v.message = FieldText(&data[kMessage], kMessageSize);
  // Runs from the highest byte down, so that the byte at kTime ends up lowest.
  for (int i = 7; i >= 0; --i) v.time = v.time << 8 | static_cast<uint8_t>(data[kTime + static_cast<size_t>(i)]);
  v.format = FieldText(&data[kFormat], kFormatSize);
  return v;
}

std::string ReportExtension(std::string_view format) {
  static const char* kExt[] = {"htm", "doc", "xls", "cvs", "txt"};
  // Text without leading digits converts to 0 and so gives "htm"; "2" gives "xls".
  long n = std::strtol(std::string(format).c_str(), nullptr, 10);
  return n >= 0 && n <= 4 ? kExt[n] : "htm";
}

std::vector<std::string> CollectRemoteReportFolders(const std::string& usersFolder) {
  std::vector<std::string> out;
  for (const std::string& user : Subfolders(usersFolder)) {
    for (const std::string& report : Subfolders(usersFolder + "/" + user)) out.push_back(user + "\\" + report);
  }
  return out;
}

std::optional<std::string> ReportFolderPath(const std::string& usersFolder, std::string_view relative,
                                            std::string_view sessionUser, bool admin) {
  size_t sep = relative.find_first_of("\\/");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view user = relative.substr(0, sep), number = relative.substr(sep + 1);
  if (user.empty() || user == "." || user == ".." || number.empty()) return std::nullopt;
  // Accepting digits only also rules out a further separator or a dot in the second part.
  if (!std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  if (user.find_first_of("\\/") != std::string_view::npos) return std::nullopt;
  if (!admin && !qvp::EqualNoCase(user, sessionUser)) return std::nullopt;
  auto path = qvp::ResolveExisting(usersFolder + "/" + std::string(user) + "/" + std::string(number));
  // The text checks above cannot see where links lead, so the resolved path is compared with the
  // users folder as well.
  if (!path || !Inside(*path, usersFolder)) return std::nullopt;
  return path;
}

void DeleteReportFolder(const std::string& folder) {
  if (DIR* dir = opendir(folder.c_str())) {
    // Names are gathered first and unlinked after closedir, so the folder does not change while it
    // is being read.
    std::vector<std::string> files;
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) files.emplace_back(e->d_name);
    }
    closedir(dir);
    for (const std::string& f : files) unlink((folder + "/" + f).c_str());
  }
  rmdir(folder.c_str());
  size_t slash = folder.find_last_of('/');
  // rmdir fails on a folder that still has entries, so the user's folder stays while it holds
  // another report.
  if (slash != std::string::npos) rmdir(folder.substr(0, slash).c_str());
}

void RemoveOldReports(const std::string& usersFolder, int days, uint64_t nowFileTime) {
  if (days <= 0) return;
  uint64_t span = static_cast<uint64_t>(days) * 864000000000ull;
  // The subtraction is unsigned and would wrap to a huge limit if the span exceeded the present
  // time. A limit of 0 deletes nothing.
  uint64_t limit = nowFileTime > span ? nowFileTime - span : 0;
  for (std::string relative : CollectRemoteReportFolders(usersFolder)) {
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::string folder = usersFolder + "/" + relative;
    auto status = ReadReportStatus(folder);
    // A report whose status cannot be read has no known age and is kept.
    if (status && status->time < limit) DeleteReportFolder(folder);
  }
}

uint64_t LocalFileTime(int64_t unixTime) {
  time_t t = static_cast<time_t>(unixTime);
  struct tm local {};
  localtime_r(&t, &local);
  // timegm reads the local clock fields as if they were UTC, which leaves the zone offset in the
  // result. One hour east of UTC, unixTime 0 becomes 3600.
  int64_t localSeconds = static_cast<int64_t>(timegm(&local));
  // Adds the seconds from 1601 to 1970, then scales to 100 ns units.
  return static_cast<uint64_t>(localSeconds + 11644473600ll) * 10000000ull;
}

}  // namespace host
