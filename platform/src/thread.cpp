// Threads started by CreateThread: detached POSIX threads whose end and exit code are
// published as a waitable kernel object.
#include "qvwin/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "waitable.h"

namespace {

constexpr DWORD kStackSizeReservation = 0x00010000;  // STACK_SIZE_PARAM_IS_A_RESERVATION, accepted

// The running thread keeps its own shared_ptr to this object, so the object outlives a handle that
// is closed early.
class ThreadObject : public qvp::Waitable {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID param, bool suspended)
      : start(start), param(param), suspend(suspended ? 1 : 0) {}
  bool IsReadyLocked(DWORD) const override { return finished; }

  const LPTHREAD_START_ROUTINE start;
  const LPVOID param;
  // The fields below change under qvp::WaitLock().
  DWORD id = 0;  // set by the new thread before CreateThread returns
  DWORD suspend;
  bool finished = false;
  DWORD exit_code = STILL_ACTIVE;
};

// Thrown by ExitThread and caught at the start of the thread, so the stack unwinds cleanly.
struct ThreadExitSignal {
  DWORD code;
};

thread_local bool t_started_by_create_thread = false;

void* ThreadStart(void* arg) {
  // CreateThread hands over a heap-allocated shared_ptr, which is freed here. CreateThread frees
  // it itself only when no thread was started.
  std::shared_ptr<ThreadObject> self = std::move(*static_cast<std::shared_ptr<ThreadObject>*>(arg));
  delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
  {
    std::unique_lock lk(qvp::WaitLock());
    // The id is published before the suspend loop because CreateThread waits for it. In the other
    // order, creating a suspended thread would block the creator.
    self->id = GetCurrentThreadId();
    qvp::NotifyWaiters();
    while (self->suspend > 0) qvp::WaitForChange(lk, nullptr);
  }
  t_started_by_create_thread = true;
  DWORD code;
  try {
    code = self->start(self->param);
  } catch (const ThreadExitSignal& e) {
    code = e.code;
  }
  // Mutexes this thread still owns are abandoned before the thread counts as ended, so a
  // waiter woken by the end already sees them free.
  qvp::AbandonOwnedMutexes();
  {
    std::lock_guard g(qvp::WaitLock());
    // Both fields change under one lock, so a waiter that sees finished also sees the final exit
    // code.
    self->exit_code = code;
    self->finished = true;
  }
  qvp::NotifyWaiters();
  return nullptr;
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress || (dwCreationFlags & ~(CREATE_SUSPENDED | kStackSizeReservation)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>(lpStartAddress, lpParameter, dwCreationFlags & CREATE_SUSPENDED);
  // The handle is made before the thread, so a failure here leaves nothing running. If
  // pthread_create fails later, the handle is removed again.
  HANDLE h = qvp::InsertHandle(thread);
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  size_t default_stack = 0;
  pthread_attr_getstacksize(&attr, &default_stack);
  // A request can only raise the stack above the default. The size is rounded up to whole pages:
  // with pages of 4096 bytes, 10000000 becomes 10002432.
  if (dwStackSize > default_stack) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    pthread_attr_setstacksize(&attr, (dwStackSize + page - 1) / page * page);
  }
  auto* arg = new std::shared_ptr<ThreadObject>(thread);
  pthread_t tid;
  const int rc = pthread_create(&tid, &attr, ThreadStart, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    qvp::RemoveHandle(h);
    // pthread_create returns its error number and does not set errno, so rc is what gets
    // translated.
    qvp::SetLastErrorFromErrno(rc);
    return nullptr;
  }

  // A real thread id is never 0, so 0 means that ThreadStart has not published it yet.
  std::unique_lock lk(qvp::WaitLock());
  while (thread->id == 0) qvp::WaitForChange(lk, nullptr);
  if (lpThreadId) *lpThreadId = thread->id;
  return h;
}

// Returns the count before the call: 1 for a thread created suspended, which then starts, and 0
// for one already running. The calling thread is running by definition, hence the early 0.
DWORD WINAPI ResumeThread(HANDLE hThread) {
  if (hThread == GetCurrentThread()) return 0;
  auto thread = qvp::GetHandleObject<ThreadObject>(hThread);
  if (!thread) return static_cast<DWORD>(-1);
  DWORD previous;
  {
    std::lock_guard g(qvp::WaitLock());
    previous = thread->suspend;
    if (thread->suspend > 0) --thread->suspend;
  }
  qvp::NotifyWaiters();
  return previous;
}

void WINAPI ExitThread(DWORD dwExitCode) {
  // The exception unwinds to ThreadStart and runs destructors on the way, so code in between must
  // let it pass. On other threads nothing would catch it, so the process aborts with a message
  // instead.
  if (t_started_by_create_thread) throw ThreadExitSignal{dwExitCode};
  std::fputs("ExitThread called on a thread not started by CreateThread\n", stderr);
  std::abort();
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hThread == GetCurrentThread()) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto thread = qvp::GetHandleObject<ThreadObject>(hThread);
  if (!thread) return FALSE;
  std::lock_guard g(qvp::WaitLock());
  *lpExitCode = thread->exit_code;
  return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) {
  // Asked from the kernel once per thread and then kept, so later calls cost no system call.
  thread_local DWORD t_id = static_cast<DWORD>(gettid());
  return t_id;
}

HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

}  // extern "C"
