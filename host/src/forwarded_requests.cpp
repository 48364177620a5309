// Command lines forwarded by later starts, from the listener thread to the user-interface thread.
#include "forwarded_requests.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <utility>

#include "host_state.h"
#include "main_panel.h"
#include "qvwin/annotated_mutex.h"
#include "qvwin/message.h"
#include "qvwin/system.h"
#include "qvwin/window.h"

namespace host {
namespace {

// The user-interface thread takes a forwarded line within this time, or it is refused.
constexpr int kTakeTimeoutMs = 5000;

// A forwarded command line on its way to the user-interface thread.
struct ForwardRequest {
  explicit ForwardRequest(std::string line) : commandLine(std::move(line)) {}
  qvp::Mutex lock;
  qvp::CondVar changed;
  enum class Step { kWaiting, kTaken, kAnswered, kDropped } step GUARDED_BY(lock) = Step::kWaiting;
  const std::string commandLine;
  std::string reason GUARDED_BY(lock);
  std::shared_ptr<ForwardedRun> run GUARDED_BY(lock);
};

qvp::Mutex g_forwardLock;
std::map<WPARAM, std::shared_ptr<ForwardRequest>> g_forwards GUARDED_BY(g_forwardLock);
WPARAM g_nextForward GUARDED_BY(g_forwardLock) = 0;

std::shared_ptr<ForwardRequest> TakeForward(WPARAM id) {
  qvp::MutexLock g(&g_forwardLock);
  auto it = g_forwards.find(id);
  return it == g_forwards.end() ? nullptr : it->second;
}

}  // namespace

std::shared_ptr<ForwardedRun> ForwardCommandLine(const std::string& commandLine, std::string* reason) {
  auto request = std::make_shared<ForwardRequest>(commandLine);
  WPARAM id;
  {
    qvp::MutexLock g(&g_forwardLock);
    id = ++g_nextForward;
    g_forwards[id] = request;
  }
  HWND main = State().mainWindow;
  bool posted = main && PostMessageA(main, MAINWND_COMMANDLINE, id, 0);
  qvp::MutexLock l(&request->lock);
  if (posted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTakeTimeoutMs);
    while (request->step == ForwardRequest::Step::kWaiting && request->changed.WaitUntil(&request->lock, deadline)) {
    }
  }
  if (request->step == ForwardRequest::Step::kWaiting) {
    request->step = ForwardRequest::Step::kDropped;
  } else {
    // Taken: handing a line to the modules is quick, its run comes later.
    while (request->step != ForwardRequest::Step::kAnswered) request->changed.Wait(&request->lock);
  }
  {
    qvp::MutexLock g(&g_forwardLock);
    g_forwards.erase(id);
  }
  if (request->step == ForwardRequest::Step::kDropped) {
    *reason = "the running copy is busy or ending";
    return nullptr;
  }
  if (!request->run) *reason = request->reason;
  return request->run;
}

// The user-interface side of a forwarded line: queued as a job whose end answers the requester.
void HandleForwardedLine(WPARAM id) {
  std::shared_ptr<ForwardRequest> request = TakeForward(id);
  if (!request) return;
  {
    qvp::MutexLock l(&request->lock);
    if (request->step != ForwardRequest::Step::kWaiting) return;
    request->step = ForwardRequest::Step::kTaken;
  }
  ProgramState& s = State();
  std::shared_ptr<ForwardedRun> run;
  std::string reason;
  if (s.stopRequested || !s.panel || !IsWindow(s.panel)) {
    reason = s.stopRequested ? "the running copy is ending" : "the running copy is not ready for requests";
  } else {
    run = std::make_shared<ForwardedRun>();
    if (RunCommandLineRequest(s.panel, request->commandLine.c_str(), &reason, nullptr, run)) {
      qvp::SayOnStderr("quorvane: queued the forwarded request %s", request->commandLine.c_str());
    } else {
      run.reset();
    }
  }
  qvp::MutexLock l(&request->lock);
  request->run = run;
  request->reason = reason;
  request->step = ForwardRequest::Step::kAnswered;
  request->changed.SignalAll();
}

}  // namespace host
