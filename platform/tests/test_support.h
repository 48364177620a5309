// Small helpers shared by the platform tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qvtest {

// Starts the server `argv` (argv[0] its path; environment `envp`, the process's own if null) with
// its standard output on `out` and its errors on `err` (/dev/null where -1), stdin on /dev/null.
// It gets SIGTERM when the thread that started it ends, so a test process that dies (a crash, its
// time limit) takes its servers with it instead of leaving them holding CTest's output pipe.
// Returns the child's id, or -1.
inline pid_t SpawnServer(const std::vector<char*>& argv, int out = -1, int err = -1, char* const* envp = nullptr) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Only async-signal-safe calls from here to exec: the test process has threads.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // the starting thread already ended
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(out >= 0 ? out : null, 1);
  dup2(err >= 0 ? err : null, 2);
  execve(argv[0], argv.data(), envp ? envp : environ);
  _exit(127);
}

// A fresh folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `bytes` to a file below the folder, creating parent folders.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::path p = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

 private:
  std::string path_;
};

// Waits until `path` exists (created in or moved into its folder); false after `limit`, which
// only keeps a broken build from hanging.
inline bool WaitForFile(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const bool watching =
      fd >= 0 && inotify_add_watch(fd, std::filesystem::path(path).parent_path().c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
  bool found;
  while (!(found = std::filesystem::exists(path))) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!watching) {  // no folder to watch yet: a short poll
      usleep(10000);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      while (read(fd, events, sizeof events) > 0) {
      }
    }
  }
  if (fd >= 0) close(fd);
  return found;
}

// The soft limit of `resource` (RLIMIT_NOFILE, RLIMIT_FSIZE, ...) lowered for the life of the
// object; child processes started meanwhile inherit it.
class SoftLimit {
 public:
  SoftLimit(int resource, rlim_t soft) : resource_(resource) {
    getrlimit(resource_, &saved_);
    rlimit lower = saved_;
    lower.rlim_cur = std::min(soft, saved_.rlim_max);
    setrlimit(resource_, &lower);
  }
  ~SoftLimit() { setrlimit(resource_, &saved_); }
  SoftLimit(const SoftLimit&) = delete;
  SoftLimit& operator=(const SoftLimit&) = delete;

 private:
  int resource_;
  rlimit saved_{};
};

// In blocks: a character at a time, unoptimized test code under AddressSanitizer reads only a few
// megabytes a second.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<size_t>(in.gcount()));
  return text;
}

// A stand-in browser at `path` (made executable): each start records its arguments, one per
// line, in a file of its own in "<its folder>/pages".
inline std::string WriteRecordingBrowser(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path() / "pages");
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\nout=\"$(dirname \"$0\")/pages/$$\"\n"
                                           "printf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// What the recording browser at `browser` was started with, one entry per start in sorted
// order, once `count` starts are recorded; the wait is bounded only to keep a broken build
// from hanging.
inline std::vector<std::string> RecordedPages(const std::string& browser, size_t count) {
  const std::filesystem::path folder = std::filesystem::path(browser).parent_path() / "pages";
  std::vector<std::string> pages;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);; usleep(10000)) {
    pages.clear();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() != ".tmp") pages.push_back(ReadAll(entry.path()));
    if (pages.size() >= count || std::chrono::steady_clock::now() > until) break;
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

}  // namespace qvtest
