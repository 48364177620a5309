// Programs started without a shell. The caller never waits for them, so each child gets a
// small detached thread that waits for its end and collects its exit status.
#include "qvwin/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

// Writes what is left of `input` and reads the child's errors until both pipes are done, so a
// child that writes much to stderr before reading its input cannot stall either side.
void ExchangeWithChild(int in, int err, const std::string& input, std::string* errors) {
  size_t written = 0;
  if (input.empty()) {
    close(in);
    in = -1;
  }
  while (in >= 0 || err >= 0) {
    pollfd fds[2] = {{in, POLLOUT, 0}, {err, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in >= 0 && fds[0].revents) {
      ssize_t n = write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size() || (fds[0].revents & (POLLERR | POLLHUP))) {
        close(in);
        in = -1;
      }
    }
    if (err >= 0 && fds[1].revents) {
      char chunk[512];
      ssize_t n = read(err, chunk, sizeof chunk);
      if (n > 0) {
        if (errors && errors->size() < 4096) errors->append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(err);
        err = -1;
      }
    }
  }
  if (in >= 0) close(in);
  if (err >= 0) close(err);
}

}  // namespace

int RunProgramWithInput(const std::vector<std::string>& argv, const std::string& input, std::string* errors) {
  if (errors) errors->clear();
  if (argv.empty() || argv[0].empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int toChild[2], fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0) return -1;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  if (rc != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    SetLastErrorFromErrno(rc);
    return -1;
  }
  // A child that ends before reading all its input must not end this process with SIGPIPE.
  sigset_t pipeSignal, old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  ExchangeWithChild(toChild[1], fromChild[0], input, errors);
  timespec none{0, 0};
  while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qvp
