// Helpers of the log input tests: common-log fixtures, a stand-in record reader that knows
// only the common-log time stamp, gzip and ZIP fixtures, and a recorder of engine errors.
#pragma once

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "error_display.h"
#include "log_handle.h"
#include "test_support.h"

namespace logtest {

inline const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Zone-free engine time of a calendar reading.
inline uint32_t At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<uint32_t>(timegm(&tm));
}

// One common-log line with the given time; `pad` lengthens the URL.
inline std::string LogLine(uint32_t time, size_t pad = 0) {
  time_t t = time;
  struct tm tm {};
  gmtime_r(&t, &tm);
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%02d/%s/%04d:%02d:%02d:%02d +0000", tm.tm_mday, kMonths[tm.tm_mon],
           tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return "10.0.0.1 - - [" + std::string(stamp) + "] \"GET /page" + std::string(pad, 'x') + " HTTP/1.0\" 200 512\n";
}

// A log of lines at the given times, and the offset of each line.
struct LogText {
  std::string bytes;
  std::vector<uint64_t> offsets;
};
inline LogText MakeLog(const std::vector<uint32_t>& times, size_t pad = 0) {
  LogText log;
  for (uint32_t t : times) {
    log.offsets.push_back(log.bytes.size());
    log.bytes += LogLine(t, pad);
  }
  return log;
}

// Parses "[dd/Mon/yyyy:HH:MM:SS" in a line; false for lines without one.
inline bool ParseStamp(const std::string& line, uint32_t* time) {
  size_t open = line.find('[');
  if (open == std::string::npos || line.size() < open + 21) return false;
  const char* s = line.c_str() + open + 1;
  int day, year, hour, minute, second;
  char mon[4] = {};
  if (sscanf(s, "%2d/%3c/%4d:%2d:%2d:%2d", &day, mon, &year, &hour, &minute, &second) != 6) return false;
  for (int m = 0; m < 12; ++m) {
    if (std::string(mon) == kMonths[m]) {
      *time = At(year, m + 1, day, hour, minute, second);
      return true;
    }
  }
  return false;
}

// The stand-in reader: finds the first line with a time stamp at or after `pos` within
// `window` bytes, through the handle layer.
inline WORD ReadCommonTime(LogHandle* log, uint64_t pos, uint32_t window, uint32_t* time, uint64_t* next) {
  uint64_t size = LogGetFileSize(log);
  *next = pos;
  if (pos >= size) return 1;
  uint64_t want = std::min<uint64_t>(size - pos, window + 65536ull);
  std::string data(want, '\0');
  DWORD got = 0;
  if (LogSetFilePointer(log, static_cast<int64_t>(pos), FILE_BEGIN) != pos ||
      !LogReadFile(log, data.data(), static_cast<DWORD>(want), &got, nullptr)) {
    return 1;
  }
  data.resize(got);
  size_t at = 0;
  while (at < data.size() && at < window) {
    size_t end = data.find('\n', at);
    size_t stop = end == std::string::npos ? data.size() : end + 1;
    if (ParseStamp(data.substr(at, stop - at), time)) {
      *next = pos + stop;
      return 3;
    }
    at = stop;
  }
  *next = pos + std::min<uint64_t>(at, window);
  return 1;
}

// Times of the records read through RemoteADT_GetReportRecord, in order.
inline std::vector<uint32_t>& RecordTimes() {
  static std::vector<uint32_t> times;
  return times;
}

inline WORD ReadCommonRecord(LogHandle* log, uint64_t pos, HitRecord*, uint64_t* next, uint32_t window) {
  uint32_t time = 0;
  WORD r = ReadCommonTime(log, pos, window, &time, next);
  if (r == 3) RecordTimes().push_back(time);
  return r;
}

// Installs the stand-in reader for the life of the object.
class StandInReader {
 public:
  StandInReader() {
    hooks_.reset = nullptr;
    hooks_.readTime = ReadCommonTime;
    hooks_.readRecord = ReadCommonRecord;
    previous_ = GetLogReaderHooks();
    SetLogReaderHooks(&hooks_);
    RecordTimes().clear();
  }
  ~StandInReader() { SetLogReaderHooks(previous_); }

 private:
  LogReaderHooks hooks_{};
  const LogReaderHooks* previous_ = nullptr;
};

// Sets a file's modification time (seconds since 1970).
inline void SetMTime(const std::string& path, int64_t seconds) {
  struct utimbuf times {};
  times.actime = seconds;
  times.modtime = seconds;
  utime(path.c_str(), &times);
}

// gzip of `bytes`.
inline std::string Gzip(const std::string& bytes) {
  qvtest::TempDir dir;
  std::string path = dir / "x.gz";
  gzFile gz = gzopen(path.c_str(), "wb");
  gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(gz);
  return qvtest::ReadAll(path);
}

// A ZIP archive of (name, bytes) members, deflated (or stored).
inline std::string Zip(const std::vector<std::pair<std::string, std::string>>& members, bool stored = false) {
  qvtest::TempDir dir;
  std::string path = dir / "x.zip";
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  for (const auto& [name, bytes] : members) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mon = 2;
    info.tmz_date.tm_mday = 5;
    zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 0);
    zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
  return qvtest::ReadAll(path);
}

// Records what the engine shows through its error display while alive.
class ErrorRecorder {
 public:
  ErrorRecorder() {
    Texts().clear();
    previous_ = glpfnDisplayReportError;
    glpfnDisplayReportError = Record;
  }
  ~ErrorRecorder() { glpfnDisplayReportError = previous_; }
  const std::vector<std::string>& texts() const { return Texts(); }

 private:
  static std::vector<std::string>& Texts() {
    static std::vector<std::string> texts;
    return texts;
  }
  static void Record(HWND, LPCSTR caption, LPCSTR text, UINT captionId, UINT textId, int flag) {
    if (std::string(caption ? caption : "") == "Zovevevuv" && captionId == 0 && textId == 0 && flag == 0) {
      Texts().push_back(text ? text : "");
    } else {
      Texts().push_back("unexpected call");
    }
  }
  DisplayReportErrorProc previous_ = nullptr;
};

// The text the engine shows for message `id` about `path`.
inline std::string EngineMessage(WORD id, const std::string& path) {
  return FormatEngineText(LoadEngineString(id), path);
}

// Makes a FIFO at `path` (no writer ever opens it).
inline std::string MakeFifo(const std::string& path) {
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

// Runs `call`, never letting `fifo` hold the test: when it has not returned after 20 s a
// writer opens and closes the FIFO again and again, which releases every open and read
// waiting on it, and false tells it hung.
inline bool ReturnsWithoutWaitingOn(const std::string& fifo, const std::function<void()>& call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  return false;
}

// Points the program folder at a test folder while alive.
class ProgramDirScope {
 public:
  explicit ProgramDirScope(const std::string& dir) { qvp::SetProgramDir(dir); }
  ~ProgramDirScope() { qvp::SetProgramDir(""); }
};

}  // namespace logtest
