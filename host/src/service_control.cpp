// Service control backends.
#include "service_control.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace host {
namespace {

std::unique_ptr<ServiceControl> (*g_factory)() = nullptr;

class NullServiceControl : public ServiceControl {
 public:
  ServiceState Query() override { return ServiceState::kNotInstalled; }
  bool Start() override { return false; }
  bool Remove() override { return false; }
};

class SystemdServiceControl : public ServiceControl {
 public:
  ServiceState Query() override {
    std::string out;
    const char* show[] = {"systemctl", "show", "-p", "LoadState", "-p", "ActiveState", kServiceUnit, nullptr};
    if (RunProgramArgs(show, &out) != 0) return ServiceState::kQueryFailed;
    if (out.find("LoadState=loaded") == std::string::npos) return ServiceState::kNotInstalled;
    if (out.find("ActiveState=inactive") != std::string::npos || out.find("ActiveState=failed") != std::string::npos) {
      return ServiceState::kStopped;
    }
    if (out.find("ActiveState=active") != std::string::npos) return ServiceState::kRunning;
    return ServiceState::kOther;
  }

  bool Start() override {
    const char* start[] = {"systemctl", "start", kServiceUnit, nullptr};
    return RunProgramArgs(start, nullptr) == 0;
  }

  bool Remove() override {
    const char* disable[] = {"systemctl", "disable", "--now", kServiceUnit, nullptr};
    RunProgramArgs(disable, nullptr);
    std::string unit = std::string("/etc/systemd/system/") + kServiceUnit;
    bool removed = unlink(unit.c_str()) == 0 || errno == ENOENT;
    const char* reload[] = {"systemctl", "daemon-reload", nullptr};
    RunProgramArgs(reload, nullptr);
    return removed;
  }
};

}  // namespace

std::unique_ptr<ServiceControl> MakeNullServiceControl() { return std::make_unique<NullServiceControl>(); }

std::unique_ptr<ServiceControl> MakeServiceControl() {
  if (g_factory) return g_factory();
  struct stat st {};
  // systemd is the init system when this folder exists.
  if (stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode)) return std::make_unique<SystemdServiceControl>();
  return MakeNullServiceControl();
}

void SetServiceControlFactory(std::unique_ptr<ServiceControl> (*factory)()) { g_factory = factory; }

int RunProgramArgs(const char* const* argv, std::string* output) {
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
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
  if (output) close(pipeFds[1]);
  if (rc != 0) {
    if (output) close(pipeFds[0]);
    return -1;
  }
  if (output) {
    char buf[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) output->append(buf, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace host
