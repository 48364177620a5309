// The remote users' report folders as the server sees them: the status file of a report
// (status.rep, written by the web-log module and its report runs), the relative names of the
// folders, the check that a name from a request stays inside a user's folder, deleting a
// report and the clean-up of old ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Offsets of status.rep (1971 bytes, little-endian).
namespace ReportStatusLayout {
constexpr size_t kSize = 1971;
constexpr size_t kTitle = 0, kTitleSize = 100;
constexpr size_t kStatus = 101;
constexpr size_t kMessage = 103, kMessageSize = 300;
constexpr size_t kTime = 407;
constexpr size_t kFormat = 415, kFormatSize = 100;
}  // namespace ReportStatusLayout

struct ReportStatusView {
  std::string title;
  uint16_t status = 0;
  std::string message;
  uint64_t time = 0;  // local file time
  std::string format;
};

// The status file of the report folder `folder` (full path), read under a shared lock; none
// when it cannot be opened or is empty.
std::optional<ReportStatusView> ReadReportStatus(const std::string& folder);
// "htm", "doc", "xls", "cvs" or "txt" for a Format text; "htm" for any other value.
std::string ReportExtension(std::string_view format);
// Every report folder below `usersFolder` as "user\number", names beginning with '.' skipped.
std::vector<std::string> CollectRemoteReportFolders(const std::string& usersFolder);
// The full path of the report folder a request names ("user\number"), or none when the name
// has other than two parts, an empty or ".." part, a number that is not all digits, a user part
// other than `sessionUser` when `admin` is false, or when it resolves outside `usersFolder`.
std::optional<std::string> ReportFolderPath(const std::string& usersFolder, std::string_view relative,
                                            std::string_view sessionUser, bool admin);
// Deletes every file of the report folder, the folder, then the user's folder when empty.
void DeleteReportFolder(const std::string& folder);
// Removes the reports whose status Time lies more than `days` days before `nowFileTime`.
void RemoveOldReports(const std::string& usersFolder, int days, uint64_t nowFileTime);
// The local time of `unixTime` in file-time form (100 ns since 1601).
uint64_t LocalFileTime(int64_t unixTime);

}  // namespace host
