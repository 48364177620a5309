// A small disk for tests of full-disk failures: a tmpfs mounted in a child process that has a
// user and mount namespace of its own (no root needed), so that writes there fail with ENOSPC
// as on a real full disk. The mount is seen by the child only: the test's body runs there.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

namespace smalldisk {

inline bool WriteSmallFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Becomes root of a new user namespace mapped to the caller's ids, in a mount namespace of its
// own, and mounts a tmpfs of `bytes` over `folder`. "" when done, else why not.
inline std::string MountTmpfs(const std::string& folder, uint64_t bytes) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (!WriteSmallFile("/proc/self/setgroups", "deny") ||
      !WriteSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return std::string("id maps: ") + std::strerror(errno);
  }
  // Mounts made here stay here.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("private mounts: ") + std::strerror(errno);
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("qvtest", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace smalldisk

// Bytes free for writing on the file system that holds `folder`.
inline uint64_t FreeBytes(const std::string& folder) {
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return 0;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// Fills the file system of `folder` with the file `name` in it, so that `left` bytes stay free
// (less when the disk already has less). The file's path.
inline std::string FillDisk(const std::string& folder, uint64_t left, const std::string& name = ".filler") {
  const std::string path = folder + "/" + name;
  std::remove(path.c_str());
  const uint64_t free = FreeBytes(folder);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return path;
  const std::vector<char> zeros(64 * 1024, 0);
  for (uint64_t todo = free > left ? free - left : free; todo > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(todo, zeros.size()));
    const ssize_t done = write(fd, zeros.data(), n);
    if (done <= 0) break;
    todo -= static_cast<uint64_t>(done);
  }
  close(fd);
  return path;
}

// How a test on a small disk ended.
struct SmallDiskRun {
  bool mounted = false;  // false: no tmpfs could be mounted (`why` says why); the body did not run
  bool passed = false;   // the body ran without a failure
  std::string why;
};

// Runs `body` in a forked child in which a tmpfs of `bytes` is mounted over the existing folder
// `folder`. The child's failures are printed as they happen; only its outcome comes back.
inline SmallDiskRun RunOnSmallDisk(const std::string& folder, uint64_t bytes, const std::function<void()>& body) {
  constexpr int kNoMount = 77;
  SmallDiskRun run;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.why = "pipe failed";
    return run;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const std::string why = smalldisk::MountTmpfs(folder, bytes);
    if (!why.empty()) {
      (void)!write(pipeFds[1], why.data(), why.size());
      _exit(kNoMount);
    }
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  close(pipeFds[1]);
  if (child < 0) {
    close(pipeFds[0]);
    run.why = "fork failed";
    return run;
  }
  char text[512];
  ssize_t got;
  while ((got = read(pipeFds[0], text, sizeof text)) > 0) run.why.append(text, static_cast<size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const bool exited = WIFEXITED(status);
  run.mounted = !(exited && WEXITSTATUS(status) == kNoMount);
  run.passed = exited && WEXITSTATUS(status) == 0;
  if (run.mounted && !exited) run.why = "the child ended by signal " + std::to_string(WTERMSIG(status));
  return run;
}

}  // namespace qvtest

// Runs the body (a callable; the last argument, commas and all) on a small disk over `folder`, in
// a child; skips the test when no tmpfs can be mounted here.
#define QVTEST_ON_SMALL_DISK(folder, bytes, ...)                                                          \
  do {                                                                                                    \
    const ::qvtest::SmallDiskRun qvtest_run = ::qvtest::RunOnSmallDisk((folder), (bytes), (__VA_ARGS__)); \
    if (!qvtest_run.mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << qvtest_run.why;   \
    EXPECT_TRUE(qvtest_run.passed) << "the test on the small disk failed " << qvtest_run.why;      \
  } while (0)
