// The real program on a copy of the built program folder: the copy, and one run of quorvane
// started from an argument list with its stderr kept in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

extern char** environ;

namespace qvtest {

// A copy of the built program folder (and the host's test modules on request).
class ProgramCopy {
 public:
  ProgramCopy() { std::filesystem::copy(QV_TEST_PROGRAM_DIR, dir_.path(), std::filesystem::copy_options::recursive); }
  void AddModule(const std::string& name) const {
    std::filesystem::copy_file(std::string(QV_HOST_MODULES) + "/" + name + ".so", dir_ / (name + ".so"));
  }
  void Remove(const std::string& relative) const { std::filesystem::remove_all(dir_ / relative); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// One run of quorvane, started from an argument list (never a shell); stderr goes to a file.
class ProgramProcess {
 public:
  // `extraEnv` adds variables ("NAME=value") to the program's environment.
  ProgramProcess(const ProgramCopy& copy, std::vector<std::string> args, std::vector<std::string> extraEnv = {})
      : log_(copy.dir() / ("run" + std::to_string(++count_) + ".err")) {
    std::string program = copy.dir() / "quorvane";
    std::vector<std::string> envs = {"QV_PROGRAM_DIR=" + copy.dir().path()};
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
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or -1000 when the program had not ended within the limit (then killed).
  int Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1000;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
  }
  void Signal(int sig) const { kill(pid_, sig); }
  pid_t Pid() const { return pid_; }
  bool Running() const {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }
  std::string Errors() const { return ReadAll(log_); }

 private:
  static inline int count_ = 0;
  std::string log_;
  pid_t pid_ = -1;
};

}  // namespace qvtest
