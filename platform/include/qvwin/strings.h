// Text services: the word-sort string comparison, ASCII case mapping, UTF-8 character
// stepping, bounded formatting and the UTF-8 <-> UTF-16 conversions. UTF-8 is this build's
// ANSI code page. Nothing here depends on the process locale.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "qvwin/types.h"

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif
#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

// Code pages: every ANSI/OEM code page of this build is UTF-8.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_COMPOSITECHECK 0x00000200
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Comparison flags and results.
#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define SORT_STRINGSORT 0x00001000
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

#define LOCALE_INVARIANT 0x007F
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800

// wsprintfA/wvsprintfA never produce more than this many bytes before the NUL.
#define QV_WSPRINTF_MAX 1024

extern "C" {
// Word sort: letters without case first, then lower case before upper case; hyphen and
// apostrophe count only when all else is equal; punctuation < digits < letters < bytes >= 0x80.
// A count of -1 means NUL-terminated. CSTR_* result, 0 with ERROR_INVALID_PARAMETER on bad input.
// NORM_IGNORECASE compares without case; SORT_STRINGSORT weighs hyphen and apostrophe as punctuation.
QVPLAT_API int WINAPI CompareStringA(LCID Locale, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1,
                                     LPCSTR lpString2, int cchCount2);
// Word sort of two NUL-terminated texts: -1, 0, 1; only identical texts are equal. Null sorts first.
QVPLAT_API int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
// Word sort without case: -1, 0, 1; 0 exactly when the texts are equal ignoring ASCII case.
QVPLAT_API int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

// ASCII case mapping in place; a pointer whose high 16 bits are zero carries one character
// in its low byte and the mapped character is returned the same way.
QVPLAT_API LPSTR WINAPI CharUpperA(LPSTR lpsz);
QVPLAT_API LPSTR WINAPI CharLowerA(LPSTR lpsz);
// ASCII case mapping of `cchLength` bytes in place; returns the count processed.
QVPLAT_API DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength);
QVPLAT_API DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength);
// The next character: a whole UTF-8 sequence is one step (a malformed byte is one step);
// at the terminating NUL the pointer itself.
QVPLAT_API LPSTR WINAPI CharNextA(LPCSTR lpsz);
// The start of the character before `lpszCurrent`, never before `lpszStart`.
QVPLAT_API LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent);
// ASCII classification (a byte >= 0x80 is part of a multibyte character, never a letter).
QVPLAT_API BOOL WINAPI IsCharAlphaA(CHAR ch);
QVPLAT_API BOOL WINAPI IsCharAlphaNumericA(CHAR ch);
QVPLAT_API BOOL WINAPI IsCharUpperA(CHAR ch);
QVPLAT_API BOOL WINAPI IsCharLowerA(CHAR ch);

// printf formatting into `lpOut`, at most QV_WSPRINTF_MAX bytes plus the NUL, so the caller's
// buffer needs QV_WSPRINTF_MAX + 1 bytes only when the output can be that long. Returns the
// bytes stored without the NUL; 0 and an empty text on a null argument or a bad format.
QVPLAT_API int wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) __attribute__((format(printf, 2, 3)));
QVPLAT_API int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist)
    __attribute__((format(printf, 2, 0)));

// UTF-8 to UTF-16 (CP_ACP, CP_OEMCP, CP_THREAD_ACP, CP_UTF8). A count of -1 converts through the
// NUL and counts it. With cchWideChar 0 returns the units needed. A malformed sequence becomes
// "?" (fails with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS). 0 on failure.
[[nodiscard]] QVPLAT_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar);
// UTF-16 to UTF-8, the same conventions; a lone surrogate becomes the default character ("?"
// or the first byte of lpDefaultChar) and sets *lpUsedDefaultChar.
[[nodiscard]] QVPLAT_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar);
}

#define CompareString CompareStringA
#define lstrcmp lstrcmpA
#define lstrcmpi lstrcmpiA
#define CharUpper CharUpperA
#define CharLower CharLowerA
#define CharUpperBuff CharUpperBuffA
#define CharLowerBuff CharLowerBuffA
#define CharNext CharNextA
#define CharPrev CharPrevA
#define IsCharAlpha IsCharAlphaA
#define IsCharAlphaNumeric IsCharAlphaNumericA
#define IsCharUpper IsCharUpperA
#define IsCharLower IsCharLowerA
#define wsprintf wsprintfA
#define wvsprintf wvsprintfA

namespace qvp {
// The word sort of CompareStringA over two byte ranges: -1, 0 or 1. `flags` as CompareStringA.
QVPLAT_API int WordSortCompare(std::string_view a, std::string_view b, DWORD flags = 0);
// Byte count of the UTF-8 character at `p` within `avail` bytes: 1 for ASCII and for a malformed
// or truncated sequence, else 2 to 4. `avail` must be at least 1.
QVPLAT_API size_t Utf8CharLength(const char* p, size_t avail);
// Whole-text conversions of the ANSI code page (UTF-8) as MultiByteToWideChar and
// WideCharToMultiByte make them: malformed input becomes "?".
QVPLAT_API std::u16string AnsiToWide(std::string_view text);
QVPLAT_API std::string WideToAnsi(std::u16string_view text);
// The value of a hexadecimal digit (either case), -1 for any other character. Inline: URL
// decoding asks it for every byte of every record.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// A value made safe for one line of a log: CR, LF and TAB become "\r", "\n", "\t", other C0
// bytes and DEL "\xhh", a backslash "\\" (and, with `quotes`, a double quote "\""), so the
// value can neither end its line nor pass for an escape. Bytes from 0x80 up stay (UTF-8).
QVPLAT_API std::string EscapeControls(std::string_view text, bool quotes = false);
// The text that EscapeControls was given; a backslash that starts no escape stays as it is.
QVPLAT_API std::string UnescapeControls(std::string_view text);
}  // namespace qvp
