/*
 * Routes each CheckFault call to one replaceable process-wide hook and returns its result, or 0
 * when none is set.
 */
#include "qvwin/qvfault.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace qvp {
namespace {
std::mutex g_lock;
std::shared_ptr<FaultHook> g_hook;
std::atomic<bool> g_armed{false};  // keeps the common no-hook path free of locks
}  // namespace

void SetFaultHook(FaultHook hook) {
  std::lock_guard g(g_lock);
  g_hook = hook ? std::make_shared<FaultHook>(std::move(hook)) : nullptr;
  g_armed = g_hook != nullptr;
}

int CheckFault(FaultPoint point, std::string_view path) {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  std::shared_ptr<FaultHook> hook;
  {
    std::lock_guard g(g_lock);
    // This copy keeps the hook alive after unlocking, so a running hook can call SetFaultHook
    // without deadlocking or destroying itself.
    hook = g_hook;
  }
  return hook ? (*hook)(point, path) : 0;
}

}  // namespace qvp
