// The lock and the request socket of a running copy: where they are and with what rights, who
// may send requests, a lock that cannot be made, and command-line runs that meet in one folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "program_test_support.h"
#include "single_instance.h"

namespace single_instance_perm_test {
namespace {

using namespace progtest;
namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;
};

// The type and permission bits of `path`, 0 when it is not there.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & (S_IFMT | 07777) : 0;
}

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Sends `request` to the socket as user and group `id` from a child process: everything the
// running copy answered until it closed the connection.
std::string RequestAs(uid_t id, const std::string& socketPath, const std::string& request) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof addr.sun_path) return "socket path too long";
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const std::string line = request + "\n";
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    // Only system calls here: the child of a process with threads.
    if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, id, id, id) != 0 ||
        syscall(SYS_setresuid, id, id, id) != 0) {
      _exit(2);
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      static const char kFailed[] = "connect failed";
      [[maybe_unused]] ssize_t n = write(out[1], kFailed, sizeof kFailed - 1);
      _exit(3);
    }
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) _exit(4);
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      if (write(out[1], buffer, static_cast<size_t>(n)) != n) _exit(5);
    }
    _exit(0);
  }
  close(out[1]);
  std::string answer;
  char buffer[512];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return answer;
}

// In one process: a second holder is told the lock is held; a place that cannot be made is a
// failure that names the folder and the system's reason.
TEST(SingleInstanceLock, HeldIsToldApartFromCannotBeMade) {
  qvtest::TempDir folder, runtime;
  const host::InstancePlace place = host::InstancePlaceOf(folder.path(), runtime.path().c_str());
  host::SingleInstance first(place), second(place);
  EXPECT_EQ(first.Acquire(), host::LockState::kOwned);
  EXPECT_EQ(second.Acquire(), host::LockState::kHeld);
  first.Close();
  EXPECT_EQ(second.Acquire(), host::LockState::kOwned);

  const std::string file = folder.Write("file", "");
  host::SingleInstance third(host::InstancePlaceOf(folder.path(), file.c_str()));
  EXPECT_EQ(third.Acquire(), host::LockState::kFailed);
  EXPECT_NE(third.Error().find(file + "/zovevevuv"), std::string::npos) << third.Error();
  EXPECT_NE(third.Error().find(std::strerror(ENOTDIR)), std::string::npos) << third.Error();
}

// A folder deeper than a socket address holds still takes requests, through the open folder.
TEST(SingleInstanceLock, AFolderOfAnyLengthTakesRequests) {
  qvtest::TempDir base;
  std::string deep = base.path();
  while (deep.size() < 200) deep += "/a-rather-long-folder-name";
  fs::create_directories(deep);
  const host::InstancePlace place = host::InstancePlaceOf(deep, "");
  ASSERT_GT(place.socketPath.size(), sizeof(sockaddr_un{}.sun_path));
  host::SingleInstance running(place), later(place);
  ASSERT_EQ(running.Acquire(), host::LockState::kOwned) << running.Error();
  ASSERT_TRUE(running.Listen([](std::string*, bool*) { return true; }, nullptr, nullptr)) << running.Error();
  EXPECT_EQ(ModeOf(place.socketPath), S_IFSOCK | 0600);
  const host::InstanceAnswer answer = later.SendActivate();
  EXPECT_TRUE(answer.delivered && answer.accepted) << answer.reason;
  running.Close();
  EXPECT_FALSE(fs::exists(place.socketPath));
}

// Under a umask that lets the group write, the running copy's folder, lock and socket are still
// the user's alone; with a runtime folder they live there, not in the program folder.
TEST(SingleInstanceLock, LockAndSocketAreTheUsersOwnWhateverTheUmask) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  Umask mask(002);
  for (bool withRuntime : {true, false}) {
    SCOPED_TRACE(withRuntime ? "XDG_RUNTIME_DIR set" : "no XDG_RUNTIME_DIR");
    ProgramCopy copy;
    qvtest::TempDir runtime;
    const std::string runtimeDir = withRuntime ? runtime.path() : "";
    const host::InstancePlace place = host::InstancePlaceOf(copy.dir().path(), runtimeDir.c_str());
    ProgramProcess service(copy, {"/service"}, {"XDG_RUNTIME_DIR=" + runtimeDir});
    ASSERT_TRUE(WaitUntil(service, [&] { return fs::exists(place.socketPath); })) << service.Errors();
    if (withRuntime) {
      EXPECT_EQ(place.folder.rfind(runtime.path() + "/", 0), 0u) << place.folder;
    }
    EXPECT_EQ(ModeOf(place.folder), S_IFDIR | 0700) << place.folder;
    EXPECT_EQ(ModeOf(place.lockPath), S_IFREG | 0600) << place.lockPath;
    EXPECT_EQ(ModeOf(place.socketPath), S_IFSOCK | 0600) << place.socketPath;
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0) << service.Errors();
    EXPECT_FALSE(fs::exists(place.socketPath));
  }
}

// A socket opened to everyone (a careless folder, a hand-made chmod) still takes no request from
// another user: it is refused with the reason and logged, and nothing runs.
TEST(SingleInstanceLock, RequestsOfAnotherUserAreRefusedAndNeverRun) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  if (geteuid() != 0) GTEST_SKIP() << "sending a request as another user needs root";
  ProgramCopy copy;
  ScheduledSample sample(copy);
  qvtest::TempDir runtime;
  const host::InstancePlace place = host::InstancePlaceOf(copy.dir().path(), runtime.path().c_str());
  ProgramProcess service(copy, {"/service"}, {"XDG_RUNTIME_DIR=" + runtime.path()});
  ASSERT_TRUE(WaitUntil(service, [&] { return fs::exists(place.socketPath); })) << service.Errors();
  for (const std::string& folder : {runtime.path(), WithoutSlash(place.folder)}) chmod(folder.c_str(), 0711);
  chmod(place.socketPath.c_str(), 0666);

  for (const char* request : {"cmdline /rf \"SAMPLE.wlp\" \"SAMPLE.MSS\"", "activate"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(RequestAs(kNobody, place.socketPath, request),
              "refused the running copy takes requests from its own user only\n");
  }
  EXPECT_NE(service.Errors().find("refused a request from user 65534"), std::string::npos) << service.Errors();
  EXPECT_TRUE(service.Running());
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0) << service.Errors();
  EXPECT_FALSE(fs::exists(sample.Report()));
  EXPECT_EQ(service.Errors().find("queued the forwarded request"), std::string::npos) << service.Errors();
}

// A lock folder that cannot be made or used ends the start with a failed status and a message
// naming the folder and why, never with "cannot reach the running copy".
TEST(SingleInstanceLock, ALockThatCannotBeMadeNamesItsFolderAndEnds) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  struct Case {
    const char* name;
    bool runtime;  // an XDG_RUNTIME_DIR that is a plain file, else the program folder's own place
    bool otherUser;  // the place is a folder of another user, else a plain file
  } cases[] = {
      {"runtime folder is a file", true, false},
      {"lock folder is a file", false, false},
      {"lock folder of another user", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUser && geteuid() != 0) {
      std::printf("skipped \"%s\": making another user's folder needs root\n", c.name);
      continue;
    }
    ProgramCopy copy;
    ScheduledSample sample(copy);
    std::string runtime = c.runtime ? copy.dir().Write("runtime", "") : "";
    const std::string folder = WithoutSlash(host::InstancePlaceOf(copy.dir().path(), runtime.c_str()).folder);
    std::string reason;
    if (c.runtime) {
      reason = std::strerror(ENOTDIR);
    } else if (c.otherUser) {
      fs::create_directory(folder);
      ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
      chmod(folder.c_str(), 0700);
      reason = "belongs to another user";
    } else {
      std::ofstream(folder, std::ios::binary) << "";
      reason = "not a folder";
    }
    ProgramProcess run(copy, {"/rf", "SAMPLE.wlp", "SAMPLE.MSS"}, {"XDG_RUNTIME_DIR=" + runtime});
    EXPECT_EQ(run.Wait(), 1) << run.Errors();
    const std::string errors = run.Errors();
    EXPECT_NE(errors.find(folder), std::string::npos) << errors;
    EXPECT_NE(errors.find(reason), std::string::npos) << errors;
    EXPECT_EQ(errors.find("running copy"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(sample.Report()));
  }
}

// Two command-line reports started together in one folder both run and both end with success,
// however their starts interleave.
TEST(SingleInstanceLock, TwoCommandLineRunsInOneFolderBothWriteTheirReports) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  ScheduledSample sample(copy);
  const std::string site = copy.dir() / "Reports/Site/report.htm";
  WriteSiteReport(copy, copy.dir() / "samples/access.log", site);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(copy.dir() / "Reports");
    ProgramProcess first(copy, {"/rf", "SAMPLE.wlp", "SAMPLE.MSS"});
    ProgramProcess second(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
    EXPECT_EQ(first.Wait(), 0) << first.Errors();
    EXPECT_EQ(second.Wait(), 0) << second.Errors();
    EXPECT_NE(qvtest::ReadAll(sample.Report()).find("<HTML>"), std::string::npos) << first.Errors();
    EXPECT_NE(qvtest::ReadAll(site).find("<HTML>"), std::string::npos) << second.Errors();
  }
}

// Every file below `root` with its size and mode, and its bytes' hash: what "unchanged" means.
std::string FolderListing(const fs::path& root) {
  std::string out;
  std::vector<fs::path> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) all.push_back(e.path());
  std::sort(all.begin(), all.end());
  for (const fs::path& p : all) {
    out += fs::relative(p, root).string() + " " + std::to_string(ModeOf(p.string()));
    if (fs::is_regular_file(p)) out += " " + std::to_string(std::hash<std::string>{}(qvtest::ReadAll(p)));
    out += "\n";
  }
  return out;
}

// An installed program folder no user may write: two command-line reports started together by
// one user both run, reading the shipped defaults and writing only into the user's data folder.
TEST(SingleInstanceLock, TwoRunsOfAReadOnlyProgramFolderWriteIntoOneDataFolder) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  qvtest::TempDir home;
  const fs::path data = home / "xdg/zovevevuv";
  // A profile shipped with the program, whose report path names the program folder...
  ScheduledSample sample(copy);
  // ...and one of the user's own, made in the data folder.
  const std::string site = data / "Reports/Site/report.htm";
  fs::create_directories(data / "qvm_site/datfiles");
  std::ofstream(data / "qvm_site/datfiles/SITE.wlp", std::ios::binary)
      << "[Profile]\r\nVersion=4\r\nDescription=Site\r\nLogFilePath=" << (copy.dir() / "samples/access.log")
      << "\r\n";
  std::ofstream(data / "qvm_site/datfiles/SITE.MSS", std::ios::binary)
      << "[General]\r\nDescription=Site report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
         "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs="
      << site << "\r\n\r\n[Content]\r\n";
  ASSERT_EQ(std::system(("chmod -R a-w '" + copy.dir().path() + "'").c_str()), 0);
  const std::string before = FolderListing(copy.dir().path());
  const std::vector<std::string> env = {"HOME=" + home.path(), "XDG_DATA_HOME=" + (home / "xdg"),
                                        "XDG_RUNTIME_DIR=" + (home / "run")};
  fs::create_directory(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  ProgramProcess first(copy, {"/rf", "SAMPLE.wlp", "SAMPLE.MSS"}, env);
  ProgramProcess second(copy, {"/rf", "SITE.wlp", "SITE.MSS"}, env);
  EXPECT_EQ(first.Wait(), 0) << first.Errors();
  EXPECT_EQ(second.Wait(), 0) << second.Errors();
  // The shipped profile's report path names the program folder: the report is the data folder's.
  const std::string shippedReport = data / fs::relative(sample.Report(), copy.dir().path());
  EXPECT_NE(qvtest::ReadAll(shippedReport).find("<HTML>"), std::string::npos) << first.Errors();
  EXPECT_NE(qvtest::ReadAll(site).find("<HTML>"), std::string::npos) << second.Errors();
  EXPECT_TRUE(fs::exists(data / "SCHEDLOG.TXT"));
  EXPECT_EQ(FolderListing(copy.dir().path()), before);
  ASSERT_EQ(std::system(("chmod -R u+w '" + copy.dir().path() + "'").c_str()), 0);
}

// A start that would only activate the running copy, while that copy runs a command line and so
// ends after it, waits for it to end and then runs itself rather than ending with it.
TEST(SingleInstanceLock, AStartWhileACommandLineRunsWaitsForItAndThenRuns) {
  if (!PanelControlsExist()) GTEST_SKIP() << "the platform has no list view or tab control yet";
  ProgramCopy copy;
  const std::string log = copy.dir() / "logs/big.log";
  WriteBigLog(log, 100000);
  WriteSiteReport(copy, log, copy.dir() / "Reports/report.htm");
  ProgramProcess report(copy, {"/rf", "SITE.wlp", "SITE.MSS"});
  ASSERT_TRUE(WaitUntilPartWay(report, log)) << report.Errors();
  ProgramProcess service(copy, {"/service"});
  EXPECT_EQ(report.Wait(), 0) << report.Errors();
  ASSERT_TRUE(WaitUntilUp(copy, service)) << service.Errors();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0) << service.Errors();
}

}  // namespace
}  // namespace single_instance_perm_test
