// wsprintfA/wvsprintfA: printf formatting bounded to the 1024 bytes Windows allows, so a long
// argument is cut instead of running past the caller's buffer.
#include <cstdio>

#include "qvwin/error.h"
#include "qvwin/strings.h"

namespace {

// The length of `text` without a UTF-8 sequence that the cut at `len` left incomplete.
int DropCutSequence(const char* text, int len) {
  for (int k = 1; k <= 3 && k <= len; ++k) {
    const auto b = static_cast<unsigned char>(text[len - k]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    const int need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > k ? len - k : len;
  }
  return len;
}

}  // namespace

extern "C" {

int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
  if (!lpOut) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!lpFmt) {
    lpOut[0] = '\0';
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int n = std::vsnprintf(lpOut, QV_WSPRINTF_MAX + 1, lpFmt, arglist);
  if (n < 0) {
    lpOut[0] = '\0';
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (n <= QV_WSPRINTF_MAX) return n;
  const int kept = DropCutSequence(lpOut, QV_WSPRINTF_MAX);  // never end on half a character
  lpOut[kept] = '\0';
  return kept;
}

int wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
  va_list args;
  va_start(args, lpFmt);
  const int n = wvsprintfA(lpOut, lpFmt, args);
  va_end(args);
  return n;
}

}  // extern "C"
