#include "office_converter.h"

// Before the engine headers: their progress-message macros share names with its constants.
#include "progress_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "hitcore/settings.h"
#include "qvwin.h"
#include "qvwin/qvpath.h"
#include "module_state.h"
#include "module_settings.h"

extern char** environ;

namespace qvmod {

namespace {

constexpr const char* kConverterName = "soffice";
constexpr int kPollMs = 50;
constexpr const char* kFolderPrefix = "qvoffice-";

bool Executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  while (at <= list.size()) {
    size_t colon = list.find(':', at);
    // An empty entry is the current folder. Built without assigning "." to a string: g++ 12
    // flags that assignment at -O2 and above with a false -Wrestrict (its bug 105329).
    const std::string_view folder =
        std::string_view(list).substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    std::string candidate(folder.empty() ? std::string_view(".") : folder);
    candidate.append(1, '/').append(name);
    if (Executable(candidate)) return candidate;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return "";
}

// The converter in a process group of its own, so that it and everything it starts can be
// ended together; no signal blocked or ignored by this program reaches it.
pid_t SpawnConverter(const std::vector<std::string>& argv, const std::string& logPath) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// The folders of conversions whose program was killed before it could remove them: they are
// named after that program's process, and go once it no longer exists. Only the folders of
// this user are touched.
void RemoveStaleFolders(const std::string& base) {
  namespace fs = std::filesystem;
  std::error_code error;
  const std::string prefix = kFolderPrefix;
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* after = nullptr;
    long owner = std::strtol(name.c_str() + prefix.size(), &after, 10);
    if (owner <= 0 || *after != '-' || owner == getpid()) continue;
    if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

bool QuitPending() {
  MSG msg;
  return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
}

// True once the child has ended; it stays unreaped, so its process group id cannot be reused
// before the group is ended.
bool Ended(pid_t pid, int* status) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  if (info.si_pid != pid) return false;
  *status = info.si_code == CLD_EXITED ? info.si_status : -1;
  return true;
}

}  // namespace

std::string FileUrl(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string FindOfficeConverter() {
  char setting[MAX_PATH] = "";
  GetModuleProfileString("Defaults", "OfficeProgram", "", setting, sizeof setting);
  std::string program = setting;
  if (program.empty()) return OnPath(kConverterName);
  if (program.find('/') == std::string::npos && program.find('\\') == std::string::npos) return OnPath(program);
  std::string native = qvp::NativePath(program);
  return Executable(native) ? native : "";
}

ConverterFolder::~ConverterFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool ConverterFolder::Create() {
  std::error_code error;
  std::string base = std::filesystem::temp_directory_path(error).string();
  if (error || base.empty()) base = "/tmp";
  RemoveStaleFolders(base);
  std::string pattern = base + "/" + kFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return false;
  path_ = pattern;
  return mkdir((path_ + "/out").c_str(), 0700) == 0;
}

std::vector<std::string> ConverterArguments(const ConversionRequest& r) {
  std::vector<std::string> argv = {r.program, "-env:UserInstallation=" + FileUrl(r.folder + "/profile"),
                                   "--headless", "--invisible", "--nologo", "--norestore", "--nolockcheck",
                                   "--nodefault"};
  if (!r.importFilter.empty()) argv.push_back("--infilter=" + r.importFilter);
  for (const std::string& a : {std::string("--convert-to"), r.filter, std::string("--outdir"), r.folder + "/out", r.input})
    argv.push_back(a);
  return argv;
}

std::string ConvertedPath(const ConversionRequest& r, const char* extension) {
  std::string name = r.input.substr(r.input.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return r.folder + "/out/" + name + extension;
}

ConverterOutcome RunOfficeConverter(HWND progress, const std::vector<std::string>& argv, const std::string& logPath) {
  if (progress && !IsWindow(progress)) progress = nullptr;
  SetMacroResult(1);
  pid_t pid = SpawnConverter(argv, logPath);
  if (pid <= 0) {
    SetMacroResult(0);
    return ConverterOutcome::kNotStarted;
  }
  // The run's cancel word now means a stop of the program (the conversion's own progress
  // messages, which close the window, have set it before).
  int* cancel = ThisModule().activeCancelWord();
  if (cancel) *cancel = kCancelRunning;
  if (progress) SendMessageA(progress, PDM_WORDSTARTED, 0, 0);
  const DWORD started = GetTickCount();
  const DWORD limit = static_cast<DWORD>(GetWordTimeoutSetting()) * 1000u;
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool exited = false, quit = false, ownTimeout = false;
  int status = -1;
  while (MacroResult() == 1) {
    PumpMessages();
    if (MacroResult() != 1) break;  // the progress window ended it: watchdog or Cancel
    if (QuitPending() || (cancel && *cancel != kCancelRunning)) {
      quit = true;
      SetMacroResult(3);
      break;
    }
    if (Ended(pid, &status)) {
      exited = true;
      bool ok = status == 0;
      if (progress && IsWindow(progress))
        SendMessageA(progress, ok ? PDM_WORDPERCENT : PDM_WORDFAILED, ok ? 100 : 0, ok ? 1 : 0);
      else
        SetMacroResult(ok ? 2 : 3);
      break;
    }
    if (!progress && GetTickCount() - started >= limit) {
      ownTimeout = true;
      SetMacroResult(3);
      break;
    }
    pollfd p{ended, POLLIN, 0};
    if (ended < 0 || poll(&p, 1, kPollMs) < 0) usleep(kPollMs * 1000);
  }
  // Whatever the converter left running goes with it; then the child is collected.
  kill(-pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (ended >= 0) close(ended);
  uint16_t result = MacroResult();
  SetMacroResult(0);
  if (result == 2) return ConverterOutcome::kDone;
  if (exited) return ConverterOutcome::kFailed;
  if (ownTimeout) return ConverterOutcome::kTimedOut;
  if (!quit && progress && IsWindow(progress)) {
    WatchdogState watchdog = ProgressWatchdog(progress);
    if (watchdog.count >= watchdog.limit) return ConverterOutcome::kTimedOut;
  }
  return ConverterOutcome::kCancelled;
}

}  // namespace qvmod
