// The word-sort comparison behind CompareStringA, lstrcmpA and lstrcmpiA: a fixed table of
// weights, so sorting never depends on the machine's locale.
//
// Levels, each consulted only when all earlier ones tie:
//   1. primary weights of every byte except hyphen and apostrophe (letters without case);
//   2. case of those bytes, lower case first (skipped when ignoring case);
//   3. the hyphens and apostrophes with their positions (fewer first);
//   4. the bytes themselves (case-folded when ignoring case), so distinct texts never tie.
#include <array>
#include <cstring>

#include "qvwin/error.h"
#include "qvwin/strings.h"

namespace {

struct Weight {
  uint16_t primary;
  uint8_t upper;       // 1 for A-Z
  uint8_t ignorable;   // hyphen and apostrophe
};

constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(int c) { return c >= 'a' && c <= 'z'; }
constexpr int Fold(int c) { return IsUpper(c) ? c + ('a' - 'A') : c; }

// Punctuation (and control bytes) in byte order, then digits, then letters, then UTF-8 bytes.
constexpr std::array<Weight, 256> BuildTable() {
  std::array<Weight, 256> t{};
  uint16_t next = 0;
  for (int c = 0; c < 128; ++c) {
    if (IsDigit(c) || IsUpper(c) || IsLower(c)) continue;
    t[c] = {next++, 0, static_cast<uint8_t>(c == '-' || c == '\'')};
  }
  for (int c = '0'; c <= '9'; ++c) t[c] = {next++, 0, 0};
  for (int c = 'a'; c <= 'z'; ++c) {
    t[c] = {next, 0, 0};
    t[c - 'a' + 'A'] = {next, 1, 0};
    ++next;
  }
  for (int c = 128; c < 256; ++c) t[c] = {next++, 0, 0};
  return t;
}

constexpr std::array<Weight, 256> kWeights = BuildTable();

constexpr int Sign(int v) { return (v > 0) - (v < 0); }

const Weight& W(unsigned char c) { return kWeights[c]; }

}  // namespace

namespace qvp {

int WordSortCompare(std::string_view a, std::string_view b, DWORD flags) {
  const bool ignoreCase = flags & NORM_IGNORECASE;
  const bool stringSort = flags & SORT_STRINGSORT;
  auto skip = [&](char c) { return !stringSort && W(static_cast<unsigned char>(c)).ignorable; };
  auto at = [](std::string_view s, size_t i) { return W(static_cast<unsigned char>(s[i])); };

  // Level 1: primary weights, skipping the ignorable bytes.
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && skip(a[i])) ++i;
    while (j < b.size() && skip(b[j])) ++j;
    if (i == a.size() || j == b.size()) break;
    if (at(a, i).primary != at(b, j).primary) return at(a, i).primary < at(b, j).primary ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;

  // Level 2: lower case before upper case at the first letter that differs in case.
  if (!ignoreCase) {
    i = j = 0;
    for (;;) {
      while (i < a.size() && skip(a[i])) ++i;
      while (j < b.size() && skip(b[j])) ++j;
      if (i == a.size()) break;  // both ends together after level 1
      if (at(a, i).upper != at(b, j).upper) return at(a, i).upper ? 1 : -1;
      ++i;
      ++j;
    }
  }

  // Level 3: hyphens and apostrophes, by position then byte; a text with fewer sorts first.
  if (!stringSort) {
    i = j = 0;
    for (;;) {
      while (i < a.size() && !skip(a[i])) ++i;
      while (j < b.size() && !skip(b[j])) ++j;
      if (i == a.size() || j == b.size()) break;
      if (i != j) return i < j ? -1 : 1;
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      ++i;
      ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
  }

  // Level 4: bytes, so that only identical texts (ignoring case: equal folded texts) tie.
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t k = 0; k < n; ++k) {
    int ca = static_cast<unsigned char>(a[k]), cb = static_cast<unsigned char>(b[k]);
    if (ignoreCase) {
      ca = Fold(ca);
      cb = Fold(cb);
    }
    if (ca != cb) return Sign(ca - cb);
  }
  return Sign(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

}  // namespace qvp

namespace {

constexpr DWORD kKnownFlags = NORM_IGNORECASE | NORM_IGNORENONSPACE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH |
                              SORT_STRINGSORT;

std::string_view Range(LPCSTR s, int count) {
  return count < 0 ? std::string_view(s) : std::string_view(s, static_cast<size_t>(count));
}

}  // namespace

extern "C" {

int WINAPI CompareStringA(LCID, DWORD dwCmpFlags, LPCSTR lpString1, int cchCount1, LPCSTR lpString2, int cchCount2) {
  if (!lpString1 || !lpString2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Accent, kana and width folding have nothing to fold in this alphabet; other flags are refused.
  if (dwCmpFlags & ~kKnownFlags) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return qvp::WordSortCompare(Range(lpString1, cchCount1), Range(lpString2, cchCount2), dwCmpFlags) + CSTR_EQUAL;
}

int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) {
  if (!lpString1 || !lpString2) return lpString1 ? 1 : (lpString2 ? -1 : 0);
  return qvp::WordSortCompare(lpString1, lpString2, 0);
}

int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) {
  if (!lpString1 || !lpString2) return lpString1 ? 1 : (lpString2 ? -1 : 0);
  return qvp::WordSortCompare(lpString1, lpString2, NORM_IGNORECASE);
}

}  // extern "C"
