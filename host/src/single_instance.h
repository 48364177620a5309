// One running copy per folder: an exclusive lock marks the running copy, and a local socket
// beside it takes requests from later starts: "activate" (show yourself) and forwarded command
// lines, each answered by the running copy.
// Both live in a folder only the user can enter, 0600 whatever the umask: under
// $XDG_RUNTIME_DIR, one pair per folder for each user, else in ".quorvane/" inside the folder.
// The running copy takes requests only from its own user.
// A forwarded report request is answered twice: "queued" (or "refused <reason>") at once, then
// "ok" or "failed <reason>" when its run ended, so the later start can exit with the result. A
// copy that ends (or runs a command line of its own, and so ends soon) answers either request
// with "ending <reason>" and takes nothing: the later start waits for the lock and runs itself.
// The same listener turns SIGTERM and SIGINT into a stop request on the user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qvwin/annotated_mutex.h"

namespace host {

// Where the lock and the request socket of one folder's running copy live.
struct InstancePlace {
  std::string folder;  // ends with '/'
  std::string lockPath;
  std::string socketPath;
};
// `runtimeDir` is the user's runtime folder; null, empty or relative means there is none.
InstancePlace InstancePlaceOf(const std::string& folder, const char* runtimeDir);
// With the runtime folder of the environment ($XDG_RUNTIME_DIR).
InstancePlace InstancePlaceOf(const std::string& folder);

enum class LockState {
  kOwned,   // this copy holds the lock
  kHeld,    // another copy holds it
  kFailed,  // it cannot be made or taken: Error() says where and why
};

// The answer of the running copy to one request.
struct InstanceAnswer {
  bool delivered = false;  // false: the request did not reach the running copy, nothing of it runs
  bool accepted = false;   // activated, or the command line's run succeeded
  bool ending = false;     // the running copy ends and took nothing: wait for the lock and run here
  std::string reason;      // why it was refused, failed or not delivered
};

// The outcome of a forwarded command line. The running copy finishes it (on any thread) once
// the run ended or can no longer happen; the listener then answers the later start.
class ForwardedRun {
 public:
  // The first call counts; later ones are ignored.
  void Finish(bool succeeded, const std::string& reason);
  // True once finished, with the outcome.
  [[nodiscard]] bool Finished(bool* succeeded, std::string* reason) const;

 private:
  mutable qvp::Mutex lock_;
  bool finished_ GUARDED_BY(lock_) = false;
  bool succeeded_ GUARDED_BY(lock_) = false;
  std::string reason_ GUARDED_BY(lock_);
};

class SingleInstance {
 public:
  // Handlers run on the listener thread. Activated, or false with the reason; `*ending` set when
  // refused because this copy ends.
  using ActivateHandler = std::function<bool(std::string* reason, bool* ending)>;
  // A queued command line's run, or null with the reason it was refused, as above.
  using CommandHandler =
      std::function<std::shared_ptr<ForwardedRun>(const std::string& commandLine, std::string* reason, bool* ending)>;
  using StopHandler = std::function<void()>;

  explicit SingleInstance(InstancePlace place);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Makes the place and takes the lock; with `wait`, waits while another copy holds it.
  LockState Acquire(bool wait = false);
  // Why the last Acquire or Listen failed.
  [[nodiscard]] const std::string& Error() const { return error_; }
  // Starts listening for later starts and for SIGTERM / SIGINT; false when it cannot.
  bool Listen(ActivateHandler activate, CommandHandler command, StopHandler stop);
  // Stops listening, removes the socket and releases the lock.
  void Close();

  // From a later start: asks the running copy to show itself / to run the command line. The
  // command line's answer comes when its run ended: as long as the running copy keeps the
  // connection, this waits.
  [[nodiscard]] InstanceAnswer SendActivate() const;
  [[nodiscard]] InstanceAnswer SendCommandLine(const std::string& commandLine) const;

 private:
  struct Waiting {
    int fd;
    std::shared_ptr<ForwardedRun> run;
  };
  bool OpenFolder();
  [[nodiscard]] InstanceAnswer Send(const std::string& request, bool waitForRun) const;
  void Serve();
  void Accept();
  // Answers the finished runs and drops requesters that went away; with `ending`, every run
  // still open is answered as failed.
  void AnswerWaiting(bool ending);

  InstancePlace place_;
  std::string error_;
  int folderFd_ = -1;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  bool listening_ = false;
  ActivateHandler activate_;
  CommandHandler command_;
  StopHandler stop_;
  std::vector<Waiting> waiting_;  // listener thread only
  struct Thread;
  Thread* thread_ = nullptr;
};

// True when the command line asks for a report ("/r" or "/rf" as an argument of its own).
bool IsReportRequest(const std::string& commandLine);

}  // namespace host
