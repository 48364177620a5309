// The ANSI code page of this build is UTF-8: character stepping follows UTF-8 sequences, case
// mapping and classification are ASCII only, and the wide conversions are UTF-8 <-> UTF-16.
#include <cstring>

#include "qvwin/error.h"
#include "qvwin/strings.h"

namespace {

// Two templates do the converting, one in each direction, and hand their output to a callback, so
// the same pass fills a growing string, fills a bounded buffer or just counts. The string helpers
// and the two Win32-style conversions differ in what that callback does and in how they treat the
// returned verdict on malformed text. Character stepping shares the UTF-8 decoder with the
// conversions, so both agree on which sequences are valid. Nothing is kept between calls apart
// from the last error, which the Win32-style conversions set on failure.
constexpr char16_t kReplacement = u'?';

bool IsAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsAsciiLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
char ToUpper(char c) { return IsAsciiLower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLower(char c) { return IsAsciiUpper(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c; }

// One decoded UTF-8 character: its code point (or -1 when malformed) and its byte length.
// A malformed sequence spans its longest valid prefix, so it becomes a single "?".
struct Decoded {
  int32_t cp;
  size_t len;
};

// The first byte is read before `avail` is looked at, so callers must pass at least one byte.
Decoded DecodeUtf8(const unsigned char* p, size_t avail) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  size_t need;
  // These bounds cover just the byte after the lead, where overlong forms, surrogates and values
  // past the Unicode limit show themselves; the loop widens them again afterwards. E2 82 AC gives
  // 0x2, then 0x82, then 0x20AC.
  unsigned char lo = 0x80, hi = 0xBF;
  int32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes land here, as do C0 and C1, which could only begin overlong forms,
    // and F5 upwards.
    return {-1, 1};
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= avail) return {-1, i};
    const unsigned char b = p[i];
    // The offending byte is not counted, so decoding resumes on it: E2 82 41 yields one malformed
    // character of length 2, then "A". The length is never 0, which keeps the callers' loops
    // moving.
    if (b < lo || b > hi) return {-1, i};
    cp = (cp << 6) | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, i};
}

bool IsAnsiCodePage(UINT cp) {
  return cp == CP_ACP || cp == CP_OEMCP || cp == CP_MACCP || cp == CP_THREAD_ACP || cp == CP_UTF8;
}

// Calls emit(unit) for each UTF-16 unit of `text`; false when a malformed sequence was met.
template <class Emit>
bool Utf8ToUnits(std::string_view text, Emit emit) {
  bool clean = true;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    Decoded d = DecodeUtf8(p + i, text.size() - i);
    i += d.len;
    if (d.cp < 0) {
      clean = false;
      emit(kReplacement);
    } else if (d.cp >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction: its upper bits 0x3D give D83D and its lower
      // ten bits 0x200 give DE00.
      emit(static_cast<char16_t>(0xD800 + ((d.cp - 0x10000) >> 10)));
      emit(static_cast<char16_t>(0xDC00 + ((d.cp - 0x10000) & 0x3FF)));
    } else {
      emit(static_cast<char16_t>(d.cp));
    }
  }
  return clean;
}

// Calls emit(bytes, count) for each character of `text`; a lone surrogate emits `fallback`.
template <class Emit>
bool UnitsToUtf8(std::u16string_view text, char fallback, Emit emit) {
  bool clean = true;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // The bounds test must precede the look at the next unit. A high surrogate without its partner
    // consumes only itself, so the following unit is still converted in its own right.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      clean = false;
      emit(&fallback, 1);
      continue;
    }
    char out[4];
    size_t n;
    if (cp < 0x80) {
      out[0] = static_cast<char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      out[0] = static_cast<char>(0xE0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      out[0] = static_cast<char>(0xF0 | (cp >> 18));
      out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    // Each character arrives in a single call, which lets a bounded receiver refuse it whole; the
    // bytes must be copied before the callback returns.
    emit(out, n);
  }
  return clean;
}

}  // namespace

namespace qvp {

// A malformed sequence counts as one byte here, not as its whole prefix: stepping over a truncated
// E2 82 takes two steps, although conversion turns it into one "?".
size_t Utf8CharLength(const char* p, size_t avail) {
  Decoded d = DecodeUtf8(reinterpret_cast<const unsigned char*>(p), avail);
  return d.cp < 0 ? 1 : d.len;
}

std::u16string AnsiToWide(std::string_view text) {
  std::u16string out;
  // UTF-8 never yields more UTF-16 units than it has bytes, so this one reservation suffices.
  out.reserve(text.size());
  Utf8ToUnits(text, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  // Merely a starting size, since one unit can need three bytes.
  out.reserve(text.size());
  UnitsToUtf8(text, '?', [&](const char* b, size_t n) { out.append(b, n); });
  return out;
}

}  // namespace qvp

extern "C" {

LPSTR WINAPI CharUpperA(LPSTR lpsz) {
  const auto v = reinterpret_cast<uintptr_t>(lpsz);
  // A value that fits in 16 bits is a character, not an address: its low byte is mapped and
  // returned in pointer form, so 0x61 gives 0x41 and null gives null. The unsigned cast stops
  // bytes from 0x80 up being sign-extended into the result.
  if ((v >> 16) == 0) return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(ToUpper(static_cast<char>(v & 0xFF)))));
  // Mapping is in place, so the string must be writable. Bytes of multi-byte sequences pass
  // unchanged and the length stays the same.
  for (char* p = lpsz; *p; ++p) *p = ToUpper(*p);
  return lpsz;
}

LPSTR WINAPI CharLowerA(LPSTR lpsz) {
  const auto v = reinterpret_cast<uintptr_t>(lpsz);
  if ((v >> 16) == 0) return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<unsigned char>(ToLower(static_cast<char>(v & 0xFF)))));
  for (char* p = lpsz; *p; ++p) *p = ToLower(*p);
  return lpsz;
}

DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  // The length counts bytes, and a NUL inside the range does not end the work.
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = ToUpper(lpsz[i]);
  return cchLength;
}

DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength) {
  if (!lpsz) return 0;
  for (DWORD i = 0; i < cchLength; ++i) lpsz[i] = ToLower(lpsz[i]);
  return cchLength;
}

LPSTR WINAPI CharNextA(LPCSTR lpsz) {
  // At the terminator the pointer comes back unchanged, so a loop must test for the NUL itself.
  if (!lpsz || !*lpsz) return const_cast<LPSTR>(lpsz);
  // A sequence cut short by the NUL is malformed, so the step never passes the NUL.
  return const_cast<LPSTR>(lpsz + qvp::Utf8CharLength(lpsz, 4));
}

LPSTR WINAPI CharPrevA(LPCSTR lpszStart, LPCSTR lpszCurrent) {
  if (!lpszStart || !lpszCurrent || lpszCurrent <= lpszStart) return const_cast<LPSTR>(lpszStart);
  const char* p = lpszCurrent - 1;
  // Back over at most three continuation bytes to a lead byte whose sequence ends exactly here.
  const char* q = p;
  while (q > lpszStart && lpszCurrent - q < 4 && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) --q;
  const auto span = static_cast<size_t>(lpszCurrent - q);
  // The longer step is taken only if the bytes form one valid character; otherwise it is one byte,
  // matching the forward step. With 61 E2 82 AC and the position at offset 4, the scan stops at
  // offset 1, the span is 3, and offset 1 is returned.
  if (span > 1 && qvp::Utf8CharLength(q, span) == span) return const_cast<LPSTR>(q);
  return const_cast<LPSTR>(p);
}

BOOL WINAPI IsCharAlphaA(CHAR ch) {
  const auto c = static_cast<unsigned char>(ch);
  return IsAsciiUpper(c) || IsAsciiLower(c);
}

BOOL WINAPI IsCharAlphaNumericA(CHAR ch) { return IsCharAlphaA(ch) || (ch >= '0' && ch <= '9'); }

BOOL WINAPI IsCharUpperA(CHAR ch) { return IsAsciiUpper(static_cast<unsigned char>(ch)); }

BOOL WINAPI IsCharLowerA(CHAR ch) { return IsAsciiLower(static_cast<unsigned char>(ch)); }

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  if (!IsAnsiCodePage(CodePage) || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted too; with an explicit length no terminator is
  // added.
  const size_t len = cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  size_t count = 0;
  bool overflow = false;
  const bool clean = Utf8ToUnits(std::string_view(lpMultiByteStr, len), [&](char16_t u) {
    if (cchWideChar > 0) {
      if (count < static_cast<size_t>(cchWideChar))
        lpWideCharStr[count] = u;
      else
        overflow = true;
    }
    // Counting continues without a buffer, so a zero `cchWideChar` measures the size needed.
    ++count;
  });
  // Checked after the conversion and before the overflow, so this error wins when both apply, and
  // the buffer may already hold output.
  if (!clean && (dwFlags & MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(count);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  if (!IsAnsiCodePage(CodePage) || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = 0;
  if (cchWideChar < 0) {
    while (lpWideCharStr[len]) ++len;
    ++len;  // the terminating zero is converted and counted
  } else {
    len = static_cast<size_t>(cchWideChar);
  }
  // Only the first byte of the caller's default is used; null or an empty string means "?".
  const char fallback = lpDefaultChar && *lpDefaultChar ? *lpDefaultChar : '?';
  size_t count = 0;
  bool overflow = false;
  const bool clean = UnitsToUtf8(std::u16string_view(lpWideCharStr, len), fallback, [&](const char* b, size_t n) {
    if (cbMultiByte > 0) {
      // A character that does not fit is left out whole. The count still grows past the limit, so
      // no later, shorter character can slip in after the gap.
      if (count + n <= static_cast<size_t>(cbMultiByte))
        std::memcpy(lpMultiByteStr + count, b, n);
      else
        overflow = true;
    }
    count += n;
  });
  // Set ahead of both failure returns below, so the caller learns of lone surrogates even when the
  // buffer was too small.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = clean ? FALSE : TRUE;
  if (!clean && (dwFlags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(count);
}

}  // extern "C"
