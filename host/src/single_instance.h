// One running copy per program folder: an exclusive lock on "quorvane.lock" marks the running
// copy, and a local socket "quorvane.sock" beside it takes requests from later starts:
// "activate" (show yourself) and forwarded command lines, each answered by the running copy.
// The same listener turns SIGTERM and SIGINT into a stop request on the user-interface thread.
#pragma once

#include <functional>
#include <string>

namespace host {

// The answer of the running copy to one request.
struct InstanceAnswer {
  bool delivered = false;  // false: the running copy could not be reached
  bool accepted = false;   // activated, or the command line was queued
  std::string reason;      // why it was refused or not delivered
};

class SingleInstance {
 public:
  // Handlers run on the listener thread; they return (accepted, reason).
  using ActivateHandler = std::function<bool()>;
  using CommandHandler = std::function<bool(const std::string& commandLine, std::string* reason)>;
  using StopHandler = std::function<void()>;

  explicit SingleInstance(std::string folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock; false when another copy holds it.
  bool Acquire();
  // Starts listening for later starts and for SIGTERM / SIGINT; false when it cannot.
  bool Listen(ActivateHandler activate, CommandHandler command, StopHandler stop);
  // Stops listening, removes the socket and releases the lock.
  void Close();

  // From a later start: asks the running copy to show itself / to run the command line.
  InstanceAnswer SendActivate() const;
  InstanceAnswer SendCommandLine(const std::string& commandLine) const;

 private:
  InstanceAnswer Send(const std::string& request) const;
  void Serve();

  std::string folder_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  bool listening_ = false;
  ActivateHandler activate_;
  CommandHandler command_;
  StopHandler stop_;
  struct Thread;
  Thread* thread_ = nullptr;
};

// True when the command line asks for a report ("/r" or "/rf" as an argument of its own).
bool IsReportRequest(const std::string& commandLine);

}  // namespace host
