// Trend-database maintenance of proxy profiles: the module reads and clears the day list
// ("master.dat") of the daily table in the folder the proxy engine names for the profile.
#include "relay_maintenance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvwin/qvpath.h"
#include "relay_engine.h"

namespace proxy {

namespace {

constexpr size_t kHeaderSize = 448, kEntrySize = 64;
constexpr size_t kStartAt = 20, kInUseAt = 28;

uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The daily table folder of the profile's database, and its day list.
std::string TableFolder(const ProxyProfile* profile) {
  char folder[MAX_PATH] = "", table[MAX_PATH] = "";
  ConstructSpindrelPath(profile, folder, table, 0);
  return table;
}

// The open day list (found without regard to case), or -1.
int OpenMaster(const std::string& table, int flags) {
  auto path = qvp::ResolveExisting(qvp::JoinPath(table, "master.dat"));
  if (!path) return -1;
  int fd = -1;
  do fd = open(path->c_str(), flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool ReadAll(int fd, uint8_t* out, size_t size, off_t at) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, out + done, size - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Holds the day list against the real-time update, which locks it while it stores a day.
class MasterLock {
 public:
  MasterLock(int fd, int kind) : fd_(fd) {
    while (flock(fd_, kind) != 0 && errno == EINTR) {
    }
  }
  ~MasterLock() { flock(fd_, LOCK_UN); }
  MasterLock(const MasterLock&) = delete;
  MasterLock& operator=(const MasterLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::vector<DWORD> ListDatabasePeriods(const ProxyProfile* profile) {
  std::vector<DWORD> days;
  if (!profile) return days;
  int fd = OpenMaster(TableFolder(profile), O_RDONLY);
  if (fd < 0) return days;
  {
    MasterLock lock(fd, LOCK_SH);
    uint8_t header[kHeaderSize];
    if (ReadAll(fd, header, sizeof header, 0)) {
      uint8_t entry[kEntrySize];
      for (off_t at = kHeaderSize; ReadAll(fd, entry, sizeof entry, at); at += kEntrySize)
        if (Word(entry + kInUseAt) != 0) days.push_back(Word(entry + kStartAt));
    }
  }
  close(fd);
  return days;
}

int DeleteDatabasePeriods(const ProxyProfile* profile, DWORD first, DWORD second, int kind, std::string* reason) {
  if (!profile) return 0;
  const std::string table = TableFolder(profile);
  const std::string master = qvp::JoinPath(table, "master.dat");
  auto failed = [&](const char* what, int error) {
    if (reason) *reason = std::string(what) + " " + master + ": " + std::strerror(error);
    return -1;
  };
  int fd = OpenMaster(table, O_RDWR);
  if (fd < 0) return errno == ENOENT ? 0 : failed("cannot open", errno);
  int freed = 0, error = 0;
  {
    MasterLock lock(fd, LOCK_EX);
    uint8_t entry[kEntrySize];
    for (off_t at = kHeaderSize; ReadAll(fd, entry, sizeof entry, at); at += kEntrySize) {
      const DWORD start = Word(entry + kStartAt);
      if (!DayDeletionMatches(kind, start, first, second)) continue;
      // The entry is freed before its file goes, so a deletion stopped at any point leaves every
      // listed day with its file.
      const uint8_t zero[4] = {};
      if (pwrite(fd, zero, sizeof zero, at + static_cast<off_t>(kInUseAt)) != static_cast<ssize_t>(sizeof zero)) {
        error = errno ? errno : EIO;
        freed = -1;
        break;
      }
      // The file is named from the day, never from the stored text.
      char name[16];
      std::snprintf(name, sizeof name, "%08x.dat", static_cast<unsigned>(start));
      DeleteFileA(qvp::JoinPath(table, name).c_str());  // one already gone frees its entry all the same
      ++freed;
    }
    if (freed > 0 && fdatasync(fd) != 0) {
      error = errno;
      freed = -1;
    }
  }
  close(fd);
  return freed < 0 ? failed("cannot rewrite", error) : freed;
}

namespace {

struct RelayMaintenance {
  using Profile = ProxyProfile;
  static const std::vector<ProxyProfile*>& Profiles() { return Store().profiles; }
  static bool HasDatabase(const ProxyProfile& p) { return p.Spindrel != 0; }
  static std::vector<DWORD> ListDays(ProxyProfile* p) { return ListDatabasePeriods(p); }
  static bool DeleteDays(ProxyProfile* p, DWORD first, DWORD second, int kind, std::string* reason) {
    return DeleteDatabasePeriods(p, first, second, kind, reason) >= 0;
  }
  static void DeleteDatabase(ProxyProfile* p) { CVX_DeleteRealtimeDatabase(p); }
  static INT_PTR CALLBACK MaintenanceDialog(HWND d, UINT m, WPARAM w, LPARAM l) { return DBMaintDlg(d, m, w, l); }
};
using Maintenance = TrendMaintenance<RelayMaintenance>;

}  // namespace

INT_PTR CALLBACK DBMaintDlg(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Maintenance::Dialog(dialog, message, wParam, lParam);
}

int LogDatabaseMaintenance(HWND owner) { return Maintenance::Run(owner); }

}  // namespace proxy
