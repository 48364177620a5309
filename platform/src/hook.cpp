// Hooks: WH_KEYBOARD (keys as a thread retrieves them), WH_GETMESSAGE (every message
// retrieved), WH_MSGFILTER / WH_SYSMSGFILTER (dialog and modal loops) and WH_CBT (creation,
// destruction, activation, focus). A hook of thread 0 runs on every thread of the process.
// A chain runs the calling thread's hooks newest first, then the process-wide ones.
#include <algorithm>

#include "win_internal.h"

namespace qvp::win {
namespace {

struct Hook {
  int type = 0;
  HOOKPROC proc = nullptr;
  DWORD tid = 0;  // 0: every thread
  HHOOK handle = nullptr;
  bool removed = false;
};

struct Hooks {
  std::vector<std::shared_ptr<Hook>> list;  // oldest first
  uintptr_t nextHandle = 0x48000;
};

Hooks& H() {
  static Hooks* h = new Hooks;
  return *h;
}

struct Chain {
  std::vector<std::shared_ptr<Hook>> hooks;
};
thread_local std::vector<Chain*> t_chains;

bool Supported(int type) {
  return type == WH_KEYBOARD || type == WH_GETMESSAGE || type == WH_MSGFILTER || type == WH_SYSMSGFILTER ||
         type == WH_CBT;
}

// The hooks of a type that apply to the calling thread, in calling order; lock held.
std::vector<std::shared_ptr<Hook>> ChainFor(int type) {
  DWORD tid = CurrentThreadId();
  std::vector<std::shared_ptr<Hook>> out;
  auto& l = H().list;
  for (auto it = l.rbegin(); it != l.rend(); ++it) {
    if ((*it)->type == type && (*it)->tid == tid) out.push_back(*it);
  }
  for (auto it = l.rbegin(); it != l.rend(); ++it) {
    if ((*it)->type == type && (*it)->tid == 0) out.push_back(*it);
  }
  return out;
}

// Calls the first live hook of `chain` from position `from`; 0 when none is left.
LRESULT CallFrom(Chain& chain, size_t from, int code, WPARAM w, LPARAM l) {
  for (size_t i = from; i < chain.hooks.size(); ++i) {
    HOOKPROC proc = nullptr;
    {
      Guard g;
      if (!chain.hooks[i]->removed) proc = chain.hooks[i]->proc;
    }
    if (proc) return proc(code, w, l);
  }
  return 0;
}

LRESULT RunChain(std::vector<std::shared_ptr<Hook>> hooks, size_t from, int code, WPARAM w, LPARAM l) {
  Chain chain{std::move(hooks)};
  t_chains.push_back(&chain);
  LRESULT r = CallFrom(chain, from, code, w, l);
  t_chains.pop_back();
  return r;
}

}  // namespace

bool HasHooks(int type) {
  Guard g;
  DWORD tid = CurrentThreadId();
  return std::any_of(H().list.begin(), H().list.end(),
                     [&](const auto& h) { return h->type == type && (h->tid == 0 || h->tid == tid); });
}

LRESULT RunHooks(int type, int code, WPARAM w, LPARAM l) {
  AssertUnlocked("a hook chain");
  std::vector<std::shared_ptr<Hook>> hooks;
  {
    Guard g;
    hooks = ChainFor(type);
  }
  if (hooks.empty()) return 0;
  return RunChain(std::move(hooks), 0, code, w, l);
}

void DropThreadHooks(DWORD tid) {
  auto& l = H().list;
  for (auto& h : l) {
    if (h->tid == tid) h->removed = true;
  }
  l.erase(std::remove_if(l.begin(), l.end(), [&](const auto& h) { return h->tid == tid; }), l.end());
}

}  // namespace qvp::win

using namespace qvp::win;

extern "C" {

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  if (!Supported(idHook)) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (!lpfn) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  Guard g;
  if (dwThreadId && dwThreadId != CurrentThreadId() && !QueueOfThread(dwThreadId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto h = std::make_shared<Hook>();
  h->type = idHook;
  h->proc = lpfn;
  h->tid = dwThreadId;
  h->handle = reinterpret_cast<HHOOK>(H().nextHandle++);
  H().list.push_back(h);
  return h->handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  Guard g;
  auto& l = H().list;
  auto it = std::find_if(l.begin(), l.end(), [&](const auto& h) { return h->handle == hhk; });
  if (it == l.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  (*it)->removed = true;
  l.erase(it);
  return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  AssertUnlocked("CallNextHookEx");
  // The innermost running chain that holds this hook continues after it.
  for (auto it = t_chains.rbegin(); it != t_chains.rend(); ++it) {
    auto& hooks = (*it)->hooks;
    for (size_t i = 0; i < hooks.size(); ++i) {
      if (hooks[i]->handle == hhk) return CallFrom(**it, i + 1, nCode, wParam, lParam);
    }
  }
  // Called outside a chain: continue after the hook in a fresh chain of its type.
  std::vector<std::shared_ptr<Hook>> hooks;
  {
    Guard g;
    auto& l = H().list;
    auto found = std::find_if(l.begin(), l.end(), [&](const auto& h) { return h->handle == hhk; });
    if (found == l.end()) return 0;
    hooks = ChainFor((*found)->type);
  }
  for (size_t i = 0; i < hooks.size(); ++i) {
    if (hooks[i]->handle == hhk) return RunChain(std::move(hooks), i + 1, nCode, wParam, lParam);
  }
  return 0;
}

BOOL WINAPI CallMsgFilterA(LPMSG lpMsg, int nCode) {
  if (!lpMsg) return FALSE;
  LPARAM l = reinterpret_cast<LPARAM>(lpMsg);
  if (HasHooks(WH_MSGFILTER) && RunHooks(WH_MSGFILTER, nCode, 0, l)) return TRUE;
  if (HasHooks(WH_SYSMSGFILTER) && RunHooks(WH_SYSMSGFILTER, nCode, 0, l)) return TRUE;
  return FALSE;
}

}  // extern "C"
