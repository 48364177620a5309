// Service control backends.
#include "service_control.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <vector>
#include <cstdlib>

#include "qvwin/atomic_file.h"
#include "qvwin/system.h"

// Manages one systemd unit by writing its file and running systemctl, with a do-nothing backend
// for machines without systemd. MakeServiceControl picks the backend. The systemd one gets its
// text from ServiceUnitText, finds the file through UnitPath and sends its commands through
// RunSystemctl, which rests on RunProgramArgs. The command and the folder are read from the
// environment at each use, so the service's state lives in the unit file and in systemd, not here.
extern char** environ;

namespace host {
namespace {

std::unique_ptr<ServiceControl> (*g_factory)() = nullptr;

// Install is left to the base class, whose version returns false, so this backend refuses every
// change.
class NullServiceControl : public ServiceControl {
 public:
  ServiceState Query() override { return ServiceState::kNotInstalled; }
  bool Start() override { return false; }
  bool Remove() override { return false; }
};

bool SystemdRuns() {
  struct stat st {};
  return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

// The service manager's command: $QV_SYSTEMCTL (tests) or systemctl; null when no service
// manager runs here, so its calls are skipped.
const char* Systemctl() {
  if (const char* fake = std::getenv("QV_SYSTEMCTL"); fake && *fake) return fake;
  return SystemdRuns() ? "systemctl" : nullptr;
}

std::string UnitPath() { return ServiceUnitFolder() + "/" + kServiceUnit; }

// Runs systemctl with the arguments; false when it failed or no service manager runs.
bool RunSystemctl(std::initializer_list<const char*> args, std::string* out = nullptr) {
  const char* program = Systemctl();
  if (!program) {
    qvp::SayOnStderr("quorvane: no service manager runs here; systemctl %s skipped", *args.begin());
    return false;
  }
  std::vector<const char*> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  return RunProgramArgs(argv.data(), out) == 0;
}

// Quotes a path for a unit's ExecStart: inside double quotes, with the characters systemd
// expands doubled or escaped.
std::string QuoteForUnit(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Each test puts one extra character before c: a quote gets a backslash, a percent or dollar
    // sign is doubled. /opt/50% $x comes out as "/opt/50%% $$x".
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%' || c == '$') out += c;
    out += c;
  }
  return out + "\"";
}

class SystemdServiceControl : public ServiceControl {
 public:
  ServiceState Query() override {
    std::string out;
    // Without a service manager the unit file alone decides, and a unit that is present counts as
    // stopped.
    if (!Systemctl()) {
      struct stat st {};
      return stat(UnitPath().c_str(), &st) == 0 ? ServiceState::kStopped : ServiceState::kNotInstalled;
    }
    // systemctl show also succeeds for a unit systemd does not know and then gives another
    // LoadState, so a failure here means the question itself failed.
    if (!RunSystemctl({"show", "-p", "LoadState", "-p", "ActiveState", kServiceUnit}, &out)) return ServiceState::kQueryFailed;
    if (out.find("LoadState=loaded") == std::string::npos) return ServiceState::kNotInstalled;
    if (out.find("ActiveState=inactive") != std::string::npos || out.find("ActiveState=failed") != std::string::npos) {
      return ServiceState::kStopped;
    }
    // Transitional states end as kOther: "ActiveState=activating" does not contain
    // "ActiveState=active".
    if (out.find("ActiveState=active") != std::string::npos) return ServiceState::kRunning;
    return ServiceState::kOther;
  }

  bool Start() override { return RunSystemctl({"start", kServiceUnit}); }

  bool Remove() override {
    // The unit is stopped and disabled while its file still exists, as disable reads the file's
    // install section; the reload after the unlink makes systemd forget it. The result depends on
    // the unlink alone, and a file already gone counts as removed.
    if (Systemctl()) RunSystemctl({"disable", "--now", kServiceUnit});
    bool removed = unlink(UnitPath().c_str()) == 0 || errno == ENOENT;
    if (Systemctl()) RunSystemctl({"daemon-reload"});
    return removed;
  }

  bool Install(const std::string& program) override {
    if (program.find_first_of("\r\n") != std::string::npos) return false;  // cannot stand in a unit line
    if (!qvp::WriteFileAtomic(UnitPath(), ServiceUnitText(program), 0644)) {
      qvp::SayOnStderr("quorvane: %s cannot be written (error %d)", UnitPath().c_str(), errno);
      return false;
    }
    if (!Systemctl()) return true;  // written; a service manager picks it up when it runs
    // enable arranges the start at boot and starts nothing now. If either command fails the new
    // file is deleted again, so that Query does not find a unit whose installation failed.
    if (RunSystemctl({"daemon-reload"}) && RunSystemctl({"enable", kServiceUnit})) return true;
    unlink(UnitPath().c_str());
    return false;
  }
};

}  // namespace

std::unique_ptr<ServiceControl> MakeNullServiceControl() { return std::make_unique<NullServiceControl>(); }

std::unique_ptr<ServiceControl> MakeServiceControl() {
  if (g_factory) return g_factory();
  // systemd is the init system when its run folder exists; a unit folder of the tests' own
  // stands in for it.
  const char* folder = std::getenv("QV_SYSTEMD_UNIT_DIR");
  if (SystemdRuns() || (folder && *folder)) return std::make_unique<SystemdServiceControl>();
  return MakeNullServiceControl();
}

std::string ServiceUnitFolder() {
  const char* folder = std::getenv("QV_SYSTEMD_UNIT_DIR");
  return folder && *folder ? folder : "/etc/systemd/system";
}

std::string ServiceUnitText(const std::string& program) {
  return "[Unit]\nDescription=Quorvane v4.0 Real-Time Service\nAfter=network.target\n\n[Service]\nType=simple\n"
         "ExecStart=" + QuoteForUnit(program) + " /service\nRestart=on-failure\n\n[Install]\n"
         "WantedBy=multi-user.target\n";
}

void SetServiceControlFactory(std::unique_ptr<ServiceControl> (*factory)()) { g_factory = factory; }

int RunProgramArgs(const char* const* argv, std::string* output) {
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    // Close-on-exec keeps both pipe ends out of the child; the copy dup2 makes on its standard
    // output lacks the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return -1;
    }
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before the read loop, or read would never report the end
  // of the output.
  if (output) close(pipeFds[1]);
  if (rc != 0) {
    if (output) close(pipeFds[0]);
    return -1;
  }
  if (output) {
    char buf[512];
    ssize_t n;
    // Output is drained before waitpid, because a child blocked on a full pipe would never exit.
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) output->append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace host
