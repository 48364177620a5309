// The scheduler log. Entries are appended with O_APPEND and one write each while holding a
// short flock, so concurrent writers never lose an entry or interleave inside one.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "helpers_internal.h"
#include "qvshell/dates.h"
#include "qvshell/schedlog.h"
#include "qvwin/error.h"
#include "qvwin/qvfault.h"
#include "qvwin/qvpath.h"
#include "qvwin/resource.h"
#include "qvwin/strings.h"
#include "qvwin/time.h"

namespace {

constexpr UINT kHeaderString = 8013;
constexpr size_t kDetailLimit = 395;

std::string LogPath() { return qvp::ResolveForCreate(qvp::ProgramDir() + "/SCHEDLOG.TXT"); }

int Fail(int err) {
  qvp::SetLastErrorFromErrno(err);
  return 0;
}

int OpenLog(const std::string& path, int extra_flags) {
  if (int err = qvp::CheckFault(qvp::FaultPoint::Open, path)) {
    errno = err;
    return -1;
  }
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | extra_flags, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// One write of the whole entry under an exclusive lock; 0 (errno set) when it did not go whole.
[[nodiscard]] int AppendLocked(int fd, const std::string& path, const std::string& bytes) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return -1;
  }
  int result = 0;
  if (!bytes.empty()) {
    if (int err = qvp::CheckFault(qvp::FaultPoint::Write, path)) {
      errno = err;
      result = -1;
    } else {
      ssize_t n;
      do {
        n = write(fd, bytes.data(), bytes.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        result = -1;
      } else if (static_cast<size_t>(n) != bytes.size()) {
        errno = ENOSPC;
        result = -1;
      }
    }
  }
  int saved = errno;
  flock(fd, LOCK_UN);
  errno = saved;
  return result;
}

int CloseLog(int fd, int result) {
  int saved = errno;
  if (close(fd) != 0 && result == 0) return -1;
  errno = saved;
  return result;
}

std::string HeaderOf(HINSTANCE module) {
  char format[512];
  std::string header;
  if (LoadStringA(module, kHeaderString, format, sizeof format) > 0) {
    char time_text[32];
    char date_text[32];
    GetIntlDateTimeEx(TRUE, time_text, date_text, qvp::UnixNow());
    header = qvui::FillText(format, {date_text, time_text});
  }
  return header + "\r\n\r\n";
}

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
size_t CutLength(const char* text, size_t limit) {
  size_t n = std::strlen(text);
  if (n <= limit) return n;
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  return limit;
}

}  // namespace

extern "C" {

void QVUI_GetScheduleLogFilename(HINSTANCE, LPSTR out) {
  std::string path = qvp::ProgramDir() + "/SCHEDLOG.TXT";
  size_t n = std::min(path.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(out, path.data(), n);
  out[n] = '\0';
}

int QVUI_CreateSchedulerLogFile(HINSTANCE module) {
  std::string path = LogPath();
  if (qvp::ResolveExisting(path)) return 1;
  int fd = OpenLog(path, O_EXCL);
  if (fd < 0) return errno == EEXIST ? 1 : Fail(errno);
  // A failed header leaves the file as it is: another writer may already have appended to it.
  if (CloseLog(fd, AppendLocked(fd, path, HeaderOf(module))) != 0) return Fail(errno);
  return 1;
}

int QVUI_WriteSchedulerLogFile(HINSTANCE, LPCSTR line, LPCSTR detail) {
  std::vector<qvui::SchedulerLogLine> lines;
  if (line) lines.push_back({line});
  return qvui::WriteSchedulerLogEntry(lines, detail);
}

}  // extern "C"

namespace qvui {

int WriteSchedulerLogEntry(const std::vector<SchedulerLogLine>& lines, LPCSTR detail) {
  std::string entry;
  for (const SchedulerLogLine& fields : lines) {
    for (size_t i = 0; i < fields.size(); ++i) entry.append(i ? "\t" : "").append(qvp::EscapeControls(fields[i]));
    entry.append("\r\n");
  }
  // The cut is made before escaping, so it never splits an escape.
  if (detail)
    entry.append("\t").append(qvp::EscapeControls({detail, CutLength(detail, kDetailLimit)})).append("\r\n\r\n");
  std::string path = LogPath();
  int fd = OpenLog(path, 0);
  if (fd < 0) return Fail(errno);
  if (CloseLog(fd, AppendLocked(fd, path, entry)) != 0) return Fail(errno);
  return 1;
}

}  // namespace qvui
