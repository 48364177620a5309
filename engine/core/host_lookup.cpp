// Reverse look-ups through the bound WinSock library.
#include "host_lookup.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "host_ring.h"
#include "net_libraries.h"
#include "qvwin.h"
#include "qvwin/env.h"

namespace {

const HostLookupApi* g_testApi = nullptr;

template <typename T>
T Bound(WinsockFn fn) {
  return reinterpret_cast<T>(WinsockProc(fn));
}

constexpr char kWindowClass[] = "DNSLOOK";
constexpr char kWindowTitle[] = "DNS Window";

}  // namespace

const HostLookupApi* LookupApi() {
  if (g_testApi) return g_testApi;
  // Rebound on every call: the library may have been released and loaded again meanwhile.
  thread_local HostLookupApi api;
  api.inetAddr = Bound<decltype(api.inetAddr)>(WinsockFn::inet_addr);
  api.getHostByAddr = Bound<decltype(api.getHostByAddr)>(WinsockFn::gethostbyaddr);
  api.asyncGetHostByAddr = Bound<decltype(api.asyncGetHostByAddr)>(WinsockFn::WSAAsyncGetHostByAddr);
  api.cancelAsyncRequest = Bound<decltype(api.cancelAsyncRequest)>(WinsockFn::WSACancelAsyncRequest);
  api.startup = Bound<decltype(api.startup)>(WinsockFn::WSAStartup);
  api.cleanup = Bound<decltype(api.cleanup)>(WinsockFn::WSACleanup);
  if (!api.inetAddr || !api.getHostByAddr || !api.asyncGetHostByAddr || !api.cancelAsyncRequest || !api.startup ||
      !api.cleanup)
    return nullptr;
  return &api;
}

void SetLookupApiForTests(const HostLookupApi* api) { g_testApi = api; }

void HostLookupSignal::Notify() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_;
  ended_.notify_all();
}

void HostLookupSignal::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return count_ != seen_; });
  seen_ = count_;
}

namespace {

void Publish(HostLookupJob* job, int32_t state) {
  // The signal is held here: once the state is out the ring may free the job.
  const std::shared_ptr<HostLookupSignal> signal = job->signal;
  job->state.store(state, std::memory_order_release);
  if (signal) signal->Notify();
}

}  // namespace

void RunHostLookupJob(HostLookupApi api, HostLookupJob* job) {
  alignas(8) unsigned char wsaData[512] = {};
  if (api.startup(MAKEWORD(1, 1), wsaData) != 0) {
    job->startupFailed = true;
    Publish(job, kHostFailed);
    return;
  }
  int32_t state = kHostFailed;
  if (void* entry = api.getHostByAddr(reinterpret_cast<const char*>(&job->address), 4, kAfInet)) {
    // The host entry is the library's (per thread) until this thread's next call: copy now.
    const char* name = *static_cast<char**>(entry);
    if (name && name[0]) std::snprintf(job->name, sizeof job->name, "%.99s", name);
    state = kHostResolved;
  }
  api.cleanup();
  Publish(job, state);
}

HostLookupPool::~HostLookupPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool HostLookupPool::Run(std::shared_ptr<HostLookupJob> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (idle_ <= jobs_.size()) {
    try {
      threads_.emplace_back([this, env = qvp::ThreadEnvOf()] {
        qvp::ThreadEnv use(env);  // the look-ups' time-outs run on the run's clock
        Work();
      });
    } catch (const std::system_error&) {
      if (threads_.empty()) return false;  // nothing would ever take the job
    }
  }
  jobs_.push_back(std::move(job));
  lock.unlock();
  work_.notify_one();
  return true;
}

void HostLookupPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    // Jobs given before the stop still run: their ring waits for them.
    if (jobs_.empty()) return;
    std::shared_ptr<HostLookupJob> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    RunHostLookupJob(api_, job.get());
    job.reset();
    lock.lock();
  }
}

const char* HostEntryNameIn(const char* buffer, size_t size) {
  static const char kEmpty[] = "";
  if (size < sizeof(char*)) return kEmpty;
  const char* name = nullptr;
  std::memcpy(&name, buffer, sizeof name);
  if (!name || name < buffer || name >= buffer + size) return kEmpty;
  const size_t room = static_cast<size_t>(buffer + size - name);
  return std::memchr(name, '\0', room) ? name : kEmpty;
}

HWND CreateDNSWindow(HostRing* ring) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DNSWndProc;
    wc.lpszClassName = kWindowClass;
    wc.hInstance = GetModuleHandleA(nullptr);
    registered = RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    if (!registered) return nullptr;
  }
  HWND window = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_POPUP | WS_DLGFRAME | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
  if (window) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ring));
  return window;
}

void DestroyDNSWindow(HWND window) {
  if (!window) return;
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

extern "C" LRESULT CALLBACK DNSWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kDnsAnswerMessage:
      if (auto* ring = reinterpret_cast<HostRing*>(GetWindowLongPtrA(window, GWLP_USERDATA)))
        ring->AsyncAnswered(reinterpret_cast<HANDLE>(wParam), HIWORD(static_cast<DWORD>(lParam)));
      break;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
