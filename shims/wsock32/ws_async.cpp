// WSAAsyncGetHostByAddr: each request is a question to the shared resolver (many may be out
// at once); its answer fills the caller's buffer and posts the reply (wParam the request
// handle, lParam WSAMAKEASYNCREPLY).
// Filling and posting happen under the lock that WSACancelAsyncRequest takes, so once a
// cancel has returned the buffer is never touched again.
#include <cstring>
#include <list>
#include <memory>

#include "qvwin/annotated_mutex.h"
#include "qvwin/message.h"
#include "ws_internal.h"

namespace ws {

namespace {

struct Request {
  uintptr_t id = 0;
  HWND window = nullptr;
  UINT message = 0;
  uint32_t address = 0;
  char* buffer = nullptr;
  int length = 0;
  bool cancelled = false;
  bool done = false;
};

struct State {
  qvp::Mutex lock;
  std::list<std::shared_ptr<Request>> requests GUARDED_BY(lock);
  uintptr_t next GUARDED_BY(lock) = 0;
};
State& S() {
  static State* state = new State;  // lives as long as any answer may come
  return *state;
}

void Answer(const std::shared_ptr<Request>& r, HostAnswer&& answer) {
  State& st = S();
  qvp::MutexLock lock(&st.lock);
  r->done = true;
  if (r->cancelled) return;
  int error = answer.error;
  size_t need = 0;
  if (!error) {
    // Aliases are given up before the answer is refused for want of room.
    while ((need = PackHostent(answer, nullptr, 0)) > size_t(r->length) && !answer.aliases.empty())
      answer.aliases.pop_back();
    if (need > size_t(r->length)) error = WSAENOBUFS;
    else PackHostent(answer, r->buffer, size_t(r->length));
  }
  WORD reported = WORD(need > 0xFFFF ? 0xFFFF : need);
  // The caller waits for this answer: it must not be lost to a full queue.
  QvPostEventMessage(r->window, r->message, WPARAM(r->id), WSAMAKEASYNCREPLY(reported, error), QV_POST_ONCE);
}

// Forgets the requests that have ended.
void Reap(State& st) REQUIRES(st.lock) {
  st.requests.remove_if([](const std::shared_ptr<Request>& r) { return r->done; });
}

}  // namespace

HANDLE AsyncGetHostByAddr(HWND window, UINT message, const char* address, int length, int type, char* buffer,
                          int bufferLength) {
  if (!address || !buffer || bufferLength <= 0 || length < 4) {
    SetError(WSAEFAULT);
    return nullptr;
  }
  if (type != AF_INET || length != 4) {
    SetError(WSAEAFNOSUPPORT);
    return nullptr;
  }
  auto r = std::make_shared<Request>();
  r->window = window;
  r->message = message;
  std::memcpy(&r->address, address, 4);
  r->buffer = buffer;
  r->length = bufferLength;
  State& st = S();
  {
    qvp::MutexLock lock(&st.lock);
    Reap(st);
    r->id = ++st.next;
    if (r->id == 0) r->id = ++st.next;
    st.requests.push_back(r);
  }
  // Asked outside the lock: the answer takes it, and may come before AskHost returns.
  AskHost(std::string(), r->address, [r](HostAnswer&& answer) { Answer(r, std::move(answer)); });
  return reinterpret_cast<HANDLE>(r->id);
}

int CancelAsyncRequest(HANDLE request) {
  State& st = S();
  qvp::MutexLock lock(&st.lock);
  for (auto& r : st.requests) {
    if (r->id != reinterpret_cast<uintptr_t>(request)) continue;
    if (r->done || r->cancelled) {
      SetError(WSAEALREADY);
      return SOCKET_ERROR;
    }
    r->cancelled = true;
    return 0;
  }
  SetError(WSAEINVAL);
  return SOCKET_ERROR;
}

void StopAsyncLookups() {
  State& st = S();
  {
    qvp::MutexLock lock(&st.lock);
    for (auto& r : st.requests) r->cancelled = true;
    st.requests.clear();
  }
  // No answer may come once the library can be unloaded.
  StopLookups();
}

}  // namespace ws
