// Programs started without a shell. The caller never waits for them, so each child gets a
// small detached thread that waits for its end and collects its exit status.
#include "qvwin/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "qvwin/error.h"

extern char** environ;

namespace qvp {

int StartProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // The spawn reports a program that cannot be executed (missing, not executable) as its result.
  const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    SetLastErrorFromErrno(rc);
    if (rc == ENOENT || rc == EACCES || rc == ENOEXEC || rc == ENOTDIR) SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}

}  // namespace qvp
