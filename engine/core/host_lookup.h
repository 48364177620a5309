// Reverse look-ups through the bound WinSock library: the blocking look-up a fast-mode thread
// makes, and the asynchronous one whose answer comes to the hidden DNS window (slow mode).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hitcore/hit_record.h"
#include "qvwin/types.h"

// The WinSock entry points the look-ups use, as the network library exports them.
struct HostLookupApi {
  uint32_t(WINAPI* inetAddr)(const char* text);  // network byte order; 0xFFFFFFFF: no address
  // Returns the library's host entry (its first member is the name) or null.
  void*(WINAPI* getHostByAddr)(const char* address, int length, int type);
  HANDLE(WINAPI* asyncGetHostByAddr)(HWND window, UINT message, const char* address, int length, int type,
                                     char* buffer, int bufferLength);
  int(WINAPI* cancelAsyncRequest)(HANDLE request);
  int(WINAPI* startup)(WORD version, void* data);
  int(WINAPI* cleanup)(void);
};

inline constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
inline constexpr int kAfInet = 2;
inline constexpr UINT kDnsAnswerMessage = 0x0400 + 10;  // WM_USER + 10
inline constexpr int kHostBufferSize = 1024;

// The entry points of the bound network library, or null when it is not bound. A test may put
// its own in place (null restores the library's).
const HostLookupApi* LookupApi();
void SetLookupApiForTests(const HostLookupApi* api);

// Tells a ring waiting for room or for its head that some look-up of it has ended.
class HostLookupSignal {
 public:
  void Notify();
  // Waits until a look-up has ended since the last wait returned, at most `ms` milliseconds.
  void Wait(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  uint64_t count_ = 0;
  uint64_t seen_ = 0;
};

// What a fast-mode look-up thread shares with the ring: the thread writes the name, then
// publishes the state (release); the ring reads the state (acquire) before the name.
struct HostLookupJob {
  std::atomic<int32_t> state;
  uint32_t address = 0;
  char name[kClientHostSize] = {};
  bool startupFailed = false;  // WinSock could not be started on the thread
  std::shared_ptr<HostLookupSignal> signal;  // told once the state is published
};

// The work of one fast-mode look-up.
void RunHostLookupJob(HostLookupApi api, HostLookupJob* job);

// The threads that run fast-mode look-ups: a job waits for an idle thread, and a thread is
// added whenever none is idle, so as many look-ups run at once as jobs are given (the ring
// bounds them). Threads are kept for the next job instead of being made for each, which costs
// the reader a switch to the new thread per address. The destructor waits for the jobs given.
class HostLookupPool {
 public:
  explicit HostLookupPool(HostLookupApi api) : api_(api) {}
  ~HostLookupPool();
  HostLookupPool(const HostLookupPool&) = delete;
  HostLookupPool& operator=(const HostLookupPool&) = delete;
  // False when no thread could be made for it (the job is not run).
  bool Run(std::shared_ptr<HostLookupJob> job);

 private:
  void Work();

  HostLookupApi api_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<HostLookupJob>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// The name of a host entry that lies in `buffer` (the asynchronous answer): empty when the
// entry's name does not lie wholly inside the buffer.
const char* HostEntryNameIn(const char* buffer, size_t size);

// The hidden window of class "DNSLOOK" that receives the asynchronous answers for `ring`
// (held in its user data); null when it cannot be made.
class HostRing;
HWND CreateDNSWindow(HostRing* ring);
void DestroyDNSWindow(HWND window);

extern "C" QV_EXPORT LRESULT CALLBACK DNSWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
