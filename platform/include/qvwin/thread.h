// Threads, waits, mutexes (named ones are process-wide), critical sections and interlocked
// operations. Waits measure their time-outs on the real clock, never on the fake one.
#pragma once

#include "qvwin/types.h"

#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u

#define SYNCHRONIZE 0x00100000u
#define MUTEX_MODIFY_STATE 0x00000001u
#define MUTEX_ALL_ACCESS 0x001F0001u

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// The lock lives behind `impl` (a recursive mutex made by InitializeCriticalSection);
// the other fields mirror its owner for debugging and to ignore a Leave by a non-owner.
typedef struct _CRITICAL_SECTION {
  void* impl;
  LONG RecursionCount;
  DWORD OwningThread;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

extern "C" {
// Starts a thread running lpStartAddress(lpParameter); its return value is the exit code.
// dwStackSize only ever enlarges the default stack. CREATE_SUSPENDED holds the thread until
// ResumeThread; other flags are refused with ERROR_INVALID_PARAMETER.
QVPLAT_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                      LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                                      LPDWORD lpThreadId);
// Lets a thread created with CREATE_SUSPENDED run; returns the previous suspend count
// (0 for a running thread), or (DWORD)-1 on a bad handle.
QVPLAT_API DWORD WINAPI ResumeThread(HANDLE hThread);
// Ends the calling thread with dwExitCode. Works only on threads started by CreateThread:
// it throws a private exception that unwinds the stack (running destructors) up to the
// thread's start; a catch (...) on the way must rethrow. Any other thread is aborted with
// a message, since it cannot be ended safely.
[[noreturn]] QVPLAT_API void WINAPI ExitThread(DWORD dwExitCode);
// STILL_ACTIVE while the thread runs, then its exit code.
QVPLAT_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// The kernel thread id (never 0).
QVPLAT_API DWORD WINAPI GetCurrentThreadId(void);
// A pseudo-handle meaning "the calling thread"; it need not be closed.
QVPLAT_API HANDLE WINAPI GetCurrentThread(void);
QVPLAT_API DWORD WINAPI GetCurrentProcessId(void);
// Removes a handle; the object lives while other handles (or a running thread) hold it.
QVPLAT_API BOOL WINAPI CloseHandle(HANDLE hObject);

// Waits for a thread to end or for a mutex to become free (then owns it).
// WAIT_OBJECT_0, WAIT_ABANDONED (the owner ended without releasing; the caller now owns
// it), WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
QVPLAT_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// bWaitAll FALSE: WAIT_OBJECT_0 + the lowest ready index (WAIT_ABANDONED_0 + index for an
// abandoned mutex). TRUE: takes all objects at once, WAIT_OBJECT_0 or WAIT_ABANDONED_0 + the
// index of an abandoned one. 1 to MAXIMUM_WAIT_OBJECTS handles.
QVPLAT_API DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds);

// A recursive mutex. lpName NULL or "" makes a private one; a name is looked up exactly
// (case-sensitive) among live mutexes: an existing one gives a new handle, ERROR_ALREADY_EXISTS
// and no ownership; a new one clears the last error.
QVPLAT_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
// A new handle to a live named mutex; NULL with ERROR_FILE_NOT_FOUND when there is none.
QVPLAT_API HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Gives up one level of ownership; FALSE with ERROR_NOT_OWNER when the caller does not own it.
QVPLAT_API BOOL WINAPI ReleaseMutex(HANDLE hMutex);

QVPLAT_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
QVPLAT_API BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
QVPLAT_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// TRUE when entered (also recursively), FALSE when another thread holds it.
QVPLAT_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Ignored unless the calling thread holds the section.
QVPLAT_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
QVPLAT_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Atomic (sequentially consistent) operations; Increment/Decrement return the new value,
// Exchange/ExchangeAdd/CompareExchange the previous one.
QVPLAT_API LONG WINAPI InterlockedIncrement(LONG volatile* Addend);
QVPLAT_API LONG WINAPI InterlockedDecrement(LONG volatile* Addend);
QVPLAT_API LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value);
QVPLAT_API LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);
QVPLAT_API LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand);
}

#define CreateMutex CreateMutexA
#define OpenMutex OpenMutexA
