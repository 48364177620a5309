// Reverse look-ups through the bound WinSock library.
#include "host_lookup.h"

#include <cstring>

#include "host_ring.h"
#include "net_libraries.h"
#include "qvwin.h"

namespace {

// Held by address, not copied, so a test's table must stay alive until null is set again.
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
  api.asyncGetHostByAddr = Bound<decltype(api.asyncGetHostByAddr)>(WinsockFn::WSAAsyncGetHostByAddr);
  api.cancelAsyncRequest = Bound<decltype(api.cancelAsyncRequest)>(WinsockFn::WSACancelAsyncRequest);
  // All three or nothing: a single missing export makes HostNameLookupsAvailable report false.
  if (!api.inetAddr || !api.asyncGetHostByAddr || !api.cancelAsyncRequest) return nullptr;
  return &api;
}

void SetLookupApiForTests(const HostLookupApi* api) { g_testApi = api; }

// The answer starts with a hostent whose first member, h_name, points into the same buffer. With
// 1024 bytes and a name at offset 1000, the terminator must turn up within the remaining 24 bytes,
// or the result is empty and the record keeps its address text.
const char* HostEntryNameIn(const char* buffer, size_t size) {
  static const char kEmpty[] = "";
  if (size < sizeof(char*)) return kEmpty;
  const char* name = nullptr;
  // Copied bytewise because a char buffer need not be aligned for a pointer.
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
    // A failed registration leaves the flag false, so the next call tries again.
    registered = RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    if (!registered) return nullptr;
  }
  HWND window = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_POPUP | WS_DLGFRAME | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
  // Messages sent during creation still find null user data, which DNSWndProc tolerates.
  if (window) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ring));
  return window;
}

void DestroyDNSWindow(HWND window) {
  if (!window) return;
  // Detached first, so that an answer dispatched during destruction cannot reach a ring that is
  // being torn down.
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
    // No PostQuitMessage here: it would end the message loop of the thread that owns the window.
    case WM_DESTROY:
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
