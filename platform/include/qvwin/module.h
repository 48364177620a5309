// Libraries loaded by name. A Windows library name maps to a shared object of the program
// folder by a fixed rule: strip any folder, fold to lower case, drop ".dll", ".exe" or ".so";
// the code is "<program folder>/<key>.so" and the resources are the "*.qvr" packs of
// "<program folder>/res/<key>/" (found without regard to case). So "FTP4W32.DLL" is
// "ftp4w32.so", "BASE.RSL" is the resource-only library "res/base.rsl/", "PRODUCT.RSL" is
// "product.rsl.so" with "res/product.rsl/". A library with neither fails like a missing DLL.
#pragma once

#include "qvwin/types.h"

#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

#define ERROR_BAD_EXE_FORMAT 193L

// Linux shared objects have no ordinals; a library that exports by ordinal defines
// QV_ORDINAL_EXPORTS, a table ending with {0, nullptr}, which GetProcAddress consults.
struct QvOrdinalExport {
  WORD ordinal;
  void* proc;
};
#define QV_ORDINAL_EXPORTS \
  extern "C" __attribute__((visibility("default"))) const QvOrdinalExport QvOrdinalExports[]

// A library whose Windows export names are also C library names ("connect", "send") cannot
// define them as symbols; it defines QV_NAMED_EXPORTS, a table ending with {nullptr, nullptr},
// and then GetProcAddress finds its names only there.
struct QvNamedExport {
  const char* name;
  void* proc;
};
#define QV_NAMED_EXPORTS \
  extern "C" __attribute__((visibility("default"))) const QvNamedExport QvNamedExports[]

extern "C" {
// Loads (or counts one more use of) a library; nullptr with ERROR_MOD_NOT_FOUND when neither
// its code nor its resources exist, ERROR_BAD_EXE_FORMAT when the shared object will not load.
QVPLAT_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
// LOAD_LIBRARY_AS_DATAFILE maps only the resources, running no code.
QVPLAT_API HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// One use less; the library is unloaded when the count reaches 0.
QVPLAT_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// An export by name, or by ordinal when lpProcName is an integer (MAKEINTRESOURCE).
QVPLAT_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// The handle of a loaded library without counting a use; NULL gives the program itself.
// Libraries the program links at start-up are found too.
QVPLAT_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
// The file of a module (the program for NULL); cut to nSize-1 bytes with ERROR_INSUFFICIENT_BUFFER.
QVPLAT_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
QVPLAT_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

// The module whose code contains `address` (a library's own instance handle), or NULL.
QVPLAT_API HMODULE WINAPI QvGetModuleHandleFromAddress(const void* address);
}

#define LoadLibrary LoadLibraryA
#define LoadLibraryEx LoadLibraryExA
#define GetModuleHandle GetModuleHandleA
#define GetModuleFileName GetModuleFileNameA
