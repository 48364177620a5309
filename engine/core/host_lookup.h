// Reverse look-ups through the bound WinSock library: asynchronous look-ups whose answers come
// to the hidden DNS window, many at once (fast mode) or one at a time (slow mode).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvwin/types.h"

// The WinSock entry points the look-ups use, as the network library exports them.
struct HostLookupApi {
  uint32_t(WINAPI* inetAddr)(const char* text);  // network byte order; 0xFFFFFFFF: no address
  // Answers with `message` to `window` (wParam the request, high word of lParam the error),
  // the host entry in `buffer`; null when refused.
  HANDLE(WINAPI* asyncGetHostByAddr)(HWND window, UINT message, const char* address, int length, int type,
                                     char* buffer, int bufferLength);
  // Once it returns the request's buffer is no longer written.
  int(WINAPI* cancelAsyncRequest)(HANDLE request);
};

inline constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
inline constexpr int kAfInet = 2;
inline constexpr UINT kDnsAnswerMessage = 0x0400 + 10;  // WM_USER + 10
inline constexpr int kHostBufferSize = 1024;

// The entry points of the bound network library, or null when it is not bound. A test may put
// its own in place (null restores the library's).
const HostLookupApi* LookupApi();
void SetLookupApiForTests(const HostLookupApi* api);

// The name of a host entry that lies in `buffer` (the asynchronous answer): empty when the
// entry's name does not lie wholly inside the buffer.
const char* HostEntryNameIn(const char* buffer, size_t size);

// The hidden window of class "DNSLOOK" that receives the asynchronous answers for `ring`
// (held in its user data); null when it cannot be made.
class HostRing;
HWND CreateDNSWindow(HostRing* ring);
void DestroyDNSWindow(HWND window);

extern "C" QV_EXPORT LRESULT CALLBACK DNSWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
