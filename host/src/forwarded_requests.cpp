// Command lines forwarded by later starts, from the listener thread to the user-interface thread.
#include "forwarded_requests.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

#include "host_state.h"
#include "main_panel.h"
#include "qvwin/message.h"
#include "qvwin/window.h"

namespace host {
namespace {

// The user-interface thread takes a forwarded line within this time, or it is refused.
constexpr int kTakeTimeoutMs = 5000;

// A forwarded command line on its way to the user-interface thread.
struct ForwardRequest {
  std::mutex lock;
  std::condition_variable changed;
  enum class Step { kWaiting, kTaken, kAnswered, kDropped } step = Step::kWaiting;
  std::string commandLine;
  std::string reason;
  std::shared_ptr<ForwardedRun> run;
};

std::mutex g_forwardLock;
std::map<WPARAM, std::shared_ptr<ForwardRequest>> g_forwards;
WPARAM g_nextForward = 0;

std::shared_ptr<ForwardRequest> TakeForward(WPARAM id) {
  std::lock_guard g(g_forwardLock);
  auto it = g_forwards.find(id);
  return it == g_forwards.end() ? nullptr : it->second;
}

}  // namespace

std::shared_ptr<ForwardedRun> ForwardCommandLine(const std::string& commandLine, std::string* reason) {
  auto request = std::make_shared<ForwardRequest>();
  request->commandLine = commandLine;
  WPARAM id;
  {
    std::lock_guard g(g_forwardLock);
    id = ++g_nextForward;
    g_forwards[id] = request;
  }
  HWND main = State().mainWindow;
  bool posted = main && PostMessageA(main, MAINWND_COMMANDLINE, id, 0);
  std::unique_lock l(request->lock);
  if (posted) {
    request->changed.wait_for(l, std::chrono::milliseconds(kTakeTimeoutMs),
                              [&] { return request->step != ForwardRequest::Step::kWaiting; });
  }
  if (request->step == ForwardRequest::Step::kWaiting) {
    request->step = ForwardRequest::Step::kDropped;
  } else {
    // Taken: handing a line to the modules is quick, its run comes later.
    request->changed.wait(l, [&] { return request->step == ForwardRequest::Step::kAnswered; });
  }
  {
    std::lock_guard g(g_forwardLock);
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
    std::lock_guard l(request->lock);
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
      std::fprintf(stderr, "quorvane: queued the forwarded request %s\n", request->commandLine.c_str());
    } else {
      run.reset();
    }
  }
  std::lock_guard l(request->lock);
  request->run = run;
  request->reason = reason;
  request->step = ForwardRequest::Step::kAnswered;
  request->changed.notify_all();
}

}  // namespace host
