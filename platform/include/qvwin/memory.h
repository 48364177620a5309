// Movable and fixed memory blocks (Global/Local families) and the process heap.
// Movable blocks are handles with a lock count; fixed blocks are their own pointer.
#pragma once

#include "qvwin/types.h"

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_DISCARDED 0x4000
#define GMEM_INVALID_HANDLE 0x8000
#define GMEM_LOCKCOUNT 0x00FF
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_INVALID_HANDLE 0x8000
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

extern "C" {
// A new block of `dwBytes` (zeroed with GMEM_ZEROINIT); nullptr and ERROR_NOT_ENOUGH_MEMORY on failure.
QVPLAT_API HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Resizes; GMEM_ZEROINIT zeroes the grown tail. GMEM_MODIFY changes flags only.
// A locked movable block may move only when GMEM_MOVEABLE is passed, as on Windows.
QVPLAT_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
// nullptr on success, the handle itself when it is not a live block.
QVPLAT_API HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
// The data pointer; movable blocks count the lock (saturating at 255 as on Windows).
QVPLAT_API LPVOID WINAPI GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked; FALSE with NO_ERROR when it became unlocked.
QVPLAT_API BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
QVPLAT_API SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
// Lock count in the low byte plus GMEM_DISCARDABLE/GMEM_DISCARDED; GMEM_INVALID_HANDLE for junk.
QVPLAT_API UINT WINAPI GlobalFlags(HGLOBAL hMem);
// The handle of a block from its data pointer.
QVPLAT_API HGLOBAL WINAPI GlobalHandle(LPCVOID pMem);

QVPLAT_API HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
QVPLAT_API HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
QVPLAT_API HLOCAL WINAPI LocalFree(HLOCAL hMem);
QVPLAT_API LPVOID WINAPI LocalLock(HLOCAL hMem);
QVPLAT_API BOOL WINAPI LocalUnlock(HLOCAL hMem);
QVPLAT_API SIZE_T WINAPI LocalSize(HLOCAL hMem);
QVPLAT_API UINT WINAPI LocalFlags(HLOCAL hMem);
QVPLAT_API HLOCAL WINAPI LocalHandle(LPCVOID pMem);

QVPLAT_API HANDLE WINAPI GetProcessHeap(void);
QVPLAT_API HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
QVPLAT_API BOOL WINAPI HeapDestroy(HANDLE hHeap);
QVPLAT_API LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
QVPLAT_API LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
QVPLAT_API BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
QVPLAT_API SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);

// Plain block moves, zero fills and byte fills under their platform names (moves allow overlap).
QVPLAT_API void WINAPI RtlMoveMemory(void* dst, const void* src, SIZE_T n);
QVPLAT_API void WINAPI RtlZeroMemory(void* dst, SIZE_T n);
QVPLAT_API void WINAPI RtlFillMemory(void* dst, SIZE_T n, BYTE fill);
}
#define MoveMemory RtlMoveMemory
#define CopyMemory RtlMoveMemory
#define ZeroMemory RtlZeroMemory
#define FillMemory RtlFillMemory
