// Runs of the real program on a copy of the program folder, for the tests of start-up, command
// lines, the service and stopping: the copy, one process started from an argument list, and
// the profiles, memorized reports, scheduled events and logs those runs use.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qvwin/controls.h"
#include "qvwin/window.h"
#include "single_instance.h"
#include "test_support.h"

extern char** environ;

namespace progtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of the built program folder (and the host's test modules on request).
class ProgramCopy {
 public:
  ProgramCopy() { fs::copy(QV_TEST_PROGRAM_DIR, dir_.path(), fs::copy_options::recursive); }
  void AddModule(const std::string& name) const {
    fs::copy_file(std::string(QV_HOST_MODULES) + "/" + name + ".so", dir_ / (name + ".so"));
  }
  void Remove(const std::string& relative) const { fs::remove_all(dir_ / relative); }
  const qvtest::TempDir& dir() const { return dir_; }
  // Where the runs' stderr goes: beside the copy, so the copy itself may be made read-only.
  const qvtest::TempDir& logs() const { return logs_; }

 private:
  qvtest::TempDir dir_, logs_;
};

// The clock of a program run, held by the test through the qvm_clock test module: it stands
// still from the module's start and moves only by Advance.
class ProgramClock {
 public:
  // The socket's end the program gets, as this descriptor.
  static constexpr int kProgramFd = 3;

  ProgramClock() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) ADD_FAILURE() << "socketpair";
    if (fds_[1] == kProgramFd) {  // a dup2 onto itself would keep close-on-exec
      const int moved = fcntl(fds_[1], F_DUPFD_CLOEXEC, kProgramFd + 1);
      close(fds_[1]);
      fds_[1] = moved;
    }
  }
  ~ProgramClock() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  ProgramClock(const ProgramClock&) = delete;
  ProgramClock& operator=(const ProgramClock&) = delete;

  int ProgramEnd() const { return fds_[1]; }
  // After the start: the program holds its end, so a program that ends closes the socket.
  void Started() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  // Moves the program's clock on by `ms` and waits until its user-interface thread has handled
  // the timers that made due. False when the program ended or did not answer within a minute.
  bool Advance(uint64_t ms) {
    const std::string step = std::to_string(ms) + "\n";
    if (send(fds_[0], step.data(), step.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(step.size())) return false;
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
      pollfd p{fds_[0], POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return false;
      char chunk[64];
      const ssize_t n = read(fds_[0], chunk, sizeof chunk);
      if (n <= 0) return false;
      answer.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }
  // Advances in steps of `stepMs` until `done()` holds; false when it still does not after
  // `limitMs` of the program's time, or when Advance fails.
  template <typename Done>
  bool AdvanceUntil(Done done, uint64_t stepMs, uint64_t limitMs) {
    for (uint64_t moved = 0; !done(); moved += stepMs) {
      if (moved >= limitMs || !Advance(stepMs)) return done();
    }
    return true;
  }
  // Advances in steps of `stepMs`, one about every `pace` of real time, until `done()` holds or
  // `limit` of real time has passed: for waiting on work that takes real time (a report being
  // stopped) while the program's timers must still come round.
  template <typename Done>
  bool AdvanceWhileWaiting(Done done, uint64_t stepMs, std::chrono::milliseconds pace, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until || !Advance(stepMs)) return done();
      std::this_thread::sleep_for(pace);
    }
    return true;
  }
  // Advances by `ms` in steps of `stepMs`, so each timer period in between is handled.
  bool AdvanceBy(uint64_t ms, uint64_t stepMs) {
    for (uint64_t moved = 0; moved < ms; moved += stepMs) {
      if (!Advance(std::min(stepMs, ms - moved))) return false;
    }
    return true;
  }

 private:
  int fds_[2] = {-1, -1};
};

// One run of quorvane, started from an argument list (never a shell); stderr goes to a file.
class ProgramProcess {
 public:
  // `extraEnv` adds variables ("NAME=value") to the program's environment; with `clock` the
  // program's clock is the test's (the copy needs the qvm_clock module).
  ProgramProcess(const ProgramCopy& copy, std::vector<std::string> args, std::vector<std::string> extraEnv = {},
                 ProgramClock* clock = nullptr)
      : log_(copy.logs() / ("run" + std::to_string(++count_) + ".err")) {
    std::string program = copy.dir() / "quorvane";
    std::vector<std::string> envs = {"QV_PROGRAM_DIR=" + copy.dir().path()};
    if (clock) envs.push_back("QV_TEST_CLOCK_FD=" + std::to_string(ProgramClock::kProgramFd));
    envs.insert(envs.end(), extraEnv.begin(), extraEnv.end());
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("QV_PROGRAM_DIR=", 0) != 0) envs.emplace_back(*e);
    }
    std::vector<char*> argv{program.data()}, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (clock) posix_spawn_file_actions_adddup2(&actions, clock->ProgramEnd(), ProgramClock::kProgramFd);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (clock) clock->Started();
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or -1000 when the program had not ended within the limit (then killed).
  int Wait(std::chrono::seconds limit = 60s) {
    auto until = std::chrono::steady_clock::now() + limit;
    // The process's descriptor turns readable when it ends.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0) {
      if (std::chrono::steady_clock::now() > until) break;
      pollfd p{ended, POLLIN, 0};
      if (ended < 0 || poll(&p, 1, 100) < 0) std::this_thread::sleep_for(20ms);
    }
    if (ended >= 0) close(ended);
    if (reaped == 0) return -1000;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
  }
  void Signal(int sig) const { kill(pid_, sig); }
  pid_t Pid() const { return pid_; }
  // Leaves an ended process unreaped, so Wait still gets its exit status.
  bool Running() const {
    siginfo_t info{};
    return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  std::string Errors() const { return qvtest::ReadAll(log_); }

 private:
  static inline int count_ = 0;
  std::string log_;
  pid_t pid_ = -1;
};

// Waits until the running copy listens for later starts.
inline bool WaitUntilUp(const ProgramCopy& copy, ProgramProcess& run) {
  auto until = std::chrono::steady_clock::now() + 30s;
  const std::string socket = host::InstancePlaceOf(copy.dir().path()).socketPath;
  while (!fs::exists(socket)) {
    if (!run.Running() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return run.Running();
}

struct Outcome {
  int status;
  std::string errors;
};

// A later start with `args`, repeated while the running copy is still starting: its panel,
// which takes requests, opens after the splash screen and the modules; until then a request
// finds it not ready, and finds it busy (or is not activated) while its user-interface thread
// is still loading them.
inline Outcome LaterStart(const ProgramCopy& copy, const std::vector<std::string>& args) {
  auto until = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    ProgramProcess later(copy, args);
    Outcome out{later.Wait(), later.Errors()};
    bool starting = false;
    for (const char* reason : {"not ready", "busy", "not activated"}) starting |= out.errors.find(reason) != std::string::npos;
    if (!starting || std::chrono::steady_clock::now() > until) return out;
    std::this_thread::sleep_for(50ms);
  }
}

// The main panel's template needs the common controls of the platform.
inline bool PanelControlsExist() {
  qvp::RegisterControlClasses();
  WNDCLASSA wc{};
  return GetClassInfoA(nullptr, "SysListView32", &wc) && GetClassInfoA(nullptr, "SysTabControl32", &wc);
}

// The bundled sample log as a web-log profile with one memorized report, and scheduled events
// for it in the module's event files.
class ScheduledSample {
 public:
  explicit ScheduledSample(const ProgramCopy& copy) : data_(copy.dir() / "qvm_site/datfiles") {
    fs::create_directories(data_);
    report_ = copy.dir() / "Reports/Sample/report.htm";
    Write("SAMPLE.wlp", "[Profile]\r\nVersion=4\r\nDescription=Bundled sample log\r\nLogFilePath=" +
                            std::string(copy.dir() / "samples/access.log") + "\r\n");
    Write("MISSING.wlp", "[Profile]\r\nVersion=4\r\nDescription=Log that is gone\r\nLogFilePath=" +
                             std::string(copy.dir() / "samples/gone.log") + "\r\n");
    Write("SAMPLE.MSS",
          "[General]\r\nDescription=Sample site report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
          "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=" +
              report_ + "\r\n\r\n[Content]\r\n");
  }
  // A daily event at `time` of profile `set` ("SAMPLE" or "MISSING") that runs the sample's
  // memorized report.
  void AddEvent(int number, uint32_t time, const std::string& set, const std::string& description) const {
    char name[32];
    std::snprintf(name, sizeof name, "log%04d.las", number);
    Write(name, "[Main]\r\nVersion=256\r\nImmediate=0\r\nActive=1\r\nTime=" + std::to_string(time) +
                    "\r\nRepeatIncrement=1\r\nRepeatType=2\r\nRemote=0\r\nActivityType=3\r\nSaveAsFileType=0\r\n"
                    "Memorized=Sample site report\r\nServer=\r\nSetName=" + set + "\r\nSetExtension=wlp\r\n"
                    "SetDescription=" + description + "\r\nSaveAsFilename=" + report_ + "\r\n");
  }
  const std::string& Report() const { return report_; }

 private:
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(data_ / name, std::ios::binary) << text;
    fs::permissions(data_ / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  fs::path data_;
  std::string report_;
};

// Lines of the scheduler log that contain `text`.
inline int CountLines(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

// A web-log profile for `log` and a memorized report "Site report" writing `report`, as the
// module's own text files; `quorvane /rf SITE.wlp SITE.MSS` runs it.
inline void WriteSiteReport(const ProgramCopy& copy, const std::string& log, const std::string& report) {
  fs::path data = copy.dir() / "qvm_site/datfiles";
  fs::create_directories(data);
  std::ofstream(data / "SITE.wlp", std::ios::binary)
      << "[Profile]\r\nVersion=4\r\nDescription=Site\r\nLogFilePath=" << log << "\r\n";
  std::ofstream(data / "SITE.MSS", std::ios::binary)
      << "[General]\r\nDescription=Site report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n"
         "[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs="
      << report << "\r\n\r\n[Content]\r\n";
}

// The bytes a process has read so far (its I/O counter), 0 when unknown.
inline uint64_t BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A stop (SIGTERM) while the report of a big log is being read ends the run as cancelled: the
// old report stays as it was (or, stopped while writing, no report is left), and the exit
// status says the request failed.

// A combined-format access log of `lines` lines, big enough that a report of it runs for a while.
inline void WriteBigLog(const std::string& path, int lines) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  char line[200];
  for (int i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line,
                  "10.%d.%d.%d - - [%02d/Mar/2024:%02d:%02d:%02d +0000] \"GET /p%d.html HTTP/1.0\" 200 %d\r\n",
                  i % 200, i % 13, i % 251, 1 + i / 20000, i / 1000 % 24, i / 60 % 60, i % 60, i % 500, 100 + i % 900);
    out << line;
  }
}

// Waits until the process has read a third of `file` more than it had at the call: a report of
// it is then part way. False when the process ended or a minute went by.
inline bool WaitUntilPartWay(ProgramProcess& run, const std::string& file) {
  const uint64_t started = BytesRead(run.Pid());
  const uint64_t third = std::filesystem::file_size(file) / 3;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (BytesRead(run.Pid()) < started + third) {
    if (!run.Running() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits until `done()` holds; false when the process ended or a minute went by (the bound only
// keeps a broken build from hanging).
template <typename Done>
bool WaitUntil(ProgramProcess& run, Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (!run.Running() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits until `file` contains `text`; false when the process ended or a minute went by.
inline bool WaitForText(ProgramProcess& run, const std::filesystem::path& file, const std::string& text) {
  return WaitUntil(run, [&] { return qvtest::ReadAll(file).find(text) != std::string::npos; });
}

}  // namespace progtest
