#include "qvwin/stop_request.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace qvp {
namespace {

std::mutex& HandlersLock() {
  static std::mutex lock;
  return lock;
}

std::vector<StopHandler>& Handlers() {
  static std::vector<StopHandler> handlers;
  return handlers;
}

}  // namespace

void AddStopHandler(StopHandler handler) {
  if (!handler) return;
  std::lock_guard g(HandlersLock());
  std::vector<StopHandler>& h = Handlers();
  if (std::find(h.begin(), h.end(), handler) == h.end()) h.push_back(handler);
}

void RemoveStopHandler(StopHandler handler) {
  std::lock_guard g(HandlersLock());
  std::vector<StopHandler>& h = Handlers();
  h.erase(std::remove(h.begin(), h.end(), handler), h.end());
}

void RunStopHandlers() {
  // Held while they run, so that no handler is removed (its library unloaded) meanwhile.
  std::lock_guard g(HandlersLock());
  for (StopHandler handler : Handlers()) handler();
}

}  // namespace qvp
