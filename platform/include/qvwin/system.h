// What the program asks of the system: the Windows version it runs on (Windows NT 4.0
// SP6 unless a test says otherwise), debug output, computer name, environment, language
// ids, the code page, plain string helpers and MulDiv.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qvwin/types.h"

#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u

#define VER_NT_WORKSTATION 0x01
#define VER_NT_DOMAIN_CONTROLLER 0x02
#define VER_NT_SERVER 0x03

#define MAX_COMPUTERNAME_LENGTH 15

#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

typedef OSVERSIONINFOA OSVERSIONINFO;
typedef OSVERSIONINFOEXA OSVERSIONINFOEX;
typedef LPOSVERSIONINFOA LPOSVERSIONINFO;

extern "C" {
// Fills an OSVERSIONINFOA or OSVERSIONINFOEXA chosen by dwOSVersionInfoSize; any other size
// gives FALSE with ERROR_INSUFFICIENT_BUFFER. On the 9x platform the build number carries
// the version in its high word, as there.
QVPLAT_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// Major in the low byte, minor in the next; the high word holds the build (bit 31 clear)
// on NT and has bit 31 set on the other platforms.
QVPLAT_API DWORD WINAPI GetVersion(void);

// Writes the text to stderr, adding a line end only when it lacks one.
QVPLAT_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString);

// The host name's first label, upper-cased and cut to MAX_COMPUTERNAME_LENGTH. *nSize is the
// buffer size in; the length copied out. Too small: ERROR_BUFFER_OVERFLOW and the size needed.
QVPLAT_API BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
// Length copied (without NUL), or the size needed (with NUL) when nSize is too small;
// 0 with ERROR_ENVVAR_NOT_FOUND when unset. Names match exactly first, then without case.
QVPLAT_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
// Replaces each %NAME% of a set variable; others stay as written. Returns the size of the
// result with its NUL; the buffer is written only when it is large enough.
QVPLAT_API DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize);

// US English (1033) throughout.
QVPLAT_API LANGID WINAPI GetUserDefaultLangID(void);
QVPLAT_API LANGID WINAPI GetSystemDefaultLangID(void);
QVPLAT_API LCID WINAPI GetUserDefaultLCID(void);
QVPLAT_API LCID WINAPI GetSystemDefaultLCID(void);
// 65001: the ANSI code page of this build is UTF-8.
QVPLAT_API UINT WINAPI GetACP(void);

// Null pointers are tolerated as on Windows: lstrlenA gives 0, the others return NULL.
QVPLAT_API int WINAPI lstrlenA(LPCSTR lpString);
QVPLAT_API LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
// Copies at most iMaxLength - 1 bytes and always ends with NUL (nothing is written when
// iMaxLength <= 0).
QVPLAT_API LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
QVPLAT_API LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);

// nNumber * nNumerator / nDenominator in 64 bits, rounded to nearest with halves away from
// zero; -1 when the denominator is 0 or the result does not fit in 32 bits.
QVPLAT_API int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);
}

#define GetVersionEx GetVersionExA
#define OutputDebugString OutputDebugStringA
#define GetComputerName GetComputerNameA
#define GetEnvironmentVariable GetEnvironmentVariableA
#define ExpandEnvironmentStrings ExpandEnvironmentStringsA
#define lstrlen lstrlenA
#define lstrcpy lstrcpyA
#define lstrcpyn lstrcpynA
#define lstrcat lstrcatA

namespace qvp {

// One line on stderr: `text` escaped as EscapeControls does, then a line feed, in one write, so
// a value cannot add lines and lines of threads stay apart.
QVPLAT_API void WriteStderrLine(std::string_view text);
// The same for a printf-formatted text (the format without its line feed).
QVPLAT_API void SayOnStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes GetVersion(Ex) report another system; csd is the service pack text (may be null).
QVPLAT_API void SetPlatformVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build, const char* csd);
// Back to Windows NT 4.0 build 1381 "Service Pack 6".
QVPLAT_API void ResetPlatformVersion();

// The computer name Windows would show for a host name ("web01.example.org" -> "WEB01").
QVPLAT_API std::string ComputerNameFromHost(std::string_view host);
// %NAME% expansion with `lookup` returning false for unknown names (left as written).
QVPLAT_API std::string ExpandPercentVariables(std::string_view text,
                                              const std::function<bool(const std::string&, std::string*)>& lookup);

}  // namespace qvp
